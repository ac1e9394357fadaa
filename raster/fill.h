// Filling a path: scan conversion under the non-zero or even-odd rule,
// clipped by the graphics state's clipping path.
#pragma once

#include <cstdint>

#include "raster/fixed.h"
#include "raster/paint_color.h"

struct yv_state;
struct yx_path;

// Rules are masks against a winding count: -1 non-zero, 1 even-odd.
constexpr int16_t yx_rule_nonzero = -1;
constexpr int16_t yx_rule_evenodd = 1;

// Paints the inside of `path` in `pdc`, widening every trapezoid by `adjust`
// (>= 0) on all four sides. The path is left as it was found. 0, VMerror
// when edge or closing-line storage cannot be had, or a flattening error;
// errors of the device calls are not reported.
int yx_fill_path(yx_path* path, const yx_paint_color* pdc, yv_state* pgs, int16_t rule,
                 fixed adjust);

// Appends to `out` the inside of the flat path `path` (under `rule`) that
// lies within the clipping path, as closed trapezoids of one orientation,
// so that `out` read under the non-zero rule is the intersection. 0,
// VMerror or limitcheck (`out` then holds what was added before).
int yx_path_intersect_clip(yx_path* path, yv_state* pgs, int16_t rule, yx_path* out);
