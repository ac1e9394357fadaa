// The DeskJet and LaserJet printers: the page as PCL raster graphics.
//
// Four devices differ only in their set-up commands and line compression:
// "laserjet" sends lines as they are, "ljet2p" and "deskjet" run-length
// encode them (compression 2), "ljet3" sends the difference from the
// previous line (delta row, compression 3). Blank lines are skipped with a
// vertical move; blank lines at the bottom are not sent at all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devices/printer.h"

extern const yx_printer_device pcl_deskjet_device;
extern const yx_printer_device pcl_laserjet_device;
extern const yx_printer_device pcl_ljet2p_device;
extern const yx_printer_device pcl_ljet3_device;

// Run-length encoding of in[0, n) into out (room for n + n / 127 + 1
// bytes): literal runs as (count - 1) then the bytes, repeats of four or
// more as (1 - count) then the byte, at most 127 a piece. Returns the bytes
// written.
size_t pcl_compress_runs(const uint8_t* in, size_t n, uint8_t* out);

// Delta-row encoding of line[0, n) against seed, which is brought up to
// date: groups of up to 8 changed bytes, each a command byte (count - 1) << 5
// | offset (31 and beyond: extension bytes), then the bytes. out needs room
// for 2 * n + 8 bytes. Returns the bytes written.
size_t pcl_compress_delta(const uint8_t* line, uint8_t* seed, size_t n, uint8_t* out);
