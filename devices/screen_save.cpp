// Shown pages of a screen written as PNG files: -sSCREENFILE=NAME, where %d
// (or %03d) in NAME is the page number. Scripts and tests see what the
// window showed without a person looking at it.
#include <cstdio>
#include <string>

#include "devices/output_stream.h"
#include "devices/page_rows.h"
#include "devices/png_write.h"
#include "devices/screen.h"

namespace {

std::string screen_file;

struct frame_rows {
  screen_frame_proc frame;
  int width, height;
};

int frame_lines(void* source, int y, uint8_t* buffer, unsigned size) {
  auto* f = static_cast<frame_rows*>(source);
  unsigned line = static_cast<unsigned>(f->width) * 3;
  int count = 0;
  for (; y + count < f->height && (count + 1) * line <= size; ++count) {
    uint8_t* row = buffer + count * line;
    for (int x = 0; x < f->width; ++x) {
      uint32_t rgb = f->frame(static_cast<unsigned>(x), static_cast<unsigned>(y + count));
      row[3 * x] = static_cast<uint8_t>(rgb >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(rgb >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(rgb);
    }
  }
  return count;
}

int save_page(int page, unsigned width, unsigned height, screen_frame_proc frame) {
  char path[1024];
  if (!output_stream_expand(screen_file.c_str(), page, path, sizeof path)) return -1;
  FILE* file = std::fopen(path, "wb");
  if (!file) {
    std::fprintf(stderr, "yv: cannot create the screen file %s\n", path);
    return -1;
  }
  frame_rows source{frame, static_cast<int>(width), static_cast<int>(height)};
  page_rows rows{static_cast<int>(width), static_cast<int>(height), 24, frame_lines, &source};
  int code = png_write_page(file, &rows);
  if (std::fclose(file) != 0 || code < 0) {
    std::fprintf(stderr, "yv: cannot write the screen file %s\n", path);
    std::remove(path);
    return -1;
  }
  return 0;
}

}  // namespace

void screen_save_pages_to(const char* name) {
  screen_file = name;
  screen_config.save_page = save_page;
}
