// Matrix arithmetic, point and distance transforms, and the operations on
// the current matrix of a graphics state.
#include "graphics/matrix.h"

#include <cmath>

#include "graphics/device.h"
#include "graphics/state.h"
#include "interp/errors.h"

namespace {

constexpr ref real_slot(float v) { return {ta_real, 0, std::bit_cast<uint32_t>(v)}; }

constexpr double degrees_to_radians = 0.017453292519943295;

struct sin_cos {
  double s, c;
};

// Exact for multiples of 90 within one turn either way; otherwise the
// float sine and cosine of the float angle in radians.
sin_cos rotation_terms(double angle, bool exact_quarters) {
  // The range test comes first because converting a huge angle to int is undefined, and a NaN
  // fails it too and goes on to the sine and cosine.
  if (exact_quarters && angle >= -360 && angle <= 360) {
    int n = static_cast<int>(angle) / 90;
    if (angle == 90.0 * n) {
      // Each pass adds a quarter turn by (s, c) -> (c, -s). For -90, n is -1 and n & 3 is 3, so
      // (0, 1) goes to (1, 0), (0, -1) and (-1, 0), up to the sign of the zeros: sine -1, cosine
      // 0.
      double s = 0.0, c = 1.0;
      for (int k = 0; k < (n & 3); ++k) {
        double t = s;
        s = c;
        c = -t;
      }
      return {s, c};
    }
  }
  float radians = static_cast<float>(angle * degrees_to_radians);
  return {static_cast<float>(std::sin(radians)), static_cast<float>(std::cos(radians))};
}

// Translation plays no part in this test. A pure quarter turn, with xx and yy zero, is not
// diagonal and takes the general formulas.
bool is_diagonal(const yv_matrix* m) { return m_is_zero(m->xy) && m_is_zero(m->yx); }

// The device terms of a fixed transform: each product truncated on its own,
// summed in 64 bits; false when a term or a sum leaves the fixed range.
// (c * 4096) * v equals c * v * 4096 exactly, scaling by a power of two
// being exact, and keeps one multiplication off the path from v.
inline bool fixed_term(double v, int64_t* out) {
  // The check has to precede the cast, since converting a double that int64_t cannot hold is
  // undefined.
  if (!fixed_fits(v)) return false;
  *out = static_cast<int64_t>(v);
  return true;
}

inline bool linear_fixed(const yv_matrix* m, double x, double y, int64_t* px, int64_t* py) {
  if (!fixed_term(mv(m->xx) * fixed_scale * x, px) || !fixed_term(mv(m->yy) * fixed_scale * y, py))
    return false;
  int64_t t;
  if (!m_is_zero(m->yx)) {
    if (!fixed_term(mv(m->yx) * fixed_scale * y, &t)) return false;
    *px += t;
  }
  if (!m_is_zero(m->xy)) {
    if (!fixed_term(mv(m->xy) * fixed_scale * x, &t)) return false;
    *py += t;
  }
  return true;
}

// Takes the sums still in 64 bits, so one that has outgrown fixed is seen here before the
// narrowing cast; out is written only on success.
inline int store_fixed_point(int64_t x, int64_t y, fixed_point* out) {
  if (!fixed_in_range(x) || !fixed_in_range(y)) return e_limitcheck;
  *out = {static_cast<fixed>(x), static_cast<fixed>(y)};
  return 0;
}

// Must follow a change to any entry of the current matrix, or yv_itransform and yv_idtransform
// would go on using the inverse of the old one.
void ctm_changed(yv_state* pgs) {
  pgs->ctm_inverse_valid = 0;
  pgs->char_tm_valid = 0;
}

// Inverts on first use after a change and keeps the result in the state. A singular matrix leaves
// the flag at 0, so each later request tries again and reports the error again.
int ensure_inverse(yv_state* pgs) {
  if (!pgs->ctm_inverse_valid) {
    YV_TRY(yv_matrix_invert(&pgs->ctm, &pgs->ctm_inverse));
    pgs->ctm_inverse_valid = 1;
  }
  return 0;
}

}  // namespace

