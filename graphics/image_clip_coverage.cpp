// Pixel coverage of a quadrilateral within a clip path.
//
// The fill's scan intersects the quadrilateral with the clip and hands back
// the inside as trapezoids with horizontal tops and bottoms, band by band
// (bands do not overlap in y). A pixel's coverage is the sum of its squares'
// areas inside each trapezoid of its row: the square cut to the band and
// then by the two sides. An index per device row gives the first
// trapezoid that reaches it, so a pixel looks only at its row's bands.
#include "graphics/image_clip_coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/state.h"
#include "interp/errors.h"
#include "raster/fill.h"
#include "raster/path.h"

int yv_polygon_cut(const yv_vertex* p, int n, double a, double bx, double by, yv_vertex* out) {
  int m = 0;
  for (int i = 0; i < n; ++i) {
    const yv_vertex& s = p[i];
    const yv_vertex& e = p[(i + 1) % n];
    double ds = a + bx * s.x + by * s.y, de = a + bx * e.x + by * e.y;
    if (ds >= 0) out[m++] = s;
    if ((ds >= 0) != (de >= 0)) {
      double t = ds / (ds - de);
      out[m++] = {s.x + t * (e.x - s.x), s.y + t * (e.y - s.y)};
    }
  }
  return m;
}

double yv_polygon_area(const yv_vertex* p, int n) {
  double area = 0;
  for (int i = 0; i < n; ++i) {
    const yv_vertex& a = p[i];
    const yv_vertex& b = p[(i + 1) % n];
    area += a.x * b.y - b.x * a.y;
  }
  return std::fabs(area) / 2;
}

