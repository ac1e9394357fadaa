// Paths: building, counts, sharing, bounding boxes, the rectangle test,
// copying and flattening.
#include "raster/path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "interp/errors.h"

namespace {

// A heap that counts live blocks and can fail the Nth request.
struct counting_heap {
  long live = 0;
  // Counted only while fail_at is set, because the test in heap_alloc stops at a zero fail_at.
  long requests = 0;
  long fail_at = 0;
};
// Global because the path's two callbacks get no context argument; SetUp resets it, so no count
// carries over between tests.
counting_heap heap;

void* heap_alloc(unsigned count, unsigned size, const char*) {
  // Exactly one request fails, the one whose number equals fail_at; later ones succeed again. The
  // failed one is not added to live.
  if (heap.fail_at && ++heap.requests == heap.fail_at) return nullptr;
  ++heap.live;
  return std::malloc(static_cast<size_t>(count) * size);
}
void heap_free(void* p, unsigned, unsigned, const char*) {
  --heap.live;
  std::free(p);
}

// TearDown releases path and then expects no live block. A test that passes the segments to
// another record must therefore put the owning record back into path before it ends.
class PathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    heap = counting_heap{};
    yx_path_init(&path, heap_alloc, heap_free);
  }
  void TearDown() override {
    yx_path_release(&path);
    EXPECT_EQ(heap.live, 0) << "segments leaked";
  }
  // Numbers requests from this call on, so fail_after(2) lets the next one through and fails the
  // one after it. Set fail_at back to 0 before allocating again.
  void fail_after(long n) {
    heap.requests = 0;
    heap.fail_at = n;
  }
  yx_path path;
};

struct seg_view {
  uint16_t type;
  fixed x, y;
};
// Follows the next links across all subpaths. A move that nothing has followed yet is not in the
// list, so it does not appear here.
std::vector<seg_view> segments(const yx_path& p) {
  std::vector<seg_view> out;
  for (const yx_segment* s = p.first; s; s = s->next) out.push_back({s->type, s->pt.x, s->pt.y});
  return out;
}

TEST_F(PathTest, MovesLinesAndClosesKeepTheCountsAndSubpaths) {
  EXPECT_EQ(yx_path_add_line(&path, 1, 1), e_nocurrentpoint);
  EXPECT_EQ(yx_path_add_relative_point(&path, 1, 1), e_nocurrentpoint);
  yx_path_add_point(&path, 5, 5);
  yx_path_add_point(&path, 10, 20);            // replaces the first move
  EXPECT_EQ(yx_path_close_subpath(&path), 0);  // after a move: nothing
  ASSERT_EQ(yx_path_add_line(&path, 30, 20), 0);
  ASSERT_EQ(yx_path_close_subpath(&path), 0);
  EXPECT_EQ(yx_path_close_subpath(&path), 0);  // second close: nothing
  EXPECT_EQ(path.current_point.x, 10);
  // After a close the current point is back at (10, 20), and a line from there opens a second
  // subpath with a start segment of its own at that point.
  ASSERT_EQ(yx_path_add_line(&path, 10, 0), 0);  // new subpath at the closed start
  EXPECT_EQ(path.subpath_count, 2);
  // Start segments are not counted: line, close and line make 3, while the list holds 5 nodes.
  EXPECT_EQ(path.segment_count, 3);
  auto s = segments(path);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].type, s_start);
  EXPECT_EQ(s[0].x, 10);
  EXPECT_EQ(s[0].y, 20);
  EXPECT_EQ(s[2].type, s_close);
  EXPECT_EQ(s[3].type, s_start);
  EXPECT_EQ(s[3].x, 10);
  EXPECT_EQ(s[3].y, 20);
  // The closing segment counts as a line of its subpath, next to the one drawn.
  EXPECT_EQ(path.first->line_count, 2);
  EXPECT_TRUE(path.first->is_closed);
  EXPECT_EQ(path.current_subpath->last->type, s_line);
}

// The list holds a start, three lines and a close, and the first line goes up the left side: (0,
// 0), (0, 50), (100, 50), (100, 0). The start is left out of the count, hence 4.
TEST_F(PathTest, RectangleIsOneSubpathOfFourSegments) {
  ASSERT_EQ(yx_path_add_rectangle(&path, 0, 0, 100, 50), 0);
  EXPECT_EQ(path.subpath_count, 1);
  EXPECT_EQ(path.segment_count, 4);
  auto s = segments(path);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[1].x, 0);
  EXPECT_EQ(s[1].y, 50);
  EXPECT_EQ(s[3].x, 100);
  EXPECT_EQ(s[3].y, 0);
}