const yv_matrix yv_identity_matrix = {real_slot(1), real_slot(0), real_slot(0),
                                      real_slot(1), real_slot(0), real_slot(0)};

void yv_matrix_copy_values(const yv_matrix* from, yv_matrix* to) {
  to->xx.value = from->xx.value;
  to->xy.value = from->xy.value;
  to->yx.value = from->yx.value;
  to->yy.value = from->yy.value;
  to->tx.value = from->tx.value;
  to->ty.value = from->ty.value;
}

void yv_matrix_fixed_update(yv_matrix_fixed* m) {
  double tx = mv(m->tx) * fixed_scale, ty = mv(m->ty) * fixed_scale;
  // Both coordinates must fit. Otherwise the fixed values are set to 0 as placeholders, and
  // yv_point_transform_fixed refuses to use them because the flag is 0.
  m->translation_fits = fixed_fits(tx) && fixed_fits(ty);
  m->tx_fixed = m->translation_fits ? static_cast<fixed>(tx) : 0;
  m->ty_fixed = m->translation_fits ? static_cast<fixed>(ty) : 0;
}

// ---- matrix arithmetic ---------------------------------------------------------

int yv_make_identity(yv_matrix* out) {
  yv_matrix_copy_values(&yv_identity_matrix, out);
  return 0;
}

int yv_make_translation(double tx, double ty, yv_matrix* out) {
  yv_make_identity(out);
  mset(out->tx, tx);
  mset(out->ty, ty);
  return 0;
}

int yv_make_scaling(double sx, double sy, yv_matrix* out) {
  yv_make_identity(out);
  mset(out->xx, sx);
  mset(out->yy, sy);
  return 0;
}

int yv_make_rotation(double angle, yv_matrix* out) {
  // Quarter turns are not made exact here: for 90 degrees the cosine is that of a rounded float
  // angle, a tiny nonzero number, so the matrix does not count as having a zero xx.
  // yv_matrix_rotate asks for the exact terms instead.
  sin_cos r = rotation_terms(angle, false);
  yv_make_identity(out);
  mset(out->xx, r.c);
  mset(out->xy, r.s);
  mset(out->yx, -r.s);
  mset(out->yy, r.c);
  return 0;
}

// The result applies m1 first, then m2. All entries and zero tests are read before the first
// store, so out may be m1 or m2; yv_concat relies on this.
int yv_matrix_multiply(const yv_matrix* m1, const yv_matrix* m2, yv_matrix* out) {
  double a_xx = mv(m1->xx), a_xy = mv(m1->xy), a_yx = mv(m1->yx), a_yy = mv(m1->yy);
  double a_tx = mv(m1->tx), a_ty = mv(m1->ty);
  double b_xx = mv(m2->xx), b_xy = mv(m2->xy), b_yx = mv(m2->yx), b_yy = mv(m2->yy);
  double b_tx = mv(m2->tx), b_ty = mv(m2->ty);
  bool b_xy_zero = m_is_zero(m2->xy), b_yx_zero = m_is_zero(m2->yx);
  if (is_diagonal(m1)) {
    mset(out->xx, a_xx * b_xx);
    mset(out->xy, b_xy_zero ? 0.0 : a_xx * b_xy);
    mset(out->yx, b_yx_zero ? 0.0 : a_yy * b_yx);
    mset(out->yy, a_yy * b_yy);
  } else {
    mset(out->xx, a_xx * b_xx + a_xy * b_yx);
    mset(out->xy, a_xx * b_xy + a_xy * b_yy);
    mset(out->yx, a_yx * b_xx + a_yy * b_yx);
    mset(out->yy, a_yx * b_xy + a_yy * b_yy);
  }
  // The translation of m1 is carried through m2: with a_tx 3, a_ty 0, b_xx 2 and b_tx 5 the result
  // is 3 * 2 + 5 = 11.
  mset(out->tx, a_tx * b_xx + a_ty * b_yx + b_tx);
  mset(out->ty, a_tx * b_xy + a_ty * b_yy + b_ty);
  return 0;
}

