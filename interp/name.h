// The name table. Every name is interned once, so names compare by record
// address, dictionaries hash them by index and packed procedures hold them as
// 14-bit indices. Indices 1 to 256 are the one-character names (byte c has
// index c + 1); the others are given out in order of creation from 257 on.
// Each record caches a value slot with the dictionary-stack epoch it is good
// for (dict.h): the slot found by the last search of the dictionary stack, or
// the name's one definition in systemdict or userdict, which is good for
// every epoch (see dict.cpp for upkeep). So the loop's lookup of a name is one
// epoch test whichever dictionary defines it.
#pragma once

#include <cstdint>

#include "interp/ref.h"
#include "interp/vm_arena.h"

struct name_record {
  uint16_t next;  // next index in the hash chain, 0 = end
  uint16_t index;
  uint16_t length;
  uint16_t chain;        // the hash chain the record is on
  uint32_t text;         // arena offset of the bytes (not terminated)
  uint32_t value_cache;  // 0: never defined; 1: search; else its systemdict/userdict slot
  uint32_t stack_slot;   // the value slot known for stack_epoch
  uint32_t stack_epoch;  // the epoch stack_slot is right for; 0: none
};
static_assert(sizeof(name_record) == 24);
// Epochs stay below name_epoch_always, the stack_epoch of a slot cached in
// value_cache (right in every epoch); a stack_epoch with the top bit set says
// that the search made in that epoch found no definition. Compared as signed
// numbers, a stack_epoch is at least the current epoch exactly when its slot
// is right now.
constexpr uint32_t name_epoch_absent = 0x80000000u;
constexpr uint32_t name_epoch_always = 0x7FFFFFFFu;

constexpr unsigned name_chain_bits = 11;
constexpr unsigned name_chains = 1u << name_chain_bits;
constexpr unsigned name_sub_size = 128;
constexpr unsigned name_sub_count = 512;
constexpr unsigned name_first_multi = 257;
constexpr uint32_t name_cache_search = 1;

struct name_table {
  uint16_t heads[name_chains];
  uint32_t subs[name_sub_count];  // arena offsets of the sub-tables
  ref count;                      // next index to give out (saved and restored)
};
extern name_table* names;

enum name_mode { name_lookup = -1, name_keep = 0, name_copy = 1 };

int name_init();
int name_ref(const uint8_t* text, unsigned length, ref* out, int mode);
void name_string(const ref* name, ref* out);
int name_from_string(const ref* str, ref* out);
void name_enter(const char* text, ref* out);
unsigned name_count();
void name_restore(unsigned count);
// Forgets every name's dictionary-stack slot but those right in every epoch.
void name_clear_stack_slots();

// A name ref and a sub-table in use never hold the null offset.
inline name_record* name_rec(const ref* name) {
  return reinterpret_cast<name_record*>(vm_arena.base + name->value);
}
inline name_record* name_index_rec(unsigned index) {
  return reinterpret_cast<name_record*>(vm_arena.base + names->subs[index >> 7]) + (index & 127);
}
// The literal name ref of an index (packed elements).
inline void name_from_index(unsigned index, ref* out) {
  make_tasv(out, ta_name_lit, 0,
            names->subs[index >> 7] + (index & 127) * static_cast<uint32_t>(sizeof(name_record)));
}
inline const uint8_t* name_text(const name_record* r) { return vm_ptr(r->text); }
