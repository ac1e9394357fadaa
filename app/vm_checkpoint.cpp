/*
 * Saves and puts back the arena's bytes up to its top, its request count and the allocator's
 * image.
 */
#include "app/vm_checkpoint.h"

#include <cstring>

#include "interp/vm_arena.h"

bool vm_checkpoint_take(vm_checkpoint* out) {
  // Both conditions are tested before the copying, so arena and requests are unchanged on false.
  if (vm_arena_has_free_blocks() || !alloc_image_save(&out->alloc)) return false;
  out->arena.assign(vm_arena.base, vm_arena.base + vm_arena.top);
  out->requests = vm_arena.requests;
  return true;
}

void vm_checkpoint_restore(const vm_checkpoint& checkpoint) {
  std::memcpy(vm_arena.base, checkpoint.arena.data(), checkpoint.arena.size());
  vm_arena_rewind(checkpoint.arena.size(), checkpoint.requests);
  alloc_image_load(&checkpoint.alloc);
}
