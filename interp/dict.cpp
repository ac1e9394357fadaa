#include "interp/dict.h"

#include <algorithm>
#include <bit>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/save.h"
#include "interp/stacks.h"

namespace {

constexpr uint16_t hash_multiplier = 0x9E37;

// How a key is hashed and matched, computed once per search.
struct probe_key {
  ref key;  // strings already turned into names
  uint16_t hash;
  bool is_name;
};

int prepare_key(const ref* key, probe_key* pk) {
  pk->key = *key;
  if (r_has_type(key, t_string)) {
    int code = name_ref(str_bytes(key), key->size, &pk->key, name_copy);
    if (code < 0) return code;
  }
  unsigned t = r_btype(&pk->key);
  pk->is_name = t == t_name;
  if (pk->is_name)
    pk->hash = static_cast<uint16_t>(name_rec(&pk->key)->index * hash_multiplier);
  else if (t == t_integer)
    pk->hash = static_cast<uint16_t>((pk->key.value & 0xFFFF) * hash_multiplier);
  else
    pk->hash = static_cast<uint16_t>(t * 99);
  return 0;
}

bool key_matches(const ref* slot, const probe_key* pk) {
  if (pk->is_name) return r_has_type(slot, t_name) && slot->value == pk->key.value;
  return obj_eq(slot, &pk->key);
}

// One dictionary: 1 found, 0 absent with *insert set, dictfull without room.
int probe(const dict_record* d, const probe_key* pk, ref** found, ref** insert) {
  ref* pairs = dict_pairs(d);
  unsigned slots = dict_slots(d);
  unsigned i = pk->hash & (std::bit_ceil(slots) - 1);
  if (i >= slots) i -= slots;
  ++i;
  ref* deleted = nullptr;
  bool wrapped = false;
  for (;;) {
    if (i == 0) {
      if (wrapped) break;
      wrapped = true;
      i = slots;
      continue;
    }
    ref* key = &pairs[2 * i];
    if (r_has_type(key, t_null)) {
      if (!r_is_exec(key)) {
        *insert = (deleted ? deleted : key) + 1;
        return 0;
      }
      if (!deleted) deleted = key;
    } else if (key_matches(key, pk)) {
      *found = key + 1;
      return 1;
    }
    --i;
  }
  if (deleted) {
    *insert = deleted + 1;
    return 0;
  }
  return e_dictfull;
}

// Restore may take keys away or bring them back.
void restore_changes_stack(const save_record*) { dict_stack_changed(); }

bool is_cached_dict(const ref* dict) {
  return dict->value == stk.ds[0].value || dict->value == stk.ds[1].value;
}

// A name's first definition, in systemdict or userdict outside any save,
// keeps its slot for every epoch; after any other, the name is searched for,
// and only this name can now be found elsewhere than before (a resize, which
// moves every slot, has started a new epoch already).
void note_new_definition(const ref* key, const ref* dict, ref* value_slot) {
  if (!r_has_type(key, t_name)) return;
  name_record* n = name_rec(key);
  if (n->value_cache == 0 && is_cached_dict(dict) && alloc_save_level() == 0) {
    n->value_cache = n->stack_slot = vm_off(value_slot);
    n->stack_epoch = name_epoch_always;
  } else {
    n->value_cache = name_cache_search;
    n->stack_epoch = 0;
  }
}

// The name's slot is no longer right in every epoch.
void forget_cached_slot(name_record* n) {
  n->value_cache = 0;
  n->stack_epoch = 0;
}

// While a save is active a ref array may be named by a new-array record of
// the change list, which restore walks: reusing its memory would let that
// walk write into whatever took its place. Restore reclaims it instead.
void release_refs(ref* refs, unsigned count, const char* client) {
  if (alloc_save_level() == 0) alloc_free(refs, count, sizeof(ref), client);
}

void store_count(dict_record* d, int delta, const char* client) {
  ref count;
  make_int(&count, r_int(&d->count) + delta);
  count.size = d->count.size;  // the capacity lives there
  ref_store(&d->count, &count, client);
}

// The slots for a capacity: a power of two of at least 1.5 times it, or as
// many as one allocator block holds.
unsigned slots_for(unsigned capacity) {
  return std::min(std::bit_ceil(capacity + (capacity + 1) / 2), dict_max_storable);
}

}  // namespace

uint32_t dict_stack_epoch = 1;

