// The ordering comparison shared by lt, le, gt, ge, max, min and the loop's
// inlined le.
#pragma once

#include "interp/ref.h"

// Bits of the result mask: which orderings of a against b count as true.
constexpr int compare_lt = 1;
constexpr int compare_eq = 2;
constexpr int compare_gt = 4;

// Compares *a with *b (numbers, or strings); on success stores the boolean
// "the ordering is in mask" into *a.
int compare(ref* a, const ref* b, int mask);
// One of the compare_ bits, or typecheck / invalidaccess.
int compare_outcome(const ref* a, const ref* b);
