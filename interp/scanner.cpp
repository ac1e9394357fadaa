// The scanner.
//
// scan_token reads one object. Names and numbers that lie whole in the
// stream's buffer are taken in place: the collecting loop walks the buffer
// with a local pointer and a class table, and nothing is copied or allocated
// for them. Only a token that reaches the end of the buffer while more input
// may follow is copied to a scratch buffer before the stream refills; string
// literals are always collected in one (it becomes the string's storage).
//
// Procedures are assembled in the free operand-stack slots above stk.osp:
// `{` takes a slot for the procedure, which remembers in its size field where
// the enclosing procedure's elements begin (0 for the outermost); elements
// follow in the next slots; `}` turns the slots from the first element to the
// last into an array (or a packed array) stored in the procedure's own slot,
// which thereby becomes an element of the enclosing procedure.
#include "interp/scanner.h"

#include <cfloat>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/packed.h"
#include "interp/scan_build.h"
#include "interp/scan_prescanned.h"
#include "interp/stacks.h"
#include "interp/vm_arena.h"

bool scan_level2_syntax = false;
bool scan_keep_immediate = false;

namespace {

// Character classes: 0-35 digit values (0-9, a-z, A-Z), then these.
constexpr uint8_t c_regular = 100;
constexpr uint8_t c_white = 101;
constexpr uint8_t c_delim = 102;
constexpr uint8_t c_eof = 103;

struct scanner_state {
  uint8_t classes[257];  // entry c + 1; entry 0 is end of file
  ref* packing;          // the packing flag, a slot in VM
};
scanner_state scanner;

const uint8_t* const char_class = scanner.classes + 1;

constexpr unsigned max_token = 65535;
constexpr unsigned string_scratch = 100;

const float pow10_single[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f};
const double pow10_neg_double[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6};

bool is_token_char(int c) { return char_class[c] <= c_regular; }
bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// A delimiter is left for the next call by stepping back over it.
void put_back(stream* s) { --s->position; }

// A carriage return that ended something swallows a line feed right after it.
void swallow_lf(stream* s) {
  int c = stream_getc(s);
  if (c >= 0 && c != '\n') put_back(s);
}

// ---- scratch buffers -------------------------------------------------------------

struct scratch {
  uint8_t* base = nullptr;
  unsigned size = 0;
  unsigned used = 0;
};

int scratch_open(scratch* b, unsigned size) {
  b->base = static_cast<uint8_t*>(alloc_get(size, 1, "scanner"));
  if (!b->base) return e_VMerror;
  b->size = size;
  b->used = 0;
  return 0;
}

int scratch_grow(scratch* b) {
  if (b->size >= max_token) return e_limitcheck;
  unsigned size = b->size >= 32767 ? max_token : b->size * 2;
  auto* p = static_cast<uint8_t*>(alloc_grow(b->base, b->size, size, 1, "scanner"));
  if (!p) return e_VMerror;
  b->base = p;
  b->size = size;
  return 0;
}

int scratch_put(scratch* b, int c) {
  if (b->used == b->size) YV_TRY(scratch_grow(b));
  b->base[b->used++] = static_cast<uint8_t>(c);
  return 0;
}

void scratch_release(scratch* b) {
  if (b->base) alloc_free(b->base, b->size, 1, "scanner");
  b->base = nullptr;
}

// ---- tokens ----------------------------------------------------------------------

struct token_text {
  const uint8_t* text;
  unsigned length;
  int terminator;  // the character that ended the token, -1 at end of file
  scratch copy;    // holds the text when it crossed the buffer end
};

void end_token(stream* s, token_text* t, int c) {
  t->terminator = c;
  if (char_class[c] == c_delim) put_back(s);
}

// The token [start, end) reached the end of the buffer and the stream has
// more to give: it moves to a scratch buffer before the refill.
int collect_across(stream* s, const uint8_t* start, unsigned have, token_text* t) {
  unsigned size = have > 9 ? 2 * have : 20;
  YV_TRY(scratch_open(&t->copy, size < max_token ? size : max_token));
  std::memcpy(t->copy.base, start, have);
  t->copy.used = have;
  int c;
  while (is_token_char(c = stream_getc(s))) {
    int code = scratch_put(&t->copy, c);
    if (code < 0) {
      scratch_release(&t->copy);
      return code;
    }
  }
  t->text = t->copy.base;
  t->length = t->copy.used;
  end_token(s, t, c);
  return 0;
}

// Collects a name or number token whose first character has just been read.
// A white-space terminator is consumed, a delimiter put back.
inline int collect(stream* s, token_text* t) {
  const uint8_t* start = s->position;
  const uint8_t* p = start + 1;
  const uint8_t* end = s->limit + 1;
  while (p < end && char_class[*p] <= c_regular) ++p;
  if (p < end) {
    s->position = const_cast<uint8_t*>(p);
    t->text = start;
    t->length = static_cast<unsigned>(p - start);
    end_token(s, t, *p);
    return 0;
  }
  s->position = const_cast<uint8_t*>(p - 1);
  if (s->end_flag) {
    t->text = start;
    t->length = static_cast<unsigned>(p - start);
    t->terminator = -1;
    return 0;
  }
  return collect_across(s, start, static_cast<unsigned>(p - start), t);
}

// Enters the token as a name; a token from a scratch buffer gives the buffer
// back, which succeeds in reclaiming it when the name needs no new text.
int token_name(token_text* t, ref* out, uint16_t attrs) {
  int code = 0;
  if (!t->copy.base || name_ref(t->text, t->length, out, name_lookup) < 0)
    code = name_ref(t->text, t->length, out, name_copy);
  scratch_release(&t->copy);
  if (code < 0) return code;
  out->type_attrs |= attrs | save_bits.stored_bit;
  return 0;
}

// An immediately evaluated name: a name that was never entered cannot be
// defined, so the lookup enters nothing. Kept as a name for the pre-scanner.
int immediate_name(token_text* t, ref* out) {
  if (scan_keep_immediate) {
    YV_TRY(token_name(t, out, 0));
    out->type_attrs |= scan_immediate_mark;
    return 0;
  }
  ref name;
  int code = name_ref(t->text, t->length, &name, name_lookup);
  scratch_release(&t->copy);
  if (code < 0) return e_undefined;
  return scan_immediate_value(&name, out);
}

// After "/" (or "//"): the literal name, or the value of an immediate one.
// With the dictionary brackets on: whether the next character repeats c (it
// is then consumed); any other character is left for the caller.
bool next_doubles(stream* s, int c) {
  if (!scan_level2_syntax) return false;
  int next = stream_getc(s);
  if (next == c) return true;
  if (next >= 0) put_back(s);
  return false;
}

// "/" then "<" or ">": the name "<<" or ">>" when the bracket is doubled,
// else the empty name with the bracket put back. Putting back both bytes
// needs them in one buffer; across a refill that cannot be, and only the
// empty name followed by a hexadecimal string there is refused.
int slash_bracket(stream* s, int c, token_text* t) {
  bool refills = s->position >= s->limit;
  int next = stream_getc(s);
  if (next == c) {
    t->length = 2;
    return 0;
  }
  if (next >= 0) {
    if (refills) return e_syntaxerror;
    put_back(s);
  }
  put_back(s);
  return 0;
}

int scan_slash(stream* s, ref* out) {
  int c = stream_getc(s);
  bool immediate = c == '/';
  if (immediate) c = stream_getc(s);
  uint8_t pair[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c)};
  token_text t{pair, 0, -1, {}};
  switch (char_class[c]) {
    case c_white:
      if (c == '\r') swallow_lf(s);
      break;
    case c_delim:
      if (c == '[' || c == ']')
        t.length = 1;
      else if ((c == '<' || c == '>') && scan_level2_syntax)
        YV_TRY(slash_bracket(s, c, &t));
      else
        put_back(s);
      break;
    case c_eof:
      break;
    default:
      YV_TRY(collect(s, &t));
  }
  YV_TRY(immediate ? immediate_name(&t, out) : token_name(&t, out, 0));
  if (t.terminator == '\r') swallow_lf(s);
  return 0;
}