void dict_stack_changed() {
  // Wrapped below the epoch of slots right in every epoch (or past the
  // absent bit): forget the slots of old epochs.
  ++dict_stack_epoch;
  if (dict_stack_epoch >= name_epoch_always || dict_stack_epoch == 0) {
    name_clear_stack_slots();
    dict_stack_epoch = 1;
  }
}

void dict_stack_reset() {
  alloc_add_restore_hook(restore_changes_stack);
  dict_stack_changed();
}

int dict_create(unsigned capacity, ref* out) {
  if (capacity == 0) capacity = 1;
  if (capacity > dict_max_storable) return e_limitcheck;
  ref* record = alloc_refs(2, "dict_create");
  if (!record) return e_VMerror;
  unsigned pair_refs = 2 * (slots_for(capacity) + 1);
  ref* pairs = alloc_refs(pair_refs, "dict_create(pairs)");
  if (!pairs) {
    release_refs(record, 2, "dict_create");
    return e_VMerror;
  }
  refset_null(pairs, pair_refs);
  make_tasv(&record[0], ta_integer | save_bits.stored_bit, static_cast<uint16_t>(capacity), 0);
  make_tasv(&record[1], a_access | save_bits.stored_bit, static_cast<uint16_t>(pair_refs),
            vm_off(pairs));
  make_tasv(out, ta_dict | save_bits.stored_bit, 0, vm_off(record));
  return 0;
}

int dict_find(const ref* bottom, const ref* top, const ref* key, ref** value) {
  probe_key pk;
  YV_TRY(prepare_key(key, &pk));
  ref* insert = nullptr;
  int top_result = e_dictfull;
  for (const ref* d = top; d >= bottom; --d) {
    ref* found;
    int code = probe(dict_rec(d), &pk, &found, &insert);
    if (code == 1) {
      *value = found;
      return 1;
    }
    if (d == top) {
      top_result = code;
      *value = insert;
    }
  }
  return top_result;
}

int dict_lookup(const ref* dict, const ref* key, ref** value) {
  return dict_find(dict, dict, key, value);
}

ref* dict_find_name(const ref* name) {
  if (ref* known = dict_known_name_slot(name)) return known;
  name_record* n = name_rec(name);
  if (n->stack_epoch == (dict_stack_epoch | name_epoch_absent)) return nullptr;
  probe_key pk;
  pk.key = *name;
  pk.key.type_attrs = ta_name_lit;
  pk.is_name = true;
  pk.hash = static_cast<uint16_t>(n->index * hash_multiplier);
  for (const ref* d = stk.dsp; d >= stk.dsbot; --d) {
    ref *found, *insert;
    if (probe(dict_rec(d), &pk, &found, &insert) == 1) {
      n->stack_slot = vm_off(found);
      n->stack_epoch = dict_stack_epoch;
      return found;
    }
  }
  n->stack_epoch = dict_stack_epoch | name_epoch_absent;
  return nullptr;
}

bool dict_grow_when_full = true;

namespace {

// A full dictionary takes twice its room, in the VM (local or global) that
// holds it; limitcheck once it holds as much as one block can.
int grow(const ref* dict) {
  dict_record* d = dict_rec(dict);
  unsigned capacity = dict_capacity(d);
  if (capacity >= dict_max_storable) return e_limitcheck;
  bool was_global = alloc_is_global();
  alloc_set_global(alloc_in_global(d));
  int code = dict_resize(dict, std::min(2 * capacity, dict_max_storable));
  alloc_set_global(was_global);
  return code;
}

// dict_put, giving the value slot.
int put(const ref* dict, const ref* key, const ref* value, ref** value_slot) {
  ref* slot;
  int code = dict_lookup(dict, key, &slot);
  // Full: at its capacity, or (a table of one block's worth) out of slots.
  bool full =
      code == e_dictfull || (code == 0 && static_cast<unsigned>(r_int(&dict_rec(dict)->count)) >=
                                              dict_capacity(dict_rec(dict)));
  if (full) {
    if (!dict_grow_when_full) return e_dictfull;
    YV_TRY(grow(dict));
    code = dict_lookup(dict, key, &slot);  // the free slot of the new table
  }
  if (code < 0) return code;
  if (code == 0) {
    dict_record* d = dict_rec(dict);
    ref name_key = *key;
    if (r_has_type(key, t_string))
      YV_TRY(name_ref(str_bytes(key), key->size, &name_key, name_copy));
    store_count(d, 1, "dict_put(count)");
    ref_store(slot - 1, &name_key, "dict_put(key)");
    note_new_definition(&name_key, dict, slot);
  }
  ref_store(slot, value, "dict_put(value)");
  *value_slot = slot;
  return 0;
}

}  // namespace

