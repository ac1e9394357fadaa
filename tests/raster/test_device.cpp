/*
 * Keeps a raster device's output in an array of pixels and logs the painting calls that reach it.
 * The constructor hooks the base record to a static procedure table, so drawing code arrives here
 * through a plain yx_device pointer, which as_test casts back. The painting procedures defined
 * here first log their arguments as received; rectangles and copies then go pixel by pixel through
 * one clipping helper, while tiles and lines paint nothing and return the result chosen by the
 * test. Opening clears the pixels but keeps the log, whereas fill() resets both.
 */
#include "tests/raster/test_device.h"

#include <algorithm>

namespace {

test_device* as_test(yx_device* dev) { return static_cast<test_device*>(dev); }

// The bounds test must come before the index: a negative x or y would turn into a huge or wrong
// offset. Rows are width entries long with no padding, so (3, 2) on a width of 200 is entry 403.
void put_pixel(test_device* d, int x, int y, yx_color_value c) {
  if (x < 0 || y < 0 || x >= d->width || y >= d->height || c == yx_no_color) return;
  d->pixels[static_cast<size_t>(y) * d->width + x] = c;
}

int test_open(yx_device* dev) {
  auto* d = as_test(dev);
  d->pixels.assign(static_cast<size_t>(d->width) * d->height, 0);
  return 0;
}

// In the ink model a single nonzero component already gives white, so only pure black is ink. The
// rgb models do not mask or scale: they rely on components within 0 to max_component, as in rgb8
// where (1, 0, 1) gives 5.
yx_color_value test_rgb_to_color(yx_device* dev, uint16_t r, uint16_t g, uint16_t b) {
  switch (as_test(dev)->colors) {
    case test_colors::ink:
      return (r | g | b) ? 0 : 1;
    case test_colors::mono:
      return std::max({r, g, b});
    case test_colors::rgb24:
      return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
    case test_colors::rgb8:
      return r * 4u + g * 2u + b;
  }
  return 0;
}

int test_color_to_rgb(yx_device* dev, yx_color_value c, uint16_t rgb[3]) {
  switch (as_test(dev)->colors) {
    case test_colors::ink:
      rgb[0] = rgb[1] = rgb[2] = c ? 0 : 1;
      break;
    case test_colors::mono:
      rgb[0] = rgb[1] = rgb[2] = static_cast<uint16_t>(c);
      break;
    case test_colors::rgb24:
      rgb[0] = (c >> 16) & 255, rgb[1] = (c >> 8) & 255, rgb[2] = c & 255;
      break;
    case test_colors::rgb8:
      rgb[0] = (c >> 2) & 1, rgb[1] = (c >> 1) & 1, rgb[2] = c & 1;
      break;
  }
  return 0;
}

int test_fill_rect(yx_device* dev, int x, int y, int w, int h, yx_color_value c) {
  auto* d = as_test(dev);
  d->calls.push_back({"fill_rect", x, y, w, h});
  for (int j = y; j < y + h; ++j)
    for (int i = x; i < x + w; ++i) put_pixel(d, i, j, c);
  return 0;
}

int test_tile_rect(yx_device* dev, const yx_tile*, int x, int y, int w, int h, yx_color_value,
                   yx_color_value, int, int) {
  auto* d = as_test(dev);
  d->calls.push_back({"tile_rect", x, y, w, h});
  return d->tile_rect_result;
}

int test_copy_mono(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y, int w,
                   int h, yx_color_value c0, yx_color_value c1) {
  auto* d = as_test(dev);
  d->calls.push_back({"copy_mono_bits", x, y, w, h});
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) {
      int bit = data_x + i;
      // The leftmost pixel is the high bit of its byte: bit 10 is in byte 1, shifted down by 5.
      bool one = (data[j * raster + (bit >> 3)] >> (7 - (bit & 7))) & 1;
      put_pixel(d, x + i, y + j, one ? c1 : c0);
    }
  return 0;
}

int test_copy_color(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                    int w, int h) {
  auto* d = as_test(dev);
  d->calls.push_back({"copy_color_bits", x, y, w, h});
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) put_pixel(d, x + i, y + j, data[j * raster + data_x + i]);
  return 0;
}

int test_stroke_line(yx_device* dev, int x0, int y0, int x1, int y1, yx_color_value) {
  auto* d = as_test(dev);
  d->calls.push_back({"stroke_line", x0, y0, x1, y1});
  return d->stroke_line_result;
}

// The entries are matched to the table's fields by position, so their order must follow the
// declaration of yx_device_proc_table.
const yx_device_proc_table test_procs = {
    test_open,
    yx_default_initial_matrix,
    yx_default_flush,
    yx_default_emit_page,
    yx_default_flush,
    test_rgb_to_color,
    test_color_to_rgb,
    test_fill_rect,
    test_tile_rect,
    test_copy_mono,
    test_copy_color,
    test_stroke_line,
    yx_default_fill_trap,
    yx_default_tile_trap,
    nullptr,
};

}  // namespace

test_device::test_device(test_colors c, int w, int h, float dpi) : yx_device{}, colors(c) {
  record_size = sizeof(yx_device);
  procs = &test_procs;
  name = "test";
  width = w;
  height = h;
  x_dpi = y_dpi = dpi;
  color_capable = c == test_colors::rgb24 || c == test_colors::rgb8;
  max_component = c == test_colors::rgb24 ? 255 : 1;
  depth = c == test_colors::rgb24 ? 24 : c == test_colors::rgb8 ? 3 : 1;
  // Sizing the array here lets at() and fill() work before the device is opened; fill() keeps
  // whatever size it finds.
  pixels.assign(static_cast<size_t>(w) * h, 0);
}

void test_device::fill(uint32_t c) {
  pixels.assign(pixels.size(), c);
  calls.clear();
}

int test_device::count_pixels(uint32_t c) const {
  return static_cast<int>(std::count(pixels.begin(), pixels.end(), c));
}

int test_device::count_calls(const char* proc) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(),
                                        [&](const test_device_call& k) { return k.proc == proc; }));
}
