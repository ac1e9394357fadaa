// Object helpers shared by the operators: equality, byte comparison,
// wildcard matching, logged ref copies, number and matrix operands, and
// conversions between C texts and strings.
#pragma once

#include <cstdint>

#include "interp/ref.h"
#include "interp/vm_arena.h"

bool obj_eq(const ref* a, const ref* b);
int bytes_compare(const uint8_t* a, unsigned length_a, const uint8_t* b, unsigned length_b);
bool string_match(const uint8_t* text, unsigned length, const uint8_t* pattern,
                  unsigned pattern_length);

void refcpy_logged(ref* dest, const ref* src, unsigned count, const char* client);
void refcpy_new(ref* dest, const ref* src, unsigned count);
void refset_null(ref* dest, unsigned count);

// Converts the top n operands (op = top) to floats, deepest first; returns a
// mask with bit i set when out[i] came from an integer, or typecheck.
int real_params(const ref* op, int n, float* out);
int real_param(const ref* r, float* out);
int read_matrix(const ref* r, ref* out6);
int write_matrix(ref* r);

int string_from_text(const char* text, ref* out, const char* client);
char* text_from_string(const ref* str, const char* client);

inline uint8_t* str_bytes(const ref* s) { return vm_ptr(s->value); }
inline ref* array_elements(const ref* a) { return vm_ptr<ref>(a->value); }
