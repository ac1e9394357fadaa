/*
 * Hands out VM memory by trying sources in a fixed order: the global region when it applies, a
 * block of its own for a large request, a size-class free list, then the gap between the two marks
 * of the current chunk, with a new chunk obtained when the gap is too small. Freeing and resizing
 * work out from the address and size where a block lies, so callers must pass the size they
 * allocated. Levels kept in chunks and large objects help decide whether freed memory is reused at
 * once or left for restore. alloc_init resets all this shared state and must run first.
 */
#include "interp/alloc.h"

#include <cstring>

#include "interp/alloc_layout.h"
#include "interp/errors.h"
#include "interp/save.h"
#include "interp/vm_arena.h"

alloc_state alloc_main;
// A slot's masked attribute is 0 or 0x02, so a selector of -1 matches no slot and nothing is
// logged.
alloc_save_bits save_bits = {-1, 0};

namespace {

alloc_state& st = alloc_main;

unsigned round8(unsigned n) { return (n + 7) & ~7u; }

// count * size as the allocator sees it; above 16 bits there is no block.
bool request_bytes(unsigned count, unsigned size, unsigned* n) {
  // Multiplied in 64 bits so that the product cannot wrap before the test. 8191 elements of 8
  // bytes give 65528 and pass; 8192 give 65536 and are refused. The limit also lets large_object
  // keep the size in 16 bits.
  unsigned long long bytes = static_cast<unsigned long long>(count) * size;
  if (bytes > 0xFFFF) return false;
  *n = static_cast<unsigned>(bytes);
  return true;
}

// The gap between the marks is the unused part. Blocks on the free lists still count as used here.
unsigned chunk_used() {
  return static_cast<unsigned>((st.low_mark - st.chunk_bottom) + (st.chunk_top - st.high_mark));
}

bool obtain_chunk(unsigned s) {
  auto* block = static_cast<uint8_t*>(st.system_allocate(s, 1, "alloc chunk"));
  // Nothing has changed yet on failure, so the caller can try again with a smaller size.
  if (!block) return false;
  ++st.chunk_count;
  st.obtained += s;
  // The outgoing chunk's use is added to the total and its marks are written to its header now,
  // because the assignments below overwrite the only other record of them.
  if (st.current_chunk) {
    st.used += chunk_used();
    alloc_store_descriptor(&st);
  }
  st.previous_chunk = st.current_chunk;
  st.current_chunk = block;
  st.chunk_bottom = st.low_mark = block + chunk_header_size;
  st.high_mark = st.chunk_top = block + s;
  st.chunk_level = st.save_level;
  return true;
}

void* get_large(unsigned n, const char* client) {
  auto* h = static_cast<large_object*>(st.system_allocate(n + large_header_size, 1, client));
  if (!h) return nullptr;
  *h = {st.large_list, static_cast<uint16_t>(n), st.save_level, 0, 0};
  st.large_list = vm_off(h);
  st.used += n;
  st.obtained += n;
  return h + 1;
}

// Only an object of the current save level is released. The list is searched before anything is
// unlinked: a large request that fell back to a chunk has no header of its own, matches no entry
// and is left alone.
void free_large(void* p, unsigned n) {
  auto* h = static_cast<large_object*>(p) - 1;
  if (h->level != st.save_level) return;  // restore disposes of it
  uint32_t target = vm_off(h);
  uint32_t* link = &st.large_list;
  while (*link && *link != target) link = &vm_ptr<large_object>(*link)->next;
  if (!*link) return;
  *link = h->next;
  st.used -= n;
  st.obtained -= n;
  st.system_free(h, n + large_header_size, 1, "large object");
}

// The link to the next free block lies in the block's own first four bytes. Sizes outside 8 to 248
// have no list, so those blocks are dropped; refusing 0 keeps list 0 empty, which zero-byte
// requests rely on.
void push_free(uint8_t* p, unsigned r) {
  if (r < 8 || r > 248) return;
  std::memcpy(p, &st.free_lists[r / 8], sizeof(uint32_t));
  st.free_lists[r / 8] = vm_off(p);
}

bool in_current_chunk(const uint8_t* p) { return p >= st.chunk_bottom && p < st.chunk_top; }

// True when the current chunk was already in use at the save, so that the saved marks divide its
// older blocks from its newer ones.
bool chunk_older_than_save() { return st.save_level > 0 && st.chunk_level < st.save_level; }

// Walks from the newest retired chunk back through those of the current level and ends at the
// first older one. A block that is not found, or that lies above the low mark, is simply not
// reused.
void free_in_retired_chunks(uint8_t* p, unsigned r) {
  uint8_t* block = st.previous_chunk;
  while (block) {
    auto* h = reinterpret_cast<chunk_header*>(block);
    uint8_t* bottom = vm_ptr(h->bottom);
    uint8_t* top = vm_ptr(h->top);
    bool inside = p >= bottom && p < top;
    if (h->level == st.save_level) {
      if (inside) {
        if (p < vm_ptr(h->low)) push_free(p, r);
        return;
      }
    } else if (h->level + 1 == st.save_level) {
      // Only a structured block made since the save: a byte block (above the
      // chunk's low mark) is packed unrounded, and reusing it as r bytes
      // would overlap its neighbours.
      if (inside && p >= st.saved_low_mark && p < vm_ptr(h->low)) push_free(p, r);
      return;
    } else {
      return;
    }
    block = vm_ptr(h->previous);
  }
}

}  // namespace

