// The control family: exec if ifelse, the loops for repeat loop and forall,
// exit stop stopped, and the execution-stack inquiries.
//
// No operator here calls the interpreter. A loop lives on the execution
// stack as a frame: a loop mark, the loop's state entries and the body. Each
// step pushes a continuation operator and a copy of the body above the
// frame and returns 1; when the body completes the interpreter reaches the
// continuation, whose procedure takes the next step, or pops the frame when
// the loop is finished. exit and stop cut the execution stack back below
// the nearest mark of their kind.
//
// Continuation operators can be seen (and executed) by a program through
// execstack, so each step checks that the frame below it has the shape its
// loop built before it trusts the entries.
#include "ops/control.h"

#include <cstdint>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "ops/op_stack.h"

namespace {

struct control_steps {
  ref for_int, for_real, for_last, repeat, loop;
  ref forall_array, forall_string, forall_packed, forall_dict;
  ref execstack;
};
control_steps steps;

// Marks are found by type and code alone, whatever the other bits.
bool is_mark(const ref* r, uint32_t code) { return r_has_type(r, t_null) && r->value == code; }

ref* find_mark(uint32_t code) {
  for (ref* p = stk.esp; p >= stk.esbot; --p)
    if (is_mark(p, code)) return p;
  return nullptr;
}

void push_mark(uint32_t code) {
  ++stk.esp;
  make_es_mark(stk.esp, code);
}

// A loop frame whose mark lies `depth` entries below the top, with room for
// the continuation and the body copy above it.
bool frame_ok(int depth) {
  return stk.esp - depth >= stk.esbot && is_mark(stk.esp - depth, es_mark_loop) && es_room(2);
}

bool all_of_type(const ref* first, int n, ref_type t) {
  for (int i = 0; i < n; ++i)
    if (!r_has_type(first + i, t)) return false;
  return true;
}

// Runs the body (the frame's top entry) once more, then `step`.
int continue_loop(const ref* step) {
  ref* esp = stk.esp;
  esp[1] = *step;
  esp[2] = esp[0];
  stk.esp = esp + 2;
  return 1;
}

int finish_loop(int entries) {
  stk.esp -= entries;
  return 1;
}

// ---- for ------------------------------------------------------------------------
// Frame: mark, control, increment, limit, body.

int for_int_step(ref*) {
  if (!frame_ok(4) || !all_of_type(stk.esp - 3, 3, t_integer)) return e_typecheck;
  ref* control = stk.esp - 3;
  int32_t value = r_int(control), increment = r_int(control + 1), limit = r_int(control + 2);
  if (increment < 0 ? value < limit : value > limit) return finish_loop(5);
  YV_TRY(push_ref(stk.osp, control));
  int64_t next = static_cast<int64_t>(value) + increment;
  if (next < INT32_MIN || next > INT32_MAX) return continue_loop(&steps.for_last);
  make_int(control, static_cast<int32_t>(next));
  return continue_loop(&steps.for_int);
}

// After a control value that could not be advanced within 32 bits: it has
// passed every limit, so the loop ends once this body run completes.
int for_last_step(ref*) {
  if (stk.esp - 4 < stk.esbot || !is_mark(stk.esp - 4, es_mark_loop)) return e_typecheck;
  return finish_loop(5);
}

int for_real_step(ref*) {
  if (!frame_ok(4) || !all_of_type(stk.esp - 3, 3, t_real)) return e_typecheck;
  ref* control = stk.esp - 3;
  float value = r_real(control), increment = r_real(control + 1), limit = r_real(control + 2);
  if (increment < 0 ? value < limit : value > limit) return finish_loop(5);
  YV_TRY(push_ref(stk.osp, control));
  make_real(control, static_cast<float>(static_cast<double>(value) + increment));
  return continue_loop(&steps.for_real);
}

int zfor(ref* op) {
  bool integers = all_of_type(op - 3, 3, t_integer);
  float v[3];
  if (!integers) YV_TRY(real_params(op - 1, 3, v));
  if (!es_room(7)) return e_execstackoverflow;
  push_mark(es_mark_loop);
  for (int i = 0; i < 3; ++i) {
    ++stk.esp;
    if (integers)
      make_int(stk.esp, r_int(op - 3 + i));
    else
      make_real(stk.esp, v[i]);
  }
  push_es(op);
  stk.osp = op - 4;
  return integers ? for_int_step(stk.osp) : for_real_step(stk.osp);
}

// ---- repeat and loop ----------------------------------------------------------
// Frames: mark, remaining count, body; mark, body.

int repeat_step(ref*) {
  if (!frame_ok(2) || !r_has_type(stk.esp - 1, t_integer)) return e_typecheck;
  ref* count = stk.esp - 1;
  int32_t left = r_int(count) - 1;
  if (left < 0) return finish_loop(3);
  make_int(count, left);
  return continue_loop(&steps.repeat);
}

int zrepeat(ref* op) {
  if (!r_has_type(op - 1, t_integer)) return e_typecheck;
  if (r_int(op - 1) < 0) return e_rangecheck;
  if (!es_room(5)) return e_execstackoverflow;
  push_mark(es_mark_loop);
  ++stk.esp;
  make_int(stk.esp, r_int(op - 1));
  push_es(op);
  stk.osp = op - 2;
  return repeat_step(stk.osp);
}

int loop_step(ref*) {
  if (!frame_ok(1)) return e_typecheck;
  return continue_loop(&steps.loop);
}

int zloop(ref* op) {
  if (op < stk.operand_floor[1]) return e_stackunderflow;
  if (!es_room(4)) return e_execstackoverflow;
  push_mark(es_mark_loop);
  push_es(op);
  stk.osp = op - 1;
  return loop_step(stk.osp);
}

// ---- forall ---------------------------------------------------------------------
// Frame: mark, the composite (its value and size are the cursor), a position
// (the dictionary slot last visited), body.

bool is_packed_type(const ref* r) { return r_is_packed(r); }
bool is_array_type(const ref* r) { return r_has_type(r, t_array); }
bool is_string_type(const ref* r) { return r_has_type(r, t_string); }
bool is_dict_type(const ref* r) { return r_has_type(r, t_dict); }

// The frame's composite when the frame is one that forall built for it.
template <bool (*kind)(const ref*)>
ref* forall_cursor() {
  if (!frame_ok(3) || !kind(stk.esp - 2) || !r_has_type(stk.esp - 1, t_integer)) return nullptr;
  return stk.esp - 2;
}

int forall_array_step(ref*) {
  ref* cursor = forall_cursor<is_array_type>();
  if (!cursor) return e_typecheck;
  if (cursor->size == 0) return finish_loop(4);
  YV_TRY(push_ref(stk.osp, array_elements(cursor)));
  --cursor->size;
  cursor->value += sizeof(ref);
  return continue_loop(&steps.forall_array);
}

int forall_string_step(ref*) {
  ref* cursor = forall_cursor<is_string_type>();
  if (!cursor) return e_typecheck;
  if (cursor->size == 0) return finish_loop(4);
  ref byte;
  make_int(&byte, *str_bytes(cursor));
  YV_TRY(push_ref(stk.osp, &byte));
  --cursor->size;
  cursor->value += 1;
  return continue_loop(&steps.forall_string);
}

int forall_packed_step(ref*) {
  ref* cursor = forall_cursor<is_packed_type>();
  if (!cursor) return e_typecheck;
  if (cursor->size == 0) return finish_loop(4);
  if (!os_room(stk.osp, 1)) return e_stackoverflow;
  const uint8_t* next = packed_get(vm_ptr(cursor->value), stk.osp + 1);
  ++stk.osp;
  --cursor->size;
  cursor->value = vm_off(next);
  return continue_loop(&steps.forall_packed);
}

// The position from which dict_next enumerates every slot: the pair count.
int enumeration_start(const ref* dict) {
  return static_cast<int>(dict_capacity(dict_rec(dict)) + 1);
}

int forall_dict_step(ref*) {
  ref* dict = forall_cursor<is_dict_type>();
  if (!dict) return e_typecheck;
  if (!os_room(stk.osp, 2)) return e_stackoverflow;
  ref* position = stk.esp - 1;
  // A setmaxlength in the body may have shrunk the dictionary.
  int from = r_int(position);
  int slots = enumeration_start(dict);
  if (from > slots || from < 0) from = slots;
  int found = dict_next(dict, from, stk.osp + 1);
  if (found < 0) return finish_loop(4);
  stk.osp += 2;
  make_int(position, found);
  return continue_loop(&steps.forall_dict);
}

// The step and the starting position of forall over a composite, or an error.
int forall_kind(const ref* c, const ref** step, int32_t* position) {
  *position = 0;
  switch (r_type(c)) {
    case t_array:
      *step = &steps.forall_array;
      break;
    case t_string:
      *step = &steps.forall_string;
      break;
    case t_mixedarray:
    case t_shortarray:
      *step = &steps.forall_packed;
      break;
    case t_dict:
      if (!(*dict_access_word(c) & a_read)) return e_invalidaccess;
      *step = &steps.forall_dict;
      *position = enumeration_start(c);
      return 0;
    default:
      return e_typecheck;
  }
  return r_readable(c) ? 0 : e_invalidaccess;
}

// ---- exec, if, ifelse -----------------------------------------------------------

int zexec(ref* op) {
  if (op < stk.operand_floor[1]) return e_stackunderflow;
  if (!es_room(1)) return e_execstackoverflow;
  push_es(op);
  stk.osp = op - 1;
  return 1;
}

int zif(ref* op) {
  if (!r_has_type(op - 1, t_boolean)) return e_typecheck;
  if (!r_bool(op - 1)) {
    stk.osp = op - 2;
    return 0;
  }
  if (!es_room(1)) return e_execstackoverflow;
  push_es(op);
  stk.osp = op - 2;
  return 1;
}

int zifelse(ref* op) {
  if (!r_has_type(op - 2, t_boolean)) return e_typecheck;
  if (!es_room(1)) return e_execstackoverflow;
  push_es(r_bool(op - 2) ? op - 1 : op);
  stk.osp = op - 3;
  return 1;
}

// ---- exit, stop, stopped ------------------------------------------------------

int zexit(ref*) {
  for (ref* p = stk.esp; p >= stk.esbot; --p) {
    if (is_mark(p, es_mark_stopped)) return e_invalidexit;
    if (is_mark(p, es_mark_loop)) {
      stk.esp = p - 1;
      return 1;
    }
  }
  return e_invalidexit;
}

int zstop(ref*) {
  ref* mark = find_mark(es_mark_stopped);
  if (!mark) return e_invalidexit;
  stk.esp = mark - 1;
  ref t;
  make_bool(&t, true);
  YV_TRY(push_ref(stk.osp, &t));
  return 1;
}

int zstopped(ref* op) {
  if (op < stk.operand_floor[1]) return e_stackunderflow;
  if (!es_room(3)) return e_execstackoverflow;
  push_mark(es_mark_stopped);
  ++stk.esp;
  make_bool(stk.esp, false);
  push_es(op);
  stk.osp = op - 1;
  return 1;
}

int zinstopped(ref*) {
  ref b;
  make_bool(&b, find_mark(es_mark_stopped) != nullptr);
  return push_ref(stk.osp, &b);
}

// ---- execution-stack inquiries ------------------------------------------------

int zcountexecstack(ref*) {
  ref n;
  make_int(&n, es_count());
  return push_ref(stk.osp, &n);
}

// Runs right after execstack returns, once the interpreter has recorded
// where the procedures on the execution stack stand.
int execstack_step(ref* op) {
  if (!r_has_type(op, t_array) || op->size != es_count()) return e_typecheck;
  refcpy_logged(array_elements(op), stk.esbot, op->size, "execstack");
  return 1;
}

int zexecstack(ref* op) {
  if (!r_has_type(op, t_array)) return e_typecheck;
  if (!r_writable(op)) return e_invalidaccess;
  int n = es_count();
  if (op->size < n) return e_rangecheck;
  if (!es_room(1)) return e_execstackoverflow;
  op->size = static_cast<uint16_t>(n);
  op->type_attrs |= a_marker;
  push_es(&steps.execstack);
  return 1;
}

int zquit(ref*) { fatal_exit(0); }

void control_init() {
  steps.for_int = op_register_internal(for_int_step, "for(integer)");
  steps.for_real = op_register_internal(for_real_step, "for(real)");
  steps.for_last = op_register_internal(for_last_step, "for(last)");
  steps.repeat = op_register_internal(repeat_step, "repeat");
  steps.loop = op_register_internal(loop_step, "loop");
  steps.forall_array = op_register_internal(forall_array_step, "forall(array)");
  steps.forall_string = op_register_internal(forall_string_step, "forall(string)");
  steps.forall_packed = op_register_internal(forall_packed_step, "forall(packed)");
  steps.forall_dict = op_register_internal(forall_dict_step, "forall(dict)");
  steps.execstack = op_register_internal(execstack_step, "execstack");
}

}  // namespace

int zforall(ref* op) {
  const ref* step;
  int32_t position;
  YV_TRY(forall_kind(op - 1, &step, &position));
  if (!es_room(6)) return e_execstackoverflow;
  push_mark(es_mark_loop);
  push_es(op - 1);
  ++stk.esp;
  make_int(stk.esp, position);
  push_es(op);
  stk.osp = op - 2;
  return op_registry.procs[step->value](stk.osp);
}

extern const op_def control_ops[] = {
    {"0countexecstack", zcountexecstack},
    {"1exec", zexec},
    {"0execstack", zexecstack},
    {"0exit", zexit},
    {"2if", zif},
    {"3ifelse", zifelse},
    {"0.instopped", zinstopped},
    {"4for", zfor},
    {"1loop", zloop},
    {"0quit", zquit},
    {"2repeat", zrepeat},
    {"0stop", zstop},
    {"1stopped", zstopped},
    op_table_end(control_init),
};
