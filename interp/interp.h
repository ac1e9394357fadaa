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

struct interp_state {
  ref error_object;  // what was being executed when the last error arose
  ref leave_op;      // the leave-interpreter operator (index 0)
};
extern interp_state interp;

// Execution-stack marks found by exit and stop.
constexpr uint32_t es_mark_loop = 2;
constexpr uint32_t es_mark_stopped = 3;
inline void make_es_mark(ref* r, uint32_t kind) { make_tasv(r, ta_null_exec, 0, kind); }
inline bool is_es_mark(const ref* r, uint32_t kind) {
  return r->type_attrs == ta_null_exec && r->value == kind;
}
