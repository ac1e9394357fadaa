// The dump of an image device as a PBM (P4), PGM (P5) or PPM (P6) file,
// one scan line at a time through a buffer of three line lengths (the
// widest output line, an 8-bit line expanded through the palette).
#include <cstdio>

#include "graphics/device.h"
#include "interp/errors.h"
#include "interp/lib_heap.h"
#include "raster/mem_device.h"

namespace {

const char* header_format(const yx_device* dev) {
  switch (dev->depth) {
    case 1:
      return "P4\n# Yarvel 1 bit mono image dump\n%d %d\n";
    case 8:
      return dev->color_capable ? "P6\n# Yarvel 8 bit mapped color image dump\n%d %d\n255\n"
                                : "P5\n# Yarvel 8 bit gray scale image dump\n%d %d\n255\n";
    case 24:
      return "P6\n# Yarvel 24 bit color image dump\n%d %d\n255\n";
    case 32:
      return "P6\n# Yarvel 32 bit color image dump\n%d %d\n255\n";
    default:
      return nullptr;
  }
}

// Turns the stored line at the start of buf (L bytes) into output bytes,
// in place; returns the number of bytes to write.
unsigned convert_line(const yx_device_mem* mdev, uint8_t* buf, unsigned line) {
  const yx_device& d = mdev->common;
  unsigned pixels = d.width;
  if (d.depth == 8) {
    // Back to front, so the expansion never overwrites an unread pixel.
    unsigned per = d.color_capable ? 3 : 1;
    for (unsigned i = pixels; i-- > 0;) {
      uint8_t p = buf[i];
      const uint8_t* entry = p < mdev->palette_size ? mdev->palette + 3 * p : nullptr;
      for (unsigned c = 0; c < per; ++c) buf[per * i + c] = entry ? entry[c] : 0;
    }
    return per * pixels;
  }
  if (d.depth == 32) {
    for (unsigned i = 0; i < pixels; ++i)
      for (unsigned c = 0; c < 3; ++c) buf[3 * i + c] = buf[4 * i + 1 + c];
    return 3 * pixels;
  }
  return line;
}

}  // namespace

int yv_writeppmfile(yx_device* dev, FILE* file) {
  if (!yv_is_image_device(dev)) return e_undefined;
  yx_device_mem* mdev = mem_device(dev);
  unsigned line = mem_line_bytes(mdev);
  auto* buf = static_cast<uint8_t*>(yv_malloc(3 * line, 1, "ppm file buffer"));
  if (!buf) return e_VMerror;
  int code = 0;
  const char* format = header_format(dev);
  if (!format) {
    code = e_undefinedresult;
  } else if (std::fprintf(file, format, dev->width, dev->height) < 0) {
    code = e_ioerror;
  }
  for (int y = 0; code == 0 && y < dev->height; ++y) {
    mem_get_bits(mdev, y, buf, line);
    unsigned n = convert_line(mdev, buf, line);
    if (std::fwrite(buf, 1, n, file) != n) code = e_ioerror;
  }
  if (code == 0 && std::fflush(file) != 0) code = e_ioerror;
  yv_free(buf, 3 * line, 1, "ppm file buffer");
  return code;
}
