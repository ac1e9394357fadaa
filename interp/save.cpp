/*
 * Implements nested save levels by logging changes instead of copying memory. alloc_save_state
 * pushes a record with a copy of the allocator state onto the chain at st.save and starts an empty
 * change log, which alloc_save_change and alloc_log_new_array fill. alloc_restore_state unwinds
 * level by level until the target is gone. The a_recorded bit is cleared on logged slots when a
 * new level opens and set again when their own level becomes current once more.
 */
#include "interp/save.h"

#include <cstring>

#include "interp/alloc_layout.h"
#include "interp/name.h"
#include "interp/vm_arena.h"

namespace {

alloc_state& st = alloc_main;

constexpr unsigned max_restore_hooks = 8;
restore_hook restore_hooks[max_restore_hooks];
unsigned restore_hook_count = 0;

change_record* new_change_record() {
  return static_cast<change_record*>(alloc_get(1, sizeof(change_record), "alloc_save_change"));
}

// The newest record goes first, so undo_changes reaches the oldest record of a slot last and its
// contents win.
void link_change(change_record* c) {
  c->next = vm_off(st.changes);
  st.changes = c;
}

void set_bit(ref* r, uint16_t bit) {
  r->type_attrs = static_cast<uint16_t>((r->type_attrs & ~a_recorded) | bit);
}

void undo_changes() {
  for (change_record* c = st.changes; c; c = vm_ptr<change_record>(c->next)) {
    if (c->slot)
      *vm_ptr<ref>(c->slot) = c->old;
    else
      alloc_free(vm_ptr(c->old.value), c->old.size, sizeof(ref), "alloc_restore_state");
  }
}

// Gives back the chunks obtained at the level being unwound.
void release_level_chunks() {
  alloc_store_descriptor(&st);
  while (st.current_chunk && st.chunk_level == st.save_level) {
    uint8_t* block = st.current_chunk;
    unsigned size = static_cast<unsigned>(st.chunk_top - block);
    uint8_t* previous = st.previous_chunk;
    if (previous) {
      auto* p = reinterpret_cast<chunk_header*>(previous);
      st.chunk_bottom = vm_ptr(p->bottom);
      st.low_mark = vm_ptr(p->low);
      st.high_mark = vm_ptr(p->high);
      st.chunk_top = vm_ptr(p->top);
      st.chunk_level = p->level;
      st.previous_chunk = vm_ptr(p->previous);
    }
    st.current_chunk = previous;
    st.system_free(block, size, 1, "alloc_restore_state(chunk)");
  }
}

void release_large_objects() {
  for (uint32_t o = st.large_list; o;) {
    auto* h = vm_ptr<large_object>(o);
    o = h->next;
    st.system_free(h, h->size + large_header_size, 1, "alloc_restore_state(malloc'ed)");
  }
}

void unwind_innermost() {
  save_record* rec = st.save;
  for (unsigned i = 0; i < restore_hook_count; ++i) restore_hooks[i](rec);
  if (!alloc_global_vm) name_restore(rec->name_count);
  // The log must be undone before the chunks go, because its records may lie in them.
  undo_changes();
  if (st.current_chunk) release_level_chunks();
  release_large_objects();
  st = rec->state;
  alloc_free(rec, 1, sizeof(save_record), "alloc_restore_state");
}

bool in_chunk(const uint8_t* p, uint32_t bottom, uint32_t top) {
  return p >= vm_ptr(bottom) && p < vm_ptr(top);
}

}  // namespace

int alloc_save_change(ref* slot, const char*) {
  if (st.save_level == 0) return 0;
  // Global VM and the name count (names are permanent with it) are not
  // subject to restore.
  if (alloc_global_vm && (alloc_in_global(slot) || slot == &names->count)) return 0;
  change_record* c = new_change_record();
  if (!c) return -1;
  c->slot = vm_off(slot);
  c->old = *slot;
  link_change(c);
  slot->type_attrs |= a_recorded;
  return 0;
}

int alloc_log_new_array(ref* elements, unsigned count) {
  change_record* c = new_change_record();
  if (!c) return -1;
  c->slot = 0;
  make_tasv(&c->old, 0, static_cast<uint16_t>(count), vm_off(elements));
  link_change(c);
  return 0;
}

