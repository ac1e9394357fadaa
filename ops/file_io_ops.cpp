// The file input/output family: bytes, strings, lines and hexadecimal text
// read from and written to file streams, positions, status and the current
// file. Every file operand passes the read or write tests of file_access.h
// first, so a closed or invalid file is refused before its stream is used.
#include <cstdio>

#include "graphics/device.h"
#include "graphics/lib_table.h"
#include "interp/errors.h"
#include "interp/file_open.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "ops/file_access.h"
#include "ops/op_stack.h"

namespace {

int string_with(const ref* r, uint16_t access) {
  if (!r_has_type(r, t_string)) return e_typecheck;
  return r_has_attr(r, access) ? 0 : e_invalidaccess;
}

// The first n bytes of string s, marked as filled.
ref filled_part(const ref* s, unsigned n) {
  ref r = *s;
  r.size = static_cast<uint16_t>(n);
  r.type_attrs |= a_marker;
  return r;
}

// A file whose stream exists and reads, whatever the access of the ref.
int reading_stream(const ref* f, stream** out) {
  YV_TRY(file_any_test(f, out));
  return (*out)->mode == stream_mode_read ? 0 : e_invalidaccess;
}

// ---- reading ------------------------------------------------------------------------

int zread(ref* op) {
  stream* s;
  YV_TRY(file_read_test(op, &s));
  int c = stream_getc(s);
  if (c < 0) {
    make_bool(op, false);
    return 0;
  }
  if (!os_room(op, 1)) {
    stream_unread(s, c);  // the byte just read is still in the buffer
    return e_stackoverflow;
  }
  make_int(op, c);
  make_bool(op + 1, true);
  stk.osp = op + 1;
  return 0;
}

int zreadstring(ref* op) {
  stream* s;
  YV_TRY(file_read_test(op - 1, &s));
  YV_TRY(string_with(op, a_write));
  unsigned n = op->size ? stream_read_bytes(s, str_bytes(op), op->size) : 0;
  op[-1] = filled_part(op, n);
  make_bool(op, n == op->size);
  return 0;
}

int zreadline(ref* op) {
  stream* s;
  YV_TRY(file_read_test(op - 1, &s));
  YV_TRY(string_with(op, a_write));
  unsigned n;
  int code = read_line(str_bytes(op), op->size, &n, s);
  if (code < 0) return code;
  op[-1] = filled_part(op, n);
  make_bool(op, code == 1);
  return 0;
}

// Decodes hexadecimal text from s into dest: 0 when dest was filled, 1 at
// the end of the input.
int read_hex_into(stream* s, const ref* dest, unsigned* stored) {
  int16_t pending = -1;
  return stream_read_hex(s, str_bytes(dest), dest->size, stored, &pending);
}

int readhex_from_string(ref* op) {
  ref* source = op - 1;
  YV_TRY(string_with(source, a_read));
  if (!os_room(op, 1)) return e_stackoverflow;
  unsigned stored = 0, consumed = 0;
  int code = op->size ? 1 : 0;
  if (source->size) {
    stream s;
    uint8_t* bytes = str_bytes(source);
    stream_open_string_read(&s, bytes, source->size);
    code = read_hex_into(&s, op, &stored);
    consumed = static_cast<unsigned>(s.position + 1 - bytes);
  }
  source->value += consumed;
  source->size = static_cast<uint16_t>(source->size - consumed);
  source->type_attrs |= a_marker;
  *op = filled_part(op, stored);
  make_bool(op + 1, code == 0);
  stk.osp = op + 1;
  return 0;
}

int zreadhexstring(ref* op) {
  if (!r_has_type(op - 1, t_file) && !r_has_type(op - 1, t_string)) return e_typecheck;
  stream* s = nullptr;
  if (r_has_type(op - 1, t_file)) YV_TRY(file_read_test(op - 1, &s));
  YV_TRY(string_with(op, a_write));
  if (!s) return readhex_from_string(op);
  unsigned stored;
  int code = read_hex_into(s, op, &stored);
  op[-1] = filled_part(op, stored);
  make_bool(op, code == 0);
  return 0;
}

int zbytesavailable(ref* op) {
  stream* s;
  YV_TRY(reading_stream(op, &s));
  long n = s->procs->available(s);
  if (n < -1 || n > INT32_MAX) return e_ioerror;
  make_int(op, static_cast<int32_t>(n));  // -1: nothing more to read
  return 0;
}

int zunread(ref* op) {
  stream* s;
  YV_TRY(reading_stream(op - 1, &s));
  if (!r_has_type(op, t_integer)) return e_typecheck;
  if (op->value > 255) return e_rangecheck;
  if (stream_unread(s, static_cast<int>(op->value)) < 0) return e_ioerror;
  stk.osp = op - 2;
  return 0;
}

}  // namespace

int file_token(ref* op) {
  stream* s;
  YV_TRY(file_read_test(op, &s));
  // Checked first: a token read and then dropped would be lost.
  if (!os_room(op, 1)) return e_stackoverflow;
  ref token;
  int code = scan_token(s, false, &token);
  if (code < 0) return code;
  if (code == 1) {
    make_bool(op, false);
    return 0;
  }
  *op = token;
  make_bool(op + 1, true);
  stk.osp = op + 1;
  return 0;
}

