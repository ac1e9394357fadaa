// Geometry through the built program: nested clips, full-turn arcs, the
// first dot of a dotted line, zero-length segments in strokes, partial arc
// pieces and very wide lines. Each program paints black into a one-bit
// image device, which is dumped as a PBM file and compared pixel by pixel
// with the region the geometry describes: a pixel whose centre lies more
// than a tolerance inside the region must be painted, one more than the
// tolerance outside must not be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_yv.h"

namespace {

struct bitmap {
  int width = 0, height = 0;
  std::vector<uint8_t> bits;
  bool at(int x, int y) const {
    return (bits[static_cast<size_t>(y) * ((width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
  }
  int count() const {
    int n = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) n += at(x, y);
    return n;
  }
};

// Runs `body` with a width x height device whose matrix is [s 0 0 s tx ty]
// (device rows run with y), black on white.
bitmap render(const std::string& body, int width, int height, double s = 1, double tx = 0,
              double ty = 0) {
  std::string out = scratch_dir() + "/geometry.pbm";
  std::ostringstream ps;
  ps << "/dev [" << s << " 0 0 " << s << " " << tx << " " << ty << "] " << width << " " << height
     << " [1 setgray currentyvcolor 0 setgray currentyvcolor] makeimagedevice def\n"
        "dev setdevice 0 setgray\n"
     << body << "\n(" << out << ") (w) file dup dev writeppmfile closefile\n";
  yv_run_result r = run_yv({"-q", "-sWRITEPATH=" + scratch_dir(), "-"}, ps.str());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::ifstream in(out, std::ios::binary);
  std::string magic, comment;
  bitmap b;
  std::getline(in, magic);
  std::getline(in, comment);
  in >> b.width >> b.height;
  in.get();
  b.bits.resize(static_cast<size_t>((b.width + 7) / 8) * b.height);
  in.read(reinterpret_cast<char*>(b.bits.data()), static_cast<std::streamsize>(b.bits.size()));
  EXPECT_EQ(magic, "P4");
  EXPECT_EQ(b.width, width);
  return b;
}

// How far inside the expected region a device point lies (negative:
// outside), in pixels.
using margin_fn = std::function<double(double x, double y)>;

struct mismatch {
  int missing = 0;  // well inside, not painted
  int extra = 0;    // well outside, painted
};

mismatch compare(const bitmap& b, const margin_fn& inside, double tolerance) {
  mismatch m;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      double d = inside(x + 0.5, y + 0.5);
      bool painted = b.at(x, y);
      if (d > tolerance && !painted) ++m.missing;
      if (d < -tolerance && painted) ++m.extra;
    }
  return m;
}

double disc(double x, double y, double cx, double cy, double r) {
  return r - std::hypot(x - cx, y - cy);
}
double box(double x, double y, double x0, double y0, double x1, double y1) {
  return std::min({x - x0, x1 - x, y - y0, y1 - y});
}

struct region_case {
  const char* name;
  std::string body;
  margin_fn inside;
};

void expect_regions(const std::vector<region_case>& cases, int w, int h, double s = 1,
                    double tolerance = 1) {
  for (const region_case& c : cases) {
    bitmap b = render(c.body, w, h, s);
    mismatch m = compare(b, c.inside, tolerance);
    EXPECT_EQ(m.missing, 0) << c.name;
    EXPECT_EQ(m.extra, 0) << c.name;
    EXPECT_GT(b.count(), 0) << c.name;
  }
}

const std::string page_fill = "0 0 moveto 100 0 lineto 100 100 lineto 0 100 lineto fill";
const std::string square_10_60 = "10 10 moveto 60 10 lineto 60 60 lineto 10 60 lineto closepath ";

TEST(GeometryRender, ClipsIntersect) {
  auto rect = [](double x, double y) { return box(x, y, 10, 10, 60, 60); };
  auto circle = [](double x, double y) { return disc(x, y, 60, 60, 30); };
  std::vector<region_case> cases = {
      {"rectangle then circle",
       square_10_60 + "clip newpath 60 60 30 0 360 arc clip newpath " + page_fill,
       [&](double x, double y) { return std::min(rect(x, y), circle(x, y)); }},
      {"circle then rectangle",
       "60 60 30 0 360 arc clip newpath " + square_10_60 + "clip newpath " + page_fill,
       [&](double x, double y) { return std::min(rect(x, y), circle(x, y)); }},
      // A ring under the even-odd rule, inside the square.
      {"eoclip ring",
       square_10_60 + "clip newpath 60 60 30 0 360 arc 60 60 15 0 360 arc " + "eoclip newpath " +
           page_fill,
       [&](double x, double y) {
         return std::min({rect(x, y), circle(x, y), -disc(x, y, 60, 60, 15)});
       }},
      // Two rectangles that overlap in part meet in a rectangle.
      {"rectangle then rectangle",
       square_10_60 + "clip newpath 30 0 moveto 90 0 lineto 90 40 lineto 30 40 lineto clip " +
           "newpath " + page_fill,
       [](double x, double y) { return box(x, y, 30, 10, 60, 40); }},
      {"grestore restores the outer clip",
       square_10_60 + "clip newpath gsave 60 60 30 0 360 arc clip newpath grestore " + page_fill,
       rect},
      // clippath hands back the intersection, which fills like the clip.
      {"clippath",
       square_10_60 + "clip newpath 60 60 30 0 360 arc clip newpath clippath " + "initclip fill",
       [&](double x, double y) { return std::min(rect(x, y), circle(x, y)); }},
      // Many subpaths with slanted sides, cut by a clip that is no rectangle.
      {"circle then diamonds",
       "50 50 35 0 360 arc clip newpath 20 15 80 { /x exch def 20 15 80 { /y exch def "
       "x 6 sub y moveto x y 6 sub lineto x 6 add y lineto x y 6 add lineto closepath } for } "
       "for clip newpath " +
           page_fill,
       [](double x, double y) {
         double best = -1e9;
         for (int cx = 20; cx <= 80; cx += 15)
           for (int cy = 20; cy <= 80; cy += 15)
             best = std::max(best, (6 - std::fabs(x - cx) - std::fabs(y - cy)) / std::sqrt(2.0));
         return std::min(best, disc(x, y, 50, 50, 35));
       }},
      // Three levels: a later clip inside the others is still cut by both.
      {"three clips",
       square_10_60 + "clip newpath 60 60 30 0 360 arc clip newpath " +
           "40 40 20 0 360 arc clip newpath " + page_fill,
       [&](double x, double y) {
         return std::min({rect(x, y), circle(x, y), disc(x, y, 40, 40, 20)});
       }},
  };
  expect_regions(cases, 100, 100);
}

TEST(GeometryRender, ClipOutsideClipPaintsNothing) {
  bitmap b =
      render(square_10_60 + "clip newpath 70 70 10 0 360 arc clip newpath " + page_fill, 100, 100);
  EXPECT_EQ(b.count(), 0);
}

TEST(GeometryRender, FullTurnArcsAreDiscs) {
  auto dot = [](double x, double y) { return disc(x, y, 277.98, 272.59, 5.07); };
  std::vector<region_case> cases = {
      // The truncated angles differ by one unit more than a full turn.
      {"arc", "277.98 272.59 5.07 227.52 587.52 arc fill", dot},
      {"arcn", "277.98 272.59 5.07 587.52 227.52 arcn fill", dot},
      {"two turns", "277.98 272.59 5.07 10 730 arc fill", dot},
  };
  expect_regions(cases, 300, 300);
}

// Centres of the dots of [0 step] along a polyline from its first point.
std::vector<std::pair<double, double>> dots_along(const std::vector<std::pair<double, double>>& pts,
                                                  double step) {
  std::vector<std::pair<double, double>> dots;
  double next = 0, walked = 0;
  for (size_t i = 0; i + 1 < pts.size(); ++i) {
    double dx = pts[i + 1].first - pts[i].first, dy = pts[i + 1].second - pts[i].second;
    double len = std::hypot(dx, dy);
    for (; next <= walked + len + 1e-9; next += step) {
      double t = (next - walked) / len;
      dots.push_back({pts[i].first + dx * t, pts[i].second + dy * t});
    }
    walked += len;
  }
  return dots;
}

margin_fn dots_region(std::vector<std::pair<double, double>> dots, double r) {
  return [dots, r](double x, double y) {
    double best = -1e9;
    for (auto [cx, cy] : dots) best = std::max(best, disc(x, y, cx, cy, r));
    return best;
  };
}

TEST(GeometryRender, DottedLinesStartWithADot) {
  const std::string setup = "[0 14] 0 setdash 1 setlinecap 6 setlinewidth ";
  std::vector<region_case> cases = {
      {"open", setup + "10 50 moveto 90 50 lineto stroke",
       dots_region(dots_along({{10, 50}, {90, 50}}, 14), 3)},
      // 240 units round: the last dot is at 238, and one at the start.
      {"closed", setup + "20 20 moveto 80 20 lineto 80 80 lineto 20 80 lineto closepath stroke",
       dots_region(dots_along({{20, 20}, {80, 20}, {80, 80}, {20, 80}, {20, 20}}, 14), 3)},
      // An offset that lands on the end of the zero-length dash.
      {"offset one period",
       "[0 14] 14 setdash 1 setlinecap 6 setlinewidth " +
           std::string("10 50 moveto 90 50 lineto stroke"),
       dots_region(dots_along({{10, 50}, {90, 50}}, 14), 3)},
  };
  expect_regions(cases, 100, 100);
}

TEST(GeometryRender, ZeroLengthSegmentsMakeNoSpikes) {
  std::vector<region_case> cases = {
      // The closing segment of the circle has no length.
      {"arc closepath", "10 setlinewidth 0 setlinejoin 50 50 30 0 360 arc closepath stroke",
       [](double x, double y) {
         return std::min(disc(x, y, 50, 50, 35), -disc(x, y, 50, 50, 25));
       }},
      // A repeated point in a straight line, and a repeated start.
      {"repeated point",
       "10 setlinewidth 0 setlinejoin 50 10 moveto 50 10 lineto 50 50 lineto 50 50 lineto "
       "50 90 lineto stroke",
       [](double x, double y) { return box(x, y, 45, 10, 55, 90); }},
      // Round caps on a subpath of one point are still a dot.
      {"dot", "10 setlinewidth 1 setlinecap 50 50 moveto 50 50 lineto 50 50 lineto stroke",
       [](double x, double y) { return disc(x, y, 50, 50, 5); }},
  };
  expect_regions(cases, 100, 100);
}

TEST(GeometryRender, PartialArcPieceFollowsTheCircle) {
  // A sector of one inch radius at 300 dpi: a quarter turn and a piece of
  // 73.74 degrees, whose middle a factor of 0.55 pulls 4 pixels inward.
  const double s = 300.0 / 72, r = 300, theta = 163.74 * 3.14159265358979 / 180;
  const double cx = 304, cy = 4;
  bitmap b = render("0 0 moveto 0 0 72 0 163.74 arc closepath fill", 608, 312, s, cx, cy);
  auto sector = [&](double x, double y) {
    double dx = x - cx, dy = y - cy;
    return std::min({r - std::hypot(dx, dy), dy, std::sin(theta) * dx - std::cos(theta) * dy});
  };
  // Half a pixel for the curve, a little for the flattening.
  mismatch m = compare(b, sector, 0.75);
  EXPECT_EQ(m.missing, 0);
  EXPECT_EQ(m.extra, 0);
}

TEST(GeometryRender, VeryWideLines) {
  auto all = [](double, double) { return 100.0; };
  std::vector<region_case> cases;
  for (const char* width : {"1e5", "1e6", "1e7", "1e30"}) {
    cases.push_back(
        {width, std::string("1 setlinecap ") + width + " setlinewidth 0 0 moveto 1 1 lineto stroke",
         all});
    cases.push_back({width,
                     std::string("2 setlinecap ") + width +
                         " setlinewidth 50 50 moveto 60 50 lineto 60 60 lineto stroke",
                     all});
  }
  // Butt ends: only the band across the segment, 0 <= x + y <= 2.
  cases.push_back({"butt", "1e7 setlinewidth 0 0 moveto 1 1 lineto stroke", [](double x, double y) {
                     return std::min(x + y, 2 - (x + y)) / std::sqrt(2.0);
                   }});
  // A segment off the page whose join and neighbour cover the page below
  // y = 60: the join corner is 500,000 units away.
  cases.push_back({"join", "1e6 setlinewidth -100 50 moveto -90 50 lineto -90 60 lineto stroke",
                   [](double, double y) { return 60 - y; }});
  expect_regions(cases, 100, 100);
}

}  // namespace
