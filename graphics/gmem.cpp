// Size-class pool over the library heap (see gmem.h).
#include "graphics/gmem.h"

#include <cstdint>

#include "interp/lib_heap.h"

namespace {

// Requests of up to 512 bytes are rounded up to a multiple of 16 and served from the free list of
// that size, or else cut from the unused end of the newest slab. Freed blocks go back to the list
// of their size and are never merged or split.
constexpr unsigned granule = 16;
constexpr unsigned class_count = 32;  // classes of 16 .. 512 bytes
constexpr unsigned largest_class = granule * class_count;
constexpr unsigned slab_bytes = 32768;

struct free_block {
  free_block* next;
};

struct slab_header {
  slab_header* next;
  unsigned pad[2];
};
static_assert(sizeof(slab_header) % granule == 0);

struct gmem_pool {
  free_block* free_lists[class_count];
  slab_header* slabs;
  uint8_t* bump;  // unused space of the newest slab
  uint8_t* bump_end;
};
gmem_pool pool;

// Rounds up: 1 to 16 bytes give class 0, 17 gives class 1, 512 gives class 31. Zero would wrap, so
// callers pass at least 1.
unsigned class_of(unsigned bytes) { return (bytes + granule - 1) / granule - 1; }

bool add_slab() {
  auto* s = static_cast<slab_header*>(yv_malloc(slab_bytes, 1, "graphics memory slab"));
  if (!s) return false;
  s->next = pool.slabs;
  pool.slabs = s;
  // Whatever is left of the previous slab goes to the free lists.
  while (pool.bump_end - pool.bump >= static_cast<long>(granule)) {
    // The caller lacked room for at most 512 bytes, so one block takes the whole remainder: 48
    // bytes left give k = 2.
    unsigned k = static_cast<unsigned>(pool.bump_end - pool.bump) / granule - 1;
    if (k >= class_count) k = class_count - 1;
    auto* b = reinterpret_cast<free_block*>(pool.bump);
    b->next = pool.free_lists[k];
    pool.free_lists[k] = b;
    pool.bump += (k + 1) * granule;
  }
  pool.bump = reinterpret_cast<uint8_t*>(s + 1);
  pool.bump_end = reinterpret_cast<uint8_t*>(s) + slab_bytes;
  return true;
}

// Out of line: large requests, and classes whose free list is empty.
[[gnu::noinline]] void* alloc_slow(unsigned count, unsigned size, const char* client) {
  unsigned long bytes = static_cast<unsigned long>(count) * size;
  if (bytes > largest_class) return yv_malloc(count, size, client);
  unsigned k = class_of(bytes ? static_cast<unsigned>(bytes) : 1);
  // The fast path has already found this list empty, except for a zero-byte request, which it
  // passes on unexamined.
  if (free_block* b = pool.free_lists[k]) {
    pool.free_lists[k] = b->next;
    return b;
  }
  unsigned rounded = (k + 1) * granule;
  if (pool.bump_end - pool.bump < static_cast<long>(rounded) && !add_slab()) return nullptr;
  void* p = pool.bump;
  pool.bump += rounded;
  return p;
}

}  // namespace

void* yv_gmem_alloc(unsigned count, unsigned size, const char* client) {
  unsigned long bytes = static_cast<unsigned long>(count) * size;
  // Zero bytes wrap to the largest value here and so fall through to the slow path.
  if (bytes - 1 < largest_class) {
    free_block*& head = pool.free_lists[(bytes - 1) / granule];
    if (free_block* b = head) {
      head = b->next;
      return b;
    }
  }
  return alloc_slow(count, size, client);
}

void yv_gmem_free(void* p, unsigned count, unsigned size, const char* client) {
  if (!p) return;
  unsigned long bytes = static_cast<unsigned long>(count) * size;
  if (bytes - 1 < largest_class) {
    auto* b = static_cast<free_block*>(p);
    // The list is chosen from count and size alone, so they must give the same class as at
    // allocation.
    free_block*& head = pool.free_lists[(bytes - 1) / granule];
    b->next = head;
    head = b;
  } else if (bytes) {
    yv_free(p, count, size, client);
  } else {
    yv_gmem_free(p, 1, 1, client);  // a zero-byte block has the smallest class
  }
}

void yv_gmem_release_all() {
  while (pool.slabs) {
    slab_header* next = pool.slabs->next;
    yv_free(pool.slabs, slab_bytes, 1, "graphics memory slab");
    pool.slabs = next;
  }
  yv_gmem_forget();
}

// Null bump pointers leave no room, so the next small request takes a new slab.
void yv_gmem_forget() { pool = gmem_pool{}; }
