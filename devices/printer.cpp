// The printer framework: opening into page-buffer or command-list mode,
// emitting a page through the driver to the output stream, closing.
//
// The page bitmap and the command-list buffer come from the system heap:
// a device may ask for more than the library heap's 64 KB blocks (a page
// kept whole in memory), and prn_close, which every exit path reaches
// through the device list, gives them back.
#include "devices/printer.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "devices/scratch_file.h"
#include "interp/errors.h"

static_assert(sizeof(yx_printer_device) <= 0xFFFF, "record_size is 16-bit");

namespace {

yx_color_value prn_rgb_to_color(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  return r == 0 && g == 0 && b == 0 ? 1 : 0;
}

int prn_color_to_rgb(yx_device*, yx_color_value color, uint16_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = static_cast<uint16_t>(1 - color);
  return 0;
}

yx_device* target_of(yx_device* dev) { return printer_device(dev)->target; }

int prn_fill_rect(yx_device* dev, int x, int y, int w, int h, yx_color_value color) {
  yx_device* t = target_of(dev);
  return t->procs->fill_rect(t, x, y, w, h, color);
}

int prn_tile_rect(yx_device* dev, const yx_tile* tile, int x, int y, int w, int h,
                  yx_color_value color0, yx_color_value color1, int phase_x, int phase_y) {
  yx_device* t = target_of(dev);
  return t->procs->tile_rect(t, tile, x, y, w, h, color0, color1, phase_x, phase_y);
}

int prn_copy_mono(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y, int w,
                  int h, yx_color_value color0, yx_color_value color1) {
  yx_device* t = target_of(dev);
  return t->procs->copy_mono_bits(t, data, data_x, raster, x, y, w, h, color0, color1);
}

int prn_copy_color(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y, int w,
                   int h) {
  yx_device* t = target_of(dev);
  return t->procs->copy_color_bits(t, data, data_x, raster, x, y, w, h);
}

const yx_device_proc_table prn_procs = {
    prn_open,
    yx_default_initial_matrix,
    yx_default_flush,
    prn_emit_page,
    prn_close,
    prn_rgb_to_color,
    prn_color_to_rgb,
    prn_fill_rect,
    prn_tile_rect,
    prn_copy_mono,
    prn_copy_color,
    yx_default_stroke_line,
    yx_default_fill_trap,
    yx_default_tile_trap,
    nullptr,
};

bool on_path(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  for (const char* p = path;; ++p) {
    const char* end = std::strchr(p, ':');
    std::string dir(p, end ? static_cast<size_t>(end - p) : std::strlen(p));
    std::string file = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (access(file.c_str(), X_OK) == 0) return true;
    if (!end) return false;
    p = end;
  }
}

void release(yx_printer_device* pdev) {
  if (pdev->scratch_file) std::fclose(pdev->scratch_file);
  pdev->scratch_file = nullptr;
  std::free(pdev->clist_buffer);
  pdev->clist_buffer = nullptr;
  std::free(pdev->page_bits);
  pdev->page_bits = nullptr;
}

int open_clist(yx_printer_device* pdev) {
  pdev->clist_buffer_size = pdev->buffer_space;
  pdev->clist_buffer = static_cast<uint8_t*>(std::malloc(pdev->buffer_space));
  if (!pdev->clist_buffer) return e_VMerror;
  if (prn_open_scratch(pdev->scratch_name, sizeof pdev->scratch_name, &pdev->scratch_file) < 0)
    return e_ioerror;
  pdev->clist_device = yx_clist_prototype;
  yx_clist_init(&pdev->clist_device, &pdev->common, pdev->clist_buffer, pdev->buffer_space,
                pdev->scratch_file);
  pdev->target = &pdev->clist_device.common;
  return 0;
}

int open_page_buffer(yx_printer_device* pdev, uint32_t size) {
  pdev->clist_buffer_size = 0;
  pdev->page_bits = static_cast<uint8_t*>(std::malloc(size));
  if (!pdev->page_bits) return e_VMerror;
  pdev->page_bits_size = size;
  pdev->page_device.bits = pdev->page_bits;
  pdev->target = &pdev->page_device.common;
  return 0;
}

bool clist_mode(const yx_printer_device* pdev) { return pdev->clist_buffer_size != 0; }

// Where the pages of every printer go, and how many went: one stream for
// the run, so that a new device (setpagedevice, -g) continues the
// numbering and the file instead of starting them again over earlier pages.
struct printer_output {
  output_stream out;
  int pages;
};
printer_output run_output;

}  // namespace

yx_printer_device prn_prototype(const char* name, uint16_t width, uint16_t height, float dpi,
                                const float margins[4], prn_print_page_proc print_page) {
  yx_printer_device p{};
  p.common = {sizeof(yx_printer_device),
              &prn_procs,
              name,
              width,
              height,
              dpi,
              dpi,
              {margins[0], margins[1], margins[2], margins[3]},
              0,
              1,
              1,
              0};
  p.print_page = print_page;
  p.buffer_space = prn_default_buffer_space;
  return p;
}

