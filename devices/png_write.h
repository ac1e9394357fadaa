// Page files in PNG: 1-bit gray, 8-bit gray or 8-bit RGB, written through
// libpng with zlib's fastest setting.
#pragma once

#include <cstdio>

#include "devices/page_rows.h"

// Writes one complete PNG image of the page to file. 0, VMerror, or
// ioerror when the file could not be written (the caller removes it).
int png_write_page(FILE* file, const page_rows* rows);
