// The graphics memory pool: classes, reuse, large blocks and slab carving.
#include "graphics/gmem.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include "interp/lib_heap.h"

namespace {

class GmemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    yv_gmem_forget();  // the heap may have been released under the pool
    yv_gmem_release_all();
    heap_blocks = yv_malloc_live_blocks();
  }
  void TearDown() override {
    yv_gmem_release_all();
    EXPECT_EQ(yv_malloc_live_blocks(), heap_blocks);
  }
  unsigned heap_blocks = 0;
};

TEST_F(GmemTest, FreedBlocksComeBackForTheirClassOnly) {
  void* a = yv_gmem_alloc(1, 28, "t");
  void* b = yv_gmem_alloc(1, 40, "t");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  yv_gmem_free(a, 1, 28, "t");
  EXPECT_NE(yv_gmem_alloc(1, 40, "t"), a);  // another class
  EXPECT_EQ(yv_gmem_alloc(1, 32, "t"), a);  // the same class of 32 bytes
  yv_gmem_free(nullptr, 1, 28, "t");        // ignored
  EXPECT_NE(yv_gmem_alloc(1, 28, "t"), nullptr);
}

TEST_F(GmemTest, BlocksNeverOverlapAcrossSlabs) {
  // Enough mixed blocks to need several slabs, with leftovers carved up.
  struct block {
    uint8_t* p;
    unsigned size;
  };
  std::vector<block> blocks;
  const unsigned sizes[] = {24, 100, 330, 512, 48, 17};
  for (int i = 0; i < 3000; ++i) {
    unsigned size = sizes[i % 6];
    auto* p = static_cast<uint8_t*>(yv_gmem_alloc(1, size, "t"));
    ASSERT_NE(p, nullptr);
    std::memset(p, i & 0xFF, size);
    blocks.push_back({p, size});
  }
  for (size_t i = 0; i < blocks.size(); ++i)
    for (unsigned k = 0; k < blocks[i].size; ++k) ASSERT_EQ(blocks[i].p[k], i & 0xFF) << i;
  // Free every other block; what comes back is never a block still in use.
  std::set<uint8_t*> live;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i % 2) {
      yv_gmem_free(blocks[i].p, 1, blocks[i].size, "t");
    } else {
      live.insert(blocks[i].p);
    }
  }
  for (int i = 0; i < 1500; ++i)
    EXPECT_EQ(live.count(static_cast<uint8_t*>(yv_gmem_alloc(1, sizes[i % 6], "t"))), 0u);
}

TEST_F(GmemTest, LargeBlocksGoToTheLibraryHeap) {
  unsigned before = yv_malloc_live_blocks();
  void* p = yv_gmem_alloc(3, 1000, "large");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(yv_malloc_live_blocks(), before + 1);
  yv_gmem_free(p, 3, 1000, "large");
  EXPECT_EQ(yv_malloc_live_blocks(), before);
}

TEST_F(GmemTest, ExhaustedHeapGivesNull) {
  yv_malloc_fail_after(1);
  EXPECT_EQ(yv_gmem_alloc(1, 64, "t"), nullptr);  // needs a slab
  yv_malloc_fail_after(0);
  EXPECT_NE(yv_gmem_alloc(1, 64, "t"), nullptr);
}

}  // namespace
