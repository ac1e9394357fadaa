// Brings the interpreter core up afresh for a unit test: arena, allocator,
// names, systemdict, scanner tables and stacks. Tests that need operators
// call core_reset(true), which also registers the operator tables.
#pragma once

#include <string>

#include "interp/alloc.h"
#include "interp/ref.h"

void core_reset(bool with_operators = false, unsigned chunk_size = default_chunk_size);

// Runs PostScript text with no error handlers: 0, or the error it raised.
int run_ps_text(const char* text);

// A ref as the in-process tests show it: integers as 5, reals as 5.0 (%g
// with a point), booleans, strings in parentheses, literal arrays in
// brackets, and "?" for any other type.
std::string ref_text(const ref* r);

// Empties the operand stack, runs text, and gives what it left there in
// ref_text form, bottom first, then "ERR<code>" if it raised an error.
std::string run_ps_result(const char* text);
