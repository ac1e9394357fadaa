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
#include <cstdio>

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
// The gray mapping of black-and-white devices: the largest of r, g, b; back
// to r = g = b = the colour value.
yx_color_value yx_default_rgb_to_color(yx_device* dev, uint16_t r, uint16_t g, uint16_t b);
int yx_default_color_to_rgb(yx_device* dev, yx_color_value color, uint16_t rgb[3]);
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
// Puts the null device into the binding and nothing else (text measuring).
void yv_use_null_device(yv_state* pgs);
int yv_device_is_color(const yv_state* pgs);
// 1 when the name begins with "image(" (the memory devices).
int yv_is_image_device(const yx_device* dev);

// The device's initial matrix, width and height.
int yv_deviceparams(yx_device* dev, yv_matrix* out, int* width, int* height);
// The current device's flush and emit_page.
int yv_flushpage(yv_state* pgs);
int yv_copypage(yv_state* pgs);
// close when the device is open; opened is cleared when close succeeds.
int yv_closedevice(yx_device* dev);

using yv_device_alloc_proc = void* (*)(unsigned count, unsigned size, const char* client);
using yv_device_free_proc = void (*)(void* p, unsigned count, unsigned size, const char* client);

// A copy of the prototype with a new size, not open. rangecheck for a zero
// size; typecheck for an image device (its pixel memory has the size it was
// made with, so a resized copy would paint outside it); VMerror.
int yv_makedevice(yx_device** out, const yx_device* prototype, int width, int height,
                  yv_device_alloc_proc alloc_proc);

// A new image device. count: 2 (1 bit), 256 (8 bits), -24 or -32 (24 or 32
// bits, no palette); palette: count x (r, g, b) floats in 0..1. rangecheck
// (zero size, other count, value out of range, no black or no white entry),
// limitcheck (pixel memory and row table of 64 KB or more), VMerror. What a
// failing call allocated is given back through free_proc.
int yv_makeimagedevice(yx_device** out, const yv_matrix* matrix, int width, int height,
                       const float* palette, int count, yv_device_alloc_proc alloc_proc,
                       yv_device_free_proc free_proc);

// Whole scan lines y, y + 1, ... of an image device in byte order into
// buffer (0 <= y < height is the caller's check); undefined for any other
// device.
int yv_copyscanlines(yx_device* dev, int y, uint8_t* buffer, unsigned size, unsigned* lines,
                     unsigned* bytes);

// Writes an image device to file as PBM (1 bit), PGM (8 bits, gray palette)
// or PPM (8 bits with colour, 24 and 32 bits). VMerror, undefinedresult
// (another depth), ioerror (short write), undefined (not an image device).
int yv_writeppmfile(yx_device* dev, FILE* file);
