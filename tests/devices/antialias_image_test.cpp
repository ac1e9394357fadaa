// Images and masks on anti-aliased pages through the built yv: bilinear
// ramps when magnified, averages when reduced, ink against area for rotated
// images and masks, and the point-sampled pages without the switch.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/devices/page_files.h"
#include "tests/support/run_yv.h"

namespace {

// A 100 x 100 pixel page at 72 dpi (one pixel per point) drawn with `body`.
page_file render(const std::string& name, const std::string& body, bool antialias = true,
                 const std::string& device = "pgm") {
  std::string doc = scratch_file(name + ".ps", "%!PS\n" + body + "\nshowpage\n");
  std::string out = scratch_dir() + "/" + name + (antialias ? "_aa." : ".") + device;
  std::vector<std::string> args = {"-q", "-sDEVICE=" + device, "-g100x100", "-sOUTPUTFILE=" + out};
  if (antialias) args.push_back("-dANTIALIAS");
  args.push_back(doc);
  yv_run_result r = run_yv(args);
  EXPECT_EQ(r.exit_code, 0) << name << r.err;
  page_file f = read_page_file(out);
  EXPECT_EQ(f.error, "") << name;
  return f;
}

int gray_at(const page_file& f, int x, int y) { return f.rgb[3 * (y * f.width + x)]; }

double total_ink(const page_file& f) {
  double sum = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) sum += 255 - gray_at(f, x, y);
  return sum / 255;
}

std::string hex_of(const std::vector<int>& v) {
  std::string s = "<";
  char b[3];
  for (int x : v) std::snprintf(b, sizeof b, "%02x", x), s += b;
  return s + ">";
}

// Samples 0, 200 over 100, 40 (top row first), one sample per 50 pixels.
const char* two_by_two = "100 100 scale 2 2 8 [2 0 0 -2 0 2] <00c86428> image";

TEST(AntialiasImage, MagnifiedImageIsBilinear) {
  page_file f = render("mag2x2", two_by_two);
  ASSERT_EQ(f.width, 100);
  // Sample centres at 25 and 75 (pixel centres 24.5 and 25.5 straddle them).
  // Between them each pixel is the interpolation of the four samples.
  const double s[2][2] = {{0, 200}, {100, 40}};
  for (int y = 25; y < 75; y += 7)
    for (int x = 25; x < 75; x += 3) {
      double tx = (x + 0.5 - 25) / 50, ty = (y + 0.5 - 25) / 50;
      double want =
          (1 - ty) * ((1 - tx) * s[0][0] + tx * s[0][1]) + ty * ((1 - tx) * s[1][0] + tx * s[1][1]);
      EXPECT_NEAR(gray_at(f, x, y), want, 1) << x << "," << y;
    }
  // Midway between two sample centres: their mean. Beyond the outer
  // centres the edge samples hold.
  EXPECT_NEAR((gray_at(f, 49, 10) + gray_at(f, 50, 10)) / 2.0, 100, 1);
  EXPECT_NEAR((gray_at(f, 10, 49) + gray_at(f, 10, 50)) / 2.0, 50, 1);
  EXPECT_EQ(gray_at(f, 3, 3), 0);
  EXPECT_EQ(gray_at(f, 96, 96), 40);
  // Neighbours differ by a few levels at most: no steps.
  for (int x = 1; x < 100; ++x) EXPECT_LE(std::abs(gray_at(f, x, 60) - gray_at(f, x - 1, 60)), 5);
}

// A 400 x 400 checkerboard of single samples drawn into 100 x 100 pixels,
// with the image matrix `m`.
std::string checkerboard(const char* m) {
  return "/a 50 string def 0 1 49 { a exch 16#55 put } for "
         "/b 50 string def 0 1 49 { b exch 16#aa put } for /n 0 def "
         "100 100 scale 400 400 1 " +
         std::string(m) + " { /n n 1 add def n 2 mod 0 eq { a } { b } ifelse } image";
}

TEST(AntialiasImage, ReducedImageIsAveraged) {
  // Upright, flipped, and 2.6:1 (not a whole number of samples a pixel).
  struct reduced {
    const char* name;
    std::string body;
    int inside;  // rows and columns 0 .. inside - 1 lie wholly inside
  } cases[] = {
      {"reduce_up", checkerboard("[400 0 0 -400 0 400]"), 100},
      {"reduce_flip", checkerboard("[-400 0 0 400 400 0]"), 100},
      {"reduce_odd", "0.65 0.65 scale " + checkerboard("[400 0 0 400 0 0]"), 64},
  };
  for (const reduced& c : cases) {
    page_file f = render(c.name, c.body);
    ASSERT_EQ(f.width, 100);
    for (int y = 100 - c.inside; y < 100; ++y)
      for (int x = 0; x < c.inside; ++x) {
        ASSERT_NEAR(gray_at(f, x, y), 128, 2) << c.name << " " << x << "," << y;
      }
    // Without the switch each pixel is one sample: black or white.
    page_file plain = render(c.name, c.body, false);
    ASSERT_EQ(plain.width, 100);
    long mid = 0;
    for (int y = 100 - c.inside; y < 100; ++y)
      for (int x = 0; x < c.inside; ++x) mid += gray_at(plain, x, y) % 255 != 0;
    EXPECT_EQ(mid, 0) << c.name;
  }
}

