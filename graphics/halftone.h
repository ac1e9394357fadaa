// The halftone screen and phase.
//
// A screen is built by sampling a spot function at the centre of every
// pixel of one halftone cell, mapped into the spot function's square
// [-1, 1]^2 and rotated by the screen angle. The samples are then sorted by
// value into the threshold order from which the tiles are made (see
// raster/color_render.h). The sampling is an enumerator so that the
// interpreter can run a PostScript spot function between the steps.
#pragma once

#include <cstdint>

#include "graphics/color_record.h"
#include "graphics/matrix.h"
#include "graphics/state.h"

// One sample while the screen is built: its pixel index and spot value.
struct yv_screen_sample {
  uint16_t index;
  uint16_t value;  // trunc(spot * 32767) + 32767
};

struct yv_screen_enum {
  float frequency;
  float angle;
  yv_screen_sample* samples;
  uint16_t width, height;
  yv_matrix sample_matrix;  // sample indices to the spot-function square
  uint16_t next_x, next_y;
  yv_state* state;
};

int yv_screen_init(yv_screen_enum* e, yv_state* pgs, double frequency, double angle);
// 0 with the next sample point; 1 when the screen is complete and
// installed; negative on error (the samples are then released).
int yv_screen_next(yv_screen_enum* e, yv_point* out);
int yv_screen_set(yv_screen_enum* e, double value);
// Releases the samples of a screen that will not be completed.
void yv_screen_abandon(yv_screen_enum* e);

int yv_setscreen(yv_state* pgs, double frequency, double angle, yv_spot_proc spot);
void yv_currentscreen(const yv_state* pgs, float* frequency, float* angle, yv_spot_proc* spot);
int yv_sethalftonephase(yv_state* pgs, int16_t x, int16_t y);
void yv_currenthalftonephase(const yv_state* pgs, int16_t* x, int16_t* y);

// Sorts samples by value ascending with the heap sort whose steps fix the
// order of equal values.
void yv_screen_sort(yv_screen_sample* a, unsigned n);
