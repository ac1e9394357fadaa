// The devices the main program lists in its usage text and closes at exit:
// the built-in device table, in table order.
#include "graphics/device.h"
#include "platform/yv_main.h"

namespace {
constexpr unsigned max_listed = 32;
const char* device_names[max_listed + 1];
}  // namespace

const char* const* yv_device_names() {
  unsigned n = 0;
  for (const yx_device* const* p = yv_builtin_devices; *p && n < max_listed; ++p)
    device_names[n++] = (*p)->name;
  device_names[n] = nullptr;
  return device_names;
}

// The arena copies are the devices that get opened; before the interpreter
// is up there are none.
void yv_close_devices() {
  if (!yv_devices.devices) return;
  for (unsigned i = 0; i < yv_devices.count; ++i) yv_closedevice(yv_devices.devices[i]);
}