// ---- global VM -----------------------------------------------------------------

uint8_t alloc_page_class_of[65536];
bool alloc_global_vm = false;

namespace {

constexpr unsigned page_bytes = 1u << 16;
constexpr unsigned region_pages = 4;  // pages taken from the arena at a time

struct global_region_state {
  bool mode;      // setglobal
  uint8_t* next;  // bump pointer in the current pages
  uint8_t* end;
} global_region;

// One past the highest page whose class was set: what alloc_init clears.
uint32_t classed_pages = 0;

void set_page_class(uint32_t page, uint8_t page_class) {
  alloc_page_class_of[page] = page_class;
  if (page >= classed_pages) classed_pages = page + 1;
}

// Rounds up to a 64 KB boundary: offset 0x12345 becomes 0x20000, while 0x20000 stays as it is.
uint8_t* page_start(uint8_t* p) {
  uint32_t off = vm_off(p);
  return vm_ptr((off + page_bytes - 1) & ~(page_bytes - 1));
}

// Whole pages for the region, aligned to a page inside a larger block.
bool obtain_global_pages() {
  // One page more than needed, so that four whole pages fit wherever the block starts. Classes are
  // looked up by page, so the region must not share a page with local objects.
  unsigned bytes = (region_pages + 1) * page_bytes;
  auto* block = static_cast<uint8_t*>(st.system_allocate(bytes, 1, "global VM"));
  if (!block) return false;
  uint8_t* first = page_start(block);
  for (unsigned i = 0; i < region_pages; ++i)
    set_page_class((vm_off(first) >> 16) + i, page_global);
  global_region.next = first;
  global_region.end = first + region_pages * page_bytes;
  return true;
}

void* global_get(unsigned n) {
  unsigned r = round8(n ? n : 1);
  // The rest of the old pages is abandoned when it is too short. The largest request rounds to
  // 65536 bytes, so four new pages can hold it.
  if (static_cast<unsigned>(global_region.end - global_region.next) < r && !obtain_global_pages())
    return nullptr;
  uint8_t* p = global_region.next;
  global_region.next += r;
  return p;
}

}  // namespace

void alloc_enable_global_vm() { alloc_global_vm = true; }

