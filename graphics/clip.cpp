// The clipping path: the device's imageable area, rectangles, and the
// intersections that clip and eoclip make of the current path and the clip.
//
// The intersection is worked out only when it must be. A path that lies
// within a rectangular clip is the intersection itself (and keeps its own
// rule); two rectangles meet in a rectangle; a rectangle around the whole
// clip leaves it as it is. Any other path meeting a rectangular clip (the
// page, most often) has each subpath cut to the rectangle, one side after
// the other (Sutherland-Hodgman): inside the rectangle every point keeps
// its winding number, so the cut path keeps the path's rule. Otherwise the
// fill's scan cuts the path under its rule and the clip under its own into
// trapezoids, which become the new clip under the non-zero rule.
#include "graphics/clip.h"

#include <algorithm>
#include <cmath>

#include "graphics/state.h"
#include "interp/errors.h"
#include "raster/coverage.h"
#include "raster/fill.h"

namespace {

// Takes over `path` as the clipping path. Its rectangle box is recorded (all
// zeros unless it is one rectangle) and its bounding box computed; a path
// without any point keeps a zero box.
void install_clip(yv_state* pgs, yx_path* path, int16_t rule) {
  yx_path_release(pgs->clip_path);
  if (!yx_path_is_rectangle(path, &path->rect_box)) path->rect_box = {};
  fixed_rect box;
  if (yx_path_bbox(path, &box) < 0) path->bbox = {};
  *pgs->clip_path = *path;
  pgs->clip_rule = rule;
}

// A polygon's points in a block of the state's heap.
struct polygon {
  fixed_point* pts;
  unsigned count, capacity;
};

bool polygon_alloc(yv_state* pgs, polygon* pg, unsigned capacity) {
  pg->pts = static_cast<fixed_point*>(pgs->alloc_proc(capacity, sizeof(fixed_point), "clip cut"));
  pg->count = 0;
  pg->capacity = capacity;
  return pg->pts != nullptr;
}

void polygon_free(yv_state* pgs, polygon* pg) {
  if (pg->pts) pgs->free_proc(pg->pts, pg->capacity, sizeof(fixed_point), "clip cut");
  pg->pts = nullptr;
}

// One side of the rectangle: the points whose coordinate `axis` (0 x, 1 y)
// is at least (keep_above) or at most `bound`.
struct cut_side {
  int axis;
  fixed bound;
  bool keep_above;
  bool inside(fixed_point p) const {
    fixed v = axis ? p.y : p.x;
    return keep_above ? v >= bound : v <= bound;
  }
  fixed_point crossing(fixed_point a, fixed_point b) const {
    double av = axis ? a.y : a.x, bv = axis ? b.y : b.x;
    double ao = axis ? a.x : a.y, bo = axis ? b.x : b.y;
    auto other = static_cast<fixed>(std::llround(ao + (bo - ao) * ((bound - av) / (bv - av))));
    return axis ? fixed_point{other, bound} : fixed_point{bound, other};
  }
};

// Cuts `in` to one side into `out` (capacity at least twice in's count).
void cut_polygon(const polygon& in, const cut_side& side, polygon* out) {
  out->count = 0;
  for (unsigned i = 0; i < in.count; ++i) {
    fixed_point a = in.pts[i ? i - 1 : in.count - 1], b = in.pts[i];
    bool a_in = side.inside(a), b_in = side.inside(b);
    if (a_in != b_in) out->pts[out->count++] = side.crossing(a, b);
    if (b_in) out->pts[out->count++] = b;
  }
}

// Appends the subpath (taken as closed) cut to the rectangle r to `out`.
int cut_subpath_to_rect(yv_state* pgs, const yx_subpath* sub, const fixed_rect& r, yx_path* out) {
  polygon a, b;
  unsigned n = sub->line_count + 1u;
  if (!polygon_alloc(pgs, &a, n)) return e_VMerror;
  a.pts[a.count++] = sub->pt;
  for (const yx_segment* s = sub->next; s && s->type != s_start; s = s->next)
    if (s->type != s_close) a.pts[a.count++] = s->pt;
  const cut_side sides[] = {
      {0, r.p.x, true}, {0, r.q.x, false}, {1, r.p.y, true}, {1, r.q.y, false}};
  int code = 0;
  for (const cut_side& side : sides) {
    if (!polygon_alloc(pgs, &b, 2 * a.count + 1)) {
      code = e_VMerror;
      break;
    }
    cut_polygon(a, side, &b);
    polygon_free(pgs, &a);
    a = b;
  }
  if (code >= 0 && a.count >= 3) {
    yx_path_add_point(out, a.pts[0].x, a.pts[0].y);
    for (unsigned i = 1; i < a.count && code >= 0; ++i)
      code = yx_path_add_line(out, a.pts[i].x, a.pts[i].y);
    if (code >= 0) code = yx_path_close_subpath(out);
  }
  polygon_free(pgs, &a);
  return code;
}

// Installs the flat path cut to the clip rectangle r, under the path's rule.
int cut_to_rect(yv_state* pgs, yx_path* flat, const fixed_rect& r, int16_t rule) {
  yx_path cut;
  yx_path_init(&cut, pgs->alloc_proc, pgs->free_proc);
  int code = 0;
  for (const yx_subpath* sub = flat->first; sub && code >= 0;
       sub = static_cast<const yx_subpath*>(sub->last->next))
    code = cut_subpath_to_rect(pgs, sub, r, &cut);
  yx_path_release(flat);
  if (code < 0) {
    yx_path_release(&cut);
    return code;
  }
  install_clip(pgs, &cut, rule);
  return 0;
}

bool box_inside(const fixed_rect& a, const fixed_rect& b) {
  return a.p.x >= b.p.x && a.p.y >= b.p.y && a.q.x <= b.q.x && a.q.y <= b.q.y;
}

// Installs `flat` (a flattened path under `rule`) intersected with the
// clip; `flat` is taken over or released.
int intersect_with_clip(yv_state* pgs, yx_path* flat, int16_t rule) {
  const yx_path* clip = pgs->clip_path;
  if (!yx_path_has_segments(clip)) {  // nothing is visible, and stays so
    yx_path_release(flat);
    return 0;
  }
  fixed_rect pbox, prect;
  if (!yx_path_has_segments(flat) ||
      (yx_path_bbox(flat, &pbox) >= 0 && box_inside(pbox, clip->rect_box))) {
    install_clip(pgs, flat, rule);
    return 0;
  }
  fixed_rect crect;
  bool clip_is_rect = yx_path_is_rectangle(clip, &crect);
  if (yx_path_is_rectangle(flat, &prect)) {
    if (box_inside(clip->bbox, prect)) {
      yx_path_release(flat);
      return 0;
    }
    if (clip_is_rect) {
      yx_path_release(flat);
      fixed x0 = std::max(prect.p.x, crect.p.x), y0 = std::max(prect.p.y, crect.p.y);
      return yv_clip_to_rect(pgs, x0, y0, std::max(x0, std::min(prect.q.x, crect.q.x)),
                             std::max(y0, std::min(prect.q.y, crect.q.y)));
    }
  }
  if (clip_is_rect) return cut_to_rect(pgs, flat, crect, rule);
  yx_path cut;
  yx_path_init(&cut, pgs->alloc_proc, pgs->free_proc);
  int code = yx_path_intersect_clip(flat, pgs, rule, &cut);
  yx_path_release(flat);
  if (code < 0) {
    yx_path_release(&cut);
    return code;
  }
  install_clip(pgs, &cut, clip_rule_nonzero);
  return 0;
}

int clip_to_path(yv_state* pgs, int16_t rule) {
  yx_path flat;
  YV_TRY(yx_path_flatten_to_paint(pgs->path, &flat, pgs));
  return intersect_with_clip(pgs, &flat, rule);
}

}  // namespace

