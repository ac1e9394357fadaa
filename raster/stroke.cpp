// Stroking.
//
// Geometry is in fixed device space, but the width vector is worked out in
// user space and carried through the matrix, so that non-uniform scaling
// and skew give correctly shaped strokes. A segment is prepared once (its
// `along` and `w` vectors) and handed to the per-segment procedure as soon
// as the segment after it is known, since its end is either a cap or the
// join to that next segment. The last segment of a closed subpath joins the
// first one, whose start is then a butt end.
//
// stroke fills every outline at once (overlapping outlines are simply
// painted again); strokepath appends them all to a path. Lines thinner
// than 0.75 pixel that lie inside a rectangular clip are drawn as one-pixel
// lines without any fill. On anti-aliased pages painting twice would blend
// twice, darkening joins and overlaps, so there the outlines are gathered
// into one path and filled once with the nonzero rule: every outline turns
// the same way (the width vector is always to the left of travel), so the
// fill covers their union. A very long stroke is filled in parts, to keep
// the scan of one fill from growing with the square of its pieces.
//
// Dashes: a subpath is first cut into dashes (open subpaths) in a path of
// its own, whose subpaths are then stroked in its place.
//
// Every outline point must be a fixed: a segment whose corners or caps
// would leave the range gives limitcheck. Lines far wider than anything
// they can show (a width of 1e6 on a small page) are first narrowed when
// painted: with R the largest distance between a point of the path and a
// point of the clip, every outline piece (band, cap, miter) still holds all
// the clip points it held before once its width vectors keep at least 4R
// of perpendicular reach, so the picture is the same. A bevel only keeps
// its chord out of the way when that lies at least R from the corner; a
// bevel that would not gives limitcheck rather than a wrong picture.
#include "raster/stroke.h"

#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "graphics/matrix.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "raster/coverage.h"
#include "raster/draw.h"
#include "raster/fill.h"
#include "raster/path.h"

