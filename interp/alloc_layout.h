// The records the allocator keeps inside the VM arena, shared by the
// allocator and the save levels built on it.
#pragma once

#include <cstdint>

#include "interp/alloc.h"

// The descriptor a chunk keeps in its own first 24 bytes once it is retired.
struct chunk_header {
  uint32_t bottom, low, high, top;
  uint16_t level;
  uint16_t pad;
  uint32_t previous;
};
static_assert(sizeof(chunk_header) == chunk_header_size);

struct large_object {
  uint32_t next;
  uint16_t size;
  uint16_t level;
  uint32_t owner;
  uint32_t pad;
};
static_assert(sizeof(large_object) == large_header_size);

// Stores the current chunk's descriptor into its own header.
void alloc_store_descriptor(alloc_state* state);
