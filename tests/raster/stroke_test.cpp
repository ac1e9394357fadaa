// Stroke geometry by pixel counts and telling pixels, on the recording
// device at 72 dpi (user (x, y) is device (x, 200 - y)).
#include "raster/stroke.h"

#include <cmath>

#include "graphics/line_params.h"
#include "graphics/paint.h"
#include "graphics/path_build.h"
#include "raster/fill.h"
#include "tests/raster/paint_fixture.h"

namespace {

using paint_test::PaintTest;

class StrokeTest : public PaintTest {
 protected:
  bool user_ink(double x, double y) const {
    return at(static_cast<int>(x), static_cast<int>(height - y)) == 1;
  }
  void line(double x0, double y0, double x1, double y1) {
    ASSERT_EQ(yv_moveto(pgs, x0, y0), 0);
    ASSERT_EQ(yv_lineto(pgs, x1, y1), 0);
  }
  int stroke() {
    clear();
    EXPECT_EQ(yx_stroke_path(pgs->path, &ink, pgs), 0);
    return count_ink();
  }
};

TEST_F(StrokeTest, CapsOfAHorizontalLine) {
  yv_setlinewidth(pgs, 10);
  line(20, 50, 120, 50);
  struct {
    int cap;
    double area, tolerance;
  } cases[] = {{0, 1000, 0}, {2, 1100, 0}, {1, 1000 + M_PI * 25, 10}};
  for (auto& c : cases) {
    yv_setlinecap(pgs, c.cap);
    EXPECT_NEAR(stroke(), c.area, c.tolerance) << "cap " << c.cap;
  }
}

TEST_F(StrokeTest, ZeroLengthSegmentIsADotOnlyWithRoundCaps) {
  yv_setlinewidth(pgs, 20);
  yv_setflat(pgs, 0.2);  // chords of at most 0.2 pixel under the arc
  line(100, 100, 100, 100);
  yv_setlinecap(pgs, 1);
  EXPECT_NEAR(stroke(), M_PI * 100, M_PI * 100 * 0.03);
  EXPECT_TRUE(user_ink(100.5, 100.5));
  yv_setlinecap(pgs, 0);
  EXPECT_EQ(stroke(), 0);
}

TEST_F(StrokeTest, ClosedSquareStartsWithoutCap) {
  yv_setlinewidth(pgs, 10);
  yv_setlinecap(pgs, 2);
  yv_setlinejoin(pgs, 2);  // bevel: a corner reaches its far point only through a cap
  auto square = [&](bool closed) {
    yv_newpath(pgs);
    line(50, 50, 150, 50);
    yv_lineto(pgs, 150, 150);
    yv_lineto(pgs, 50, 150);
    if (closed) {
      yv_closepath(pgs);
    } else {
      yv_lineto(pgs, 50, 50);
    }
  };
  square(true);
  stroke();
  EXPECT_FALSE(user_ink(45.5, 45.5));
  EXPECT_TRUE(user_ink(50.5, 45.5));
  square(false);
  stroke();
  EXPECT_TRUE(user_ink(45.5, 45.5));  // both ends project over the corner
  EXPECT_TRUE(user_ink(45.5, 54.5));
  EXPECT_TRUE(user_ink(54.5, 45.5));
}

TEST_F(StrokeTest, MiterLimitAroundTheRightAngle) {
  yv_setlinewidth(pgs, 10);
  line(50, 50, 150, 50);
  yv_lineto(pgs, 150, 150);
  struct {
    double limit;
    bool mitred;
  } cases[] = {{1.414, false}, {1.41421, true}, {10, true}};
  for (auto& c : cases) {
    ASSERT_EQ(yv_setmiterlimit(pgs, c.limit), 0);
    stroke();
    EXPECT_EQ(user_ink(154.5, 45.5), c.mitred) << c.limit;
    EXPECT_TRUE(user_ink(151, 47));  // inside the bevel either way
  }
}

TEST_F(StrokeTest, ThinLinesInsideRectangularClipNeedNoFill) {
  yv_setlinewidth(pgs, 1);
  line(10, 10, 110, 10);
  EXPECT_EQ(stroke(), 100);
  ASSERT_EQ(dev.calls.size(), 1u);
  EXPECT_EQ(dev.calls[0].proc, "fill_rect");
  // Diagonal: offered to the device's line procedure first.
  yv_newpath(pgs);
  line(10, 10, 60, 40);
  stroke();
  EXPECT_EQ(dev.calls[0].proc, "stroke_line");
  EXPECT_EQ(count_ink(), 50);  // one pixel per column
}

TEST_F(StrokeTest, ReflectingMatricesKeepCapsAndJoinsOutside) {
  const double m[4][2] = {{2, 2}, {-2, 2}, {2, -2}, {-2, -2}};
  for (auto& s : m) {
    yv_initmatrix(pgs);
    yv_translate(pgs, 100, 100);
    yv_scale(pgs, s[0], s[1]);
    yv_setlinewidth(pgs, 4);
    yv_setlinecap(pgs, 2);
    yv_setlinejoin(pgs, 0);
    yv_newpath(pgs);
    line(0, 0, 30, 0);
    yv_lineto(pgs, 30, 30);
    // User area: 34 x 4 for the first leg with its cap and miter, 4 x 30
    // for the second with its cap; four device pixels per user unit.
    EXPECT_EQ(stroke(), 256 * 4) << s[0] << " " << s[1];
  }
}

TEST_F(StrokeTest, NonUniformScaleWidensPerpendicularInUserSpace) {
  yv_scale(pgs, 3, 1);
  yv_setlinewidth(pgs, 4);
  line(10, 50, 40, 50);  // horizontal: 90 pixels long, 4 high
  EXPECT_EQ(stroke(), 90 * 4);
  yv_newpath(pgs);
  line(20, 20, 20, 60);  // vertical: 40 long, 12 wide
  EXPECT_EQ(stroke(), 40 * 12);
}

TEST_F(StrokeTest, StrokepathFillsLikeStroke) {
  yv_setlinewidth(pgs, 7);
  yv_setlinejoin(pgs, 1);
  yv_setlinecap(pgs, 1);
  ASSERT_EQ(yv_moveto(pgs, 30, 30), 0);
  ASSERT_EQ(yv_curveto(pgs, 60, 160, 120, 10, 170, 150), 0);
  ASSERT_EQ(yv_lineto(pgs, 40, 120), 0);
  int stroked = stroke();
  EXPECT_GT(stroked, 1000);
  std::vector<uint32_t> expected = dev.pixels;
  ASSERT_EQ(yv_strokepath(pgs), 0);
  EXPECT_GT(pgs->path->subpath_count, 3);
  clear();
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), 0);
  EXPECT_EQ(dev.pixels, expected);
}

