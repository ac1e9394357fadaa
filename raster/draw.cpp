// Drawing primitives.
//
// A trapezoid is painted row by row at the row centres. Each side's x at a
// centre is its exact value floored to a whole fixed unit: the slope per
// row is split by floor division into a whole step and a remainder that is
// carried as an exact fraction, so no error accumulates down a tall side.
// The products are formed in 64-bit integers, which hold every product of
// a fixed difference and a row distance exactly. Rows whose first and last
// columns do not change are merged into one device rectangle, so an upright
// rectangle costs one call.
#include "raster/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "graphics/state.h"
#include "raster/device.h"

namespace {

// r(v) on 64-bit values: the pixel index rounded, halves up.
inline int64_t round_px(int64_t v) { return (v + fixed_half) >> fixed_shift; }

inline int64_t floor_div(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b < 0) ? q - 1 : q;
}

inline int pos_mod(int a, int m) {
  if ((m & (m - 1)) == 0) return a & (m - 1);
  int r = a % m;
  return r < 0 ? r + m : r;
}

// One side of a trapezoid stepping from row centre to row centre.
struct trap_side {
  int64_t x;          // floored x at the current row centre
  int64_t frac;       // exact remainder numerator, in [0, h)
  int64_t step;       // whole part of delta * 4096 / h
  int64_t frac_step;  // its remainder
  int64_t h;

  void init(int64_t x_start, int64_t delta, int64_t offset, int64_t height) {
    h = height;
    int64_t p = delta * offset;
    int64_t q = floor_div(p, h);
    x = x_start + q;
    frac = p - q * h;
    int64_t s = delta * fixed_one;
    step = floor_div(s, h);
    frac_step = s - step * h;
  }
  void advance() {
    x += step;
    frac += frac_step;
    if (frac >= h) {
      frac -= h;
      ++x;
    }
  }
};

// Rectangles are cut to the device before a device sees them: memory devices
// decline anything reaching past their edges, and a clipping path may be
// larger than the page. False when nothing is left. A device that does not
// know its size yet (width or height 0) takes the rectangle as it is.
bool clip_to_device(const yx_device* dev, int* x, int* y, int* w, int* h) {
  if (dev->width == 0 || dev->height == 0) return true;
  int64_t x0 = std::max<int64_t>(*x, 0), y0 = std::max<int64_t>(*y, 0);
  int64_t x1 = std::min<int64_t>(static_cast<int64_t>(*x) + *w, dev->width);
  int64_t y1 = std::min<int64_t>(static_cast<int64_t>(*y) + *h, dev->height);
  if (x1 <= x0 || y1 <= y0) return false;
  *x = static_cast<int>(x0);
  *y = static_cast<int>(y0);
  *w = static_cast<int>(x1 - x0);
  *h = static_cast<int>(y1 - y0);
  return true;
}

// Where the rectangles of one trapezoid go.
struct rect_sink {
  yx_device* dev;
  const yx_paint_color* pdc;
  yv_state* pgs;
  bool swap_axes;

  int paint(int x, int y, int w, int h) const {
    if (swap_axes) {
      std::swap(x, y);
      std::swap(w, h);
    }
    if (pdc->level != 0) return yx_fill_rect_color(x, y, w, h, pdc, pgs);
    if (w <= 0 || h <= 0) return 0;
    if (!clip_to_device(dev, &x, &y, &w, &h)) return 0;
    return dev->procs->fill_rect(dev, x, y, w, h, pdc->color0);
  }
};

int copy_tile_piece(yx_device* dev, const uint8_t* row, int tx, int raster, int x, int y, int w,
                    int h, yx_color_value c0, yx_color_value c1, bool mono) {
  if (mono) return dev->procs->copy_mono_bits(dev, row, tx, raster, x, y, w, h, c0, c1);
  return dev->procs->copy_color_bits(dev, row, tx, raster, x, y, w, h);
}

}  // namespace