yx_device_proc_table prn_procs_with_colors(yx_color_value (*rgb_to_color)(yx_device*, uint16_t,
                                                                          uint16_t, uint16_t),
                                           int (*color_to_rgb)(yx_device*, yx_color_value,
                                                               uint16_t[3])) {
  yx_device_proc_table procs = prn_procs;
  procs.rgb_to_color = rgb_to_color;
  procs.color_to_rgb = color_to_rgb;
  return procs;
}

const char* prn_print_command() {
  if (on_path("lp")) return "|lp -o raw";
  if (on_path("lpr")) return "|lpr -l";
  return nullptr;
}

int prn_open(yx_device* dev) {
  yx_printer_device* pdev = printer_device(dev);
  if (!output_stream_name() && !prn_print_command()) {
    std::fprintf(stderr,
                 "yv: no print command (lp or lpr) found: name the output with "
                 "-sOUTPUTFILE=NAME\n");
    fatal_exit(1);
  }
  // A copy of an open device shares nothing with it.
  pdev->clist_buffer = pdev->page_bits = nullptr;
  pdev->scratch_file = nullptr;
  pdev->page_device = dev->depth == 8 ? yx_mem_mapped8_device : yx_mem_mono_device;
  pdev->page_device.common.width = dev->width;
  pdev->page_device.common.height = dev->height;
  pdev->page_device.common.x_dpi = dev->x_dpi;
  pdev->page_device.common.y_dpi = dev->y_dpi;
  uint32_t size = mem_bitmap_size(&pdev->page_device);
  int code = size >= pdev->buffer_space ? open_clist(pdev) : open_page_buffer(pdev, size);
  if (code == 0 && pdev->target->procs->open(pdev->target) < 0) code = e_VMerror;
  if (code < 0) release(pdev);
  return code;
}

int prn_emit_page(yx_device* dev) {
  yx_printer_device* pdev = printer_device(dev);
  int code = 0;
  const char* fallback = output_stream_name() ? nullptr : prn_print_command();
  output_stream& out = run_output.out;
  if (output_stream_begin_page(&out, ++run_output.pages, fallback) < 0) {
    code = e_ioerror;
  } else {
    code = pdev->print_page(pdev, out.file);
    if (code < 0) out.failed = true;
    if (output_stream_end_page(&out) < 0 && code >= 0) code = e_ioerror;
  }
  if (clist_mode(pdev)) {
    // Whatever the page's fate, the recorded commands reach the file
    // before the list starts again: a page emitted without erasing stays
    // under the next one.
    if (pdev->clist_device.loaded_first < 0) {
      int flushed = yx_clist_flush(&pdev->clist_device);
      if (flushed < 0 && code >= 0) code = flushed;
    }
    yx_clist_open(pdev->target);
  }
  return code;
}

int prn_close(yx_device* dev) {
  release(printer_device(dev));
  return 0;
}

int prn_close_output() { return output_stream_close(&run_output.out); }

unsigned prn_line_bytes(const yx_printer_device* pdev) {
  return (pdev->common.width * unsigned(pdev->common.depth) + 7u) / 8;
}

int prn_get_lines(yx_printer_device* pdev, int y, uint8_t* buffer, unsigned size) {
  int lines;
  if (clist_mode(pdev)) {
    lines = yx_clist_get_lines(&pdev->clist_device, y, buffer, size);
    if (lines < 0) {
      // The driver gives up the page on this error: say why once.
      std::fprintf(stderr, "yv: cannot read the page back from the scratch file %s\n",
                   pdev->scratch_name);
      return lines;
    }
  } else {
    if (y < 0 || y >= pdev->common.height) return 0;
    lines = static_cast<int>(mem_get_bits(&pdev->page_device, y, buffer, size));
  }
  unsigned line = prn_line_bytes(pdev);
  unsigned spare = pdev->common.width * unsigned(pdev->common.depth) % 8;
  if (spare) {
    uint8_t mask = static_cast<uint8_t>(0xFF00 >> spare);
    for (int r = 0; r < lines; ++r) buffer[r * line + line - 1] &= mask;
  }
  return lines;
}

void prn_transpose_8x8(const uint8_t* src, int a, uint8_t* dst, int b) {
  // The rows as one 64-bit word, row 0 in the top byte; three rounds swap
  // 4 x 4, 2 x 2 and 1 x 1 blocks across the diagonal.
  uint64_t x = 0;
  for (int j = 0; j < 8; ++j) x = x << 8 | src[j * a];
  uint64_t t;
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  for (int k = 0; k < 8; ++k) dst[k * b] = static_cast<uint8_t>(x >> (56 - 8 * k));
}