int yv_initclip(yv_state* pgs) {
  yx_device* dev = pgs->device->device;
  // A memory device's resolution is a nominal 1 by 1 and its matrix is the
  // caller's: the imageable area in inches means nothing there, the bitmap
  // itself is the area.
  if (yv_is_image_device(dev))
    return yv_clip_to_rect(pgs, 0, 0, fixed_from_int(dev->width), fixed_from_int(dev->height));
  yv_matrix_fixed m;
  static_cast<yv_matrix&>(m) = yv_identity_matrix;
  YV_TRY(dev->procs->initial_matrix(dev, &m));
  yv_matrix_fixed_update(&m);
  const float* margin = dev->margins;  // left, bottom, right, top
  fixed_point a, b;
  YV_TRY(yv_point_transform_fixed(&m, margin[0] * 72.0, margin[1] * 72.0, &a));
  YV_TRY(yv_point_transform_fixed(
      &m, (dev->width / static_cast<double>(dev->x_dpi) - margin[2]) * 72,
      (dev->height / static_cast<double>(dev->y_dpi) - margin[3]) * 72, &b));
  return yv_clip_to_rect(pgs, a.x, a.y, b.x, b.y);
}

int yv_clip_to_rect(yv_state* pgs, fixed x0, fixed y0, fixed x1, fixed y1) {
  yx_path rect;
  yx_path_init(&rect, pgs->alloc_proc, pgs->free_proc);
  int code = yx_path_add_rectangle(&rect, x0, y0, x1, y1);
  if (code < 0) {
    yx_path_release(&rect);
    return code;
  }
  install_clip(pgs, &rect, clip_rule_nonzero);
  return 0;
}

int yv_clip(yv_state* pgs) { return clip_to_path(pgs, clip_rule_nonzero); }

int yv_eoclip(yv_state* pgs) { return clip_to_path(pgs, clip_rule_evenodd); }

int yv_clippath(yv_state* pgs) {
  yx_path copy;
  copy.rect_box = {};
  YV_TRY(yx_path_copy(pgs->clip_path, &copy));
  yx_path_release(pgs->path);
  *pgs->path = copy;
  return 0;
}
