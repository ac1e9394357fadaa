// Anti-aliased page images (-dANTIALIAS) through the built yv: coverage of
// known shapes, total ink against area, seams between abutting shapes, and
// the devices that keep the pixel rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/devices/page_files.h"
#include "tests/support/run_yv.h"

namespace {

// A 100 x 100 pixel page at 72 dpi (one pixel per point), drawn with
// `body` in black on white; the gray levels, rows top to bottom.
page_file render(const std::string& name, const std::string& body,
                 const std::vector<std::string>& extra = {"-dANTIALIAS"},
                 const std::string& device = "pgm") {
  std::string doc = scratch_file(name + ".ps", "%!PS\n0 setgray\n" + body + "\nshowpage\n");
  std::string out = scratch_dir() + "/" + name + "." + (device == "pbm" ? "pbm" : "pgm");
  std::vector<std::string> args = {"-q", "-sDEVICE=" + device, "-g100x100", "-sOUTPUTFILE=" + out};
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back(doc);
  yv_run_result r = run_yv(args);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  page_file f = read_page_file(out);
  EXPECT_EQ(f.error, "") << name;
  return f;
}

// Ink of a pixel: 0 for white, 255 for black.
int ink_at(const page_file& f, int x, int y) { return 255 - f.rgb[3 * (y * f.width + x)]; }

double total_ink(const page_file& f) {
  double sum = 0;
  for (int y = 0; y < f.height; ++y)
    for (int x = 0; x < f.width; ++x) sum += ink_at(f, x, y);
  return sum / 255;
}

TEST(Antialias, HalfPixelBarIsHalfGray) {
  // Columns 10.25 to 10.75: half of column 10, nothing of its neighbours.
  page_file f = render("half_bar",
                       "10.25 10 moveto 10.75 10 lineto 10.75 90 lineto "
                       "10.25 90 lineto closepath fill");
  ASSERT_EQ(f.width, 100);
  for (int y = 10; y < 90; ++y) {
    EXPECT_NEAR(ink_at(f, 10, y), 128, 1) << y;
    EXPECT_EQ(ink_at(f, 9, y) + ink_at(f, 11, y), 0) << y;
  }
  EXPECT_EQ(ink_at(f, 10, 9), 0);  // row 9 is above the bar's top at y = 90
}

TEST(Antialias, TotalInkEqualsArea) {
  struct shape {
    const char* name;
    const char* body;
    double area;
  } shapes[] = {
      {"rotated_rect",
       "gsave 50 20 translate 17 rotate 0 0 moveto 40.3 0 lineto 40.3 30.7 lineto 0 30.7 lineto "
       "closepath fill grestore",
       40.3 * 30.7},
      {"triangle", "10.1 10.2 moveto 90.7 30.3 lineto 40.4 88.9 lineto closepath fill",
       std::fabs((90.7 - 10.1) * (88.9 - 10.2) - (40.4 - 10.1) * (30.3 - 10.2)) / 2},
      // An even-odd fill of a square with a slanted triangular hole.
      {"evenodd_hole",
       "10 10 moveto 90 10 lineto 90 90 lineto 10 90 lineto closepath "
       "30.5 30 moveto 70 35.5 lineto 45 70.3 lineto closepath eofill",
       80.0 * 80 - std::fabs((70 - 30.5) * (70.3 - 30) - (45 - 30.5) * (35.5 - 30)) / 2},
      // A stroke of width 3.3 along a slanted line with butt caps.
      {"stroke", "3.3 setlinewidth 20.2 20.7 moveto 80.9 70.1 lineto stroke",
       3.3 * std::hypot(80.9 - 20.2, 70.1 - 20.7)},
      // A clip cuts a disc-free rectangle in half along a slanted edge.
      {"clipped",
       "0 0 moveto 100 0 lineto 0 100 lineto closepath clip newpath "
       "20 20 moveto 60 20 lineto 60 60 lineto 20 60 lineto closepath fill",
       40.0 * 40 - 20.0 * 20 / 2},
  };
  for (const shape& s : shapes) {
    page_file f = render(s.name, s.body);
    if (f.width != 100) continue;
    EXPECT_NEAR(total_ink(f), s.area, s.area * 0.005) << s.name;
  }
}

TEST(Antialias, OneStrokeBlendsEachPixelOnce) {
  // A closed 180-gon of radius 30 stroked 1.5 wide: short pieces whose
  // joins abut and overlap in partly covered pixels, which painted one by
  // one would blend one over the other (measured: 13% too little ink with
  // miter joins, 1.3% too much with round ones). With miter joins the outer
  // corner adds what the inner overlap takes, so the area is the sides'
  // rectangles; a round join adds the sector of its turn instead and loses
  // the inner overlap, h^2 tan(turn / 2) for half width h.
  const int n = 180;
  const double radius = 30, h = 0.75, turn = 2 * M_PI / n;
  std::string path = "1.5 setlinewidth";
  for (int k = 0; k < n; ++k)
    path += " " + std::to_string(50.3 + radius * std::cos(k * turn)) + " " +
            std::to_string(49.6 + radius * std::sin(k * turn)) + (k ? " lineto" : " moveto");
  const double rectangles = n * 2 * radius * std::sin(turn / 2) * 2 * h;
  struct join {
    const char* name;
    int kind;
    double area;
  } joins[] = {
      {"stroke_miter", 0, rectangles},
      {"stroke_round", 1, rectangles + n * (turn / 2 * h * h - h * h * std::tan(turn / 2))},
  };
  for (const join& j : joins) {
    page_file f =
        render(j.name, std::to_string(j.kind) + " setlinejoin " + path + " closepath stroke");
    ASSERT_EQ(f.width, 100);
    EXPECT_NEAR(total_ink(f), j.area, j.area * 0.01) << j.name;
  }
}

TEST(Antialias, ManyCurvesInOnePathStillFill) {
  // 500 circles of radius 40 in one path: flattened as finely as one circle
  // alone they would pass the 65,535 segments a path holds (limitcheck);
  // they are flattened less finely instead, as without the switch.
  page_file f = render("many_curves",
                       "0 1 499 { /i exch def /x i 7 mod 9 mul 10 add def /y i 7 idiv 20 add def "
                       "x 40 add y moveto x y 40 0 360 arc closepath } for fill");
  ASSERT_EQ(f.width, 100);
  EXPECT_GT(total_ink(f), 5000);
}

TEST(Antialias, AbuttingShapesSumToFullCoverage) {
  // Two triangles sharing a slanted diagonal of the square 20..80; drawn
  // apart, their coverage of every pixel of the square adds up to one.
  page_file a = render("seam_a", "20 20 moveto 80 20 lineto 80 80 lineto closepath fill");
  page_file b = render("seam_b", "20 20 moveto 80 80 lineto 20 80 lineto closepath fill");
  ASSERT_EQ(a.width, 100);
  ASSERT_EQ(b.width, 100);
  int partial = 0;
  for (int y = 20; y < 80; ++y)
    for (int x = 20; x < 80; ++x) {
      EXPECT_NEAR(ink_at(a, x, y) + ink_at(b, x, y), 255, 1) << x << "," << y;
      partial += ink_at(a, x, y) > 0 && ink_at(a, x, y) < 255;
    }
  EXPECT_GE(partial, 60);  // the diagonal's pixels are partly covered
  // One path made of both: the scan cuts it into trapezoids that meet
  // along many band edges; the square is solid black all the same.
  page_file both = render("seam_both",
                          "20 20 moveto 80 20 lineto 80 80 lineto closepath "
                          "20 20 moveto 80 80 lineto 20 80 lineto closepath fill");
  ASSERT_EQ(both.width, 100);
  for (int y = 20; y < 80; ++y)
    for (int x = 20; x < 80; ++x) EXPECT_GE(ink_at(both, x, y), 254) << x << "," << y;
}

// Shadings are painted as bands (axial) and rings (radial) of one colour
// each: in one colour throughout, the pixels where bands meet must be as
// black as the rest, with nothing of the white beneath showing through.
TEST(Antialias, ShadingBandsLeaveNoSeams) {
  const std::string black =
      "/Function << /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [0] /N 1 >> >> shfill";
  page_file axial = render("shading_axial",
                           "0 20 100 60 rectclip << /ShadingType 2 /ColorSpace /DeviceGray "
                           "/Coords [10.3 0 89.7 0] " +
                               black);
  page_file radial = render(
      "shading_radial",
      "<< /ShadingType 3 /ColorSpace /DeviceGray /Coords [50.2 49.7 0 50.2 49.7 30.3] " + black);
  ASSERT_EQ(axial.width, 100);
  ASSERT_EQ(radial.width, 100);
  for (int y = 20; y < 80; ++y)
    for (int x = 11; x < 89; ++x) EXPECT_GE(ink_at(axial, x, y), 254) << x << "," << y;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x)
      if (std::hypot(x + 0.5 - 50.2, 100 - (y + 0.5) - 49.7) < 28.5) {
        EXPECT_GE(ink_at(radial, x, y), 254) << x << "," << y;
      }
}

