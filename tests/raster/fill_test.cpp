// The fill against a plain reference scan converter on seeded random paths,
// and against pixel counts that follow from geometry.
#include "raster/fill.h"

#include <cmath>
#include <cstring>
#include <random>

#include "graphics/clip.h"
#include "graphics/gmem.h"
#include "graphics/path_build.h"
#include "interp/errors.h"
#include "tests/raster/paint_fixture.h"

namespace {

using paint_test::PaintTest;
using paint_test::px;

using polygon = std::vector<fixed_point>;

// The subpaths of a path without curves, each implicitly closed.
std::vector<polygon> polygons_of(const yx_path* path) {
  std::vector<polygon> out;
  for (const yx_segment* s = path->first; s; s = s->next) {
    if (s->type == s_start) out.emplace_back();
    if (s->type != s_close) out.back().push_back(s->pt);
  }
  return out;
}

// Reference: the winding number at a point by the half-open crossing rule
// (an edge covers (low y, high y], and counts when it lies strictly left of
// the point), in exact integers. `near` is set when the point lies within
// a few fixed units of an edge, where the optimised fill's rounding of
// edge positions to whole fixed units may decide either way.
int winding_at(const std::vector<polygon>& polys, int64_t xc, int64_t yc, bool* near) {
  int w = 0;
  for (const polygon& poly : polys) {
    for (size_t i = 0; i < poly.size(); ++i) {
      fixed_point a = poly[i], b = poly[(i + 1) % poly.size()];
      double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
      double len2 = ex * ex + ey * ey;
      double t = len2 > 0 ? std::clamp(((xc - a.x) * ex + (yc - a.y) * ey) / len2, 0.0, 1.0) : 0;
      double dx = a.x + t * ex - xc, dy = a.y + t * ey - yc;
      if (dx * dx + dy * dy <= 64.0) *near = true;
      if (a.y == b.y) continue;
      fixed_point p = a.y < b.y ? a : b, q = a.y < b.y ? b : a;
      if (!(p.y < yc && yc <= q.y)) continue;
      if ((int64_t(q.x) - p.x) * (yc - p.y) < (xc - p.x) * (int64_t(q.y) - p.y))
        w += b.y > a.y ? 1 : -1;
    }
  }
  return w;
}

bool rule_passes(int winding, int16_t rule) { return (winding & rule) != 0; }

struct segment_snapshot {
  uint16_t type;
  fixed_point pt;
  const yx_segment* last;  // for start segments
};

std::vector<segment_snapshot> snapshot(const yx_path* path) {
  std::vector<segment_snapshot> out;
  for (const yx_segment* s = path->first; s; s = s->next) {
    const yx_segment* last = s->type == s_start ? static_cast<const yx_subpath*>(s)->last : nullptr;
    out.push_back({s->type, s->pt, last});
  }
  return out;
}

bool same(const std::vector<segment_snapshot>& a, const std::vector<segment_snapshot>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].type != b[i].type || a[i].pt.x != b[i].pt.x || a[i].pt.y != b[i].pt.y ||
        a[i].last != b[i].last)
      return false;
  return true;
}

class FillTest : public PaintTest {
 protected:
  // Builds a random path of a few subpaths in device space: some open, some
  // with curves, partly outside the device so that clip edges come in.
  void random_path(std::mt19937& rng, yx_path* path, double lo, double hi) {
    std::uniform_real_distribution<double> coord(lo, hi);
    std::uniform_int_distribution<int> subpaths(1, 3), points(3, 9), pick(0, 9);
    int n = subpaths(rng);
    for (int s = 0; s < n; ++s) {
      ASSERT_EQ(yx_path_add_point(path, px(coord(rng)), px(coord(rng))), 0);
      int m = points(rng);
      for (int i = 0; i < m; ++i) {
        if (pick(rng) == 0) {
          ASSERT_EQ(yx_path_add_curve(path, px(coord(rng)), px(coord(rng)), px(coord(rng)),
                                      px(coord(rng)), px(coord(rng)), px(coord(rng))),
                    0);
        } else if (pick(rng) == 1) {
          // A level segment, and one on whole pixels, for the exact cases.
          ASSERT_EQ(yx_path_add_line(path, px(coord(rng)), path->current_point.y), 0);
        } else if (pick(rng) == 2) {
          ASSERT_EQ(yx_path_add_line(path, px(std::floor(coord(rng))), px(std::floor(coord(rng)))),
                    0);
        } else {
          ASSERT_EQ(yx_path_add_line(path, px(coord(rng)), px(coord(rng))), 0);
        }
      }
      if (pick(rng) < 5) {
        ASSERT_EQ(yx_path_close_subpath(path), 0);
      }
    }
  }

