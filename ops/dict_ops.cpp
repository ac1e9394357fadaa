// The dictionary family: dict maxlength setmaxlength, the dictionary stack
// (begin end currentdict countdictstack dictstack), and the operators that
// read and write entries through it (def load store known where undef).
#include "ops/dict_ops.h"

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/op_stack.h"

namespace {

// Access bits are read through the dictionary's access word, not from the attributes of the ref as
// r_writable does for the array in zdictstack.
bool dict_readable(const ref* d) { return *dict_access_word(d) & a_read; }
bool dict_writable(const ref* d) { return *dict_access_word(d) & a_write; }
bool is_null(const ref* r) { return r_has_type(r, t_null); }

// Leaves *n unset on error, so callers return before using it.
int capacity_operand(const ref* r, unsigned* n) {
  if (!r_has_type(r, t_integer)) return e_typecheck;
  // The raw value is compared as unsigned, so a negative operand fails here too: -1 reads as
  // 4294967295.
  if (r->value > dict_max_capacity) return e_rangecheck;
  *n = r->value;
  return 0;
}

// The value slot of key in the topmost dictionary on the dictionary stack
// that defines it: 1 found, 0 absent, or an error of the key's conversion.
// Names defined only in systemdict or userdict are found through their cache.
int find_on_dict_stack(const ref* key, ref** slot) {
  if (r_has_type(key, t_name)) {
    *slot = dict_known_name_slot(key);
    // A miss in the quick lookup proves nothing about the other dictionaries, so the full search
    // decides; a null slot after both means absent.
    if (!*slot) *slot = dict_find_name(key);
    return *slot != nullptr;
  }
  int code = dict_find(stk.dsbot, stk.dsp, key, slot);
  // A search that reports a full dictionary has still not found the key, so for a lookup this
  // counts as absent.
  return code == e_dictfull ? 0 : code;
}

int zbegin(ref* op) {
  if (!r_has_type(op, t_dict)) return e_typecheck;
  if (!dict_readable(op)) return e_invalidaccess;
  // dstop is the last usable slot, because the push below increments dsp before it stores.
  if (stk.dsp >= stk.dstop) return e_dictstackoverflow;
  *++stk.dsp = *op;
  // Needed after each move of dsp, here and in zend, because name lookup depends on which
  // dictionaries are stacked.
  dict_stack_changed();
  stk.osp = op - 1;
  return 0;
}

int zcountdictstack(ref* op) {
  ref n;
  make_int(&n, ds_count());
  return push_ref(op, &n);
}

int zcurrentdict(ref* op) { return push_ref(op, stk.dsp); }

int zdef(ref* op) {
  // The value may have any type, so no type test would notice a missing operand; the floor test
  // must come before op - 1 is read.
  if (op < stk.operand_floor[2]) return e_stackunderflow;
  if (is_null(op - 1)) return e_typecheck;
  if (!dict_writable(stk.dsp)) return e_invalidaccess;
  // Tested before the entry is made, so a refused value leaves both the dictionary and the
  // operands as they were.
  YV_TRY(alloc_check_store(dict_rec(stk.dsp), op));
  YV_TRY(dict_def(op - 1, op));
  stk.osp = op - 2;
  return 0;
}

int zdict(ref* op) {
  unsigned n;
  YV_TRY(capacity_operand(op, &n));
  return dict_create(n, op);
}

int zdictstack(ref* op) {
  if (!r_has_type(op, t_array)) return e_typecheck;
  if (!r_writable(op)) return e_invalidaccess;
  int n = ds_count();
  if (op->size < n) return e_rangecheck;
  // The operand itself is cut to the part filled: with 3 dictionaries stacked, an array of 10
  // comes back with size 3, bottom dictionary first.
  op->size = static_cast<uint16_t>(n);
  op->type_attrs |= a_marker;
  refcpy_logged(array_elements(op), stk.dsbot, n, "dictstack");
  return 0;
}

int zend(ref*) {
  // The two bottom entries can't be popped: with two stacked, dsp equals dsbot + 1 and end fails;
  // with three, one is removed.
  if (stk.dsp <= stk.dsbot + 1) return e_dictstackunderflow;
  --stk.dsp;
  dict_stack_changed();
  return 0;
}

int zknown(ref* op) {
  if (!r_has_type(op - 1, t_dict)) return e_typecheck;
  if (!dict_readable(op - 1)) return e_invalidaccess;
  bool found = false;
  // A null key can't be in a dictionary, so the answer is false, where def, load and store raise a
  // typecheck.
  if (!is_null(op)) {
    ref* slot;
    int code = dict_lookup(op - 1, op, &slot);
    if (code < 0 && code != e_dictfull) return code;
    found = code == 1;
  }
  make_bool(op - 1, found);
  stk.osp = op - 1;
  return 0;
}

int zload(ref* op) {
  if (op < stk.operand_floor[1]) return e_stackunderflow;
  if (is_null(op)) return e_typecheck;
  ref* slot;
  int code = find_on_dict_stack(op, &slot);
  if (code < 0) return code;
  if (code == 0) return e_undefined;
  *op = *slot;
  return 0;
}

int zmaxlength(ref* op) {
  if (!r_has_type(op, t_dict)) return e_typecheck;
  if (!dict_readable(op)) return e_invalidaccess;
  make_int(op, static_cast<int32_t>(dict_maxlength(op)));
  return 0;
}

int zsetmaxlength(ref* op) {
  if (!r_has_type(op - 1, t_dict)) return e_typecheck;
  if (!dict_writable(op - 1)) return e_invalidaccess;
  unsigned n;
  YV_TRY(capacity_operand(op, &n));
  // Shrinking is allowed down to the entries in use: with 5 entries, 5 is accepted and 4 is
  // refused.
  if (n < dict_length(op - 1)) return e_dictfull;
  YV_TRY(dict_resize(op - 1, n));
  stk.osp = op - 2;
  return 0;
}

int zstore(ref* op) {
  if (op < stk.operand_floor[2]) return e_stackunderflow;
  if (is_null(op - 1)) return e_typecheck;
  ref* slot;
  int code = find_on_dict_stack(op - 1, &slot);
  if (code < 0) return code;
  // The check must name the place that will be written: the slot found, or else the top
  // dictionary, where the new entry goes.
  YV_TRY(alloc_check_store(code == 1 ? static_cast<const void*>(slot) : dict_rec(stk.dsp), op));
  if (code == 1)
    ref_store(slot, op, "store");
  else
    YV_TRY(dict_put(stk.dsp, op - 1, op));
  stk.osp = op - 2;
  return 0;
}

int zundef(ref* op) {
  if (!r_has_type(op - 1, t_dict)) return e_typecheck;
  if (!dict_writable(op - 1)) return e_invalidaccess;
  if (!is_null(op)) dict_undef(op - 1, op);  // an absent key is no error
  stk.osp = op - 2;
  return 0;
}

// The key's slot takes the dictionary before the room for true is tested.
int zwhere(ref* op) {
  if (op < stk.operand_floor[1]) return e_stackunderflow;
  if (!is_null(op)) {
    for (const ref* d = stk.dsp; d >= stk.dsbot; --d) {
      // Access is tested only as the walk reaches a dictionary, so an unreadable one matters only
      // if the key was not found above it.
      if (!dict_readable(d)) return e_invalidaccess;
      ref* slot;
      int code = dict_lookup(d, op, &slot);
      if (code < 0 && code != e_dictfull) return code;
      if (code == 1) {
        *op = *d;
        ref t;
        make_bool(&t, true);
        return push_ref(op, &t);
      }
    }
  }
  make_bool(op, false);
  return 0;
}

}  // namespace

