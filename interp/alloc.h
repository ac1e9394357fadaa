// The VM allocator.
//
// Objects are carved out of chunks taken from the VM arena: structured blocks
// (refs, records) from the low end, rounded to 8 bytes; byte blocks (strings)
// from the high end, unaligned, so a string being built can grow or shrink in
// place while it is the lowest byte block. Requests of a quarter of the chunk
// size or more are large objects, each a block of its own on a list. Freed
// small blocks go to 31 size-class free lists. Nothing moves; memory comes
// back through explicit frees and through restore, which the save level,
// saved marks and change list fields below exist for.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "interp/ref.h"
#include "interp/vm_arena.h"

using sys_alloc_proc = void* (*)(unsigned count, unsigned size, const char* client);
using sys_free_proc = void (*)(void* p, unsigned count, unsigned size, const char* client);

struct save_record;
struct change_record;
struct large_object;

constexpr unsigned chunk_header_size = 24;
constexpr unsigned large_header_size = 16;
constexpr unsigned free_list_count = 32;
constexpr unsigned default_chunk_size = 20000;

struct alloc_state {
  uint8_t* chunk_bottom;
  uint8_t* low_mark;
  uint8_t* high_mark;
  uint8_t* chunk_top;
  uint16_t chunk_level;
  uint8_t* previous_chunk;  // block of the chunk that was current before
  uint8_t* current_chunk;   // system block of the current chunk
  uint16_t chunk_size;
  uint16_t large_threshold;
  sys_alloc_proc system_allocate;
  sys_free_proc system_free;
  uint32_t used;
  uint32_t obtained;
  uint16_t chunk_count;
  uint32_t free_lists[free_list_count];  // arena offsets; list i holds 8*i bytes
  uint32_t large_list;                   // arena offset of the newest large object
  uint16_t save_level;
  save_record* save;
  uint8_t* saved_low_mark;
  uint8_t* saved_high_mark;
  change_record* changes;
};
extern alloc_state alloc_main;

// Save bits: a slot is logged before a store when (type_attrs & 0x02) equals
// the recording selector; every stored ref gets the stored bit.
struct alloc_save_bits {
  int16_t recording_selector;  // -1 with no save active, else 0
  uint16_t stored_bit;         // 0 with no save active, else 0x02
};
extern alloc_save_bits save_bits;

void alloc_init(sys_alloc_proc sys_alloc, sys_free_proc sys_free, unsigned chunk_size);
void* alloc_get(unsigned count, unsigned size, const char* client);
// Name memory is global whatever the mode, so that names made at any save
// level outlive its restore.
enum alloc_kind { alloc_plain, alloc_names };
void* alloc_get_in(unsigned count, unsigned size, const char* client, alloc_kind kind);
void alloc_free(void* p, unsigned count, unsigned size, const char* client);
void* alloc_grow(void* p, unsigned old_count, unsigned new_count, unsigned size,
                 const char* client);
void* alloc_shrink(void* p, unsigned old_count, unsigned new_count, unsigned size,
                   const char* client);
ref* alloc_refs(unsigned count, const char* client);
void alloc_status(uint32_t* used, uint32_t* obtained);
unsigned alloc_save_level();

// Global VM (Level 2). While the VM mode of setglobal is true, new
// objects are made in a region of their own, beside the chunks: restore
// neither frees nor undoes anything in it, and stores into it are not
// logged. The arena is classed in 64 KB pages: local, global, or startup
// (what existed when the initialization file had run, which any object may
// hold). With global VM on, names are permanent: their memory is global and
// restore no longer prunes them. Without alloc_enable_global_vm (-dSTRICT)
// none of this exists and the allocator is the Level 1 one.
enum alloc_page_class : uint8_t { page_local = 0, page_global = 1, page_startup = 2 };
extern uint8_t alloc_page_class_of[65536];
extern bool alloc_global_vm;

inline bool alloc_in_global(const void* p) {
  return alloc_page_class_of[vm_off(p) >> 16] == page_global;
}
void alloc_enable_global_vm();
// Closes the startup memory: the pages used so far hold startup objects,
// and local objects are made in later pages from now on.
void alloc_seal_startup();
bool alloc_is_global();
void alloc_set_global(bool global);
// invalidaccess when value is a local composite object and the slot lies in
// global VM, which must not come to hold it; else 0.
int alloc_check_store(const void* slot, const ref* value);
// The same for n values stored from slot on.
int alloc_check_stores(const void* slot, const ref* values, unsigned n);

// The allocator's state outside the arena, in a form that does not depend
// on where the arena lies: what a start from an image of the VM takes over
// (app/startup_image.h). Only with no save active.
constexpr unsigned alloc_image_page_classes = 64;
struct alloc_image {
  uint32_t chunk_bottom, low_mark, high_mark, chunk_top;  // arena offsets
  uint32_t previous_chunk, current_chunk;
  uint16_t chunk_level;
  uint32_t used, obtained;
  uint16_t chunk_count;
  uint32_t free_lists[free_list_count];
  uint32_t large_list;
  bool global_mode;
  uint32_t global_next, global_end;
  uint32_t classed_pages;
  uint8_t page_class_of[alloc_image_page_classes];
};
// False when the state does not fit the form (a save active, or more
// classed pages than it holds).
bool alloc_image_save(alloc_image* out);
void alloc_image_load(const alloc_image* image);

// Logs a slot for restore; -1 when no record could be had.
int alloc_save_change(ref* slot, const char* client);

// The store discipline for every slot of an existing composite object.
inline bool alloc_must_log(const ref* slot) {
  return static_cast<int16_t>(slot->type_attrs & a_recorded) == save_bits.recording_selector;
}
// The stored ref carries the current level's bit, never a bit it picked up
// in another slot at another level.
inline uint16_t stored_attrs(uint16_t type_attrs) {
  return static_cast<uint16_t>((type_attrs & ~a_recorded) | save_bits.stored_bit);
}
inline void ref_store(ref* slot, const ref* value, const char* client) {
  if (alloc_must_log(slot)) alloc_save_change(slot, client);
  // Made whole in a register: one store, and no reload of the value after it.
  uint64_t stored;
  std::memcpy(&stored, value, sizeof stored);
  static_assert(std::endian::native == std::endian::little, "type_attrs: the word's low bits");
  stored = (stored & ~uint64_t{a_recorded}) | save_bits.stored_bit;  // stored_attrs, in place
  std::memcpy(slot, &stored, sizeof stored);
}
