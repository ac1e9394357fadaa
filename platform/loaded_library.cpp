// Shared libraries opened with dlopen; see loaded_library.h.
#include "platform/loaded_library.h"

#include <dlfcn.h>

#include <cstring>

bool yp_library_load(const char* soname, const yp_library_symbol* symbols, size_t count) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return false;
  for (size_t i = 0; i < count; ++i) {
    void* address = dlsym(handle, symbols[i].name);
    // Slots filled before a missing symbol keep addresses into the closed library, so after false
    // the caller must not call through any of them.
    if (!address) {
      dlclose(handle);
      return false;
    }
    // The slot is untyped, so the address is copied as bytes.
    std::memcpy(symbols[i].slot, &address, sizeof address);
  }
  return true;
}
