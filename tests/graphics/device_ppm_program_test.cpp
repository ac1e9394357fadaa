// A PostScript program makes image devices, selects them and dumps them
// with writeppmfile; the files are checked byte for byte.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/run_yv.h"

namespace {

TEST(DevicePpmProgram, DumpsOfSelectedImageDevices) {
  const std::string gray_palette =
      "[ 0 1 255 { 255 div 1 exch sub setgray currentyvcolor } for ]";  // white first
  const std::string color_palette =
      "[ 1 setgray currentyvcolor 1 1 254 { 255 div 0 0 setrgbcolor currentyvcolor } for "
      "0 setgray currentyvcolor ]";
  const std::string p4 =
      "matrix 10 2 [ 0 setgray currentyvcolor 1 setgray currentyvcolor ] makeimagedevice";
  const std::string p5 = "matrix 3 2 " + gray_palette + " makeimagedevice";
  const std::string p6_8 = "matrix 2 1 " + color_palette + " makeimagedevice";
  struct {
    const char* name;
    std::string make;
    std::string expected;
  } cases[] = {
      // Palette (black, white): white is stored as 1 bits, the padding stays 0.
      {"p4.pbm", p4, "P4\n# Yarvel 1 bit mono image dump\n10 2\n\xFF\xC0\xFF\xC0"},
      // White is palette entry 0; the dump gives the entry's value, 255.
      {"p5.pgm", p5,
       "P5\n# Yarvel 8 bit gray scale image dump\n3 2\n255\n" + std::string(6, '\xFF')},
      {"p6_8.ppm", p6_8,
       "P6\n# Yarvel 8 bit mapped color image dump\n2 1\n255\n" + std::string(6, '\xFF')},
      // A filled 10 x 3 rectangle from (2, 2), white on black with the
      // palette (white, black): rows 3 to 5, columns 2 to 11.
      {"fill.pbm",
       "[1 0 0 -1 0 8] 16 8 [ 1 setgray currentyvcolor 0 setgray currentyvcolor ] "
       "makeimagedevice dup setdevice 0 setgray 2 2 moveto 10 0 rlineto 0 3 rlineto -10 0 rlineto "
       "closepath fill",
       "P4\n# Yarvel 1 bit mono image dump\n16 8\n" + std::string(6, '\0') +
           "\x3F\xF0\x3F\xF0\x3F\xF0" + std::string(4, '\0')},
      {"p6.ppm", "matrix 3 2 null makeimagedevice",
       "P6\n# Yarvel 24 bit color image dump\n3 2\n255\n" + std::string(18, '\xFF')},
  };
  for (const auto& c : cases) {
    std::string path = scratch_dir() + "/" + c.name;
    std::string program = "/f (" + path + ") (w) file def f (abc) writestring " + c.make +
                          " setdevice f currentdevice writeppmfile count = f (z) writestring "
                          "f closefile\n";
    yv_run_result r = run_yv({"-q", "-sWRITEPATH=" + scratch_dir(), "-"}, program);
    EXPECT_EQ(r.exit_code, 0) << c.name << r.err;
    EXPECT_EQ(r.out, "0\n") << c.name << " operands popped";
    EXPECT_EQ(file_contents(path), "abc" + c.expected + "z") << c.name;
  }
}

TEST(DevicePpmProgram, ReadFileIsRefused) {
  std::string path = scratch_file("in.txt", "x");
  yv_run_result r =
      run_yv({"-q", "-sREADPATH=" + scratch_dir(), "-"},
             "/d matrix 2 2 null makeimagedevice def\n"
             "{ (" +
                 path +
                 ") (r) file d writeppmfile } stopped { $error /errorname get = } if\n"
                 "count =\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "invalidaccess\n2\n");
}

}  // namespace