// Both branches test for a singular matrix before storing anything, so out is untouched on
// failure, and out may be m itself.
int yv_matrix_invert(const yv_matrix* m, yv_matrix* out) {
  double xx = mv(m->xx), xy = mv(m->xy), yx = mv(m->yx), yy = mv(m->yy);
  double tx = mv(m->tx), ty = mv(m->ty);
  if (!is_diagonal(m)) {
    double det = xx * yy - xy * yx;
    if (det == 0) return e_undefinedresult;
    // The four terms are rounded to float before the translation is derived from them, so the
    // translation matches the linear part as stored and the inverse takes (tx, ty) back to the
    // origin as closely as floats allow.
    float ixx = static_cast<float>(yy / det), ixy = static_cast<float>(-xy / det);
    float iyx = static_cast<float>(-yx / det), iyy = static_cast<float>(xx / det);
    mset(out->xx, ixx);
    mset(out->xy, ixy);
    mset(out->yx, iyx);
    mset(out->yy, iyy);
    mset(out->tx, -(tx * ixx + ty * iyx));
    mset(out->ty, -(tx * ixy + ty * iyy));
    return 0;
  }
  // Without xy and yx the axes invert separately: xx 2 and tx 10 give 0.5 and -5.
  if (m_is_zero(m->xx) || m_is_zero(m->yy)) return e_undefinedresult;
  mset(out->xx, 1.0 / xx);
  mset(out->xy, 0.0);
  mset(out->yx, 0.0);
  mset(out->yy, 1.0 / yy);
  mset(out->tx, -tx / xx);
  mset(out->ty, -ty / yy);
  return 0;
}

// The rotation acts before m. Turning a scaling by (2, 3) through 90 degrees gives xx 0, xy 3, yx
// -2, yy 0. The entries are read first, so yv_rotate can pass the same matrix as m and out.
int yv_matrix_rotate(const yv_matrix* m, double angle, yv_matrix* out) {
  sin_cos r = rotation_terms(angle, true);
  double xx = mv(m->xx), xy = mv(m->xy), yx = mv(m->yx), yy = mv(m->yy);
  mset(out->xx, r.c * xx + r.s * yx);
  mset(out->xy, r.c * xy + r.s * yy);
  mset(out->yx, r.c * yx - r.s * xx);
  mset(out->yy, r.c * yy - r.s * xy);
  out->tx.value = m->tx.value;
  out->ty.value = m->ty.value;
  return 0;
}

// ---- point and distance transforms ---------------------------------------------

int yv_point_transform(double x, double y, const yv_matrix* m, yv_point* out) {
  double px = mv(m->xx) * x + mv(m->tx), py = mv(m->yy) * y + mv(m->ty);
  if (!m_is_zero(m->yx)) px = mv(m->yx) * y + px;
  if (!m_is_zero(m->xy)) py = py + mv(m->xy) * x;
  *out = {static_cast<float>(px), static_cast<float>(py)};
  return 0;
}

// The translation is left out, as a distance has no position.
int yv_distance_transform(double dx, double dy, const yv_matrix* m, yv_point* out) {
  double px = mv(m->xx) * dx, py = mv(m->yy) * dy;
  if (!m_is_zero(m->yx)) px = mv(m->yx) * dy + px;
  if (!m_is_zero(m->xy)) py = py + mv(m->xy) * dx;
  *out = {static_cast<float>(px), static_cast<float>(py)};
  return 0;
}