TEST(Antialias, SampleCountIsChecked) {
  yv_run_result r = run_yv({"-q", "-sDEVICE=pgm", "-dANTIALIAS=0", "-c", "quit"});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_NE((r.out + r.err).find("-dANTIALIAS must be"), std::string::npos) << r.out << r.err;
  // Straight edges are covered exactly whatever the quality.
  const char* body = "10.1 10.2 moveto 90.7 30.3 lineto 40.4 88.9 lineto closepath fill";
  page_file four = render("samples4", body);
  page_file sixteen = render("samples16", body, {"-dANTIALIAS=16"});
  ASSERT_EQ(four.width, 100);
  ASSERT_EQ(sixteen.width, 100);
  EXPECT_EQ(four.rgb, sixteen.rgb);
}

// The area of the polygon (user space, counter-clockwise) inside the unit
// square at (x, y): the polygon clipped to each of the square's sides.
double area_in_square(std::vector<std::pair<double, double>> poly, double x, double y) {
  auto clip = [&poly](auto inside, auto cross) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < poly.size(); ++i) {
      auto p = poly[i], q = poly[(i + 1) % poly.size()];
      if (inside(p)) out.push_back(p);
      if (inside(p) != inside(q)) out.push_back(cross(p, q));
    }
    poly = out;
  };
  auto at_x = [](double v) {
    return [v](std::pair<double, double> p, std::pair<double, double> q) {
      return std::make_pair(v,
                            p.second + (q.second - p.second) * (v - p.first) / (q.first - p.first));
    };
  };
  auto at_y = [](double v) {
    return [v](std::pair<double, double> p, std::pair<double, double> q) {
      return std::make_pair(p.first + (q.first - p.first) * (v - p.second) / (q.second - p.second),
                            v);
    };
  };
  clip([x](auto p) { return p.first >= x; }, at_x(x));
  clip([x](auto p) { return p.first <= x + 1; }, at_x(x + 1));
  clip([y](auto p) { return p.second >= y; }, at_y(y));
  clip([y](auto p) { return p.second <= y + 1; }, at_y(y + 1));
  double a = 0;
  for (size_t i = 0; i < poly.size(); ++i) {
    auto p = poly[i], q = poly[(i + 1) % poly.size()];
    a += p.first * q.second - q.first * p.second;
  }
  return a / 2;
}

