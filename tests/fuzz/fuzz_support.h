// What the fuzz targets share: bringing the interpreter up afresh for every
// input, a VM whose blocks AddressSanitizer can see, and the run of a whole
// program under a budget of executed objects.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/ref.h"

// The core (arena, allocator, names, systemdict, scanner) and, when asked,
// the operator tables, as a unit test has them; no initialization file.
void fuzz_core_up(bool with_operators);

// The whole interpreter: the core, the graphics state, every operator and
// the initialization file, with file names confined to a scratch directory
// that is emptied first. Dies (abort) when the start-up fails.
void fuzz_interp_up();

// Runs the bytes as a PostScript program read from a file, the way the main
// program runs a file argument, with at most `budget` executed objects; then
// closes the files the program left open. The interpreter's result.
int fuzz_run_program(const uint8_t* data, size_t size, long budget);

// Runs PostScript text with no budget and no handlers (set-up before a
// program): the interpreter's result.
int fuzz_run_text(const char* text);

// Closes every disk file still open and releases the library heap.
void fuzz_interp_down();

// The operator procedure that systemdict holds under name (abort if none).
int fuzz_call_operator(const char* name);

// Pushes a string with these bytes (at most 65535 of them) onto the operand
// stack.
void fuzz_push_string(const uint8_t* data, size_t size);

// Dies with a message naming the broken expectation (a finding).
[[noreturn]] void fuzz_fail(const char* what);
#define FUZZ_CHECK(cond)                         \
  do {                                           \
    if (!(cond)) fuzz_fail(__FILE__ ": " #cond); \
  } while (0)
