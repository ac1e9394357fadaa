// Integer and real arithmetic shared by the operators and the loop's inlined
// add and sub: *a = *a op *b, integers overflowing into reals.
#pragma once

#include "interp/ref.h"

int arith_add(ref* a, const ref* b);
int arith_sub(ref* a, const ref* b);
