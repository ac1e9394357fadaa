// The interpreter object.
//
// A ref is 8 bytes, the same on every platform:
//
//   byte  0      1      2      3      4      5      6      7
//       +-------------+-------------+---------------------------+
//       | type_attrs  |    size     |          value            |
//       +-------------+-------------+---------------------------+
//
//   type_attrs  bit  0   m  reserved
//               bit  1   n  save-recorded (see save.h)
//               bit  2   s  reserved marker
//               bit  3   w  write access
//               bit  4   r  read access
//               bit  5   x  execute access
//               bit  6   e  executable
//               bits 7-11   type code
//               bits 12-15  zero in every valid ref
//   size        element count (arrays, strings), operator index (operators)
//   value       arena offset, 32-bit integer, IEEE single, or boolean
//
// Pointers are 32-bit offsets into the VM arena (vm_arena.h); 0 is null.
// The loop dispatches on type_attrs >> 5 = type * 4 + executable * 2 + x.
#pragma once

#include <bit>
#include <cassert>
#include <cstdint>

struct ref {
  uint16_t type_attrs;
  uint16_t size;
  uint32_t value;
};
static_assert(sizeof(ref) == 8, "a ref is exactly 8 bytes");

enum ref_type : uint16_t {
  t_array = 0,
  t_boolean = 1,
  t_dict = 2,
  t_file = 3,
  t_fontid = 4,
  t_integer = 5,
  t_mark = 6,
  t_name = 7,
  t_null = 8,
  t_operator = 9,
  t_real = 10,
  t_save = 11,
  t_string = 12,
  t_mixedarray = 13,
  t_shortarray = 14,
  t_color = 15,
  t_device = 16,
  t_oparray = 17,
  t_inline_add = 18,
  t_inline_dup = 19,
  t_inline_exch = 20,
  t_inline_get = 21,
  t_inline_ifelse = 22,
  t_inline_le = 23,
  t_inline_pop = 24,
  t_inline_put = 25,
  t_inline_sub = 26,
};

constexpr uint16_t a_recorded = 0x02;
constexpr uint16_t a_marker = 0x04;
constexpr uint16_t a_write = 0x08;
constexpr uint16_t a_read = 0x10;
constexpr uint16_t a_execute = 0x20;
constexpr uint16_t a_executable = 0x40;
constexpr uint16_t a_access = 0x38;
constexpr uint16_t a_readonly = 0x30;
constexpr uint16_t a_execonly = 0x20;

constexpr uint16_t type_mask = 0xF80;
constexpr uint16_t type_shift = 7;

constexpr uint16_t ta(ref_type t, uint16_t attrs = 0) {
  return static_cast<uint16_t>((t << type_shift) | attrs);
}

// Standard type_attrs values.
constexpr uint16_t ta_array = 0x38;
constexpr uint16_t ta_proc = 0x78;
constexpr uint16_t ta_string = 0x638;
constexpr uint16_t ta_string_ro = 0x630;
constexpr uint16_t ta_name_lit = 0x380;
constexpr uint16_t ta_name_exec = 0x3C0;
constexpr uint16_t ta_operator = 0x4C0;
constexpr uint16_t ta_oparray = 0x8C0;
constexpr uint16_t ta_null = 0x400;
constexpr uint16_t ta_null_exec = 0x440;
constexpr uint16_t ta_integer = 0x280;
constexpr uint16_t ta_real = 0x500;
constexpr uint16_t ta_boolean = 0x80;
constexpr uint16_t ta_mark = 0x300;
constexpr uint16_t ta_save = 0x580;
constexpr uint16_t ta_color = 0x780;
constexpr uint16_t ta_device = 0x800;
constexpr uint16_t ta_dict = 0x138;
constexpr uint16_t ta_guard = 0xFF80;  // below the operand stack: no valid type

// ---- accessors --------------------------------------------------------------

