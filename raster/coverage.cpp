// Coverage of one fill.
//
// The scan hands over the fill's inside (already intersected with the clip)
// as disjoint trapezoids, band by band upward. Each pixel row is worked out
// once no later trapezoid can reach it, with the exact area of every pixel
// that lies inside, in one pass per trapezoid side and row: a trapezoid's
// part of the row is bounded by its left side, which adds to each pixel it
// crosses its height there ("cover") and that height times the side's mean
// distance into the pixel ("area"), and its right side, which subtracts the
// same. Summing cover from the left gives every pixel the height of the
// sides to its left; less its own area, that is the pixel's exact area
// inside. The sums run only over the columns the row's sides reach; the
// columns between them have the coverage summed so far, and are painted as
// a plain fill where that is full. Since the trapezoids are disjoint, no
// pixel sums to more than its whole area, and trapezoids that meet at a
// band boundary add up to full coverage there.
//
// The heights are exact: y is a fixed (1/4096 pixel) and one pixel's area
// is 65536, so a height is a whole number of units; a side spread over
// several pixels hands out the rounded running share of its height, so the
// left and the right side of a trapezoid cancel exactly.
#include "raster/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics/state.h"
#include "interp/errors.h"
#include "raster/device.h"
#include "raster/mem_device.h"
#include "raster/path.h"

