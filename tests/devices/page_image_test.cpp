// The page-image devices through the built yv: the files a conversion
// writes, their sizes and pixels, where they go, and what happens when they
// cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/devices/page_files.h"
#include "tests/support/run_yv.h"

namespace {

constexpr uint32_t white = 0xFFFFFF, black = 0, blue = 0x0000FF, red = 0xFF0000;

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

// A fresh directory for one test's output files.
std::string output_dir(const std::string& name) {
  std::string dir = scratch_dir() + "/" + name;
  std::string cmd = "rm -rf '" + dir + "' && mkdir -p '" + dir + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return dir;
}

// Three letter pages at 72 dpi, one pixel per point: a blue 144-point
// square, the lower half in 50% gray, a red 100 x 50 rectangle.
const char three_pages[] =
    "%!PS\n"
    "/box { /h exch def /w exch def moveto w 0 rlineto 0 h rlineto w neg 0 rlineto closepath fill "
    "} def\n"
    "0 0 1 setrgbcolor 72 72 144 144 box showpage\n"
    "0.5 setgray 0 0 612 396 box showpage\n"
    "1 0 0 setrgbcolor 300 500 100 50 box showpage\n";

TEST(PageImage, ThreePageDocumentToNumberedPngFiles) {
  std::string dir = output_dir("three");
  std::string doc = scratch_file("three.ps", three_pages);
  yv_run_result r = run_yv({"-q", "-sDEVICE=png", "-sOUTPUTFILE=" + dir + "/out-%d.png", doc});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  page_file p[3];
  for (int i = 0; i < 3; ++i) {
    p[i] = read_page_file(dir + "/out-" + std::to_string(i + 1) + ".png");
    ASSERT_EQ(p[i].error, "") << i;
    EXPECT_EQ(p[i].width, 612);
    EXPECT_EQ(p[i].height, 792);
    EXPECT_TRUE(p[i].color);
    EXPECT_EQ(p[i].bit_depth, 8);
  }
  EXPECT_FALSE(exists(dir + "/out-4.png"));
  // Page 1: the square covers columns 72..215 and, y running down, rows
  // 792 - 216 = 576 to 719.
  EXPECT_EQ(p[0].count(blue, 72, 576, 216, 720), 144 * 144);
  EXPECT_EQ(p[0].count(white), 612 * 792 - 144 * 144);
  // Page 2: the page was erased by showpage; the gray is a true level
  // (32767 of 65535 is 127 of 255), not a halftone.
  EXPECT_EQ(p[1].count(0x7F7F7F, 0, 396, 612, 792), 612 * 396);
  EXPECT_EQ(p[1].count(white, 0, 0, 612, 396), 612 * 396);
  // Page 3: rows 792 - 550 = 242 to 291, columns 300 to 399.
  EXPECT_EQ(p[2].count(red, 300, 242, 400, 292), 100 * 50);
  EXPECT_EQ(p[2].count(white), 612 * 792 - 100 * 50);
}

TEST(PageImage, EachWrittenPageIsReportedUnlessQuiet) {
  std::string dir = output_dir("report");
  std::string doc = scratch_file("report.ps", three_pages);
  std::string name = dir + "/p%02d.pgm";
  yv_run_result r = run_yv({"-sDEVICE=pgm", "-sOUTPUTFILE=" + name, doc});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("page 1: " + dir + "/p01.pgm\npage 2: " + dir + "/p02.pgm\npage 3: " + dir +
                       "/p03.pgm\n"),
            std::string::npos)
      << r.err;
}