TEST(AntialiasImage, RotatedImageInkIsAreaTimesMeanLevel) {
  // 16 x 16 samples of varied levels on a 50 x 40 rectangle at 30 degrees,
  // magnified, and the same at 100 x 100 samples on 20 x 16 points at -70
  // degrees, reduced.
  struct rotated {
    const char* name;
    int n;
    const char* place;
    double area;
  } cases[] = {
      {"rotated_up", 16, "50 10 translate 30 rotate 50 40 scale", 50 * 40},
      {"rotated_down", 100, "30 70 translate -70 rotate 20 16 scale", 20 * 16},
  };
  for (const rotated& c : cases) {
    std::vector<int> levels;
    for (int i = 0; i < c.n * c.n; ++i) levels.push_back((i * 97 + i / c.n * 13 + 31) % 256);
    double mean_ink = 0;
    for (int v : levels) mean_ink += (255 - v) / 255.0 / levels.size();
    std::string n = std::to_string(c.n);
    page_file f = render(c.name, std::string(c.place) + " " + n + " " + n + " 8 [" + n + " 0 0 " +
                                     n + " 0 0] " + hex_of(levels) + " image");
    EXPECT_NEAR(total_ink(f), c.area * mean_ink, c.area * mean_ink * 0.01) << c.name;
  }
}

// A disc of radius 320 samples in an 800 x 800 mask on the unit square.
const std::string disc =
    "/w 800 def /r 320 def /row 100 string def /y 0 def "
    "w w true [w 0 0 w neg 0 w] { 0 1 99 { row exch 0 put } for "
    "/dy y 0.5 add 400 sub def dy abs r lt { /hx r r mul dy dy mul sub sqrt def "
    "400 hx sub round cvi 1 400 hx add round cvi 1 sub { /x exch def "
    "row x 8 idiv 2 copy get 1 7 x 8 mod sub bitshift or put } for } if "
    "/y y 1 add def row } imagemask";

// The disc drawn into 100 x 100 pixels: an area of pi 40^2 pixels.
const std::string disc_mask = "0 setgray 100 100 scale " + disc;

// A Type 3 font whose one character is the disc as a mask, 80 pixels high:
// its ink is pi 32^2 pixels.
const std::string disc_font =
    "/F 8 dict def F begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def "
    "/FontBBox [0 0 1000 1000] def /Encoding 256 array def "
    "0 1 255 { Encoding exch /.notdef put } for Encoding 65 /A put "
    "/BuildChar { pop pop 1000 0 0 0 1000 1000 setcachedevice 1000 1000 scale " +
    disc + " } def end /T F definefont pop /T findfont 80 scalefont setfont 10 10 moveto (A) show";

TEST(AntialiasImage, ReducedMaskGivesCoverage) {
  page_file f = render("disc_mask", disc_mask);
  const double area = M_PI * 40 * 40;
  EXPECT_NEAR(total_ink(f), area, area * 0.01);
  // The rim is smooth (aliased it is black and white only), and the mask
  // paints the current colour: inside is black, outside paper.
  long rim = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) rim += gray_at(f, x, y) > 0 && gray_at(f, x, y) < 255;
  EXPECT_GT(rim, 150);
  EXPECT_EQ(gray_at(f, 50, 50), 0);
  EXPECT_EQ(gray_at(f, 5, 5), 255);
  // Inverted polarity paints the outside instead: the two add up to the page.
  std::string inverted = disc_mask;
  inverted.replace(inverted.find("w w true"), 8, "w w false");
  page_file g = render("disc_mask_inv", inverted);
  EXPECT_NEAR(total_ink(f) + total_ink(g), 100 * 100, 100 * 100 * 0.002);
  // Characters of a bitmap font are such masks, smooth in the same way;
  // through the character cache (without the switch) they stay black and
  // white.
  page_file glyph = render("disc_font", disc_font);
  const double glyph_area = M_PI * 32 * 32;
  EXPECT_NEAR(total_ink(glyph), glyph_area, glyph_area * 0.01);
  long glyph_rim = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      glyph_rim += gray_at(glyph, x, y) > 0 && gray_at(glyph, x, y) < 255;
  EXPECT_GT(glyph_rim, 120);
  page_file cached = render("disc_font", disc_font, false);
  EXPECT_EQ(cached.count(0) + cached.count(0xFFFFFF), 100 * 100);
  EXPECT_NEAR(total_ink(cached), glyph_area, glyph_area * 0.03);
}

