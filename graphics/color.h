// The current colour as the program set it (gray, RGB or HSB) and the
// transfer functions. The colour record keeps the values that were set;
// every change of colour or transfer renders the transferred colour into the
// state's device colour (yv_remap_color).
#pragma once

#include <cstdint>

#include "graphics/color_record.h"
#include "graphics/state.h"

// Colour records from numbers clamped to [0, 1].
void yv_color_make_gray(yv_color* c, double g);
void yv_color_make_rgb(yv_color* c, double r, double g, double b);
void yv_color_make_hsb(yv_color* c, double h, double s, double b);
// The luminance: the cached gray, or (30 r + 59 g + 11 b + 50) / 100.
unsigned yv_color_luminance(const yv_color* c);
// Hue, saturation and brightness of a record, each 0 .. 65535.
void yv_color_hsb(const yv_color* c, unsigned hsb[3]);

int yv_setgray(yv_state* pgs, double g);
double yv_currentgray(yv_state* pgs);
int yv_setrgbcolor(yv_state* pgs, double r, double g, double b);
void yv_currentrgbcolor(const yv_state* pgs, float out[3]);
int yv_sethsbcolor(yv_state* pgs, double h, double s, double b);
void yv_currenthsbcolor(const yv_state* pgs, float out[3]);
int yv_setcolor(yv_state* pgs, const yv_color* c);
void yv_currentcolor(const yv_state* pgs, yv_color* out);
void yv_currentcolorspace(const yv_state* pgs, uint16_t* out);
void yv_color_components(const yv_color* c, float out[3]);

void yv_settransfer(yv_state* pgs, yv_transfer_proc f);
int yv_settransfer_remap(yv_state* pgs, yv_transfer_proc f);
int yv_setcolortransfer(yv_state* pgs, yv_transfer_proc red, yv_transfer_proc green,
                        yv_transfer_proc blue, yv_transfer_proc gray);
yv_transfer_proc yv_currenttransfer(const yv_state* pgs);
void yv_currentcolortransfer(const yv_state* pgs, yv_transfer_proc out[4]);

// Renders the current colour, through the transfer functions, into the
// state's device colour for its device. undefined for a record whose space
// is neither gray nor RGB.
int yv_remap_color(yv_state* pgs);
