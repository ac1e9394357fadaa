// A small recording device for the rasterizer tests: pixels in an array
// (painting is clipped to the device), and a log of the painting calls.
// The device is selected into a fresh graphics state, so the default
// matrix (72 dpi, y up) and the clip to the whole device are in force.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/device.h"
#include "graphics/state.h"
#include "tests/graphics/gfx_fixture.h"

namespace paint_test {

struct call {
  std::string proc;
  int x, y, w, h;
};

// Ink is colour 1 (what rgb_to_color gives for black); white is 0.
struct fake_device : yx_device {
  std::vector<uint32_t> pixels;
  std::vector<call> calls;
  int stroke_line_result = -1;  // declines by default, like most devices
  int tile_rect_result = -1;
};

inline fake_device* as_fake(yx_device* dev) { return static_cast<fake_device*>(dev); }

inline void put_pixel(fake_device* d, int x, int y, uint32_t c) {
  if (x < 0 || y < 0 || x >= d->width || y >= d->height || c == yx_no_color) return;
  d->pixels[static_cast<size_t>(y) * d->width + x] = c;
}

inline int fake_open(yx_device* dev) {
  auto* d = as_fake(dev);
  d->pixels.assign(static_cast<size_t>(d->width) * d->height, 0);
  return 0;
}
inline yx_color_value fake_rgb(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  return (r | g | b) ? 0 : 1;
}
inline int fake_color_to_rgb(yx_device*, yx_color_value c, uint16_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = c ? 0 : 1;
  return 0;
}
inline int fake_fill_rect(yx_device* dev, int x, int y, int w, int h, yx_color_value c) {
  auto* d = as_fake(dev);
  d->calls.push_back({"fill_rect", x, y, w, h});
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) put_pixel(d, i, j, c);
  return 0;
}
inline int fake_copy_mono(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                          int w, int h, yx_color_value c0, yx_color_value c1) {
  auto* d = as_fake(dev);
  d->calls.push_back({"copy_mono_bits", x, y, w, h});
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int bit = data_x + i;
      bool one = (data[j * raster + (bit >> 3)] >> (7 - (bit & 7))) & 1;
      put_pixel(d, x + i, y + j, one ? c1 : c0);
    }
  return 0;
}
// Device pixels of this device are one byte each.
inline int fake_copy_color(yx_device* dev, const uint8_t* data, int data_x, int raster, int x,
                           int y, int w, int h) {
  auto* d = as_fake(dev);
  d->calls.push_back({"copy_color_bits", x, y, w, h});
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) put_pixel(d, x + i, y + j, data[j * raster + data_x + i]);
  return 0;
}
inline int fake_tile_rect(yx_device* dev, const yx_tile*, int x, int y, int w, int h,
                          yx_color_value, yx_color_value, int, int) {
  auto* d = as_fake(dev);
  d->calls.push_back({"tile_rect", x, y, w, h});
  return d->tile_rect_result;
}
inline int fake_stroke_line(yx_device* dev, int x0, int y0, int x1, int y1, yx_color_value) {
  auto* d = as_fake(dev);
  d->calls.push_back({"stroke_line", x0, y0, x1, y1});
  return d->stroke_line_result;
}

inline const yx_device_proc_table fake_procs = {
    fake_open,
    yx_default_initial_matrix,
    yx_default_flush,
    yx_default_emit_page,
    yx_default_flush,
    fake_rgb,
    fake_color_to_rgb,
    fake_fill_rect,
    fake_tile_rect,
    fake_copy_mono,
    fake_copy_color,
    fake_stroke_line,
    yx_default_fill_trap,
    yx_default_tile_trap,
};

class PaintTest : public gfx_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    static_cast<yx_device&>(dev) = yx_device{};
    dev.record_size = sizeof(yx_device);
    dev.procs = &fake_procs;
    dev.name = "fake";
    dev.width = width;
    dev.height = height;
    dev.x_dpi = dev.y_dpi = 72;
    dev.max_component = 1;
    dev.depth = 1;
    ASSERT_EQ(yv_setdevice(pgs, &dev), 0);
    dev.calls.clear();
  }
  int count_ink() const {
    int n = 0;
    for (uint32_t p : dev.pixels) n += p == 1;
    return n;
  }
  uint32_t at(int x, int y) const { return dev.pixels[static_cast<size_t>(y) * width + x]; }
  void clear() {
    dev.pixels.assign(dev.pixels.size(), 0);
    dev.calls.clear();
  }
  int width = 200, height = 200;
  fake_device dev;
  yx_paint_color ink{1, 1, 0, nullptr};
};

constexpr fixed px(double v) { return static_cast<fixed>(v * fixed_scale); }

}  // namespace paint_test
