// The coverage of device pixels by a quadrilateral intersected with a clip
// path that is not a rectangle: what an anti-aliased image's outline needs
// under such a clip.
#pragma once

#include "raster/fixed.h"

struct yv_state;

// Convex polygons for exact pixel areas: the part of p (n vertices) where
// a + bx x + by y >= 0 goes to out (at most n + 1 vertices); the area.
struct yv_vertex {
  double x, y;
};
int yv_polygon_cut(const yv_vertex* p, int n, double a, double bx, double by, yv_vertex* out);
double yv_polygon_area(const yv_vertex* p, int n);

struct yv_clip_cover {
  struct trap {  // in pixels: from y0 up to y1, sides xl0..xl1 and xr0..xr1
    double y0, y1, xl0, xr0, xl1, xr1;
  };
  trap* traps;  // sorted by y0; their y ranges do not overlap
  unsigned count;
  int row0, rows;       // device rows row0 .. row0 + rows - 1 hold all
  unsigned* row_first;  // per row: the first trapezoid that reaches it
  double x0, x1;        // columns all lie in
};

// The quadrilateral with corners c[0..3] (in order) within the state's clip
// path, as trapezoids. VMerror or limitcheck from the intersection.
int yv_clip_cover_build(yv_clip_cover* cc, yv_state* pgs, const fixed_point c[4]);
// Pixel (x, y)'s coverage, 0..255.
unsigned yv_clip_cover_pixel(const yv_clip_cover* cc, int x, int y);
void yv_clip_cover_release(yv_clip_cover* cc);
