// Page files in the portable anymap formats: PBM (P4) for 1 bit, PGM (P5)
// for 8-bit gray, PPM (P6) for 24-bit colour.
#pragma once

#include <cstdio>

#include "devices/page_rows.h"

// Writes the header and the rows of one page. 0, VMerror or ioerror.
int pnm_write_page(FILE* file, const page_rows* rows);
