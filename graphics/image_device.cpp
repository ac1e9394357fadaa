// Image devices: memory devices made for PostScript programs, with their
// palettes, and the reading of their scan lines.
//
// The record and the pixel block are two allocations. The pixel block holds
// the bitmap, the row table behind it and then the palette bytes. Every
// check (size, colour count, palette, memory limit) is made before anything
// is allocated, so a refused request leaves nothing behind.
#include <cstring>

#include "graphics/device.h"
#include "interp/errors.h"
#include "raster/mem_device.h"

namespace {

constexpr uint32_t pixel_memory_limit = 65536;

struct palette_scan {
  uint8_t bytes[256 * 3];
  int black = -1, white = -1;  // index of the last black / white entry
  bool color = false;
};

const yx_device_mem* prototype_for(int count, uint16_t* depth) {
  switch (count) {
    case 2:
      *depth = 1;
      return &yx_mem_mono_device;
    case 256:
      *depth = 8;
      return &yx_mem_mapped8_device;
    case -24:
      *depth = 24;
      return &yx_mem_true24_device;
    case -32:
      *depth = 32;
      return &yx_mem_true32_device;
    default:
      return nullptr;
  }
}

int scan_palette(const float* palette, int count, palette_scan* out) {
  for (int i = 0; i < count; ++i) {
    uint8_t* entry = out->bytes + 3 * i;
    for (int c = 0; c < 3; ++c) {
      float v = palette[3 * i + c];
      if (!(v >= -0.001f && v <= 1.001f)) return e_rangecheck;  // NaN fails too
      int b = static_cast<int>(v * 255 + 0.5f);
      entry[c] = static_cast<uint8_t>(b < 0 ? 0 : b > 255 ? 255 : b);
    }
    if (entry[0] != entry[1] || entry[1] != entry[2])
      out->color = true;
    else if (entry[0] == 0)
      out->black = i;
    else if (entry[0] == 255)
      out->white = i;
  }
  return out->black >= 0 && out->white >= 0 ? 0 : e_rangecheck;
}

}  // namespace

int yv_makeimagedevice(yx_device** out, const yv_matrix* matrix, int width, int height,
                       const float* palette, int count, yv_device_alloc_proc alloc_proc,
                       yv_device_free_proc free_proc) {
  if (width <= 0 || height <= 0 || width > 0xFFFF || height > 0xFFFF) return e_rangecheck;
  uint16_t depth;
  const yx_device_mem* prototype = prototype_for(count, &depth);
  if (!prototype) return e_rangecheck;
  palette_scan scan;
  bool color = depth > 8;
  if (depth <= 8) {
    YV_TRY(scan_palette(palette, count, &scan));
    color = scan.color;
  } else {
    count = 0;
  }

  yx_device_mem layout = *prototype;
  layout.common.width = static_cast<uint16_t>(width);
  layout.common.height = static_cast<uint16_t>(height);
  uint32_t size = mem_bitmap_size(&layout);
  if (size >= pixel_memory_limit) return e_limitcheck;

  auto* mdev = static_cast<yx_device_mem*>(
      alloc_proc(1, sizeof(yx_device_mem), "yv_makeimagedevice(device)"));
  if (!mdev) return e_VMerror;
  // Taken in 8-byte units: the rows are read and written as 16-bit words and
  // the row table as 32-bit entries, so the block must be aligned.
  unsigned units = (size + 3u * count + 7) / 8;
  auto* bits = static_cast<uint8_t*>(alloc_proc(units, 8, "yv_makeimagedevice(bits)"));
  if (!bits) {
    free_proc(mdev, 1, sizeof(yx_device_mem), "yv_makeimagedevice(device)");
    return e_VMerror;
  }
  *mdev = layout;
  mdev->initial_ctm = *matrix;
  mdev->common.color_capable = color ? 1 : 0;
  mdev->common.opened = 0;
  // Cleared, so that a device read before it is first set shows no stale
  // memory.
  std::memset(bits, 0, size);
  mdev->bits = bits;
  mdev->line_ptrs = nullptr;
  mdev->palette = bits + size;
  mdev->palette_size = static_cast<uint16_t>(count);
  if (count) std::memcpy(mdev->palette, scan.bytes, 3u * count);
  mdev->invert_mask = depth <= 8 && scan.black == 0 ? 0 : 0xFFFF;
  *out = &mdev->common;
  return 0;
}

int yv_copyscanlines(yx_device* dev, int y, uint8_t* buffer, unsigned size, unsigned* lines,
                     unsigned* bytes) {
  if (!yv_is_image_device(dev)) return e_undefined;
  yx_device_mem* mdev = mem_device(dev);
  unsigned n = mem_get_bits(mdev, y, buffer, size);
  *lines = n;
  *bytes = n * mem_line_bytes(mdev);
  return 0;
}