namespace {

struct stroke_walk;
using segment_proc = int (*)(stroke_walk* w, unsigned index, stroke_segment* s,
                             const stroke_segment* next);

// What one walk needs: the state, the matrix class and the output.
struct stroke_walk {
  yv_state* pgs;
  const yv_line_params* lp;
  segment_proc proc;
  yx_path* dest;              // strokepath: the destination
  const yx_paint_color* pdc;  // stroke: the colour
  yx_path* gathered;          // stroke with coverage: the outlines not yet filled
  double xx, xy, yx, yy;
  double h;      // half width in fixed units of user space
  double reach;  // the clip's distance from the path when h was narrowed, else 0
  bool axis_aligned, uniform, positive, thin_mode;
  bool subpath_closed;
};

constexpr double fixed_max_value = 2147483647.0;

fixed_point plus(fixed_point a, fixed_point b) { return {a.x + b.x, a.y + b.y}; }
fixed_point minus(fixed_point a, fixed_point b) { return {a.x - b.x, a.y - b.y}; }
fixed_point neg(fixed_point a) { return {-a.x, -a.y}; }
fixed trunc_fixed(double v) { return static_cast<fixed>(v); }

void classify_matrix(stroke_walk* w) {
  const yv_matrix& m = w->pgs->ctm;
  w->xx = mv(m.xx);
  w->xy = mv(m.xy);
  w->yx = mv(m.yx);
  w->yy = mv(m.yy);
  w->axis_aligned = m_is_zero(m.xy) && m_is_zero(m.yx);
  w->uniform = w->axis_aligned && (w->xx == w->yy || w->xx == -w->yy);
  w->positive = w->xx * w->yy > w->xy * w->yx;
  double hw = w->lp->half_width;
  w->h = hw * fixed_scale;
  w->thin_mode = hw == 0 || (w->axis_aligned &&
                             std::max(std::fabs(w->xx), std::fabs(w->yy)) * std::fabs(hw) < 0.75);
}

// Narrows a painted line that is wider than 65,536 pixels to 4R of
// perpendicular reach (see the top of the file), when that is narrower.
void narrow_wide_line(stroke_walk* w, yx_path* path) {
  double a = w->xx, b = w->xy, c = w->yx, d = w->yy;
  double sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
  double root = std::sqrt(std::max(0.0, sum * sum - 4 * det * det));
  double sigma_max = std::sqrt((sum + root) / 2), sigma_min = std::fabs(det) / sigma_max;
  double h = std::fabs(w->h);
  if (!(sigma_max * h >= 65536.0 * fixed_scale) || !(sigma_min > 0)) return;
  fixed_rect pb;
  if (yx_path_bbox(path, &pb) < 0) return;
  const fixed_rect& cb = w->pgs->clip_path->bbox;
  double dx = static_cast<double>(std::max(pb.q.x, cb.q.x)) - std::min(pb.p.x, cb.p.x);
  double dy = static_cast<double>(std::max(pb.q.y, cb.q.y)) - std::min(pb.p.y, cb.p.y);
  double reach = std::max(std::hypot(dx, dy), double{fixed_one});
  double narrowed = 4 * reach / sigma_min;
  if (narrowed >= h) return;
  w->h = narrowed;
  w->reach = reach;
}

void compute_corners(stroke_segment* s) {
  s->start.c1 = plus(s->start.p, s->w);
  s->start.c2 = minus(s->start.p, s->w);
  s->start.v = neg(s->end.v);
  s->end.c1 = minus(s->end.p, s->w);
  s->end.c2 = plus(s->end.p, s->w);
}

// Whether p plus or minus a width vector, plus an along vector (or the
// half-pixel vectors of a thin line), stays a fixed on one axis.
bool within_reach(fixed p, double wv, double along) {
  return std::fabs(static_cast<double>(p)) + std::max(std::fabs(wv) + std::fabs(along), 4096.0) <=
         fixed_max_value;
}

struct segment_vectors {
  double ax, ay, wx, wy;  // along and w, before truncation to fixed
};

// The along and width vectors for the device direction (dx, dy).
int vectors_for(const stroke_walk* w, double dx, double dy, segment_vectors* v) {
  if (w->uniform) {
    double k = w->h * std::fabs(w->xx) / std::hypot(dx, dy);
    v->ax = std::trunc(dx * k);
    v->ay = std::trunc(dy * k);
    v->wx = -v->ay;
    v->wy = v->ax;
    return 0;
  }
  yv_point u;
  YV_TRY(yv_distance_itransform(dx, dy, &w->pgs->ctm, &u));
  double len = std::hypot(u.x, u.y);
  double ux = len > 0 ? u.x * w->h / len : 0, uy = len > 0 ? u.y * w->h / len : 0;
  v->ax = ux * w->xx + uy * w->yx;
  v->ay = ux * w->xy + uy * w->yy;
  if (w->positive) {
    ux = -ux;
    uy = -uy;
  }
  v->wx = uy * w->xx - ux * w->yx;
  v->wy = uy * w->xy - ux * w->yy;
  return 0;
}

// The along and width vectors of the segment p0 -> p1; limitcheck when the
// outline would leave the fixed range.
int prepare_segment(const stroke_walk* w, fixed_point p0, fixed_point p1, stroke_segment* s) {
  s->start.p = p0;
  s->end.p = p1;
  double dx = static_cast<double>(p1.x) - p0.x, dy = static_cast<double>(p1.y) - p0.y;
  bool zero = dx == 0 && dy == 0;
  segment_vectors v = {0, 0, 0, 0};  // a zero-length thin segment keeps these
  if (!zero || !w->thin_mode) YV_TRY(vectors_for(w, zero ? fixed_one : dx, zero ? 0 : dy, &v));
  for (fixed_point p : {p0, p1})
    if (!within_reach(p.x, v.wx, v.ax) || !within_reach(p.y, v.wy, v.ay)) return e_limitcheck;
  s->end.v = {trunc_fixed(v.ax), trunc_fixed(v.ay)};
  s->w = {trunc_fixed(v.wx), trunc_fixed(v.wy)};
  if (zero && w->thin_mode) {
    s->is_thin = 1;
    return 0;
  }
  s->is_thin = std::llabs(s->w.x) + std::llabs(s->w.y) <= yx_thin_limit;
  if (!s->is_thin) compute_corners(s);
  return 0;
}

// ---- outlines ------------------------------------------------------------------

int first_point(yx_path* path, bool move, fixed_point p) {
  return move ? yx_path_add_point(path, p.x, p.y) : yx_path_add_line(path, p.x, p.y);
}

int add_cap(yx_path* path, int kind, bool move, const stroke_half& h) {
  switch (kind) {
    case 0:
      YV_TRY(first_point(path, move, h.c1));
      return yx_path_add_line(path, h.c2.x, h.c2.y);
    case 1: {
      fixed_point tip = plus(h.p, h.v), k1 = plus(h.c1, h.v), k2 = plus(h.c2, h.v);
      YV_TRY(first_point(path, move, h.c1));
      YV_TRY(yx_path_add_corner_arc(path, h.c1.x, h.c1.y, tip.x, tip.y, k1.x, k1.y));
      return yx_path_add_corner_arc(path, tip.x, tip.y, h.c2.x, h.c2.y, k2.x, k2.y);
    }
    case 2: {
      fixed_point a = plus(h.c1, h.v), b = plus(h.c2, h.v);
      YV_TRY(first_point(path, move, a));
      return yx_path_add_line(path, b.x, b.y);
    }
    default:
      return 0;
  }
}

// Whether the join mitres, by the tangent of its interior angle against the
// miter check.
bool miter_test(const stroke_segment* s, const stroke_segment* n, bool outer_plus, double q) {
  double ax = s->end.v.x, ay = s->end.v.y, bx = n->start.v.x, by = n->start.v.y;
  double dot = ax * bx + ay * by;
  double cross = ax * by - bx * ay;
  if (!outer_plus) cross = -cross;
  if (dot < 0) {
    dot = -dot;
    cross = -cross;
  }
  if (q >= 0) return cross < 0 || cross >= dot * q;
  return cross < 0 && cross >= dot * q;
}

// The distance from p to the line through a and b (to a when they meet).
double distance_to_line(fixed_point p, fixed_point a, fixed_point b) {
  double ex = static_cast<double>(b.x) - a.x, ey = static_cast<double>(b.y) - a.y;
  double px = static_cast<double>(p.x) - a.x, py = static_cast<double>(p.y) - a.y;
  double len = std::hypot(ex, ey);
  return len > 0 ? std::fabs(ex * py - ey * px) / len : std::hypot(px, py);
}

// reach: see narrow_wide_line; a bevel whose chord comes nearer the corner
// than that gives limitcheck.
int add_join(yx_path* path, const stroke_segment* s, const stroke_segment* n, int join,
             double miter_check, double reach) {
  const fixed_point p1 = s->end.p, w = s->w;
  bool outer_plus = static_cast<int64_t>(s->w.x) * n->w.y < static_cast<int64_t>(n->w.x) * s->w.y;
  fixed_point outer = outer_plus ? plus(p1, w) : minus(p1, w);
  fixed_point n_outer = outer_plus ? plus(n->start.p, n->w) : minus(n->start.p, n->w);
  bool mitred = join == 0 &&
                ((outer.x >> 11) != (n_outer.x >> 11) || (outer.y >> 11) != (n_outer.y >> 11)) &&
                miter_test(s, n, outer_plus, miter_check) &&
                yx_miter_point(outer, s->end.v, n_outer, n->start.v, &outer);
  if (!mitred && reach > 0 && distance_to_line(p1, outer, n_outer) < reach) return e_limitcheck;
  fixed_point pts[4];
  if (outer_plus) {
    pts[0] = minus(p1, w), pts[1] = p1, pts[2] = n_outer, pts[3] = outer;
  } else {
    pts[0] = outer, pts[1] = n_outer, pts[2] = p1, pts[3] = plus(p1, w);
  }
  for (const fixed_point& p : pts) YV_TRY(yx_path_add_line(path, p.x, p.y));
  return 0;
}

int add_segment(const stroke_walk* w, yx_path* path, unsigned index, stroke_segment* s,
                const stroke_segment* n) {
  if (s->is_thin) compute_corners(s);
  int start_cap = (index == 0 && !w->subpath_closed) ? w->lp->cap : 0;
  YV_TRY(add_cap(path, start_cap, true, s->start));
  if (!n) {
    YV_TRY(add_cap(path, w->lp->cap, false, s->end));
  } else if (w->lp->join == 1) {
    YV_TRY(add_cap(path, 1, false, s->end));
  } else if (n->is_thin) {
    YV_TRY(add_cap(path, 0, false, s->end));
  } else {
    YV_TRY(add_join(path, s, n, w->lp->join, w->lp->miter_check, w->reach));
  }
  return yx_path_close_subpath(path);
}

int segment_to_path(stroke_walk* w, unsigned index, stroke_segment* s, const stroke_segment* n) {
  return add_segment(w, w->dest, index, s, n);
}

int sign_of(int64_t v) { return v < 0 ? -1 : 1; }

// A thin segment that the fill must paint gets half-pixel vectors.
void half_pixel_vectors(stroke_segment* s) {
  int64_t dx = static_cast<int64_t>(s->end.p.x) - s->start.p.x;
  int64_t dy = static_cast<int64_t>(s->end.p.y) - s->start.p.y;
  if (std::llabs(dx) > std::llabs(dy)) {
    s->end.v = {fixed_half * sign_of(dx), 0};
    s->w = {0, fixed_half * sign_of(dx)};
  } else {
    s->end.v = {0, fixed_half * sign_of(dy)};
    s->w = {-fixed_half * sign_of(dy), 0};
  }
  compute_corners(s);
}

// Outline segments gathered before a fill on an anti-aliased page.
constexpr unsigned gathered_segment_limit = 2048;

// Fills the outlines gathered so far as one shape and starts afresh.
int fill_gathered(stroke_walk* w) {
  yx_path* g = w->gathered;
  int code = yx_fill_path(g, w->pdc, w->pgs, yx_rule_nonzero, 0);
  yx_path_release(g);
  yx_path_init(g, w->pgs->alloc_proc, w->pgs->free_proc);
  return code;
}

int segment_to_device(stroke_walk* w, unsigned index, stroke_segment* s, const stroke_segment* n) {
  yv_state* pgs = w->pgs;
  if (s->is_thin) {
    // Anti-aliased pages draw thin lines as fills one pixel wide.
    if (!yx_coverage_applies(pgs, w->pdc) &&
        yx_path_segment_in_rect_box(pgs->clip_path, s->start.p.x, s->start.p.y, s->end.p.x,
                                    s->end.p.y))
      return yx_draw_thin_line(s->start.p.x, s->start.p.y, s->end.p.x, s->end.p.y, w->pdc, pgs);
    half_pixel_vectors(s);
  }
  if (w->gathered) {
    YV_TRY(add_segment(w, w->gathered, index, s, n));
    return w->gathered->segment_count < gathered_segment_limit ? 0 : fill_gathered(w);
  }
  yx_path outline;
  yx_path_init(&outline, pgs->alloc_proc, pgs->free_proc);
  int code = add_segment(w, &outline, index, s, n);
  if (code >= 0) code = yx_fill_path(&outline, w->pdc, pgs, yx_rule_nonzero, 0);
  yx_path_release(&outline);
  return code;
}

// ---- the walk --------------------------------------------------------------------

bool same_point(fixed_point a, fixed_point b) { return a.x == b.x && a.y == b.y; }

bool has_length(const yx_subpath* sub) {
  const yx_segment* seg = sub->next;
  for (unsigned i = 0; i < sub->line_count; ++i, seg = seg->next)
    if (!same_point(seg->prev->pt, seg->pt)) return true;
  return false;
}

// A zero-length segment has no direction of its own: among others it is
// left out, and the join goes between the segments around it (taking +x for
// it would grow miter spikes at repeated points and at the closing segment
// of a full circle). A subpath of zero-length segments only is drawn with
// them, as its caps.
int walk_subpath(stroke_walk* w, const yx_subpath* sub) {
  unsigned n = sub->line_count;
  if (n == 0) return 0;
  w->subpath_closed = sub->is_closed != 0;
  bool skip_zero = has_length(sub);
  stroke_segment first, prev, cur;
  unsigned taken = 0;
  fixed_point p0 = sub->pt;
  const yx_segment* seg = sub->next;
  for (unsigned i = 0; i < n; ++i, seg = seg->next) {
    if (skip_zero && same_point(p0, seg->pt)) continue;
    YV_TRY(prepare_segment(w, p0, seg->pt, &cur));
    if (taken == 0) {
      first = cur;
    } else {
      YV_TRY(w->proc(w, taken - 1, &prev, &cur));
    }
    ++taken;
    prev = cur;
    p0 = seg->pt;
  }
  return w->proc(w, taken - 1, &prev, w->subpath_closed ? &first : nullptr);
}

int walk_dashed_subpath(stroke_walk* w, const yx_subpath* sub) {
  yx_path dashes;
  yx_path_init(&dashes, w->pgs->alloc_proc, w->pgs->free_proc);
  int code = yx_dash_subpath(sub, &dashes, w->pgs);
  for (const yx_subpath* d = dashes.first; d && code >= 0;
       d = static_cast<const yx_subpath*>(d->last->next))
    code = walk_subpath(w, d);
  yx_path_release(&dashes);
  return code;
}

int walk_flat_path(stroke_walk* w, const yx_path* path) {
  bool dashed = w->lp->dash_count != 0;
  for (const yx_subpath* sub = path->first; sub;
       sub = static_cast<const yx_subpath*>(sub->last->next))
    YV_TRY(dashed ? walk_dashed_subpath(w, sub) : walk_subpath(w, sub));
  return 0;
}

int yx_stroke_walk(yx_path* path, stroke_walk* w) {
  classify_matrix(w);
  if (!w->dest && !w->thin_mode) narrow_wide_line(w, path);
  if (path->curve_count == 0) return walk_flat_path(w, path);
  yx_path flat;
  YV_TRY(yx_path_flatten_to_paint(path, &flat, w->pgs));
  int code = walk_flat_path(w, &flat);
  yx_path_release(&flat);
  return code;
}

// ---- dashes ----------------------------------------------------------------------

struct dash_state {
  bool on;
  unsigned index;
  double left;  // length left in the current element
};

enum class dash_pass { normal, skip_first_dash, first_dash_only };

struct dash_walker {
  const float* pattern;
  unsigned count;
  dash_state st;
  dash_pass pass;
  bool drawing;  // skip_first_dash: the first gap has passed
  bool done;     // first_dash_only: the first dash has ended
  yx_path* dest;

