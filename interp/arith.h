// Integer and real arithmetic shared by the operators and the loop's inlined
// add and sub: *a = *a op *b, integers overflowing into reals.
#pragma once

#include "interp/ref.h"

int arith_add(ref* a, const ref* b);
int arith_sub(ref* a, const ref* b);

// A real result, rounded once from double to single precision.
void arith_store_real(ref* r, double v);
// typecheck unless both are numbers; tests the top operand first, then the
// lower one, as the binary operators do.
int arith_check_numbers(const ref* lower, const ref* top);
bool arith_both_integers(const ref* a, const ref* b);

// The common case, inline for the loop: two integers whose exact result fits.
// False leaves both operands as they were.
inline bool arith_add_fits(ref* a, const ref* b) {
  int32_t s;
  if (!r_has_type(a, t_integer) || !r_has_type(b, t_integer) ||
      __builtin_add_overflow(r_int(a), r_int(b), &s))
    return false;
  make_int(a, s);
  return true;
}
inline bool arith_sub_fits(ref* a, const ref* b) {
  int32_t d;
  if (!r_has_type(a, t_integer) || !r_has_type(b, t_integer) ||
      __builtin_sub_overflow(r_int(a), r_int(b), &d))
    return false;
  make_int(a, d);
  return true;
}
