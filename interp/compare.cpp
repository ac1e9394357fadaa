// The ordering comparison of numbers and strings, shared by the relational
// operators and the interpreter loop's inlined le.
#include "interp/compare.h"

#include "interp/errors.h"
#include "interp/obj_util.h"

namespace {

int outcome_bit(double a, double b) {
  return a < b ? compare_lt : a == b ? compare_eq : compare_gt;
}

}  // namespace

// The outcome of comparing a with b as one of the compare_ bits.
int compare_outcome(const ref* a, const ref* b) {
  switch (r_type(a)) {
    case t_integer:
      if (r_has_type(b, t_integer)) {
        int32_t x = r_int(a), y = r_int(b);
        return x < y ? compare_lt : x == y ? compare_eq : compare_gt;
      }
      if (r_has_type(b, t_real)) return outcome_bit(static_cast<float>(r_int(a)), r_real(b));
      return e_typecheck;
    case t_real:
      if (r_has_type(b, t_integer)) return outcome_bit(r_real(a), static_cast<float>(r_int(b)));
      if (r_has_type(b, t_real)) return outcome_bit(r_real(a), r_real(b));
      return e_typecheck;
    case t_string: {
      if (!(a->type_attrs & a_read)) return e_invalidaccess;
      if (!r_has_type(b, t_string)) return e_typecheck;
      if (!(b->type_attrs & a_read)) return e_invalidaccess;
      int c = bytes_compare(str_bytes(a), a->size, str_bytes(b), b->size);
      return c < 0 ? compare_lt : c == 0 ? compare_eq : compare_gt;
    }
    default:
      return e_typecheck;
  }
}

int compare(ref* a, const ref* b, int mask) {
  int outcome = compare_outcome(a, b);
  if (outcome < 0) return outcome;
  make_bool(a, (outcome & mask) != 0);
  return 0;
}
