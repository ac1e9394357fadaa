// Curve flattening by midpoint subdivision.
//
// A curve is flat when both control points lie within the flatness of the
// chord from its start to its end. The test measures the offset of each
// control point along the chord's minor axis; the flatness is stretched by
// flatness_table to allow for the slope of the chord, so the comparison
// amounts to the perpendicular distance. Components are halved until the
// products fit comfortably in the arithmetic. A curve that is not flat is
// split at t = 1/2 (integer averages, rounding down): the first half is
// flattened recursively, the second half by the loop. Each halving counts as
// one level; after 40 levels every piece of a 32-bit curve has collapsed to
// within a unit, so a piece reaching that depth is taken as flat, which
// bounds the recursion whatever the input.
#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "interp/errors.h"
#include "raster/path.h"

// Entry k: floor(256 * sqrt(1 + (k / 64)^2)).
const uint16_t flatness_table[65] = {
    256, 256, 256, 256, 256, 256, 257, 257, 257, 258, 259, 259, 260, 261, 262, 262, 263,
    264, 265, 267, 268, 269, 270, 272, 273, 274, 276, 277, 279, 281, 282, 284, 286, 288,
    289, 291, 293, 295, 297, 299, 301, 304, 306, 308, 310, 312, 315, 317, 320, 322, 324,
    327, 329, 332, 334, 337, 340, 342, 345, 348, 350, 353, 356, 359, 362};

namespace {

constexpr int64_t component_limit = 32752;  // 0x7FF0
constexpr int max_depth = 40;

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// n / d truncated, for |n| < 2^31: in 32 bits, which is much cheaper, or 0
// when d is too large for the quotient to be anything else.
int64_t small_quotient(int64_t n, int64_t d) {
  if (d > INT32_MAX || d < -INT32_MAX) return 0;
  return static_cast<int32_t>(n) / static_cast<int32_t>(d);
}

// Offset of a control point from the chord, along the minor axis. `along`
// and `across` are the point's offsets from the start on the major and the
// minor axis; `major` and `minor` are the chord's components on them.
int64_t chord_offset(int64_t along, int64_t across, int64_t major, int64_t minor) {
  int n = 0;
  while (magnitude(along) > component_limit) {
    along >>= 1;
    ++n;
  }
  return small_quotient(minor * along, major) * (int64_t{1} << n) - across;
}

bool is_flat(fixed_point p0, fixed_point p1, fixed_point p2, fixed_point p3, fixed flatness) {
  int64_t dx = int64_t{p3.x} - p0.x, dy = int64_t{p3.y} - p0.y;
  int64_t adx = magnitude(dx), ady = magnitude(dy);
  bool x_major = adx > ady;
  if (!x_major && ady == 0) return true;
  int64_t major = x_major ? adx : ady, minor = x_major ? ady : adx;
  while (minor > component_limit) {
    dx >>= 1;
    dy >>= 1;
    major >>= 1;
    minor >>= 1;
  }
  int64_t tolerance = (int64_t{flatness} * flatness_table[small_quotient(minor * 64, major)]) >> 8;
  for (fixed_point p : {p1, p2}) {
    int64_t ex = int64_t{p.x} - p0.x, ey = int64_t{p.y} - p0.y;
    int64_t offset = x_major ? chord_offset(ex, ey, dx, dy) : chord_offset(ey, ex, dy, dx);
    if (magnitude(offset) > tolerance) return false;
  }
  return true;
}

// floor((a + b) / 2) without overflow.
fixed average(fixed a, fixed b) { return (a >> 1) + (b >> 1) + (a & b & 1); }
fixed_point average(fixed_point a, fixed_point b) { return {average(a.x, b.x), average(a.y, b.y)}; }

int flatten(yx_path* path, fixed_point p0, fixed_point p1, fixed_point p2, fixed_point p3,
            fixed flatness, int depth) {
  for (;;) {
    if (depth >= max_depth || is_flat(p0, p1, p2, p3, flatness))
      return yx_path_add_line(path, p3.x, p3.y);
    fixed_point p01 = average(p0, p1), p12 = average(p1, p2), p23 = average(p2, p3);
    fixed_point p012 = average(p01, p12), p123 = average(p12, p23);
    fixed_point m = average(p012, p123);
    ++depth;
    YV_TRY(flatten(path, p0, p01, p012, m, flatness, depth));
    p0 = m;
    p1 = p123;
    p2 = p23;
  }
}

}  // namespace

int yx_curve_even_steps(fixed_point p0, fixed_point p1, fixed_point p2, fixed_point p3,
                        fixed tolerance) {
  auto second = [](fixed a, fixed b, fixed c) {
    return static_cast<double>(a) - 2.0 * b + static_cast<double>(c);
  };
  const double bend = std::max(std::hypot(second(p0.x, p1.x, p2.x), second(p0.y, p1.y, p2.y)),
                               std::hypot(second(p1.x, p2.x, p3.x), second(p1.y, p2.y, p3.y)));
  // Past 4096 steps a piece is far below a pixel for any curve in range.
  const double steps = std::ceil(std::sqrt(0.75 * bend / std::max<fixed>(tolerance, 1)));
  return static_cast<int>(std::clamp(steps, 1.0, 4096.0));
}

int yx_flatten_curve_evenly(yx_path* path, fixed x1, fixed y1, fixed x2, fixed y2, fixed x3,
                            fixed y3, fixed tolerance) {
  fixed_point p0;
  YV_TRY(yx_path_current_point(path, &p0));
  const int n = yx_curve_even_steps(p0, {x1, y1}, {x2, y2}, {x3, y3}, tolerance);
  auto d = [](fixed v) { return static_cast<double>(v); };
  const double x[4] = {d(p0.x), d(x1), d(x2), d(x3)};
  const double y[4] = {d(p0.y), d(y1), d(y2), d(y3)};
  for (int k = 1; k < n; ++k) {
    const double t = static_cast<double>(k) / n, u = 1 - t;
    const double b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    YV_TRY(yx_path_add_line(path, static_cast<fixed>(b0 * x[0] + b1 * x[1] + b2 * x[2] + b3 * x[3]),
                            static_cast<fixed>(b0 * y[0] + b1 * y[1] + b2 * y[2] + b3 * y[3])));
  }
  return yx_path_add_line(path, x3, y3);
}

int yx_flatten_curve(yx_path* path, fixed x1, fixed y1, fixed x2, fixed y2, fixed x3, fixed y3,
                     fixed flatness) {
  fixed_point p0;
  YV_TRY(yx_path_current_point(path, &p0));
  return flatten(path, p0, {x1, y1}, {x2, y2}, {x3, y3}, flatness, 0);
}
