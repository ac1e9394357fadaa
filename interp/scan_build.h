// How the scanner assembles objects, shared with the reader of pre-scanned
// library files (scan_prescanned.cpp), so that both make the same objects
// with the same allocations: procedures in the free operand-stack slots
// above stk.osp, strings through the scanner's growing scratch buffer.
#pragma once

#include "interp/errors.h"
#include "interp/ref.h"
#include "interp/stacks.h"

struct proc_builder {
  ref* top;    // last slot taken (stk.osp while none is)
  ref* first;  // first element of the innermost open procedure
  unsigned depth;
};

// The next free slot for an element; limitcheck when the stack is full.
inline int scan_take_slot(proc_builder* b, ref** slot) {
  if (b->top >= stk.ostop) return e_limitcheck;
  *slot = ++b->top;
  return 0;
}
// The procedure of the n elements from first on, as the packing flag makes
// it.
int scan_build_proc(const ref* first, unsigned n, ref* out);
// "{" and "}": the innermost procedure becomes the element in its own slot.
// Inline, so that a reader keeps its builder in registers.
inline int scan_open_proc(proc_builder* b) {
  ref* slot;
  YV_TRY(scan_take_slot(b, &slot));
  slot->size = b->depth ? static_cast<uint16_t>(b->first - stk.osp) : 0;
  b->first = slot + 1;
  ++b->depth;
  return 0;
}
inline int scan_close_proc(proc_builder* b) {
  ref* self = b->first - 1;
  unsigned enclosing = self->size;
  ref result;
  YV_TRY(scan_build_proc(b->first, static_cast<unsigned>(b->top - self), &result));
  *self = result;
  b->top = self;
  b->first = enclosing ? stk.osp + enclosing : nullptr;
  --b->depth;
  return 0;
}
// A string object holding the bytes, allocated as a string literal is.
int scan_make_string(const uint8_t* bytes, unsigned length, ref* out);
// The value of an immediately evaluated name, looked up on the whole
// dictionary stack; undefined when no dictionary defines it.
int scan_immediate_value(const ref* name, ref* out);
