// The device record every output device begins with, its procedure table,
// and the default procedures drivers reuse.
//
// A device-specific part follows the common part (record_size covers both),
// and specialised devices append further fields. Records that a ref can
// point to live in the VM arena.
#pragma once

#include <cstdint>

#include "raster/paint_color.h"

struct yv_matrix;
struct yx_device;
struct yx_trapezoid;

struct yx_device_proc_table {
  int (*open)(yx_device* dev);
  int (*initial_matrix)(yx_device* dev, yv_matrix* out);
  int (*flush)(yx_device* dev);
  int (*emit_page)(yx_device* dev);
  int (*close)(yx_device* dev);
  yx_color_value (*rgb_to_color)(yx_device* dev, uint16_t r, uint16_t g, uint16_t b);
  int (*color_to_rgb)(yx_device* dev, yx_color_value color, uint16_t rgb[3]);
  int (*fill_rect)(yx_device* dev, int x, int y, int w, int h, yx_color_value color);
  int (*tile_rect)(yx_device* dev, const yx_tile* tile, int x, int y, int w, int h,
                   yx_color_value color0, yx_color_value color1, int phase_x, int phase_y);
  int (*copy_mono_bits)(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                        int w, int h, yx_color_value color0, yx_color_value color1);
  int (*copy_color_bits)(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                         int w, int h);
  int (*stroke_line)(yx_device* dev, int x0, int y0, int x1, int y1, yx_color_value color);
  int (*fill_trap)(yx_device* dev, const yx_trapezoid* trap);
  int (*tile_trap)(yx_device* dev, const yx_trapezoid* trap, const yx_tile* tile);
  // Anti-aliased devices only (null elsewhere): row y from x, w pixels,
  // each receiving `color` in proportion alpha[i] / 255 over what is there.
  int (*fill_coverage)(yx_device* dev, int x, int y, int w, const uint8_t* alpha,
                       yx_color_value color);
};

struct yx_device {
  uint16_t record_size;  // whole record, common and device-specific part
  const yx_device_proc_table* procs;
  const char* name;
  uint16_t width, height;  // 0 for a device that learns its size when opened
  float x_dpi, y_dpi;
  float margins[4];  // inches: left, bottom, right, top
  uint16_t color_capable;
  uint16_t max_component;  // largest component rgb_to_color accepts
  uint16_t depth;          // bits per pixel
  uint16_t opened;
};

// ---- default procedures ------------------------------------------------------------

int yx_default_initial_matrix(yx_device* dev, yv_matrix* out);  // [x/72 0 0 -y/72 0 height]
int yx_default_flush(yx_device* dev);                           // nothing
int yx_default_emit_page(yx_device* dev);                       // the device's flush
// The gray mapping of black-and-white devices: the largest of r, g, b; back
// to r = g = b = the colour value.
yx_color_value yx_default_rgb_to_color(yx_device* dev, uint16_t r, uint16_t g, uint16_t b);
int yx_default_color_to_rgb(yx_device* dev, yx_color_value color, uint16_t rgb[3]);
int yx_default_stroke_line(yx_device* dev, int x0, int y0, int x1, int y1, yx_color_value color);
int yx_default_fill_trap(yx_device* dev, const yx_trapezoid* trap);
int yx_default_tile_trap(yx_device* dev, const yx_trapezoid* trap, const yx_tile* tile);

// The static prototype of the null device: paints nothing, measures like a
// 72 dpi device.
extern const yx_device yv_null_device_prototype;
