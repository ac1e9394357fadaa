// The Epson and PaintJet devices as a user meets them: the same page from
// yv and from yv60, the devices' sizes in each program, a colour page
// through the command list, and an output that cannot be written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_yv.h"

namespace {

// Two boxes, one point tall, an inch and two inches from the top, from one
// inch to two inches across.
const char two_boxes[] =
    "0 setgray /box { /y exch def 72 y moveto 72 0 rlineto 0 1 rlineto -72 0 rlineto closepath "
    "fill } def 719 box 647 box showpage\n";

std::string setup() { return std::string("\033@\033P\033l\0\033Q\xFF\r", 11); }

// The eps9 page of two_boxes at y_dpi lines an inch: each box is the top
// row of an 8-line band, columns 240 to 479 (a tab to stop 10 first).
std::string eps9_two_boxes(int y_dpi) {
  std::string band;
  for (int k = 1; k <= 2; ++k) {
    band += std::string("\033*\x03\0\0\033D\x0a\0\t\033*\x03\xF0\0", 15);
    for (int t = 0; t < 240; ++t) band += (k + t) % 2 ? '\x80' : '\0';
    band += '\r';
  }
  band += "\033J\x01";
  const int first = y_dpi, second = 2 * y_dpi;  // the boxes' lines
  return setup() + "\033J" + char(3 * first) + band + "\033J" +
         char(23 + 3 * (second - first - 8)) + band + "\f\033@";
}

TEST(EpsonPrograms, YvAndYv60DifferInTheVerticalFigures) {
  std::string ps = scratch_file("two_boxes.ps", two_boxes);
  std::string out72 = scratch_dir() + "/eps9-yv.prn", out60 = scratch_dir() + "/eps9-yv60.prn";
  yv_run_result a = run_program(YV_BINARY, {"-q", "-sDEVICE=eps9", "-sOUTPUTFILE=" + out72, ps});
  yv_run_result b = run_program(YV60_BINARY, {"-q", "-sDEVICE=eps9", "-sOUTPUTFILE=" + out60, ps});
  ASSERT_EQ(a.exit_code, 0) << a.err;
  ASSERT_EQ(b.exit_code, 0) << b.err;
  EXPECT_EQ(a.err + b.err, "");
  std::string yv = file_contents(out72), yv60 = file_contents(out60);
  EXPECT_EQ(yv, eps9_two_boxes(72));
  EXPECT_EQ(yv60, eps9_two_boxes(60));
  // The paper moves before each band, and nothing else: 216 / 180 units to
  // the first box, 215 / 179 from the first band to the second.
  ASSERT_EQ(yv.size(), yv60.size());
  std::vector<size_t> differ;
  for (size_t i = 0; i < yv.size(); ++i)
    if (yv[i] != yv60[i]) differ.push_back(i);
  ASSERT_EQ(differ.size(), 2u);
  EXPECT_EQ(uint8_t(yv[differ[0]]), 216);
  EXPECT_EQ(uint8_t(yv60[differ[0]]), 180);
  EXPECT_EQ(uint8_t(yv[differ[1]]), 215);
  EXPECT_EQ(uint8_t(yv60[differ[1]]), 179);
}

// Table order, sizes and the vertical scale of the initial matrix.
TEST(EpsonPrograms, DevicesOfEachProgram) {
  std::string ps = scratch_file("epson_params.ps",
                                "[3 4 5 6 7 12] { getdevice dup devicename = matrix deviceparams "
                                "exch = = 3 get = pop } forall\n");
  auto lines = [](int y_dpi_low, int y_dpi_high, const char* low_scale, const char* high_scale) {
    std::string low = std::to_string(11 * y_dpi_low) + "\n" + low_scale + "\n";
    std::string high = std::to_string(11 * y_dpi_high) + "\n" + high_scale + "\n";
    return "eps9\n2040\n" + low + "eps9draft\n1020\n" + low + "eps9high\n2040\n" + high +
           "eps24\n3060\n" + high + "eps24draft\n1530\n" + high + "paintjet\n1530\n1980\n-2.5\n";
  };
  struct {
    const char* program;
    std::string expected;
  } cases[] = {
      {YV_BINARY, lines(72, 216, "-1", "-3")},
      {YV60_BINARY, lines(60, 180, "-0.833333", "-2.5")},
  };
  for (const auto& c : cases) {
    yv_run_result r = run_program(c.program, {"-q", "-dNODISPLAY", ps});
    EXPECT_EQ(r.out, c.expected) << c.program << r.err;
  }
}

// eps9's cell at 60 lines an inch is 4 x 1 pixels: rotated by 45 degrees,
// its samples land far outside the spot function's square and must wrap
// back into it, or the start-up screen fails and the program with it.
TEST(EpsonPrograms, DefaultScreenOnAFlatCell) {
  std::string ps = scratch_file("screen.ps", "currentscreen pop exch = =\n");
  for (const char* program : {YV_BINARY, YV60_BINARY}) {
    yv_run_result r = run_program(program, {"-q", "-sDEVICE=eps9", "-sOUTPUTFILE=/dev/null", ps});
    EXPECT_EQ(r.exit_code, 0) << program << r.err;
    EXPECT_EQ(r.out, "60\n45\n") << program;
  }
}

// Red from one inch to two across, two rows an inch from the top, through
// the command list at a byte per pixel: no cyan anywhere, magenta and
// yellow in pixels 180 to 359.
TEST(EpsonPrograms, PaintjetColourPage) {
  std::string ps = scratch_file("red.ps",
                                "1 0 0 setrgbcolor 72 719.2 moveto 72 0 rlineto 0 0.8 rlineto "
                                "-72 0 rlineto closepath fill showpage\n");
  std::string out = scratch_dir() + "/red.pj";
  yv_run_result r = run_yv({"-q", "-sDEVICE=paintjet", "-sOUTPUTFILE=" + out, ps});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string ink("\x15\xFF\x00\xF0\x15\x00\x92\xFF", 8);
  const std::string row = "\033*b2V\xBF\xFF\033*b8V" + ink + "\033*b8W" + ink;
  EXPECT_EQ(file_contents(out),
            "\033*rB\033*t180R\033*r3U\033&a0H\033&a0V\033*b1M\033*r1A"
            "\033&a+720V" +
                row + row + "\033*r0B\f");
}

// A full output device: a one-line message and the PostScript error. (The
// exit status of a failed page is left to the program's exit path.)
TEST(EpsonPrograms, FullOutputIsReported) {
  std::string ps = scratch_file("full.ps",
                                "0 0 moveto 300 0 rlineto 0 300 rlineto closepath fill "
                                "showpage\n");
  for (const char* device : {"eps9", "eps24", "paintjet"}) {
    yv_run_result r =
        run_yv({"-q", std::string("-sDEVICE=") + device, "-sOUTPUTFILE=/dev/full", ps});
    EXPECT_EQ(r.err, "yv: cannot write the output file /dev/full\n") << device;
    EXPECT_NE(r.out.find("Error: /ioerror in --copypage--"), std::string::npos) << device << r.out;
  }
  // Standard output on a full device: the error report goes there too and
  // is lost, so the one line on standard error is all the user sees.
  yv_run_result r = run_program(
      "/bin/sh",
      {"-c", std::string(YV_BINARY) + " -q -sDEVICE=eps9 -sOUTPUTFILE=- " + ps + " > /dev/full"});
  EXPECT_EQ(r.err, "yv: cannot write the output to standard output\n");
}

}  // namespace
