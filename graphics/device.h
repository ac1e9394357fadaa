// Device management: the built-in device list, the null device, and the
// binding through which a graphics state reaches its device.
//
// The built-in prototypes are static; yv_device_init copies each into the
// VM arena, and the copies are what yv_getdevice and yv_nulldevice hand out.
#pragma once

#include <cstdint>
#include <cstdio>

#include "raster/device.h"

struct yv_matrix;
struct yv_state;

// The device of a graphics state with its cached black and white.
struct yv_device_binding {
  yx_device* device;
  yx_color_value white;  // rgb_to_color(max, max, max)
  yx_color_value black;  // rgb_to_color(0, 0, 0)
};

// ---- the device list ---------------------------------------------------------------

// The static prototypes of the built-in devices, null-terminated, in list
// order: the program hands them over before the interpreter starts (none
// until then).
void yv_set_builtin_devices(const yx_device* const* prototypes);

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