TEST_F(PathTest, RectangleTestAcceptsBothOrientationsOnly) {
  struct rect_case {
    const char* what;
    std::vector<fixed_point> pts;
    bool close;
    int expected;
  };
  // The accepted cases have exactly three lines and a close, with each side along an axis. A
  // fourth line back to the start is refused even though the outline is the same, whereas a zero
  // width is allowed.
  const rect_case cases[] = {
      {"counter-clockwise", {{0, 0}, {0, 50}, {100, 50}, {100, 0}}, true, 1},
      {"clockwise", {{100, 50}, {200, 50}, {200, 0}, {100, 0}}, true, 1},
      {"zero width", {{7, 0}, {7, 9}, {7, 9}, {7, 0}}, true, 1},
      {"four lines and a close", {{0, 0}, {0, 50}, {100, 50}, {100, 0}, {0, 0}}, true, 0},
      {"open", {{0, 0}, {0, 50}, {100, 50}, {100, 0}, {0, 0}}, false, 0},
      {"skewed", {{0, 0}, {1, 50}, {100, 50}, {100, 0}}, true, 0},
  };
  for (const auto& c : cases) {
    yx_path p;
    yx_path_init(&p, heap_alloc, heap_free);
    yx_path_add_point(&p, c.pts[0].x, c.pts[0].y);
    for (size_t i = 1; i < c.pts.size(); ++i)
      ASSERT_EQ(yx_path_add_line(&p, c.pts[i].x, c.pts[i].y), 0);
    if (c.close) yx_path_close_subpath(&p);
    fixed_rect box{};
    EXPECT_EQ(yx_path_is_rectangle(&p, &box), c.expected) << c.what;
    if (c.expected) {
      // Points 0 and 2 are opposite corners in either direction. For the clockwise case they are
      // (100, 50) and (200, 0), so the box starts at x = 100 and ends at y = 50.
      EXPECT_EQ(box.p.x, std::min(c.pts[0].x, c.pts[2].x)) << c.what;
      EXPECT_EQ(box.q.y, std::max(c.pts[0].y, c.pts[2].y)) << c.what;
    }
    yx_path_release(&p);
  }
}

TEST_F(PathTest, BoundingBoxTakesControlPointsAndExtendsItsCache) {
  fixed_rect box;
  EXPECT_EQ(yx_path_bbox(&path, &box), e_nocurrentpoint);
  yx_path_add_point(&path, 3, 4);
  // A lone move gives a box of no size at its point.
  ASSERT_EQ(yx_path_bbox(&path, &box), 0);
  EXPECT_EQ(box.p.x, 3);
  EXPECT_EQ(box.q.y, 4);
  // The box takes in the control points (0, 100) and (10, -50) themselves, so it may be larger
  // than the curve but never cuts it off.
  ASSERT_EQ(yx_path_add_curve(&path, 0, 100, 10, -50, 6, 4), 0);
  ASSERT_EQ(yx_path_bbox(&path, &box), 0);
  EXPECT_EQ(box.p.x, 0);
  EXPECT_EQ(box.p.y, -50);
  EXPECT_EQ(box.q.x, 10);
  EXPECT_EQ(box.q.y, 100);
  // Extend: the cached part is not re-read, so altering an already covered
  // segment behind the cache's back stays invisible...
  path.first->next->pt.x = -1000;
  ASSERT_EQ(yx_path_add_line(&path, 20, 5), 0);
  ASSERT_EQ(yx_path_bbox(&path, &box), 0);
  EXPECT_EQ(box.q.x, 20);
  EXPECT_EQ(box.p.x, 0);
  // ...while a fresh computation sees it.
  path.first->next->pt.x = 6;
  // bbox_through marks how far the cached box reaches; null discards the cache, so the next call
  // reads every segment again. The altered point has been put back first, so both results must
  // agree.
  path.bbox_through = nullptr;
  fixed_rect fresh;
  ASSERT_EQ(yx_path_bbox(&path, &fresh), 0);
  EXPECT_EQ(fresh.p.x, box.p.x);
  EXPECT_EQ(fresh.q.x, box.q.x);
  EXPECT_EQ(fresh.p.y, box.p.y);
  EXPECT_EQ(fresh.q.y, box.q.y);
}

