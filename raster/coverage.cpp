// Coverage of one fill.
//
// The scan hands over the fill's inside (already intersected with the clip)
// as disjoint trapezoids, band by band upward. Each pixel row is worked out
// once no later trapezoid can reach it: it is cut into `samples`
// sub-scanlines, and every trapezoid adds, per sub-scanline it overlaps, its
// span at the middle of the overlap, weighted by the overlap's height. The
// span's ends add their fractions to the pixels they fall in, and its whole
// pixels add to a run (a difference array summed once per row), so a wide
// span costs no more than a narrow one. Evaluating a straight side at the
// middle of an interval gives the exact area between the sides, so every
// trapezoid contributes exactly its area and trapezoids meeting at a band
// boundary add up to full coverage there.
#include "raster/coverage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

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

constexpr double coverage_one = 65536;

void add_span(yx_coverage_fill* cf, double a, double b, double weight) {
  a = std::max(a, static_cast<double>(cf->x_lo));
  b = std::min(b, static_cast<double>(cf->x_hi));
  if (!(b > a)) return;
  // Both are at least x_lo >= 0: truncation is the floor.
  int ca = static_cast<int>(a), cb = static_cast<int>(b);
  cf->touched_lo = std::min(cf->touched_lo, ca);
  cf->touched_hi = std::max(cf->touched_hi, std::min(cb + 1, cf->x_hi));
  int32_t* direct = cf->direct - cf->x_lo;
  int32_t* runs = cf->runs - cf->x_lo;
  const double unit = weight * coverage_one;
  auto part = [unit](double length) { return static_cast<int32_t>(length * unit + 0.5); };
  if (ca == cb) {
    direct[ca] += part(b - a);
    return;
  }
  direct[ca] += part(ca + 1 - a);
  const int32_t whole = part(1);
  runs[ca + 1] += whole;
  runs[cb] -= whole;
  if (cb < cf->x_hi) direct[cb] += part(b - cb);
}

// The columns a trapezoid covers wholly over the whole row: between its
// sides' inner ends. Empty (a >= b) when it does not span the row.
void whole_columns(const yx_coverage_fill* cf, const yx_coverage_fill::trap& t, int row, int* a,
                   int* b) {
  *a = *b = 0;
  if (t.y0 > row || t.y1 < row + 1) return;
  const double top = row - t.y0;
  double left = t.xl + t.dxl * top + std::max(0.0, t.dxl);
  double right = t.xr + t.dxr * top + std::min(0.0, t.dxr);
  *a = std::max(cf->x_lo, static_cast<int>(std::ceil(left)));
  *b = std::min(cf->x_hi, static_cast<int>(std::floor(right)));
}

// Adds the trapezoid's share of the row, leaving out the columns from
// skip_a to skip_b, which it covers wholly.
void add_trap_to_row(yx_coverage_fill* cf, const yx_coverage_fill::trap& t, int row, int skip_a,
                     int skip_b) {
  const double step = 1.0 / cf->samples;
  for (int k = 0; k < cf->samples; ++k) {
    double s0 = std::max(t.y0, row + k * step), s1 = std::min(t.y1, row + (k + 1) * step);
    if (!(s1 > s0)) continue;
    double mid = (s0 + s1) / 2 - t.y0;
    double xl = t.xl + t.dxl * mid, xr = t.xr + t.dxr * mid;
    if (skip_a < skip_b) {
      add_span(cf, xl, skip_a, s1 - s0);
      add_span(cf, skip_b, xr, s1 - s0);
    } else {
      add_span(cf, xl, xr, s1 - s0);
    }
  }
}

// Columns lo to hi (from x_lo) of the row as coverage, cleared after.
int hand_over(yx_coverage_fill* cf, int lo, int hi) {
  if (hi <= lo) return 0;
  int32_t run = 0;
  int32_t* runs = cf->runs;
  int32_t* direct = cf->direct;
  uint8_t* __restrict alpha = cf->alpha;
  for (int c = lo; c < hi; ++c) {
    run += runs[c];
    int32_t v = std::clamp(run + direct[c], 0, 65536);
    alpha[c] = static_cast<uint8_t>((v * 255 + 32768) >> 16);
  }
  std::memset(runs + lo, 0, sizeof(int32_t) * static_cast<size_t>(hi - lo + 1));
  std::memset(direct + lo, 0, sizeof(int32_t) * static_cast<size_t>(hi - lo));
  return cf->dev->procs->fill_coverage(cf->dev, cf->x_lo + lo, cf->row, hi - lo, alpha + lo,
                                       cf->color);
}

// Works out and hands over rows up to (not including) `limit`, dropping
// the trapezoids that end below it. The widest run of columns that one
// trapezoid covers wholly is painted as a plain fill rather than column by
// column: the traps are disjoint, so nothing else reaches it.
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
      whole_columns(cf, t, cf->row, &a, &b);
      if (b - a > solid_b - solid_a && b - a >= 4) {
        // The earlier widest run goes back to column-by-column coverage.
        if (solid_b > solid_a) {
          for (int c = solid_a; c < solid_b; ++c) cf->direct[c - cf->x_lo] += 65536;
          cf->touched_lo = std::min(cf->touched_lo, solid_a);
          cf->touched_hi = std::max(cf->touched_hi, solid_b);
        }
        solid_a = a;
        solid_b = b;
      } else if (b - a >= 1) {
        a = b = 0;
        add_trap_to_row(cf, t, cf->row, 0, 0);
        continue;
      } else {
        a = b = 0;
      }
      add_trap_to_row(cf, t, cf->row, a, b);
    }
    if (solid_b > solid_a) {
      cf->touched_lo = std::min(cf->touched_lo, solid_a);
      cf->touched_hi = std::max(cf->touched_hi, solid_b);
    }
    if (cf->touched_hi <= cf->touched_lo) continue;
    // Only the columns reached: a slanted line's row is narrow in its box.
    const int lo = cf->touched_lo - cf->x_lo, hi = cf->touched_hi - cf->x_lo;
    int code;
    if (solid_b > solid_a) {
      const int a = solid_a - cf->x_lo, b = solid_b - cf->x_lo;
      code = hand_over(cf, lo, a);
      if (code >= 0)
        code = cf->dev->procs->fill_rect(cf->dev, solid_a, cf->row, b - a, 1, cf->color);
      if (code >= 0) code = hand_over(cf, b, hi);
    } else {
      code = hand_over(cf, lo, hi);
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
  cf->samples = std::max<int>(1, mem_device(dev)->coverage_samples);
  cf->row = INT32_MIN;
  cf->x_lo = std::max(0, fixed_floor(box.p.x));
  cf->x_hi = std::min<int>(dev->width, end_row(box.q.x));
  if (cf->x_hi <= cf->x_lo) {
    cf->x_hi = cf->x_lo;
    return 0;
  }
  size_t n = static_cast<size_t>(cf->x_hi - cf->x_lo) + 1;
  cf->direct = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  cf->runs = static_cast<int32_t*>(std::calloc(n, sizeof(int32_t)));
  cf->alpha = static_cast<uint8_t*>(std::malloc(n));
  if (!cf->direct || !cf->runs || !cf->alpha) {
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
  std::free(cf->direct);
  std::free(cf->runs);
  std::free(cf->alpha);
  cf->traps = nullptr;
  cf->direct = cf->runs = nullptr;
  cf->alpha = nullptr;
  return cf->code;
}