void alloc_seal_startup() {
  if (!alloc_global_vm) return;
  // Pad the arena to a page boundary so that no later chunk shares a page
  // with the startup objects.
  uint8_t* top = vm_arena.base + vm_arena.top;
  uint8_t* boundary = page_start(top);
  if (boundary > top) st.system_allocate(static_cast<unsigned>(boundary - top), 1, "startup seal");
  // Pages already classed as global keep their class; only local ones become startup pages.
  for (uint32_t page = 0; page < (vm_off(boundary) >> 16); ++page)
    if (alloc_page_class_of[page] == page_local) set_page_class(page, page_startup);
  // The chunk in use lies in startup pages: later objects go to a new one.
  if (st.current_chunk) obtain_chunk(st.chunk_size);
}

int alloc_check_stores(const void* slot, const ref* values, unsigned n) {
  if (!alloc_global_vm || !alloc_in_global(slot)) return 0;
  for (unsigned i = 0; i < n; ++i) YV_TRY(alloc_check_store(slot, &values[i]));
  return 0;
}

bool alloc_is_global() { return global_region.mode; }
void alloc_set_global(bool global) { global_region.mode = global; }

int alloc_check_store(const void* slot, const ref* value) {
  if (!alloc_global_vm || !alloc_in_global(slot)) return 0;
  switch (r_type(value)) {
    case t_array:
    case t_dict:
    case t_string:
    case t_mixedarray:
    case t_shortarray:
      // The value is an arena offset whose upper 16 bits select the page: 0x512340 lies in page
      // 0x51. Zero refers to no storage and passes, as do global and startup pages.
      if (value->value && alloc_page_class_of[value->value >> 16] == page_local)
        return e_invalidaccess;
      return 0;
    default:
      return 0;
  }
}

void alloc_store_descriptor(alloc_state* state) {
  if (!state->current_chunk) return;
  auto* h = reinterpret_cast<chunk_header*>(state->current_chunk);
  *h = {vm_off(state->chunk_bottom),  vm_off(state->low_mark), vm_off(state->high_mark),
        vm_off(state->chunk_top),     state->chunk_level,      0,
        vm_off(state->previous_chunk)};
}

void alloc_init(sys_alloc_proc sys_alloc, sys_free_proc sys_free, unsigned chunk_size) {
  st = alloc_state{};
  st.system_allocate = sys_alloc;
  st.system_free = sys_free;
  st.chunk_size = static_cast<uint16_t>(chunk_size);
  // A quarter of the chunk size: 20000 gives 5000, so a request of 5000 bytes gets its own block
  // and one of 4999 comes from a chunk.
  st.large_threshold = static_cast<uint16_t>(chunk_size >> 2);
  save_bits = {-1, 0};
  // Clears only the entries that were set, so it must come before the count is reset.
  std::memset(alloc_page_class_of, 0, classed_pages);
  classed_pages = 0;
  alloc_global_vm = false;
  global_region = {};
}

void* alloc_get(unsigned count, unsigned size, const char* client) {
  return alloc_get_in(count, size, client, alloc_plain);
}

void* alloc_get_in(unsigned count, unsigned size, const char* client, alloc_kind kind) {
  unsigned n;
  if (!request_bytes(count, size, &n)) return nullptr;
  // Names go to the global region even in local mode, but only once global VM is enabled.
  if (alloc_global_vm && (global_region.mode || kind == alloc_names)) return global_get(n);
  // If no separate block can be had, the request falls through and is tried in a chunk.
  if (n >= st.large_threshold) {
    if (void* p = get_large(n, client)) return p;
  }
  unsigned r = round8(n);
  if (r < 256 && st.free_lists[r / 8]) {
    uint8_t* p = vm_ptr(st.free_lists[r / 8]);
    std::memcpy(&st.free_lists[r / 8], p, sizeof(uint32_t));
    return p;
  }
  if (!st.current_chunk || static_cast<unsigned>(st.high_mark - st.low_mark) < r) {
    // Every size tried must hold the request, the first one too: a large
    // object that found no block of its own may be larger than a chunk.
    unsigned s = st.chunk_size;
    while (s >= r + chunk_header_size && !obtain_chunk(s)) s >>= 1;
    // Halving stops once a chunk could not hold the request and its header. For 9000 bytes the
    // sizes tried are 20000 and 10000; 5000 is below the 9024 needed, so the result is null.
    if (s < r + chunk_header_size) return nullptr;
  }
  // Element size 1 marks a byte block, which takes exactly n bytes from the high end; other blocks
  // take the rounded size from the low end.
  if (size == 1) {
    st.high_mark -= n;
    return st.high_mark;
  }
  uint8_t* p = st.low_mark;
  st.low_mark += r;
  return p;
}

