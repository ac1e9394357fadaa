// Path construction in user space, circular arcs, flattening, the bounding
// box and enumeration.
//
// Arcs are built from pieces of at most a quarter turn, each one corner
// curve (control points part of the way to the corner where the two end
// tangents meet: 0.55 for a quarter circle). Angles are taken in units of
// 1/4096 degree, so whole quarter turns are exact: their end points are the
// start vector rotated by swapping and negating components, with no sine or
// cosine recomputed. The last piece, covering what remains (possibly exactly
// 90 degrees, or nothing), is always emitted; when it is shorter than a
// quarter its factor is the one that puts the curve's middle on the circle,
// since 0.55 would pull it inward.
#include "graphics/path_build.h"

#include <cmath>
#include <cstdio>

#include "graphics/state.h"
#include "interp/errors.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double units_per_degree = 4096;
constexpr double full_turn = 360 * units_per_degree;    // 1,474,560
constexpr double quarter_turn = 90 * units_per_degree;  // 368,640

int to_device(yv_state* pgs, double x, double y, fixed_point* out) {
  return yv_point_transform_fixed(&pgs->ctm, x, y, out);
}

// The current point moved by a user-space distance.
int relative_to_current(yv_state* pgs, double dx, double dy, fixed_point* out) {
  fixed_point cp, d;
  YV_TRY(yx_path_current_point(pgs->path, &cp));
  YV_TRY(yv_distance_transform_fixed(&pgs->ctm, dx, dy, &d));
  int64_t x = int64_t{cp.x} + d.x, y = int64_t{cp.y} + d.y;
  if (!fixed_in_range(x) || !fixed_in_range(y)) return e_limitcheck;
  *out = {static_cast<fixed>(x), static_cast<fixed>(y)};
  return 0;
}

int to_user(yv_state* pgs, fixed_point p, yv_point* out) {
  return yv_itransform(pgs, p.x * fixed_unit, p.y * fixed_unit, out);
}

struct user_point {
  float x, y;
};

// The corner factor of a circular piece whose half angle has the tangent
// half_tan: (4/3) tan(angle/4) / tan(angle/2), which makes the curve meet
// the circle at its middle (2/3 for a vanishing piece).
double piece_factor(double half_tan) { return 4 / (3 * (1 + std::sqrt(1 + half_tan * half_tan))); }

// One piece of an arc from s to e whose end tangents meet at c. The first
// piece joins the path: a line from the current point, or a move.
int emit_piece(yv_state* pgs, bool* first, user_point s, user_point e, user_point c,
               double factor = yx_quarter_circle_factor) {
  fixed_point ds, de, dc;
  YV_TRY(to_device(pgs, s.x, s.y, &ds));
  YV_TRY(to_device(pgs, e.x, e.y, &de));
  YV_TRY(to_device(pgs, c.x, c.y, &dc));
  yx_path* path = pgs->path;
  if (*first) {
    *first = false;
    if (path->position_valid) {
      YV_TRY(yx_path_add_line(path, ds.x, ds.y));
    } else {
      yx_path_add_point(path, ds.x, ds.y);
    }
  }
  return yx_path_add_corner_arc(path, ds.x, ds.y, de.x, de.y, dc.x, dc.y, factor);
}

float as_float(double v) { return static_cast<float>(v); }

// Angles in 1/4096 degree (whole numbers, held exactly in doubles) with the
// sweep brought into (0, 360] degrees for a counter-clockwise arc and
// [-360, 0) for a clockwise one; equal angles are left alone. A sweep of a
// full turn or more, judged on the angles as given, is one full turn: the
// two angles are truncated separately, and for 227.52 and 587.52 that alone
// leaves one unit between them, which would make the circle vanish. Other
// sweeps are reduced modulo a full turn with the sign of the dividend; when
// the two reductions have opposite signs that alone can leave the sweep
// outside one turn or running the wrong way, so it is corrected by further
// whole turns.
void arc_angles(double a1, double a2, bool clockwise, double* p1, double* p2) {
  double A1 = std::trunc(a1 * units_per_degree), A2 = std::trunc(a2 * units_per_degree);
  if (clockwise ? a1 - a2 >= 360 : a2 - a1 >= 360) {
    A1 = std::fmod(A1, full_turn);
    A2 = clockwise ? A1 - full_turn : A1 + full_turn;
  } else if (A1 != A2) {
    A1 = std::fmod(A1, full_turn);
    A2 = std::fmod(A2, full_turn);
    if (!clockwise) {
      if (A1 >= A2) A2 += full_turn;
      if (A2 - A1 <= 0) A2 += full_turn;
      if (A2 - A1 > full_turn) A2 -= full_turn;
    } else {
      if (A2 >= A1) A1 += full_turn;
      if (A1 - A2 <= 0) A1 += full_turn;
      if (A1 - A2 > full_turn) A1 -= full_turn;
    }
  }
  *p1 = A1;
  *p2 = A2;
}

