// Memory devices: devices whose pixels are a bitmap in memory, at 1, 8, 24
// and 32 bits per pixel.
//
// Layout of the block a creator hands over (mem_bitmap_size bytes):
//
//   bits -> +----------------------------------+  row 0
//           | raster bytes (padded to 32 bits) |
//           +----------------------------------+  row 1 ...
//           | ...                              |
//           +----------------------------------+  bits + raster * height
//           | line_ptrs: height x uint32_t     |  byte offset of row y from bits
//           +----------------------------------+
//
// The row table holds 32-bit offsets rather than native pointers, so that a
// table entry takes 4 bytes on every host and the size limits of image
// devices are the same everywhere.
//
// Pixel formats: 8 bits is a palette index; 24 bits is red, green, blue;
// 32 bits is 0, red, green, blue (the colour value least significant byte
// first). The 1-bit device is drawn into with its rows in swapped 16-bit
// words: pixel x lives in little-endian word x / 16 at bit 15 - x % 16, so
// the first byte of a word holds pixels 8..15 of its group. Exchanging the
// bytes of each word gives byte order (mem_unswap_bytes); reading rows out
// (mem_get_bits) always gives byte order.
//
// Drawing procedures never clip: a rectangle that is not wholly inside the
// bitmap returns -1 and draws nothing; an empty one returns 0.
#pragma once

#include <cstdint>

#include "graphics/matrix.h"
#include "raster/device.h"
#include "raster/paint_color.h"

// The image-device record: the common device part, then the memory fields.
struct yx_device_mem {
  yx_device common;
  yv_matrix initial_ctm;      // returned by initial_matrix
  uint16_t raster;            // bytes per row: 4 * ceil(width * depth / 32)
  uint8_t* bits;              // row 0
  uint32_t* line_ptrs;        // per row, offset from bits (set by open)
  uint16_t swap_bytes;        // 1-bit: rows hold swapped 16-bit words
  uint16_t invert_mask;       // 1-bit: all ones when palette entry 0 is not black
  uint16_t palette_size;      // 0 for 24 and 32 bits
  uint8_t* palette;           // palette_size entries of r, g, b bytes
  uint16_t coverage_samples;  // anti-aliasing quality, which sets how finely curves are flattened
                              // (0: off)
};

inline yx_device_mem* mem_device(yx_device* dev) { return reinterpret_cast<yx_device_mem*>(dev); }
inline const yx_device_mem* mem_device(const yx_device* dev) {
  return reinterpret_cast<const yx_device_mem*>(dev);
}

// The four prototypes, "image(mono)", "image(8)", "image(24)", "image(32)":
// resolution 1 x 1, identity initial matrix, no bitmap.
extern const yx_device_mem yx_mem_mono_device;
extern const yx_device_mem yx_mem_mapped8_device;
extern const yx_device_mem yx_mem_true24_device;
extern const yx_device_mem yx_mem_true32_device;
// 8 bits of coverage a pixel (0 none, 255 all), painted with coverage: the
// character cache's masks for anti-aliased pages. Its colour is the
// coverage the shape gives (255 for ink); set coverage_samples as the
// page's.
extern const yx_device_mem yx_mem_coverage_mask_device;

// fill_coverage for 8-bit gray-level and 24-bit pages: the colour blended
// into each pixel in proportion to alpha, rounded.
int mem_gray8_fill_coverage(yx_device* dev, int x, int y, int w, const uint8_t* alpha,
                            yx_color_value color);
int mem_true24_fill_coverage(yx_device* dev, int x, int y, int w, const uint8_t* alpha,
                             yx_color_value color);

// The prototype of a depth (1, 8, 24 or 32 bits), or null for another.
const yx_device_mem* mem_device_of_depth(int depth);

// Sets raster and returns the bytes of the bitmap and its row table. The
// result is 32-bit: callers compare it with their own limits.
uint32_t mem_bitmap_size(yx_device_mem* mdev);
// Bytes of one row without padding: (width * depth + 7) / 8.
unsigned mem_line_bytes(const yx_device_mem* mdev);
// Copies rows y, y + 1, ... in byte order into buffer, as many whole rows as
// fit in size bytes and the bitmap holds; returns the number of rows.
unsigned mem_get_bits(yx_device_mem* mdev, int y, uint8_t* buffer, unsigned size);
// Converts a swapped 1-bit bitmap to byte order (once drawing is finished).
void mem_unswap_bytes(yx_device_mem* mdev);
