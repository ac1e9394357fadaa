// Stand-in devices for the colour tests: a 1-bit black-and-white device, a
// 24-bit true-colour device and an 8-colour device (one bit per component),
// at a chosen resolution. They paint nothing; rendering only asks them for
// colour values.
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/device.h"

namespace color_test {

enum class fake_kind { mono, rgb24, rgb8 };

inline yx_color_value mono_rgb(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  return std::max({r, g, b});
}
inline yx_color_value rgb24_rgb(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}
inline yx_color_value rgb8_rgb(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  return r * 4u + g * 2u + b;
}
inline int fake_open(yx_device*) { return 0; }
inline int fake_color_to_rgb(yx_device*, yx_color_value, uint16_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = 0;
  return 0;
}
inline int fake_fill_rect(yx_device*, int, int, int, int, yx_color_value) { return 0; }
inline int fake_tile_rect(yx_device*, const yx_tile*, int, int, int, int, yx_color_value,
                          yx_color_value, int, int) {
  return -1;
}
inline int fake_copy_mono(yx_device*, const uint8_t*, int, int, int, int, int, int, yx_color_value,
                          yx_color_value) {
  return 0;
}
inline int fake_copy_color(yx_device*, const uint8_t*, int, int, int, int, int, int) { return 0; }

inline yx_device_proc_table fake_procs(fake_kind kind) {
  auto rgb = kind == fake_kind::mono ? mono_rgb : kind == fake_kind::rgb24 ? rgb24_rgb : rgb8_rgb;
  return {fake_open,
          yx_default_initial_matrix,
          yx_default_flush,
          yx_default_emit_page,
          fake_open,
          rgb,
          fake_color_to_rgb,
          fake_fill_rect,
          fake_tile_rect,
          fake_copy_mono,
          fake_copy_color,
          yx_default_stroke_line,
          yx_default_fill_trap,
          yx_default_tile_trap};
}

// A device record with its own procedure table.
struct fake_device {
  yx_device dev;
  yx_device_proc_table procs;

  fake_device(fake_kind kind, float dpi) : dev{}, procs(fake_procs(kind)) {
    dev.record_size = sizeof(yx_device);
    dev.procs = &procs;
    dev.name = "fake";
    dev.width = dev.height = 100;
    dev.x_dpi = dev.y_dpi = dpi;
    dev.color_capable = kind != fake_kind::mono;
    dev.max_component = kind == fake_kind::rgb24 ? 255 : 1;
    dev.depth = kind == fake_kind::rgb24 ? 24 : kind == fake_kind::rgb8 ? 3 : 1;
  }
  fake_device(const fake_device&) = delete;
};

}  // namespace color_test