namespace {

using trap = yv_clip_cover::trap;

// A closed subpath of the intersection as a trapezoid: its two lowest and
// two highest points. False for anything else (then it covers nothing).
bool trap_of(const yx_subpath* sp, trap* t) {
  fixed_point pts[4];
  int n = 0;
  pts[n++] = sp->pt;
  for (const yx_segment* s = sp->next; s && s->type != s_start; s = s->next) {
    if (s->type == s_close) break;
    if (n == 4) return false;
    pts[n++] = s->pt;
  }
  if (n < 3) return false;
  if (n == 3) pts[n++] = pts[2];  // a triangle: a side of no length
  std::sort(pts, pts + 4,
            [](fixed_point a, fixed_point b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  if (pts[0].y != pts[1].y || pts[2].y != pts[3].y) return false;
  t->y0 = fixed_to_double(pts[0].y), t->y1 = fixed_to_double(pts[2].y);
  t->xl0 = fixed_to_double(pts[0].x), t->xr0 = fixed_to_double(pts[1].x);
  t->xl1 = fixed_to_double(pts[2].x), t->xr1 = fixed_to_double(pts[3].x);
  return t->y1 > t->y0;
}

int collect(yv_clip_cover* cc, const yx_path* path) {
  cc->traps = static_cast<trap*>(std::malloc((path->subpath_count + 1) * sizeof(trap)));
  if (!cc->traps) return e_VMerror;
  for (const yx_subpath* sp = path->first; sp;) {
    trap t;
    if (trap_of(sp, &t)) cc->traps[cc->count++] = t;
    const yx_segment* s = sp->last ? sp->last->next : nullptr;
    sp = s && s->type == s_start ? static_cast<const yx_subpath*>(s) : nullptr;
  }
  std::sort(cc->traps, cc->traps + cc->count,
            [](const trap& a, const trap& b) { return a.y0 < b.y0; });
  return 0;
}

int index_rows(yv_clip_cover* cc) {
  if (cc->count == 0) return 0;
  cc->row0 = static_cast<int>(std::floor(cc->traps[0].y0));
  double top = cc->traps[0].y1;
  cc->x0 = 1e300, cc->x1 = -1e300;
  for (unsigned i = 0; i < cc->count; ++i) {
    const trap& t = cc->traps[i];
    top = std::max(top, t.y1);
    cc->x0 = std::min({cc->x0, t.xl0, t.xl1});
    cc->x1 = std::max({cc->x1, t.xr0, t.xr1});
  }
  cc->rows = static_cast<int>(std::ceil(top)) - cc->row0;
  cc->row_first = static_cast<unsigned*>(std::malloc((cc->rows + 1) * sizeof(unsigned)));
  if (!cc->row_first) return e_VMerror;
  unsigned i = 0;
  for (int r = 0; r < cc->rows; ++r) {
    while (i < cc->count && cc->traps[i].y1 <= cc->row0 + r) ++i;
    cc->row_first[r] = i;
  }
  return 0;
}

// The area of the square [x, x + 1] x [y0, y1] (inside t's band) between
// t's sides.
double area_in(const trap& t, int x, double y0, double y1) {
  const double h = t.y1 - t.y0;
  yv_vertex a[8] = {{x + 0.0, y0}, {x + 1.0, y0}, {x + 1.0, y1}, {x + 0.0, y1}}, b[8];
  // Left side: (X - xl0) h - (Y - y0)(xl1 - xl0) >= 0; right side mirrored.
  const double dl = t.xl1 - t.xl0, dr = t.xr1 - t.xr0;
  int n = yv_polygon_cut(a, 4, -t.xl0 * h + t.y0 * dl, h, -dl, b);
  n = yv_polygon_cut(b, n, t.xr0 * h - t.y0 * dr, -h, dr, a);
  return yv_polygon_area(a, n);
}

}  // namespace

int yv_clip_cover_build(yv_clip_cover* cc, yv_state* pgs, const fixed_point c[4]) {
  *cc = {};
  yx_path quad, inside;
  yx_path_init(&quad, pgs->alloc_proc, pgs->free_proc);
  yx_path_init(&inside, pgs->alloc_proc, pgs->free_proc);
  int code = yx_path_add_point(&quad, c[0].x, c[0].y);
  for (int i = 1; i < 4 && code >= 0; ++i) code = yx_path_add_line(&quad, c[i].x, c[i].y);
  if (code >= 0) code = yx_path_close_subpath(&quad);
  if (code >= 0) code = yx_path_intersect_clip(&quad, pgs, yx_rule_nonzero, &inside);
  if (code >= 0) code = collect(cc, &inside);
  if (code >= 0) code = index_rows(cc);
  yx_path_release(&quad);
  yx_path_release(&inside);
  if (code < 0) yv_clip_cover_release(cc);
  return code;
}

unsigned yv_clip_cover_pixel(const yv_clip_cover* cc, int x, int y) {
  const int r = y - cc->row0;
  if (r < 0 || r >= cc->rows) return 0;
  double area = 0;
  for (unsigned i = cc->row_first[r]; i < cc->count && cc->traps[i].y0 < y + 1; ++i) {
    const trap& t = cc->traps[i];
    const double y0 = std::max<double>(t.y0, y), y1 = std::min<double>(t.y1, y + 1);
    if (y1 <= y0) continue;
    // Outside the band's columns, or wholly between its sides.
    const double fy0 = (y0 - t.y0) / (t.y1 - t.y0), fy1 = (y1 - t.y0) / (t.y1 - t.y0);
    const double l0 = t.xl0 + (t.xl1 - t.xl0) * fy0, l1 = t.xl0 + (t.xl1 - t.xl0) * fy1;
    const double r0 = t.xr0 + (t.xr1 - t.xr0) * fy0, r1 = t.xr0 + (t.xr1 - t.xr0) * fy1;
    if (std::max(r0, r1) <= x || std::min(l0, l1) >= x + 1) continue;
    if (std::max(l0, l1) <= x && std::min(r0, r1) >= x + 1)
      area += y1 - y0;
    else
      area += area_in(t, x, y0, y1);
  }
  return static_cast<unsigned>(std::clamp(area, 0.0, 1.0) * 255 + 0.5);
}

void yv_clip_cover_release(yv_clip_cover* cc) {
  std::free(cc->traps);
  std::free(cc->row_first);
  cc->traps = nullptr;
  cc->row_first = nullptr;
  cc->count = 0;
}