namespace {

// Paints rows ka..kb-1 between the two sides, which stand at the centre of
// row ka; runs of rows whose pixels agree go as one rectangle.
int fill_rows(trap_side left, trap_side right, int64_t ka, int64_t kb, const rect_sink& sink) {
  int64_t run_row = ka;
  int64_t cl = round_px(left.x), cr = round_px(right.x);
  for (int64_t row = ka + 1; row < kb; ++row) {
    left.advance();
    right.advance();
    int64_t nl = round_px(left.x), nr = round_px(right.x);
    if (nl == cl && nr == cr) continue;
    int code = sink.paint(static_cast<int>(cl), static_cast<int>(run_row),
                          static_cast<int>(cr - cl), static_cast<int>(row - run_row));
    if (code < 0) return code;
    cl = nl;
    cr = nr;
    run_row = row;
  }
  int code = sink.paint(static_cast<int>(cl), static_cast<int>(run_row), static_cast<int>(cr - cl),
                        static_cast<int>(kb - run_row));
  return code < 0 ? code : 0;
}

}  // namespace

int yx_fill_trapezoid(fixed x0, fixed w0, fixed y0, fixed x1, fixed w1, fixed h, bool swap_axes,
                      const yx_paint_color* pdc, yv_state* pgs) {
  int64_t ka = round_px(y0), kb = round_px(static_cast<int64_t>(y0) + h);
  if (ka >= kb) return 0;
  int64_t offset = ka * fixed_one + fixed_half - y0;
  trap_side left, right;
  left.init(x0, static_cast<int64_t>(x1) - x0, offset, h);
  right.init(static_cast<int64_t>(x0) + w0,
             (static_cast<int64_t>(x1) + w1) - (static_cast<int64_t>(x0) + w0), offset, h);
  return fill_rows(left, right, ka, kb, rect_sink{pgs->device->device, pdc, pgs, swap_axes});
}

int yx_fill_trapezoid_on_lines(const fixed_point& l0, const fixed_point& l1, const fixed_point& r0,
                               const fixed_point& r1, fixed y0, fixed y1, const yx_paint_color* pdc,
                               yv_state* pgs) {
  int64_t ka = round_px(y0), kb = round_px(y1);
  if (ka >= kb) return 0;
  int64_t centre = ka * fixed_one + fixed_half;
  trap_side left, right;
  left.init(l0.x, static_cast<int64_t>(l1.x) - l0.x, centre - l0.y,
            static_cast<int64_t>(l1.y) - l0.y);
  right.init(r0.x, static_cast<int64_t>(r1.x) - r0.x, centre - r0.y,
             static_cast<int64_t>(r1.y) - r0.y);
  return fill_rows(left, right, ka, kb, rect_sink{pgs->device->device, pdc, pgs, false});
}

int yx_fill_rect_color(int x, int y, int w, int h, const yx_paint_color* pdc, yv_state* pgs) {
  yx_device* dev = pgs->device->device;
  if (w <= 0 || h <= 0) return 0;
  if (!clip_to_device(dev, &x, &y, &w, &h)) return 0;
  const yx_tile* tile = pdc->tile;
  // A halftone colour whose tile was never loaded paints its base colour
  // rather than reading through a null tile.
  if (pdc->level == 0 || !tile || tile->width == 0 || tile->height == 0)
    return dev->procs->fill_rect(dev, x, y, w, h, pdc->color0);
  int sx = pos_mod(x + pgs->phase_mod_x, tile->width);
  int sy = pos_mod(y + pgs->phase_mod_y, tile->height);
  if (w <= tile->width && h <= tile->height && sx + w <= tile->width && sy + h <= tile->height) {
    const uint8_t* row = tile->bits + sy * tile->raster;
    if (pdc->level > 0)
      return dev->procs->copy_mono_bits(dev, row, sx, tile->raster, x, y, w, h, pdc->color0,
                                        pdc->color1);
    return dev->procs->copy_color_bits(dev, row, sx, tile->raster, x, y, w, h);
  }
  yx_color_value c0 = pdc->level > 0 ? pdc->color0 : yx_no_color;
  yx_color_value c1 = pdc->level > 0 ? pdc->color1 : yx_no_color;
  int code =
      dev->procs->tile_rect(dev, tile, x, y, w, h, c0, c1, pgs->phase_mod_x, pgs->phase_mod_y);
  if (code >= 0) return code;
  return yx_tile_rect_default(dev, tile, x, y, w, h, c0, c1, pgs->phase_mod_x, pgs->phase_mod_y);
}