int arc_common(yv_state* pgs, double x, double y, double r, double a1, double a2, bool clockwise) {
  if (!(r >= 0)) return e_rangecheck;
  if (!std::isfinite(a1) || !std::isfinite(a2)) return e_undefinedresult;
  double A1, A2;
  arc_angles(a1, a2, clockwise, &A1, &A2);
  float alpha = as_float(A1 * (1.0 / units_per_degree) * pi / 180);
  float u = as_float(r * std::cos(alpha)), v = as_float(r * std::sin(alpha));
  user_point p = {as_float(x + u), as_float(y + v)};
  // A full circle ends exactly where it began: recomputed, its end could be
  // a unit of fixed away, and the stroke would join that tiny closing
  // segment as a turn in some random direction.
  const user_point start = p;
  const bool full_circle = std::fabs(A2 - A1) == full_turn;
  bool first = true;
  if (!clockwise) {
    while (A2 - A1 > quarter_turn) {
      YV_TRY(emit_piece(pgs, &first, p, {as_float(x - v), as_float(y + u)},
                        {as_float(p.x - v), as_float(p.y + u)}));
      A1 += quarter_turn;
      float t = u;
      u = -v;
      v = t;
      p = {as_float(x + u), as_float(y + v)};
    }
  } else {
    while (A2 - A1 < -quarter_turn) {
      YV_TRY(emit_piece(pgs, &first, p, {as_float(x + v), as_float(y - u)},
                        {as_float(p.x + v), as_float(p.y - u)}));
      A1 -= quarter_turn;
      float t = u;
      u = v;
      v = -t;
      p = {as_float(x + u), as_float(y + v)};
    }
  }
  double half_tan = std::tan((A2 - A1) * (1.0 / units_per_degree) * pi / 360);
  float t = as_float(half_tan);
  float beta = as_float(A2 * (1.0 / units_per_degree) * pi / 180);
  user_point end =
      full_circle ? start
                  : user_point{as_float(x + r * std::cos(beta)), as_float(y + r * std::sin(beta))};
  double factor =
      std::fabs(A2 - A1) == quarter_turn ? yx_quarter_circle_factor : piece_factor(half_tan);
  return emit_piece(pgs, &first, p, end, {as_float(p.x - t * v), as_float(p.y + t * u)}, factor);
}

}  // namespace

int yv_newpath(yv_state* pgs) {
  yx_path_release(pgs->path);
  return yx_path_init(pgs->path, pgs->alloc_proc, pgs->free_proc);
}

int yv_closepath(yv_state* pgs) { return yx_path_close_subpath(pgs->path); }

int yv_currentpoint(yv_state* pgs, yv_point* out) {
  fixed_point cp;
  YV_TRY(yx_path_current_point(pgs->path, &cp));
  return to_user(pgs, cp, out);
}

int yv_moveto(yv_state* pgs, double x, double y) {
  fixed_point p;
  YV_TRY(to_device(pgs, x, y, &p));
  return yx_path_add_point(pgs->path, p.x, p.y);
}

int yv_rmoveto(yv_state* pgs, double dx, double dy) {
  fixed_point p;
  YV_TRY(relative_to_current(pgs, dx, dy, &p));
  const fixed_point& cp = pgs->path->current_point;
  return yx_path_add_relative_point(pgs->path, p.x - cp.x, p.y - cp.y);
}

int yv_lineto(yv_state* pgs, double x, double y) {
  fixed_point p;
  YV_TRY(to_device(pgs, x, y, &p));
  return yx_path_add_line(pgs->path, p.x, p.y);
}

int yv_rlineto(yv_state* pgs, double dx, double dy) {
  fixed_point p;
  YV_TRY(relative_to_current(pgs, dx, dy, &p));
  return yx_path_add_line(pgs->path, p.x, p.y);
}

