// The HP PaintJet: eight colours at 180 dpi as PCL colour raster graphics.
//
// The page is one byte per pixel holding the inks to lay down (bit 0 cyan,
// the absence of red; bit 1 magenta; bit 2 yellow): 0 is white paper, 7
// black. Each scan line goes to the printer as three bit planes, each
// run-length encoded; blank lines are vertical moves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/printer.h"

extern const yx_printer_device paintjet_device;

// Run-length encoding (compression 1) of in[0, n) into out (room for 2 * n
// bytes): each run of up to 256 equal bytes as (count - 1) and the byte's
// complement, so that the printer receives the colour components. Returns
// the bytes written.
size_t paintjet_compress_runs(const uint8_t* in, size_t n, uint8_t* out);