TEST_F(PathTest, SharedSegmentsAreCopiedBeforeAChangeAndNeverFreed) {
  yx_path_add_point(&path, 0, 0);
  yx_path_share(&path);
  // With nothing in the list yet there is nothing to protect, so the flag stays clear.
  EXPECT_FALSE(path.shares_segments);  // a move alone has no segments
  ASSERT_EQ(yx_path_add_line(&path, 10, 0), 0);
  ASSERT_EQ(yx_path_add_line(&path, 10, 10), 0);
  // Copied before the share, so other's flag is clear and it stays the one record that may free
  // the segments.
  yx_path other = path;  // keeps ownership, as a saved state does
  yx_path_share(&path);
  long blocks = heap.live;
  yx_path_release(&path);
  EXPECT_EQ(heap.live, blocks);  // shared: nothing freed
  // The release has left the shared record usable. This line first duplicates the two existing
  // lines into blocks of path's own and then adds a third, so path counts 3 while other keeps 2.
  ASSERT_EQ(yx_path_add_line(&path, 0, 10), 0);
  EXPECT_FALSE(path.shares_segments);
  EXPECT_NE(path.first, other.first);
  EXPECT_EQ(path.segment_count, 3);
  EXPECT_EQ(other.segment_count, 2);
  // Had the new line been linked to the shared list, the owner's last segment would now have a
  // successor.
  EXPECT_EQ(other.current_subpath->last->next, nullptr);
  yx_path_release(&path);
  EXPECT_EQ(segments(other).size(), 3u);  // intact
  // The owning record goes back into path, so that TearDown frees the original segments.
  path = other;
}

TEST_F(PathTest, FailedUnshareLeavesThePathSharedAndUnchanged) {
  yx_path_add_point(&path, 0, 0);
  ASSERT_EQ(yx_path_add_line(&path, 10, 0), 0);
  yx_path owner = path;
  yx_path_share(&path);
  fail_after(2);  // the copy's first segment works, its second fails
  // Adding to a shared path copies its list first. When that copy fails the line must not be
  // added, and the record must still point at the owner's segments with its flag set; clearing it
  // early would let two records free one list.
  EXPECT_EQ(yx_path_add_line(&path, 5, 5), e_limitcheck);
  EXPECT_TRUE(path.shares_segments);
  EXPECT_EQ(path.first, owner.first);
  EXPECT_EQ(path.segment_count, 1);
  heap.fail_at = 0;
  // owner was taken before the share, so its flag is clear and TearDown frees the list through it.
  path = owner;
}

TEST_F(PathTest, CopyKeepsATrailingMove) {
  yx_path_add_point(&path, 0, 0);
  ASSERT_EQ(yx_path_add_line(&path, 10, 0), 0);
  yx_path_add_point(&path, 50, 60);
  // Passed in without initialising it, so yx_path_copy must fill in everything that the later add
  // and release use.
  yx_path copy;
  ASSERT_EQ(yx_path_copy(&path, &copy), 0);
  // The trailing move is not a segment, so the copy has to carry it in the record's other fields.
  // Only this line turns it into a start at (50, 60), giving start, line, start, line.
  ASSERT_EQ(yx_path_add_line(&copy, 70, 60), 0);
  auto s = segments(copy);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_EQ(s[2].type, s_start);
  EXPECT_EQ(s[2].x, 50);
  EXPECT_EQ(s[2].y, 60);
  EXPECT_EQ(copy.subpath_count, 2);
  yx_path_release(&copy);
}

TEST_F(PathTest, FailedCopyIntoItselfLeavesTheRecordAsItWas) {
  yx_path_add_point(&path, 0, 0);
  for (int i = 1; i <= 4; ++i) ASSERT_EQ(yx_path_add_line(&path, i * 10, i), 0);
  yx_path before = path;
  long blocks = heap.live;
  // The copy needs five segments, a start and four lines, so the third request fails with two
  // already allocated. Source and destination are one record, so it may only be overwritten once
  // the copy is complete.
  fail_after(3);
  EXPECT_EQ(yx_path_copy(&path, &path), e_limitcheck);
  heap.fail_at = 0;
  EXPECT_EQ(heap.live, blocks);  // the partial copy was released
  EXPECT_EQ(path.first, before.first);
  EXPECT_EQ(path.segment_count, before.segment_count);
  EXPECT_EQ(path.current_point.x, 40);
}

