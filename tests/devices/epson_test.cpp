// The Epson driver byte for byte on small pages painted straight into the
// device: paper moves over blank lines, bands of 8 and 24 lines, the two
// density passes, the three interleaved passes of eps9high, tabs over long
// blank stretches, and what a failed read or write does to the page.
#include "devices/epson.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "interp/errors.h"
#include "tests/devices/driver_page.h"
#include "tests/support/run_yv.h"

namespace {

const eps_devices eps = eps_make_devices(72, 216);

const std::string setup("\033@\033P\033l\0\033Q\xFF\r", 11);
const std::string page_end = "\f\033@";

std::string move(int n) { return std::string("\033J") + char(n); }
std::string graphics(const std::string& command, size_t columns) {
  return "\033" + command + char(columns & 255) + char(columns >> 8);
}
const std::string star3 = "*\x03";   // eps9, eps9high: ESC * 3, two passes
const std::string star40 = "*\x28";  // eps24: ESC * 40, two passes

// Column t of data (o bytes each) in density pass k: kept when k + t is
// odd, zeros otherwise.
std::string density_pass(const std::string& data, size_t o, int k) {
  std::string out = data;
  for (size_t t = 0; t * o < out.size(); ++t)
    if ((k + t) % 2 == 0) out.replace(t * o, o, std::string(o, '\0'));
  return out;
}

// Both density passes of one line, each ended by CR.
std::string two_passes(const std::string& command, const std::string& data, size_t o) {
  return graphics(command, data.size() / o) + density_pass(data, o, 1) + "\r" +
         graphics(command, data.size() / o) + density_pass(data, o, 2) + "\r";
}

std::string repeat(size_t n, const std::string& s) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string top_pin = "\x80";                        // 9-pin column: the band's first row
const std::string top_pin24 = std::string("\x80\0\0", 3);  // 24-pin column: the same
const std::string blank24(3, '\0');

TEST(EpsonPages, BlankPagesAreSetUpAndEnd) {
  // The built-in sizes, through the command list.
  for (const yx_printer_device* d :
       {&eps.eps9, &eps.eps9draft, &eps.eps9high, &eps.eps24, &eps.eps24draft})
    EXPECT_EQ(driver_bytes(*d, d->common.width, d->common.height, {}), setup + page_end)
        << d->common.name;
}

TEST(EpsonPages, BlankLinesMoveThePaper) {
  const std::string band9 = two_passes(star3, repeat(8, top_pin), 1) + move(1);
  struct {
    const char* what;
    const yx_printer_device& device;
    int height;
    std::vector<driver_rect> ink;
    std::string expected;
  } cases[] = {
      // Three units a line in 8-line bands, one in 24-line bands.
      {"eps9", eps.eps9, 40, {{0, 10, 8, 1, 1}}, setup + move(30) + band9 + page_end},
      {"eps24",
       eps.eps24,
       40,
       {{0, 10, 8, 1, 1}},
       setup + move(10) + two_passes(star40, repeat(8, top_pin24), 3) + move(1) + page_end},
      // 900 units owed: three moves of 255, then 135.
      {"300 lines",
       eps.eps9,
       310,
       {{0, 300, 8, 1, 1}},
       setup + move(255) + move(255) + move(255) + move(135) + band9 + page_end},
      // A band and a blank line under it: 23 units after the band's own
      // move, plus 3 for the line.
      {"two bands",
       eps.eps9,
       40,
       {{0, 0, 8, 1, 1}, {0, 9, 8, 1, 1}},
       setup + band9 + move(26) + band9 + page_end},
  };
  for (const auto& c : cases)
    EXPECT_EQ(driver_bytes(c.device, 16, c.height, c.ink), c.expected) << c.what;
}

// eps9high prints a band of 24 lines in three passes of every third line;
// each pass moves the paper one unit, the band 24 in all.
TEST(EpsonPages, HighModeInterleavesThreePasses) {
  std::string got = driver_bytes(eps.eps9high, 16, 60,
                                 {{0, 10, 8, 1, 1},    // band line 0: pass 0, top pin
                                  {0, 13, 8, 1, 1},    // line 3: pass 0, second pin
                                  {0, 11, 4, 1, 1},    // line 1: pass 1, top pin
                                  {0, 34, 8, 1, 1}});  // the next band
  // Passes without ink still send their (empty) graphics and move.
  std::string expected =
      setup + move(10) + two_passes(star3, repeat(8, "\xC0"), 1) + move(1) +
      two_passes(star3, repeat(4, top_pin), 1) + move(1) + two_passes(star3, "", 1) + move(1) +
      move(21) + two_passes(star3, repeat(8, top_pin), 1) + move(1) + two_passes(star3, "", 1) +
      move(1) + two_passes(star3, "", 1) + move(1) + page_end;
  EXPECT_EQ(got, expected);
}

TEST(EpsonPages, TabsOverBlankStretches) {
  // eps24 at full width, ink only near the right edge: the stretch before
  // it ends at byte 8,400; tab stops are 108 bytes apart (a tenth of an
  // inch of 3-byte columns), so the tab goes to stop 77 at byte 8,316 and
  // the 28 blank columns from there to the ink are sent as graphics.
  std::string right = repeat(28, blank24) + repeat(8, top_pin24);
  std::string tab77 = std::string("\033D\x4D\0\t", 5);
  std::string line = graphics(star40, 0) + tab77;
  EXPECT_EQ(driver_bytes(eps.eps24, 3060, 24, {{2800, 0, 8, 1, 1}}),
            setup + line + graphics(star40, 36) + density_pass(right, 3, 1) + "\r" + line +
                graphics(star40, 36) + density_pass(right, 3, 2) + "\r" + move(1) + page_end);

  struct {
    const char* what;
    const yx_printer_device& device;
    int first_width, second_ink;
    std::string expected;
  } cases[] = {
      // 22 blank columns, under a tenth of an inch: sent as zero columns.
      {"eps24 gap", eps.eps24, 8, 30,
       setup +
           two_passes(star40, repeat(8, top_pin24) + repeat(22, blank24) + repeat(8, top_pin24),
                      3) +
           move(1) + page_end},
      // eps9draft (ESC L, one pass, stops 12 columns apart): a stretch from
      // column 8 to 20 would reach stop 1 at column 12, which saves too
      // little, so the zeros are sent.
      {"eps9draft gap", eps.eps9draft, 8, 20,
       setup + graphics("L", 28) + repeat(8, top_pin) + std::string(12, '\0') + repeat(8, top_pin) +
           "\r" + move(1) + page_end},
      // From column 8 to the ink at 40 the stretch is measured in steps of
      // 3 (to 38): stop 3, at column 36.
      {"eps9draft tab", eps.eps9draft, 8, 40,
       setup + graphics("L", 8) + repeat(8, top_pin) + std::string("\033D\x03\0\t", 5) +
           graphics("L", 12) + std::string(4, '\0') + repeat(8, top_pin) + "\r" + move(1) +
           page_end},
      // The tab must save more than 10 bytes: a stretch from column 13 to
      // the ink at 28 tabs to stop 2 (column 24); from column 14 it does not.
      {"eps9draft tab at the limit", eps.eps9draft, 13, 28,
       setup + graphics("L", 13) + repeat(13, top_pin) + std::string("\033D\x02\0\t", 5) +
           graphics("L", 12) + std::string(4, '\0') + repeat(8, top_pin) + "\r" + move(1) +
           page_end},
      {"eps9draft past the limit", eps.eps9draft, 14, 28,
       setup + graphics("L", 36) + repeat(14, top_pin) + std::string(14, '\0') +
           repeat(8, top_pin) + "\r" + move(1) + page_end},
  };
  for (const auto& c : cases)
    EXPECT_EQ(
        driver_bytes(c.device, 64, 8, {{0, 0, c.first_width, 1, 1}, {c.second_ink, 0, 8, 1, 1}}),
        c.expected)
        << c.what;
}

// The two builds differ only in the vertical resolution: eps9 stays 9-pin
// at 60 dpi, eps24 is 24-pin at 180; every page is 11 inches tall.
TEST(EpsonDevices, VerticalResolutionOfEachBuild) {
  const eps_devices low = eps_make_devices(60, 180);
  struct {
    const yx_printer_device &yv, &yv60;
    int width, x_dpi, height, y_dpi, height60, y_dpi60;
  } cases[] = {
      {eps.eps9, low.eps9, 2040, 240, 792, 72, 660, 60},
      {eps.eps9draft, low.eps9draft, 1020, 120, 792, 72, 660, 60},
      {eps.eps9high, low.eps9high, 2040, 240, 2376, 216, 1980, 180},
      {eps.eps24, low.eps24, 3060, 360, 2376, 216, 1980, 180},
      {eps.eps24draft, low.eps24draft, 1530, 180, 2376, 216, 1980, 180},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.yv.common.width, c.width);
    EXPECT_EQ(c.yv60.common.width, c.width);
    EXPECT_EQ(c.yv.common.x_dpi, c.x_dpi);
    EXPECT_EQ(c.yv.common.height, c.height);
    EXPECT_EQ(c.yv.common.y_dpi, c.y_dpi);
    EXPECT_EQ(c.yv60.common.height, c.height60);
    EXPECT_EQ(c.yv60.common.y_dpi, c.y_dpi60);
    EXPECT_EQ(c.yv.common.margins[2], 0.5f);
  }
  // At 180 dpi eps24 still uses 24-line bands: ten blank lines are 10 units.
  EXPECT_EQ(driver_bytes(low.eps24, 16, 40, {{0, 10, 8, 1, 1}}),
            setup + move(10) + two_passes(star40, repeat(8, top_pin24), 3) + move(1) + page_end);
}

