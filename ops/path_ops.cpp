// The path construction family: moves, lines, curves, arcs, closepath,
// newpath and currentpoint on the interpreter's graphics state.
#include "graphics/lib_table.h"
#include "graphics/path_build.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/gstate.h"
#include "ops/op_stack.h"

namespace {

// Numbers to floats: integers and reals inline, anything else through
// real_params, which reports the typecheck.
template <int n>
inline int numbers(const ref* op, float* v) {
  // The deepest operand comes first: for n = 5, v[0] is read from op - 4 and v[4] from op.
  // Integers beyond 24 bits are rounded to a float, so 16777217 becomes 16777216.
  for (int i = 0; i < n; ++i) {
    const ref* r = op - (n - 1) + i;
    if (r_has_type(r, t_real)) {
      v[i] = r_real(r);
    } else if (r_has_type(r, t_integer)) {
      v[i] = static_cast<float>(r_int(r));
    } else {
      // Starts again with all n operands, so the elements already stored in v don't matter.
      return real_params(op, n, v);
    }
  }
  return 0;
}

// Converts n numbers, calls the library, pops them on success.
template <int n, class call>
int with_numbers(ref* op, call library) {
  float v[n];
  // Both steps return early on an error, before the pop, so a failed operator leaves its operands
  // on the stack.
  YV_TRY(numbers<n>(op, v));
  YV_TRY(library(current_graphics_state, v));
  stk.osp = op - n;
  return 0;
}

int arc_operator(ref* op, int (*library)(yv_state*, double, double, double, double, double)) {
  // The lambda adapts the library's separate arguments to the array that with_numbers passes,
  // keeping the operands in stack order.
  return with_numbers<5>(op, [library](yv_state* pgs, const float* v) {
    return library(pgs, v[0], v[1], v[2], v[3], v[4]);
  });
}

int zarc(ref* op) { return arc_operator(op, yv_lib.arc); }
int zarcn(ref* op) { return arc_operator(op, yv_lib.arcn); }

int zarct(ref* op) {
  return with_numbers<5>(op, [](yv_state* pgs, const float* v) {
    // Same library call as zarcto, but the null pointer stands where that one passes an array for
    // four results, so nothing is pushed.
    return yv_lib.arcto(pgs, v[0], v[1], v[2], v[3], v[4], nullptr);
  });
}

int zarcto(ref* op) {
  // Not built on with_numbers, which would pop all five operands and has no way to hand back
  // results.
  float v[5], t[4];
  YV_TRY(numbers<5>(op, v));
  YV_TRY(yv_lib.arcto(current_graphics_state, v[0], v[1], v[2], v[3], v[4], t));
  // The four results overwrite the operands at op - 4 to op - 1. Five go and four come, so the top
  // drops by one and no room check is needed.
  for (int i = 0; i < 4; ++i) make_real(op - 4 + i, t[i]);
  stk.osp = op - 1;
  return 0;
}

int zclosepath(ref*) { return yv_lib.closepath(current_graphics_state); }

int zcurrentpoint(ref* op) {
  // Room for both coordinates is checked before either is written; if the library reports an
  // error, the stack is also unchanged.
  if (!os_room(op, 2)) return e_stackoverflow;
  yv_point p;
  YV_TRY(yv_lib.currentpoint(current_graphics_state, &p));
  make_real(op + 1, p.x);
  make_real(op + 2, p.y);
  stk.osp = op + 2;
  return 0;
}

int zcurveto(ref* op) {
  return with_numbers<6>(op, [](yv_state* pgs, const float* v) {
    return yv_lib.curveto(pgs, v[0], v[1], v[2], v[3], v[4], v[5]);
  });
}

int zrcurveto(ref* op) {
  return with_numbers<6>(op, [](yv_state* pgs, const float* v) {
    return yv_lib.rcurveto(pgs, v[0], v[1], v[2], v[3], v[4], v[5]);
  });
}

// Shared by the line and move operators, absolute and relative, which differ only in the library
// function.
int pair_operator(ref* op, int (*library)(yv_state*, double, double)) {
  return with_numbers<2>(
      op, [library](yv_state* pgs, const float* v) { return library(pgs, v[0], v[1]); });
}

int zlineto(ref* op) { return pair_operator(op, yv_lib.lineto); }
int zmoveto(ref* op) { return pair_operator(op, yv_lib.moveto); }
int znewpath(ref*) { return yv_lib.newpath(current_graphics_state); }
int zrlineto(ref* op) { return pair_operator(op, yv_lib.rlineto); }
int zrmoveto(ref* op) { return pair_operator(op, yv_lib.rmoveto); }

}  // namespace

// The leading digit has to agree with the n that the operator gives to with_numbers or numbers,
// which read down to op - (n - 1) without checking the depth themselves.
extern const op_def path_ops[] = {
    {"5arc", zarc},
    {"5arcn", zarcn},
    {"5arct", zarct},
    {"5arcto", zarcto},
    {"0closepath", zclosepath},
    {"0currentpoint", zcurrentpoint},
    {"6curveto", zcurveto},
    {"2lineto", zlineto},
    {"2moveto", zmoveto},
    {"0newpath", znewpath},
    {"6rcurveto", zrcurveto},
    {"2rlineto", zrlineto},
    {"2rmoveto", zrmoveto},
    op_table_end(),
};
