// What the memory-device sources share: the procedures common to every
// depth and the checks every drawing procedure makes first.
#pragma once

#include "raster/mem_device.h"

int mem_open(yx_device* dev);
int mem_initial_matrix(yx_device* dev, yv_matrix* out);
int mem_close(yx_device* dev);  // nothing to release: the creator owns the bitmap
// The common tiling (copy_mono_bits or copy_color_bits piece by piece),
// after the memory devices' bounds check.
int mem_tile_rect(yx_device* dev, const yx_tile* tile, int x, int y, int w, int h,
                  yx_color_value color0, yx_color_value color1, int phase_x, int phase_y);

// 1: empty (the call returns 0); -1: not wholly inside the bitmap; 0: draw.
inline int mem_check_rect(const yx_device* dev, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return 1;
  if (x < 0 || y < 0 || w > dev->width - x || h > dev->height - y) return -1;
  return 0;
}

inline uint8_t* mem_row(const yx_device_mem* mdev, int y) {
  return mdev->bits + mdev->line_ptrs[y];
}

// Bit k of a byte-order bitmap row (most significant bit first).
inline unsigned mem_source_bit(const uint8_t* row, int k) {
  return (row[k >> 3] >> (7 - (k & 7))) & 1;
}

// A prototype: resolution 1 x 1, identity initial matrix, no bitmap yet.
constexpr yx_device_mem mem_prototype(const yx_device_proc_table* procs, const char* name,
                                      uint16_t depth, uint16_t color_capable) {
  constexpr ref one = {ta_real, 0, 0x3F800000u};  // 1.0f
  constexpr ref zero = {ta_real, 0, 0};
  return {{sizeof(yx_device_mem),
           procs,
           name,
           0,
           0,
           1,
           1,
           {0, 0, 0, 0},
           color_capable,
           static_cast<uint16_t>(depth == 1 ? 1 : 255),
           depth,
           0},
          {one, zero, zero, one, zero, zero},
          0,
          nullptr,
          nullptr,
          0,
          0,
          0,
          nullptr,
          0};
}