// Inverts m afresh on each call when it is not diagonal; yv_itransform uses the inverse kept in
// the state instead.
int yv_point_itransform(double x, double y, const yv_matrix* m, yv_point* out) {
  if (!is_diagonal(m)) {
    yv_matrix inverse = yv_identity_matrix;
    YV_TRY(yv_matrix_invert(m, &inverse));
    return yv_point_transform(x, y, &inverse, out);
  }
  if (m_is_zero(m->xx) || m_is_zero(m->yy)) return e_undefinedresult;
  *out = {static_cast<float>((x - mv(m->tx)) / mv(m->xx)),
          static_cast<float>((y - mv(m->ty)) / mv(m->yy))};
  return 0;
}

int yv_distance_itransform(double dx, double dy, const yv_matrix* m, yv_point* out) {
  double xx = mv(m->xx), xy = mv(m->xy), yx = mv(m->yx), yy = mv(m->yy);
  if (!is_diagonal(m)) {
    // Solves the two equations directly in double, without going through an inverse rounded to
    // float.
    double det = xx * yy - xy * yx;
    if (det == 0) return e_undefinedresult;
    *out = {static_cast<float>((yy * dx - yx * dy) / det),
            static_cast<float>((xx * dy - xy * dx) / det)};
    return 0;
  }
  if (m_is_zero(m->xx) || m_is_zero(m->yy)) return e_undefinedresult;
  *out = {static_cast<float>(dx / xx), static_cast<float>(dy / yy)};
  return 0;
}

int yv_bbox_itransform(const yv_box* device, const yv_matrix* m, yv_box* out) {
  // The image of the box is a parallelogram, described by one corner and the two edge vectors
  // leaving it. Its extent on each axis follows from the signs of the edges, without transforming
  // the other three corners.
  yv_point p, d1, d2;
  YV_TRY(yv_point_itransform(device->llx, device->lly, m, &p));
  YV_TRY(yv_distance_itransform(device->urx - device->llx, 0, m, &d1));
  YV_TRY(yv_distance_itransform(0, device->ury - device->lly, m, &d2));
  // Negative steps lower lo and the others raise hi. From start 10 with steps -4 and 3, lo becomes
  // 6 and hi 10, then hi becomes 13.
  auto span = [](float start, float d_first, float d_second, float* lo, float* hi) {
    float end = start + d_first;
    *lo = d_first >= 0 ? start : end;
    *hi = d_first >= 0 ? end : start;
    if (d_second >= 0) {
      *hi += d_second;
    } else {
      *lo += d_second;
    }
  };
  float x0, x1, y0, y1;
  span(p.x, d1.x, d2.x, &x0, &x1);
  span(p.y, d1.y, d2.y, &y0, &y1);
  *out = {x0, y0, x1, y1};
  return 0;
}

int yv_point_transform_fixed(const yv_matrix_fixed* m, double x, double y, fixed_point* out) {
  int64_t px, py;
  // The flag is tested first because tx_fixed and ty_fixed mean nothing when it is 0.
  if (!m->translation_fits || !linear_fixed(m, x, y, &px, &py)) return e_limitcheck;
  return store_fixed_point(px + m->tx_fixed, py + m->ty_fixed, out);
}

// Works even when the translation does not fit, since it is not used. For the same arguments the
// result is exactly the offset that yv_point_transform_fixed adds to the fixed translation.
int yv_distance_transform_fixed(const yv_matrix_fixed* m, double dx, double dy, fixed_point* out) {
  int64_t px, py;
  if (!linear_fixed(m, dx, dy, &px, &py)) return e_limitcheck;
  return store_fixed_point(px, py, out);
}

// ---- the current matrix ----------------------------------------------------------

int yv_initmatrix(yv_state* pgs) {
  yx_device* dev = pgs->device->device;
  YV_TRY(dev->procs->initial_matrix(dev, &pgs->ctm));
  // The device procedure supplies the matrix, and the fixed translation is then derived from it.
  yv_matrix_fixed_update(&pgs->ctm);
  ctm_changed(pgs);
  return 0;
}

