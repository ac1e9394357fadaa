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
// widest run of pixels one trapezoid covers wholly over the row is handed
// over as a plain fill. Since the trapezoids are disjoint, no pixel sums to
// more than its whole area, and trapezoids that meet at a band boundary add
// up to full coverage there.
//
// The heights are exact: y is a fixed (1/4096 pixel) and one pixel's area
// is 65536, so a height is a whole number of units; a side spread over
// several pixels hands out the rounded running share of its height, so the
// left and the right side of a trapezoid cancel exactly.
#include "raster/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "graphics/state.h"
#include "interp/errors.h"
#include "raster/device.h"
#include "raster/mem_device.h"

namespace {

// The rows the trapezoid reaches: floor(y0) .. ceil(y1) - 1.
int first_row(fixed y) { return fixed_floor(y); }
int end_row(fixed y) { return fixed_floor(y + (fixed_one - 1)); }
int first_row(double y) { return static_cast<int>(std::floor(y)); }
int end_row(double y) { return static_cast<int>(std::ceil(y)); }

constexpr int32_t coverage_one = 65536;  // one pixel's area

int32_t rounded(double v) { return static_cast<int32_t>(v + 0.5); }

// One side of a trapezoid within the row, from x = a to x = b (either
// order) over the height `height` (in area units), added with `sign` (+1
// left side, -1 right side). It touches columns floor(min) to ceil(max) - 1;
// a vertical side on a column boundary counts in the column to its left
// (with the whole pixel to its left), so no side ever touches a column that
// another trapezoid covers wholly. The columns touched go to *first, *last.
void add_side(yx_coverage_fill* cf, double a, double b, int32_t height, int sign, int* first,
              int* last) {
  const double lo = cf->x_lo, hi = cf->x_hi;
  a = std::clamp(a, lo, hi);
  b = std::clamp(b, lo, hi);
  if (a > b) std::swap(a, b);
  int32_t* cover = cf->cover - cf->x_lo;
  int32_t* area = cf->area - cf->x_lo;
  // Both are at least x_lo >= 0: truncation is the floor.
  int ca = static_cast<int>(a);
  int cb = std::max(ca, static_cast<int>(std::ceil(b)) - 1);
  if (a == b && ca == a && ca > cf->x_lo) cb = --ca;
  cf->touched_lo = std::min(cf->touched_lo, ca);
  cf->touched_hi = std::max(cf->touched_hi, cb + 1);
  *first = ca;
  *last = cb;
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

// The trapezoid's share of the row. When it spans the whole row, the
// columns between those its sides touch, which it covers wholly, go to *a,
// *b; otherwise *a = *b.
void add_trap_to_row(yx_coverage_fill* cf, const yx_coverage_fill::trap& t, int row, int* a,
                     int* b) {
  *a = *b = 0;
  const double ya = std::max(t.y0, static_cast<double>(row));
  const double yb = std::min(t.y1, static_cast<double>(row + 1));
  if (!(yb > ya)) return;
  const double xla = t.xl + t.dxl * (ya - t.y0), xlb = t.xl + t.dxl * (yb - t.y0);
  const double xra = t.xr + t.dxr * (ya - t.y0), xrb = t.xr + t.dxr * (yb - t.y0);
  const int32_t height = rounded((yb - ya) * coverage_one);
  int left_first, left_last, right_first, right_last;
  add_side(cf, xla, xlb, height, 1, &left_first, &left_last);
  add_side(cf, xra, xrb, height, -1, &right_first, &right_last);
  if (height == coverage_one) {
    *a = left_last + 1;
    *b = right_first;
  }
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
    const int32_t v = std::clamp(r - area[c], 0, coverage_one);
    alpha[c] = static_cast<uint8_t>((v * 255 + 32768) >> 16);
    cover[c] = area[c] = 0;
  }
  *run = r;
  return cf->dev->procs->fill_coverage(cf->dev, cf->x_lo + lo, cf->row, hi - lo, alpha + lo,
                                       cf->color);
}

// Works out and hands over rows up to (not including) `limit`, dropping
// the trapezoids that end below it.
void finish_rows(yx_coverage_fill* cf, int limit) {
  const int device_height = cf->dev->height;
  for (; cf->row < limit; ++cf->row) {
    if (cf->trap_count == 0) {
      cf->row = limit;
      break;
    }
    if (cf->row < 0 || cf->row >= device_height) continue;
    cf->touched_lo = cf->x_hi;
    cf->touched_hi = cf->x_lo;
    int solid_a = 0, solid_b = 0;
    for (unsigned i = 0; i < cf->trap_count; ++i) {
      const yx_coverage_fill::trap& t = cf->traps[i];
      if (first_row(t.y0) > cf->row || end_row(t.y1) <= cf->row) continue;
      int a, b;
      add_trap_to_row(cf, t, cf->row, &a, &b);
      if (b - a > solid_b - solid_a) {
        solid_a = a;
        solid_b = b;
      }
    }
    if (cf->touched_hi <= cf->touched_lo) continue;
    const int lo = cf->touched_lo - cf->x_lo, hi = cf->touched_hi - cf->x_lo;
    int32_t run = 0;
    int code;
    if (solid_b - solid_a >= 4) {
      // Nothing else reaches the solid run: the sum carries across it.
      const int a = solid_a - cf->x_lo, b = solid_b - cf->x_lo;
      code = hand_over(cf, lo, a, &run);
      if (code >= 0)
        code = cf->dev->procs->fill_rect(cf->dev, solid_a, cf->row, b - a, 1, cf->color);
      if (code >= 0) code = hand_over(cf, b, hi, &run);
    } else {
      code = hand_over(cf, lo, hi, &run);
    }
    if (code < 0 && cf->code >= 0) cf->code = code;
  }
  unsigned kept = 0;
  for (unsigned i = 0; i < cf->trap_count; ++i)
    if (end_row(cf->traps[i].y1) > cf->row) cf->traps[kept++] = cf->traps[i];
  cf->trap_count = kept;
}

}  // namespace

bool yx_device_paints_coverage(const yx_device* dev) { return dev->procs->fill_coverage; }

fixed yx_paint_flatness(const yv_state* pgs) {
  const fixed f = yx_flatness_fixed(pgs->flatness);
  const yx_device* dev = pgs->device->device;
  if (!yx_device_paints_coverage(dev)) return f;
  return std::max<fixed>(1, f / (8 * std::max<int>(1, mem_device(dev)->coverage_samples)));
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
    if (!grown) {
      cf->code = e_VMerror;
      return;
    }
    cf->traps = grown;
    cf->trap_capacity = capacity;
  }
  const double h = fixed_to_double(y1) - fixed_to_double(y0);
  const double l = fixed_to_double(xl0), r = fixed_to_double(xr0);
  cf->traps[cf->trap_count++] = {
      fixed_to_double(y0),           fixed_to_double(y1), l, r, (fixed_to_double(xl1) - l) / h,
      (fixed_to_double(xr1) - r) / h};
}

int yx_coverage_end(yx_coverage_fill* cf) {
  if (cf->code >= 0 && cf->trap_count > 0) {
    int last = cf->row;
    for (unsigned i = 0; i < cf->trap_count; ++i) last = std::max(last, end_row(cf->traps[i].y1));
    finish_rows(cf, last);
  }
  std::free(cf->traps);
  std::free(cf->cover);
  std::free(cf->area);
  std::free(cf->alpha);
  cf->traps = nullptr;
  cf->cover = cf->area = nullptr;
  cf->alpha = nullptr;
  return cf->code;
}
