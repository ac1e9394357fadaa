// Memory devices: what every depth shares (opening, the row table, sizes,
// reading rows out, tiling) and the conversion of a swapped 1-bit bitmap.
#include <bit>
#include <cstring>

#include "raster/draw.h"
#include "raster/mem_device_impl.h"

static_assert(std::endian::native == std::endian::little,
              "the 1-bit memory device draws in native 16-bit words, little-endian");

int mem_open(yx_device* dev) {
  yx_device_mem* mdev = mem_device(dev);
  if (mdev->raster == 0) mem_bitmap_size(mdev);
  uint32_t table = static_cast<uint32_t>(mdev->raster) * dev->height;
  mdev->line_ptrs = reinterpret_cast<uint32_t*>(mdev->bits + table);
  for (uint32_t y = 0; y < dev->height; ++y) mdev->line_ptrs[y] = y * mdev->raster;
  mdev->swap_bytes = dev->depth == 1 ? 1 : 0;
  return 0;
}

int mem_close(yx_device*) { return 0; }

int mem_initial_matrix(yx_device* dev, yv_matrix* out) {
  *out = mem_device(dev)->initial_ctm;
  return 0;
}

const yx_device_mem* mem_device_of_depth(int depth) {
  switch (depth) {
    case 1:
      return &yx_mem_mono_device;
    case 8:
      return &yx_mem_mapped8_device;
    case 24:
      return &yx_mem_true24_device;
    case 32:
      return &yx_mem_true32_device;
    default:
      return nullptr;
  }
}

uint32_t mem_bitmap_size(yx_device_mem* mdev) {
  const yx_device& d = mdev->common;
  uint64_t raster = (static_cast<uint64_t>(d.width) * d.depth + 31) / 32 * 4;
  // A row of more than 65535 bytes cannot be described: raster stays 0 and
  // the size is the largest value, which every creator's limit refuses.
  mdev->raster = raster > 0xFFFF ? 0 : static_cast<uint16_t>(raster);
  uint64_t size = (raster + sizeof(uint32_t)) * d.height;
  return raster > 0xFFFF || size > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(size);
}

unsigned mem_line_bytes(const yx_device_mem* mdev) {
  return (static_cast<unsigned>(mdev->common.width) * mdev->common.depth + 7) / 8;
}

// Reading and unswapping address rows through raster, not the row table, so
// that they work on a device that was never opened.
unsigned mem_get_bits(yx_device_mem* mdev, int y, uint8_t* buffer, unsigned size) {
  if (mdev->raster == 0) mem_bitmap_size(mdev);
  unsigned line = mem_line_bytes(mdev);
  if (line == 0 || y < 0 || y >= mdev->common.height) return 0;
  unsigned rows = size / line;
  unsigned left = static_cast<unsigned>(mdev->common.height - y);
  if (rows > left) rows = left;
  // A swapped row is read in byte order without touching the device: byte i
  // of the row in byte order is byte i ^ 1 in storage (raster is even).
  unsigned flip = mdev->swap_bytes ? 1 : 0;
  for (unsigned r = 0; r < rows; ++r, buffer += line) {
    const uint8_t* row = mdev->bits + (y + r) * mdev->raster;
    if (!flip) {
      std::memcpy(buffer, row, line);
    } else {
      for (unsigned i = 0; i < line; ++i) buffer[i] = row[i ^ flip];
    }
  }
  return rows;
}

void mem_unswap_bytes(yx_device_mem* mdev) {
  if (!mdev->swap_bytes) return;
  for (int y = 0; y < mdev->common.height; ++y) {
    uint8_t* row = mdev->bits + y * mdev->raster;
    for (unsigned i = 0; i + 1 < mdev->raster; i += 2) {
      uint8_t b = row[i];
      row[i] = row[i + 1];
      row[i + 1] = b;
    }
  }
  mdev->swap_bytes = 0;
}

// ---- tiling --------------------------------------------------------------------

// The common tiling with the memory devices' own rule first: a rectangle
// not wholly inside the bitmap is refused before any piece is drawn.
int mem_tile_rect(yx_device* dev, const yx_tile* tile, int x, int y, int w, int h,
                  yx_color_value color0, yx_color_value color1, int phase_x, int phase_y) {
  int check = mem_check_rect(dev, x, y, w, h);
  if (check != 0) return check > 0 ? 0 : -1;
  return yx_tile_rect_default(dev, tile, x, y, w, h, color0, color1, phase_x, phase_y);
}
