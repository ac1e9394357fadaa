// The initialization files in their pre-scanned form, generated when the
// program is built (tools/prescan.cpp) and installed at start-up.
#pragma once

#include "interp/scan_prescanned.h"

extern const scan_prescanned_file yv_prescanned_library[];