int dict_put(const ref* dict, const ref* key, const ref* value) {
  ref* slot;
  return put(dict, key, value, &slot);
}

int dict_def(const ref* key, const ref* value) {
  const ref* top = stk.dsp;
  if (!r_has_type(key, t_name)) return dict_put(top, key, value);
  ref* slot = dict_known_name_slot(key);
  if (slot && dict_holds_slot(top, slot)) {
    ref_store(slot, value, "dict_put(value)");
    return 0;
  }
  YV_TRY(put(top, key, value, &slot));
  // In the top dictionary: the name's definition for this epoch, unless it
  // is known for every epoch already.
  name_record* n = name_rec(key);
  if (n->stack_epoch != name_epoch_always) {
    n->stack_slot = vm_off(slot);
    n->stack_epoch = dict_stack_epoch;
  }
  return 0;
}

int dict_undef(const ref* dict, const ref* key) {
  ref* slot;
  int code = dict_lookup(dict, key, &slot);
  if (code < 0) return code;
  if (code == 0) return e_undefined;
  dict_record* d = dict_rec(dict);
  ref* key_slot = slot - 1;
  ref old_key = *key_slot;
  ref empty;
  make_null(&empty);
  ref* pairs = dict_pairs(d);
  // A slot below an occupied or deleted one must stay passable for searches
  // that went through it; pair 1 wraps to the top, so it always must.
  bool keep_chain =
      key_slot == &pairs[2] || !(r_has_type(key_slot - 2, t_null) && !r_is_exec(key_slot - 2));
  if (keep_chain) empty.type_attrs |= a_executable;
  ref_store(key_slot, &empty, "dict_undef(value)");
  store_count(d, -1, "dict_undef(count)");
  dict_stack_changed();
  if (r_has_type(&old_key, t_name)) {
    name_record* n = name_rec(&old_key);
    if (n->value_cache > name_cache_search && is_cached_dict(dict)) forget_cached_slot(n);
  }
  return 0;
}

unsigned dict_length(const ref* dict) {
  return static_cast<unsigned>(r_int(&dict_rec(dict)->count)) & 0xFFFF;
}
unsigned dict_maxlength(const ref* dict) { return dict_capacity(dict_rec(dict)); }
uint16_t* dict_access_word(const ref* dict) { return &dict_rec(dict)->entries.type_attrs; }
unsigned dict_pair_count(const ref* dict) { return dict_slots(dict_rec(dict)) + 1; }

int dict_next(const ref* dict, int index, ref* pair_out) {
  ref* pairs = dict_pairs(dict_rec(dict));
  for (int i = index - 1; i > 0; --i) {
    if (!r_has_type(&pairs[2 * i], t_null)) {
      pair_out[0] = pairs[2 * i];
      pair_out[1] = pairs[2 * i + 1];
      return i;
    }
  }
  return -1;
}

int dict_copy_entries(const ref* from, const ref* to) {
  ref pair[2];
  for (int i = static_cast<int>(dict_pair_count(from)); (i = dict_next(from, i, pair)) > 0;)
    YV_TRY(dict_put(to, &pair[0], &pair[1]));
  return 0;
}

int dict_resize(const ref* dict, unsigned capacity) {
  ref fresh;
  YV_TRY(dict_create(capacity, &fresh));
  dict_record* old_rec = dict_rec(dict);
  dict_record* new_rec = dict_rec(&fresh);
  int code = dict_copy_entries(dict, &fresh);
  if (code < 0) return code;
  uint16_t access = old_rec->entries.type_attrs & (a_access | a_executable);
  release_refs(dict_pairs(old_rec), old_rec->entries.size, "dict_resize(old)");
  // The record is logged like any other slot: the new storage belongs to the
  // current save level, and a restore must bring the old record back rather
  // than leave it pointing at reclaimed memory (the old storage is kept while
  // a save is active, see release_refs).
  ref entries = new_rec->entries;
  entries.type_attrs =
      static_cast<uint16_t>((entries.type_attrs & ~(a_access | a_executable)) | access);
  ref_store(&old_rec->count, &new_rec->count, "dict_resize(count)");
  ref_store(&old_rec->entries, &entries, "dict_resize(entries)");
  dict_stack_changed();
  release_refs(&new_rec->count, 2, "dict_resize(new)");
  return 0;
}
