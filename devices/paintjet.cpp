#include "devices/paintjet.h"

#include <cstring>

#include "interp/errors.h"
#include "interp/lib_heap.h"

namespace {

const char buffers_client[] = "paintjet line buffers";

yx_color_value paintjet_rgb_to_color(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  return (4u * b + 2u * g + r) ^ 7u;
}

int paintjet_color_to_rgb(yx_device*, yx_color_value color, uint16_t rgb[3]) {
  for (int c = 0; c < 3; ++c) rgb[c] = (color >> c & 1) ? 0 : 1;
  return 0;
}

const yx_device_proc_table paintjet_procs =
    prn_procs_with_colors(paintjet_rgb_to_color, paintjet_color_to_rgb);

// Splits groups * 8 pixels into three planes of groups bytes: in the byte of
// plane n, bit 7 - m is bit n of pixel m of the group.
void split_planes(const uint8_t* pixels, size_t groups, uint8_t* planes) {
  for (size_t g = 0; g < groups; ++g) {
    unsigned p0 = 0, p1 = 0, p2 = 0;
    for (int m = 0; m < 8; ++m) {
      unsigned v = pixels[8 * g + m];
      p0 = p0 << 1 | (v & 1);
      p1 = p1 << 1 | (v >> 1 & 1);
      p2 = p2 << 1 | (v >> 2 & 1);
    }
    planes[g] = static_cast<uint8_t>(p0);
    planes[groups + g] = static_cast<uint8_t>(p1);
    planes[2 * groups + g] = static_cast<uint8_t>(p2);
  }
}

int paintjet_print_page(yx_printer_device* pdev, FILE* out) {
  const size_t width = prn_line_bytes(pdev);  // a byte per pixel
  const size_t groups = (width + 7) / 8;
  const size_t work = groups * 8 + 3 * groups + 2 * groups;  // line, planes, one coded plane
  auto* mem = static_cast<uint8_t*>(yv_malloc(static_cast<unsigned>(work), 1, buffers_client));
  if (!mem) return e_VMerror;
  uint8_t* line = mem;
  uint8_t* planes = line + groups * 8;
  uint8_t* packed = planes + 3 * groups;
  std::fprintf(out, "\033*rB\033*t%dR\033*r%dU\033&a0H\033&a0V\033*b1M\033*r1A",
               static_cast<int>(pdev->common.x_dpi), 3);
  int code = 0, pending = 0;
  for (int y = 0; y < pdev->common.height; ++y) {
    code = prn_get_lines(pdev, y, line, static_cast<unsigned>(width));
    if (code < 0) break;
    size_t n = width;
    while (n > 0 && line[n - 1] == 0) --n;
    if (n == 0) {
      ++pending;
      continue;
    }
    std::memset(line + n, 0, groups * 8 - n);  // the pixels past the width are white
    split_planes(line, groups, planes);
    if (pending > 0) std::fprintf(out, "\033&a+%dV", pending * 4);  // 4 decipoints a row
    pending = 0;
    for (int p = 0; p < 3; ++p) {
      size_t size = paintjet_compress_runs(planes + p * groups, groups, packed);
      std::fprintf(out, "\033*b%d%c", static_cast<int>(size), p < 2 ? 'V' : 'W');
      std::fwrite(packed, 1, size, out);
    }
    if (std::ferror(out)) {
      code = e_ioerror;  // the output cannot take the page: stop here
      break;
    }
  }
  if (code >= 0) {
    std::fputs("\033*r0B\f", out);
    code = 0;
  }
  yv_free(mem, static_cast<unsigned>(work), 1, buffers_client);
  return code;
}

const float paintjet_margins[4] = {0.25f, 0, 0.25f, 0};

yx_printer_device make_paintjet() {
  yx_printer_device p =
      prn_prototype("paintjet", 1530, 1980, 180, paintjet_margins, paintjet_print_page);
  p.common.procs = &paintjet_procs;
  p.common.color_capable = 1;
  p.common.depth = 8;
  // A row is 1,530 bytes: 20,000 bytes would make bands of ten rows, whose
  // 199 band records do not fit beside them.
  p.buffer_space = 100000;
  return p;
}

}  // namespace

const yx_printer_device paintjet_device = make_paintjet();

size_t paintjet_compress_runs(const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t* start = out;
  for (size_t p = 0; p < n;) {
    size_t e = p + 1;
    while (e < n && e - p < 256 && in[e] == in[p]) ++e;
    *out++ = static_cast<uint8_t>(e - p - 1);
    *out++ = static_cast<uint8_t>(~in[p]);
    p = e;
  }
  return static_cast<size_t>(out - start);
}
