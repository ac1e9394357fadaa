// The devices the main program lists and closes. Built-in devices register in
// the device table as they are built; until then the table is empty.
#include "platform/yv_main.h"

namespace {
const char* const no_devices[] = {nullptr};
}

const char* const* yv_device_names() { return no_devices; }
void yv_close_devices() {}
