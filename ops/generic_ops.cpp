// The generic family: copy get put getinterval putinterval length forall,
// each accepting several composite types, and the interval copy they share.
#include <cstdint>
#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "ops/composite.h"
#include "ops/control.h"
#include "ops/dict_ops.h"
#include "ops/op_stack.h"

namespace {

// Runs the PostScript operators that accept several composite types, mostly by switching on the
// container's type and calling a helper for it. `op` is the top operand, with earlier ones at
// op[-1] and op[-2]. Helpers return a negative code on failure, and the operators here move
// stk.osp only after the work has succeeded, so a failed call leaves the operand count as it was.
// Array and string `copy` and `putinterval` meet in copy_interval, which does the type, access and
// range checks for both.
bool dict_readable(const ref* d) { return *dict_access_word(d) & a_read; }
// A dictionary's access belongs to the dictionary, not to each ref to it, hence dict_access_word
// here where arrays and strings use r_writable.
bool dict_writable(const ref* d) { return *dict_access_word(d) & a_write; }

// An index operand: typecheck unless an integer; the value read as unsigned,
// so that negative indices fail every range test.
int index_operand(const ref* r, uint32_t* index) {
  if (!r_has_type(r, t_integer)) return e_typecheck;
  *index = r->value;
  return 0;
}

void packed_into_array(ref* dest, const ref* src, const char* client) {
  // Packed elements vary in length, so packed_get returns where the next one starts. The caller
  // must have checked that dest has src->size slots.
  const uint8_t* p = vm_ptr(src->value);
  for (unsigned i = 0; i < src->size; ++i) {
    ref element;
    p = packed_get(p, &element);
    ref_store(&dest[i], &element, client);
  }
}

// ---- copy ---------------------------------------------------------------------

int copy_stack(ref* op) {
  uint32_t n = op->value;
  // `op - stk.osbot` is the number of operands below the count. A negative count reads as a huge
  // unsigned value and fails here too.
  if (n > static_cast<unsigned>(op - stk.osbot)) return e_rangecheck;
  // Room is measured from op - 1 because the first copy overwrites the count itself.
  if (n > 0 && !os_room(op - 1, n)) return e_stackoverflow;
  // With `a b 2 copy`, a and b land on the count's slot and the one above, giving a b a b. Source
  // and target touch but never overlap. A count of 0 just pops the count.
  std::memcpy(op, op - n, n * sizeof(ref));
  stk.osp = op - 1 + n;
  return 0;
}

int copy_composite(ref* op) {
  YV_TRY(copy_interval(op, 0, op - 1, "copy"));
  // The result is the destination cut to the source's length: copying 3 elements into an array of
  // 10 returns its first 3. The size is read before op[-1] is overwritten.
  ref result = *op;
  result.size = op[-1].size;
  result.type_attrs |= a_marker;
  op[-1] = result;
  stk.osp = op - 1;
  return 0;
}

int zcopy(ref* op) {
  switch (r_type(op)) {
    case t_integer:
      return copy_stack(op);
    case t_array:
    case t_string:
      return copy_composite(op);
    case t_dict:
      return copy_dict(op);
    default:
      return e_typecheck;
  }
}

// ---- get and put ----------------------------------------------------------------

int get_from_dict(ref* op) {
  if (!dict_readable(op - 1)) return e_invalidaccess;
  ref* value;
  int code = dict_lookup(op - 1, op, &value);
  // A missing key and e_dictfull from the lookup are both reported as undefined; other errors pass
  // through.
  if (code == 0 || code == e_dictfull) return e_undefined;
  if (code < 0) return code;
  op[-1] = *value;
  return 0;
}

int get_from_string(ref* op) {
  uint32_t i;
  YV_TRY(index_operand(op, &i));
  if (!r_readable(op - 1)) return e_invalidaccess;
  // For a string of 3, indices 0 to 2 pass; -1 reads as 4294967295 and fails like 3 does.
  if (i >= op[-1].size) return e_rangecheck;
  make_int(op - 1, str_bytes(op - 1)[i]);
  return 0;
}

int get_from_array(ref* op) {
  uint32_t i;
  YV_TRY(index_operand(op, &i));
  if (!r_readable(op - 1)) return e_invalidaccess;
  if (i >= op[-1].size) return e_rangecheck;
  op[-1] = array_elements(op - 1)[i];
  return 0;
}

// Every other container: the access bit of the ref first (clear for simple
// objects), then array_get's own type and range checks. A lone operand has
// the stack guard below it, whose clear access bit is no access fault.
int get_from_other(ref* op) {
  if (op == stk.osbot) return e_stackunderflow;
  uint32_t i;
  YV_TRY(index_operand(op, &i));
  if (!r_readable(op - 1)) return e_invalidaccess;
  ref element;
  YV_TRY(array_get(op - 1, static_cast<int32_t>(i), &element));
  op[-1] = element;
  return 0;
}

int zget(ref* op) {
  int code;
  switch (r_type(op - 1)) {
    case t_array:
      code = get_from_array(op);
      break;
    case t_dict:
      code = get_from_dict(op);
      break;
    case t_string:
      code = get_from_string(op);
      break;
    default:
      code = get_from_other(op);
      break;
  }
  if (code < 0) return code;
  // The helper has already put the result in the container's slot, so dropping the index leaves it
  // on top.
  stk.osp = op - 1;
  return 0;
}

int put_into_array(ref* op) {
  uint32_t i;
  YV_TRY(index_operand(op - 1, &i));
  if (!r_writable(op - 2)) return e_invalidaccess;
  if (i >= op[-2].size) return e_rangecheck;
  // The check has to pass before ref_store runs, so a refused value leaves the element unchanged.
  YV_TRY(alloc_check_store(&array_elements(op - 2)[i], op));
  ref_store(&array_elements(op - 2)[i], op, "put");
  return 0;
}

int put_into_dict(ref* op) {
  if (!dict_writable(op - 2)) return e_invalidaccess;
  // The check is made against the dictionary's record, which holds the entries, not against the
  // operand slot.
  YV_TRY(alloc_check_store(dict_rec(op - 2), op));
  return dict_put(op - 2, op - 1, op);
}

int put_into_string(ref* op) {
  uint32_t i;
  YV_TRY(index_operand(op - 1, &i));
  if (!r_writable(op - 2)) return e_invalidaccess;
  if (i >= op[-2].size) return e_rangecheck;
  if (!r_has_type(op, t_integer)) return e_typecheck;
  // Unsigned comparison rejects negatives along with 256 and above, so the cast below loses
  // nothing.
  if (op->value > 255) return e_rangecheck;
  str_bytes(op - 2)[i] = static_cast<uint8_t>(op->value);
  return 0;
}

int zput(ref* op) {
  int code;
  switch (r_type(op - 2)) {
    case t_array:
      code = put_into_array(op);
      break;
    case t_mixedarray:
    case t_shortarray:
      // Packed arrays are read-only by definition, so the index and value are not even examined.
      code = e_invalidaccess;
      break;
    case t_dict:
      code = put_into_dict(op);
      break;
    case t_string:
      code = put_into_string(op);
      break;
    default:
      code = e_typecheck;
      break;
  }
  if (code < 0) return code;
  stk.osp = op - 3;
  return 0;
}

// ---- intervals ------------------------------------------------------------------

// The address of element `index` of an array, string or packed array.
uint32_t element_offset(const ref* r, unsigned index) {
  // The result is a VM offset like r->value. Arrays, strings and short arrays have fixed strides,
  // while a mixed array has to be walked from its start. An index equal to the size gives the end,
  // as an empty interval needs.
  switch (r_type(r)) {
    case t_array:
      return r->value + index * sizeof(ref);
    case t_string:
      return r->value + index;
    case t_shortarray:
      return r->value + index * 2;
    default:
      return vm_off(packed_skip(vm_ptr(r->value), index));
  }
}

int zgetinterval(ref* op) {
  uint32_t index, count;
  YV_TRY(index_operand(op - 1, &index));
  YV_TRY(index_operand(op, &count));
  ref* c = op - 2;
  if (!r_is_array_like(c) && !r_has_type(c, t_string)) return e_typecheck;
  if (!r_readable(c)) return e_invalidaccess;
  // Testing index first keeps the subtraction from wrapping, and no sum can overflow. With size 5,
  // index 3 allows a count up to 2, and index 5 allows only 0.
  if (index > c->size || count > c->size - index) return e_rangecheck;
  // The ref is narrowed in place, so the interval shares storage with the original and writes show
  // in both.
  c->value = element_offset(c, index);
  c->size = static_cast<uint16_t>(count);
  c->type_attrs |= a_marker;
  stk.osp = c;
  return 0;
}

int zputinterval(ref* op) {
  uint32_t index;
  YV_TRY(index_operand(op - 1, &index));
  const ref* dest = op - 2;
  // Tested before the type check so that a packed destination gives invalidaccess, not typecheck.
  if (r_is_packed(dest)) return e_invalidaccess;
  if (!r_has_type(dest, t_array) && !r_has_type(dest, t_string)) return e_typecheck;
  if (!r_writable(dest)) return e_invalidaccess;
  // copy_interval tests this as well, but here a bad index is reported ahead of a wrong source
  // type.
  if (index > dest->size) return e_rangecheck;
  YV_TRY(copy_interval(dest, index, op, "putinterval"));
  stk.osp = op - 3;
  return 0;
}

int zlength(ref* op) {
  unsigned n;
  switch (r_type(op)) {
    case t_array:
    case t_mixedarray:
    case t_shortarray:
    case t_string:
      if (!r_readable(op)) return e_invalidaccess;
      n = op->size;
      break;
    case t_dict:
      if (!dict_readable(op)) return e_invalidaccess;
      n = dict_length(op);
      break;
    case t_name:
      // Names have no access test, unlike the composite types above.
      n = name_rec(op)->length;
      break;
    default:
      return e_typecheck;
  }
  make_int(op, static_cast<int32_t>(n));
  return 0;
}

}  // namespace