namespace {

// The rows the trapezoid reaches: floor(y0) .. ceil(y1) - 1.
int first_row(fixed y) { return fixed_floor(y); }
int end_row(fixed y) { return fixed_floor(y + (fixed_one - 1)); }

constexpr int32_t coverage_one = 65536;  // one pixel's area

int32_t rounded(double v) { return static_cast<int32_t>(v + 0.5); }

// The coverage level (0..255) of a sum.
uint8_t level_of(int32_t v) {
  return static_cast<uint8_t>((std::clamp(v, 0, coverage_one) * 255 + 32768) >> 16);
}

// One side of a trapezoid within the row, from x = a to x = b (either
// order) over the height `height` (in area units), added with `sign` (+1
// left side, -1 right side). It touches columns floor(min) to ceil(max) - 1
// (a vertical side on a column boundary counts in the column to its left,
// with the whole of it on its left); the columns touched become a reach.
void add_side(yx_coverage_fill* cf, double a, double b, int32_t height, int sign) {
  const double lo = cf->x_lo, hi = cf->x_hi;
  a = std::clamp(a, lo, hi);
  b = std::clamp(b, lo, hi);
  if (a > b) std::swap(a, b);
  int32_t* cover = cf->cover - cf->x_lo;
  int32_t* area = cf->area - cf->x_lo;
  // Both are at least x_lo >= 0: truncation is the floor.
  int ca = static_cast<int>(a), cb = static_cast<int>(b);
  if (cb == b && cb > cf->x_lo) --cb;
  if (ca > cb) ca = cb;
  cf->reaches[cf->reach_count++] = {ca, cb + 1};
  if (ca == cb) {
    cover[ca] += sign * height;
    area[ca] += sign * rounded(height * ((a + b) * 0.5 - ca));
    return;
  }
  const double per_unit_x = height / (b - a);
  int32_t handed = 0;
  double x = a;
  for (int c = ca; c <= cb; ++c) {
    const double xe = c == cb ? b : c + 1;
    const int32_t upto = c == cb ? height : rounded(per_unit_x * (xe - a));
    const int32_t part = upto - handed;
    handed = upto;
    cover[c] += sign * part;
    area[c] += sign * rounded(part * ((x + xe) * 0.5 - c));
    x = xe;
  }
}

// The trapezoid's share of the row.
void add_trap_to_row(yx_coverage_fill* cf, const yx_coverage_fill::trap& t, int row) {
  const double ya = std::max(t.y0, static_cast<double>(row));
  const double yb = std::min(t.y1, static_cast<double>(row + 1));
  if (!(yb > ya)) return;
  const int32_t height = rounded((yb - ya) * coverage_one);
  add_side(cf, t.xl + t.dxl * (ya - t.y0), t.xl + t.dxl * (yb - t.y0), height, 1);
  add_side(cf, t.xr + t.dxr * (ya - t.y0), t.xr + t.dxr * (yb - t.y0), height, -1);
}

// Columns lo to hi (from x_lo) of the row as coverage, their sums cleared;
// `run` is the cover summed so far and carries on past hi.
int hand_over(yx_coverage_fill* cf, int lo, int hi, int32_t* run) {
  if (hi <= lo) return 0;
  int32_t r = *run;
  int32_t* __restrict cover = cf->cover;
  int32_t* __restrict area = cf->area;
  uint8_t* __restrict alpha = cf->alpha;
  for (int c = lo; c < hi; ++c) {
    r += cover[c];
    alpha[c] = level_of(r - area[c]);
    cover[c] = area[c] = 0;
  }
  *run = r;
  return cf->dev->procs->fill_coverage(cf->dev, cf->x_lo + lo, cf->row, hi - lo, alpha + lo,
                                       cf->color);
}

// Columns a to b of the row, which no side touches, at the constant
// coverage `run`: none, all, or a part of the colour.
int paint_between(yx_coverage_fill* cf, int a, int b, int32_t run) {
  const uint8_t level = level_of(run);
  if (level == 0 || b <= a) return 0;
  if (level == 255) return cf->dev->procs->fill_rect(cf->dev, a, cf->row, b - a, 1, cf->color);
  uint8_t* alpha = cf->alpha + (a - cf->x_lo);
  std::memset(alpha, level, static_cast<size_t>(b - a));
  return cf->dev->procs->fill_coverage(cf->dev, a, cf->row, b - a, alpha, cf->color);
}

// The row from its sides' reaches, in order of x: merged reaches are summed
// column by column, the columns between them painted at the sum so far.
// Many reaches (a row cut by many thin bands, as in a small character) are
// not sorted: the columns from the first to the last are all summed.
int hand_over_row(yx_coverage_fill* cf) {
  yx_coverage_fill::reach* r = cf->reaches;
  const unsigned n = cf->reach_count;
  int32_t run = 0;
  if (n > 8) {
    int lo = r[0].lo, hi = r[0].hi;
    for (unsigned i = 1; i < n; ++i) {
      lo = std::min(lo, r[i].lo);
      hi = std::max(hi, r[i].hi);
    }
    return hand_over(cf, lo - cf->x_lo, hi - cf->x_lo, &run);
  }
  for (unsigned i = 1; i < n; ++i)
    for (unsigned k = i; k > 0 && r[k].lo < r[k - 1].lo; --k) std::swap(r[k], r[k - 1]);
  int code = 0;
  for (unsigned i = 0; i < n && code >= 0;) {
    const int lo = r[i].lo;
    int hi = r[i].hi;
    while (++i < n && r[i].lo <= hi) hi = std::max(hi, r[i].hi);
    code = hand_over(cf, lo - cf->x_lo, hi - cf->x_lo, &run);
    if (code >= 0 && i < n) code = paint_between(cf, hi, r[i].lo, run);
  }
  return code;
}

// Where a vertical side at x falls as add_side counts it: its column and
// the part of that column's area to its left.
void vertical_side(const yx_coverage_fill* cf, double x, int* column, int32_t* left_area) {
  x = std::clamp(x, static_cast<double>(cf->x_lo), static_cast<double>(cf->x_hi));
  int c = static_cast<int>(x);
  if (c == x && c > cf->x_lo) --c;
  *column = c;
  *left_area = rounded(coverage_one * (x - c));
}

// The rows from cf->row on that a lone trapezoid with vertical sides (a
// rectangle's) covers over their whole height are alike: its inside goes
// as one fill and only its edge columns are blended row by row, at the
// coverage the sums would give them. Leaves cf->row at the last of them;
// false when the rows are not such.
bool paint_rectangle_rows(yx_coverage_fill* cf, int limit) {
  const yx_coverage_fill::trap& t = cf->traps[0];
  if (cf->trap_count != 1 || t.dxl != 0 || t.dxr != 0 || t.y0 > cf->row) return false;
  // cf->row >= 0 and t.y1 > cf->row: truncation is the floor.
  const int end = std::min({limit, static_cast<int>(t.y1), static_cast<int>(cf->dev->height)});
  if (end - cf->row < 2) return false;
  int left, right;
  int32_t left_area, right_area;
  vertical_side(cf, t.xl, &left, &left_area);
  vertical_side(cf, t.xr, &right, &right_area);
  uint8_t left_level, right_level = 0;
  int a = left + 1, b = right;  // the columns wholly inside
  if (left == right) {
    left_level = level_of(right_area - left_area);
    a = b;
  } else {
    left_level = level_of(coverage_one - left_area);
    right_level = level_of(right_area);
    if (left_level == 255) {
      a = left;
      left_level = 0;
    }
    if (right_level == 255) {
      b = right + 1;
      right_level = 0;
    }
  }
  const int rows = end - cf->row;
  yx_device* dev = cf->dev;
  int code = b > a ? dev->procs->fill_rect(dev, a, cf->row, b - a, rows, cf->color) : 0;
  for (int y = cf->row; y < end && code >= 0; ++y) {
    if (left_level) code = dev->procs->fill_coverage(dev, left, y, 1, &left_level, cf->color);
    if (right_level && code >= 0)
      code = dev->procs->fill_coverage(dev, right, y, 1, &right_level, cf->color);
  }
  if (code < 0 && cf->code >= 0) cf->code = code;
  cf->row = end - 1;
  return true;
}

// Works out and hands over rows up to (not including) `limit`, dropping
// the trapezoids that end below it.
void finish_rows(yx_coverage_fill* cf, int limit) {
  // Trapezoids of one band come one after another: nothing to do for all
  // but the first.
  if (cf->row >= limit) return;
  const int device_height = cf->dev->height;
  for (; cf->row < limit; ++cf->row) {
    if (cf->trap_count == 0) {
      cf->row = limit;
      break;
    }
    // Rows off the device are passed over at once.
    if (cf->row < 0 || cf->row >= device_height) {
      cf->row = cf->row < 0 ? std::min(limit, 0) - 1 : limit - 1;
      continue;
    }
    if (paint_rectangle_rows(cf, limit)) continue;
    cf->reach_count = 0;
    for (unsigned i = 0; i < cf->trap_count; ++i) {
      const yx_coverage_fill::trap& t = cf->traps[i];
      if (t.first_row <= cf->row && t.end_row > cf->row) add_trap_to_row(cf, t, cf->row);
    }
    const int code = hand_over_row(cf);
    if (code < 0 && cf->code >= 0) cf->code = code;
  }
  unsigned kept = 0;
  for (unsigned i = 0; i < cf->trap_count; ++i)
    if (cf->traps[i].end_row > cf->row) cf->traps[kept++] = cf->traps[i];
  cf->trap_count = kept;
}

}  // namespace

