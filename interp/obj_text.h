// Text forms of objects (cvs, =) and the diagnostic dumps of the error report.
#pragma once

#include <cstdint>

#include "interp/ref.h"

// Writes the text of r into dest (not terminated); rangecheck if over max.
int obj_cvs(const ref* r, uint8_t* dest, unsigned max, unsigned* length);

void print_object(const ref* r);
void dump_refs(const ref* first, const ref* end, const char* title);
void dump_memory(const uint8_t* first, const uint8_t* end, const char* title);