inline unsigned r_type(const ref* r) { return (r->type_attrs & type_mask) >> type_shift; }
inline bool r_has_type(const ref* r, ref_type t) {
  return (r->type_attrs & type_mask) == (t << type_shift);
}
// Type for every purpose but the loop: inlined operators are operators.
inline unsigned r_btype(const ref* r) {
  unsigned t = r_type(r);
  return t >= t_inline_add && t <= t_inline_sub ? unsigned{t_operator} : t;
}
inline bool r_is_exec(const ref* r) { return r->type_attrs & a_executable; }
inline bool r_has_attr(const ref* r, uint16_t a) { return (r->type_attrs & a) == a; }
inline bool r_readable(const ref* r) { return r->type_attrs & a_read; }
inline bool r_writable(const ref* r) { return r->type_attrs & a_write; }
inline void r_clear_attr(ref* r, uint16_t a) { r->type_attrs &= static_cast<uint16_t>(~a); }
inline bool r_is_array_like(const ref* r) {
  unsigned t = r_type(r);
  return t == t_array || t == t_mixedarray || t == t_shortarray;
}
inline bool r_is_packed(const ref* r) {
  unsigned t = r_type(r);
  return t == t_mixedarray || t == t_shortarray;
}
inline bool r_is_proc(const ref* r) {
  return r_is_array_like(r) && r_has_attr(r, a_executable | a_execute);
}
inline bool r_is_number(const ref* r) { return r_has_type(r, t_integer) || r_has_type(r, t_real); }

// The value accessors check the type in builds with assertions on: reading
// a real as an integer gives garbage, not an error.
inline int32_t r_int(const ref* r) {
  assert(r_has_type(r, t_integer));
  return static_cast<int32_t>(r->value);
}
inline float r_real(const ref* r) {
  assert(r_has_type(r, t_real));
  return std::bit_cast<float>(r->value);
}
inline bool r_bool(const ref* r) {
  assert(r_has_type(r, t_boolean));
  return (r->value & 0xFFFF) != 0;
}

// Every constructor sets all three fields: a ref is copied and compared whole.
inline void make_int(ref* r, int32_t v, uint16_t save_bit = 0) {
  r->type_attrs = ta_integer | save_bit;
  r->size = 0;
  r->value = static_cast<uint32_t>(v);
}
inline void make_real(ref* r, float v, uint16_t save_bit = 0) {
  r->type_attrs = ta_real | save_bit;
  r->size = 0;
  r->value = std::bit_cast<uint32_t>(v);
}
inline void make_bool(ref* r, bool v) {
  r->type_attrs = ta_boolean;
  r->size = 0;
  r->value = v ? 1 : 0;
}
inline void make_null(ref* r, uint16_t save_bit = 0) {
  r->type_attrs = ta_null | save_bit;
  r->size = 0;
  r->value = 0;
}
inline void make_mark(ref* r) {
  r->type_attrs = ta_mark;
  r->size = 0;
  r->value = 0;
}
inline void make_tasv(ref* r, uint16_t type_attrs, uint16_t size, uint32_t value) {
  r->type_attrs = type_attrs;
  r->size = size;
  r->value = value;
}
// Numeric value of an integer or real ref as a double.
inline double r_number(const ref* r) {
  return r_has_type(r, t_integer) ? static_cast<double>(r_int(r)) : r_real(r);
}

// ---- packed elements ----------------------------------------------------------
// A word above 0x3FFF begins a 2-byte element:
//   010 + 13 bits  executable operator (index)
//   011 + 13 bits  integer, value = bits - 4096
//   10  + 14 bits  literal name (index)
//   11  + 14 bits  executable name (index)
// Otherwise the word is the type_attrs of a whole 8-byte ref.
constexpr uint16_t packed_min_short = 0x4000;
constexpr uint16_t packed_op = 0x4000;
constexpr uint16_t packed_int = 0x6000;
constexpr uint16_t packed_lit_name = 0x8000;
constexpr uint16_t packed_exec_name = 0xC000;
constexpr int packed_int_bias = 4096;
