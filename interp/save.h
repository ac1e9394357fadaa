// Save levels over the allocator: the records that save and restore keep.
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
  alloc_state state;     // the allocator as it was at the save
  alloc_state* owner;
  uint16_t name_count;   // the name count at the save
};

// Logs a new array so save bits of its elements can be maintained.
int alloc_log_new_array(ref* elements, unsigned count);