// Every device, at a resolution and size of its own: the file kind, its
// depth and its pixels. The blue square is 10 x 10 device pixels at
// 150 dpi (4.8 points); gray pages keep its luminance (11% of 255 = 28).
TEST(PageImage, EveryDeviceWritesItsOwnFormatAndDepth) {
  struct {
    const char* device;
    const char* kind;
    int bit_depth;
    bool color;
    uint32_t square;  // the blue square as written
    uint32_t gray;    // the 50% gray half
  } cases[] = {
      {"png", "png", 8, true, blue, 0x7F7F7F},
      {"ppm", "P6", 8, true, blue, 0x7F7F7F},
      {"png-gray", "png", 8, false, 0x1C1C1C, 0x7F7F7F},
      {"pgm", "P5", 8, false, 0x1C1C1C, 0x7F7F7F},
      {"png-mono", "png", 1, false, black, 0},
      {"pbm", "P4", 1, false, black, 0},
  };
  const char program[] =
      "0.5 setgray 0 0 moveto 612 0 rlineto 0 396 rlineto -612 0 rlineto closepath fill\n"
      "0 0 1 setrgbcolor 72 720 moveto 4.8 0 rlineto 0 4.8 rlineto -4.8 0 rlineto closepath fill\n"
      "showpage\n";
  std::string doc = scratch_file("formats.ps", program);
  std::string dir = output_dir("formats");
  for (const auto& c : cases) {
    std::string out = dir + "/" + c.device;
    yv_run_result r = run_yv({"-q", std::string("-sDEVICE=") + c.device, "-dDEVICERESOLUTION=150",
                              "-sOUTPUTFILE=" + out, doc});
    ASSERT_EQ(r.exit_code, 0) << c.device << r.err;
    page_file f = read_page_file(out);
    ASSERT_EQ(f.error, "") << c.device;
    EXPECT_EQ(f.kind, c.kind) << c.device;
    EXPECT_EQ(f.bit_depth, c.bit_depth) << c.device;
    EXPECT_EQ(f.color, c.color) << c.device;
    // US letter at 150 dpi.
    EXPECT_EQ(f.width, 1275) << c.device;
    EXPECT_EQ(f.height, 1650) << c.device;
    // The square: x from 150 to 160, y from 1650 - 1510 = 140 down to 150.
    EXPECT_EQ(f.count(c.square, 150, 140, 160, 150), 100) << c.device;
    EXPECT_EQ(f.count(white, 0, 0, 1275, 800), 1275 * 800 - 100) << c.device;
    long lower = 1275L * 825;
    if (c.bit_depth == 8) {
      EXPECT_EQ(f.count(c.gray, 0, 825, 1275, 1650), lower) << c.device;
    } else {
      // Only the 1-bit pages are halftoned: about half the pixels black.
      long ink = f.count(black, 0, 825, 1275, 1650);
      EXPECT_GT(ink, lower * 2 / 5) << c.device;
      EXPECT_LT(ink, lower * 3 / 5) << c.device;
    }
  }
}

// A sampled image is painted in the page's own depth: every one of 256
// gray samples keeps its level on gray and colour pages.
TEST(PageImage, ImageSamplesKeepTheirLevels) {
  std::string doc = scratch_file("ramp.ps",
                                 "/s 256 string def 0 1 255 { s exch dup put } for\n"
                                 "256 4 scale 256 1 8 [256 0 0 1 0 0] { s } image showpage\n");
  std::string dir = output_dir("ramp");
  for (const char* device : {"pgm", "ppm", "png-gray", "png"}) {
    std::string out = dir + "/" + device;
    yv_run_result r =
        run_yv({"-q", std::string("-sDEVICE=") + device, "-g256x4", "-sOUTPUTFILE=" + out, doc});
    ASSERT_EQ(r.exit_code, 0) << device << r.err;
    page_file f = read_page_file(out);
    ASSERT_EQ(f.error, "") << device;
    for (uint32_t v = 0; v < 256; ++v)
      EXPECT_EQ(f.count(v * 0x010101, v, 0, v + 1, 4), 4) << device << " sample " << v;
  }
}

// copypage writes without erasing, showpage writes and erases, erasepage
// paints white; -g gives the size in pixels.
TEST(PageImage, CopypageKeepsThePageShowpageAndErasepageClearIt) {
  const char program[] =
      "/sq { moveto 10 0 rlineto 0 10 rlineto -10 0 rlineto closepath fill } def\n"
      "0 0 sq copypage 20 0 sq showpage\n"
      "40 0 sq erasepage showpage showpage\n";
  std::string doc = scratch_file("copypage.ps", program);
  std::string dir = output_dir("copypage");
  yv_run_result r =
      run_yv({"-q", "-sDEVICE=pbm", "-g64x16", "-sOUTPUTFILE=" + dir + "/c%d.pbm", doc});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  long expected_ink[] = {100, 200, 0, 0};
  for (int i = 0; i < 4; ++i) {
    page_file f = read_page_file(dir + "/c" + std::to_string(i + 1) + ".pbm");
    ASSERT_EQ(f.error, "") << i;
    EXPECT_EQ(f.width, 64);
    EXPECT_EQ(f.height, 16);
    EXPECT_EQ(f.count(black), expected_ink[i]) << "page " << i + 1;
  }
  page_file second = read_page_file(dir + "/c2.pbm");
  EXPECT_EQ(second.count(black, 0, 6, 10, 16), 100);
  EXPECT_EQ(second.count(black, 20, 6, 30, 16), 100);
}

