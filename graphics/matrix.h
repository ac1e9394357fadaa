// Transformation matrices and the operations on the current matrix.
//
// A yv_matrix holds [xx xy yx yy tx ty], mapping (x, y) to
// (xx*x + yx*y + tx, xy*x + yy*y + ty). Each number sits in a ref-shaped
// slot (type word, then the float in `value`), so a matrix has exactly the
// layout of a six-element PostScript array of reals and moves to and from
// one by a block copy. The library only ever writes the float parts; its
// matrices start as copies of yv_identity_matrix, whose slots are reals.
//
// Every result is computed in double precision and rounded once to float
// when stored. An entry counts as zero when its bits, sign ignored, are zero.
//
// Conversions into fixed device coordinates check the range: a point whose
// device image does not fit 32-bit fixed gives limitcheck, never a wrapped
// coordinate.
#pragma once

#include <bit>
#include <cstdint>

#include "interp/ref.h"
#include "raster/fixed.h"

struct yv_matrix {
  ref xx, xy, yx, yy, tx, ty;
};
static_assert(sizeof(yv_matrix) == 6 * sizeof(ref));

// A matrix whose translation is also held in fixed: tx_fixed = trunc(tx *
// 4096), ty_fixed likewise, kept up to date with every change of tx and ty.
// translation_fits is 0 when the translation itself lies outside the fixed
// range; no point can then be converted.
struct yv_matrix_fixed : yv_matrix {
  fixed tx_fixed;
  fixed ty_fixed;
  uint8_t translation_fits;
};

struct yv_point {
  float x, y;
};

struct yv_box {
  double llx, lly, urx, ury;
};

extern const yv_matrix yv_identity_matrix;

inline float mv(const ref& slot) { return std::bit_cast<float>(slot.value); }
inline void mset(ref& slot, double v) {
  slot.value = std::bit_cast<uint32_t>(static_cast<float>(v));
}
inline bool m_is_zero(const ref& slot) { return (slot.value & 0x7FFFFFFFu) == 0; }

// Copies the six numbers of `from` into `to`, leaving the type words of `to`.
void yv_matrix_copy_values(const yv_matrix* from, yv_matrix* to);
// Recomputes tx_fixed, ty_fixed and translation_fits.
void yv_matrix_fixed_update(yv_matrix_fixed* m);

// ---- matrix arithmetic ---------------------------------------------------------

int yv_make_identity(yv_matrix* out);
int yv_make_translation(double tx, double ty, yv_matrix* out);
int yv_make_scaling(double sx, double sy, yv_matrix* out);
int yv_make_rotation(double angle, yv_matrix* out);
int yv_matrix_multiply(const yv_matrix* m1, const yv_matrix* m2, yv_matrix* out);
int yv_matrix_invert(const yv_matrix* m, yv_matrix* out);
int yv_matrix_rotate(const yv_matrix* m, double angle, yv_matrix* out);

int yv_point_transform(double x, double y, const yv_matrix* m, yv_point* out);
int yv_distance_transform(double dx, double dy, const yv_matrix* m, yv_point* out);
int yv_point_itransform(double x, double y, const yv_matrix* m, yv_point* out);
int yv_distance_itransform(double dx, double dy, const yv_matrix* m, yv_point* out);
int yv_bbox_itransform(const yv_box* device, const yv_matrix* m, yv_box* out);

int yv_point_transform_fixed(const yv_matrix_fixed* m, double x, double y, fixed_point* out);
int yv_distance_transform_fixed(const yv_matrix_fixed* m, double dx, double dy, fixed_point* out);

// ---- the current matrix of a graphics state ------------------------------------

struct yv_state;

int yv_initmatrix(yv_state* pgs);
int yv_currentmatrix(const yv_state* pgs, yv_matrix* out);
int yv_setmatrix(yv_state* pgs, const yv_matrix* m);
int yv_translate(yv_state* pgs, double tx, double ty);
int yv_scale(yv_state* pgs, double sx, double sy);
int yv_rotate(yv_state* pgs, double angle);
int yv_concat(yv_state* pgs, const yv_matrix* m);
int yv_transform(const yv_state* pgs, double x, double y, yv_point* out);
int yv_dtransform(const yv_state* pgs, double dx, double dy, yv_point* out);
int yv_itransform(yv_state* pgs, double x, double y, yv_point* out);
int yv_idtransform(yv_state* pgs, double dx, double dy, yv_point* out);
int yv_set_origin_fixed(yv_state* pgs, fixed x, fixed y);