// Source below, destination on top; capacities are compared, not counts.
int copy_dict(ref* op) {
  const ref* source = op - 1;
  if (!r_has_type(source, t_dict)) return e_typecheck;
  if (!dict_readable(source) || !dict_writable(op)) return e_invalidaccess;
  if (dict_length(op) != 0) return e_rangecheck;
  // A source with 3 entries but capacity 10 is refused by a destination of capacity 5, although
  // the entries would fit.
  if (dict_maxlength(op) < dict_maxlength(source)) return e_rangecheck;
  YV_TRY(dict_copy_entries(source, op));
  op[-1] = *op;
  stk.osp = op - 1;
  return 0;
}

// A const object at namespace scope has internal linkage by default; extern makes the table
// visible to other source files.
extern const op_def dict_ops[] = {
    {"1begin", zbegin},
    {"0countdictstack", zcountdictstack},
    {"0currentdict", zcurrentdict},
    {"2def", zdef},
    {"1dict", zdict},
    {"0dictstack", zdictstack},
    {"0end", zend},
    {"2known", zknown},
    {"1load", zload},
    {"1maxlength", zmaxlength},
    {"2setmaxlength", zsetmaxlength},
    {"2store", zstore},
    {"2undef", zundef},
    {"1where", zwhere},
    op_table_end(),
};
