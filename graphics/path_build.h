// The user-space face of paths: construction through the current matrix,
// arcs, flattening, the bounding box and enumeration back in user space.
#pragma once

#include "graphics/matrix.h"
#include "raster/path.h"

struct yv_state;

int yv_newpath(yv_state* pgs);
int yv_closepath(yv_state* pgs);
int yv_currentpoint(yv_state* pgs, yv_point* out);
int yv_moveto(yv_state* pgs, double x, double y);
int yv_rmoveto(yv_state* pgs, double dx, double dy);
int yv_lineto(yv_state* pgs, double x, double y);
int yv_rlineto(yv_state* pgs, double dx, double dy);
int yv_curveto(yv_state* pgs, double x1, double y1, double x2, double y2, double x3, double y3);
int yv_rcurveto(yv_state* pgs, double dx1, double dy1, double dx2, double dy2, double dx3,
                double dy3);
int yv_arc(yv_state* pgs, double x, double y, double r, double angle1, double angle2);
int yv_arcn(yv_state* pgs, double x, double y, double r, double angle1, double angle2);
// out, when not null, receives the tangent points x1 y1 x2 y2.
int yv_arcto(yv_state* pgs, double x1, double y1, double x2, double y2, double r, float* out);
int yv_flattenpath(yv_state* pgs);
int yv_reversepath(yv_state* pgs);
// out: llx lly urx ury in user space.
int yv_pathbbox(yv_state* pgs, float* out);

// Enumeration of the current path in user space. The enumerator walks a
// private copy of the path taken at init, so whatever the procedures run
// between steps do to the current path cannot pull segments from under it;
// yv_path_enum_release gives the copy back.
enum yv_path_enum_kind : int {
  pe_done = 0,
  pe_moveto = 1,
  pe_lineto = 2,
  pe_curveto = 3,
  pe_closepath = 4,
};

struct yv_path_enum {
  const yx_segment* next;  // the next segment to report
  yv_state* state;         // whose inverse matrix maps points back
  yx_path path;            // the private copy
};

int yv_path_enum_init(yv_state* pgs, yv_path_enum* penum);
// The next segment's kind; points are written to out (up to three).
int yv_path_enum_next(yv_path_enum* penum, yv_point out[3]);
void yv_path_enum_release(yv_path_enum* penum);
