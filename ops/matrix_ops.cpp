// The matrix family: the current matrix, elementary matrices, products,
// inverses and the four coordinate transforms, each with its optional
// matrix operand.
#include <cstring>

#include "graphics/lib_table.h"
#include "graphics/matrix.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/gstate.h"

// The six elements are gathered in a local array and then copied over whole, which relies on
// yv_matrix being laid out as six consecutive refs starting at xx. The result no longer depends on
// the operand's array, so callers may overwrite that array afterwards.
int matrix_operand_read(const ref* r, yv_matrix* out) {
  ref slots[6];
  YV_TRY(read_matrix(r, slots));
  std::memcpy(out, slots, sizeof(slots));
  return 0;
}

// The template's numbers with the type word of a real stored at the current
// save level, so that later stores into these slots are logged as usual.
int matrix_operand_prepare(ref* r) {
  // A refused operand returns here, before the loop touches an element; elementary_pair and
  // zrotate use that result to tell their two operand forms apart. After the loop the array holds
  // the values of yv_identity_matrix, whatever it held before.
  YV_TRY(write_matrix(r));
  ref* e = array_elements(r);
  const ref* t = &yv_identity_matrix.xx;
  for (int i = 0; i < 6; ++i) make_tasv(&e[i], ta_real | save_bits.stored_bit, 0, t[i].value);
  return 0;
}

// Writes only the value words, so matrix_operand_prepare must already have given the slots their
// real type words. There is no check here.
void matrix_operand_store(ref* r, const yv_matrix* m) {
  ref* e = array_elements(r);
  const ref* slots = &m->xx;
  for (int i = 0; i < 6; ++i) e[i].value = slots[i].value;
}

