// Line parameters, the miter check the stroker uses, and the dash pattern
// with the place in it where a stroke starts.
#include "graphics/line_params.h"

#include <cmath>
#include <cstring>

#include "graphics/state.h"
#include "interp/errors.h"
#include "interp/lib_heap.h"

namespace {

struct dash_start {
  bool on;
  unsigned index;
  double left;
};

// Where a stroke starts: the offset reduced into one period, then the
// elements run through from the first, ink on, until it is used up. A dash
// of length 0 that the offset reaches exactly at its end is where the
// stroke starts: otherwise the first dot of a dotted pattern such as [0 n]
// would be skipped.
dash_start find_dash_start(const float* pattern, unsigned count, double sum, double offset) {
  double g = offset - sum * std::floor(offset / sum);
  if (!(g >= 0 && g < sum)) {  // rounding at extreme offsets, or no number at all
    g = std::isfinite(offset) ? std::fmod(offset, sum) : 0;
    if (g < 0) g += sum;
    if (!(g >= 0 && g < sum)) g = 0;
  }
  dash_start s = {true, 0, 0};
  for (;;) {
    g -= pattern[s.index];
    if (g < 0 || (g == 0 && s.on && pattern[s.index] == 0)) break;
    s.on = !s.on;
    s.index = (s.index + 1) % count;
  }
  s.left = -g;
  return s;
}

// The pattern block: the current one again when the lengths are the same
// (blocks are never freed, since saved states share them), else a new one.
float* dash_block(const yv_line_params* lp, const float* pattern, unsigned count) {
  if (lp->dash_pattern && lp->dash_count == count &&
      std::memcmp(lp->dash_pattern, pattern, count * sizeof(float)) == 0)
    return lp->dash_pattern;
  auto* block = static_cast<float*>(yv_malloc(count, sizeof(float), "dash pattern"));
  if (block) std::memcpy(block, pattern, count * sizeof(float));
  return block;
}

}  // namespace

int yv_setlinewidth(yv_state* pgs, double width) {
  pgs->line_params->half_width = static_cast<float>(width / 2);
  return 0;
}

double yv_currentlinewidth(const yv_state* pgs) {
  return static_cast<double>(pgs->line_params->half_width) * 2;
}

int yv_setlinecap(yv_state* pgs, int cap) {
  pgs->line_params->cap = static_cast<uint16_t>(cap);
  return 0;
}

int yv_currentlinecap(const yv_state* pgs) { return pgs->line_params->cap; }

int yv_setlinejoin(yv_state* pgs, int join) {
  pgs->line_params->join = static_cast<uint16_t>(join);
  return 0;
}

int yv_currentlinejoin(const yv_state* pgs) { return pgs->line_params->join; }

int yv_setmiterlimit(yv_state* pgs, double limit) {
  if (!(limit >= 1)) return e_rangecheck;
  yv_line_params* lp = pgs->line_params;
  lp->miter_limit = static_cast<float>(limit);
  double s = limit * limit;
  lp->miter_check =
      s >= 2.0001 || s <= 1.9999 ? static_cast<float>(2 * std::sqrt(s - 1) / (s - 2)) : 1000000.0f;
  return 0;
}

double yv_currentmiterlimit(const yv_state* pgs) { return pgs->line_params->miter_limit; }

int yv_setdash(yv_state* pgs, const float* pattern, unsigned count, double offset) {
  double sum = 0;
  for (unsigned i = 0; i < count; ++i) {
    if (!(pattern[i] >= 0)) return e_rangecheck;
    sum += pattern[i];
  }
  if (count > 0 && !(sum > 0 && std::isfinite(sum))) return e_rangecheck;
  yv_line_params* lp = pgs->line_params;
  dash_start start = {true, 0, -0.0};
  float* block = nullptr;
  if (count > 0) {
    start = find_dash_start(pattern, count, sum, offset);
    block = dash_block(lp, pattern, count);
    if (!block) return e_VMerror;
  }
  lp->dash_pattern = block;
  lp->dash_count = static_cast<uint16_t>(count);
  lp->dash_offset = static_cast<float>(offset);
  lp->dash_start_on = start.on;
  lp->dash_start_index = static_cast<uint16_t>(start.index);
  lp->dash_start_left = static_cast<float>(start.left);
  return 0;
}

unsigned yv_currentdash_count(const yv_state* pgs) { return pgs->line_params->dash_count; }

void yv_currentdash_pattern(const yv_state* pgs, float* out) {
  const yv_line_params* lp = pgs->line_params;
  if (lp->dash_count) std::memcpy(out, lp->dash_pattern, lp->dash_count * sizeof(float));
}

double yv_currentdash_offset(const yv_state* pgs) { return pgs->line_params->dash_offset; }
