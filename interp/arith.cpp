// Addition and subtraction, shared by the arithmetic operators and the
// interpreter loop's inlined add and sub.
#include "interp/arith.h"

#include <cstdint>

#include "interp/errors.h"

void arith_store_real(ref* r, double v) { make_real(r, static_cast<float>(v)); }

int arith_check_numbers(const ref* lower, const ref* top) {
  if (!r_is_number(top) || !r_is_number(lower)) return e_typecheck;
  return 0;
}

bool arith_both_integers(const ref* a, const ref* b) {
  return r_has_type(a, t_integer) && r_has_type(b, t_integer);
}

int arith_add(ref* a, const ref* b) {
  if (arith_add_fits(a, b)) return 0;
  YV_TRY(arith_check_numbers(a, b));
  if (arith_both_integers(a, b)) {
    int32_t x = r_int(a), y = r_int(b);
    int32_t s = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(y));
    // Overflow: operands of one sign, result of the other.
    if (((x ^ s) & (y ^ s)) < 0)
      arith_store_real(a, static_cast<double>(x) + y);
    else
      make_int(a, s);
    return 0;
  }
  arith_store_real(a, r_number(a) + r_number(b));
  return 0;
}

int arith_sub(ref* a, const ref* b) {
  if (arith_sub_fits(a, b)) return 0;
  YV_TRY(arith_check_numbers(a, b));
  if (arith_both_integers(a, b)) {
    int32_t x = r_int(a), y = r_int(b);
    int32_t d = static_cast<int32_t>(static_cast<uint32_t>(x) - static_cast<uint32_t>(y));
    // Overflow: operands of different signs, result's sign not the minuend's.
    if (((x ^ y) & (x ^ d)) < 0)
      arith_store_real(a, static_cast<double>(x) - y);
    else
      make_int(a, d);
    return 0;
  }
  arith_store_real(a, r_number(a) - r_number(b));
  return 0;
}