TEST(Antialias, EveryPixelGetsItsExactArea) {
  // Slanted sides, nearly horizontal ones crossing many pixels in a row,
  // a vertical side on a pixel boundary and corners inside pixels.
  struct shape {
    const char* name;
    std::vector<std::pair<double, double>> points;
  } shapes[] = {
      {"exact_quad", {{10.3, 12.6}, {88.2, 20.1}, {70.5, 80.8}, {25.0, 60.0}}},
      {"exact_flat", {{5.5, 40.2}, {95.1, 43.7}, {95.1, 45.1}, {5.5, 41.0}}},
      {"exact_sliver", {{30.0, 5.0}, {30.4, 5.0}, {60.9, 95.0}, {60.6, 95.0}}},
      // Rectangles, painted row block by row block: fractional sides, both
      // sides in one column, sides on pixel boundaries.
      {"exact_rect", {{10.3, 20.6}, {70.8, 20.6}, {70.8, 80.1}, {10.3, 80.1}}},
      {"exact_thin_rect", {{30.2, 10.5}, {30.7, 10.5}, {30.7, 90.5}, {30.2, 90.5}}},
      {"exact_grid_rect", {{20, 20}, {40, 20}, {40, 60.5}, {20, 60.5}}},
  };
  for (const shape& s : shapes) {
    std::string body;
    for (size_t i = 0; i < s.points.size(); ++i)
      body += std::to_string(s.points[i].first) + " " + std::to_string(s.points[i].second) +
              (i ? " lineto " : " moveto ");
    page_file f = render(s.name, body + "closepath fill");
    ASSERT_EQ(f.width, 100);
    int worst = 0;
    for (int row = 0; row < 100; ++row)
      for (int x = 0; x < 100; ++x) {
        const double want = 255 * area_in_square(s.points, x, 99 - row);
        worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(ink_at(f, x, row) - want))));
      }
    EXPECT_LE(worst, 1) << s.name;
  }
}