// A token that starts like a number: the number, or else an executable name.
int scan_numeric(stream* s, ref* out) {
  token_text t{};
  YV_TRY(collect(s, &t));
  int code = scan_number(t.text, t.length, out);
  if (code == e_syntaxerror) {
    code = token_name(&t, out, a_executable);
  } else {
    scratch_release(&t.copy);
  }
  if (code < 0) return code;
  if (t.terminator == '\r') swallow_lf(s);
  return 0;
}

int bracket_name(int c, ref* out) {
  auto byte = static_cast<uint8_t>(c);
  YV_TRY(name_ref(&byte, 1, out, name_copy));
  out->type_attrs |= a_executable | save_bits.stored_bit;
  return 0;
}

// "<<" or ">>" (doubled c) as an executable name; 1 when c is not doubled.
int doubled_bracket(stream* s, int c, ref* out) {
  if (!next_doubles(s, c)) return 1;
  const uint8_t text[2] = {static_cast<uint8_t>(c), static_cast<uint8_t>(c)};
  YV_TRY(name_ref(text, 2, out, name_copy));
  out->type_attrs |= a_executable | save_bits.stored_bit;
  return 0;
}

int scan_name(stream* s, ref* out) {
  token_text t{};
  YV_TRY(collect(s, &t));
  YV_TRY(token_name(&t, out, a_executable));
  if (t.terminator == '\r') swallow_lf(s);
  return 0;
}

