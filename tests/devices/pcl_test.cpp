// The PCL printers: the two compressions and the 8 x 8 transpose on their
// own, then whole pages printed by yv, compared byte for byte for small
// pages and decoded back to pixels for pages that go through the command
// list.
#include "devices/pcl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/devices/pcl_decode.h"
#include "tests/support/run_yv.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes runs(const bytes& in) {
  bytes out(in.size() + in.size() / 127 + 2);
  out.resize(pcl_compress_runs(in.data(), in.size(), out.data()));
  return out;
}

bytes repeat(size_t n, uint8_t b) { return bytes(n, b); }
bytes cat(bytes a, const bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(PclRunLength, Codings) {
  bytes alternating;
  for (int i = 0; i < 150; ++i) alternating.push_back(i % 2 ? 0x55 : 0xAA);
  struct {
    bytes in, out;
  } cases[] = {
      // Four zero bytes are a run; what follows is a literal.
      {{0, 0, 0, 0, 0x55, 0x01}, {0xFD, 0x00, 0x01, 0x55, 0x01}},
      // Three equal bytes are not worth a run.
      {{7, 7, 7, 1}, {0x03, 7, 7, 7, 1}},
      {{9, 9, 9, 9}, {0xFD, 9}},
      // A run of 128 is a piece of 127 and a literal of one.
      {repeat(128, 0xFF), {0x82, 0xFF, 0x00, 0xFF}},
      {repeat(150, 0xFF), {0x82, 0xFF, 0xEA, 0xFF}},
      {alternating, cat(cat({0x7E}, bytes(alternating.begin(), alternating.begin() + 127)),
                        cat({0x16}, bytes(alternating.begin() + 127, alternating.end())))},
      {{}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(runs(c.in), c.out);
}

TEST(PclDeltaRow, Codings) {
  struct {
    bytes seed, line, out;
  } cases[] = {
      {bytes(6, 0), bytes(6, 0), {}},  // unchanged: no bytes at all
      {{0, 0, 0, 0}, {0, 5, 6, 0}, {0x21, 5, 6}},
      // The second group's offset counts from the byte after the first.
      {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 2, 3, 0}, {0x00, 1, 0x22, 2, 3}},
      // Nine changed bytes: a group of eight, then one at offset 0.
      {bytes(9, 0), bytes(9, 1), cat(cat({0xE0}, bytes(8, 1)), {0x00, 1})},
  };
  for (auto& c : cases) {
    bytes seed = c.seed, out(2 * c.line.size() + 8);
    out.resize(pcl_compress_delta(c.line.data(), seed.data(), c.line.size(), out.data()));
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(seed, c.line);  // the seed row follows the line
  }
  // Offsets of 31 and more take extension bytes: 31 + 255 + ... + last.
  struct {
    size_t offset;
    bytes head;
  } far[] = {
      {30, {0x1E}},
      {31, {0x1F, 0}},
      {285, {0x1F, 254}},
      {299, {0x1F, 255, 13}},
      {599, {0x1F, 255, 255, 58}},  // past 540 the chain goes on
  };
  for (const auto& f : far) {
    bytes seed(f.offset + 1, 0), line(f.offset + 1, 0), out(2 * line.size() + 8);
    line[f.offset] = 0xFF;
    out.resize(pcl_compress_delta(line.data(), seed.data(), line.size(), out.data()));
    EXPECT_EQ(out, cat(f.head, {0xFF})) << f.offset;
  }
}

TEST(PrinterTranspose, EightByEight) {
  uint8_t dst[8];
  const uint8_t corner[8] = {0x80, 0, 0, 0, 0, 0, 0, 0};
  prn_transpose_8x8(corner, 1, dst, 1);
  EXPECT_EQ(bytes(dst, dst + 8), bytes({0x80, 0, 0, 0, 0, 0, 0, 0}));
  const uint8_t top[8] = {0xFF, 0, 0, 0, 0, 0, 0, 0};
  prn_transpose_8x8(top, 1, dst, 1);
  EXPECT_EQ(bytes(dst, dst + 8), bytes(8, 0x80));
  // Random blocks with strides, against the definition.
  std::mt19937 rng(7);
  for (int t = 0; t < 200; ++t) {
    uint8_t src[8 * 3], out[8 * 5] = {};
    for (auto& b : src) b = uint8_t(rng());
    prn_transpose_8x8(src, 3, out, 5);
    for (int k = 0; k < 8; ++k)
      for (int j = 0; j < 8; ++j)
        ASSERT_EQ((out[k * 5] >> (7 - j)) & 1, (src[j * 3] >> (7 - k)) & 1) << t;
  }
}

// Bits past the width never reach a driver, whatever the bitmap holds.
TEST(PrinterLines, MaskPastTheWidth) {
  output_stream_set_name("/dev/null");
  struct {
    int width;
    uint8_t last;
  } cases[] = {{13, 0xF8}, {1530, 0xC0}, {2040, 0xFF}};
  for (const auto& c : cases) {
    yx_printer_device p = pcl_ljet2p_device;
    p.common.width = uint16_t(c.width);
    p.common.height = 2;
    ASSERT_EQ(prn_open(&p.common), 0);
    ASSERT_EQ(p.clist_buffer_size, 0u);  // the page bitmap is in memory
    std::memset(p.page_bits, 0xFF, p.page_bits_size - 2 * sizeof(uint32_t));
    unsigned line = prn_line_bytes(&p);
    bytes rows(2 * line);
    EXPECT_EQ(prn_get_lines(&p, 0, rows.data(), unsigned(rows.size())), 2);
    EXPECT_EQ(rows[line - 1], c.last) << c.width;
    EXPECT_EQ(rows[2 * line - 1], c.last) << c.width;
    EXPECT_EQ(rows[line - 2], 0xFF);
    prn_close(&p.common);
  }
  output_stream_set_name(nullptr);
}

// ---- whole pages ----------------------------------------------------------------

const std::string setup_laserjet = "\033E\033*rB\033*t300R\033*r0A\033&l0E\033*p0x0Y\033*b0M";
const std::string setup_ljet2p =
    "\033E\033*rB\033*t300R\033*r0f0A\033&l0E\033&l-185U\033*p0x0Y\033*b2M";
const std::string setup_ljet3 =
    "\033E\033*rB\033*t300R\033*r0f0A\033&l0E\033&l-185U\033*p0x0Y\033*b3M";
const std::string setup_deskjet = "\033*rB\033*t300R\033*p0x0Y\033*r0A\033*b2M";
const std::string page_end = "\033*rB\033&l0H";

// A program whose unit is one device pixel at 300 dpi, with `box`
// (x y w h, y down from the top) filling that rectangle in black.
std::string pixel_program(int height, const std::string& body) {
  return "72 300 div dup scale 0 setgray /box { 4 dict begin /h exch def /w exch def /y exch def "
         "/x exch def x " +
         std::to_string(height) +
         " y sub h sub moveto w 0 rlineto 0 h rlineto w neg 0 rlineto closepath fill end } def\n" +
         body + "\n";
}

std::string print(const std::string& device, int width, int height, const std::string& body,
                  const std::string& name) {
  std::string ps = scratch_file(name + ".ps", pixel_program(height, body));
  std::string out = scratch_dir() + "/" + name + ".pcl";
  std::vector<std::string> args = {"-q", "-sDEVICE=" + device, "-sOUTPUTFILE=" + out};
  if (width > 0) args.push_back("-g" + std::to_string(width) + "x" + std::to_string(height));
  args.push_back(ps);
  yv_run_result r = run_yv(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
  return file_contents(out);
}

std::string row(int n, const std::string& data) {
  return "\033*b" + std::to_string(n) + "W" + data;
}

// Pages are drawn inside the printable area: the clip leaves out each
// device's margins (60 pixels on the left of an ljet2p, 75 at the top).
TEST(PclPages, PagesByteForByte) {
  const std::string z8(8, '\0');
  std::string alternating;
  for (int i = 0; i < 150; ++i) alternating += i % 2 ? '\x55' : '\xAA';
  struct {
    const char* name;
    std::string device;
    int width, height;
    std::string body, expected;
  } cases[] = {
      {"blank", "ljet2p", 400, 300, "showpage", setup_ljet2p + "\033*p+300Y" + page_end},
      {"one_line", "laserjet", 400, 300, "64 100 16 1 box showpage",
       setup_laserjet + "\033*p+100Y" + row(10, z8 + "\xFF\xFF") + page_end},
      // Runs and literals; a blank line between rows is a raster y offset.
      {"runs", "ljet2p", 400, 300,
       "64 80 40 1 box 64 81 8 1 box 80 81 8 1 box 64 83 64 1 box showpage",
       setup_ljet2p + "\033*p+80Y" + row(4, std::string("\xF9\x00\xFC\xFF", 4)) +
           row(6, std::string("\xF9\x00\x02\xFF\x00\xFF", 6)) + "\033*b1Y" +
           row(4, std::string("\xF9\x00\xF9\xFF", 4)) + page_end},
      {"deskjet", "deskjet", 400, 300, "80 90 64 1 box showpage",
       setup_deskjet + "\033*p+90Y" + row(4, std::string("\xF7\x00\xF9\xFF", 4)) + page_end},
      // Delta rows: a repeated line is an empty row; the seed row survives
      // the skipped blank line.
      {"delta", "ljet3", 400, 300, "64 101 16 1 box 64 102 16 1 box 72 104 8 1 box showpage",
       setup_ljet3 + "\033*p+101Y" + row(3, "\x28\xFF\xFF") + row(0, "") + "\033*b1Y" +
           row(2, std::string("\x08\x00", 2)) + page_end},
      // More than 127 bytes: pieces of at most 127.
      {"wide", "ljet2p", 1400, 300,
       "64 100 1200 1 box 64 16 1248 { /g exch def [0 2 4 6 9 11 13 15] { g add 101 1 1 box } "
       "forall } for showpage",
       setup_ljet2p + "\033*p+100Y" + row(6, std::string("\xF9\x00\x82\xFF\xEA\xFF", 6)) +
           row(154, std::string("\xF9\x00\x7E", 3) + alternating.substr(0, 127) + "\x16" +
                        alternating.substr(127)) +
           page_end},
      // A change 307 bytes into the line: offset 31 + 255 + 21.
      {"far_change", "ljet3", 2600, 300, "2456 100 8 1 box showpage",
       setup_ljet3 + "\033*p+100Y" + row(4, "\x1F\xFF\x15\xFF") + page_end},
  };
  for (const auto& c : cases) {
    std::string got = print(c.device, c.width, c.height, c.body, c.name);
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

// The built-in size goes through the command list.
TEST(PclPages, BlankLetterPage) {
  EXPECT_EQ(print("ljet2p", 0, 3300, "showpage", "blank_letter"),
            setup_ljet2p + "\033*p+3300Y" + page_end);
}

// Three pages through the command list, decoded back to pixels for each
// compression: the second drawn over the first (copypage), the third alone.
TEST(PclPages, ThreePagesThroughTheCommandList) {
  struct box {
    int x, y, w, h;
  };
  auto text = [](const std::vector<box>& boxes) {
    std::string s;
    for (const box& q : boxes)
      s += std::to_string(q.x) + " " + std::to_string(q.y) + " " + std::to_string(q.w) + " " +
           std::to_string(q.h) + " box ";
    return s;
  };
  const int height = 1000;
  for (int width : {300, 1400}) {
    std::vector<box> a = {{63, 80, 40, 30}, {70, 500, 60, 120}, {60, 900, 70, 25}};
    if (width > 1000) a.push_back({200, 300, 1000, 3});
    const std::vector<box> b = {{100, 90, 30, 300}, {61, 129, 7, 1}};
    const std::vector<box> c = {{80, 700, 33, 200}};
    std::vector<box> ab = a;
    ab.insert(ab.end(), b.begin(), b.end());
    const std::vector<std::vector<box>> pages = {a, ab, c};
    std::string ps =
        scratch_file("three_pages.ps", pixel_program(height, text(a) + "copypage " + text(b) +
                                                                 "showpage 72 300 div dup scale " +
                                                                 text(c) + "showpage"));
    for (const char* device : {"laserjet", "ljet2p", "ljet3"}) {
      std::string out = scratch_dir() + "/three-%d.pcl";
      yv_run_result r = run_yv({"-q", std::string("-sDEVICE=") + device, "-sOUTPUTFILE=" + out,
                                "-g" + std::to_string(width) + "x1000", ps});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      for (int p = 0; p < 3; ++p) {
        std::string file = scratch_dir() + "/three-" + std::to_string(p + 1) + ".pcl";
        pcl_page page = pcl_decode(file_contents(file), width, height);
        ASSERT_EQ(page.error, "") << file;
        EXPECT_TRUE(page.ended);
        std::vector<uint8_t> expected(page.rows.size(), 0);
        const size_t line = size_t(width + 7) / 8;
        for (const box& q : pages[p])
          for (int y = q.y; y < q.y + q.h; ++y)
            for (int x = q.x; x < q.x + q.w; ++x)
              expected[y * line + x / 8] |= uint8_t(0x80 >> (x % 8));
        EXPECT_EQ(page.rows, expected) << device << " width " << width << " page " << p + 1;
      }
    }
  }
}

}  // namespace
