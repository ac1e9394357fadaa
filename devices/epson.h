// The Epson dot-matrix printers: the page as ESC/P bit-image graphics.
//
// Five devices, 9-pin and 24-pin heads at several densities. The page goes
// to the printer in bands of 8 or 24 scan lines, each band turned into
// columns of pin bytes; blank lines are paper moves (ESC J), long blank
// stretches inside a band are tabs, modes that cannot print adjacent dots
// send each band twice (even columns, then odd ones), and the 9-pin high
// mode prints a band of 24 lines as three interleaved passes.
//
// The vertical resolutions are not fixed here: yv and yv60 build the same
// devices with different figures (eps_make_devices).
#pragma once

#include "devices/printer.h"

struct eps_devices {
  yx_printer_device eps9, eps9draft, eps9high, eps24, eps24draft;
};

// The five devices with their vertical resolutions: low_dpi for eps9 and
// eps9draft, high_dpi for the others; each page is 11 inches tall.
eps_devices eps_make_devices(int low_dpi, int high_dpi);
