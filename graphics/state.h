// The graphics state and its chain of saved copies.
//
// A yv_state owns seven sub-records (path, clip path, line parameters,
// halftone, colour, device colour, device binding), each a separate block
// from the state's memory procedures. yv_gsave pushes a copy of the whole
// record that keeps the current sub-records, and gives the current state
// fresh sub-records holding the same contents, so a saved state never
// changes under later operations. The two paths go further: their headers
// are copied but the segments are shared, the current state's paths being
// marked so that they copy the segments before their first change.
//
// The bottom of the chain always keeps a copy: a grestore that brings back
// the bottom state (or finds no saved state) saves it again at once.
#pragma once

#include <cstdint>

#include "graphics/color_record.h"
#include "graphics/device.h"
#include "graphics/line_params.h"
#include "graphics/matrix.h"
#include "raster/paint_color.h"
#include "raster/path.h"

struct yv_font;

using yv_transfer_proc = double (*)(double);
using yv_spot_proc = double (*)(double, double);

struct yv_state {
  yv_state* saved;
  yx_alloc_proc alloc_proc;
  yx_free_proc free_proc;
  yv_matrix_fixed ctm;
  yv_matrix ctm_inverse;
  uint16_t ctm_inverse_valid;
  yx_path* path;
  yx_path* clip_path;
  int16_t clip_rule;  // -1 non-zero winding, +1 even-odd
  yv_line_params* line_params;
  yv_halftone* halftone;
  yv_spot_proc screen_proc;
  int16_t halftone_phase_x, halftone_phase_y;
  uint16_t phase_mod_x, phase_mod_y;
  yv_color* color;
  yx_paint_color* device_color;
  yv_transfer_proc transfer_red, transfer_green, transfer_blue, transfer_gray;
  yv_font* font;
  yv_matrix char_tm;
  uint16_t char_tm_valid;
  uint8_t color_locked;
  uint8_t in_charpath;
  uint16_t level;
  float flatness;  // device pixels, within [0.2, 100]
  yv_device_binding* device;
  uint16_t device_not_owned;
};

constexpr int16_t clip_rule_nonzero = -1;
constexpr int16_t clip_rule_evenodd = 1;

yv_state* yv_state_alloc(yx_alloc_proc alloc_proc, yx_free_proc free_proc);
int yv_state_free(yv_state* pgs);
int yv_gsave(yv_state* pgs);
int yv_grestore(yv_state* pgs);
int yv_grestoreall(yv_state* pgs);
int yv_initgraphics(yv_state* pgs);
yv_state* yv_state_swap_saved(yv_state* pgs, yv_state* saved);
void yv_state_exchange(yv_state* a, yv_state* b);
int yv_setflat(yv_state* pgs, double flatness);
double yv_currentflat(const yv_state* pgs);

// The identity transfer function.
double yv_identity_transfer(double v);