void alloc_mark_changes(alloc_state* state, uint16_t bit) {
  for (change_record* c = state->changes; c; c = vm_ptr<change_record>(c->next)) {
    if (c->slot) {
      set_bit(vm_ptr<ref>(c->slot), bit);
      continue;
    }
    ref* e = vm_ptr<ref>(c->old.value);
    for (unsigned i = 0; i < c->old.size; ++i) set_bit(&e[i], bit);
  }
}

save_record* alloc_save_state() {
  // Allocated before the state is copied and the level raised, so the record belongs to the outer
  // level and outlives the unwinding of its own.
  auto* rec = static_cast<save_record*>(alloc_get(1, sizeof(save_record), "alloc_save_state"));
  if (!rec) return nullptr;
  rec->state = st;
  rec->owner = &st;
  rec->name_count = static_cast<uint16_t>(name_count());
  // Must run while st.changes still holds the outer log. With the bits cleared, the first store
  // into those slots at the new level is logged again.
  alloc_mark_changes(&st, 0);
  // Reusing an old free block would put a new object outside the gap between the saved marks,
  // where alloc_is_newer takes it for older.
  std::memset(st.free_lists, 0, sizeof st.free_lists);
  st.large_list = 0;
  st.save = rec;
  ++st.save_level;
  st.changes = nullptr;
  st.saved_low_mark = st.low_mark;
  st.saved_high_mark = st.high_mark;
  save_bits = {0, a_recorded};
  return rec;
}

// With saves A, B and C open, a restore to A unwinds C, B, then A. A target that is not in the
// chain, null included, unwinds every level.
void alloc_restore_state(save_record* target) {
  for (;;) {
    save_record* rec = st.save;
    if (!rec) break;
    unwind_innermost();
    if (rec == target) break;
  }
  st.saved_low_mark = st.low_mark;
  st.saved_high_mark = st.high_mark;
  if (st.save_level == 0) save_bits = {-1, 0};
  alloc_mark_changes(&st, a_recorded);
}

bool alloc_is_newer(const void* address, const save_record* save) {
  auto* p = static_cast<const uint8_t*>(address);
  const alloc_state& then = save->state;
  // Within the chunk in use at the save, newer objects lie between the saved marks: with marks at
  // offsets 100 and 900, an address at 500 is newer and one at 50 older.
  if (then.current_chunk && p >= then.chunk_bottom && p < then.chunk_top)
    return p >= then.low_mark && p < then.high_mark;
  if (st.current_chunk && st.chunk_level > then.save_level) {
    if (p >= st.chunk_bottom && p < st.chunk_top) return true;
    for (uint8_t* block = st.previous_chunk; block;) {
      auto* h = reinterpret_cast<chunk_header*>(block);
      if (h->level <= then.save_level) break;
      if (in_chunk(p, h->bottom, h->top)) return true;
      block = vm_ptr(h->previous);
    }
  }
  const alloc_state* level = &st;
  for (;;) {
    // Each save starts an empty large_list, so the walk goes from the innermost level out to the
    // one this save opened. Only the start address of an object matches.
    for (uint32_t o = level->large_list; o; o = vm_ptr<large_object>(o)->next)
      if (vm_ptr<uint8_t>(o) + large_header_size == p) return true;
    if (level->save == save || !level->save) return false;
    level = &level->save->state;
  }
}

bool alloc_name_is_newer(const ref* name, const save_record* save) {
  return !alloc_global_vm && name_rec(name)->index >= save->name_count;
}

// Compares addresses only and never reads the candidate, so a pointer to a record already unwound
// can be passed.
bool alloc_save_is_valid(const save_record* save) {
  for (const save_record* s = st.save; s; s = s->state.save)
    if (s == save) return true;
  return false;
}

void alloc_add_restore_hook(restore_hook hook) {
  for (unsigned i = 0; i < restore_hook_count; ++i)
    if (restore_hooks[i] == hook) return;
  if (restore_hook_count < max_restore_hooks) restore_hooks[restore_hook_count++] = hook;
}

void alloc_clear_restore_hooks() { restore_hook_count = 0; }
