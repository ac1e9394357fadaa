// Compiled once per program: the Epson vertical resolutions of this build.
#include "app/build_variant.h"

const build_variant yv_build_variant = {YV_EPSON_LOW_DPI, YV_EPSON_HIGH_DPI};
