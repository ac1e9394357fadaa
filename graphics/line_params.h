// Line parameters of a graphics state: width, cap, join, miter limit and
// the dash pattern with the state in which a stroke starts.
#pragma once

#include <cstdint>

struct yv_state;

struct yv_line_params {
  float half_width;     // user units
  uint16_t cap;         // 0 butt, 1 round, 2 square
  uint16_t join;        // 0 miter, 1 round, 2 bevel
  float miter_limit;    // >= 1
  float miter_check;    // what the stroker compares against
  float* dash_pattern;  // null without a pattern
  uint16_t dash_count;
  float dash_offset;
  uint16_t dash_start_on;     // the stroke starts with the ink on
  uint16_t dash_start_index;  // the element in which it starts
  float dash_start_left;      // length left in that element
};

int yv_setlinewidth(yv_state* pgs, double width);
double yv_currentlinewidth(const yv_state* pgs);
int yv_setlinecap(yv_state* pgs, int cap);
int yv_currentlinecap(const yv_state* pgs);
int yv_setlinejoin(yv_state* pgs, int join);
int yv_currentlinejoin(const yv_state* pgs);
int yv_setmiterlimit(yv_state* pgs, double limit);
double yv_currentmiterlimit(const yv_state* pgs);
int yv_setdash(yv_state* pgs, const float* pattern, unsigned count, double offset);
unsigned yv_currentdash_count(const yv_state* pgs);
void yv_currentdash_pattern(const yv_state* pgs, float* out);
double yv_currentdash_offset(const yv_state* pgs);