bool yx_device_paints_coverage(const yx_device* dev) { return dev->procs->fill_coverage; }

namespace {

// Segments of the path once its curves are flattened in even steps.
uint64_t even_segments(const yx_path* path, fixed tolerance) {
  uint64_t n = 0;
  for (const yx_segment* s = path->first; s; s = s->next) {
    if (s->type == s_start || s->type == s_line || s->type == s_close) {
      n += s->type != s_start;
      continue;
    }
    const auto* c = static_cast<const yx_curve_segment*>(s);
    n += static_cast<uint64_t>(yx_curve_even_steps(s->prev->pt, c->p1, c->p2, c->pt, tolerance));
  }
  return n;
}

}  // namespace

int yx_path_flatten_to_paint(const yx_path* source, yx_path* dest, const yv_state* pgs) {
  const fixed f = yx_flatness_fixed(pgs->flatness);
  const yx_device* dev = pgs->device->device;
  if (!yx_device_paints_coverage(dev)) return yx_path_copy_flat(source, dest, f);
  const int quality = std::max<int>(1, mem_device(dev)->coverage_samples);
  fixed tolerance = std::max<fixed>(1, f / (24 * quality));
  // A path of many curves is flattened less finely rather than past what
  // one path holds (the steps go as one over the square root of the
  // tolerance); from the state's own flatness on it is left to the halving,
  // as on any page.
  constexpr uint64_t room = 60000;
  for (uint64_t n; tolerance < f && (n = even_segments(source, tolerance)) > room;) {
    const double grow = static_cast<double>(n) / room;
    tolerance = static_cast<fixed>(std::min<double>(f, tolerance * grow * grow * 1.1 + 1));
  }
  if (tolerance >= f) return yx_path_copy_flat(source, dest, f);
  return yx_path_copy_flat(source, dest, tolerance, yx_flattening::even_steps);
}

