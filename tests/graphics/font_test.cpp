// The font directory: scaled fonts and their reuse, eviction, removal.
#include "graphics/font.h"

#include <gtest/gtest.h>

#include "interp/lib_heap.h"
#include "tests/test_core.h"

namespace {

// Each test gets a new directory, allocated after core_reset because its memory comes from
// yv_malloc. The limits are small enough to reach in a test: the eleventh scaled font already
// pushes one out.
class FontDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_reset();
    dir = font_dir_alloc(yv_malloc, yv_free, 10, 25000, 20, 500, 100);
    ASSERT_NE(dir, nullptr);
  }
  void TearDown() override { font_dir_free(dir); }
  // The font is returned by value, so the caller sets base_font once the font has its final
  // address. A uid of -1 stands for no UniqueID.
  yv_font base(int32_t uid, int16_t type = 1) {
    yv_font f = {};
    f.font_matrix = yv_identity_matrix;
    mset(f.font_matrix.xx, 0.001);
    mset(f.font_matrix.yy, 0.001);
    f.unique_id = uid;
    f.font_type = type;
    return f;
  }
  // Counts by following the links, as a check on scaled_count that does not depend on it.
  int list_length() {
    int n = 0;
    for (yv_font* f = dir->scaled_head; f; f = f->next_scaled) ++n;
    return n;
  }
  yv_font_dir* dir = nullptr;
};

TEST_F(FontDirTest, AllocSetsTheFigures) {
  unsigned v[7];
  yv_cachestatus(dir, v);
  unsigned expect[7] = {0, 25000, 0, 20, 0, 500, 100};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(v[i], expect[i]);
  unsigned lower, upper;
  yv_currentcacheparams(dir, &lower, &upper);
  EXPECT_EQ(lower, 10u);
  // The size is cut to whole units of 32 and one unit is added: 25000 / 32 gives 781, so the area
  // is 782 * 32 = 25024.
  EXPECT_EQ(dir->area_size, (25000 / 32 + 1) * 32);
}

TEST_F(FontDirTest, SameUniqueIdScaledTwiceIsFoundAgain) {
  yv_font f = base(5000793);
  f.base_font = &f;
  yv_font *a, *b, *evicted;
  // The result is 1 when a new font was made and 0 when an existing one was handed back.
  ASSERT_EQ(yv_scalefont(dir, &f, 12, &a, &evicted), 1);
  EXPECT_FLOAT_EQ(mv(a->font_matrix.xx), 0.012f);
  EXPECT_EQ(a->base_font, &f);
  EXPECT_EQ(a->dir, dir);
  ASSERT_EQ(yv_scalefont(dir, &f, 12, &b, &evicted), 0);
  EXPECT_EQ(a, b);
  EXPECT_EQ(dir->scaled_count, 1);
  // Another font with the same UniqueID and type shares it; another type not.
  yv_font g = base(5000793);
  g.base_font = &g;
  ASSERT_EQ(yv_scalefont(dir, &g, 12, &b, &evicted), 0);
  EXPECT_EQ(a, b);
  yv_font h = base(5000793, 3);
  h.base_font = &h;
  ASSERT_EQ(yv_scalefont(dir, &h, 12, &b, &evicted), 1);
  EXPECT_NE(a, b);
}

TEST_F(FontDirTest, FontsWithoutUniqueIdAreNewEachTimeAndTheOldestIsDropped) {
  yv_font f = base(-1);
  f.base_font = &f;
  yv_font* made[11];
  yv_font* evicted = nullptr;
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(yv_scalefont(dir, &f, 12, &made[i], &evicted), 1);
    EXPECT_EQ(evicted, nullptr);
  }
  // Ten fonts fill the directory, so the eleventh drops made[0] and reports it through evicted.
  // The newest font stands at the head.
  ASSERT_EQ(yv_scalefont(dir, &f, 12, &made[10], &evicted), 1);
  EXPECT_EQ(evicted, made[0]);
  EXPECT_EQ(dir->scaled_count, 10);
  EXPECT_EQ(list_length(), 10);
  EXPECT_EQ(dir->scaled_head, made[10]);
}

TEST_F(FontDirTest, RemovingAFontRemovesEveryDescendant) {
  yv_font f = base(-1), g = base(-1);
  f.base_font = &f;
  g.base_font = &g;
  yv_font *a, *b, *c, *other, *evicted;
  ASSERT_EQ(yv_scalefont(dir, &f, 12, &a, &evicted), 1);
  ASSERT_EQ(yv_scalefont(dir, &g, 12, &other, &evicted), 1);
  ASSERT_EQ(yv_scalefont(dir, a, 2, &b, &evicted), 1);  // scaled from a scaled font
  ASSERT_EQ(yv_scalefont(dir, b, 2, &c, &evicted), 1);
  // base_font names the root, not the parent b, and so ties the whole chain to f.
  EXPECT_EQ(c->base_font, &f);
  // A cached pair of an unrelated font stays; one of a removed font empties.
  dir->pair_table[0] = {other, 1, 0, 0, 1, 3, 1};
  dir->pairs_used = 1;
  dir->pair_next = 1;
  dir->chars_used = 3;
  yv_font_remove(dir, &f);
  EXPECT_EQ(dir->scaled_count, 1);
  EXPECT_EQ(dir->scaled_head, other);
  EXPECT_EQ(dir->chars_used, 3);
  dir->pair_table[0].font = c;
  ASSERT_EQ(yv_scalefont(dir, &f, 12, &a, &evicted), 1);
  ASSERT_EQ(yv_scalefont(dir, a, 2, &c, &evicted), 1);
  // The planted pair now belongs to a descendant of f, so removing f must empty it and take its 3
  // characters off the count.
  dir->pair_table[0].font = c;
  yv_font_remove(dir, &f);
  EXPECT_EQ(dir->chars_used, 0);
  EXPECT_EQ(dir->pairs_used, 0);
  EXPECT_EQ(dir->area_limit, dir->area_size);
  EXPECT_EQ(list_length(), 1);
}

}  // namespace