void alloc_free(void* ptr, unsigned count, unsigned size, const char*) {
  unsigned n;
  if (!ptr || !request_bytes(count, size, &n)) return;
  if (alloc_in_global(ptr)) return;  // global VM is never given back
  auto* p = static_cast<uint8_t*>(ptr);
  unsigned r = round8(n);
  if (n >= st.large_threshold && !in_current_chunk(p)) {
    free_large(p, n);
    return;
  }
  if (p == st.high_mark && in_current_chunk(p)) {
    // A byte block at or above the saved high mark predates the save, so the mark stays put and
    // the block keeps its place.
    if (!(chunk_older_than_save() && p >= st.saved_high_mark)) st.high_mark += n;
    return;
  }
  if (p + r == st.low_mark && in_current_chunk(p)) {
    // The same rule at the low end: the mark does not retreat below where it stood at the save.
    if (!(chunk_older_than_save() && p < st.saved_low_mark)) st.low_mark = p;
    return;
  }
  if (in_current_chunk(p)) {
    if (p < st.low_mark) push_free(p, r);
    return;
  }
  free_in_retired_chunks(p, r);
}

void* alloc_grow(void* ptr, unsigned old_count, unsigned new_count, unsigned size,
                 const char* client) {
  unsigned e, f;
  if (!request_bytes(old_count, size, &e) || !request_bytes(new_count, size, &f)) return nullptr;
  if (e == f) return ptr;
  auto* p = static_cast<uint8_t*>(ptr);
  // The larger copy is made in the global region too, whatever the current mode, and the old one
  // stays where it is.
  if (alloc_in_global(p)) {
    void* q = global_get(f);
    if (q) std::memcpy(q, p, e);
    return q;
  }
  if (f < st.large_threshold && in_current_chunk(p)) {
    unsigned room = static_cast<unsigned>(st.high_mark - st.low_mark);
    // The lowest byte block grows downwards. From 10 to 14 bytes, the mark drops by 4 and the 10
    // bytes slide down with it, so the address changes; the ranges overlap, hence memmove.
    if (p == st.high_mark && f - e <= room) {
      st.high_mark -= f - e;
      std::memmove(st.high_mark, p, e);
      return st.high_mark;
    }
    // The topmost structured block grows without moving. From 20 to 30 bytes its rounded size goes
    // from 24 to 32, so 8 bytes of room are enough.
    if (p + round8(e) == st.low_mark && round8(f) - round8(e) <= room) {
      st.low_mark = p + round8(f);
      return p;
    }
  }
  // The new block is obtained before the old one is freed, so on failure the caller still has the
  // original.
  void* q = alloc_get(new_count, size, client);
  if (!q) return nullptr;
  std::memcpy(q, p, e);
  alloc_free(p, old_count, size, client);
  return q;
}

