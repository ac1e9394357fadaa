// Scan conversion.
//
// The path (flattened if it holds curves) is cut into edges: monotone runs
// that begin at each local minimum of a subpath and follow the subpath
// forward or backward while it keeps rising. Edges wait in a pending list
// sorted by their lower y; a scan over y moves them into an active list
// sorted by x. Between two consecutive events (an edge starting, an edge
// reaching the end of its current straight piece, two edges crossing) every
// active edge is a straight line and the order of the edges does not
// change, so the band between the two y values is painted as trapezoids
// between the edges at which "inside" begins and ends.
//
// Clipping is not a separate pass: the clipping path's edges are scanned
// with the path's, each kind keeping its own winding count, and a point is
// inside when both counts pass their rules. A path whose box lies inside a
// rectangular clipping path needs no clip edges at all.
//
// Open subpaths are closed for the duration of the fill by close records
// linked into the path's segment list; they are unlinked before returning,
// so the path is left exactly as it was found.
//
// The same scan serves to intersect a path with the clipping path: the
// trapezoids are then appended to an output path instead of being painted,
// and every band counts, also one that holds no pixel row. Bands end at
// every event of every edge, so a span between the same two straight pieces
// is kept growing through the bands (on its left edge) and appended only
// when it stops: the output holds about one trapezoid per piece, not one
// per band and span.
#include "raster/fill.h"

#include <algorithm>
#include <climits>

#include "graphics/state.h"
#include "interp/errors.h"
#include "raster/coverage.h"
#include "raster/draw.h"
#include "raster/path.h"

