// Path construction in user space: lines and curves through the matrix,
// arcs, arcto, flattenpath, pathbbox, enumeration.
#include <gtest/gtest.h>

#include <cmath>

#include "interp/errors.h"
#include "tests/graphics/gfx_fixture.h"

namespace {

using gfx_test::enumerate;
using gfx_test::GraphicsTest;
using gfx_test::path_element;

// Equals four fixed-point units of 1/4096, which leaves room for the rounding of stored
// coordinates.
constexpr double tol = 1.0 / 1024;

void expect_point(const yv_point& p, double x, double y, const char* what) {
  EXPECT_NEAR(p.x, x, tol) << what;
  EXPECT_NEAR(p.y, y, tol) << what;
}

// Lets a test compare the whole shape of a path in one ASSERT before it indexes single elements.
std::vector<int> kinds(const std::vector<path_element>& path) {
  std::vector<int> out;
  for (const auto& e : path) out.push_back(e.kind);
  return out;
}

TEST_F(GraphicsTest, ConstructionAndEnumerationInUserSpace) {
  // With a scale in force, device and user coordinates differ, so a missing transform in either
  // direction would show.
  yv_scale(pgs, 2, 2);
  EXPECT_EQ(yv_rmoveto(pgs, 1, 1), e_nocurrentpoint);
  EXPECT_EQ(yv_rlineto(pgs, 1, 1), e_nocurrentpoint);
  EXPECT_EQ(yv_lineto(pgs, 1, 1), e_nocurrentpoint);
  yv_point cp;
  EXPECT_EQ(yv_currentpoint(pgs, &cp), e_nocurrentpoint);
  ASSERT_EQ(yv_moveto(pgs, 1, 2), 0);
  ASSERT_EQ(yv_rlineto(pgs, 3, 0), 0);
  // All three offsets count from the current point (4, 2), not from one another, which gives (5,
  // 2), (5, 3) and (4, 3).
  ASSERT_EQ(yv_rcurveto(pgs, 1, 0, 1, 1, 0, 1), 0);
  ASSERT_EQ(yv_closepath(pgs), 0);
  ASSERT_EQ(yv_rmoveto(pgs, 0.5, 0.5), 0);
  ASSERT_EQ(yv_currentpoint(pgs, &cp), 0);
  // closepath returns the current point to the subpath's start (1, 2), and the relative move
  // starts from there.
  expect_point(cp, 1.5, 2.5, "after close and rmoveto");
  auto path = enumerate(pgs);
  // The move after closepath has drawn nothing yet and is not reported.
  ASSERT_EQ(kinds(path), (std::vector<int>{pe_moveto, pe_lineto, pe_curveto, pe_closepath}));
  expect_point(path[1].pts[0], 4, 2, "line");
  expect_point(path[2].pts[0], 5, 2, "control 1");
  expect_point(path[2].pts[1], 5, 3, "control 2");
  expect_point(path[2].pts[2], 4, 3, "curve end");
  EXPECT_EQ(pgs->path->current_point.x, 3 * 4096 * 2 / 2);  // 1.5 user units, scale 2
  ASSERT_EQ(yv_newpath(pgs), 0);
  EXPECT_TRUE(enumerate(pgs).empty());
  EXPECT_FALSE(pgs->path->position_valid);
}

TEST_F(GraphicsTest, FullCircleIsAMoveAndFourCurves) {
  // 720 degrees must give the same single turn as 360, with no second lap and no empty fifth
  // curve.
  for (double end : {360.0, 720.0}) {
    yv_newpath(pgs);
    ASSERT_EQ(yv_arc(pgs, 0, 0, 10, 0, end), 0);
    auto path = enumerate(pgs);
    ASSERT_EQ(kinds(path),
              (std::vector<int>{pe_moveto, pe_curveto, pe_curveto, pe_curveto, pe_curveto}))
        << end;
    expect_point(path[0].pts[0], 10, 0, "start");
    expect_point(path[1].pts[2], 0, 10, "quarter");
    expect_point(path[2].pts[2], -10, 0, "half");
    expect_point(path[3].pts[2], 0, -10, "three quarters");
    expect_point(path[4].pts[2], 10, 0, "last piece, exactly 90 degrees");
    // Control points at 0.55 of the way to the corner (10, 10).
    expect_point(path[1].pts[0], 10, 5.5, "control 1");
    expect_point(path[1].pts[1], 5.5, 10, "control 2");
  }
}

TEST_F(GraphicsTest, EqualAnglesGiveOneCurveOfZeroExtent) {
  ASSERT_EQ(yv_arc(pgs, 0, 0, 10, 45, 45), 0);
  auto path = enumerate(pgs);
  ASSERT_EQ(kinds(path), (std::vector<int>{pe_moveto, pe_curveto}));
  for (const yv_point& p : path[1].pts) expect_point(p, path[0].pts[0].x, path[0].pts[0].y, "zero");
  // With a current point the start is joined by a line.
  ASSERT_EQ(yv_arc(pgs, 20, 0, 10, 45, 45), 0);
  // Elements 0 and 1 belong to the first arc, so element 2 is the line from its end to the start
  // of the second.
  EXPECT_EQ(enumerate(pgs)[2].kind, pe_lineto);
}

TEST_F(GraphicsTest, ClockwiseQuarterIsTheLastPieceOnly) {
  ASSERT_EQ(yv_arcn(pgs, 0, 0, 10, 90, 0), 0);
  auto path = enumerate(pgs);
  ASSERT_EQ(kinds(path), (std::vector<int>{pe_moveto, pe_curveto}));
  expect_point(path[0].pts[0], 0, 10, "start");
  expect_point(path[1].pts[0], 5.5, 10, "control 1");
  expect_point(path[1].pts[2], 10, 0, "end");
}

// Checks the number of curves, one for each started quarter turn, and the end point. From 300 to
// -300 counterclockwise, the end is the same direction as 420, so the sweep is 120 degrees: one
// curve of 90 and one of 30.
TEST_F(GraphicsTest, ArcSweepsStayWithinOneTurnWhateverTheSigns) {
  struct sweep_case {
    bool clockwise;
    double a1, a2;
    size_t curves;
    double end_degrees;
  };
  const sweep_case cases[] = {
      {false, 300, -300, 2, 60},  // sweep 120
      {false, -300, 300, 4, 60},  // 600 degrees as given: one full turn
      {true, -300, 300, 2, 300},  // clockwise 120
      {true, 300, -300, 4, 300},  // clockwise, 600 as given: one full turn
      {false, -90, 0, 1, 0},     {true, 0, -90, 1, -90},
  };
  for (const auto& c : cases) {
    // Without an empty path the arc would begin with a joining line instead of a move, and the
    // count of curves + 1 would no longer hold.
    yv_newpath(pgs);
    ASSERT_EQ(c.clockwise ? yv_arcn(pgs, 0, 0, 10, c.a1, c.a2) : yv_arc(pgs, 0, 0, 10, c.a1, c.a2),
              0);
    auto path = enumerate(pgs);
    EXPECT_EQ(path.size(), c.curves + 1) << c.a1 << " " << c.a2;
    double r = c.end_degrees * M_PI / 180;
    expect_point(path.back().pts[2], 10 * std::cos(r), 10 * std::sin(r), "end");
  }
}

TEST_F(GraphicsTest, ArcErrors) {
  EXPECT_EQ(yv_arc(pgs, 0, 0, -1, 0, 90), e_rangecheck);
  EXPECT_EQ(yv_arcn(pgs, 0, 0, -1, 0, 90), e_rangecheck);
  EXPECT_EQ(yv_arcto(pgs, 1, 1, 2, 2, 1, nullptr), e_nocurrentpoint);
  yv_moveto(pgs, 0, 0);
  // A negative radius gives undefinedresult here, whereas arc and arcn answer with rangecheck.
  EXPECT_EQ(yv_arcto(pgs, 1, 1, 2, 2, -1, nullptr), e_undefinedresult);
  EXPECT_EQ(yv_reversepath(pgs), e_undefined);
  // The failed calls leave the current point in place.
  EXPECT_TRUE(pgs->path->position_valid);
}

TEST_F(GraphicsTest, ArctoTangentPoints) {
  ASSERT_EQ(yv_moveto(pgs, 0, 0), 0);
  float t[4];
  // The corner at (10, 0) is a right angle, so both tangent points lie one radius away from it:
  // (10 - 2, 0) and (10, 0 + 2).
  ASSERT_EQ(yv_arcto(pgs, 10, 0, 10, 10, 2, t), 0);
  EXPECT_NEAR(t[0], 8, 1e-5);
  EXPECT_NEAR(t[1], 0, 1e-5);
  EXPECT_NEAR(t[2], 10, 1e-5);
  EXPECT_NEAR(t[3], 2, 1e-5);
  auto path = enumerate(pgs);
  ASSERT_EQ(kinds(path), (std::vector<int>{pe_moveto, pe_lineto, pe_curveto}));
  expect_point(path[1].pts[0], 8, 0, "line to the first tangent point");
  expect_point(path[2].pts[0], 8 + 2 * 0.55, 0, "control toward the corner");
  expect_point(path[2].pts[2], 10, 2, "second tangent point");
}

TEST_F(GraphicsTest, ArctoWithCollinearPointsDrawsALine) {
  ASSERT_EQ(yv_moveto(pgs, 0, 0), 0);
  float t[4];
  // Three points on one line leave no corner to round. The path just runs to (5, 5), and both
  // tangent points are reported as that corner.
  ASSERT_EQ(yv_arcto(pgs, 5, 5, 10, 10, 3, t), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(t[i], 5.0f);
  auto path = enumerate(pgs);
  ASSERT_EQ(kinds(path), (std::vector<int>{pe_moveto, pe_lineto}));
  expect_point(path[1].pts[0], 5, 5, "corner");
}

TEST_F(GraphicsTest, FlattenpathReplacesCurvesByLines) {
  ASSERT_EQ(yv_moveto(pgs, 0, 0), 0);
  ASSERT_EQ(yv_lineto(pgs, 10, 0), 0);
  yx_subpath* before = pgs->path->first;
  ASSERT_EQ(yv_flattenpath(pgs), 0);  // no curves: untouched
  // The same first subpath pointer shows that the path was not rebuilt.
  EXPECT_EQ(pgs->path->first, before);
  ASSERT_EQ(yv_arc(pgs, 0, 0, 100, 0, 90), 0);
  ASSERT_EQ(yv_flattenpath(pgs), 0);
  EXPECT_EQ(pgs->path->curve_count, 0);
  // Two lines, one drawn and one joining the arc, come before the curve. More than 5 segments in
  // total means that the curve became at least four lines.
  EXPECT_GT(pgs->path->segment_count, 5);
  for (const auto& e : enumerate(pgs)) EXPECT_NE(e.kind, pe_curveto);
  yv_point cp;
  yv_currentpoint(pgs, &cp);
  expect_point(cp, 0, 100, "end of the arc");
}

TEST_F(GraphicsTest, PathbboxIsInUserSpaceAndIncludesControlPoints) {
  float box[4];
  EXPECT_EQ(yv_pathbbox(pgs, box), e_nocurrentpoint);
  yv_translate(pgs, 100, 100);
  yv_scale(pgs, 2, 4);
  ASSERT_EQ(yv_moveto(pgs, 1, 1), 0);
  // A lone move already has a box, of zero size at that point.
  ASSERT_EQ(yv_pathbbox(pgs, box), 0);
  EXPECT_NEAR(box[0], 1, tol);
  EXPECT_NEAR(box[3], 1, tol);
  ASSERT_EQ(yv_curveto(pgs, 0, 5, 4, 5, 3, 1), 0);
  ASSERT_EQ(yv_pathbbox(pgs, box), 0);
  EXPECT_NEAR(box[0], 0, tol);
  EXPECT_NEAR(box[1], 1, tol);
  EXPECT_NEAR(box[2], 4, tol);
  // The curve itself only rises to y = 4, at (1 + 15 + 15 + 1) / 8; the 5 comes from its control
  // points.
  EXPECT_NEAR(box[3], 5, tol);
}

TEST_F(GraphicsTest, EnumerationSurvivesChangesToTheCurrentPath) {
  yv_moveto(pgs, 0, 0);
  yv_lineto(pgs, 1, 0);
  yv_lineto(pgs, 1, 1);
  yv_path_enum e;
  // From here on the enumeration must not depend on the current path's segments, which are freed
  // and replaced halfway through; it still owes two lines of the old path. Each init is paired
  // with a release.
  ASSERT_EQ(yv_path_enum_init(pgs, &e), 0);
  yv_point pts[3];
  EXPECT_EQ(yv_path_enum_next(&e, pts), pe_moveto);
  yv_newpath(pgs);  // frees the current path's segments
  yv_moveto(pgs, 5, 5);
  yv_lineto(pgs, 6, 6);
  EXPECT_EQ(yv_path_enum_next(&e, pts), pe_lineto);
  expect_point(pts[0], 1, 0, "from the path as it was");
  EXPECT_EQ(yv_path_enum_next(&e, pts), pe_lineto);
  EXPECT_EQ(yv_path_enum_next(&e, pts), pe_done);
  yv_path_enum_release(&e);
}

}  // namespace
