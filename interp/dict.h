// Dictionaries: open-addressing hash tables of (key, value) ref pairs with a
// capacity fixed at creation.
//
// The record is two refs: the entry count (its size field holds the
// capacity), and a ref over the pair storage whose type_attrs carries the
// dictionary's own access and executable bits. The storage holds slots + 1
// pairs; pair 0 is a sentinel, pairs 1 to slots are the slots. A key slot is
// empty (literal null, ends a search), deleted (executable null, passed
// over) or an entry. There are more slots than the capacity, a power of two
// of at least 1.5 times it where one allocator block holds them, so that
// searches stay short when the dictionary is full: probing starts at
// (hash & mask) + 1, the mask being the slot count's power of two less one
// (less the slot count where the mask reaches past the last slot), and
// walks downward, wrapping from pair 0 to the top once; a second arrival at
// pair 0 ends the search. A table full of entries and deleted slots still
// terminates every search that way.
#pragma once

#include <cstdint>

#include "interp/name.h"
#include "interp/ref.h"
#include "interp/vm_arena.h"

struct dict_record {
  ref count;    // value = entries, size = capacity
  ref entries;  // size = 2 * (slots + 1), value = pair storage
};

constexpr unsigned dict_max_capacity = 32766;  // range limit of dict, setmaxlength
constexpr unsigned dict_max_storable = 4094;   // what fits in one allocator block

inline dict_record* dict_rec(const ref* d) { return vm_ptr<dict_record>(d->value); }
inline ref* dict_pairs(const dict_record* r) { return vm_ptr<ref>(r->entries.value); }
inline unsigned dict_capacity(const dict_record* r) { return r->count.size; }
inline unsigned dict_slots(const dict_record* r) { return r->entries.size / 2u - 1u; }

// Capacities beyond one block's worth are limitcheck.
int dict_create(unsigned capacity, ref* out);
// When true (the default), dict_put into a full dictionary doubles its
// capacity (up to dict_max_storable, then limitcheck); false gives dictfull.
extern bool dict_grow_when_full;
// Searches dictionaries *top down to *bottom. 1: found (*value = slot);
// 0: absent (*value = insertion slot in *top); dictfull; or a name error.
int dict_find(const ref* bottom, const ref* top, const ref* key, ref** value);
// Single-dictionary forms.
int dict_lookup(const ref* dict, const ref* key, ref** value);
int dict_put(const ref* dict, const ref* key, const ref* value);
// dict_put into the current dictionary (the dictionary-stack top). A name
// whose known slot lies there is stored without a search, and a name
// defined there keeps its slot for the epoch.
int dict_def(const ref* key, const ref* value);
int dict_undef(const ref* dict, const ref* key);
unsigned dict_length(const ref* dict);
unsigned dict_maxlength(const ref* dict);
uint16_t* dict_access_word(const ref* dict);
int dict_copy_entries(const ref* from, const ref* to);
int dict_resize(const ref* dict, unsigned capacity);
unsigned dict_pair_count(const ref* dict);
int dict_next(const ref* dict, int index, ref* pair_out);

// The dictionary-stack epoch. A name's slot found by a search of the
// dictionary stack stays right until the dictionary stack changes (begin,
// end, error recovery), a dictionary on it loses a key, a dictionary is
// resized or a restore undoes stores; each of these starts a new epoch, and
// the name record keeps the epoch its slot was found in (or, marked, the
// epoch of a search that found none). A dictionary that gains a key
// forgets what was found for that key's name alone.
extern uint32_t dict_stack_epoch;
void dict_stack_changed();
// A dictionary stack set up afresh: a new epoch, and every restore from now
// on starts one too.
void dict_stack_reset();

// Looks an executable name up on the whole dictionary stack, top down:
// the value slot, or null when no dictionary defines it.
ref* dict_find_name(const ref* name);
// The value slot of a name when it is known without a search: its cached
// slot in systemdict or userdict, or the slot of a search made in this
// epoch (one test for both); null otherwise.
// `base` is the arena base, which a caller may keep in a register.
// `record` is the name's value field: its record's offset.
inline ref* dict_known_name_slot(uint8_t* base, uint32_t record) {
  const name_record* n = reinterpret_cast<const name_record*>(base + record);
  if (static_cast<int32_t>(n->stack_epoch) < static_cast<int32_t>(dict_stack_epoch)) return nullptr;
  ref* slot = reinterpret_cast<ref*>(base + n->stack_slot);
  if (!slot) __builtin_unreachable();  // a known slot is never null: callers need not test it
  return slot;
}
inline ref* dict_known_name_slot(uint8_t* base, const ref* name) {
  return dict_known_name_slot(base, name->value);
}
inline ref* dict_known_name_slot(const ref* name) {
  return dict_known_name_slot(vm_arena.base, name);
}
// Whether a value slot belongs to the dictionary.
inline bool dict_holds_slot(const ref* dict, const ref* slot) {
  const dict_record* d = dict_rec(dict);
  const ref* pairs = dict_pairs(d);
  return slot > pairs && slot < pairs + d->entries.size;
}