TEST(PageImage, StandardOutputTakesThePages) {
  std::string doc = scratch_file("stdout.ps", three_pages);
  yv_run_result png = run_yv({"-q", "-sDEVICE=png", "-g40x30", "-sOUTPUTFILE=-", doc});
  ASSERT_EQ(png.exit_code, 0) << png.err;
  page_file f = decode_page_file(png.out.substr(0, png.out.find("IEND") + 8));
  ASSERT_EQ(f.error, "");
  EXPECT_EQ(f.width, 40);
  EXPECT_EQ(f.height, 30);
  // Without %d every page goes to the one stream: three PBM images in a row.
  yv_run_result pbm = run_yv({"-q", "-sDEVICE=pbm", "-g40x30", "-sOUTPUTFILE=-", doc});
  ASSERT_EQ(pbm.exit_code, 0) << pbm.err;
  const std::string one = "P4\n40 30\n";
  ASSERT_EQ(pbm.out.size(), 3 * (one.size() + 5 * 30));
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t used = 0;
    page_file p = decode_page_file(pbm.out.substr(at), &used);
    EXPECT_EQ(p.error, "") << i;
    EXPECT_EQ(pbm.out.compare(at, one.size(), one), 0) << i;
    at += used;
  }
  EXPECT_EQ(at, pbm.out.size());
}

// setpagedevice makes a new device for a new page size: its pages continue
// the numbering, and a single output file, rather than starting them over.
TEST(PageImage, NewPageSizesContinueTheNumberingAndTheFile) {
  const char program[] =
      "<< /PageSize [595 842] >> setpagedevice showpage\n"
      "<< /PageSize [595 842] >> setpagedevice showpage\n"
      "<< /PageSize [612 792] >> setpagedevice showpage\n";
  std::string doc = scratch_file("sizes.ps", program);
  std::string dir = output_dir("sizes");
  yv_run_result r = run_yv({"-q", "-sDEVICE=pbm", "-sOUTPUTFILE=" + dir + "/s%d.pbm", doc});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  int widths[] = {595, 595, 612};
  for (int i = 0; i < 3; ++i) {
    page_file f = read_page_file(dir + "/s" + std::to_string(i + 1) + ".pbm");
    EXPECT_EQ(f.width, widths[i]) << "page " << i + 1;
  }
  yv_run_result one = run_yv({"-q", "-sDEVICE=pbm", "-sOUTPUTFILE=" + dir + "/all.pbm", doc});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  std::string all = read_bytes(dir + "/all.pbm");
  size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    size_t used = 0;
    page_file f = decode_page_file(all.substr(at), &used);
    EXPECT_EQ(f.width, widths[i]) << "page " << i + 1 << " of the one file";
    at += used;
  }
  EXPECT_EQ(at, all.size());
}

// A pipe gets every page; at the end yv waits for the command, also when
// the device is a copy made for -g, so the command's work is done when yv
// returns.
TEST(PageImage, PipeIsFinishedBeforeTheProgramEnds) {
  std::string dir = output_dir("pipe");
  std::string doc = scratch_file("pipe.ps", three_pages);
  std::string target = dir + "/piped.pbm";
  yv_run_result r = run_yv({"-q", "-sDEVICE=pbm", "-g40x30",
                            "-sOUTPUTFILE=|exec >/dev/null 2>&1; sleep 0.3; cat >" + target, doc});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(read_bytes(target).size(), 3 * (std::string("P4\n40 30\n").size() + 5 * 30));
}

