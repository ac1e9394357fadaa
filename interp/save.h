// Save levels over the allocator.
//
// A save copies the allocator state into a save record and opens a new
// level: from then on every store into an existing slot logs the slot's old
// contents once (the 0x02 bit of the stored ref marks it as logged at this
// level), and arrays made since are recorded so their bits can be kept.
// Restore undoes the log newest first, gives back the chunks and large
// objects obtained since, prunes the names, and copies the state back.
// Neither operation scans memory: only the logged slots have their bits reset.
#pragma once

#include <cstdint>

#include "interp/alloc.h"

// A logged slot, or (slot 0) an array created since the save: its element
// count and address are kept in place of the old contents.
struct change_record {
  uint32_t next;  // arena offset of the previously logged record
  uint32_t slot;  // arena offset of the changed slot; 0 for a new array
  ref old;        // previous contents; new array: size = count, value = address
};
static_assert(sizeof(change_record) == 16);

struct save_record {
  alloc_state state;  // the allocator as it was at the save
  alloc_state* owner;
  uint16_t name_count;  // the name count at the save
};

save_record* alloc_save_state();
void alloc_restore_state(save_record* target);
bool alloc_is_newer(const void* address, const save_record* save);
bool alloc_name_is_newer(const ref* name, const save_record* save);
bool alloc_save_is_valid(const save_record* save);
void alloc_mark_changes(alloc_state* state, uint16_t bit);

// Logs a new array so the save bits of its elements can be maintained.
int alloc_log_new_array(ref* elements, unsigned count);

// What other subsystems undo on restore, before the memory is unwound (open
// files, fonts); run for each level in the order registered.
using restore_hook = void (*)(const save_record* save);
void alloc_add_restore_hook(restore_hook hook);
void alloc_clear_restore_hooks();
