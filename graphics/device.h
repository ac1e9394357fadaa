// Output devices: the record every device begins with, its procedure table,
// the default procedures drivers reuse, the null device, the built-in device
// list, and the binding through which a graphics state reaches its device.
//
// Device records that a ref can point to live in the VM arena: the built-in
// prototypes are static and yv_device_init copies each into the arena; the
// copies are what yv_getdevice and yv_nulldevice hand out. A device-specific
// part follows the common part (record_size covers both), and specialised
// devices append further fields.
#pragma once

#include <cstdint>

#include "raster/paint_color.h"

struct yv_matrix;
struct yv_state;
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

// The device of a graphics state with its cached black and white.
struct yv_device_binding {
  yx_device* device;
  yx_color_value white;  // rgb_to_color(max, max, max)
  yx_color_value black;  // rgb_to_color(0, 0, 0)
};

// ---- default procedures ------------------------------------------------------------

int yx_default_initial_matrix(yx_device* dev, yv_matrix* out);  // [x/72 0 0 -y/72 0 height]
int yx_default_flush(yx_device* dev);                           // nothing
int yx_default_emit_page(yx_device* dev);                       // the device's flush
int yx_default_stroke_line(yx_device* dev, int x0, int y0, int x1, int y1, yx_color_value color);
int yx_default_fill_trap(yx_device* dev, const yx_trapezoid* trap);
int yx_default_tile_trap(yx_device* dev, const yx_trapezoid* trap, const yx_tile* tile);

// ---- the device list ---------------------------------------------------------------

// The static prototypes of the built-in devices, null-terminated, in list order.
extern const yx_device* const yv_builtin_devices[];
// The static prototype of the null device (not in the list).
extern const yx_device yv_null_device_prototype;

struct yv_device_table {
  yx_device* null_device;  // arena copy of the null device
  yx_device** devices;     // arena copies of the built-in devices, null-terminated
  unsigned count;
};
extern yv_device_table yv_devices;

// Copies the prototypes into the VM arena; 0 or VMerror. Runs once per
// interpreter start (again after the arena has been reset).
int yv_device_init();

// ---- operations ------------------------------------------------------------------

yx_device* yv_getdevice(int index);
yx_device* yv_currentdevice(const yv_state* pgs);
const char* yv_devicename(const yx_device* dev);
int yv_setdevice(yv_state* pgs, yx_device* dev);
int yv_nulldevice(yv_state* pgs);
int yv_erasepage(yv_state* pgs);
