// The VM arena: one address-space reservation that holds every object a ref
// can point to. A ref carries a 32-bit offset from the arena base; offset 0
// is the null pointer (the first bytes of the arena are never handed out).
//
// The arena serves as the "system" below the allocator of alloc.h: chunks and
// large objects are taken from it and given back to it. Blocks come from a
// bump pointer or from per-size free lists, and are 16-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

struct vm_arena_state {
  uint8_t* base = nullptr;
  size_t reserved = 0;
  size_t top = 0;           // bump pointer, an offset
  uint64_t fail_after = 0;  // test hook: fail the Nth request (0: never)
  uint64_t requests = 0;
};
extern vm_arena_state vm_arena;

// The VM's ceiling: the arena reserves this much address space and no more,
// so a program that allocates without end meets VMerror there, and the
// process fits an address-space limit (ulimit -v) above it.
constexpr size_t vm_default_ceiling = size_t{1} << 30;
constexpr size_t vm_max_ceiling = size_t{4} << 30;  // all a 32-bit offset can reach
// Takes effect at the next reservation; clamped to vm_max_ceiling.
void vm_arena_set_ceiling(size_t bytes);

// Reserves the arena once; later calls do nothing. Returns false on failure.
bool vm_arena_init();
// Returns every block to the arena (program end, tests).
void vm_arena_reset();

// Whether any freed block waits on a free list (what an image of the VM
// does not hold).
bool vm_arena_has_free_blocks();

// Gives back every block above top, zeroing it as it was first mapped, and
// sets the request count; only for a top taken when no freed block waited.
void vm_arena_rewind(size_t top, uint64_t requests);

void* vm_arena_alloc(unsigned count, unsigned size, const char* client);
void vm_arena_free(void* p, unsigned count, unsigned size, const char* client);

inline uint32_t vm_off(const void* p) {
  return p ? static_cast<uint32_t>(static_cast<const uint8_t*>(p) - vm_arena.base) : 0;
}
template <class T = uint8_t>
inline T* vm_ptr(uint32_t off) {
  return off ? reinterpret_cast<T*>(vm_arena.base + off) : nullptr;
}
inline bool vm_contains(const void* p) {
  auto b = static_cast<const uint8_t*>(p);
  return b >= vm_arena.base && b < vm_arena.base + vm_arena.top;
}
