// The interpreter loop and its error machinery.
//
// interp/ is the bottom layer: objects, VM, names, dictionaries, stacks,
// the scanner, streams and the file layer, and the loop. It includes nothing
// outside itself; what it needs from above (the operator tables, the
// operating system's file calls) is handed to it at start-up.
#pragma once

#include "interp/ref.h"

// Runs obj to completion: 0, or the error no PostScript handler took.
int interpret(ref* obj, int handle_errors);
int interp_loop(ref* obj);
// Registers the loop's own operator; part of operator family set-up.
void interp_init();
// Makes the loop call the procedure at this index of the operator table
// wherever it would run the procedure's work in place (an inlined operator,
// a loop step), from the loop's next start on: a wrapper put in the table
// then sees every execution. Nothing changes for the other procedures.
void interp_call_through_table(unsigned proc_index);

// Loop steps: one for each kind of loop frame (see loop_steps.h).
enum loop_step_kind : uint16_t {
  step_for_int,
  step_for_real,
  step_for_last,  // the control value passed the integer range: finish
  step_repeat,
  step_loop,
  step_forall_array,
  step_forall_string,
  step_forall_packed,
  step_forall_dict,
  loop_step_kinds
};
// The trusted entry of a step: an operator with execute access, which no
// operator gives to any operator object.
constexpr uint16_t ta_loop_step = ta_operator | a_execute;

struct interp_state {
  ref error_object;                   // what was being executed when the last error arose
  ref leave_op;                       // the leave-interpreter operator (index 0)
  ref step_entries[loop_step_kinds];  // trusted entries, set by the control family
};
extern interp_state interp;

// The form in which an execution-stack entry may leave the stack: a trusted
// step entry becomes the plain operator of its step, which checks its frame.
inline ref es_entry_public(const ref* entry) {
  ref r = *entry;
  if (r.type_attrs == ta_loop_step) make_tasv(&r, ta_operator, 0, r.value);
  return r;
}

// Execution-stack marks found by exit and stop.
constexpr uint32_t es_mark_loop = 2;
constexpr uint32_t es_mark_stopped = 3;
inline void make_es_mark(ref* r, uint32_t kind) { make_tasv(r, ta_null_exec, 0, kind); }
inline bool is_es_mark(const ref* r, uint32_t kind) {
  return r->type_attrs == ta_null_exec && r->value == kind;
}
