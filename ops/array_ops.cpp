// The array family: array aload astore.
#include <cstdint>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "ops/composite.h"

namespace {

// Unpacks arrays onto the operand stack and packs operands back into them. aload saves the array
// ref before the elements overwrite its slot, then puts it back above them; astore does the
// reverse and leaves the array in the first element's slot. Each operator finishes its checks
// before it changes the stack.
int zaload(ref* op) {
  if (!r_is_array_like(op)) return e_typecheck;
  if (!r_readable(op)) return e_invalidaccess;
  unsigned n = op->size;
  if (static_cast<unsigned>(stk.ostop - op) < n) return e_rangecheck;
  ref array = *op;
  if (r_has_type(&array, t_array)) {
    const ref* e = array_elements(&array);
    for (unsigned i = 0; i < n; ++i) op[i] = e[i];
  } else {
    const uint8_t* p = vm_ptr(array.value);
    for (unsigned i = 0; i < n; ++i) p = packed_get(p, &op[i]);
  }
  op[n] = array;
  stk.osp = op + n;
  return 0;
}

int zarray(ref* op) {
  if (!r_has_type(op, t_integer)) return e_typecheck;
  // The limit is unsigned, so a negative count compares as a very large one and is refused too.
  if (op->value > max_array_length) return e_rangecheck;
  unsigned n = op->value;
  ref* elements = alloc_refs(n, "array");
  if (!elements) return e_VMerror;
  refset_null(elements, n);
  make_tasv(op, ta_array, static_cast<uint16_t>(n), vm_off(elements));
  return 0;
}

int zastore(ref* op) {
  if (!r_has_type(op, t_array)) return e_typecheck;
  if (!r_writable(op)) return e_invalidaccess;
  unsigned n = op->size;
  if (static_cast<unsigned>(op - stk.osbot) < n) return e_stackunderflow;
  YV_TRY(alloc_check_stores(array_elements(op), op - n, n));
  refcpy_logged(array_elements(op), op - n, n, "astore");
  // The cast comes before the minus because negating the unsigned n would give a huge index.
  op[-static_cast<int>(n)] = *op;
  stk.osp = op - n;
  return 0;
}

}  // namespace

extern const op_def array_ops[] = {
    {"1aload", zaload},
    {"1array", zarray},
    {"1astore", zastore},
    op_table_end(),
};