int copy_interval(const ref* dest, unsigned index, const ref* src, const char* client) {
  bool same_type = r_type(src) == r_type(dest);
  // Types must match, except that a packed array may be unpacked into an ordinary one.
  if (!same_type && !(r_is_packed(src) && r_has_type(dest, t_array))) return e_typecheck;
  if (!r_readable(src) || !r_writable(dest)) return e_invalidaccess;
  if (index > dest->size || dest->size - index < src->size) return e_rangecheck;
  switch (r_type(dest)) {
    case t_array:
      if (!same_type) {
        packed_into_array(array_elements(dest) + index, src, client);
        return 0;
      }
      // The whole source is checked before anything is copied, so a refusal leaves the destination
      // untouched.
      YV_TRY(alloc_check_stores(array_elements(dest) + index, array_elements(src), src->size));
      refcpy_logged(array_elements(dest) + index, array_elements(src), src->size, client);
      return 0;
    case t_string:
      // memmove, since both refs may be intervals of one string and overlap.
      std::memmove(str_bytes(dest) + index, str_bytes(src), src->size);
      return 0;
    default:
      return e_typecheck;
  }
}

// The digit before each name is the number of operands the operator takes, so it must agree with
// how far below `op` the function reads.
extern const op_def generic_ops[] = {
    {"1copy", zcopy},
    {"2forall", zforall},
    {"2get", zget},
    {"3getinterval", zgetinterval},
    {"1length", zlength},
    {"3put", zput},
    {"3putinterval", zputinterval},
    op_table_end(),
};