namespace {

// ---- writing ------------------------------------------------------------------------

int zwrite(ref* op) {
  stream* s;
  YV_TRY(file_write_test(op - 1, &s));
  if (!r_has_type(op, t_integer)) return e_typecheck;
  if (op->value > 255) return e_rangecheck;
  stream_putc(s, static_cast<int>(op->value));
  stk.osp = op - 2;
  return 0;
}

int write_all(stream* s, const ref* str) {
  if (str->size && stream_write_bytes(s, str_bytes(str), str->size) < str->size) return e_ioerror;
  return 0;
}

int zwritestring(ref* op) {
  stream* s;
  YV_TRY(file_write_test(op - 1, &s));
  YV_TRY(string_with(op, a_read));
  YV_TRY(write_all(s, op));
  stk.osp = op - 2;
  return 0;
}

int zprint(ref* op) {
  YV_TRY(string_with(op, a_read));
  YV_TRY(write_all(file_streams.std_out, op));
  stk.osp = op - 1;
  return 0;
}

int zwritehexstring(ref* op) {
  stream* s;
  YV_TRY(file_write_test(op - 1, &s));
  YV_TRY(string_with(op, a_read));
  static const char digits[] = "0123456789abcdef";
  const uint8_t* bytes = str_bytes(op);
  uint8_t chunk[256];
  for (unsigned i = 0; i < op->size;) {
    unsigned n = 0;
    for (; i < op->size && n < sizeof chunk; ++i) {
      chunk[n++] = static_cast<uint8_t>(digits[bytes[i] >> 4]);
      chunk[n++] = static_cast<uint8_t>(digits[bytes[i] & 15]);
    }
    stream_write_bytes(s, chunk, n);  // write errors are not reported here
  }
  stk.osp = op - 2;
  return 0;
}

int zflush(ref*) {
  stream* out = file_streams.std_out;
  if (stream_is_open(out)) out->procs->flush(out);
  return 0;
}

// A reading disk file also drops what is left of its input.
int zflushfile(ref* op) {
  stream* s;
  YV_TRY(file_any_test(op, &s));
  s->procs->flush(s);
  if (s->mode == stream_mode_read && s->open_state == file_kind_disk && s->file) {
    s->position = s->limit;
    std::fseek(s->file, 0, SEEK_END);
  }
  stk.osp = op - 1;
  return 0;
}

int zwriteppmfile(ref* op) {
  stream* s;
  YV_TRY(file_write_test(op - 1, &s));
  // Only memory devices can be dumped.
  if (!r_has_type(op, t_device) || !op->value ||
      !yv_lib.is_image_device(vm_ptr<yx_device>(op->value)))
    return e_typecheck;
  // The dump goes straight to the platform file, after what the stream
  // holds; a stream with no file behind it (a string) cannot take it.
  if (s->procs->flush(s) < 0 || !s->file) return e_ioerror;
  int code = yv_lib.writeppmfile(vm_ptr<yx_device>(op->value), s->file);
  if (s->file_position >= 0) s->file_position = std::ftell(s->file);  // the buffer is empty
  if (code < 0) return code;
  stk.osp = op - 2;
  return 0;
}

// ---- state and position ---------------------------------------------------------------

int zresetfile(ref*) { return e_undefined; }

int zstatus(ref* op) {
  if (!r_has_type(op, t_file)) return e_typecheck;
  make_bool(op, stream_is_open(file_stream(op)));
  return 0;
}

int zcurrentfile(ref* op) {
  if (!os_room(op, 1)) return e_stackoverflow;
  const ref* current = find_current_file();
  if (current)
    op[1] = *current;
  else
    make_file_ref(file_streams.invalid_file_stream, &op[1]);
  r_clear_attr(op + 1, a_executable);
  stk.osp = op + 1;
  return 0;
}

int zecho(ref* op) {
  if (!r_has_type(op, t_boolean)) return e_typecheck;
  stk.osp = op - 1;
  return 0;
}

int zfileposition(ref* op) {
  stream* s;
  YV_TRY(file_any_test(op, &s));
  if (s->file_position < 0) return e_ioerror;
  long p = s->file_position + (s->position + 1 - s->buffer);
  if (p > INT32_MAX) return e_ioerror;
  make_int(op, static_cast<int32_t>(p));
  return 0;
}

int zsetfileposition(ref* op) {
  stream* s;
  YV_TRY(file_any_test(op - 1, &s));
  if (!r_has_type(op, t_integer)) return e_typecheck;
  if (s->procs->seek(s, r_int(op)) < 0) return e_ioerror;
  stk.osp = op - 2;
  return 0;
}

}  // namespace

extern const op_def file_io_ops[] = {
    {"1bytesavailable", zbytesavailable},
    {"0currentfile", zcurrentfile},
    {"1echo", zecho},
    {"1fileposition", zfileposition},
    {"0flush", zflush},
    {"1flushfile", zflushfile},
    {"1print", zprint},
    {"1read", zread},
    {"2readhexstring", zreadhexstring},
    {"2readline", zreadline},
    {"2readstring", zreadstring},
    {"1resetfile", zresetfile},
    {"2setfileposition", zsetfileposition},
    {"2unread", zunread},
    {"1status", zstatus},
    {"2write", zwrite},
    {"2writehexstring", zwritehexstring},
    {"2writeppmfile", zwriteppmfile},
    {"2writestring", zwritestring},
    op_table_end(),
};
