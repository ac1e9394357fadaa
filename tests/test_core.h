// Brings the interpreter core up afresh for a unit test: arena, allocator,
// names, systemdict, scanner tables and stacks. Tests that need operators
// call core_reset(true), which also registers the operator tables.
#pragma once

#include "interp/alloc.h"

void core_reset(bool with_operators = false, unsigned chunk_size = default_chunk_size);

// Runs PostScript text with no error handlers: 0, or the error it raised.
int run_ps_text(const char* text);
