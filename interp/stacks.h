// The three interpreter stacks. Each is a fixed array with a top pointer at
// its topmost entry; an empty operand or execution stack has its top one entry
// below its bottom. Below the operand stack lie guard entries of no valid type,
// so an operator reading missing operands fails its type check; above its
// limit lie spare entries where the error machinery can push when it is full.
#pragma once

#include "interp/ref.h"

constexpr int os_usable = 800;
constexpr int os_guard = 10;
constexpr int os_spare = 10;
constexpr int es_usable = 150;
constexpr int ds_usable = 20;
// What the empty position of the execution stack (one below its bottom)
// holds: a type no object has, by which the interpreter loop sees the
// stack empty without comparing its top with the bottom.
constexpr uint16_t es_empty_mark = ta_guard;

struct interp_stacks {
  ref* osp;    // operand top
  ref* osbot;  // first operand entry
  ref* ostop;  // last usable operand entry
  ref* esp;
  ref* esbot;
  ref* estop;
  ref* dsp;
  ref* dsbot;
  ref* dstop;
  ref* operand_floor[6];  // entry n: lowest top at which n operands are present
  ref os[os_guard + os_usable + os_spare];
  ref es[1 + es_usable];  // entry 0 is the empty position, holding es_empty_mark
  ref ds[ds_usable];
};
extern interp_stacks stk;

// Empties the operand and execution stacks, fills the guards and sets the
// dictionary stack to hold `dict_depth` entries.
void stacks_init(int dict_depth);

inline int os_count() { return static_cast<int>(stk.osp - stk.osbot + 1); }
inline int es_count() { return static_cast<int>(stk.esp - stk.esbot + 1); }
inline int ds_count() { return static_cast<int>(stk.dsp - stk.dsbot + 1); }
// Lowest top position at which n operands are present (any n >= 1).
inline ref* operand_floor_of(int n) { return stk.osbot + (n - 1); }
