// The PaintJet byte for byte: its colour procedures, the run-length coding
// of the planes, and small pages painted straight into the device.
#include "devices/paintjet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/errors.h"
#include "tests/devices/driver_page.h"

namespace {

using bytes = std::vector<uint8_t>;

const std::string setup = "\033*rB\033*t180R\033*r3U\033&a0H\033&a0V\033*b1M\033*r1A";
const std::string page_end = "\033*r0B\f";

TEST(PaintjetColors, InksFromComponents) {
  yx_device* dev = const_cast<yx_device*>(&paintjet_device.common);
  const yx_device_proc_table* procs = dev->procs;
  struct {
    uint16_t r, g, b;
    yx_color_value c;
  } cases[] = {{1, 1, 1, 0}, {0, 0, 0, 7}, {1, 0, 0, 6}, {0, 1, 0, 5}, {0, 0, 1, 3}, {1, 1, 0, 4}};
  for (const auto& c : cases) {
    EXPECT_EQ(procs->rgb_to_color(dev, c.r, c.g, c.b), c.c);
    uint16_t rgb[3];
    EXPECT_EQ(procs->color_to_rgb(dev, c.c, rgb), 0);
    EXPECT_EQ(rgb[0], c.r);
    EXPECT_EQ(rgb[1], c.g);
    EXPECT_EQ(rgb[2], c.b);
  }
  EXPECT_EQ(dev->depth, 8);
  EXPECT_EQ(dev->color_capable, 1);
}

TEST(PaintjetRunLength, Codings) {
  bytes runs_257(256, 0x12);
  runs_257.push_back(0x12);
  struct {
    bytes in, out;
  } cases[] = {
      {{}, {}},
      {{0x00}, {0x00, 0xFF}},
      // Runs of one are not gathered into literals.
      {{0x01, 0x02, 0x02}, {0x00, 0xFE, 0x01, 0xFD}},
      {bytes(192, 0x00), {191, 0xFF}},
      {bytes(256, 0xF0), {255, 0x0F}},
      // A count byte holds at most 256.
      {runs_257, {255, 0xED, 0, 0xED}},
  };
  for (const auto& c : cases) {
    bytes out(2 * c.in.size());
    out.resize(paintjet_compress_runs(c.in.data(), c.in.size(), out.data()));
    EXPECT_EQ(out, c.out);
  }
}

std::string plane(int n, char letter, const std::string& data) {
  return "\033*b" + std::to_string(n) + letter + data;
}

TEST(PaintjetPages, PagesByteForByte) {
  // Red all along the line: no cyan ink, so plane 0 (red) is present in
  // every byte; the six pixels past the width are white and leave green
  // and blue in the last byte of their planes.
  const std::string red_line = plane(2, 'V', "\xBF\xFF") +
                               plane(4, 'V', std::string("\xBE\0\0\x3F", 4)) +
                               plane(4, 'W', std::string("\xBE\0\0\x3F", 4));
  struct {
    const char* what;
    int height;
    std::vector<driver_rect> ink;
    std::string expected;
  } cases[] = {
      {"empty", 1980, {}, setup + page_end},
      {"red line", 3, {{0, 0, 1530, 1, 6}}, setup + red_line + page_end},
      // Ten blank rows are 40 decipoints; rows at the bottom are not sent.
      {"ten blank rows", 20, {{0, 10, 1530, 1, 6}}, setup + "\033&a+40V" + red_line + page_end},
      // Black in pixels 8 to 15 of a line: all three planes lose byte 1.
      {"black byte",
       2,
       {{8, 0, 8, 1, 7}},
       setup + plane(6, 'V', std::string("\0\xFF\0\0\xBD\xFF", 6)) +
           plane(6, 'V', std::string("\0\xFF\0\0\xBD\xFF", 6)) +
           plane(6, 'W', std::string("\0\xFF\0\0\xBD\xFF", 6)) + page_end},
  };
  for (const auto& c : cases)
    EXPECT_EQ(driver_bytes(paintjet_device, 1530, c.height, c.ink), c.expected) << c.what;
}

TEST(PaintjetPages, WriteErrorEndsThePage) {
  EXPECT_EQ(driver_print_to_full(paintjet_device, 5), e_ioerror);
}

}  // namespace
