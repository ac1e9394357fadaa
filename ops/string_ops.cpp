// The string family: string, search, anchorsearch, stringmatch and token.
// The pieces they return are intervals sharing the operand's bytes.
#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "ops/file_access.h"
#include "ops/op_stack.h"

namespace {

// Creates zero-filled strings, searches and matches existing ones, and reads tokens from them. The
// operators that take a string check its type and read access first. The searches and token then
// describe each piece as an offset and a length, with no bytes copied, and put the pieces back
// into the operand slots under a boolean. On a miss only false replaces the top entry, so a caller
// must test the boolean before it counts the values below.
int readable_string(const ref* r) {
  if (!r_has_type(r, t_string)) return e_typecheck;
  return r_readable(r) ? 0 : e_invalidaccess;
}

// The interval [start, start + length) of string s, with s's attributes.
ref substring(const ref* s, unsigned start, unsigned length, uint16_t extra_attrs = 0) {
  // Nothing is checked here: the caller must keep start + length within s.
  ref r;
  make_tasv(&r, s->type_attrs | extra_attrs, static_cast<uint16_t>(length), s->value + start);
  return r;
}

// Position of the first occurrence of seek in text, or -1.
long find_bytes(const uint8_t* text, unsigned length, const uint8_t* seek, unsigned n) {
  // An empty seek matches at the start, and seek[0] is not read for it.
  if (n == 0) return 0;
  // Keeps the unsigned length - n below from wrapping.
  if (n > length) return -1;
  const uint8_t* last = text + (length - n);
  for (const uint8_t* p = text; p <= last; ++p) {
    // memchr jumps to the next possible start. The bound stops at last, so memcmp cannot read past
    // the text: with 5 bytes and a seek of 2, last is offset 3.
    p = static_cast<const uint8_t*>(std::memchr(p, seek[0], last - p + 1));
    if (!p) return -1;
    if (std::memcmp(p, seek, n) == 0) return p - text;
  }
  return -1;
}

int zstring(ref* op) {
  if (!r_has_type(op, t_integer)) return e_typecheck;
  // A string ref holds its size in 16 bits, so 65535 is the longest string.
  if (op->value > 0xFFFF) return e_rangecheck;
  unsigned n = op->value;
  auto* bytes = static_cast<uint8_t*>(alloc_get(n, 1, "string"));
  // Null means failure only when bytes were asked for.
  if (!bytes && n) return e_VMerror;
  if (n) std::memset(bytes, 0, n);
  make_tasv(op, ta_string, static_cast<uint16_t>(n), vm_off(bytes));
  return 0;
}

int zanchorsearch(ref* op) {
  YV_TRY(readable_string(op - 1));
  YV_TRY(readable_string(op));
  ref* str = op - 1;
  unsigned n = op->size;
  // The length test comes first, so memcmp stays inside str.
  if (n > str->size || (n && std::memcmp(str_bytes(str), str_bytes(op), n) != 0)) {
    make_bool(op, false);
    return 0;
  }
  *op = substring(str, 0, n, a_marker);
  *str = substring(str, n, str->size - n);
  return push_bool(op, true);
}

int zsearch(ref* op) {
  YV_TRY(readable_string(op - 1));
  YV_TRY(readable_string(op));
  ref* str = op - 1;
  // Both operand slots are overwritten before the last piece is cut, so the cuts use this copy.
  // For (abbc) (bb), pos is 1: the match is bb, the rest c, and the part before it a.
  ref whole = *str;
  unsigned n = op->size;
  long at = find_bytes(str_bytes(str), str->size, str_bytes(op), n);
  if (at < 0) {
    make_bool(op, false);
    return 0;
  }
  unsigned pos = static_cast<unsigned>(at);
  *op = substring(&whole, pos, n, a_marker);
  *str = substring(&whole, pos + n, whole.size - pos - n);
  if (!os_room(op, 2)) return e_stackoverflow;
  op[1] = substring(&whole, 0, pos);
  make_bool(op + 2, true);
  stk.osp = op + 2;
  return 0;
}

int zstringmatch(ref* op) {
  YV_TRY(readable_string(op));
  const uint8_t* pattern = str_bytes(op);
  unsigned plength = op->size;
  ref* subject = op - 1;
  bool result;
  if (r_has_type(subject, t_name)) {
    const name_record* n = name_rec(subject);
    result = string_match(name_text(n), n->length, pattern, plength);
  } else if (r_has_type(subject, t_string)) {
    if (!r_readable(subject)) return e_invalidaccess;
    result = string_match(str_bytes(subject), subject->size, pattern, plength);
  } else {
    // An object that is neither a name nor a string matches only the pattern of a single asterisk.
    result = plength == 1 && pattern[0] == '*';
  }
  make_bool(subject, result);
  stk.osp = op - 1;
  return 0;
}

int string_token(ref* op) {
  YV_TRY(readable_string(op));
  if (op->size == 0) {
    make_bool(op, false);
    return 0;
  }
  stream s;
  uint8_t* bytes = str_bytes(op);
  stream_open_string_read(&s, bytes, op->size);
  ref token;
  int code = scan_token(&s, true, &token);
  if (code < 0) return code;
  if (code == 1) {
    make_bool(op, false);
    return 0;
  }
  if (!os_room(op, 2)) return e_stackoverflow;
  // The position is that of the last byte read, hence the + 1: at bytes + 2, three bytes are
  // consumed and the remainder starts at offset 3.
  auto consumed = static_cast<unsigned>(s.position + 1 - bytes);
  *op = substring(op, consumed, op->size - consumed, a_marker);
  op[1] = token;
  make_bool(op + 2, true);
  stk.osp = op + 2;
  return 0;
}

int ztoken(ref* op) {
  if (r_has_type(op, t_file)) return file_token(op);
  return string_token(op);
}

}  // namespace

extern const op_def string_ops[] = {
    {"2anchorsearch", zanchorsearch}, {"2search", zsearch}, {"1string", zstring},
    {"2stringmatch", zstringmatch},   {"1token", ztoken},   op_table_end(),
};