namespace {

using state_pair_op = int (*)(yv_state*, double, double);
using make_pair_op = int (*)(double, double, yv_matrix*);

// translate and scale: with a matrix operand the elementary matrix is built
// into it; otherwise the current matrix changes.
int elementary_pair(ref* op, state_pair_op on_state, make_pair_op make) {
  float v[2];
  // The attempt to prepare the top operand picks the form: if it succeeds, the two numbers lie
  // beneath the matrix; otherwise the top two operands are themselves the numbers.
  if (matrix_operand_prepare(op) >= 0) {
    YV_TRY(real_params(op - 1, 2, v));
    yv_matrix m = yv_identity_matrix;
    make(v[0], v[1], &m);
    matrix_operand_store(op, &m);
    // The matrix ref moves down over the first number: in 2 3 m scale, m takes the slot of the 2
    // and the two slots above it are popped.
    op[-2] = *op;
    stk.osp = op - 2;
    return 0;
  }
  YV_TRY(real_params(op, 2, v));
  on_state(current_graphics_state, v[0], v[1]);
  stk.osp = op - 2;
  return 0;
}

using matrix_point_op = int (*)(double, double, const yv_matrix*, yv_point*);
using state_point_op = int (*)(yv_state*, double, double, yv_point*);

// The four transforms: through a matrix operand, or the current matrix.
int transform_pair(ref* op, matrix_point_op with_matrix, state_point_op with_state) {
  yv_point p;
  float v[2];
  // Slot of the first result. Without a matrix the results replace the pair at op - 1 and op; with
  // one the pair lies at op - 2 and op - 1, and the matrix slot is popped.
  ref* x = op - 1;
  if (r_has_type(op, t_array)) {
    yv_matrix m;
    YV_TRY(matrix_operand_read(op, &m));
    YV_TRY(real_params(op - 1, 2, v));
    YV_TRY(with_matrix(v[0], v[1], &m, &p));
    x = op - 2;
  } else {
    YV_TRY(real_params(op, 2, v));
    YV_TRY(with_state(current_graphics_state, v[0], v[1], &p));
  }
  // Operands are overwritten only once every step that can fail has passed, so an error leaves
  // them in place.
  make_real(x, p.x);
  make_real(x + 1, p.y);
  stk.osp = x + 1;
  return 0;
}

int state_transform(yv_state* pgs, double x, double y, yv_point* p) {
  return yv_lib.transform(pgs, x, y, p);
}
int state_dtransform(yv_state* pgs, double x, double y, yv_point* p) {
  return yv_lib.dtransform(pgs, x, y, p);
}

int zconcat(ref* op) {
  yv_matrix m;
  YV_TRY(matrix_operand_read(op, &m));
  yv_lib.concat(current_graphics_state, &m);
  stk.osp = op - 1;
  return 0;
}

int zdtransform(ref* op) { return transform_pair(op, yv_lib.distance_transform, state_dtransform); }

int zconcatmatrix(ref* op) {
  yv_matrix m1, m2, product;
  // Both factors are copied out before the result array is prepared, because preparing resets its
  // elements. The result may therefore be the same array as a factor, as in a b a concatmatrix.
  YV_TRY(matrix_operand_read(op - 2, &m1));
  YV_TRY(matrix_operand_read(op - 1, &m2));
  YV_TRY(matrix_operand_prepare(op));
  product = yv_identity_matrix;
  yv_lib.matrix_multiply(&m1, &m2, &product);
  matrix_operand_store(op, &product);
  op[-2] = *op;
  stk.osp = op - 2;
  return 0;
}

int zcurrentmatrix(ref* op) {
  YV_TRY(matrix_operand_prepare(op));
  yv_matrix m = yv_identity_matrix;
  yv_lib.currentmatrix(current_graphics_state, &m);
  matrix_operand_store(op, &m);
  // The filled array is also the result, so the stack top stays where it is.
  return 0;
}

// transform_pair chooses between the two functions by the operand alone, so both must compute the
// same kind of transform, here the inverse one for distances.
int zidtransform(ref* op) {
  return transform_pair(op, yv_lib.distance_itransform, yv_lib.idtransform);
}

int zinvertmatrix(ref* op) {
  yv_matrix m, inverse;
  YV_TRY(matrix_operand_read(op - 1, &m));
  // Prepared only after m has been read, so that a matrix can be inverted into its own array.
  YV_TRY(matrix_operand_prepare(op));
  inverse = yv_identity_matrix;
  YV_TRY(yv_lib.matrix_invert(&m, &inverse));
  matrix_operand_store(op, &inverse);
  op[-1] = *op;
  stk.osp = op - 1;
  return 0;
}

int zitransform(ref* op) { return transform_pair(op, yv_lib.point_itransform, yv_lib.itransform); }

int zrotate(ref* op) {
  float angle;
  // Same choice of form as in elementary_pair, with a single number beneath the matrix.
  if (matrix_operand_prepare(op) >= 0) {
    YV_TRY(real_param(op - 1, &angle));
    yv_matrix m = yv_identity_matrix;
    yv_lib.make_rotation(angle, &m);
    matrix_operand_store(op, &m);
    op[-1] = *op;
    stk.osp = op - 1;
    return 0;
  }
  YV_TRY(real_param(op, &angle));
  yv_lib.rotate(current_graphics_state, angle);
  stk.osp = op - 1;
  return 0;
}

int zscale(ref* op) { return elementary_pair(op, yv_lib.scale, yv_lib.make_scaling); }

int zsetmatrix(ref* op) {
  yv_matrix m;
  YV_TRY(matrix_operand_read(op, &m));
  yv_lib.setmatrix(current_graphics_state, &m);
  stk.osp = op - 1;
  return 0;
}

int ztransform(ref* op) { return transform_pair(op, yv_lib.point_transform, state_transform); }

int ztranslate(ref* op) { return elementary_pair(op, yv_lib.translate, yv_lib.make_translation); }

}  // namespace

// Where the matrix is optional, the leading digit counts the operands without it: 2translate takes
// two numbers, or two numbers and a matrix.
extern const op_def matrix_ops[] = {
    {"1concat", zconcat},
    {"2dtransform", zdtransform},
    {"3concatmatrix", zconcatmatrix},
    {"1currentmatrix", zcurrentmatrix},
    {"2idtransform", zidtransform},
    {"2invertmatrix", zinvertmatrix},
    {"2itransform", zitransform},
    {"1rotate", zrotate},
    {"2scale", zscale},
    {"1setmatrix", zsetmatrix},
    {"2transform", ztransform},
    {"2translate", ztranslate},
    op_table_end(),
};
