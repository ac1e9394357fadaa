// Whole programs drawn on a small device, so that fill, stroke, clipping,
// images and text reach the rasterizer and the devices. The input's length
// modulo 5 picks the device: an image device of 96 x 120 pixels for a
// 612 x 765 point page in 1-bit, 8-bit mapped colour (a 256-colour palette)
// or 24-bit colour, or an anti-aliased gray page image at 12 dpi, kept in
// memory or banded through the command list. The bytes run as the program
// target runs them.
#include <cstddef>
#include <cstdint>

#include "app/yv_main.h"
#include "devices/output_stream.h"
#include "devices/page_image.h"
#include "devices/screen.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

constexpr long program_budget = 200000;

// The gray page image device of the built-in table, found by its name.
#define SELECT_PGM \
  "0 { dup getdevice devicename (pgm) eq { getdevice setdevice exit } if 1 add } loop"

const char* const device_setups[] = {
    "[0.157 0 0 -0.157 0 120] 96 120 [1 setgray currentyvcolor 0 setgray currentyvcolor] "
    "makeimagedevice setdevice",
    "[0.157 0 0 -0.157 0 120] 96 120 [0 1 255 {dup 7 and 7 div exch -3 bitshift "
    "dup 7 and 7 div exch -3 bitshift 3 div setrgbcolor currentyvcolor} for] "
    "makeimagedevice setdevice",
    "[0.157 0 0 -0.157 0 120] 96 120 null makeimagedevice setdevice",
    SELECT_PGM,
    SELECT_PGM,
};
constexpr size_t setup_count = sizeof device_setups / sizeof device_setups[0];
constexpr size_t banded_setup = setup_count - 1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t setup = size % setup_count;
  // The built-in devices, the screens quiet without a display; pages go to
  // the null file: only the painting is under test here.
  yv_install_devices();
  screen_config.report_failure = false;
  page_image_set_resolution(12);
  page_image_set_quiet(true);
  page_image_set_antialias(4);
  page_image_set_max_bitmap(setup == banded_setup ? 0 : page_image_memory_budget);
  output_stream_set_name("/dev/null");
  fuzz_interp_up();
  if (fuzz_run_text(device_setups[setup]) != 0) fuzz_fail("the device was not set");
  fuzz_run_program(data, size, program_budget);
  if (page_image_close_all() < 0) fuzz_fail("a page could not be written");
  return 0;
}
