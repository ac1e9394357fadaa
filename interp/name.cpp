#include "interp/name.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interp/alloc.h"
#include "interp/errors.h"

name_table* names = nullptr;

namespace {

// One byte of each value: the text of every one-character name. Never
// copying those texts keeps them valid whatever restore reclaims.
uint8_t* single_chars = nullptr;

uint64_t load64(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}
uint64_t load32(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// The top bits of a multiplicative mix: the chain heads are kept few enough
// to stay in cache, so the chains must share the names out evenly. The text
// is taken 8 bytes at a time; the last 1 to 8 bytes in two overlapping
// 4-byte reads (or, below 4, the first, middle and last byte).
unsigned name_chain(const uint8_t* text, unsigned length) {
  constexpr uint64_t mix = 0x9E3779B97F4A7C15u;
  uint64_t h = length;
  unsigned n = length;
  for (; n > 8; n -= 8, text += 8) h = std::rotl((h ^ load64(text)) * mix, 29);
  uint64_t w = 0;
  if (n >= 4)
    w = load32(text) | load32(text + n - 4) << 32;
  else if (n > 0)
    w = text[0] | text[n / 2] << 8 | text[n - 1] << 16;
  return static_cast<unsigned>(((h ^ w) * mix) >> (64 - name_chain_bits));
}

bool alloc_sub_table(unsigned k) {
  void* sub = alloc_get_in(name_sub_size, sizeof(name_record), "name_alloc_sub", alloc_names);
  if (!sub) return false;
  std::memset(sub, 0, name_sub_size * sizeof(name_record));
  names->subs[k] = vm_off(sub);
  return true;
}

void make_name(name_record* r, ref* out) { make_tasv(out, ta_name_lit, 0, vm_off(r)); }

// Stores the text of a new record; the bytes must live in the arena.
int set_text(name_record* r, const uint8_t* text, unsigned length, int mode) {
  uint8_t* bytes = const_cast<uint8_t*>(text);
  if (mode == name_copy || (length && !vm_contains(text))) {
    bytes = static_cast<uint8_t*>(
        alloc_get_in(length ? length : 1, 1, "name_ref(string)", alloc_names));
    if (!bytes) return e_VMerror;
    std::memcpy(bytes, text, length);
  }
  r->length = static_cast<uint16_t>(length);
  r->text = length ? vm_off(bytes) : vm_off(single_chars);
  r->value_cache = 0;
  r->stack_epoch = 0;
  return 0;
}

int enter_single(uint8_t c, ref* out, int mode) {
  name_record* r = name_index_rec(c + 1u);
  if (r->length == 0) {
    if (mode == name_lookup) return e_undefined;
    r->next = 0;
    r->index = static_cast<uint16_t>(c + 1u);
    r->length = 1;
    r->text = vm_off(single_chars + c);
    r->value_cache = 0;
    r->stack_epoch = 0;
  }
  make_name(r, out);
  return 0;
}

}  // namespace

int name_init() {
  names = static_cast<name_table*>(alloc_get(1, sizeof(name_table), "name_init"));
  single_chars = static_cast<uint8_t*>(alloc_get(256, 1, "name_init"));
  if (!names || !single_chars) return e_VMerror;
  std::memset(names, 0, sizeof(name_table));
  for (unsigned c = 0; c < 256; ++c) single_chars[c] = static_cast<uint8_t>(c);
  for (unsigned k = 0; k < 3; ++k)
    if (!alloc_sub_table(k)) return e_VMerror;
  make_int(&names->count, name_first_multi);
  return 0;
}

int name_ref(const uint8_t* text, unsigned length, ref* out, int mode) {
  if (length == 1) return enter_single(text[0], out, mode);
  unsigned chain = name_chain(text, length);
  for (unsigned i = names->heads[chain]; i;) {
    name_record* r = name_index_rec(i);
    if (r->length == length && std::memcmp(name_text(r), text, length) == 0) {
      make_name(r, out);
      return 0;
    }
    i = r->next;
  }
  if (mode == name_lookup) return e_undefined;
  unsigned index = static_cast<unsigned>(r_int(&names->count));
  if (index >= name_sub_count * name_sub_size) return e_limitcheck;
  if (index % name_sub_size == 0 && !names->subs[index >> 7] && !alloc_sub_table(index >> 7))
    return e_VMerror;
  name_record* r = name_index_rec(index);
  int code = set_text(r, text, length, mode);
  if (code < 0) return code;
  r->index = static_cast<uint16_t>(index);
  r->chain = static_cast<uint16_t>(chain);
  r->next = names->heads[chain];
  names->heads[chain] = static_cast<uint16_t>(index);
  ref next_count;
  make_int(&next_count, static_cast<int32_t>(index + 1));
  ref_store(&names->count, &next_count, "name_ref(count)");
  make_name(r, out);
  return 0;
}

void name_string(const ref* name, ref* out) {
  const name_record* r = name_rec(name);
  make_tasv(out, ta_string_ro, r->length, r->text);
}

int name_from_string(const ref* str, ref* out) {
  int code = name_ref(vm_ptr(str->value), str->size, out, name_copy);
  if (code == 0 && r_is_exec(str)) out->type_attrs |= a_executable;
  return code;
}

void name_enter(const char* text, ref* out) {
  if (name_ref(reinterpret_cast<const uint8_t*>(text), std::strlen(text), out, name_keep) < 0) {
    std::fprintf(stderr, "%s(%d): ", "iname", __LINE__);
    std::fprintf(stderr, "name_enter failed - %s", text);
    fatal_exit(1);
  }
}

unsigned name_count() { return static_cast<unsigned>(r_int(&names->count)); }

void name_restore(unsigned count) {
  // Each chain holds its names newest first, so taking the names made since
  // the save newest first finds each one at the head of its chain.
  for (unsigned i = name_count(); i-- > count;) {
    const name_record* r = name_index_rec(i);
    if (names->heads[r->chain] == i) names->heads[r->chain] = r->next;
  }
  // A sub-table that holds no index below count was allocated since the
  // save, and restore reclaims its memory: a name entered later must get a
  // fresh one.
  for (unsigned k = (count + name_sub_size - 1) / name_sub_size; k < name_sub_count; ++k)
    names->subs[k] = 0;
}

void name_clear_stack_slots() {
  for (unsigned i = 1; i < name_count(); ++i) {
    name_record* r = name_index_rec(i);
    if (r->stack_epoch != name_epoch_always) r->stack_epoch = 0;
  }
}
