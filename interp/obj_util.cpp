/*
 * Compares, matches, copies and converts objects on behalf of the operators. Functions that can
 * fail with an error code return it as a negative number, which leaves zero and positive results
 * free to carry information, as real_param and real_params do. Changes to existing refs go through
 * ref_store or are logged by write_matrix beforehand, while refcpy_new and refset_null write
 * directly and set the stored attributes themselves.
 */
#include "interp/obj_util.h"

#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/name.h"

namespace {

bool name_equals_string(const ref* name, const ref* str) {
  const name_record* n = name_rec(name);
  return n->length == str->size && std::memcmp(name_text(n), str_bytes(str), str->size) == 0;
}

}  // namespace

// Op_array operators count as operators here, and both are compared by index. An integer and a
// real are compared as floats, so the integer 16777217 rounds to 16777216 and equals the real
// 16777216.0. A name and a string are equal when their bytes are.
bool obj_eq(const ref* a, const ref* b) {
  unsigned ta_ = r_btype(a), tb = r_btype(b);
  if (ta_ == t_oparray) ta_ = t_operator;
  if (tb == t_oparray) tb = t_operator;
  if (ta_ != tb) {
    if (ta_ == t_integer && tb == t_real) return static_cast<float>(r_int(a)) == r_real(b);
    if (ta_ == t_real && tb == t_integer) return r_real(a) == static_cast<float>(r_int(b));
    if (ta_ == t_name && tb == t_string) return name_equals_string(a, b);
    if (ta_ == t_string && tb == t_name) return name_equals_string(b, a);
    return false;
  }
  switch (ta_) {
    case t_array:
    case t_mixedarray:
    case t_shortarray:
      // Arrays are equal when they share the same storage, length and kind. The elements are not
      // compared, so two separate arrays with equal contents differ.
      return a->value == b->value && a->size == b->size && r_type(a) == r_type(b);
    case t_boolean:
      return r_bool(a) == r_bool(b);
    case t_mark:
    case t_null:
      return true;
    case t_operator:
      return a->size == b->size;
    case t_real:
      return r_real(a) == r_real(b);
    case t_string:
      return bytes_compare(str_bytes(a), a->size, str_bytes(b), b->size) == 0;
    case t_color:
      return std::memcmp(vm_ptr(a->value), vm_ptr(b->value), 8) == 0;
    default:
      // Names end up here: each is interned once, so equal offsets mean equal text. Dictionaries
      // are compared by identity, integers by value.
      return a->value == b->value;
  }
}

int bytes_compare(const uint8_t* a, unsigned la, const uint8_t* b, unsigned lb) {
  unsigned n = la < lb ? la : lb;
  int c = n ? std::memcmp(a, b, n) : 0;
  if (c) return c < 0 ? -1 : 1;
  // With the common part equal, the shorter one sorts first: "ab" comes before "abc".
  return la < lb ? -1 : la > lb ? 1 : 0;
}

// "*" stands for any run of bytes, "?" for one byte, and a backslash makes the next byte literal.
// Only the latest star is ever retried. For "*ab" on "aab", the first try fails at the second "a",
// so matching resumes at text position 1 and succeeds.
bool string_match(const uint8_t* text, unsigned length, const uint8_t* pattern, unsigned plength) {
  unsigned t = 0, p = 0;
  // Where to resume after the last "*": pattern just past it, text one further.
  bool have_star = false;
  unsigned star_p = 0, star_t = 0;
  for (;;) {
    if (p == plength) return true;
    uint8_t pc = pattern[p];
    if (pc == '*') {
      have_star = true;
      star_p = ++p;
      star_t = t;
      continue;
    }
    // Tested after the star case, so a star at the end of the pattern can still match an empty
    // run.
    if (t == length) return false;
    bool ok;
    if (pc == '?') {
      ok = true;
      ++p;
    } else {
      if (pc == '\\') {
        if (++p == plength) return true;
        pc = pattern[p];
      }
      ok = text[t] == pc;
      ++p;
    }
    if (ok) {
      ++t;
      continue;
    }
    if (!have_star) return false;
    p = star_p;
    t = ++star_t;
  }
}