// Without -sOUTPUTFILE the pages are NAME-N.EXT in the current directory,
// NAME being the first file argument's base name.
TEST(PageImage, DefaultNamesComeFromTheFirstDocument) {
  std::string dir = output_dir("default");
  std::string doc = scratch_file("report.v2.ps", "showpage showpage\n");
  std::string other = scratch_file("other.ps", "");
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  yv_run_result r = run_yv({"-q", "-sDEVICE=png-mono", "-g8x8", doc, other});
  // The file after -- is a file argument too.
  std::string with_args = scratch_file("args.ps", "showpage\n");
  yv_run_result args = run_yv({"-q", "-sDEVICE=pbm", "-g8x8", "--", with_args, "x"});
  ASSERT_EQ(chdir(cwd), 0);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(args.exit_code, 0) << args.err;
  EXPECT_EQ(read_page_file(dir + "/args-1.pbm").count(white), 64);
  for (const char* name : {"report.v2-1.png", "report.v2-2.png"}) {
    page_file f = read_page_file(dir + "/" + name);
    EXPECT_EQ(f.error, "") << name;
    EXPECT_EQ(f.count(white), 64) << name;
  }
  EXPECT_FALSE(exists(dir + "/report.v2-3.png"));
}

// An output that cannot be written: one line naming it, a non-zero exit
// status, and no file left behind.
TEST(PageImage, UnwritableOutputEndsTheRunWithOneLineAndNoFile) {
  std::string dir = output_dir("unwritable");
  std::string doc = scratch_file("unwritable.ps", three_pages);
  std::string missing = dir + "/no/such/dir/out-%d.png";
  yv_run_result r = run_yv({"-q", "-sDEVICE=png", "-sOUTPUTFILE=" + missing, doc});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err, "yv: cannot create the output file " + dir + "/no/such/dir/out-1.png\n");

  // A file that fails part way (the size limit stops it after 64 KiB) is
  // removed, and later pages are not tried.
  std::string big = dir + "/big-%d.ppm";
  struct rlimit old_limit, limit;
  getrlimit(RLIMIT_FSIZE, &old_limit);
  limit = old_limit;
  limit.rlim_cur = 64 * 1024;
  auto old_handler = signal(SIGXFSZ, SIG_IGN);
  setrlimit(RLIMIT_FSIZE, &limit);
  yv_run_result partial = run_yv({"-q", "-sDEVICE=ppm", "-sOUTPUTFILE=" + big, doc});
  setrlimit(RLIMIT_FSIZE, &old_limit);
  signal(SIGXFSZ, old_handler);
  EXPECT_NE(partial.exit_code, 0);
  EXPECT_EQ(partial.err, "yv: cannot write the output file " + dir + "/big-1.ppm\n");
  EXPECT_FALSE(exists(dir + "/big-1.ppm"));
  EXPECT_FALSE(exists(dir + "/big-2.ppm"));

  // What is not a regular file of ours is never removed: here a link to
  // /dev/full, which accepts no byte.
  std::string link = dir + "/full";
  ASSERT_EQ(symlink("/dev/full", link.c_str()), 0);
  yv_run_result full = run_yv({"-q", "-sDEVICE=pgm", "-sOUTPUTFILE=" + link, doc});
  EXPECT_NE(full.exit_code, 0);
  EXPECT_EQ(full.err, "yv: cannot write the output file " + link + "\n");
  EXPECT_TRUE(exists(link));
}

TEST(PageImage, DevicesAreListedAfterTheBuiltInOnes) {
  yv_run_result r = run_yv({"-h"});
  EXPECT_NE(r.out.find(" png png-gray png-mono ppm pgm pbm\nSwitches:"), std::string::npos)
      << r.out;
}