TEST(AntialiasImage, SlantedEdgesAreCoveredUprightOnesMeetWithoutSeams) {
  // A black image on a 40 x 30 rectangle at 30 degrees: its edge pixels
  // are partly covered, and its ink is its area.
  page_file f =
      render("slanted", "50 20 translate 30 rotate 40 30 scale 1 1 8 [1 0 0 1 0 0] <00> image");
  long partial = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) partial += gray_at(f, x, y) > 0 && gray_at(f, x, y) < 255;
  EXPECT_GT(partial, 100);  // the perimeter is 140 pixels long
  EXPECT_NEAR(total_ink(f), 40 * 30, 40 * 30 * 0.005);
  // The same in red on a colour page: the edge blends red into the paper.
  page_file c = render("slanted_rgb",
                       "50 20 translate 30 rotate 40 30 scale 1 1 8 [1 0 0 1 0 0] <ff0000> false 3 "
                       "colorimage",
                       true, "ppm");
  long pink = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      uint32_t p = c.pixel(x, y);
      int g = (p >> 8) & 0xFF, b = p & 0xFF;
      pink += p >> 16 == 255 && g == b && g > 0 && g < 255;
    }
  EXPECT_GT(pink, 100);
  // Two upright strips of one level meeting at y = 50.4, with sides and a
  // clip rectangle off the pixel grid: no pixel is in between (a seam would
  // show the paper through), and the clip holds.
  page_file s = render("strips",
                       "10.3 10 moveto 40.6 10 lineto 40.6 90 lineto 10.3 90 lineto closepath clip "
                       "newpath gsave 5.2 20.3 translate 50.1 30.1 scale 1 1 8 [1 0 0 1 0 0] <64> "
                       "image grestore 5.2 50.4 translate 50.1 30.2 scale 1 1 8 [1 0 0 1 0 0] <64> "
                       "image");
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      int g = gray_at(s, x, y);
      ASSERT_TRUE(g == 100 || g == 255) << x << "," << y << ": " << g;
    }
  for (int y = 20; y < 80; ++y) EXPECT_EQ(gray_at(s, 20, y), 100) << y;
  EXPECT_EQ(gray_at(s, 41, 50), 255);
  EXPECT_EQ(gray_at(s, 40, 50), 100);
}

TEST(AntialiasImage, ClipPathsGiveCoverage) {
  // A black image under a circular clip inks what a fill of the circle
  // does, and a 2 x 1 ramp under it stays a ramp inside.
  const char* circle = "50.3 49.6 35.2 0 360 arc ";
  page_file fill = render("circle_fill", std::string(circle) + "fill");
  page_file black = render("circle_clip", std::string(circle) +
                                              "clip newpath 5 5 translate 90 90 scale "
                                              "1 1 8 [1 0 0 1 0 0] <00> image");
  EXPECT_NEAR(total_ink(black), total_ink(fill), total_ink(fill) * 0.005);
  long differ = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      differ += std::abs(gray_at(black, x, y) - gray_at(fill, x, y)) > 16;
  EXPECT_EQ(differ, 0);
  page_file ramp = render("circle_ramp", std::string(circle) +
                                             "clip newpath 5 5 translate 90 90 scale "
                                             "2 1 8 [2 0 0 1 0 0] <00ff> image");
  // Sample centres at x 27.5 and 72.5: linear between them.
  for (int x = 30; x < 70; x += 5)
    EXPECT_NEAR(gray_at(ramp, x, 50), (x + 0.5 - 27.5) / 45 * 255, 1) << x;
  EXPECT_EQ(gray_at(ramp, 50, 5), 255);  // outside the clip: paper
}

TEST(AntialiasImage, WithoutTheSwitchImagesArePointSampled) {
  // Each 50-pixel block is one sample's level exactly.
  page_file f = render("mag2x2", two_by_two, false);
  const int want[2][2] = {{0, 200}, {100, 40}};
  for (int y = 0; y < 100; y += 3)
    for (int x = 0; x < 100; x += 3) ASSERT_EQ(gray_at(f, x, y), want[y / 50][x / 50]) << x << y;
  page_file m = render("disc_mask", disc_mask, false);
  EXPECT_EQ(m.count(0) + m.count(0xFFFFFF), 100 * 100);
}

}  // namespace