TEST_F(PathTest, SixteenBitCountsRefuseToWrap) {
  yx_path_add_point(&path, 0, 0);
  // One move and 65535 lines bring the count to the largest 16-bit value. One more would wrap it
  // to 0, so both the next line and the close, which adds a segment as well, must be refused.
  for (int i = 0; i < 0xFFFF; ++i) ASSERT_EQ(yx_path_add_line(&path, i & 1, 0), 0);
  EXPECT_EQ(path.segment_count, 0xFFFF);
  EXPECT_EQ(yx_path_add_line(&path, 0, 0), e_limitcheck);
  EXPECT_EQ(yx_path_close_subpath(&path), e_limitcheck);
  EXPECT_EQ(path.segment_count, 0xFFFF);
}

TEST_F(PathTest, AssignHandsTheListOverShared) {
  yx_path_add_point(&path, 0, 0);
  ASSERT_EQ(yx_path_add_line(&path, 1, 1), 0);
  yx_path dest;
  yx_path_init(&dest, heap_alloc, heap_free);
  yx_path_add_point(&dest, 5, 5);
  ASSERT_EQ(yx_path_add_line(&dest, 6, 6), 0);
  // Ownership moves to dest, while path keeps pointing at the same list but is marked as shared.
  // Releasing path then frees nothing, and dest must outlive any use of it.
  yx_path_assign(&path, &dest);  // dest's own segments are released
  EXPECT_EQ(dest.first, path.first);
  EXPECT_TRUE(path.shares_segments);
  yx_path_release(&path);  // shared: frees nothing
  EXPECT_EQ(segments(dest).size(), 2u);
  // Hands ownership back to path, so that the list is freed exactly once, in TearDown.
  path = dest;
}

TEST_F(PathTest, TranslateMovesEveryPointButNotTheRectBox) {
  path.rect_box = {{1, 1}, {2, 2}};
  yx_path_add_point(&path, 0, 0);
  ASSERT_EQ(yx_path_add_curve(&path, 1, 2, 3, 4, 5, 6), 0);
  fixed_rect box;
  // Computed before the move so that there is a valid cached box to shift: its top goes from 6 to
  // -94.
  yx_path_bbox(&path, &box);
  yx_path_translate(&path, 100, -100);
  // The cast is valid because the first segment after the start is the curve just added. Its two
  // control points have to move together with its end point, or the shape would change.
  auto* c = static_cast<yx_curve_segment*>(path.first->next);
  EXPECT_EQ(path.first->pt.x, 100);
  EXPECT_EQ(c->p1.y, -98);
  EXPECT_EQ(c->p2.x, 103);
  EXPECT_EQ(c->pt.y, -94);
  EXPECT_EQ(path.current_point.x, 105);
  EXPECT_EQ(path.bbox.q.y, -94);
  EXPECT_EQ(path.rect_box.q.x, 2);
}

// A box never computed and a current point never set hold leftovers, such
// as a glyph's outline at the cache's level has: they are not moved (the
// sanitizer build caught the overflow of moving them), and the box computed
// afterwards is that of the moved points.
TEST_F(PathTest, TranslateLeavesWhatIsNotSet) {
  // Only ten units above the smallest value, so subtracting 100 would overflow, which is undefined
  // for signed integers.
  const fixed far = std::numeric_limits<fixed>::min() + 10;
  path.bbox = {{far, far}, {far, far}};
  path.current_point = {far, far};
  yx_path_translate(&path, -100, -100);
  EXPECT_EQ(path.current_point.x, far);
  yx_path_add_point(&path, 0, 0);
  ASSERT_EQ(yx_path_add_line(&path, 10, 20), 0);
  // Simulates a stale box on a path that does have points. The null marker tells translate to
  // leave it alone, and the later yx_path_bbox builds it from the moved points: 0 - 100 = -100 and
  // 20 - 100 = -80.
  path.bbox = {{far, far}, {far, far}};
  path.bbox_through = nullptr;  // not computed since the points were added
  yx_path_translate(&path, -100, -100);
  fixed_rect box;
  yx_path_bbox(&path, &box);
  EXPECT_EQ(box.p.x, -100);
  EXPECT_EQ(box.q.y, -80);
}