TEST(PageImage, ResolutionAndBitmapLimitOutsideTheirRangeAreRefused) {
  struct {
    std::string arg, message;
  } cases[] = {
      {"-dDEVICERESOLUTION=0", "-dDEVICERESOLUTION must be between 1 and 2400\n"},
      {"-dDEVICERESOLUTION=2401", "-dDEVICERESOLUTION must be between 1 and 2400\n"},
      {"-dDEVICERESOLUTION=-5", "-dDEVICERESOLUTION must be between 1 and 2400\n"},
      {"-dDEVICERESOLUTION=(abc)", "-dDEVICERESOLUTION must be between 1 and 2400\n"},
      {"-dDEVICERESOLUTION=0.5", "-dDEVICERESOLUTION must be between 1 and 2400\n"},
      {"-dMAXBITMAP=-1", "-dMAXBITMAP must be a number of bytes\n"},
      {"-dMAXBITMAP=1.5", "-dMAXBITMAP must be a number of bytes\n"},
  };
  for (const auto& c : cases) {
    yv_run_result r = run_yv({c.arg});
    EXPECT_EQ(r.exit_code, 1) << c.arg;
    EXPECT_EQ(r.out, c.message) << c.arg;
  }
  // Rows are at most 65,535 bytes: 21,844 pixels of 24 bits.
  std::string doc = scratch_file("wide.ps", "showpage\n");
  std::string out = output_dir("wide") + "/wide.png";
  yv_run_result wide = run_yv({"-q", "-sDEVICE=png", "-g21845x2", "-sOUTPUTFILE=" + out, doc});
  EXPECT_NE(wide.exit_code, 0);
  EXPECT_EQ(wide.err.rfind("yv: a page of 21845 pixels is too wide for 24 bits per pixel (21844 "
                           "at most)\n",
                           0),
            0u)
      << wide.err;
  yv_run_result widest = run_yv({"-q", "-sDEVICE=png", "-g21844x2", "-sOUTPUTFILE=" + out, doc});
  EXPECT_EQ(widest.exit_code, 0) << widest.err;
  EXPECT_EQ(read_page_file(out).width, 21844);
}

uint32_t big_endian(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(b[at + i]);
  return v;
}

// The extremes of the resolution: 1 dpi, and 2400 dpi, whose 1-bit letter
// page (65 MiB) is larger than the bitmap kept in memory and is banded.
TEST(PageImage, LetterPagesAtTheExtremesOfTheResolution) {
  std::string doc =
      scratch_file("dpi.ps", "0 0 moveto 612 0 rlineto 0 1 rlineto -612 0 rlineto fill showpage\n");
  std::string dir = output_dir("dpi");
  for (int dpi : {1, 2400}) {
    std::string out = dir + "/" + std::to_string(dpi) + ".png";
    yv_run_result r =
        run_yv({"-q", "-sDEVICE=png-mono", "-dDEVICERESOLUTION=" + std::to_string(dpi),
                "-sOUTPUTFILE=" + out, doc});
    ASSERT_EQ(r.exit_code, 0) << dpi << r.err;
    std::string png = read_bytes(out);
    ASSERT_GE(png.size(), 24u) << dpi;
    EXPECT_EQ(big_endian(png, 16), static_cast<uint32_t>(8.5 * dpi + 0.5)) << dpi;
    EXPECT_EQ(big_endian(png, 20), static_cast<uint32_t>(11 * dpi)) << dpi;
  }
}

// An anti-aliased gray letter page at 2400 dpi (a 538 MB bitmap) is banded
// and takes a small part of that: the 32 MiB band buffer and the program
// (measured 38 MB; the same page kept in memory peaks at 532 MB).
TEST(PageImage, AntialiasedLetterPageAt2400DpiIsBandedInBoundedMemory) {
  std::string doc = scratch_file(
      "aa2400.ps",
      "/Times-Roman findfont 24 scalefont setfont 72 700 moveto (Banded and anti-aliased) show\n"
      "0.3 setgray 300 100 moveto 500 150 lineto 420 300 lineto closepath fill\n"
      "2 setlinewidth 80 80 moveto 200 200 lineto 280 90 lineto stroke showpage\n");
  yv_run_result r = run_yv({"-q", "-sDEVICE=pgm", "-dANTIALIAS", "-dDEVICERESOLUTION=2400",
                            "-sOUTPUTFILE=/dev/null", doc});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_GT(r.peak_rss_kib, 0);
  EXPECT_LT(r.peak_rss_kib, 160 * 1024);
}

