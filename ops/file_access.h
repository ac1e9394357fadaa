// The read and write tests that file operands pass before any file
// operator touches their streams, and the file form of token.
#pragma once

#include "interp/errors.h"
#include "interp/ref.h"
#include "interp/stream.h"
#include "interp/vm_arena.h"

inline stream* file_stream(const ref* f) { return vm_ptr<stream>(f->value); }

// A file ref whose stream is open for reading and which carries read access.
// A closed stream fails like an invalid one.
inline int file_read_test(const ref* f, stream** out) {
  if (!r_has_type(f, t_file)) return e_typecheck;
  stream* s = file_stream(f);
  if (!stream_is_open(s) || s->mode != stream_mode_read || !r_readable(f)) return e_invalidaccess;
  *out = s;
  return 0;
}

inline int file_write_test(const ref* f, stream** out) {
  if (!r_has_type(f, t_file)) return e_typecheck;
  stream* s = file_stream(f);
  if (!stream_is_open(s) || s->mode != stream_mode_write || !r_writable(f)) return e_invalidaccess;
  *out = s;
  return 0;
}

// A file whose stream exists (and is open), whatever its direction.
inline int file_any_test(const ref* f, stream** out) {
  if (!r_has_type(f, t_file)) return e_typecheck;
  stream* s = file_stream(f);
  if (!stream_is_open(s)) return e_invalidaccess;
  *out = s;
  return 0;
}

// token on a file operand (op = the file).
int file_token(ref* op);