int make_string(scratch* b, ref* out) {
  auto* bytes =
      static_cast<uint8_t*>(alloc_shrink(b->base, b->size, b->used, 1, "scanner(string)"));
  make_tasv(out, ta_string | save_bits.stored_bit, static_cast<uint16_t>(b->used), vm_off(bytes));
  return 0;
}

bool is_octal(int c) { return c >= '0' && c <= '7'; }

constexpr int escape_continuation = -1000;  // a backslash before a line end

// The escape after a backslash: the byte to store, escape_continuation to
// store nothing, or syntaxerror at end of file.
int string_escape(stream* s) {
  int c = stream_getc(s);
  switch (c) {
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case '\n':
      return escape_continuation;
    case '\r':
      swallow_lf(s);
      return escape_continuation;
    case -1:
      return e_syntaxerror;
    default:
      break;
  }
  if (!is_octal(c)) return c;
  int value = c - '0';
  for (int i = 1; i < 3; ++i) {
    c = stream_getc(s);
    if (!is_octal(c)) {
      if (c >= 0) put_back(s);
      break;
    }
    value = value * 8 + (c - '0');
  }
  return value & 0xFF;
}

// The body of a string literal after "(".
int scan_string(stream* s, ref* out) {
  scratch b;
  YV_TRY(scratch_open(&b, string_scratch));
  int depth = 1;
  for (;;) {
    int c = stream_getc(s);
    switch (c) {
      case -1:
        return e_syntaxerror;
      case '(':
        ++depth;
        break;
      case ')':
        if (--depth == 0) return make_string(&b, out);
        break;
      case '\r':
        swallow_lf(s);
        c = '\n';
        break;
      case '\\':
        c = string_escape(s);
        if (c == escape_continuation) continue;
        if (c < 0) return c;
        break;
      default:
        break;
    }
    YV_TRY(scratch_put(&b, c));
  }
}

// Only 0-9, a-f and A-F have classes below 16.
int hex_digit(int c) {
  unsigned k = char_class[c];
  return k < 16 ? static_cast<int>(k) : -1;
}

// The body of a hexadecimal string after "<".
int scan_hex_string(stream* s, ref* out) {
  scratch b;
  YV_TRY(scratch_open(&b, string_scratch));
  int high = -1;
  for (;;) {
    int c = stream_getc(s);
    if (char_class[c] == c_white) continue;
    if (c == '>') break;
    int v = hex_digit(c);
    if (v < 0) return e_syntaxerror;
    if (high < 0) {
      high = v;
      continue;
    }
    YV_TRY(scratch_put(&b, high << 4 | v));
    high = -1;
  }
  if (high >= 0) YV_TRY(scratch_put(&b, high << 4));
  return make_string(&b, out);
}

// The first character after white space (consumed), or -1 at the end.
inline int next_visible(stream* s) {
  for (;;) {
    uint8_t* p = s->position;
    uint8_t* end = s->limit;
    while (p < end) {
      int c = *++p;
      if (char_class[c] != c_white) {
        s->position = p;
        return c;
      }
    }
    s->position = p;
    int c = stream_refill(s);
    if (char_class[c] != c_white) return c;
  }
}

// Through the end of the line, or of the input; the buffer is read in place.
inline bool ends_comment(int c) {
  return c <= '\r' && (1u << c & (1u << '\n' | 1u << '\r' | 1u << '\f'));
}
void skip_comment(stream* s) {
  for (;;) {
    uint8_t* p = s->position;
    uint8_t* end = s->limit;
    while (p < end)
      if (ends_comment(*++p)) {
        s->position = p;
        return;
      }
    s->position = p;
    int c = stream_refill(s);
    if (c < 0 || ends_comment(c)) return;
  }
}

// ---- numbers ------------------------------------------------------------------------

struct number_text {
  const uint8_t* p;
  const uint8_t* end;
  bool at_end() const { return p == end; }
  bool next_is(uint8_t c) const { return p < end && *p == c; }
};

