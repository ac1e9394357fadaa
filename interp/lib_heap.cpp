/*
 * Hands out system memory with a header in front of each block that links it into one list, newest
 * first. yv_malloc returns the address just past the header; yv_free steps back to it and searches
 * the list before releasing anything. Blocks still linked at the end go in yv_free_all.
 */
#include "interp/lib_heap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

struct heap_block {
  heap_block* next;
  unsigned size;
  const char* client;
};
constexpr unsigned max_request = 0xFFF5;

heap_block* live_blocks = nullptr;
unsigned live_count = 0;
unsigned long fail_countdown = 0;

// Counts down to the request that fails, then stays off: set to 2, the first request leaves 1 and
// passes, the second reaches 0 and fails, and 0 lets later ones through.
bool injected_failure() { return fail_countdown && --fail_countdown == 0; }

}  // namespace

void* yv_malloc(unsigned count, unsigned size, const char* client) {
  unsigned long n = static_cast<unsigned long>(count) * size;
  if (n > max_request) {
    std::fprintf(stderr, "%s(%d): ", "yvmisc", 50);
    std::fprintf(stderr, "%s: malloc(%u,%u) too large for size_t\n", client, count, size);
    return nullptr;
  }
  if (injected_failure()) return nullptr;
  auto* b = static_cast<heap_block*>(std::malloc(sizeof(heap_block) + n));
  if (!b) return nullptr;
  *b = {live_blocks, static_cast<unsigned>(n), client};
  live_blocks = b;
  ++live_count;
  return b + 1;
}

void yv_free(void* p, unsigned count, unsigned size, const char* client) {
  if (!p) return;
  heap_block* target = static_cast<heap_block*>(p) - 1;
  // Compares addresses without reading through target, which may not point at a header.
  for (heap_block** link = &live_blocks; *link; link = &(*link)->next) {
    if (*link == target) {
      *link = target->next;
      --live_count;
      std::free(target);
      return;
    }
  }
  // Not ours: report it. The block is not released, since it did not come
  // from this heap and freeing it would corrupt the system heap.
  std::fprintf(stderr, "%s(%d): ", "yvmisc", 118);
  std::fprintf(stderr, "%s: free 0x%lx(%u,%u) not found\n", client,
               static_cast<unsigned long>(reinterpret_cast<uintptr_t>(p)), count, size);
}

void yv_free_all() {
  while (live_blocks) {
    heap_block* next = live_blocks->next;
    std::free(live_blocks);
    live_blocks = next;
  }
  live_count = 0;
}

unsigned yv_malloc_live_blocks() { return live_count; }

void yv_malloc_fail_after(unsigned long n) { fail_countdown = n; }
