// Drawing primitives: geometry in fixed device coordinates becomes calls of
// the current device's procedures in a paint colour.
//
// Pixel rule: a pixel is painted when its centre lies inside the shape,
// counting the right and lower boundary (larger x, larger y) but not the
// left and upper one. A span from a to b (fixed) paints pixels r(a) to
// r(b) - 1, r being fixed_rounded.
#pragma once

#include "raster/fixed.h"
#include "raster/paint_color.h"

struct yv_state;
struct yx_device;

// The trapezoid with its left side from (x0, y0) to (x1, y0 + h) and its
// right side from (x0 + w0, y0) to (x1 + w1, y0 + h). With swap_axes every
// rectangle goes to the device with x and y exchanged. 0, or the first
// negative device result.
int yx_fill_trapezoid(fixed x0, fixed w0, fixed y0, fixed x1, fixed w1, fixed h, bool swap_axes,
                      const yx_paint_color* pdc, yv_state* pgs);

// The rows whose centres lie in [y0, y1), between the line through l0 and
// l1 on the left and the one through r0 and r1 on the right (l0.y < l1.y,
// r0.y < r1.y). A side's x at a row is taken from its whole line rather
// than from corners rounded at y0 and y1, so fills that share an edge
// decide every pixel centre along it alike, wherever their trapezoids
// begin and end.
int yx_fill_trapezoid_on_lines(const fixed_point& l0, const fixed_point& l1, const fixed_point& r0,
                               const fixed_point& r1, fixed y0, fixed y1, const yx_paint_color* pdc,
                               yv_state* pgs);

// A rectangle in pixels, in a pure colour or a halftone tile.
int yx_fill_rect_color(int x, int y, int w, int h, const yx_paint_color* pdc, yv_state* pgs);

// Covers a rectangle with copies of the tile by copy_mono_bits (or
// copy_color_bits when both colours are yx_no_color).
int yx_tile_rect_default(yx_device* dev, const yx_tile* tile, int x, int y, int w, int h,
                         yx_color_value color0, yx_color_value color1, int phase_x, int phase_y);

// A one-pixel line between two points.
int yx_draw_thin_line(fixed x0, fixed y0, fixed x1, fixed y1, const yx_paint_color* pdc,
                      yv_state* pgs);

// floor(u * v / w) and u * v - w * floor(u * v / w) for w > 0, exactly: in
// integers where the product fits 64 bits, else in floating point with a
// 64-bit mantissa, which holds any product of two 32-bit values. The
// arguments are wider so that differences of two fixed values can be passed.
int64_t yx_mul_div_floor(int64_t u, int64_t v, int64_t w);
int64_t yx_mul_mod_floor(int64_t u, int64_t v, int64_t w);
