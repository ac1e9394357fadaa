// The operand-stack family: pop exch dup index roll count clear cleartomark
// counttomark.
#include <cstdint>

#include "interp/errors.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/op_stack.h"

namespace {

// Entries strictly below op.
unsigned entries_below(const ref* op) { return static_cast<unsigned>(op - stk.osbot); }

ref* find_mark(ref* op) {
  for (ref* p = op; p >= stk.osbot; --p)
    if (r_has_type(p, t_mark)) return p;
  return nullptr;
}

int zclear(ref*) {
  stk.osp = stk.osbot - 1;
  return 0;
}

int zcleartomark(ref* op) {
  ref* mark = find_mark(op);
  if (!mark) return e_unmatchedmark;
  stk.osp = mark - 1;
  return 0;
}

int zcount(ref* op) { return push_int(op, os_count()); }

int zcounttomark(ref* op) {
  ref* mark = find_mark(op);
  if (!mark) return e_unmatchedmark;
  return push_int(op, static_cast<int32_t>(op - mark));
}

int zdup(ref* op) {
  if (op < stk.operand_floor[1]) return e_stackunderflow;
  return push_ref(op, op);
}

int zexch(ref* op) {
  if (op < stk.operand_floor[2]) return e_stackunderflow;
  ref t = op[0];
  op[0] = op[-1];
  op[-1] = t;
  return 0;
}

int zindex(ref* op) {
  if (!r_has_type(op, t_integer)) return e_typecheck;
  uint32_t n = op->value;  // negative counts become huge and fail the range test
  if (n >= entries_below(op)) return e_rangecheck;
  op[0] = op[-1 - static_cast<int>(n)];
  return 0;
}

int zpop(ref* op) {
  if (op < stk.operand_floor[1]) return e_stackunderflow;
  stk.osp = op - 1;
  return 0;
}

// Rotates a[0..n-1] upward by d places (0 < d < n) with one temporary:
// position e receives the entry from (e - d) mod n, cycle by cycle, and the
// count of entries placed ends the cycles after exactly n moves.
void rotate_up(ref* a, unsigned n, unsigned d) {
  unsigned moved = 0;
  for (unsigned start = 0; moved < n; ++start) {
    ref saved = a[start];
    unsigned e = start;
    for (;;) {
      unsigned from = e >= d ? e - d : e + n - d;
      ++moved;
      if (from == start) break;
      a[e] = a[from];
      e = from;
    }
    a[e] = saved;
  }
}

int zroll(ref* op) {
  if (!r_has_type(op - 1, t_integer) || !r_has_type(op, t_integer)) return e_typecheck;
  uint32_t n = op[-1].value;
  if (n > entries_below(op - 1)) return e_rangecheck;
  stk.osp = op - 2;
  if (n == 0) return 0;
  int32_t d = r_int(op) % static_cast<int32_t>(n);
  if (d < 0) d += static_cast<int32_t>(n);
  if (d != 0) rotate_up(op - 1 - n, n, static_cast<unsigned>(d));
  return 0;
}

}  // namespace

extern const op_def stack_ops[] = {
    {"0clear", zclear}, {"0cleartomark", zcleartomark},
    {"0count", zcount}, {"0counttomark", zcounttomark},
    {"1dup", zdup},     {"2exch", zexch},
    {"2index", zindex}, {"1pop", zpop},
    {"2roll", zroll},   op_table_end(),
};