  // Compares the device with the reference for the path (flattened as the
  // fill flattens it) and, when given, the clip polygons and rule.
  void expect_reference(yx_path* path, int16_t rule, const std::vector<polygon>* clip,
                        int16_t clip_rule, int* near_count) {
    yx_path flat;
    ASSERT_EQ(yx_path_flatten(path, &flat, pgs->flatness), 0);
    std::vector<polygon> polys = polygons_of(&flat);
    yx_path_release(&flat);
    int mismatches = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        int64_t xc = int64_t(x) * 4096 + 2048, yc = int64_t(y) * 4096 + 2048;
        bool near = false;
        bool inside = rule_passes(winding_at(polys, xc, yc, &near), rule);
        if (clip) inside = inside && rule_passes(winding_at(*clip, xc, yc, &near), clip_rule);
        if (near) {
          ++*near_count;
          continue;
        }
        if ((at(x, y) == 1) != inside && ++mismatches <= 5) {
          ADD_FAILURE() << "pixel " << x << "," << y << " reference " << inside;
        }
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
};

TEST_F(FillTest, MatchesReferenceOnRandomPaths) {
  std::mt19937 rng(12345);
  int near = 0;
  for (int iter = 0; iter < 150; ++iter) {
    SCOPED_TRACE(iter);
    clear();
    yv_newpath(pgs);
    random_path(rng, pgs->path, -20, 90);
    if (HasFatalFailure()) return;
    int16_t rule = iter % 2 ? yx_rule_evenodd : yx_rule_nonzero;
    auto before = snapshot(pgs->path);
    ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, rule, 0), 0);
    EXPECT_TRUE(same(before, snapshot(pgs->path)));
    expect_reference(pgs->path, rule, nullptr, 0, &near);
  }
  // The tolerance band is 16 fixed units wide, so it holds about one pixel
  // centre in 250 pixels of edge length: a few per path, a tiny share of the
  // 40,000 pixels compared each time.
  EXPECT_LT(near, 150 * 40000 / 5000);
}

TEST_F(FillTest, MatchesReferenceUnderNonRectangularClip) {
  std::mt19937 rng(777);
  int near = 0;
  for (int iter = 0; iter < 60; ++iter) {
    SCOPED_TRACE(iter);
    clear();
    yv_initclip(pgs);
    yv_newpath(pgs);
    random_path(rng, pgs->path, 0, 80);
    if (HasFatalFailure()) return;
    int16_t clip_rule = iter % 3 ? clip_rule_nonzero : clip_rule_evenodd;
    ASSERT_EQ(clip_rule == clip_rule_nonzero ? yv_clip(pgs) : yv_eoclip(pgs), 0);
    std::vector<polygon> clip = polygons_of(pgs->clip_path);
    yv_newpath(pgs);
    random_path(rng, pgs->path, -10, 90);
    if (HasFatalFailure()) return;
    int16_t rule = iter % 2 ? yx_rule_evenodd : yx_rule_nonzero;
    ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, rule, 0), 0);
    expect_reference(pgs->path, rule, &clip, clip_rule, &near);
  }
  EXPECT_LT(near, 60 * 40000 / 5000);
}

TEST_F(FillTest, RectangleAt72DpiSetsExactArea) {
  // 100 x 50 in user space, the default matrix at 72 dpi.
  ASSERT_EQ(yv_moveto(pgs, 10, 10), 0);
  ASSERT_EQ(yv_lineto(pgs, 110, 10), 0);
  ASSERT_EQ(yv_lineto(pgs, 110, 60), 0);
  ASSERT_EQ(yv_lineto(pgs, 10, 60), 0);
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), 0);
  EXPECT_EQ(count_ink(), 5000);
  EXPECT_EQ(dev.calls.size(), 1u);  // one band, one trapezoid, one rectangle
}

TEST_F(FillTest, CircleAreaWithinTolerance) {
  ASSERT_EQ(yv_setflat(pgs, 0.2), 0);
  ASSERT_EQ(yv_arc(pgs, 100, 100, 60, 0, 360), 0);
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), 0);
  double area = M_PI * 60 * 60;
  EXPECT_NEAR(count_ink(), area, area * 0.01);
}

