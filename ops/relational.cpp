// The relational and bitwise family: eq ne, the ordering operators over one
// shared comparison, and and or xor not bitshift.
#include "interp/compare.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"

namespace {

// eq and ne refuse to look inside composites that may not be read.
int eq_access(const ref* r) {
  switch (r_type(r)) {
    case t_array:
    case t_string:
    case t_mixedarray:
    case t_shortarray:
      return r_readable(r) ? 0 : e_invalidaccess;
    case t_dict:
      return *dict_access_word(r) & a_read ? 0 : e_invalidaccess;
    default:
      return 0;
  }
}

int eq_result(ref* op, bool invert) {
  YV_TRY(eq_access(op));
  YV_TRY(eq_access(op - 1));
  make_bool(op - 1, obj_eq(op - 1, op) != invert);
  stk.osp = op - 1;
  return 0;
}

int ordering_op(ref* op, int mask) {
  YV_TRY(compare(op - 1, op, mask));
  stk.osp = op - 1;
  return 0;
}

// max and min: the upper operand replaces the lower when the mask says so,
// so ties keep the lower one.
int choose_op(ref* op, int mask) {
  int outcome = compare_outcome(op - 1, op);
  if (outcome < 0) return outcome;
  if (outcome & mask) op[-1] = *op;
  stk.osp = op - 1;
  return 0;
}

enum class bitop { and_, or_, xor_ };

int bitwise_op(ref* op, bitop kind) {
  unsigned t = r_type(op);
  if (r_type(op - 1) != t || (t != t_boolean && t != t_integer)) return e_typecheck;
  uint32_t a = op[-1].value, b = op->value;
  if (t == t_boolean) {
    a = r_bool(op - 1);
    b = r_bool(op);
  }
  uint32_t v = kind == bitop::and_ ? a & b : kind == bitop::or_ ? a | b : a ^ b;
  if (t == t_boolean)
    make_bool(op - 1, v != 0);
  else
    make_int(op - 1, static_cast<int32_t>(v));
  stk.osp = op - 1;
  return 0;
}

int zeq(ref* op) { return eq_result(op, false); }
int zne(ref* op) { return eq_result(op, true); }
int zlt(ref* op) { return ordering_op(op, compare_lt); }
int zle(ref* op) { return ordering_op(op, compare_lt | compare_eq); }
int zgt(ref* op) { return ordering_op(op, compare_gt); }
int zge(ref* op) { return ordering_op(op, compare_gt | compare_eq); }
int zmax(ref* op) { return choose_op(op, compare_lt); }
int zmin(ref* op) { return choose_op(op, compare_gt); }
int zand(ref* op) { return bitwise_op(op, bitop::and_); }
int zor(ref* op) { return bitwise_op(op, bitop::or_); }
int zxor(ref* op) { return bitwise_op(op, bitop::xor_); }

int znot(ref* op) {
  if (r_has_type(op, t_boolean))
    make_bool(op, !r_bool(op));
  else if (r_has_type(op, t_integer))
    make_int(op, ~r_int(op));
  else
    return e_typecheck;
  return 0;
}

// Logical shifts: right shifts bring in zeros, shifts past 31 give 0.
int zbitshift(ref* op) {
  if (!r_has_type(op - 1, t_integer) || !r_has_type(op, t_integer)) return e_typecheck;
  int32_t shift = r_int(op);
  uint32_t v = op[-1].value;
  if (shift < -31 || shift > 31)
    v = 0;
  else if (shift > 0)
    v <<= shift;
  else
    v >>= -shift;
  make_int(op - 1, static_cast<int32_t>(v));
  stk.osp = op - 1;
  return 0;
}

}  // namespace

extern const op_def relational_ops[] = {
    {"2and", zand}, {"2bitshift", zbitshift},
    {"2eq", zeq},   {"2ge", zge},
    {"2gt", zgt},   {"2le", zle},
    {"2lt", zlt},   {"2max", zmax},
    {"2min", zmin}, {"2ne", zne},
    {"1not", znot}, {"2or", zor},
    {"2xor", zxor}, op_table_end(),
};