namespace {

constexpr unsigned local_edge_count = 20;
constexpr unsigned local_close_count = 5;
constexpr fixed fixed_min = INT32_MIN;
constexpr fixed fixed_max = INT32_MAX;

struct active_line;

// A trapezoid of the intersection that may still grow upward.
struct growing_trapezoid {
  const active_line* right;  // null: none
  const yx_segment *left_piece, *right_piece;
  fixed y0, y1, xl0, xr0, xl1, xr1;
  unsigned band;  // the band that last extended it
};

struct active_line {
  fixed_point start;          // lower point of the current straight piece
  fixed_point end;            // upper point (end.y > start.y)
  fixed y_fast_max;           // up to here the x product fits in 32 bits
  fixed x_current;            // x at the bottom of the current band
  fixed x_next;               // x at its top
  const yx_segment* segment;  // the segment whose point is `end`
  int16_t direction;          // +1 forward along the path, -1 backward
  int16_t is_clip;
  growing_trapezoid grown;  // intersection only: the span this edge begins
  active_line *prev, *next;
  active_line* alloc_next;
};

struct line_list {
  active_line* pending;  // sorted by start.y
  active_line* cursor;   // the edge inserted last
  active_line head;      // sentinel of the active list
  fixed_rect box;
  int16_t kind;
  int16_t clip_count0;
  unsigned local_used;
  active_line* alloc_chain;
  yx_close_segment* closes;
  unsigned close_used;
  yv_state* pgs;
  yx_path* sink;               // not null: trapezoids go to this path, not to the device
  int sink_code;               // the first error in adding to it
  yx_coverage_fill* coverage;  // not null: trapezoids are painted with coverage
  unsigned band;               // bands scanned, for growing trapezoids
  active_line local[local_edge_count];
  yx_close_segment close_local[local_close_count];
};

// ---- edges ---------------------------------------------------------------------

void set_fast_max(active_line* e) {
  int64_t adx = static_cast<int64_t>(e->end.x) - e->start.x;
  if (adx < 0) adx = -adx;
  // The fast product needs both differences in 32 bits.
  if (adx > INT32_MAX || static_cast<int64_t>(e->end.y) - e->start.y > INT32_MAX) {
    e->y_fast_max = e->start.y - 1;
    return;
  }
  int64_t limit = e->start.y + INT32_MAX / (adx | 1);
  e->y_fast_max = static_cast<fixed>(std::min<int64_t>(limit, fixed_max));
}

// The edge's x at y (start.y <= y <= end.y).
fixed x_at(const active_line* e, fixed y) {
  if (y == e->end.y) return e->end.x;
  if (y <= e->y_fast_max) {
    int32_t dx = e->end.x - e->start.x;
    int32_t dy = e->end.y - e->start.y;
    return e->start.x + dx * (y - e->start.y) / dy;
  }
  int64_t dx = static_cast<int64_t>(e->end.x) - e->start.x;
  int64_t dy = static_cast<int64_t>(e->end.y) - e->start.y;
  return static_cast<fixed>(e->start.x +
                            yx_mul_div_floor(dx, static_cast<int64_t>(y) - e->start.y, dy));
}

active_line* new_edge(line_list* ll) {
  if (ll->local_used < local_edge_count) return &ll->local[ll->local_used++];
  auto* e = static_cast<active_line*>(ll->pgs->alloc_proc(1, sizeof(active_line), "active line"));
  if (!e) return nullptr;
  e->alloc_next = ll->alloc_chain;
  ll->alloc_chain = e;
  return e;
}

void insert_pending(line_list* ll, active_line* e) {
  active_line* c = ll->cursor;
  ll->cursor = e;
  if (!c) {
    e->prev = e->next = nullptr;
    ll->pending = e;
    return;
  }
  if (c->start.y <= e->start.y) {
    while (c->next && c->next->start.y <= e->start.y) c = c->next;
    e->prev = c;
    e->next = c->next;
    if (c->next) c->next->prev = e;
    c->next = e;
    return;
  }
  while (c->prev && c->prev->start.y > e->start.y) c = c->prev;
  e->next = c;
  e->prev = c->prev;
  if (c->prev) {
    c->prev->next = e;
  } else {
    ll->pending = e;
  }
  c->prev = e;
}

// An edge on `seg` (from the point before it to its own point), following
// the path forward (+1, the segment rises) or backward (-1, it falls).
int add_edge(line_list* ll, const yx_segment* seg, int16_t direction) {
  active_line* e = new_edge(ll);
  if (!e) return e_VMerror;
  if (direction > 0) {
    e->start = seg->prev->pt;
    e->end = seg->pt;
    e->segment = seg;
  } else {
    e->start = seg->pt;
    e->end = seg->prev->pt;
    e->segment = seg->prev;
  }
  e->direction = direction;
  e->is_clip = ll->kind;
  e->grown.right = nullptr;
  set_fast_max(e);
  insert_pending(ll, e);
  return 0;
}

// +1 rising, -1 falling, 0 level or wholly outside the fill box's y range.
int segment_direction(const line_list* ll, const yx_segment* s) {
  fixed ya = s->prev->pt.y, yb = s->pt.y;
  if (ya == yb) return 0;
  fixed lo = std::min(ya, yb), hi = std::max(ya, yb);
  if (hi <= ll->box.p.y || lo >= ll->box.q.y) return 0;
  return yb > ya ? 1 : -1;
}

// Edges begin at the local minima: wherever the direction increases.
int add_subpath_edges(line_list* ll, const yx_subpath* sub) {
  const yx_segment* first = sub->next;
  const yx_segment* last = sub->last;
  int d_first = segment_direction(ll, first);
  int d_prev = d_first;
  for (const yx_segment* s = first; s != last; s = s->next) {
    const yx_segment* cur = s->next;
    int d = segment_direction(ll, cur);
    if (d > d_prev) {
      if (d_prev == -1) YV_TRY(add_edge(ll, s, -1));
      if (d == 1) YV_TRY(add_edge(ll, cur, 1));
    }
    d_prev = d;
  }
  if (first != last && d_first > d_prev) {
    if (d_prev == -1) YV_TRY(add_edge(ll, last, -1));
    if (d_first == 1) YV_TRY(add_edge(ll, first, 1));
  }
  return 0;
}

// Links a close record after the subpath's last segment for the fill.
void link_closing_line(line_list* ll, yx_subpath* sub) {
  yx_close_segment* c = &ll->closes[ll->close_used++];
  yx_segment* last = sub->last;
  c->type = s_close;
  c->pt = sub->pt;
  c->subpath = sub;
  c->prev = last;
  c->next = last->next;
  if (last->next) last->next->prev = c;
  last->next = c;
  sub->last = c;
}

void unlink_closing_lines(line_list* ll) {
  while (ll->close_used > 0) {
    yx_close_segment* c = &ll->closes[--ll->close_used];
    c->prev->next = c->next;
    if (c->next) c->next->prev = c->prev;
    c->subpath->last = c->prev;
  }
}

int add_path_edges(line_list* ll, yx_path* path, int16_t kind) {
  ll->kind = kind;
  for (yx_subpath* sub = path->first; sub; sub = static_cast<yx_subpath*>(sub->last->next)) {
    if (sub->last == sub) continue;  // an empty subpath has no edges
    if (sub->last->type != s_close) link_closing_line(ll, sub);
    YV_TRY(add_subpath_edges(ll, sub));
  }
  return 0;
}

// ---- the active list -------------------------------------------------------------

// Whether e belongs after p among edges sorted by x_current: p lies left of
// it, or at the same x leaning left of it.
bool goes_after(const active_line* e, const active_line* p) {
  if (p->x_current != e->x_current) return p->x_current < e->x_current;
  return p->start.x > e->start.x || p->end.x < e->end.x;
}

void link_after(active_line* p, active_line* e) {
  e->prev = p;
  e->next = p->next;
  if (p->next) p->next->prev = e;
  p->next = e;
}

void unlink_active(active_line* e) {
  e->prev->next = e->next;
  if (e->next) e->next->prev = e->prev;
}

void insert_active(line_list* ll, active_line* e) {
  e->x_current = e->start.x;
  active_line* p = &ll->head;
  while (p->next && goes_after(e, p->next)) p = p->next;
  link_after(p, e);
}

// Moves e back toward the head to its sorted place.
void resort_back(line_list* ll, active_line* e) {
  active_line* p = e->prev;
  while (p != &ll->head && !goes_after(e, p)) p = p->prev;
  if (p == e->prev) return;
  unlink_active(e);
  link_after(p, e);
}

// The next straight piece of the edge's run; false when the run stops rising.
bool advance_edge(active_line* e) {
  const yx_segment* s = e->segment;
  const yx_segment* ns;
  if (e->direction > 0) {
    ns = s->type == s_close ? static_cast<const yx_close_segment*>(s)->subpath->next : s->next;
  } else {
    ns = s->type == s_start ? static_cast<const yx_subpath*>(s)->last->prev : s->prev;
  }
  if (ns->pt.y <= e->end.y) return false;
  e->start = e->end;
  e->end = ns->pt;
  e->segment = ns;
  set_fast_max(e);
  return true;
}

// ---- the scan --------------------------------------------------------------------

bool band_has_row(fixed y0, fixed y1, fixed adjust) {
  auto r = [](int64_t v) { return (v + fixed_half) & ~static_cast<int64_t>(fixed_one - 1); };
  return r(static_cast<int64_t>(y0) - adjust) < r(static_cast<int64_t>(y1) + adjust);
}

fixed crossing_y(fixed y0, fixed y1, int64_t d0, int64_t total) {
  int64_t dy = static_cast<int64_t>(y1) - y0;
  int64_t part = (dy < 32768 && d0 < 32768) ? dy * d0 / total : yx_mul_div_floor(dy, d0, total);
  return static_cast<fixed>(std::max<int64_t>(y0 + part, static_cast<int64_t>(y0) + 1));
}

// Computes every edge's x_next at the top of the band, lowering y1 to the
// first crossing found; s becomes 0 when it was lowered.
fixed compute_band_top(line_list* ll, fixed y0, fixed y1, int* s) {
  fixed m = fixed_min;
  active_line* lowered_by = nullptr;
  for (active_line* e = ll->head.next; e; e = e->next) {
    fixed x = x_at(e, y1);
    if (x >= m) {
      m = x;
    } else if (*s >= 0) {
      const active_line* n = e->prev;
      int64_t d0 = static_cast<int64_t>(e->x_current) - n->x_current;
      int64_t total = d0 + (static_cast<int64_t>(n->x_next) - x);
      if (d0 >= 0 && total > d0) {
        fixed yc = crossing_y(y0, y1, d0, total);
        if (yc < y1) {
          y1 = yc;
          x = x_at(e, y1);
          *s = 0;
          lowered_by = e;
        }
        if (x > m) m = x;
      }
    }
    e->x_next = x;
  }
  if (lowered_by)
    for (active_line* e = ll->head.next; e != lowered_by; e = e->next) e->x_next = x_at(e, y1);
  return y1;
}

void paint_trapezoid(const active_line* l, const active_line* r, fixed y0, fixed y1, fixed adjust,
                     const yx_paint_color* pdc, yv_state* pgs) {
  if (adjust == 0) {
    yx_fill_trapezoid_on_lines(l->start, l->end, r->start, r->end, y0, y1, pdc, pgs);
    return;
  }
  fixed x0 = l->x_current - adjust;
  fixed w0 = r->x_current - l->x_current + 2 * adjust;
  fixed x1 = l->x_next - adjust;
  fixed w1 = r->x_next - l->x_next + 2 * adjust;
  if (w1 < 0) {
    x1 += w1 >> 1;
    w1 = 0;
  }
  yx_fill_trapezoid(x0, w0, y0 - adjust, x1, w1, y1 - y0 + 2 * adjust, false, pdc, pgs);
}

// Appends a trapezoid of the intersection, counter-clockwise like all
// others, and forgets it.
void flush_trapezoid(line_list* ll, growing_trapezoid* t) {
  if (!t->right) return;
  t->right = nullptr;
  if (t->xr0 <= t->xl0 && t->xr1 == t->xl1) return;
  yx_path* out = ll->sink;
  yx_path_add_point(out, t->xl0, t->y0);
  int code = yx_path_add_line(out, t->xr0, t->y0);
  if (code >= 0) code = yx_path_add_line(out, t->xr1, t->y1);
  if (code >= 0) code = yx_path_add_line(out, t->xl1, t->y1);
  if (code >= 0) code = yx_path_close_subpath(out);
  if (code < 0 && ll->sink_code >= 0) ll->sink_code = code;
}

// The span from l to r over the band: the growing trapezoid on l goes on
// when it lies between the same pieces and ends where this band starts.
void add_trapezoid(line_list* ll, active_line* l, const active_line* r, fixed y0, fixed y1) {
  fixed xl1 = l->x_next, xr1 = r->x_next;
  if (xr1 < xl1) xl1 = xr1 = static_cast<fixed>((int64_t{xl1} + xr1) >> 1);
  growing_trapezoid* t = &l->grown;
  if (t->right == r && t->left_piece == l->segment && t->right_piece == r->segment && t->y1 == y0 &&
      t->xl1 == l->x_current && t->xr1 == r->x_current) {
    t->y1 = y1;
    t->xl1 = xl1;
    t->xr1 = xr1;
    t->band = ll->band;
    return;
  }
  flush_trapezoid(ll, t);
  *t = {r, l->segment, r->segment, y0, y1, l->x_current, r->x_current, xl1, xr1, ll->band};
}

// Appends the trapezoids that this band did not extend.
void flush_stopped_trapezoids(line_list* ll) {
  for (active_line* e = ll->head.next; e; e = e->next)
    if (e->grown.right && e->grown.band != ll->band) flush_trapezoid(ll, &e->grown);
}

void cover_trapezoid(yx_coverage_fill* cf, const active_line* l, const active_line* r, fixed y0,
                     fixed y1) {
  fixed xl1 = l->x_next, xr1 = r->x_next;
  if (xr1 < xl1) xl1 = xr1 = static_cast<fixed>((int64_t{xl1} + xr1) >> 1);
  yx_coverage_add(cf, y0, y1, l->x_current, r->x_current, xl1, xr1);
}

void paint_band(line_list* ll, fixed y0, fixed y1, int16_t rule, fixed adjust,
                const yx_paint_color* pdc) {
  const int16_t clip_rule = ll->pgs->clip_rule;
  int path_count = 0, clip_count = ll->clip_count0;
  bool inside = false;
  active_line* left = nullptr;
  for (active_line* e = ll->head.next; e; e = e->next) {
    if (e->is_clip) {
      clip_count += e->direction;
    } else {
      path_count += e->direction;
    }
    bool now = (path_count & rule) != 0 && (clip_count & clip_rule) != 0;
    if (now && !inside) {
      left = e;
    } else if (!now && inside) {
      if (ll->sink) {
        add_trapezoid(ll, left, e, y0, y1);
      } else if (ll->coverage) {
        cover_trapezoid(ll->coverage, left, e, y0, y1);
      } else {
        paint_trapezoid(left, e, y0, y1, adjust, pdc, ll->pgs);
      }
    }
    inside = now;
  }
}

void advance_band(line_list* ll, fixed y1) {
  fixed m = fixed_min;
  active_line* next;
  for (active_line* e = ll->head.next; e; e = next) {
    next = e->next;
    e->x_current = e->x_next;
    if (e->end.y == y1 && !advance_edge(e)) {
      if (ll->sink) flush_trapezoid(ll, &e->grown);
      unlink_active(e);
      continue;
    }
    if (e->x_current > m) {
      m = e->x_current;
    } else {
      resort_back(ll, e);
    }
  }
}

void scan(line_list* ll, int16_t rule, fixed adjust, const yx_paint_color* pdc) {
  if (!ll->pending) return;
  fixed y0 = ll->pending->start.y;
  while (y0 < ll->box.q.y) {
    while (ll->pending && ll->pending->start.y == y0) {
      active_line* e = ll->pending;
      ll->pending = e->next;
      insert_active(ll, e);
    }
    if (!ll->head.next) {
      if (!ll->pending) return;
      y0 = ll->pending->start.y;
      continue;
    }
    fixed y1 = ll->pending ? ll->pending->start.y : fixed_max;
    for (const active_line* e = ll->head.next; e; e = e->next) y1 = std::min(y1, e->end.y);
    // Output and coverage need every band, also one that holds no pixel centre.
    const bool every_band = ll->sink || ll->coverage;
    int s = every_band || band_has_row(y0, y1, adjust) ? 1 : -1;
    y1 = compute_band_top(ll, y0, y1, &s);
    if (s == 1 || (s == 0 && (every_band || band_has_row(y0, y1, adjust))))
      paint_band(ll, y0, y1, rule, adjust, pdc);
    if (ll->sink) {
      flush_stopped_trapezoids(ll);
      ++ll->band;
      if (ll->sink_code < 0) return;
    }
    advance_band(ll, y1);
    y0 = y1;
  }
  if (ll->sink) {
    ++ll->band;
    flush_stopped_trapezoids(ll);
  }
}

// ---- set-up and clean-up ---------------------------------------------------------

void line_list_init(line_list* ll, yv_state* pgs) {
  ll->pending = ll->cursor = nullptr;
  ll->head = active_line{};
  ll->head.x_current = fixed_min;
  ll->local_used = 0;
  ll->alloc_chain = nullptr;
  ll->closes = ll->close_local;
  ll->close_used = 0;
  ll->pgs = pgs;
  ll->sink = nullptr;
  ll->sink_code = 0;
  ll->coverage = nullptr;
  ll->band = 0;
}

// Subpaths that the fill must close for the time being.
unsigned open_subpaths(const yx_path* path) {
  unsigned n = 0;
  for (const yx_subpath* sub = path->first; sub;
       sub = static_cast<const yx_subpath*>(sub->last->next))
    n += sub->last != sub && sub->last->type != s_close;
  return n;
}

int reserve_closing_lines(line_list* ll, unsigned count) {
  if (count <= local_close_count) return 0;
  ll->closes = static_cast<yx_close_segment*>(
      ll->pgs->alloc_proc(count, sizeof(yx_close_segment), "closing lines"));
  if (!ll->closes) {
    ll->closes = ll->close_local;
    return e_VMerror;
  }
  return 0;
}

void line_list_release(line_list* ll, unsigned close_capacity) {
  unlink_closing_lines(ll);
  while (ll->alloc_chain) {
    active_line* e = ll->alloc_chain;
    ll->alloc_chain = e->alloc_next;
    ll->pgs->free_proc(e, 1, sizeof(active_line), "active line");
  }
  if (ll->closes != ll->close_local)
    ll->pgs->free_proc(ll->closes, close_capacity, sizeof(yx_close_segment), "closing lines");
}

// Decides the fill box and whether clip edges are needed; false when the
// path cannot show through the clip at all.
bool choose_box(line_list* ll, yx_path* clip, const fixed_rect& pbox, bool* clipping) {
  const fixed_rect& rb = clip->rect_box;
  if (pbox.p.x >= rb.p.x && pbox.p.y >= rb.p.y && pbox.q.x <= rb.q.x && pbox.q.y <= rb.q.y) {
    ll->box = pbox;
    ll->clip_count0 = 1;
    *clipping = false;
    return true;
  }
  fixed_rect cb;
  if (!yx_path_has_segments(clip) || yx_path_bbox(clip, &cb) < 0) return false;
  ll->box = {{std::max(pbox.p.x, cb.p.x), std::max(pbox.p.y, cb.p.y)},
             {std::min(pbox.q.x, cb.q.x), std::min(pbox.q.y, cb.q.y)}};
  ll->clip_count0 = 0;
  *clipping = true;
  return ll->box.q.x > ll->box.p.x && ll->box.q.y > ll->box.p.y;
}

int fill_flat_path(yx_path* path, const yx_paint_color* pdc, yv_state* pgs, int16_t rule,
                   fixed adjust, yx_path* sink = nullptr) {
  if (!yx_path_has_segments(path)) return 0;
  fixed_rect pbox;
  YV_TRY(yx_path_bbox(path, &pbox));
  line_list ll;
  line_list_init(&ll, pgs);
  ll.sink = sink;
  yx_path* clip = pgs->clip_path;
  bool clipping;
  if (!choose_box(&ll, clip, pbox, &clipping)) return 0;
  // Only open subpaths take a close record: a block for every subpath would
  // exceed what one allocation can hold for paths of a few thousand.
  unsigned close_capacity = open_subpaths(path) + (clipping ? open_subpaths(clip) : 0);
  int code = reserve_closing_lines(&ll, close_capacity);
  if (code >= 0 && clipping) code = add_path_edges(&ll, clip, 1);
  if (code >= 0) code = add_path_edges(&ll, path, 0);
  // Anti-aliased fills take the exact shape: no widening.
  yx_coverage_fill coverage;
  const bool covered = !sink && yx_coverage_applies(pgs, pdc);
  if (code >= 0 && covered) {
    code = yx_coverage_begin(&coverage, pgs, pdc, ll.box);
    if (code >= 0) ll.coverage = &coverage;
  }
  if (code >= 0) scan(&ll, rule, covered ? 0 : adjust, pdc);
  if (ll.coverage) {
    int c = yx_coverage_end(&coverage);
    if (code >= 0 && c == e_VMerror) code = c;
  }
  if (code >= 0) code = ll.sink_code;
  line_list_release(&ll, close_capacity);
  return code < 0 ? code : 0;
}

}  // namespace

int yx_fill_path(yx_path* path, const yx_paint_color* pdc, yv_state* pgs, int16_t rule,
                 fixed adjust) {
  if (path->curve_count == 0) return fill_flat_path(path, pdc, pgs, rule, adjust);
  yx_path flat;
  YV_TRY(yx_path_flatten_to_paint(path, &flat, pgs));
  int code = fill_flat_path(&flat, pdc, pgs, rule, adjust);
  yx_path_release(&flat);
  return code;
}

int yx_path_intersect_clip(yx_path* path, yv_state* pgs, int16_t rule, yx_path* out) {
  return fill_flat_path(path, nullptr, pgs, rule, 0, out);
}
