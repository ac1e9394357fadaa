// The VM as it stood before a trial, to be put back after it: a switch's
// token scanned before the bring-up, to check it and act on it, leaves no
// trace, so that the bring-up is the one the start-up image was made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "interp/alloc.h"

struct vm_checkpoint {
  std::vector<uint8_t> arena;  // the arena's bytes up to its top
  uint64_t requests;
  alloc_image alloc;
};

// False when the VM has no such form (a save active, freed arena blocks).
bool vm_checkpoint_take(vm_checkpoint* out);
void vm_checkpoint_restore(const vm_checkpoint& checkpoint);
