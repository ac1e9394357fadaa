// The scanner: PostScript text from a stream, one object at a time.
#pragma once

#include "interp/ref.h"
#include "interp/stream.h"

// 0: an object in *out; 1: end of input; or a negative error code.
// The operand-stack top must be published: procedures are assembled in the
// free slots above it.
int scan_token(stream* s, bool string_mode, ref* out);
void scan_init();
int scan_number(const uint8_t* text, unsigned length, ref* out);

// The Level 2 readings of text: "<<" and ">>" are executable names (the
// dictionary constructors; off, "<<" begins a hexadecimal string and ">>" is
// a syntax error), and cvi and cvr accept white space around the number, as
// token does. The main program sets it once, before the first token is read.
extern bool scan_level2_syntax;

// The packing flag (setpacking/currentpacking); a slot save and restore track.
ref* scan_packing_flag();
