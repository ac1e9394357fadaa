// The control family: exec if ifelse, the loops for repeat loop and forall,
// exit stop stopped, and the execution-stack inquiries.
//
// No operator here calls the interpreter. A loop lives on the execution
// stack as a frame (loop_steps.h): the loop operator builds it and takes the
// first step at once; each step stacks its entry and a copy of the body
// above the frame and returns 1, or pops the frame when the loop is
// finished. exit and stop cut the execution stack back below the nearest
// mark of their kind.
//
// The step operators registered here are what a program sees of a step
// (through execstack) and may execute anywhere, so each checks that the
// frame below it has the shape its loop built before taking the step.
#include "ops/control.h"

#include <cstdint>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "interp/loop_steps.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "ops/op_stack.h"

namespace {

ref execstack_copy;  // the deferred copy of execstack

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
// the step's entry and the body copy above it.
bool frame_ok(int depth) {
  return stk.esp - depth >= stk.esbot && is_mark(stk.esp - depth, es_mark_loop) && es_room(2);
}

bool all_of_type(const ref* first, int n, ref_type t) {
  for (int i = 0; i < n; ++i)
    if (!r_has_type(first + i, t)) return false;
  return true;
}

// Takes a step on the frame that ends at the execution top.
int take_step(loop_step_kind step) {
  ref* osp = stk.osp;
  ref* esp = stk.esp;
  YV_TRY(loop_step_run(step, osp, stk.ostop, esp, interp.step_entries[step]));
  stk.osp = osp;
  stk.esp = esp;
  return 1;
}

// ---- for ------------------------------------------------------------------------
// Frame: mark, control, increment, limit, body.

int for_int_step(ref*) {
  if (!frame_ok(4) || !all_of_type(stk.esp - 3, 3, t_integer)) return e_typecheck;
  return take_step(step_for_int);
}

int for_real_step(ref*) {
  if (!frame_ok(4) || !all_of_type(stk.esp - 3, 3, t_real)) return e_typecheck;
  return take_step(step_for_real);
}

// After a control value that could not be advanced within 32 bits: it has
// passed every limit, so the loop ends once this body run completes.
int for_last_step(ref*) {
  if (stk.esp - 4 < stk.esbot || !is_mark(stk.esp - 4, es_mark_loop)) return e_typecheck;
  return take_step(step_for_last);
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
  return take_step(integers ? step_for_int : step_for_real);
}

// ---- repeat and loop ----------------------------------------------------------
// Frames: mark, remaining count, body; mark, body.

int repeat_step(ref*) {
  if (!frame_ok(2) || !r_has_type(stk.esp - 1, t_integer)) return e_typecheck;
  return take_step(step_repeat);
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
  return take_step(step_repeat);
}

int loop_step(ref*) {
  if (!frame_ok(1)) return e_typecheck;
  return take_step(step_loop);
}

int zloop(ref* op) {
  if (op < stk.operand_floor[1]) return e_stackunderflow;
  if (!es_room(4)) return e_execstackoverflow;
  push_mark(es_mark_loop);
  push_es(op);
  stk.osp = op - 1;
  return take_step(step_loop);
}

// ---- forall ---------------------------------------------------------------------
// Frame: mark, the composite (its value and size are the cursor), a position
// (the dictionary slot last visited), body.

bool is_packed_type(const ref* r) { return r_is_packed(r); }
bool is_array_type(const ref* r) { return r_has_type(r, t_array); }
bool is_string_type(const ref* r) { return r_has_type(r, t_string); }
bool is_dict_type(const ref* r) { return r_has_type(r, t_dict); }

// Takes `step` when the frame is one that forall built for a composite of
// its kind.
template <bool (*kind)(const ref*), loop_step_kind step>
int forall_step(ref*) {
  if (!frame_ok(3) || !kind(stk.esp - 2) || !r_has_type(stk.esp - 1, t_integer)) return e_typecheck;
  return take_step(step);
}

// The step and the starting position of forall over a composite, or an error.
int forall_kind(const ref* c, loop_step_kind* step, int32_t* position) {
  *position = 0;
  switch (r_type(c)) {
    case t_array:
      *step = step_forall_array;
      break;
    case t_string:
      *step = step_forall_string;
      break;
    case t_mixedarray:
    case t_shortarray:
      *step = step_forall_packed;
      break;
    case t_dict:
      if (!(*dict_access_word(c) & a_read)) return e_invalidaccess;
      *step = step_forall_dict;
      *position = static_cast<int32_t>(dict_pair_count(c));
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
  ref* out = array_elements(op);
  for (const ref* e = stk.esbot; e <= stk.esp; ++e, ++out) {
    ref entry = es_entry_public(e);
    refcpy_logged(out, &entry, 1, "execstack");
  }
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
  push_es(&execstack_copy);
  return 1;
}

int zquit(ref*) { fatal_exit(0); }

void control_init() {
  struct {
    loop_step_kind step;
    op_proc proc;
    const char* name;
  } const step_ops[] = {
      {step_for_int, for_int_step, "for(integer)"},
      {step_for_real, for_real_step, "for(real)"},
      {step_for_last, for_last_step, "for(last)"},
      {step_repeat, repeat_step, "repeat"},
      {step_loop, loop_step, "loop"},
      {step_forall_array, forall_step<is_array_type, step_forall_array>, "forall(array)"},
      {step_forall_string, forall_step<is_string_type, step_forall_string>, "forall(string)"},
      {step_forall_packed, forall_step<is_packed_type, step_forall_packed>, "forall(packed)"},
      {step_forall_dict, forall_step<is_dict_type, step_forall_dict>, "forall(dict)"},
  };
  for (const auto& s : step_ops) {
    ref op = op_register_internal(s.proc, s.name);
    make_step_entry(&interp.step_entries[s.step], s.step, op.value);
  }
  execstack_copy = op_register_internal(execstack_step, "execstack");
}

}  // namespace

int zforall(ref* op) {
  loop_step_kind step;
  int32_t position;
  YV_TRY(forall_kind(op - 1, &step, &position));
  if (!es_room(6)) return e_execstackoverflow;
  push_mark(es_mark_loop);
  push_es(op - 1);
  ++stk.esp;
  make_int(stk.esp, position);
  push_es(op);
  stk.osp = op - 2;
  return take_step(step);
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