TEST(Antialias, GlyphsAreFilledWithCoverage) {
  // Characters are cached as coverage masks and blended from there: the
  // mask holds the outline's coverage on the same pixels, so show and
  // charpath fill give the same picture, with gray edges (a bitmap from the
  // cache would differ by 255).
  const std::string font = "/Times-Roman findfont 24 scalefont setfont 10 40 moveto ";
  page_file shown = render("aa_show", font + "(Hag) show");
  page_file filled = render("aa_charpath", font + "(Hag) true charpath fill");
  ASSERT_EQ(shown.width, 100);
  ASSERT_EQ(filled.width, 100);
  int partial = 0, differ = 0;  // differ: the largest difference
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) {
      int v = ink_at(shown, x, y);
      partial += v > 0 && v < 255;
      differ = std::max(differ, std::abs(v - ink_at(filled, x, y)));
    }
  EXPECT_GE(partial, 100);
  EXPECT_LE(differ, 1);
}

// A Type 3 font of one character (a triangle and a ring, 20 units) that
// counts its builds; `declare` is how its procedure declares the width.
std::string counting_font(const std::string& declare) {
  return "/builds 0 def 8 dict begin /FontType 3 def /FontMatrix [0.01 0 0 0.01 0 0] def "
         "/FontBBox [0 0 100 100] def /Encoding StandardEncoding def "
         "/BuildChar { pop pop /builds builds 1 add def " +
         declare +
         " 5 3 moveto 93 21 lineto 47 97 lineto closepath "
         "70 50 moveto 50 50 20 0 360 arc closepath eofill } def "
         "currentdict end /Counting exch definefont 20 scalefont setfont ";
}

TEST(Antialias, CachedMasksPaintLikeTheirOutlines) {
  // Three characters at fractional points: built once and then blended
  // from the cache where the clip is a rectangle of whole pixels; built
  // every time under another clip. Either way the page is the one the
  // character procedure paints directly (setcharwidth, never cached).
  struct clip {
    const char* name;
    const char* path;
    int builds;
  } clips[] = {
      {"mask_no_clip", "", 1},
      {"mask_pixel_rect", "0 0 moveto 100 0 lineto 100 47 lineto 0 47 lineto closepath clip", 1},
      // The page's own rectangle misses whole pixels by a little through
      // its matrix: 1/1000 pixel still counts as on the boundary.
      {"mask_nearly_pixel_rect",
       "0 0 moveto 100 0 lineto 100 47.001 lineto 0 47.001 lineto closepath clip", 1},
      {"mask_fraction_rect", "0 0 moveto 100 0 lineto 100 47.5 lineto 0 47.5 lineto closepath clip",
       3},
      {"mask_triangle", "0 0 moveto 100 0 lineto 0 100 lineto closepath clip", 3},
  };
  const std::string text =
      " newpath 10.3 40.2 moveto (A) show 35.6 37.9 moveto (A) show 61.1 44.4 moveto (A) show ";
  for (const clip& c : clips) {
    std::string out[2];
    page_file pages[2];
    int k = 0;
    for (const char* declare : {"100 0 -5 -5 105 105 setcachedevice", "100 0 setcharwidth"}) {
      std::string name = std::string(c.name) + (k ? "_direct" : "_cached");
      std::string doc = scratch_file(
          name + ".ps", "%!PS\n" + counting_font(declare) + c.path + text + "builds = showpage\n");
      std::string file = scratch_dir() + "/" + name + ".pgm";
      yv_run_result r =
          run_yv({"-q", "-sDEVICE=pgm", "-g100x100", "-dANTIALIAS", "-sOUTPUTFILE=" + file, doc});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      out[k] = r.out;
      pages[k++] = read_page_file(file);
    }
    EXPECT_EQ(out[0], std::to_string(c.builds) + "\n") << c.name;
    EXPECT_EQ(out[1], "3\n") << c.name;
    ASSERT_EQ(pages[0].width, 100);
    ASSERT_EQ(pages[1].width, 100);
    int differ = 0, partial = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 100; ++x) {
        differ = std::max(differ, std::abs(ink_at(pages[0], x, y) - ink_at(pages[1], x, y)));
        partial += ink_at(pages[0], x, y) > 0 && ink_at(pages[0], x, y) < 255;
      }
    EXPECT_LE(differ, 1) << c.name;
    EXPECT_GE(partial, 50) << c.name;
  }
}

