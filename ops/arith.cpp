// The arithmetic family: add sub mul div idiv mod neg and the rounding
// operators.
//
// Integers stay integers while the exact result fits in 32 bits and become
// reals otherwise. Every real result is formed in double precision from the
// operands (integers convert exactly) and rounded once to single precision
// when it is stored.
#include "interp/arith.h"

#include <cmath>
#include <cstdint>

#include "interp/errors.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"

namespace {

// The 32-bit magnitude of an integer; -2147483648 gives 2^31.
uint32_t magnitude(int32_t v) {
  return v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
}

// Decides from the magnitudes alone whether a product surely fits in 32 bits.
bool product_surely_fits(uint32_t a, uint32_t b) {
  if (a < 32768 && b < 32768) return true;
  return a != 0 && b <= 2147483647u / a;
}

void integer_product(ref* a, int32_t x, int32_t y) {
  if (product_surely_fits(magnitude(x), magnitude(y))) {
    make_int(a, static_cast<int32_t>(static_cast<uint32_t>(x) * static_cast<uint32_t>(y)));
    return;
  }
  int64_t p = static_cast<int64_t>(x) * y;  // exact: two 32-bit factors
  if (p >= INT32_MIN && p <= INT32_MAX)
    make_int(a, static_cast<int32_t>(p));
  else
    make_real(a, static_cast<float>(p));  // one rounding from the exact product
}

// The quotient of div and idiv, before its one rounding to single precision.
int quotient(const ref* op, double* q) {
  if (r_has_type(op, t_integer)) {
    if (r_int(op) == 0) return e_undefinedresult;
  } else if (r_has_type(op, t_real)) {
    if (r_real(op) == 0.0f) return e_undefinedresult;
  } else {
    return e_typecheck;
  }
  if (!r_is_number(op - 1)) return e_typecheck;
  *q = r_number(op - 1) / r_number(op);
  return 0;
}

int zadd(ref* op) {
  YV_TRY(arith_add(op - 1, op));
  stk.osp = op - 1;
  return 0;
}

int zsub(ref* op) {
  YV_TRY(arith_sub(op - 1, op));
  stk.osp = op - 1;
  return 0;
}

int zmul(ref* op) {
  YV_TRY(arith_check_numbers(op - 1, op));
  if (arith_both_integers(op - 1, op))
    integer_product(op - 1, r_int(op - 1), r_int(op));
  else
    arith_store_real(op - 1, r_number(op - 1) * r_number(op));
  stk.osp = op - 1;
  return 0;
}

int zdiv(ref* op) {
  double q;
  YV_TRY(quotient(op, &q));
  arith_store_real(op - 1, q);
  stk.osp = op - 1;
  return 0;
}

// div, then the conversion of cvi: the quotient is rounded to single
// precision and must lie strictly inside the integer range.
int zidiv(ref* op) {
  double q;
  YV_TRY(quotient(op, &q));
  double rounded = static_cast<float>(q);
  if (!(rounded > -2147483649.0 && rounded < 2147483648.0)) return e_rangecheck;
  make_int(op - 1, static_cast<int32_t>(rounded));
  stk.osp = op - 1;
  return 0;
}

int zmod(ref* op) {
  if (!r_has_type(op - 1, t_integer) || !r_has_type(op, t_integer)) return e_typecheck;
  int32_t d = r_int(op);
  if (d == 0) return e_undefinedresult;
  // -2147483648 -1 mod is 0; the C remainder would trap on it.
  make_int(op - 1, d == -1 ? 0 : r_int(op - 1) % d);
  stk.osp = op - 1;
  return 0;
}

int zneg(ref* op) {
  if (r_has_type(op, t_integer)) {
    int32_t v = r_int(op);
    if (v == INT32_MIN)
      make_real(op, 2147483648.0f);
    else
      make_int(op, -v);
  } else if (r_has_type(op, t_real)) {
    make_real(op, -r_real(op));
  } else {
    return e_typecheck;
  }
  return 0;
}

// Integers pass unchanged; reals are replaced by f(value).
template <double (*f)(double)>
int rounding_op(ref* op) {
  if (r_has_type(op, t_integer)) return 0;
  if (!r_has_type(op, t_real)) return e_typecheck;
  arith_store_real(op, f(r_real(op)));
  return 0;
}

double ceiling_of(double x) { return std::ceil(x); }
double floor_of(double x) { return std::floor(x); }
double round_half_up(double x) { return std::floor(x + 0.5); }
double truncate_of(double x) { return std::trunc(x); }

}  // namespace

extern const op_def arith_ops[] = {
    {"2add", zadd},
    {"1ceiling", rounding_op<ceiling_of>},
    {"2div", zdiv},
    {"2idiv", zidiv},
    {"1floor", rounding_op<floor_of>},
    {"2mod", zmod},
    {"2mul", zmul},
    {"1neg", zneg},
    {"1round", rounding_op<round_half_up>},
    {"2sub", zsub},
    {"1truncate", rounding_op<truncate_of>},
    op_table_end(),
};
