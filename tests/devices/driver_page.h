// Prints a page painted straight into a printer device: the device is
// opened at the given size, the rectangles are filled with their colours
// through the device's own procedures (so that a page that needs the
// command list goes through it), and print_page writes to a temporary
// file whose bytes are returned.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "devices/printer.h"

struct driver_rect {
  int x, y, w, h;
  yx_color_value color;
};

struct driver_result {
  int code;
  std::string bytes;
};

inline driver_result driver_print(const yx_printer_device& prototype, int width, int height,
                                  const std::vector<driver_rect>& ink) {
  output_stream_set_name("/dev/null");  // the device may open without a print command
  yx_printer_device p = prototype;
  p.common.width = uint16_t(width);
  p.common.height = uint16_t(height);
  driver_result r{-1, ""};
  EXPECT_EQ(prn_open(&p.common), 0);
  const yx_device_proc_table* procs = p.common.procs;
  procs->fill_rect(&p.common, 0, 0, width, height, procs->rgb_to_color(&p.common, 1, 1, 1));
  for (const driver_rect& q : ink)
    EXPECT_EQ(procs->fill_rect(&p.common, q.x, q.y, q.w, q.h, q.color), 0);
  FILE* f = std::tmpfile();
  r.code = p.print_page(&p, f);
  std::rewind(f);
  for (int c; (c = std::getc(f)) != EOF;) r.bytes += char(c);
  std::fclose(f);
  prn_close(&p.common);
  output_stream_set_name(nullptr);
  return r;
}

// The bytes printed from a page, or a failure when print_page failed.
inline std::string driver_bytes(const yx_printer_device& prototype, int width, int height,
                                const std::vector<driver_rect>& ink) {
  driver_result r = driver_print(prototype, width, height, ink);
  EXPECT_EQ(r.code, 0);
  return r.bytes;
}

// Prints the built-in size covered in ink to /dev/full, unbuffered, so
// that the first write fails; print_page's result.
inline int driver_print_to_full(const yx_printer_device& prototype, yx_color_value ink) {
  output_stream_set_name("/dev/null");
  yx_printer_device p = prototype;
  EXPECT_EQ(prn_open(&p.common), 0);
  p.common.procs->fill_rect(&p.common, 0, 0, p.common.width, p.common.height, ink);
  FILE* full = std::fopen("/dev/full", "wb");
  EXPECT_NE(full, nullptr);
  if (!full) return 0;
  std::setvbuf(full, nullptr, _IONBF, 0);
  int code = p.print_page(&p, full);
  std::fclose(full);
  prn_close(&p.common);
  output_stream_set_name(nullptr);
  return code;
}