TEST_F(StrokeTest, StrokeEmptiesThePath) {
  yv_setlinewidth(pgs, 3);
  line(10, 10, 50, 50);
  ASSERT_EQ(yv_stroke(pgs), 0);
  EXPECT_FALSE(yx_path_has_segments(pgs->path));
  EXPECT_FALSE(pgs->path->position_valid);
}

// [3 2] offset 1 on a closed 10 x 10 square: 40 units of perimeter, the
// dashes at 4-7, 9-12, ..., 34-37 and one from 39 through the start corner
// to 2.
TEST_F(StrokeTest, DashesOfAClosedSquare) {
  const float pattern[] = {3, 2};
  ASSERT_EQ(yv_setdash(pgs, pattern, 2, 1), 0);
  line(0, 0, 10, 0);
  yv_lineto(pgs, 10, 10);
  yv_lineto(pgs, 0, 10);
  yv_closepath(pgs);
  yx_path dashes;
  yx_path_init(&dashes, pgs->alloc_proc, pgs->free_proc);
  ASSERT_EQ(yx_dash_subpath(pgs->path->first, &dashes, pgs), 0);
  std::vector<std::vector<yv_point>> subpaths;
  for (const yx_segment* s = dashes.first; s; s = s->next) {
    if (s->type == s_start) subpaths.emplace_back();
    subpaths.back().push_back({s->pt.x / 4096.0f, height - s->pt.y / 4096.0f});
  }
  yx_path_release(&dashes);
  ASSERT_EQ(subpaths.size(), 8u);
  auto expect_points = [](const std::vector<yv_point>& got, std::vector<yv_point> want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      EXPECT_NEAR(got[i].x, want[i].x, 0.001) << i;
      EXPECT_NEAR(got[i].y, want[i].y, 0.001) << i;
    }
  };
  expect_points(subpaths[0], {{4, 0}, {7, 0}});
  expect_points(subpaths[1], {{9, 0}, {10, 0}, {10, 2}});
  expect_points(subpaths[7], {{0, 1}, {0, 0}, {2, 0}});
}

TEST(StrokeMiter, IntersectionOrCornerUnchanged) {
  fixed_point out{};
  ASSERT_TRUE(yx_miter_point({0, 0}, {10, 0}, {100, 100}, {0, -10}, &out));
  EXPECT_EQ(out.x, 100);
  EXPECT_EQ(out.y, 0);
  fixed_point kept{7, 7};
  EXPECT_FALSE(yx_miter_point({0, 0}, {10, 0}, {0, 100}, {-20, 0}, &kept));
  EXPECT_EQ(kept.x, 7);
}

}  // namespace
