// The device of the rasterizer and graphics tests: its pixels in an array
// (painting is clipped to the device; yx_no_color paints nothing), a log of
// the painting calls, and one of four colour models:
//   ink    1 bit, black is 1 (ink) and white 0; not colour-capable
//   mono   1 bit, the largest component (white is 1)
//   rgb24  0xRRGGBB, 255 levels a component
//   rgb8   one bit a component: r * 4 + g * 2 + b
// A colour copy stores one byte a pixel. stroke_line and tile_rect decline
// (-1), as most devices do, unless the test sets another result. Opening
// the device (yv_setdevice does) clears the pixels to 0.
#pragma once

#include <string>
#include <vector>

#include "raster/device.h"

enum class test_colors { ink, mono, rgb24, rgb8 };

struct test_device_call {
  std::string proc;
  int x, y, w, h;  // stroke_line: x0, y0, x1, y1
};

struct test_device : yx_device {
  test_device(test_colors colors, int width, int height, float dpi = 72);
  test_device(const test_device&) = delete;
  test_device& operator=(const test_device&) = delete;

  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
  // Sets every pixel to c and empties the log.
  void fill(uint32_t c);
  int count_pixels(uint32_t c) const;
  int count_calls(const char* proc) const;

  test_colors colors;
  std::vector<uint32_t> pixels;
  std::vector<test_device_call> calls;
  int stroke_line_result = -1;
  int tile_rect_result = -1;
};