  // Ink goes on (a move) or off (a line) at a boundary.
  int boundary(fixed_point p) {
    int code = 0;
    if (st.on) {
      if (pass == dash_pass::first_dash_only) done = true;
      if (drawing) code = yx_path_add_line(dest, p.x, p.y);
      drawing = true;
    } else {
      code = yx_path_add_point(dest, p.x, p.y);
    }
    st.index = (st.index + 1) % count;
    st.on = !st.on;
    st.left = pattern[st.index];
    return code;
  }
  int segment_end(fixed_point p, bool close) {
    if (!st.on) return drawing ? yx_path_add_point(dest, p.x, p.y) : 0;
    if (!drawing) return 0;
    return close ? yx_path_close_subpath(dest) : yx_path_add_line(dest, p.x, p.y);
  }
};

int user_length(const yv_state* pgs, fixed_point d, double* out) {
  yv_point u;
  YV_TRY(yv_distance_itransform(d.x, d.y, &pgs->ctm, &u));
  *out = std::hypot(u.x, u.y) * fixed_unit;
  return 0;
}

int dash_walk(dash_walker* dw, const yx_subpath* sub, const yv_state* pgs) {
  fixed_point prev_pt = sub->pt;
  const yx_segment* seg = sub->next;
  for (unsigned i = 0; i < sub->line_count && !dw->done; ++i, seg = seg->next) {
    fixed_point d = minus(seg->pt, prev_pt);
    double len;
    YV_TRY(user_length(pgs, d, &len));
    double remaining = len;
    fixed_point base = prev_pt;
    while (remaining > dw->st.left && !dw->done) {
      double t = dw->st.left / len;
      base = {base.x + trunc_fixed(d.x * t), base.y + trunc_fixed(d.y * t)};
      remaining -= dw->st.left;
      YV_TRY(dw->boundary(base));
    }
    if (dw->done) break;
    dw->st.left -= remaining;
    bool whole_ink_close = dw->pass == dash_pass::first_dash_only && i + 1 == sub->line_count;
    YV_TRY(dw->segment_end(seg->pt, whole_ink_close));
    prev_pt = seg->pt;
  }
  return 0;
}

}  // namespace

