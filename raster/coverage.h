// Anti-aliased painting: a fill's coverage of every pixel, composited over
// the page in proportion by the device's fill_coverage procedure.
#pragma once

#include <cstdint>

#include "raster/fixed.h"
#include "raster/paint_color.h"

struct yv_state;
struct yx_path;
struct yx_device;

// Whether the device paints fills with coverage (an anti-aliased page).
bool yx_device_paints_coverage(const yx_device* dev);
// The path's curves flattened to be painted on the current device: with
// the state's flatness, and on an anti-aliased page in even steps to
// within that divided by 24 times the quality (1/96 pixel at the default),
// since there a chord's distance from the curve shows as gray: at 1 pixel
// a circle's edge pixels are ~40 levels off the curve's exact coverage, at
// 1/96 about 1.
int yx_path_flatten_to_paint(const yx_path* source, yx_path* dest, const yv_state* pgs);
// Whether fills in `pdc` on the current device are painted with coverage:
// the device has a fill_coverage procedure and the colour is pure.
bool yx_coverage_applies(const yv_state* pgs, const yx_paint_color* pdc);

// The coverage of one fill, gathered from the disjoint trapezoids the scan
// produces in order of their lower y, and handed to the device a row at a
// time once no later trapezoid can reach that row.
struct yx_coverage_fill {
  yx_device* dev;
  yx_color_value color;
  int row;         // the first row not yet handed over
  int x_lo, x_hi;  // the columns that may be touched, device-clipped
  struct trap {    // in pixels: the sides as x at y0 and their slopes
    double y0, y1, xl, xr, dxl, dxr;
    int first_row, end_row;  // the rows it reaches: first_row .. end_row - 1
  };
  trap* traps;  // trapezoids that still reach `row` or later
  unsigned trap_count, trap_capacity;
  // Per column of the row, in units of 1/65536 of a pixel's area: the
  // height the sides crossing it add to the columns from it on, and the
  // part of that height the column itself does not get.
  int32_t* cover;
  int32_t* area;
  uint8_t* alpha;  // the row as handed over (0..255)
  struct reach {   // columns lo .. hi - 1 that one side of the row touched
    int lo, hi;
  };
  reach* reaches;  // the row's, two per trapezoid (room for trap_capacity)
  unsigned reach_count;
  int code;  // the first error (VMerror or a device result)
};

// Prepares to cover x in [box.p.x, box.q.x) (fixed) on the current device.
// VMerror when the row buffers cannot be had.
int yx_coverage_begin(yx_coverage_fill* cf, yv_state* pgs, const yx_paint_color* pdc,
                      const fixed_rect& box);
// A trapezoid from y0 to y1 with left side xl0..xl1 and right side
// xr0..xr1 (xl <= xr at both ends). Rows wholly below y0 are finished.
void yx_coverage_add(yx_coverage_fill* cf, fixed y0, fixed y1, fixed xl0, fixed xr0, fixed xl1,
                     fixed xr1);
// Hands over the remaining rows and releases the buffers; the first error.
int yx_coverage_end(yx_coverage_fill* cf);