TEST_F(FillTest, StarCentreDependsOnRule) {
  for (int k = 0; k < 5; ++k) {
    double a = (90 + 144 * k) * M_PI / 180;
    fixed x = px(100 + 80 * std::cos(a)), y = px(100 + 80 * std::sin(a));
    ASSERT_EQ(k == 0 ? yx_path_add_point(pgs->path, x, y) : yx_path_add_line(pgs->path, x, y), 0);
  }
  ASSERT_EQ(yx_path_close_subpath(pgs->path), 0);
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), 0);
  EXPECT_EQ(at(100, 100), 1u);
  int nonzero = count_ink();
  clear();
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_evenodd, 0), 0);
  EXPECT_EQ(at(100, 100), 0u);
  EXPECT_EQ(at(100, 175), 1u);  // the points are painted under both rules
  // The difference is the inner pentagon: circumradius 80 cos 72 / cos 36.
  double r = 80 * std::cos(72 * M_PI / 180) / std::cos(36 * M_PI / 180);
  double pentagon = 2.5 * r * r * std::sin(72 * M_PI / 180);
  EXPECT_NEAR(nonzero - count_ink(), pentagon, pentagon * 0.02);
}

TEST_F(FillTest, DegenerateInputsPaintNothing) {
  // Level segments only.
  ASSERT_EQ(yx_path_add_point(pgs->path, px(10), px(10)), 0);
  ASSERT_EQ(yx_path_add_line(pgs->path, px(50), px(10)), 0);
  ASSERT_EQ(yx_path_add_line(pgs->path, px(30), px(10)), 0);
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), 0);
  EXPECT_EQ(count_ink(), 0);
  // A move alone.
  yv_newpath(pgs);
  ASSERT_EQ(yx_path_add_point(pgs->path, px(10), px(10)), 0);
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), 0);
  EXPECT_EQ(count_ink(), 0);
  EXPECT_TRUE(dev.calls.empty());
}

TEST_F(FillTest, BandWithoutPixelRowNeedsAdjust) {
  ASSERT_EQ(yx_path_add_rectangle(pgs->path, px(5), px(10.6), px(15), px(10.9)), 0);
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), 0);
  EXPECT_EQ(count_ink(), 0);
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 1024), 0);
  EXPECT_EQ(count_ink(), 10);
  for (int x = 5; x < 15; ++x) EXPECT_EQ(at(x, 10), 1u);
}

TEST_F(FillTest, RectangularClip) {
  ASSERT_EQ(yv_clip_to_rect(pgs, px(0), px(0), px(20), px(20)), 0);
  // A path wholly outside the clip box: nothing, and no error.
  ASSERT_EQ(yx_path_add_rectangle(pgs->path, px(100), px(100), px(120), px(120)), 0);
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), 0);
  EXPECT_EQ(count_ink(), 0);
  // A path straddling it is cut to it.
  yv_newpath(pgs);
  ASSERT_EQ(yx_path_add_rectangle(pgs->path, px(10), px(15), px(120), px(120)), 0);
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), 0);
  EXPECT_EQ(count_ink(), 10 * 5);
}

// Memory procedures that count the fill's own blocks and can refuse them.
struct fill_blocks {
  int allocated = 0, freed = 0;
  bool refuse = false;
};
fill_blocks blocks;

bool is_fill_block(const char* client) {
  return std::strcmp(client, "active line") == 0 || std::strcmp(client, "closing lines") == 0;
}
void* counting_alloc(unsigned n, unsigned size, const char* client) {
  if (is_fill_block(client)) {
    if (blocks.refuse) return nullptr;
    ++blocks.allocated;
  }
  return yv_gmem_alloc(n, size, client);
}
void counting_free(void* p, unsigned n, unsigned size, const char* client) {
  if (is_fill_block(client)) ++blocks.freed;
  yv_gmem_free(p, n, size, client);
}

TEST_F(FillTest, StorageBeyondThePlacesHeldInline) {
  // Twelve open triangles: 24 edges, 12 closing lines, and clip edges too
  // since the last one leaves the device.
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(yx_path_add_point(pgs->path, px(5 + 15 * i), px(10)), 0);
    ASSERT_EQ(yx_path_add_line(pgs->path, px(15 + 15 * i), px(10)), 0);
    ASSERT_EQ(yx_path_add_line(pgs->path, px(10 + 15 * i), px(i == 11 ? 300 : 30)), 0);
  }
  auto before = snapshot(pgs->path);
  pgs->alloc_proc = counting_alloc;
  pgs->free_proc = counting_free;
  blocks = {};
  ASSERT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), 0);
  EXPECT_GT(blocks.allocated, 1);
  EXPECT_EQ(blocks.allocated, blocks.freed);
  EXPECT_GT(count_ink(), 12 * 80);
  EXPECT_TRUE(same(before, snapshot(pgs->path)));

  clear();
  blocks = {};
  blocks.refuse = true;
  EXPECT_EQ(yx_fill_path(pgs->path, &ink, pgs, yx_rule_nonzero, 0), e_VMerror);
  EXPECT_TRUE(same(before, snapshot(pgs->path)));
  pgs->alloc_proc = yv_gmem_alloc;
  pgs->free_proc = yv_gmem_free;
}

}  // namespace