int yx_dash_subpath(const yx_subpath* sub, yx_path* dest, yv_state* pgs) {
  const yv_line_params* lp = pgs->line_params;
  const dash_state start{lp->dash_start_on != 0, lp->dash_start_index, lp->dash_start_left};
  YV_TRY(yx_path_add_point(dest, sub->pt.x, sub->pt.y));
  dash_walker dw{lp->dash_pattern, lp->dash_count, start, dash_pass::normal, true, false, dest};
  if (!sub->is_closed || !start.on) return dash_walk(&dw, sub, pgs);
  // The dash through the start point is drawn at the end, joined to the last.
  dw.pass = dash_pass::skip_first_dash;
  dw.drawing = false;
  YV_TRY(dash_walk(&dw, sub, pgs));
  dw.st = start;
  dw.pass = dash_pass::first_dash_only;
  dw.drawing = true;
  return dash_walk(&dw, sub, pgs);
}

bool yx_miter_point(fixed_point c, fixed_point a, fixed_point e, fixed_point b, fixed_point* out) {
  double h = static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
  if (h == 0) return false;
  double l = static_cast<double>(b.y) * e.x - static_cast<double>(b.x) * e.y;
  double m = static_cast<double>(a.y) * c.x - static_cast<double>(a.x) * c.y;
  double nx = a.x * l - b.x * m, ny = a.y * l - b.y * m;
  double limit = 2147483647.0 * std::fabs(h);
  if (std::fabs(nx) > limit || std::fabs(ny) > limit) return false;
  *out = {trunc_fixed(nx / h), trunc_fixed(ny / h)};
  return true;
}

int yx_stroke_path(yx_path* path, const yx_paint_color* pdc, yv_state* pgs) {
  stroke_walk w{};
  w.pgs = pgs;
  w.lp = pgs->line_params;
  w.proc = segment_to_device;
  w.pdc = pdc;
  if (!yx_coverage_applies(pgs, pdc)) return yx_stroke_walk(path, &w);
  yx_path gathered;
  yx_path_init(&gathered, pgs->alloc_proc, pgs->free_proc);
  w.gathered = &gathered;
  int code = yx_stroke_walk(path, &w);
  if (code >= 0) code = fill_gathered(&w);
  yx_path_release(&gathered);
  return code;
}

int yx_stroke_to_path(yx_path* path, yx_path* dest, yv_state* pgs) {
  stroke_walk w{};
  w.pgs = pgs;
  w.lp = pgs->line_params;
  w.proc = segment_to_path;
  w.dest = dest;
  return yx_stroke_walk(path, &w);
}
