// Painting the current path: fill, eofill, stroke, and strokepath, which
// replaces the path by the outline of its stroke.
#pragma once

#include "raster/fixed.h"

struct yv_state;

int yv_fill(yv_state* pgs);
int yv_eofill(yv_state* pgs);
// yv_fill with the amount by which the fill widens every trapezoid.
int yv_fill_with(yv_state* pgs, fixed adjust);
int yv_stroke(yv_state* pgs);
int yv_strokepath(yv_state* pgs);