// ---- flattening -----------------------------------------------------------------

TEST(FlatnessTable, MatchesItsDefinition) {
  // Entry k is 256 times the length of a vector (1, k / 64), rounded down: 256 at k = 0 and 362 at
  // k = 64.
  for (int k = 0; k <= 64; ++k)
    EXPECT_EQ(flatness_table[k],
              static_cast<int>(std::floor(256 * std::sqrt(1 + (k / 64.0) * (k / 64.0)))))
        << k;
}

TEST_F(PathTest, StraightAndClosedCurvesFlattenToOneLine) {
  struct flat_case {
    const char* what;
    fixed_point p1, p2, p3;
  };
  // Coordinates have 12 fraction bits, so 10 << 12 is ten pixels and the flatness of 4096 is one.
  // In the second case the end equals the start, and the result is a single line of no length.
  const flat_case cases[] = {
      {"control points on the chord",
       {10 << 12, 5 << 12},
       {30 << 12, 15 << 12},
       {40 << 12, 20 << 12}},
      {"back to the start", {10 << 12, 10 << 12}, {20 << 12, 10 << 12}, {0, 0}},
  };
  for (const auto& c : cases) {
    yx_path p;
    yx_path_init(&p, heap_alloc, heap_free);
    yx_path_add_point(&p, 0, 0);
    ASSERT_EQ(yx_flatten_curve(&p, c.p1.x, c.p1.y, c.p2.x, c.p2.y, c.p3.x, c.p3.y, 4096), 0);
    EXPECT_EQ(p.segment_count, 1) << c.what;
    EXPECT_EQ(p.current_point.x, c.p3.x) << c.what;
    EXPECT_EQ(p.current_point.y, c.p3.y) << c.what;
    yx_path_release(&p);
  }
}

// Lines of a flattened quarter circle of radius 100 pixels.
int flattened_lines(double flatness_pixels, bool through_flatten) {
  yx_path p, flat;
  yx_path_init(&p, heap_alloc, heap_free);
  fixed r = 100 << 12, k = static_cast<fixed>(r * 0.55);
  yx_path_add_point(&p, r, 0);
  yx_path_add_curve(&p, r, k, k, r, 0, r);
  // The argument's unit depends on the route: yx_path_flatten takes pixels and clamps them,
  // whereas yx_path_copy_flat gets the number as it stands in fixed units.
  int code = through_flatten ? yx_path_flatten(&p, &flat, flatness_pixels)
                             : yx_path_copy_flat(&p, &flat, static_cast<fixed>(flatness_pixels));
  int lines = code < 0 ? -1 : flat.segment_count;
  yx_path_release(&p);
  // flat is released only after success, as a failed call may not have given it a usable list.
  if (code >= 0) yx_path_release(&flat);
  return lines;
}

TEST_F(PathTest, FlattenClampsItsFlatness) {
  int at_min = flattened_lines(yx_min_flatness, false);
  int at_max = flattened_lines(yx_max_flatness, false);
  EXPECT_GT(at_min, at_max);
  // Values below the minimum, zero included, must give as many lines as the minimum itself, and
  // 500 as few as the maximum.
  EXPECT_EQ(flattened_lines(0, true), at_min);
  EXPECT_EQ(flattened_lines(0.1, true), at_min);
  EXPECT_EQ(flattened_lines(500, true), at_max);
  EXPECT_LT(flattened_lines(1, true), at_min);
}

TEST_F(PathTest, FlattenedCurveStaysWithinTheFlatness) {
  yx_path_add_point(&path, 0, 0);
  fixed r = 50 << 12;
  ASSERT_EQ(yx_flatten_curve(&path, 0, r, r, r, r, 0, 819), 0);
  EXPECT_GT(path.segment_count, 4);
  // Every vertex lies on the Bezier curve within a pixel (vertices are
  // subdivision points, so they are on the curve up to rounding).
  for (const yx_segment* s = path.first; s; s = s->next) {
    double best = 1e9;
    // The curve moves at most 3 * 50 pixels per unit of t, so neighbouring samples lie no more
    // than 0.075 pixel apart, far below the one pixel allowed.
    for (int i = 0; i <= 2000; ++i) {
      double t = i / 2000.0, u = 1 - t;
      // Terms with a zero coordinate are left out: the first two points have x = 0, and both end
      // points have y = 0.
      double x = 3 * u * t * t * r + t * t * t * r, y = 3 * u * u * t * r + 3 * u * t * t * r;
      best = std::min(best, std::hypot(x - s->pt.x, y - s->pt.y));
    }
    EXPECT_LT(best, 4096) << s->pt.x << "," << s->pt.y;
  }
  EXPECT_EQ(path.current_point.x, r);
}

