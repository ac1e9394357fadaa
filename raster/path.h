// Paths in device space.
//
// A yx_path owns one doubly linked list of segments in the order they were
// added. Each subpath begins with a start segment (yx_subpath) that knows the
// subpath's last segment; the next subpath's start is linked right after it,
// so walking `next` from `first` visits everything. A segment stores only its
// end point: a line or curve begins at the point of the segment before it.
// A move leaves no segment until a line or curve follows it; the point lives
// in `current_point`.
//
// Copy on write: when two records hold the same list (the graphics state and
// its saved copy), the one that goes on changing has `shares_segments` set.
// It copies the list before its first change and never frees it.
//
// The 16-bit counts never wrap: a segment that would pass 65,535 is refused
// with limitcheck, like a failed allocation.
#pragma once

#include <cstdint>

#include "raster/fixed.h"

// Memory procedures: (count, element size, client name); null when memory is
// exhausted. The free procedure gets the same count and size.
using yx_alloc_proc = void* (*)(unsigned count, unsigned size, const char* client);
using yx_free_proc = void (*)(void* p, unsigned count, unsigned size, const char* client);

enum yx_segment_type : uint16_t {
  s_start = 0,
  s_line = 1,
  s_close = 2,
  s_curve = 3,
};

struct yx_segment {
  yx_segment* prev;
  yx_segment* next;
  uint16_t type;
  fixed_point pt;  // end point; for a start segment the subpath's first point
};

struct yx_subpath : yx_segment {
  yx_segment* last;     // the start itself while the subpath is empty
  uint16_t line_count;  // lines and closes
  uint16_t curve_count;
  uint8_t is_closed;
};

struct yx_line_segment : yx_segment {};

struct yx_close_segment : yx_segment {
  yx_subpath* subpath;  // the start segment it closes; pt equals its pt
};

struct yx_curve_segment : yx_segment {
  fixed_point p1, p2;  // control points; pt is the end point
};

struct yx_path {
  yx_alloc_proc alloc_proc;
  yx_free_proc free_proc;
  fixed_rect bbox;           // covers the segments up to bbox_through
  yx_segment* bbox_through;  // null: no box computed since initialization
  fixed_rect rect_box;       // clipping paths only; not touched by init
  yx_subpath* first;
  yx_subpath* current_subpath;
  uint16_t subpath_count;
  uint16_t segment_count;  // lines, closes and curves
  uint16_t curve_count;
  fixed_point current_point;
  uint8_t position_valid;
  uint8_t subpath_open;
  uint8_t shares_segments;
};

// ---- building (path.cpp) ------------------------------------------------------

int yx_path_init(yx_path* path, yx_alloc_proc alloc_proc, yx_free_proc free_proc);
int yx_path_init(yx_path* path, const yx_path* source);
int yx_path_add_point(yx_path* path, fixed x, fixed y);
int yx_path_add_relative_point(yx_path* path, fixed dx, fixed dy);
int yx_path_new_subpath(yx_path* path);
int yx_path_add_line(yx_path* path, fixed x, fixed y);
int yx_path_add_curve(yx_path* path, fixed x1, fixed y1, fixed x2, fixed y2, fixed x3, fixed y3);
int yx_path_close_subpath(yx_path* path);
int yx_path_add_rectangle(yx_path* path, fixed x0, fixed y0, fixed x1, fixed y1);
int yx_path_add_parallelogram(yx_path* path, fixed x0, fixed y0, fixed x1, fixed y1, fixed x2,
                              fixed y2);
// A curve from (x0, y0), the current point, to (x1, y1) whose end tangents
// meet at the corner (xc, yc); the control points lie `factor` of the way
// to the corner. 0.55 is the factor of a quarter circle.
constexpr double yx_quarter_circle_factor = 0.55;
int yx_path_add_corner_arc(yx_path* path, fixed x0, fixed y0, fixed x1, fixed y1, fixed xc,
                           fixed yc, double factor = yx_quarter_circle_factor);
int yx_path_current_point(const yx_path* path, fixed_point* out);
int yx_path_share(yx_path* path);
yx_subpath* yx_path_unshare(yx_path* path);
void yx_path_release(yx_path* path);

// ---- whole-path operations (path.cpp) -------------------------------------------

int yx_path_bbox(yx_path* path, fixed_rect* out);
int yx_path_is_rectangle(const yx_path* path, fixed_rect* out);
int yx_path_rect_box(const yx_path* path, fixed_rect* out);
int yx_path_segment_in_rect_box(const yx_path* path, fixed x0, fixed y0, fixed x1, fixed y1);
int yx_path_copy(const yx_path* source, yx_path* dest);
// How curves become lines: by halving until flat (the pixel rule's), or in
// even steps from a bound on their bending (anti-aliased pages).
enum class yx_flattening { halving, even_steps };
int yx_path_copy_flat(const yx_path* source, yx_path* dest, fixed flatness,
                      yx_flattening how = yx_flattening::halving);
int yx_path_flatten(const yx_path* source, yx_path* dest, double flatness);
// A flatness in pixels as yx_path_flatten takes it: fixed, within its limits.
fixed yx_flatness_fixed(double flatness);
int yx_path_assign(yx_path* source, yx_path* dest);
int yx_path_translate(yx_path* path, fixed dx, fixed dy);

// True when a path holds at least one segment.
inline bool yx_path_has_segments(const yx_path* path) { return path->first != nullptr; }
inline yx_segment* yx_path_last_segment(const yx_path* path) {
  return path->first ? path->current_subpath->last : nullptr;
}

// ---- flattening (flatten.cpp) ---------------------------------------------------

// Flatness limits in fixed: 0.2 and 100 pixels.
constexpr fixed yx_min_flatness = 819;
constexpr fixed yx_max_flatness = 409600;
extern const uint16_t flatness_table[65];

// The curve in n even steps of its parameter, n from the largest second
// difference D of its control points (n = ceil(sqrt(3 D / (4 tolerance))),
// which keeps every point of the curve within `tolerance` of its lines).
int yx_flatten_curve_evenly(yx_path* path, fixed x1, fixed y1, fixed x2, fixed y2, fixed x3,
                            fixed y3, fixed tolerance);
// The n of yx_flatten_curve_evenly (1 to 4096).
int yx_curve_even_steps(fixed_point p0, fixed_point p1, fixed_point p2, fixed_point p3,
                        fixed tolerance);
int yx_flatten_curve(yx_path* path, fixed x1, fixed y1, fixed x2, fixed y2, fixed x3, fixed y3,
                     fixed flatness);