int yx_tile_rect_default(yx_device* dev, const yx_tile* tile, int x, int y, int w, int h,
                         yx_color_value color0, yx_color_value color1, int phase_x, int phase_y) {
  if (w <= 0 || h <= 0 || tile->width == 0 || tile->height == 0) return 0;
  const int tw = tile->width, th = tile->height, raster = tile->raster;
  const bool mono = !(color0 == yx_no_color && color1 == yx_no_color);
  const int sx = pos_mod(x + phase_x, tw);
  int ty = pos_mod(y + phase_y, th);
  int row = y, rows_left = h;
  int band = std::min(h, th - ty);
  while (rows_left > 0) {
    const uint8_t* data = tile->bits + ty * raster;
    int col = x, cols_left = w, tx = sx;
    int piece = std::min(w, tw - sx);
    while (cols_left > 0) {
      int code =
          copy_tile_piece(dev, data, tx, raster, col, row, piece, band, color0, color1, mono);
      if (code < 0) return code;
      col += piece;
      cols_left -= piece;
      tx = 0;
      piece = std::min(cols_left, tw);
    }
    row += band;
    rows_left -= band;
    ty = 0;
    band = std::min(rows_left, th);
  }
  return 0;
}

int yx_draw_thin_line(fixed x0, fixed y0, fixed x1, fixed y1, const yx_paint_color* pdc,
                      yv_state* pgs) {
  int ix0 = fixed_rounded(x0), iy0 = fixed_rounded(y0);
  int ix1 = fixed_rounded(x1), iy1 = fixed_rounded(y1);
  if (iy0 == iy1)
    return yx_fill_rect_color(std::min(ix0, ix1), iy0, std::abs(ix1 - ix0), 1, pdc, pgs);
  if (pdc->level == 0) {
    yx_device* dev = pgs->device->device;
    int code = dev->procs->stroke_line(dev, ix0, iy0, ix1, iy1, pdc->color0);
    if (code >= 0) return code;
  }
  int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
  if (std::llabs(dy) < std::llabs(dx)) {
    if (x1 < x0) {
      std::swap(x0, x1);
      std::swap(y0, y1);
    }
    return yx_fill_trapezoid(y0 - fixed_half, fixed_one, x0, y1 - fixed_half, fixed_one, x1 - x0,
                             true, pdc, pgs);
  }
  if (y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
  }
  return yx_fill_trapezoid(x0 - fixed_half, fixed_one, y0, x1 - fixed_half, fixed_one, y1 - y0,
                           false, pdc, pgs);
}

// The product is formed exactly: in 64-bit integers when it fits (the usual
// case, and much faster), otherwise in long double, whose 64-bit mantissa
// holds any product of two 32-bit values.
int64_t yx_mul_div_floor(int64_t u, int64_t v, int64_t w) {
  int64_t p;
  if (!__builtin_mul_overflow(u, v, &p)) return floor_div(p, w);
  long double lp = static_cast<long double>(u) * static_cast<long double>(v);
  auto q = static_cast<int64_t>(floorl(lp / w));
  // The quotient may land one off where lp / w rounds across an integer.
  long double r = lp - static_cast<long double>(q) * w;
  if (r < 0) return q - 1;
  if (r >= w) return q + 1;
  return q;
}

int64_t yx_mul_mod_floor(int64_t u, int64_t v, int64_t w) {
  int64_t p;
  if (!__builtin_mul_overflow(u, v, &p)) return p - floor_div(p, w) * w;
  long double lp = static_cast<long double>(u) * static_cast<long double>(v);
  return static_cast<int64_t>(lp - static_cast<long double>(yx_mul_div_floor(u, v, w)) * w);
}
