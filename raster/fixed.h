// Device coordinates in fixed point: 32-bit two's complement with 12 fraction
// bits, so one device pixel is 4096 and the range is a little over
// +-524,287 pixels at a resolution of 1/4096 pixel.
#pragma once

#include <cstdint>

using fixed = int32_t;

constexpr int fixed_shift = 12;
constexpr fixed fixed_one = 1 << fixed_shift;
constexpr fixed fixed_half = fixed_one / 2;
constexpr double fixed_scale = fixed_one;
constexpr double fixed_unit = 1.0 / fixed_scale;  // 0.000244140625

struct fixed_point {
  fixed x, y;
};

struct fixed_rect {
  fixed_point p;  // minimum corner
  fixed_point q;  // maximum corner
};

// Whole pixels to fixed; the caller guarantees the range.
inline double fixed_to_double(fixed f) { return f * fixed_unit; }
inline fixed fixed_from_int(int i) {
  return static_cast<fixed>(static_cast<uint32_t>(i) << fixed_shift);
}

// Pixel index: floor, and rounded with halves toward plus infinity. The
// rounded form is floor(f / 4096 + 1/2) computed without overflowing near
// the top of the range.
inline int fixed_floor(fixed f) { return f >> fixed_shift; }
inline int fixed_rounded(fixed f) { return (f >> fixed_shift) + ((f >> (fixed_shift - 1)) & 1); }

// True when a truncated value of v fits a 32-bit fixed (NaN never fits).
inline bool fixed_fits(double v) { return v > -2147483649.0 && v < 2147483648.0; }

// v (already in fixed units) truncated; false when it does not fit.
inline bool fixed_trunc_checked(double v, int64_t* out) {
  if (!fixed_fits(v)) return false;
  *out = static_cast<int64_t>(v);
  return true;
}
inline bool fixed_in_range(int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; }