TEST(Antialias, PagesThatKeepThePixelRuleSaySoOnce) {
  // Two pages, so that the warning shows it comes once per run; the pages
  // are those drawn without the switch.
  std::string doc = scratch_file("aa_kept.ps",
                                 "%!PS\n10.3 10.3 moveto 60 80 lineto 90 20 lineto fill showpage "
                                 "20 20 moveto 80 80 lineto 20 80 lineto fill showpage\n");
  struct kept {
    const char* device;
    const char* setting;
    const char* warning;
  } cases[] = {
      {"pbm", "-dMAXBITMAP=67108864", "yv: -dANTIALIAS ignored: 1-bit pages keep the pixel rule\n"},
      {"pbm", "-dMAXBITMAP=0", "yv: -dANTIALIAS ignored: 1-bit pages keep the pixel rule\n"},
  };
  for (const kept& c : cases) {
    std::string base = scratch_dir() + "/aa_kept_" + c.device + c.setting;
    std::vector<std::string> common = {"-q", "-sDEVICE=" + std::string(c.device), "-g100x100",
                                       c.setting};
    std::vector<std::string> plain = common, with = common;
    plain.insert(plain.end(), {"-sOUTPUTFILE=" + base + "_plain", doc});
    with.insert(with.end(), {"-dANTIALIAS", "-sOUTPUTFILE=" + base + "_with", doc});
    yv_run_result r0 = run_yv(plain);
    yv_run_result r1 = run_yv(with);
    ASSERT_EQ(r0.exit_code, 0) << c.device << r0.err;
    ASSERT_EQ(r1.exit_code, 0) << c.device << r1.err;
    EXPECT_EQ(r0.err, "") << c.device;
    EXPECT_EQ(r1.err, c.warning) << c.device;
    EXPECT_EQ(file_contents(base + "_plain"), file_contents(base + "_with")) << c.device;
    EXPECT_FALSE(file_contents(base + "_plain").empty()) << c.device;
  }
}

TEST(Antialias, ColourPagesBlendTheColour) {
  // Half of column 10 in red over white: full red, half green and blue.
  std::string doc =
      scratch_file("aa_red.ps",
                   "%!PS\n1 0 0 setrgbcolor 10.25 10 moveto 10.75 10 lineto 10.75 90 lineto "
                   "10.25 90 lineto closepath fill showpage\n");
  std::string out = scratch_dir() + "/aa_red.png";
  yv_run_result r =
      run_yv({"-q", "-sDEVICE=png", "-dANTIALIAS", "-g100x100", "-sOUTPUTFILE=" + out, doc});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  page_file f = read_page_file(out);
  ASSERT_EQ(f.error, "");
  uint32_t p = f.pixel(10, 50);
  EXPECT_EQ(p >> 16, 255u);
  EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 127, 1);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 1);
}

}  // namespace