// Distance from (x, y) to the segment a-b.
double segment_distance(double x, double y, fixed_point a, fixed_point b) {
  // The differences are taken in fixed before becoming doubles, so a and b must be close enough
  // for them to fit.
  const double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
  // Projects the point onto the line and limits the result to the segment's ends. A segment of no
  // length gives t = 0, and so the distance to a.
  const double t = len2 > 0 ? std::clamp(((x - a.x) * dx + (y - a.y) * dy) / len2, 0.0, 1.0) : 0;
  return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

TEST_F(PathTest, EvenStepsKeepTheCurveWithinTheTolerance) {
  struct curve {
    const char* name;
    fixed_point p[4];
  } curves[] = {
      {"quarter circle", {{0, 0}, {0, 55 << 12}, {45 << 12, 100 << 12}, {100 << 12, 100 << 12}}},
      {"s curve", {{0, 0}, {300 << 12, 10 << 12}, {-200 << 12, 90 << 12}, {100 << 12, 100 << 12}}},
      {"loop", {{0, 0}, {80 << 12, 60 << 12}, {-80 << 12, 60 << 12}, {5 << 12, 0}}},
  };
  // The two tolerances are about a hundredth of a pixel and one whole pixel.
  for (const curve& c : curves)
    for (fixed tolerance : {43, 4096}) {
      yx_path p;
      yx_path_init(&p, heap_alloc, heap_free);
      yx_path_add_point(&p, c.p[0].x, c.p[0].y);
      ASSERT_EQ(yx_flatten_curve_evenly(&p, c.p[1].x, c.p[1].y, c.p[2].x, c.p[2].y, c.p[3].x,
                                        c.p[3].y, tolerance),
                0);
      std::vector<fixed_point> points = {c.p[0]};
      for (const yx_segment* s = p.first->next; s; s = s->next) points.push_back(s->pt);
      EXPECT_EQ(points.back().x, c.p[3].x) << c.name;
      double worst = 0;
      // Measures from the curve to the lines, not from the vertices to the curve: vertices can lie
      // exactly on the curve while the lines between them cut far across a bend.
      for (int i = 0; i <= 1000; ++i) {
        const double t = i / 1000.0, u = 1 - t;
        const double b[4] = {u * u * u, 3 * u * u * t, 3 * u * t * t, t * t * t};
        double x = 0, y = 0;
        for (int k = 0; k < 4; ++k) {
          x += b[k] * c.p[k].x;
          y += b[k] * c.p[k].y;
        }
        double best = 1e18;
        for (size_t k = 1; k < points.size(); ++k)
          best = std::min(best, segment_distance(x, y, points[k - 1], points[k]));
        worst = std::max(worst, best);
      }
      // Within the tolerance (and a unit for the vertices' rounding), and
      // not far within it: about twice the steps needed at most (measured:
      // 0.46 to 0.95 of it).
      EXPECT_LE(worst, tolerance + 1) << c.name << " " << tolerance;
      // The error shrinks with the square of the step count, so twice the steps needed would leave
      // about a quarter of the tolerance. A worst distance below that means too many lines.
      EXPECT_GT(worst, tolerance / 4.0) << c.name << " " << tolerance;
      yx_path_release(&p);
    }
}

// The coordinates span almost the whole 32-bit range, so a plain difference of two of them does
// not fit in 32 bits. The subdivision must still end, reach the exact end point and give a real
// polyline instead of one long line.
TEST_F(PathTest, FlatteningOfHugeCurvesTerminates) {
  yx_path_add_point(&path, INT32_MIN + 10, INT32_MIN + 10);
  ASSERT_EQ(yx_flatten_curve(&path, INT32_MAX - 10, INT32_MIN + 10, INT32_MIN + 10, INT32_MAX - 10,
                             INT32_MAX - 10, INT32_MAX - 10, 819),
            0);
  EXPECT_EQ(path.current_point.x, INT32_MAX - 10);
  EXPECT_GT(path.segment_count, 100);
}

}  // namespace