bool yx_coverage_applies(const yv_state* pgs, const yx_paint_color* pdc) {
  return yx_device_paints_coverage(pgs->device->device) && pdc && pdc->level == 0 &&
         pdc->color0 != yx_no_color;
}

int yx_coverage_begin(yx_coverage_fill* cf, yv_state* pgs, const yx_paint_color* pdc,
                      const fixed_rect& box) {
  yx_device* dev = pgs->device->device;
  *cf = {};
  cf->dev = dev;
  cf->color = pdc->color0;
  cf->row = INT32_MIN;
  cf->x_lo = std::max(0, fixed_floor(box.p.x));
  cf->x_hi = std::min<int>(dev->width, end_row(box.q.x));
  if (cf->x_hi <= cf->x_lo) {
    cf->x_hi = cf->x_lo;
    return 0;
  }
  size_t n = static_cast<size_t>(cf->x_hi - cf->x_lo);
  cf->cover = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  cf->area = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  cf->alpha = static_cast<uint8_t*>(std::malloc(n));
  if (!cf->cover || !cf->area || !cf->alpha) {
    yx_coverage_end(cf);
    return e_VMerror;
  }
  return 0;
}

void yx_coverage_add(yx_coverage_fill* cf, fixed y0, fixed y1, fixed xl0, fixed xr0, fixed xl1,
                     fixed xr1) {
  if (cf->x_hi <= cf->x_lo || y1 <= y0 || cf->code < 0) return;
  if (cf->row == INT32_MIN) cf->row = first_row(y0);
  finish_rows(cf, first_row(y0));
  if (cf->trap_count == cf->trap_capacity) {
    unsigned capacity = cf->trap_capacity ? 2 * cf->trap_capacity : 16;
    auto* grown = static_cast<yx_coverage_fill::trap*>(
        std::realloc(cf->traps, capacity * sizeof(yx_coverage_fill::trap)));
    if (grown) cf->traps = grown;
    auto* reaches = static_cast<yx_coverage_fill::reach*>(
        std::realloc(cf->reaches, 2 * capacity * sizeof(yx_coverage_fill::reach)));
    if (reaches) cf->reaches = reaches;
    if (!grown || !reaches) {
      cf->code = e_VMerror;
      return;
    }
    cf->trap_capacity = capacity;
  }
  const double h = fixed_to_double(y1) - fixed_to_double(y0);
  const double l = fixed_to_double(xl0), r = fixed_to_double(xr0);
  cf->traps[cf->trap_count++] = {fixed_to_double(y0),
                                 fixed_to_double(y1),
                                 l,
                                 r,
                                 (fixed_to_double(xl1) - l) / h,
                                 (fixed_to_double(xr1) - r) / h,
                                 first_row(y0),
                                 end_row(y1)};
}

int yx_coverage_end(yx_coverage_fill* cf) {
  if (cf->code >= 0 && cf->trap_count > 0) {
    int last = cf->row;
    for (unsigned i = 0; i < cf->trap_count; ++i) last = std::max(last, cf->traps[i].end_row);
    finish_rows(cf, last);
  }
  std::free(cf->traps);
  std::free(cf->reaches);
  std::free(cf->cover);
  std::free(cf->area);
  std::free(cf->alpha);
  cf->traps = nullptr;
  cf->reaches = nullptr;
  cf->cover = cf->area = nullptr;
  cf->alpha = nullptr;
  return cf->code;
}