// Images given up by their source (stop, caught by stopped) release what
// their enumerators held: 60,000 of them took 400 MB, and on anti-aliased
// pages, whose resampler rows come from the system, 2.4 GB.
TEST(PageImage, ImagesGivenUpInALoopHoldNoMemory) {
  if (yv_under_address_sanitizer) GTEST_SKIP() << "freed blocks stay in the sanitizer's quarantine";
  std::string doc =
      scratch_file("given_up.ps",
                   "30000 { { 300 1 8 matrix { stop } image } stopped pop } repeat\n"
                   "save 30000 { { 300 1 8 matrix { stop } image } stopped pop } repeat restore\n");
  for (bool antialias : {true, false}) {
    std::vector<std::string> args = {"-q", "-sDEVICE=pgm", "-sOUTPUTFILE=/dev/null", doc};
    if (antialias) args.insert(args.begin(), "-dANTIALIAS");
    yv_run_result r = run_yv(args);
    ASSERT_EQ(r.exit_code, 0) << antialias << r.err;
    EXPECT_LT(r.peak_rss_kib, 40 * 1024) << antialias;
  }
}

// Pages banded through the command list (-dMAXBITMAP=0) are byte for byte
// the pages painted in memory: fills, strokes, a clipped fill, text from an
// embedded font, an image, colours and halftoned grays, seeded random
// rectangles and triangles, three pages with a copypage, at 72 and 300 dpi;
// and so are the anti-aliased gray and colour pages, whose coverage rows
// are recorded in the list.
// A page of many rows is written as many compressed pieces, on worker
// threads where there are processors for them: in memory and banded, in
// colour, gray and 1 bit, the PNG holds the pixels of the PNM page.
TEST(PageImage, PngPagesInManyPiecesHoldThePixelsOfThePnmPages) {
  std::string program =
      "/box { /h exch def /w exch def moveto w 0 rlineto 0 h rlineto w neg 0 rlineto closepath "
      "fill } def\n";
  uint32_t seed = 99;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return std::to_string((seed >> 8) % static_cast<uint32_t>(n));
  };
  for (int i = 0; i < 200; ++i)
    program += "0." + next(10) + " 0." + next(10) + " 0." + next(10) + " setrgbcolor " + next(600) +
               " " + next(780) + " " + next(60) + " " + next(60) + " box\n";
  program += "showpage\n";
  std::string doc = scratch_file("pieces.ps", program);
  std::string dir = output_dir("pieces");
  const std::pair<const char*, const char*> pairs[] = {
      {"png", "ppm"}, {"png-gray", "pgm"}, {"png-mono", "pbm"}};
  for (const auto& [png, pnm] : pairs) {
    for (bool banded : {false, true}) {
      std::vector<std::string> args = {"-q", "-dDEVICERESOLUTION=150"};
      if (banded) args.push_back("-dMAXBITMAP=0");
      std::vector<std::string> a = args, b = args;
      a.insert(a.end(), {std::string("-sDEVICE=") + png, "-sOUTPUTFILE=" + dir + "/p.png", doc});
      b.insert(b.end(), {std::string("-sDEVICE=") + pnm, "-sOUTPUTFILE=" + dir + "/p.pnm", doc});
      ASSERT_EQ(run_yv(a).exit_code, 0) << png;
      ASSERT_EQ(run_yv(b).exit_code, 0) << pnm;
      page_file from_png = read_page_file(dir + "/p.png");
      page_file from_pnm = read_page_file(dir + "/p.pnm");
      ASSERT_EQ(from_png.error, "") << png;
      EXPECT_EQ(from_png.width, 1275) << png;
      EXPECT_EQ(from_png.height, 1650) << png;
      EXPECT_TRUE(from_png.rgb == from_pnm.rgb) << png << (banded ? " banded" : " in memory");
    }
    std::string bytes = read_bytes(dir + "/p.png");
    size_t idat = 0;
    for (size_t at = bytes.find("IDAT"); at != std::string::npos; at = bytes.find("IDAT", at + 4))
      ++idat;
    if (std::string(png) == "png") {
      EXPECT_GT(idat, 10u) << "pieces of a colour page";
    }
  }
}