int yv_currentmatrix(const yv_state* pgs, yv_matrix* out) {
  yv_matrix_copy_values(&pgs->ctm, out);
  return 0;
}

int yv_setmatrix(yv_state* pgs, const yv_matrix* m) {
  yv_matrix_copy_values(m, &pgs->ctm);
  yv_matrix_fixed_update(&pgs->ctm);
  ctm_changed(pgs);
  return 0;
}

int yv_translate(yv_state* pgs, double tx, double ty) {
  yv_point d;
  // The shift is given in user space, so it passes through the linear part first: under a scaling
  // by 2, moving by 5 adds 10 to tx.
  yv_distance_transform(tx, ty, &pgs->ctm, &d);
  mset(pgs->ctm.tx, static_cast<double>(mv(pgs->ctm.tx)) + d.x);
  mset(pgs->ctm.ty, static_cast<double>(mv(pgs->ctm.ty)) + d.y);
  yv_matrix_fixed_update(&pgs->ctm);
  ctm_changed(pgs);
  return 0;
}

int yv_scale(yv_state* pgs, double sx, double sy) {
  // Scaling acts before the current matrix, so sx multiplies xx and xy, and sy multiplies yx and
  // yy. The translation stays, so its fixed copy needs no update. A zero factor is accepted here
  // and shows up as an error only when an inverse is wanted.
  yv_matrix_fixed& m = pgs->ctm;
  mset(m.xx, mv(m.xx) * sx);
  mset(m.xy, mv(m.xy) * sx);
  mset(m.yx, mv(m.yx) * sy);
  mset(m.yy, mv(m.yy) * sy);
  ctm_changed(pgs);
  return 0;
}

int yv_rotate(yv_state* pgs, double angle) {
  // yv_matrix_rotate carries tx and ty over bit for bit, so the fixed translation remains right.
  yv_matrix_rotate(&pgs->ctm, angle, &pgs->ctm);
  ctm_changed(pgs);
  return 0;
}

int yv_concat(yv_state* pgs, const yv_matrix* m) {
  // m comes first in the product, so coordinates go through m and then through the old current
  // matrix.
  yv_matrix_multiply(m, &pgs->ctm, &pgs->ctm);
  yv_matrix_fixed_update(&pgs->ctm);
  ctm_changed(pgs);
  return 0;
}

int yv_transform(const yv_state* pgs, double x, double y, yv_point* out) {
  return yv_point_transform(x, y, &pgs->ctm, out);
}

int yv_dtransform(const yv_state* pgs, double dx, double dy, yv_point* out) {
  return yv_distance_transform(dx, dy, &pgs->ctm, out);
}

int yv_itransform(yv_state* pgs, double x, double y, yv_point* out) {
  // The state is not const here because this call may fill in the stored inverse.
  YV_TRY(ensure_inverse(pgs));
  return yv_point_transform(x, y, &pgs->ctm_inverse, out);
}

int yv_idtransform(yv_state* pgs, double dx, double dy, yv_point* out) {
  YV_TRY(ensure_inverse(pgs));
  return yv_distance_transform(dx, dy, &pgs->ctm_inverse, out);
}

int yv_set_origin_fixed(yv_state* pgs, fixed x, fixed y) {
  // The fixed values are stored as given, not recomputed from tx and ty, since a float holds only
  // 24 significant bits: 16777217 units would come back as 16777216.
  pgs->ctm.tx_fixed = x;
  pgs->ctm.ty_fixed = y;
  pgs->ctm.translation_fits = 1;
  mset(pgs->ctm.tx, x * fixed_unit);
  mset(pgs->ctm.ty, y * fixed_unit);
  // The inverse contains the translation and has to be dropped. ctm_changed is not used because it
  // would also clear char_tm_valid, which is set here.
  pgs->ctm_inverse_valid = 0;
  pgs->char_tm_valid = 1;
  return 0;
}