void refcpy_logged(ref* dest, const ref* src, unsigned count, const char* client) {
  // When dest starts inside the source range, copying runs from the last ref down; going upwards
  // would overwrite source refs not yet copied.
  if (dest > src && dest < src + count) {
    for (unsigned i = count; i-- > 0;) ref_store(&dest[i], &src[i], client);
  } else {
    for (unsigned i = 0; i < count; ++i) ref_store(&dest[i], &src[i], client);
  }
}

// No old value is logged, so dest must be storage that restore need not put back, such as a fresh
// block. Copying runs upwards, so dest must not start inside the source range.
void refcpy_new(ref* dest, const ref* src, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    dest[i] = src[i];
    dest[i].type_attrs = stored_attrs(src[i].type_attrs);
  }
}

// Whole refs copied from one made beforehand, which the compiler turns into
// wide stores (a field at a time, the save bit read again after each store,
// was most of the work of making a dictionary).
void refset_null(ref* dest, unsigned count) {
  ref null_ref;
  make_null(&null_ref, save_bits.stored_bit);
  for (unsigned i = 0; i < count; ++i) std::memcpy(&dest[i], &null_ref, sizeof(ref));
}

// Returns 1 for an integer and 0 for a real, which real_params gathers into its mask and
// read_matrix uses to see what needs converting.
int real_param(const ref* r, float* out) {
  if (r_has_type(r, t_integer)) {
    *out = static_cast<float>(r_int(r));
    return 1;
  }
  if (r_has_type(r, t_real)) {
    *out = r_real(r);
    return 0;
  }
  return e_typecheck;
}

int real_params(const ref* op, int n, float* out) {
  int mask = 0;
  for (int i = 0; i < n; ++i) {
    int code = real_param(op - (n - 1) + i, &out[i]);
    if (code < 0) return code;
    // Operands 1 2.5 3 give codes 1, 0 and 1, hence the mask 1 + 4 = 5.
    mask |= code << i;
  }
  return mask;
}

// Copies the six elements to out6 with integers turned into reals; the array itself is unchanged.
// On a typecheck for an element, out6 is already partly filled.
int read_matrix(const ref* r, ref* out6) {
  if (!r_has_type(r, t_array)) return e_typecheck;
  if (r->size != 6) return e_rangecheck;
  if (!(r->type_attrs & a_read)) return e_invalidaccess;
  const ref* e = array_elements(r);
  for (int i = 0; i < 6; ++i) {
    out6[i] = e[i];
    float v;
    int code = real_param(&out6[i], &v);
    if (code < 0) return code;
    if (code == 1) make_real(&out6[i], v);
  }
  return 0;
}

// Stores no elements: it checks the array and logs the old values where needed, so that the caller
// can then write the six refs directly. It must therefore run before the first of those writes.
int write_matrix(ref* r) {
  if (!r_has_type(r, t_array)) return e_typecheck;
  if (!(r->type_attrs & a_write)) return e_invalidaccess;
  if (r->size != 6) return e_rangecheck;
  ref* e = array_elements(r);
  for (int i = 0; i < 6; ++i)
    if (alloc_must_log(&e[i])) alloc_save_change(&e[i], "write_matrix");
  return 0;
}

int string_from_text(const char* text, ref* out, const char* client) {
  size_t n = std::strlen(text);
  // A string's size field has 16 bits, so a longer text would lose the top of its length.
  if (n > 0xFFFF) return e_limitcheck;
  auto* bytes = static_cast<uint8_t*>(alloc_get(static_cast<unsigned>(n), 1, client));
  if (!bytes) return e_VMerror;
  std::memcpy(bytes, text, n);
  make_tasv(out, ta_string | save_bits.stored_bit, static_cast<uint16_t>(n), vm_off(bytes));
  return 0;
}

// The extra byte holds the terminator. A zero byte within the string is copied too, and C
// functions will see the text end there. Returns null when the allocation fails.
char* text_from_string(const ref* str, const char* client) {
  auto* text = static_cast<char*>(alloc_get(str->size + 1u, 1, client));
  if (!text) return nullptr;
  std::memcpy(text, str_bytes(str), str->size);
  text[str->size] = 0;
  return text;
}
