// Room checks and pushes for the operators. An operand push writes above
// `op`, the operator's operand top (less what it has already taken), leaves
// stk.osp at the new top and fails with stackoverflow when there is no room.
// An execution-stack push is unchecked: its caller asks es_room first, once
// for the whole frame it builds.
#pragma once

#include <cstdint>

#include "interp/errors.h"
#include "interp/stacks.h"

inline bool os_room(const ref* op, int n) { return stk.ostop - op >= n; }

inline int push_ref(ref* op, const ref* r) {
  if (!os_room(op, 1)) return e_stackoverflow;
  op[1] = *r;
  stk.osp = op + 1;
  return 0;
}

inline int push_int(ref* op, int32_t v) {
  ref r;
  make_int(&r, v);
  return push_ref(op, &r);
}

inline int push_real(ref* op, double v) {
  ref r;
  make_real(&r, static_cast<float>(v));
  return push_ref(op, &r);
}

inline int push_bool(ref* op, bool v) {
  ref r;
  make_bool(&r, v);
  return push_ref(op, &r);
}

inline bool es_room(int n) { return stk.estop - stk.esp >= n; }

inline void push_es(const ref* r) { *++stk.esp = *r; }
