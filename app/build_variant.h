// What tells yv and yv60 apart: the Epson printers' vertical resolutions.
#pragma once

struct build_variant {
  int epson_low_dpi;   // 9-pin and low-density 24-pin modes
  int epson_high_dpi;  // 24-pin high density
};
extern const build_variant yv_build_variant;