// A page whose output cannot be written stops at the first band with
// ioerror rather than rendering the rest for nothing.
TEST(EpsonFailures, WriteErrorEndsThePage) {
  EXPECT_EQ(driver_print_to_full(eps.eps9, 1), e_ioerror);
}

// The command list cannot be read back: the page ends with ioerror and
// one line naming the scratch file, and the partial output file is
// removed without a second message.
TEST(EpsonFailures, ReadErrorEndsThePage) {
  std::string page = scratch_dir() + "/unread.prn";
  output_stream_set_name(page.c_str());
  yx_printer_device p = eps.eps9;
  ASSERT_EQ(prn_open(&p.common), 0);
  ASSERT_NE(p.clist_buffer_size, 0u);
  p.common.procs->fill_rect(&p.common, 0, 100, 200, 10, 1);
  FILE* unreadable = std::fopen("/dev/null", "wb");
  FILE* scratch = p.clist_device.file;
  p.clist_device.file = unreadable;
  testing::internal::CaptureStderr();
  EXPECT_EQ(prn_emit_page(&p.common), e_ioerror);
  EXPECT_EQ(
      testing::internal::GetCapturedStderr(),
      std::string("yv: cannot read the page back from the scratch file ") + p.scratch_name + "\n");
  EXPECT_NE(access(page.c_str(), F_OK), 0) << "the partial page was left";
  p.clist_device.file = scratch;
  std::fclose(unreadable);
  prn_close(&p.common);
  output_stream_set_name(nullptr);
}

}  // namespace