int yv_curveto(yv_state* pgs, double x1, double y1, double x2, double y2, double x3, double y3) {
  fixed_point p1, p2, p3;
  YV_TRY(to_device(pgs, x1, y1, &p1));
  YV_TRY(to_device(pgs, x2, y2, &p2));
  YV_TRY(to_device(pgs, x3, y3, &p3));
  return yx_path_add_curve(pgs->path, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

int yv_rcurveto(yv_state* pgs, double dx1, double dy1, double dx2, double dy2, double dx3,
                double dy3) {
  fixed_point p1, p2, p3;
  YV_TRY(relative_to_current(pgs, dx1, dy1, &p1));
  YV_TRY(relative_to_current(pgs, dx2, dy2, &p2));
  YV_TRY(relative_to_current(pgs, dx3, dy3, &p3));
  return yx_path_add_curve(pgs->path, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
}

int yv_arc(yv_state* pgs, double x, double y, double r, double angle1, double angle2) {
  return arc_common(pgs, x, y, r, angle1, angle2, false);
}

int yv_arcn(yv_state* pgs, double x, double y, double r, double angle1, double angle2) {
  return arc_common(pgs, x, y, r, angle1, angle2, true);
}

int yv_arcto(yv_state* pgs, double x1, double y1, double x2, double y2, double r, float* out) {
  if (!(r >= 0)) return e_undefinedresult;
  yv_point p0;
  YV_TRY(yv_currentpoint(pgs, &p0));
  float ax = as_float(p0.x - x1), ay = as_float(p0.y - y1);
  float bx = as_float(x2 - x1), by = as_float(y2 - y1);
  double la2 = static_cast<double>(ax) * ax + static_cast<double>(ay) * ay;
  double lb2 = static_cast<double>(bx) * bx + static_cast<double>(by) * by;
  double cross = static_cast<double>(ay) * bx - static_cast<double>(ax) * by;
  double denom =
      std::sqrt(la2 * lb2) - (static_cast<double>(ax) * bx + static_cast<double>(ay) * by);
  user_point corner = {as_float(x1), as_float(y1)};
  user_point t1 = corner, t2 = corner;
  if (std::fabs(cross) >= 0.000001 && std::fabs(denom) >= 0.000001) {
    double d = std::fabs(r * cross / denom);
    double da = d / std::sqrt(la2), db = d / std::sqrt(lb2);
    t1 = {as_float(x1 + ax * da), as_float(y1 + ay * da)};
    t2 = {as_float(x1 + bx * db), as_float(y1 + by * db)};
    // d / r is the tangent of half the piece's angle; a right angle keeps
    // the quarter circle's factor.
    double factor = d == r ? yx_quarter_circle_factor : piece_factor(d / r);
    bool first = true;
    YV_TRY(emit_piece(pgs, &first, t1, t2, corner, factor));
  } else {
    YV_TRY(yv_lineto(pgs, x1, y1));
  }
  if (out) {
    out[0] = t1.x;
    out[1] = t1.y;
    out[2] = t2.x;
    out[3] = t2.y;
  }
  return 0;
}

int yv_flattenpath(yv_state* pgs) {
  if (pgs->path->curve_count == 0) return 0;
  yx_path flat;
  flat.rect_box = {};
  YV_TRY(yx_path_flatten(pgs->path, &flat, pgs->flatness));
  yx_path_release(pgs->path);
  *pgs->path = flat;
  return 0;
}

int yv_reversepath(yv_state*) { return e_undefined; }

int yv_pathbbox(yv_state* pgs, float* out) {
  fixed_rect b;
  YV_TRY(yx_path_bbox(pgs->path, &b));
  yv_box device = {b.p.x * fixed_unit, b.p.y * fixed_unit, b.q.x * fixed_unit, b.q.y * fixed_unit};
  yv_box user;
  YV_TRY(yv_bbox_itransform(&device, &pgs->ctm, &user));
  out[0] = as_float(user.llx);
  out[1] = as_float(user.lly);
  out[2] = as_float(user.urx);
  out[3] = as_float(user.ury);
  return 0;
}

// ---- enumeration -----------------------------------------------------------------

int yv_path_enum_init(yv_state* pgs, yv_path_enum* penum) {
  penum->path.rect_box = {};
  YV_TRY(yx_path_copy(pgs->path, &penum->path));
  penum->next = penum->path.first;
  penum->state = pgs;
  return 0;
}

int yv_path_enum_next(yv_path_enum* penum, yv_point out[3]) {
  const yx_segment* s = penum->next;
  if (!s) return pe_done;
  penum->next = s->next;
  switch (s->type) {
    case s_close:
      return pe_closepath;
    case s_start:
      YV_TRY(to_user(penum->state, s->pt, &out[0]));
      return pe_moveto;
    case s_line:
      YV_TRY(to_user(penum->state, s->pt, &out[0]));
      return pe_lineto;
    case s_curve: {
      auto* c = static_cast<const yx_curve_segment*>(s);
      YV_TRY(to_user(penum->state, c->pt, &out[2]));
      if (to_user(penum->state, c->p1, &out[0]) < 0 || to_user(penum->state, c->p2, &out[1]) < 0)
        return pe_done;
      return pe_curveto;
    }
    default:
      std::fprintf(stderr, "%s(%d): ", "yvpath2", 125);
      std::fprintf(stderr, "bad type %x in yv_path_enum_next!\n", s->type);
      fatal_exit(1);
  }
}

void yv_path_enum_release(yv_path_enum* penum) {
  yx_path_release(&penum->path);
  penum->next = nullptr;
}
