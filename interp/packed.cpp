/*
 * Builds packed arrays and reads the elements of plain and packed ones. make_packed_array stores
 * elements as 2-byte words where pack_word finds a form and as whole refs otherwise, realigning
 * through expand_tail, and the outcome decides the array type. array_get relies on that type: it
 * indexes plain and short arrays directly and walks mixed ones with packed_skip, so its cost there
 * grows with the index.
 */
#include "interp/packed.h"

#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/op_registry.h"
#include "interp/packed_word.h"
#include "interp/vm_arena.h"

namespace {

constexpr int32_t packed_int_min = -packed_int_bias;
constexpr int32_t packed_int_max = packed_int_bias - 1;
constexpr unsigned packed_name_max = 16382;
constexpr unsigned packed_op_max = 8191;
constexpr unsigned whole_refs_align = sizeof(ref) / sizeof(uint16_t);  // words per 8 bytes

bool is_operator_type(unsigned t) {
  return t == t_operator || t == t_oparray || (t >= t_inline_add && t <= t_inline_sub);
}

// The 2-byte form of r, when it has one.
bool pack_word(const ref* r, uint16_t* w) {
  unsigned t = r_type(r);
  if (t == t_integer) {
    // For -1 the word is 0x6000 + 4095 = 0x6FFF, and decoding takes the 4096 off again. Values
    // outside -4096 to 4095 stay whole refs.
    int32_t v = r_int(r);
    if (v < packed_int_min || v > packed_int_max) return false;
    *w = static_cast<uint16_t>(packed_int + (v + packed_int_bias));
    return true;
  }
  if (t == t_name) {
    unsigned index = name_rec(r)->index;
    if (index > packed_name_max) return false;
    *w = static_cast<uint16_t>((r_is_exec(r) ? packed_exec_name : packed_lit_name) + index);
    return true;
  }
  // Internal operators have size 0 and keep their index in value, which the word cannot carry, so
  // they stay whole. Inlined operators come back from a word as plain t_operator refs.
  if (is_operator_type(t) && r_is_exec(r) && r->size >= 1 && r->size <= packed_op_max) {
    *w = static_cast<uint16_t>(packed_op + r->size);
    return true;
  }
  return false;
}

void put_word(uint8_t* p, uint16_t w) { std::memcpy(p, &w, sizeof w); }

void put_whole(uint8_t* p, const ref* r) {
  ref whole = *r;
  whole.type_attrs = stored_attrs(r->type_attrs);
  std::memcpy(p, &whole, sizeof whole);
}

// A whole ref must start 8-byte aligned: the last (run mod 4) words written
// since the previous whole ref go back to whole refs first.
unsigned expand_tail(uint8_t* block, unsigned off, unsigned run) {
  unsigned back = run % whole_refs_align;
  ref tail[whole_refs_align];
  off -= back * sizeof(uint16_t);
  // With run 5 and off 10, one word moves: off drops to 8, and its whole ref ends at 16. All the
  // words are read first, as the first 8-byte write would cover the ones after it.
  for (unsigned k = 0; k < back; ++k) packed_get(block + off + k * sizeof(uint16_t), &tail[k]);
  for (unsigned k = 0; k < back; ++k, off += sizeof(ref)) put_whole(block + off, &tail[k]);
  return off;
}

}  // namespace

int make_packed_array(const ref* first, unsigned n, ref* out, const char* client) {
  auto* block = static_cast<uint8_t*>(alloc_get(n, sizeof(ref), client));
  if (!block) return e_VMerror;
  unsigned off = 0, run = 0;
  bool mixed = false;
  for (unsigned i = 0; i < n; ++i) {
    uint16_t w;
    if (pack_word(&first[i], &w)) {
      put_word(block + off, w);
      off += sizeof w;
      ++run;
      continue;
    }
    off = expand_tail(block, off, run);
    put_whole(block + off, &first[i]);
    off += sizeof(ref);
    run = 0;
    mixed = true;
  }
  // Sizes are counted in 2-byte words: five small integers shrink from 20 to 5. The result is
  // built from the returned pointer, not the first one.
  block = static_cast<uint8_t*>(
      alloc_shrink(block, n * whole_refs_align, off / sizeof(uint16_t), sizeof(uint16_t), client));
  make_tasv(out, ta(mixed ? t_mixedarray : t_shortarray, a_readonly) | save_bits.stored_bit,
            static_cast<uint16_t>(n), vm_off(block));
  return 0;
}

const uint8_t* packed_get(const uint8_t* p, ref* out) { return packed_element_read(p, out); }

const uint8_t* packed_skip(const uint8_t* p, unsigned n) {
  for (; n; --n) p += packed_word_at(p) >= packed_min_short ? sizeof(uint16_t) : sizeof(ref);
  return p;
}

int array_get(const ref* container, int32_t index, ref* out) {
  unsigned t = r_type(container);
  if (t != t_array && t != t_mixedarray && t != t_shortarray) return e_typecheck;
  if (index < 0 || static_cast<uint32_t>(index) >= container->size) return e_rangecheck;
  const uint8_t* base = vm_ptr(container->value);
  auto i = static_cast<unsigned>(index);
  if (t == t_array)
    *out = reinterpret_cast<const ref*>(base)[i];
  else if (t == t_shortarray)
    packed_get(base + i * sizeof(uint16_t), out);
  else
    packed_get(packed_skip(base, i), out);
  return 0;
}