TEST(PageImage, BandedPagesAreThePagesPaintedInMemory) {
  std::string program =
      "/box { /h exch def /w exch def moveto w 0 rlineto 0 h rlineto w neg 0 rlineto closepath "
      "fill } def\n"
      "0.3 setgray 20 20 moveto 200 30 lineto 150 200 lineto closepath fill\n"
      "0.6 setgray 300 50 100 100 box 0.2 0.7 0.4 setrgbcolor 420 60 120 80 box\n"
      "1 0 0 setrgbcolor 6 setlinewidth 1 setlinejoin 50 400 moveto 200 500 lineto 350 420 "
      "lineto stroke\n"
      "gsave 400 300 translate 100 100 scale 8 8 8 [8 0 0 8 0 0]\n"
      "{<000f1f2f3f4f5f6f7f8f9fafbfcfdfefff00ff00ff00ff00102030405060708090a0b0c0d0e0f0ff80"
      "4080c0ff004080001133557799224466889900aabbccddeeff>} image grestore\n"
      "(cmr10.pfa) findlibfile pop cvx exec /CMR10 findfont 30 scalefont setfont\n"
      "0 setgray 50 650 moveto (anode pages) show\n"
      "gsave 420 600 moveto 560 640 lineto 500 760 lineto closepath clip 0.1 0.2 0.9 "
      "setrgbcolor 400 590 180 180 box grestore\n";
  uint32_t seed = 12345;
  auto next = [&seed](int n) {
    seed = seed * 1103515245u + 12345u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
  };
  for (int i = 0; i < 60; ++i) {
    std::string gray = "0." + std::to_string(next(10)) + " setgray ";
    int x = next(560), y = next(740);
    if (i % 2)
      program += gray + std::to_string(x) + " " + std::to_string(y) + " " +
                 std::to_string(5 + next(80)) + " " + std::to_string(5 + next(80)) + " box\n";
    else
      program += gray + std::to_string(x) + " " + std::to_string(y) + " moveto " +
                 std::to_string(next(90) - 45) + " " + std::to_string(next(90)) + " rlineto " +
                 std::to_string(next(90)) + " " + std::to_string(-next(90)) + " rlineto fill\n";
  }
  program +=
      "copypage 0 0 1 setrgbcolor 100 100 200 200 box showpage\n"
      "0.5 setgray 0 0 612 792 box showpage\n";
  std::string doc = scratch_file("banded.ps", program);
  std::string fixtures = std::string("-I") + YV_TEST_DIR + "/fixtures";
  std::string dir = output_dir("banded");
  std::map<std::string, std::string> plain;  // page 1 without the switch, by device
  struct mode {
    const char* device;
    bool antialias;
  } modes[] = {{"ppm", false}, {"pgm", false}, {"pbm", false}, {"ppm", true}, {"pgm", true}};
  for (const char* dpi : {"72", "300"}) {
    for (const mode& md : modes) {
      const char* device = md.device;
      std::string whole = dir + "/whole-%d", banded = dir + "/banded-%d";
      std::vector<std::string> args = {"-q", fixtures, std::string("-sDEVICE=") + device,
                                       std::string("-dDEVICERESOLUTION=") + dpi};
      if (md.antialias) args.push_back("-dANTIALIAS");
      std::vector<std::string> in_memory = args, in_bands = args;
      in_memory.push_back("-sOUTPUTFILE=" + whole);
      in_bands.push_back("-dMAXBITMAP=0");
      in_bands.push_back("-sOUTPUTFILE=" + banded);
      in_memory.push_back(doc);
      in_bands.push_back(doc);
      yv_run_result a = run_yv(in_memory), b = run_yv(in_bands);
      ASSERT_EQ(a.exit_code, 0) << a.err;
      ASSERT_EQ(b.exit_code, 0) << b.err;
      EXPECT_EQ(b.err, "") << device;
      const char* how = md.antialias ? " anti-aliased" : "";
      for (int page = 1; page <= 3; ++page) {
        std::string p = std::to_string(page);
        std::string m = read_bytes(dir + "/whole-" + p), c = read_bytes(dir + "/banded-" + p);
        EXPECT_FALSE(m.empty()) << device << how << " " << dpi << " page " << page;
        EXPECT_TRUE(m == c) << device << how << " at " << dpi << " dpi, page " << page
                            << " differs";
      }
      // The switch changes the page: coverage was recorded, not dropped.
      if (md.antialias)
        EXPECT_NE(read_bytes(dir + "/banded-1"), plain[device]) << device << dpi;
      else
        plain[device] = read_bytes(dir + "/banded-1");
      // Page 2 holds page 1 (copypage) under the blue square.
      EXPECT_NE(read_bytes(dir + "/whole-1"), read_bytes(dir + "/whole-2")) << device;
    }
  }
}

}  // namespace
