#include "interp/vm_arena.h"

#include <sys/mman.h>

#include <cstring>

vm_arena_state vm_arena;

namespace {

constexpr size_t arena_align = 16;
constexpr size_t first_offset = 64;  // keeps offset 0 free as null
constexpr size_t size_classes = (size_t{1} << 17) / arena_align;

// Freed blocks of each rounded size, linked through their first 4 bytes.
uint32_t free_heads[size_classes];
size_t free_blocks = 0;  // on the lists

size_t ceiling = vm_default_ceiling;

size_t rounded(size_t n) { return (n + arena_align - 1) & ~(arena_align - 1); }

}  // namespace

void vm_arena_set_ceiling(size_t bytes) {
  ceiling = bytes < vm_max_ceiling ? bytes : vm_max_ceiling;
  if (ceiling < first_offset + arena_align) ceiling = first_offset + arena_align;
}

bool vm_arena_init() {
  if (vm_arena.base) return true;
  // A little is mapped past what is handed out, so that a whole ref may be
  // read at the last 2-byte element of a packed array (interp.cpp).
  void* p = mmap(nullptr, ceiling + arena_align, PROT_READ | PROT_WRITE,
                 MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (p == MAP_FAILED) return false;
  vm_arena.base = static_cast<uint8_t*>(p);
  vm_arena.reserved = ceiling;
  vm_arena.top = first_offset;
  return true;
}

void vm_arena_reset() {
  if (!vm_arena.base) return;
  // Give the pages back but keep the reservation, so offsets stay valid.
  madvise(vm_arena.base, vm_arena.top, MADV_DONTNEED);
  vm_arena.top = first_offset;
  std::memset(free_heads, 0, sizeof free_heads);
  free_blocks = 0;
}

bool vm_arena_has_free_blocks() { return free_blocks != 0; }

void vm_arena_rewind(size_t top, uint64_t requests) {
  std::memset(vm_arena.base + top, 0, vm_arena.top - top);
  vm_arena.top = top;
  vm_arena.requests = requests;
  std::memset(free_heads, 0, sizeof free_heads);
  free_blocks = 0;
}

void* vm_arena_alloc(unsigned count, unsigned size, const char*) {
  if (!vm_arena.base && !vm_arena_init()) return nullptr;
  ++vm_arena.requests;
  if (vm_arena.fail_after && vm_arena.requests >= vm_arena.fail_after) return nullptr;
  size_t n = rounded(static_cast<size_t>(count) * size);
  if (n == 0) n = arena_align;
  size_t cls = n / arena_align;
  if (cls < size_classes && free_heads[cls]) {
    uint8_t* block = vm_arena.base + free_heads[cls];
    std::memcpy(&free_heads[cls], block, sizeof(uint32_t));
    --free_blocks;
    return block;
  }
  if (n > vm_arena.reserved - vm_arena.top) return nullptr;
  uint8_t* block = vm_arena.base + vm_arena.top;
  vm_arena.top += n;
  return block;
}

void vm_arena_free(void* p, unsigned count, unsigned size, const char*) {
  if (!p) return;
  size_t n = rounded(static_cast<size_t>(count) * size);
  if (n == 0) n = arena_align;
  size_t cls = n / arena_align;
  if (cls >= size_classes) return;  // never handed out by this arena's callers
  std::memcpy(p, &free_heads[cls], sizeof(uint32_t));
  free_heads[cls] = vm_off(p);
  ++free_blocks;
}
