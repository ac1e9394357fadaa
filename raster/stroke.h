// Stroking: each segment of a path becomes a closed outline polygon (the
// segment widened by the line width, a cap at its start, and at its end a
// cap or the join to the next segment), painted at once (stroke) or
// collected in a path (strokepath).
#pragma once

#include <cstdint>

#include "raster/fixed.h"
#include "raster/paint_color.h"

struct yv_state;
struct yx_path;
struct yx_subpath;

// One end of a prepared segment: its point, the two corners in the order
// the outline visits them, and the vector pointing out of the segment.
struct stroke_half {
  fixed_point p;
  fixed_point c1, c2;
  fixed_point v;
};

// A segment prepared for outlining. start = (p0, p0 + w, p0 - w, back),
// end = (p1, p1 - w, p1 + w, along); `w` is perpendicular to the segment in
// user space, as long as the half width, and lies to the left of the
// direction of travel in device space.
struct stroke_segment {
  stroke_half start;
  stroke_half end;
  fixed_point w;
  int16_t is_thin;  // |w.x| + |w.y| <= 3071 (0.75 pixel)
};

constexpr fixed yx_thin_limit = 3071;

// Paints the stroke of `path` in the device colour `pdc`.
int yx_stroke_path(yx_path* path, const yx_paint_color* pdc, yv_state* pgs);
// Appends the outlines of the stroke of `path` to `dest`, one closed
// subpath per segment.
int yx_stroke_to_path(yx_path* path, yx_path* dest, yv_state* pgs);
// Appends the dashes of one subpath to `dest` as subpaths of their own.
int yx_dash_subpath(const yx_subpath* sub, yx_path* dest, yv_state* pgs);
// The intersection of the lines c + s a and e + t b, truncated to fixed;
// false (and `out` untouched) when they are parallel or it is out of range.
bool yx_miter_point(fixed_point c, fixed_point a, fixed_point e, fixed_point b, fixed_point* out);
