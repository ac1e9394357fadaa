// Shared libraries loaded the first time they are needed, so that a run
// which never needs one does not pay for loading it (and the libraries it
// depends on) at start-up. Only their headers are needed to build.
//
// A user lists the functions (and variables) once, in an X-macro, and makes
// from it both the structure of pointers it goes through and the table that
// fills the structure:
//
//   #define ZLIB_FUNCTIONS(X) X(crc32) X(adler32)
//   #define ZLIB_POINTER(f) decltype(&::f) f;
//   #define ZLIB_SYMBOL(f) {#f, &zlib.f},
//   struct { ZLIB_FUNCTIONS(ZLIB_POINTER) } zlib;
//   const yp_library_symbol symbols[] = {ZLIB_FUNCTIONS(ZLIB_SYMBOL)};
//   ... yp_library_load("libz.so.1", symbols, std::size(symbols)) ... zlib.crc32(...)
#pragma once

#include <cstddef>

struct yp_library_symbol {
  const char* name;
  void* slot;  // address of the function pointer that receives it
};

// Opens the library named `soname` and resolves every symbol into its slot.
// False, with the library closed again, when it or any symbol is missing.
bool yp_library_load(const char* soname, const yp_library_symbol* symbols, size_t count);
