/*
 * Checks where blocks are placed, when they are reused and which sizes are refused, for the
 * interpreter's allocator and for the library heap. Placement is read from pointer differences:
 * byte blocks are handed out downward and ref arrays upward. Whether a request was served from the
 * current chunk is read from the obtained figure, which stays still in that case. The Alloc cases
 * start from a fresh core_reset, and their results depend on the exact order of calls.
 */
#include "interp/alloc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "interp/lib_heap.h"
#include "tests/test_core.h"

namespace {

struct figures {
  uint32_t used, obtained;
};
figures status() {
  figures f;
  alloc_status(&f.used, &f.obtained);
  return f;
}

class Alloc : public ::testing::Test {
 protected:
  void SetUp() override { core_reset(); }
};

TEST_F(Alloc, LargeThresholdIsAQuarterOfTheChunk) {
  alloc_get(8, 1, "t");  // make sure a chunk is current
  figures before = status();
  alloc_get(4999, 1, "t");
  EXPECT_EQ(status().obtained, before.obtained) << "4999 bytes come from the chunk";
  alloc_get(5000, 1, "t");
  EXPECT_EQ(status().obtained, before.obtained + 5000) << "5000 bytes are a large object";
}

TEST_F(Alloc, SmallChunksMakeLargeObjectsSooner) {
  // The chunk is now 1024 bytes, a quarter of which is 256: 255 leaves obtained alone, while 256
  // raises it by its own size.
  core_reset(false, 1024);
  alloc_get(8, 1, "t");
  figures before = status();
  alloc_get(255, 1, "t");
  EXPECT_EQ(status().obtained, before.obtained);
  alloc_get(256, 1, "t");
  EXPECT_EQ(status().obtained, before.obtained + 256);
}

TEST_F(Alloc, StringsPackWithoutRoundingArraysAlignTo8) {
  auto* a = static_cast<uint8_t*>(alloc_get(3, 1, "t"));
  auto* b = static_cast<uint8_t*>(alloc_get(3, 1, "t"));
  EXPECT_EQ(a - b, 3);
  auto* x = reinterpret_cast<uint8_t*>(alloc_refs(3, "t"));
  auto* y = reinterpret_cast<uint8_t*>(alloc_refs(3, "t"));
  EXPECT_EQ(y - x, 24);
}

TEST_F(Alloc, FreeingTheNewestStringGivesItsBytesBack) {
  void* a = alloc_get(10, 1, "t");
  alloc_free(a, 10, 1, "t");
  EXPECT_EQ(alloc_get(10, 1, "t"), a);
}

TEST_F(Alloc, FreeListsServeAnyElementSize) {
  void* a = alloc_get(2, 8, "t");  // 16-byte structured block
  alloc_get(1, 8, "t");            // so that a is not the last one
  alloc_free(a, 2, 8, "t");
  EXPECT_EQ(alloc_get(9, 1, "t"), a) << "a 9-byte string reuses the freed 16 bytes";
}

TEST_F(Alloc, ArrayOf100RaisesUsedBy800) {
  alloc_get(8, 1, "t");
  figures before = status();
  alloc_refs(100, "t");
  EXPECT_EQ(status().used, before.used + 800);
}

TEST_F(Alloc, GrowAndShrinkInPlaceAtTheEnds) {
  auto* s = static_cast<uint8_t*>(alloc_get(4, 1, "t"));
  std::memcpy(s, "abcd", 4);
  auto* g = static_cast<uint8_t*>(alloc_grow(s, 4, 8, 1, "t"));
  EXPECT_EQ(s - g, 4) << "the lowest byte block grows downward";
  EXPECT_EQ(std::memcmp(g, "abcd", 4), 0);
  // Shrinking keeps the upper end: from 8 to 2 bytes the start moves up by 6, and the first two
  // bytes must be copied there.
  auto* k = static_cast<uint8_t*>(alloc_shrink(g, 8, 2, 1, "t"));
  EXPECT_EQ(k - g, 6);
  EXPECT_EQ(std::memcmp(k, "ab", 2), 0);
  ref* r = alloc_refs(2, "t");
  EXPECT_EQ(alloc_grow(r, 2, 4, sizeof(ref), "t"), r) << "the last structured block grows up";
}

TEST_F(Alloc, RequestsBeyond16BitsAreRefused) {
  // The product counts, not the factors: 8192 x 8 is 65536, one more than the 65535 granted below.
  EXPECT_EQ(alloc_get(8192, 8, "t"), nullptr);
  EXPECT_EQ(alloc_get(65536, 1, "t"), nullptr);
  EXPECT_NE(alloc_get(65535, 1, "t"), nullptr);
}

TEST(LibHeap, TracksAndReleasesEveryBlock) {
  // Blocks of earlier tests may still be live, so counts are compared with this reading, not with
  // zero.
  unsigned before = yv_malloc_live_blocks();
  void* a = yv_malloc(10, 10, "t");
  void* b = yv_malloc(1, 1, "t");
  EXPECT_EQ(yv_malloc_live_blocks(), before + 2);
  yv_free(a, 10, 10, "t");
  EXPECT_EQ(yv_malloc_live_blocks(), before + 1);
  yv_free(b, 1, 1, "t");
  // Releasing everything would pull blocks from under other tests' state:
  // it runs in a child process.
  EXPECT_EXIT(
      {
        yv_malloc(5, 5, "t");
        yv_free_all();
        std::exit(yv_malloc_live_blocks() == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LibHeap, RefusesOversizedRequestsWithAMessage) {
  testing::internal::CaptureStderr();
  // Refused although it fits in 16 bits, so the limit here is lower than the 65535 that alloc_get
  // grants.
  EXPECT_EQ(yv_malloc(65526, 1, "big"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "yvmisc(50): big: malloc(65526,1) too large for size_t\n");
}

}  // namespace