void* alloc_shrink(void* ptr, unsigned old_count, unsigned new_count, unsigned size,
                   const char* client) {
  unsigned f, g;
  if (!request_bytes(old_count, size, &f) || !request_bytes(new_count, size, &g)) return ptr;
  auto* p = static_cast<uint8_t*>(ptr);
  if (f == g) return p;
  // A separate block can only be returned whole, so shrinking it means copying into a smaller one.
  // If none can be had, the old block is kept.
  if (f >= st.large_threshold && !in_current_chunk(p)) {
    void* q = alloc_get(new_count, size, client);
    if (!q) return p;
    std::memcpy(q, p, g);
    alloc_free(p, old_count, size, client);
    return q;
  }
  if (p == st.high_mark && in_current_chunk(p)) {
    // The kept bytes slide up against the block's old end, so the freed bytes join the gap and the
    // address changes.
    uint8_t* start = p + (f - g);
    std::memmove(start, p, g);
    st.high_mark = start;
    return start;
  }
  // Gives back whole 8-byte units. Going from 40 to 18 bytes keeps 24 and frees the 16 at p + 24;
  // when both sizes round alike, the zero-byte free changes nothing.
  alloc_free(p + round8(g), 1, round8(f) - round8(g), "alloc_shrink");
  return p;
}

ref* alloc_refs(unsigned count, const char* client) {
  auto* elements = static_cast<ref*>(alloc_get(count, sizeof(ref), client));
  if (!elements || st.save_level == 0 || alloc_in_global(elements)) return elements;
  // An array that cannot be logged is freed again, so the caller gets either a logged array or
  // null.
  if (alloc_log_new_array(elements, count) < 0) {
    alloc_free(elements, count, sizeof(ref), client);
    return nullptr;
  }
  return elements;
}

// The running total covers retired chunks and large objects; the current chunk's share is worked
// out from its marks on each call.
void alloc_status(uint32_t* used, uint32_t* obtained) {
  *used = st.used + (st.current_chunk ? chunk_used() : 0);
  *obtained = st.obtained;
}

unsigned alloc_save_level() { return st.save_level; }

bool alloc_image_save(alloc_image* out) {
  // The image has no fields for save records or changes, and room for 64 page classes, which
  // covers the first 4 MB of the arena.
  if (st.save_level || st.save || st.changes || classed_pages > alloc_image_page_classes)
    return false;
  *out = {vm_off(st.chunk_bottom),
          vm_off(st.low_mark),
          vm_off(st.high_mark),
          vm_off(st.chunk_top),
          vm_off(st.previous_chunk),
          vm_off(st.current_chunk),
          st.chunk_level,
          st.used,
          st.obtained,
          st.chunk_count,
          {},
          st.large_list,
          global_region.mode,
          vm_off(global_region.next),
          vm_off(global_region.end),
          classed_pages,
          {}};
  std::memcpy(out->free_lists, st.free_lists, sizeof st.free_lists);
  std::memcpy(out->page_class_of, alloc_page_class_of, classed_pages);
  return true;
}

// Chunk size, threshold, system procedures and the global VM switch are not in the image, so
// alloc_init must have set up the state beforehand.
void alloc_image_load(const alloc_image* image) {
  st.chunk_bottom = vm_ptr(image->chunk_bottom);
  st.low_mark = vm_ptr(image->low_mark);
  st.high_mark = vm_ptr(image->high_mark);
  st.chunk_top = vm_ptr(image->chunk_top);
  st.previous_chunk = vm_ptr(image->previous_chunk);
  st.current_chunk = vm_ptr(image->current_chunk);
  st.chunk_level = image->chunk_level;
  st.used = image->used;
  st.obtained = image->obtained;
  st.chunk_count = image->chunk_count;
  std::memcpy(st.free_lists, image->free_lists, sizeof st.free_lists);
  st.large_list = image->large_list;
  global_region = {image->global_mode, vm_ptr(image->global_next), vm_ptr(image->global_end)};
  // Old classes are cleared first, since the image may class fewer pages than are set now.
  std::memset(alloc_page_class_of, 0, classed_pages);
  std::memcpy(alloc_page_class_of, image->page_class_of, image->classed_pages);
  classed_pages = image->classed_pages;
}
