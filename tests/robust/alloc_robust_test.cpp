// Allocator faults that the robustness tests found.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "interp/alloc.h"
#include "interp/save.h"
#include "interp/vm_arena.h"
#include "tests/test_core.h"

namespace {

// A byte block freed after a save, once its chunk has been retired, must not
// reach a free list: strings are packed unrounded and unaligned, so a
// structured request served with one would be misaligned and, being rounded
// up to 8 bytes, would overlap the strings next to it. (Found by the
// program fuzz target as a misaligned change record.)
TEST(AllocFreeLists, ByteBlocksOfARetiredChunkAreNotRecycled) {
  core_reset(false, 1024);
  save_record* s = alloc_save_state();
  ASSERT_NE(s, nullptr);
  while (((vm_off(alloc_main.high_mark) - 13) & 7) == 0) ASSERT_NE(alloc_get(1, 1, "pad"), nullptr);
  auto* text = static_cast<uint8_t*>(alloc_get(13, 1, "test"));  // after the save, unaligned
  auto* neighbour = static_cast<uint8_t*>(alloc_get(3, 1, "test"));
  ASSERT_TRUE(text && neighbour);
  // Fill the chunk so that the next request retires it.
  while (alloc_main.high_mark - alloc_main.low_mark >= 64)
    ASSERT_NE(alloc_get(8, 8, "test"), nullptr);
  uint8_t* retired = alloc_main.current_chunk;
  ASSERT_NE(alloc_get(8, 8, "test"), nullptr);
  ASSERT_NE(alloc_main.current_chunk, retired);
  neighbour[0] = 'n';
  alloc_free(text, 13, 1, "test");
  auto* record = static_cast<uint8_t*>(alloc_get(1, 16, "test"));
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(vm_off(record) & 7, 0u) << "a structured block must be 8-byte aligned";
  EXPECT_NE(record, text);
  alloc_restore_state(s);
}

// The arena gives chunks but no large object: a large request must fail
// rather than be carved out of a chunk smaller than itself, and is served
// from a chunk that holds it. (Found as a write past the end of the arena by
// { 8190 array pop } loop.)
void* chunks_only(unsigned count, unsigned size, const char* client) {
  if (std::strcmp(client, "alloc chunk") != 0) return nullptr;
  return vm_arena_alloc(count, size, client);
}

TEST(AllocLargeObjects, NoChunkServesARequestLargerThanItself) {
  core_reset();
  alloc_init(chunks_only, vm_arena_free, 20000);
  EXPECT_EQ(alloc_get(8190, 8, "test"), nullptr);
  auto* p = static_cast<uint8_t*>(alloc_get(6000, 1, "test"));
  ASSERT_NE(p, nullptr);
  EXPECT_GE(p, alloc_main.chunk_bottom);
  EXPECT_LE(p + 6000, alloc_main.chunk_top);
}

}  // namespace
