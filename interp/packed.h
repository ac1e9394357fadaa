// Packed arrays: building them from refs and reading their elements.
//
// The element storage is a run of 16-bit words (see ref.h for the layout of
// 2-byte elements); an element whose first word is at most 0x3FFF is a whole
// 8-byte ref, and every whole ref lies at a multiple of 8 bytes from the start
// of the block. Short packed arrays (type 14) hold only 2-byte elements and
// are indexed directly; mixed ones (type 13) are walked from the start.
#pragma once

#include <cstdint>

#include "interp/ref.h"

// Builds a literal, read-only packed array of the n refs at first.
// 0 or VMerror.
int make_packed_array(const ref* first, unsigned n, ref* out, const char* client);
// Decodes the element at p into out; the address of the next element.
const uint8_t* packed_get(const uint8_t* p, ref* out);
// The address of the element n elements after p.
const uint8_t* packed_skip(const uint8_t* p, unsigned n);
// Element index of an array or packed array: rangecheck for an index outside
// it, typecheck for any other type.
int array_get(const ref* container, int32_t index, ref* out);
