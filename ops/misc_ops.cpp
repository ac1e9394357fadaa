// The miscellaneous family: bind, the clocks, getenv, makeoperator,
// setdebug and the Type 1 cipher on strings.
//
// bind walks a procedure tree without recursion. The free operand-stack
// slots above the operand hold a work stack of cursors, one per procedure
// being walked: a ref whose value is the arena offset of the next element,
// whose size is the number of elements left and whose type_attrs is the
// procedure's own (so the cursor knows whether its elements are packed).
// Executable names whose value is an operator are replaced by it: a 2-byte
// packed word becomes the packed operator word, a full ref a copy of the
// operator ref. Nested writable procedures are made read-only and walked
// before the rest of their parent; an array already read-only counts as
// bound and is not entered.
#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/packed_word.h"
#include "interp/stacks.h"
#include "interp/type1_cipher.h"
#include "ops/op_stack.h"
#include "platform/file_policy.h"
#include "platform/platform.h"

namespace {

// ---- bind --------------------------------------------------------------------------

// The operator an executable name is bound to, or null: its value as the
// interpreter would find it, through the same caches. Inlined into the
// walk, which calls it for every executable name.
[[gnu::always_inline]] inline const ref* bound_operator(const ref* name) {
  const ref* value = dict_known_name_slot(name);
  if (!value) value = dict_find_name(name);
  if (!value || !r_is_exec(value)) return nullptr;
  unsigned t = r_btype(value);
  return t == t_operator || t == t_oparray ? value : nullptr;
}

void bind_packed_word(uint8_t* p, uint16_t w) {
  if (w < packed_exec_name) return;
  ref name;
  name_from_index(w & 0x3FFF, &name);
  const ref* value = bound_operator(&name);
  // Continuation operators (index 0) and indices past 13 bits have no word.
  if (!value || value->size == 0 || value->size > 0x1FFF) return;
  uint16_t word = static_cast<uint16_t>(packed_op + value->size);
  std::memcpy(p, &word, sizeof word);
}

bool is_nested_procedure(const ref* r) {
  if (!r_is_exec(r)) return false;
  if (r_has_type(r, t_array)) return r_writable(r);
  return r_is_packed(r);
}

// Binds one full ref in place; true for a nested procedure, which is made
// read-only and whose elements are still to be walked.
bool bind_full_ref(ref* slot) {
  if (r_has_type(slot, t_name)) {
    if (!r_is_exec(slot)) return false;
    // As in a packed procedure, a continuation operator (index 0) is not
    // bound: it stands for a name only until the name gets its own value.
    const ref* value = bound_operator(slot);
    if (value && value->size != 0) ref_store(slot, value, "bind");
    return false;
  }
  if (!is_nested_procedure(slot)) return false;
  r_clear_attr(slot, a_write);
  return true;
}

// Walks the cursors from top down to base; a nested procedure gets a cursor
// of its own while the stack has room for one. The elements of a full
// array are taken in a loop of their own, which writes the cursor back when
// it ends or when a nested procedure has been given a cursor above it.
void bind_walk(ref* base, ref* top) {
  ref* const last = stk.ostop;
  while (top >= base) {
    if (top->size == 0) {
      --top;
      continue;
    }
    if (!r_is_packed(top)) {
      ref* cursor = top;
      ref* e = vm_ptr<ref>(cursor->value);
      unsigned n = cursor->size;
      while (n) {
        --n;
        ref* slot = e++;
        if (bind_full_ref(slot) && top < last) {
          *++top = *slot;
          break;
        }
      }
      cursor->value = vm_off(e);
      cursor->size = static_cast<uint16_t>(n);
      continue;
    }
    --top->size;
    uint8_t* p = vm_ptr(top->value);
    uint16_t w = packed_word_at(p);
    if (w >= packed_min_short) {
      top->value += 2;
      bind_packed_word(p, w);
      continue;
    }
    top->value += sizeof(ref);
    ref* slot = reinterpret_cast<ref*>(p);
    if (bind_full_ref(slot) && top < last) *++top = *slot;
  }
}

int zbind(ref* op) {
  ref* slot;
  if (r_has_type(op, t_oparray)) {
    unsigned k = op->size - op_count();
    if (op->size < op_count() || k >= op_registry.op_array_count) return 0;
    slot = vm_ptr<ref>(op_registry.op_array_table.value) + k;
  } else if (r_is_array_like(op)) {
    slot = op;
  } else {
    return e_typecheck;
  }
  if (bind_full_ref(slot) && op < stk.ostop) {
    op[1] = *slot;
    bind_walk(op + 1, op + 1);
  }
  return 0;
}

// ---- clocks, environment, debugging ------------------------------------------------

int zcurrenttime(ref* op) {
  if (!os_room(op, 1)) return e_stackoverflow;
  long days, ms;
  platform_time(&days, &ms);
  make_real(op + 1, static_cast<float>(days * 1440.0 + ms / 60000.0));
  stk.osp = op + 1;
  return 0;
}

int zusertime(ref* op) {
  if (!os_room(op, 1)) return e_stackoverflow;
  long days, ms;
  platform_time(&days, &ms);
  uint32_t t = static_cast<uint32_t>(days) * 86400000u + static_cast<uint32_t>(ms);
  make_int(op + 1, static_cast<int32_t>(t));
  stk.osp = op + 1;
  return 0;
}

int zgetenv(ref* op) {
  if (!r_has_type(op, t_string)) return e_typecheck;
  if (!r_readable(op)) return e_invalidaccess;
  // A name holding a NUL names no variable; its C text would name another.
  // A document in restricted mode learns nothing of the environment.
  const char* value = nullptr;
  if (!file_policy_restricted() && (!op->size || !std::memchr(str_bytes(op), 0, op->size))) {
    char* name = text_from_string(op, "getenv name");
    if (!name) return e_VMerror;
    value = platform_getenv(name);
    alloc_free(name, op->size + 1u, 1, "getenv name");
  }
  if (!value) {
    make_bool(op, false);
    return 0;
  }
  if (!os_room(op, 1)) return e_stackoverflow;
  ref result;
  YV_TRY(string_from_text(value, &result, "getenv value"));
  *op = result;
  make_bool(op + 1, true);
  stk.osp = op + 1;
  return 0;
}

int zsetdebug(ref* op) {
  if (!r_has_type(op - 1, t_string)) return e_typecheck;
  if (!r_readable(op - 1)) return e_invalidaccess;
  if (!r_has_type(op, t_boolean)) return e_typecheck;
  stk.osp = op - 2;
  return 0;
}

// ---- makeoperator -------------------------------------------------------------------

int zmakeoperator(ref* op) {
  if (!r_has_type(op - 1, t_name)) return e_typecheck;
  if (!r_is_array_like(op)) return e_typecheck;
  if (!r_has_attr(op, a_executable | a_execute)) return e_invalidaccess;
  unsigned k = op_registry.op_array_count;
  if (k >= op_array_capacity) return e_limitcheck;
  ref* slot = vm_ptr<ref>(op_registry.op_array_table.value) + k;
  ref_store(slot, op, "makeoperator");
  op_registry.op_array_names[k] = name_rec(op - 1)->index;
  op_registry.op_array_count = k + 1;
  make_tasv(op - 1, ta_oparray, static_cast<uint16_t>(op_count() + k), 0);
  stk.osp = op - 1;
  return 0;
}

// ---- Type 1 cipher -------------------------------------------------------------------

using cipher_proc = int (*)(uint8_t* dest, const uint8_t* src, unsigned count, uint16_t* key);

int type1_cipher_op(ref* op, cipher_proc cipher) {
  ref* key = op - 2;
  ref* src = op - 1;
  if (!r_has_type(key, t_integer)) return e_typecheck;
  if (key->value > 0xFFFF) return e_rangecheck;
  if (!r_has_type(src, t_string)) return e_typecheck;
  if (!r_readable(src)) return e_invalidaccess;
  if (!r_has_type(op, t_string)) return e_typecheck;
  if (!r_writable(op)) return e_invalidaccess;
  if (op->size < src->size) return e_rangecheck;
  uint16_t state = static_cast<uint16_t>(key->value);
  cipher(str_bytes(op), str_bytes(src), src->size, &state);
  make_int(key, state);
  uint16_t length = src->size;
  *src = *op;
  src->size = length;
  src->type_attrs |= a_marker;
  stk.osp = op - 1;
  return 0;
}

int ztype1encrypt(ref* op) { return type1_cipher_op(op, yx_type1_encrypt); }
int ztype1decrypt(ref* op) { return type1_cipher_op(op, yx_type1_decrypt); }

}  // namespace

extern const op_def misc_ops[] = {
    {"1bind", zbind},
    {"0currenttime", zcurrenttime},
    {"1getenv", zgetenv},
    {"2makeoperator", zmakeoperator},
    {"2setdebug", zsetdebug},
    {"3type1encrypt", ztype1encrypt},
    {"3type1decrypt", ztype1decrypt},
    {"0usertime", zusertime},
    op_table_end(),
};
