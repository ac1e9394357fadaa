/*
 * Puts the three stacks in their starting state; each top and limit derives from its bottom, so
 * bottoms are assigned first.
 */
#include "interp/stacks.h"

#include "interp/dict.h"

interp_stacks stk;

void stacks_init(int dict_depth) {
  for (int i = 0; i < os_guard; ++i) make_tasv(&stk.os[i], ta_guard, 0, 0);
  stk.osbot = &stk.os[os_guard];
  stk.osp = stk.osbot - 1;
  stk.ostop = stk.osbot + os_usable - 1;
  make_tasv(&stk.es[0], es_empty_mark, 0, 0);
  stk.esbot = &stk.es[1];
  stk.esp = stk.esbot - 1;
  stk.estop = stk.esbot + es_usable - 1;
  stk.dsbot = &stk.ds[0];
  stk.dsp = stk.dsbot + dict_depth - 1;
  stk.dstop = stk.dsbot + ds_usable - 1;
  dict_stack_reset();
  // Needs osbot already set: one operand is present at osbot itself, three at osbot + 2.
  for (int n = 1; n <= 5; ++n) stk.operand_floor[n] = operand_floor_of(n);
}
