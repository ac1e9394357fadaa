// The image operators of the painting family (their table is the painting
// table, ops/paint_ops.cpp).
#pragma once

#include "interp/ref.h"

int zcolorimage(ref* op);
int zimage(ref* op);
int zimagemask(ref* op);

// Registers the image loop's continuation; run once per interpreter start,
// before the first image operator.
void image_ops_init();
