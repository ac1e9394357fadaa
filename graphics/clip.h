// The clipping path of a graphics state.
#pragma once

#include "raster/fixed.h"

struct yv_state;

int yv_initclip(yv_state* pgs);
int yv_clip_to_rect(yv_state* pgs, fixed x0, fixed y0, fixed x1, fixed y1);
int yv_clip(yv_state* pgs);
int yv_eoclip(yv_state* pgs);
int yv_clippath(yv_state* pgs);
