// Whole programs drawn on a small image device, so that fill, stroke,
// clipping, images and text reach the rasterizer and the memory devices.
// The input's length modulo 3 picks the device: 1-bit, 8-bit mapped colour
// (a 256-colour palette) or 24-bit colour, 96 x 120 pixels for a 612 x 765 point page; the bytes
// run as the program target runs them.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr long program_budget = 200000;

const char* const device_setups[] = {
    "[0.157 0 0 -0.157 0 120] 96 120 [1 setgray currentyvcolor 0 setgray currentyvcolor] "
    "makeimagedevice setdevice",
    "[0.157 0 0 -0.157 0 120] 96 120 [0 1 255 {dup 7 and 7 div exch -3 bitshift "
    "dup 7 and 7 div exch -3 bitshift 3 div setrgbcolor currentyvcolor} for] "
    "makeimagedevice setdevice",
    "[0.157 0 0 -0.157 0 120] 96 120 null makeimagedevice setdevice",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_interp_up();
  if (fuzz_run_text(device_setups[size % 3]) != 0) fuzz_fail("the image device was not set");
  fuzz_run_program(data, size, program_budget);
  return 0;
}
