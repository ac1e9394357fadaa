// The packed-array family: packedarray setpacking currentpacking.
#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/op_registry.h"
#include "interp/packed.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "ops/composite.h"
#include "ops/op_stack.h"

namespace {

int zcurrentpacking(ref* op) {
  ref flag = *scan_packing_flag();
  // Cleared on the local copy only; the scanner's flag keeps its attribute.
  r_clear_attr(&flag, a_recorded);
  return push_ref(op, &flag);
}

int zpackedarray(ref* op) {
  if (!r_has_type(op, t_integer)) return e_typecheck;
  if (op->value > max_array_length) return e_rangecheck;
  unsigned n = op->value;
  // op - stk.osbot is the number of operands beneath the count: with n = 3, the count must sit at
  // least three slots above osbot.
  if (static_cast<unsigned>(op - stk.osbot) < n) return e_stackunderflow;
  ref* first = op - n;
  // Built apart from the stack, since the slot it ends up in still holds the first element. With n
  // = 0 that slot is the count's own.
  ref result;
  YV_TRY(make_packed_array(first, n, &result, "packedarray"));
  *first = result;
  stk.osp = first;
  return 0;
}

int zsetpacking(ref* op) {
  if (!r_has_type(op, t_boolean)) return e_typecheck;
  ref_store(scan_packing_flag(), op, "setpacking");
  stk.osp = op - 1;
  return 0;
}

}  // namespace

extern const op_def packed_ops[] = {
    {"0currentpacking", zcurrentpacking},
    {"1packedarray", zpackedarray},
    {"1setpacking", zsetpacking},
    op_table_end(),
};
