/*
 * Turns the bytes of an image file into pixels of three bytes each, whatever the source depth, so
 * tests can compare all formats alike. The leading bytes choose the decoder: libpng for PNG, a
 * hand-written reader for binary PNM. Failures are not thrown but described in error, which has to
 * be empty before the pixels mean anything.
 */
#include "tests/devices/page_files.h"

#include <png.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

page_file decode_png(const std::string& bytes, size_t* used) {
  page_file f;
  f.kind = "png";
  // The signature takes 8 bytes and the IHDR chunk 25, so its type is at 12, the bit depth at 24
  // and the colour type at 25.
  if (bytes.size() < 33 || bytes.compare(12, 4, "IHDR") != 0) {
    f.error = "no PNG header";
    return f;
  }
  // Depth and colour come from the raw header because the read below converts everything to 8-bit
  // RGB.
  f.bit_depth = static_cast<uint8_t>(bytes[24]);
  f.color = (bytes[25] & 2) != 0;
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) {
    f.error = image.message;
    return f;
  }
  image.format = PNG_FORMAT_RGB;
  f.width = static_cast<int>(image.width);
  f.height = static_cast<int>(image.height);
  f.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, f.rgb.data(), 0, nullptr)) f.error = image.message;
  if (used) *used = bytes.size();
  return f;
}

page_file decode_pnm(const std::string& bytes, size_t* used) {
  page_file f;
  f.kind = bytes.substr(0, 2);
  std::istringstream in(bytes);
  std::string magic;
  int maxval = 1;
  in >> magic >> f.width >> f.height;
  // P4 has no maximum value in its header, so maxval keeps its 1.
  if (f.kind != "P4") in >> maxval;
  // Exactly one byte is skipped; a formatted read could swallow pixel data that looks like white
  // space.
  in.get();  // the one white-space byte before the data
  size_t at = static_cast<size_t>(in.tellg());
  f.bit_depth = f.kind == "P4" ? 1 : 8;
  f.color = f.kind == "P6";
  // P4 rows are padded to whole bytes: 612 pixels take 77.
  size_t row = f.kind == "P4" ? (f.width + 7) / 8 : f.width * (f.color ? 3 : 1);
  // The stream is tested first, since after a failed header the offset is meaningless.
  if (!in || maxval != (f.kind == "P4" ? 1 : 255) || bytes.size() < at + row * f.height) {
    f.error = "short or bad PNM file";
    return f;
  }
  f.rgb.resize(static_cast<size_t>(f.width) * f.height * 3);
  for (int y = 0; y < f.height; ++y) {
    const auto* r = reinterpret_cast<const uint8_t*>(bytes.data() + at + row * y);
    for (int x = 0; x < f.width; ++x) {
      uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.width + x) * 3];
      if (f.kind == "P4") {
        // In P4 a set bit is black.
        p[0] = p[1] = p[2] = (r[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
      } else if (f.kind == "P5") {
        p[0] = p[1] = p[2] = r[x];
      } else {
        std::memcpy(p, r + 3 * x, 3);
      }
    }
  }
  if (used) *used = at + row * f.height;
  return f;
}

}  // namespace

// The caller keeps x and y inside the page; they are not checked here.
uint32_t page_file::pixel(int x, int y) const {
  const uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
  return static_cast<uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
}

long page_file::count(uint32_t color, int x0, int y0, int x1, int y1) const {
  // A negative end means the page's edge; the ends themselves are excluded.
  if (x1 < 0) x1 = width;
  if (y1 < 0) y1 = height;
  long n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += pixel(x, y) == color;
  return n;
}

page_file decode_page_file(const std::string& bytes, size_t* used) {
  if (bytes.size() >= 8 && bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0)
    return decode_png(bytes, used);
  if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '4' && bytes[1] <= '6')
    return decode_pnm(bytes, used);
  page_file f;
  f.error = "not a page file";
  return f;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

page_file read_page_file(const std::string& path) {
  std::string bytes = read_bytes(path);
  // A missing file and an empty one give the same error.
  if (bytes.empty()) {
    page_file f;
    f.error = "cannot read " + path;
    return f;
  }
  return decode_page_file(bytes, nullptr);
}