unsigned digit_value(const number_text* t) { return char_class[*t->p]; }

// Unsigned digits below base, up to 32 bits (limitcheck beyond).
int read_unsigned(number_text* t, unsigned base, uint32_t* out) {
  uint64_t v = 0;
  for (; !t->at_end() && digit_value(t) < base; ++t->p) {
    v = v * base + digit_value(t);
    if (v > 0xFFFFFFFFu) return e_limitcheck;
  }
  *out = static_cast<uint32_t>(v);
  return 0;
}

// A decimal mantissa: exact while below 2^31, then in floating point.
struct mantissa {
  uint64_t whole = 0;
  double real = 0;
  bool is_real = false;
  double value() const { return is_real ? real : static_cast<double>(whole); }
};

// Fraction digits leave exact arithmetic a little earlier, once the mantissa
// is past 214748362.
void fraction_digit(mantissa* m, unsigned d) {
  if (!m->is_real && m->whole > 214748362) {
    m->is_real = true;
    m->real = static_cast<double>(m->whole);
  }
  if (m->is_real)
    m->real = m->real * 10 + d;
  else
    m->whole = m->whole * 10 + d;
}

void read_integer_part(number_text* t, mantissa* m) {
  for (; !t->at_end() && is_digit(*t->p); ++t->p) {
    unsigned d = *t->p - '0';
    if (m->is_real) {
      m->real = m->real * 10 + d;
    } else if ((m->whole = m->whole * 10 + d) > 2147483647u) {
      m->is_real = true;
      m->real = static_cast<double>(m->whole);
    }
  }
}

int store_real(double v, ref* out) {
  if (v > FLT_MAX || v < -FLT_MAX) return e_limitcheck;
  make_real(out, static_cast<float>(v), save_bits.stored_bit);
  return 0;
}

int scale_real(double v, int exponent, ref* out) {
  for (; exponent > 6; exponent -= 6) v *= 1e6;
  for (; exponent < -6; exponent += 6) v /= 1e6;
  if (exponent >= 0)
    v *= pow10_single[exponent];
  else
    v /= pow10_single[-exponent];
  return store_real(v, out);
}

// "e" or "E" has been seen: the exponent, added to the decimal exponent.
int read_exponent(number_text* t, double v, int exponent, ref* out) {
  ++t->p;
  bool negative = t->next_is('-');
  if (negative || t->next_is('+')) ++t->p;
  uint32_t e;
  YV_TRY(read_unsigned(t, 10, &e));
  if (e >= 1000) return e_limitcheck;
  if (!t->at_end()) return e_syntaxerror;
  exponent += negative ? -static_cast<int>(e) : static_cast<int>(e);
  return scale_real(v, exponent, out);
}

// After ".": fraction digits, then an exponent or the end of the text.
int read_fraction(number_text* t, mantissa m, int sign, ref* out) {
  int digits = 0;
  for (; !t->at_end() && is_digit(*t->p); ++t->p, ++digits) fraction_digit(&m, *t->p - '0');
  double v = sign * m.value();
  if (t->next_is('e') || t->next_is('E')) return read_exponent(t, v, -digits, out);
  if (!t->at_end()) return e_syntaxerror;
  if (digits > 6) return scale_real(v, -digits, out);
  return store_real(v * pow10_neg_double[digits], out);
}

int read_radix(number_text* t, uint64_t base, ref* out) {
  if (base < 2 || base > 36) return e_syntaxerror;
  ++t->p;
  uint32_t v;
  YV_TRY(read_unsigned(t, static_cast<unsigned>(base), &v));
  if (!t->at_end()) return e_syntaxerror;
  make_int(out, static_cast<int32_t>(v), save_bits.stored_bit);
  return 0;
}

void fill_classes() {
  uint8_t* k = scanner.classes + 1;
  for (int c = 0; c < 256; ++c) k[c] = c_regular;
  for (int c = '0'; c <= '9'; ++c) k[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'a'; c <= 'z'; ++c) k[c] = static_cast<uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'Z'; ++c) k[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (uint8_t c : {' ', '\f', '\t', '\n', '\r', '\v', '\x1a', '\0'}) k[c] = c_white;
  for (uint8_t c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'}) k[c] = c_delim;
  scanner.classes[0] = c_eof;
}

}  // namespace

// ---- procedures --------------------------------------------------------------------

int scan_build_proc(const ref* first, unsigned n, ref* out) {
  if (r_bool(scanner.packing)) {
    YV_TRY(make_packed_array(first, n, out, "scanner(packed)"));
    out->type_attrs |= a_executable;
    return 0;
  }
  ref* elements = alloc_refs(n, "scanner(proc)");
  if (!elements) return e_VMerror;
  std::memcpy(elements, first, n * sizeof(ref));
  make_tasv(out, ta_proc | save_bits.stored_bit, static_cast<uint16_t>(n), vm_off(elements));
  return 0;
}

void scan_init() {
  fill_classes();
  scanner.packing = alloc_refs(1, "scan_init");
  if (!scanner.packing) {
    std::fprintf(stderr, "%s(%d): ", "iscan", __LINE__);
    std::fprintf(stderr, "scan_init: out of memory\n");
    fatal_exit(1);
  }
  make_bool(scanner.packing, false);
}

ref* scan_packing_flag() { return scanner.packing; }

// The scratch buffer grows as it would while the literal's bytes arrive.
int scan_make_string(const uint8_t* bytes, unsigned length, ref* out) {
  scratch b;
  YV_TRY(scratch_open(&b, string_scratch));
  while (b.size < length) {
    int code = scratch_grow(&b);
    if (code < 0) {
      scratch_release(&b);
      return code;
    }
  }
  if (length) std::memcpy(b.base, bytes, length);
  b.used = length;
  return make_string(&b, out);
}

// Through the caches the loop's own lookups keep.
int scan_immediate_value(const ref* name, ref* out) {
  ref* slot = dict_known_name_slot(name);
  if (!slot) slot = dict_find_name(name);
  if (!slot) return e_undefined;
  *out = *slot;
  out->type_attrs |= save_bits.stored_bit;
  return 0;
}

int scan_number(const uint8_t* text, unsigned length, ref* out) {
  number_text t{text, text + length};
  int sign = 1;
  bool has_sign = t.next_is('+') || t.next_is('-');
  if (has_sign) sign = *t.p++ == '-' ? -1 : 1;
  mantissa m;
  if (t.at_end() || !is_digit(*t.p)) {
    if (!t.next_is('.') || t.p + 1 == t.end || !is_digit(t.p[1])) return e_syntaxerror;
    ++t.p;
    return read_fraction(&t, m, sign, out);
  }
  read_integer_part(&t, &m);
  if (t.at_end()) {
    if (m.is_real) return store_real(sign * m.real, out);
    make_int(out, sign * static_cast<int32_t>(m.whole), save_bits.stored_bit);
    return 0;
  }
  if (*t.p == '#' && !m.is_real) return has_sign ? e_syntaxerror : read_radix(&t, m.whole, out);
  if (*t.p == '.') {
    ++t.p;
    return read_fraction(&t, m, sign, out);
  }
  if (*t.p == 'e' || *t.p == 'E') return read_exponent(&t, sign * m.value(), 0, out);
  return e_syntaxerror;
}

int scan_token(stream* s, bool /*string_mode*/, ref* out) {
  if (s->prescanned_next) return scan_prescanned_token(s, out);
  proc_builder b{stk.osp, nullptr, 0};
  for (;;) {
    int c = next_visible(s);
    ref* dst = out;
    if (b.depth && c != '}' && c != '{' && c != '%' && c >= 0) YV_TRY(scan_take_slot(&b, &dst));
    int code;
    switch (c) {
      case -1:
        return b.depth ? e_syntaxerror : 1;
      case '%':
        skip_comment(s);
        continue;
      case '(':
        code = scan_string(s, dst);
        break;
      case '<':
        code = doubled_bracket(s, c, dst);
        if (code == 1) code = scan_hex_string(s, dst);
        break;
      case '[':
      case ']':
        code = bracket_name(c, dst);
        break;
      case '{':
        YV_TRY(scan_open_proc(&b));
        continue;
      case '}':
        if (!b.depth) return e_syntaxerror;
        YV_TRY(scan_close_proc(&b));
        if (b.depth) continue;
        *out = *b.top;
        return 0;
      case '>':
        code = doubled_bracket(s, c, dst);
        if (code == 1) return e_syntaxerror;
        break;
      case ')':
        return e_syntaxerror;
      case '/':
        code = scan_slash(s, dst);
        break;
      case '+':
      case '-':
      case '.':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9':
        code = scan_numeric(s, dst);
        break;
      default:
        code = scan_name(s, dst);
        break;
    }
    if (code < 0) return code;
    if (!b.depth) return 0;
  }
}
