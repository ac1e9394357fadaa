// The character cache: limits, emptying, pairs and chains, on the
// interpreter's directory figures.
#include "raster/char_cache.h"

#include <gtest/gtest.h>

#include <cstring>

#include "graphics/device.h"
#include "graphics/font.h"
#include "graphics/gmem.h"
#include "graphics/show.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "raster/mem_device.h"
#include "tests/test_core.h"

namespace {

// Each test starts from a reset interpreter with its own directory, one graphics state and one
// selected font. A test normally changes the font or matrix in the state, then goes through add
// and find, which look up the pair for whatever is current at that moment.
class CharCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_reset();
    yv_gmem_forget();
    ASSERT_EQ(yv_device_init(), 0);
    pgs = yv_state_alloc(yv_gmem_alloc, yv_gmem_free);
    ASSERT_NE(pgs, nullptr);
    dir = font_dir_alloc(alloc_get, alloc_free, 10, 25000, 20, 500, 100);
    ASSERT_NE(dir, nullptr);
    dev = yx_mem_mono_device;
    // Pair lookups get the font and matrix through the job, so changing pgs is enough to change
    // the pair.
    job.state = pgs;
    // The directory has to exist by now, because new_font stores it in the font.
    use_font(new_font());
  }
  void TearDown() override {
    while (pgs) {
      // The link is read before the free, since it lives in the state being freed.
      yv_state* saved = pgs->saved;
      yv_state_free(pgs);
      pgs = saved;
    }
  }
  yv_font* new_font() {
    auto* f = static_cast<yv_font*>(alloc_get(1, sizeof(yv_font), "char_cache_test"));
    std::memset(static_cast<void*>(f), 0, sizeof(yv_font));
    f->base_font = f;
    f->dir = dir;
    f->font_matrix = yv_identity_matrix;
    return f;
  }
  // Each different scale gives the same font another matrix, and so another pair.
  void use_font(yv_font* f, double scale = 10) {
    pgs->font = f;
    pgs->char_tm = yv_identity_matrix;
    mset(pgs->char_tm.xx, scale);
    mset(pgs->char_tm.yy, scale);
  }
  // Allocates and commits a w x h character under the current pair.
  cached_char* add(int code, int w = 1, int h = 1) {
    // Null here means the bitmap was refused, and nothing has been added.
    cached_char* cc = yx_cache_alloc_char(dir, &dev, w, h);
    if (!cc) return nullptr;
    // The code must be set before the commit, which takes no code argument and files the character
    // by this field.
    cc->code = static_cast<uint16_t>(code);
    // The pair is looked up only after the allocation, which may empty the cache and its pairs; a
    // pair fetched earlier could be gone.
    yx_cache_add_char(dir, &dev, cc, yx_cache_lookup_pair(&job));
    return cc;
  }
  // The lookup makes a pair when the current font and matrix have none, so even a failed find can
  // raise pairs_used.
  cached_char* find(int code) {
    return yx_cache_lookup_char(&job, yx_cache_lookup_pair(&job), code);
  }

  yv_state* pgs = nullptr;
  yv_font_dir* dir = nullptr;
  yx_device_mem dev;
  yv_show_job job{};
};

TEST_F(CharCacheTest, BitmapsLargerThanTheUpperLimitAreRefused) {
  // 32 pixels wide is a raster of 4 bytes: 100 bytes hold 25 rows.
  cached_char* cc = yx_cache_alloc_char(dir, &dev, 32, 25);
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(cc->raster, 4);
  yx_cache_release_char(dir, cc);
  // One more row makes 26 * 4 = 104 bytes, past the limit of 100.
  EXPECT_EQ(yx_cache_alloc_char(dir, &dev, 32, 26), nullptr);
  EXPECT_EQ(dir->chars_used, 0);
}

TEST_F(CharCacheTest, ReleaseLeavesTheCountsAsBefore) {
  ASSERT_NE(add('a', 20, 20), nullptr);
  const uint16_t area = dir->area_used, bitmap = dir->bitmap_used, chars = dir->chars_used;
  cached_char* cc = yx_cache_alloc_char(dir, &dev, 30, 10);
  ASSERT_NE(cc, nullptr);
  EXPECT_GT(dir->area_used, area);
  yx_cache_release_char(dir, cc);
  EXPECT_EQ(dir->area_used, area);
  EXPECT_EQ(dir->bitmap_used, bitmap);
  EXPECT_EQ(dir->chars_used, chars);
}

TEST_F(CharCacheTest, CommittingGivesBackTheRowTableAndKeepsTheBitmapInByteOrder) {
  cached_char* cc = yx_cache_alloc_char(dir, &dev, 16, 2);
  ASSERT_NE(cc, nullptr);
  EXPECT_EQ(dir->bitmap_used, (4 + 4) * 2);
  // Pixel 0 of row 1, drawn through the device in its swapped form.
  ASSERT_EQ(dev.common.procs->fill_rect(&dev.common, 0, 1, 1, 1, 1), 0);
  const uint16_t before = dir->area_used;
  cc->code = 'x';
  yx_cache_add_char(dir, &dev, cc, yx_cache_lookup_pair(&job));
  EXPECT_EQ(dir->bitmap_used, 4 * 2);
  EXPECT_LT(dir->area_used, before);
  // The bitmap follows the header directly. With a raster of 4, row 1 starts at byte 4, and its
  // leftmost pixel is the top bit, 0x80.
  const auto* bits = reinterpret_cast<const uint8_t*>(cc + 1);
  EXPECT_EQ(bits[4], 0x80);
  EXPECT_EQ(bits[5], 0);
  EXPECT_EQ(find('x'), cc);
}

TEST_F(CharCacheTest, TheCharacterPastTheLimitEmptiesTheCache) {
  // Codes 0 to 243 are added twice and still counted separately, so a repeated code takes a new
  // entry.
  for (int i = 0; i < 500; ++i) ASSERT_NE(add(i & 255), nullptr) << i;
  EXPECT_EQ(dir->chars_used, 500);
  ASSERT_NE(add(7), nullptr);
  EXPECT_EQ(dir->chars_used, 1);
  EXPECT_EQ(dir->pairs_used, 1);
  EXPECT_NE(find(7), nullptr);
  EXPECT_EQ(find(8), nullptr);
}

TEST_F(CharCacheTest, ABitmapAreaThatFillsUpEmptiesTheCache) {
  // 64 x 12: raster 8, 96 bytes of bitmap each, about 25000 / 200 fit.
  int n = 0;
  // The two counts rise together until an add empties the cache: chars_used then drops to 1 while
  // n goes on. At 96 bytes each no more than 260 bitmaps fit in 25000, so the area runs out before
  // the limit of 500 characters.
  while (dir->chars_used == n) {
    ASSERT_NE(add(n & 255, 64, 12), nullptr);
    ++n;
    ASSERT_LT(n, 1000);
  }
  EXPECT_EQ(dir->chars_used, 1);
  EXPECT_GT(n, 100);
  EXPECT_LE(dir->bitmap_used, dir->bitmap_max);
}

TEST_F(CharCacheTest, PairsAreFontAndMatrixAndTheOnePastTheLimitEmptiesTheCache) {
  ASSERT_NE(add('A'), nullptr);
  cache_pair* first = yx_cache_lookup_pair(&job);
  // The same size turned by 90 degrees is another pair.
  pgs->char_tm.xx = pgs->char_tm.yy = {ta_real, 0, 0};
  mset(pgs->char_tm.xy, 10);
  mset(pgs->char_tm.yx, -10);
  EXPECT_NE(yx_cache_lookup_pair(&job), first);
  EXPECT_EQ(find('A'), nullptr);
  EXPECT_EQ(dir->pairs_used, 2);
  // Scales 103 to 120 add 18 pairs to the two present, which reaches the limit of 20 exactly.
  for (int i = 3; i <= 20; ++i) {
    use_font(pgs->font, 100 + i);  // sizes the first pair does not have
    yx_cache_lookup_pair(&job);
  }
  EXPECT_EQ(dir->pairs_used, 20);
  EXPECT_EQ(dir->chars_used, 1);
  // The 21st pair empties the cache, 'A' included, and is then the only one left.
  use_font(pgs->font, 121);
  yx_cache_lookup_pair(&job);
  EXPECT_EQ(dir->pairs_used, 1);
  EXPECT_EQ(dir->chars_used, 0);
}

TEST_F(CharCacheTest, CodesThatShareAChainAreToldApart) {
  cached_char* a = add(65);
  // 193 is 65 + 128 and lands in chain 65, linked behind the earlier entry.
  cached_char* b = add(193);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(dir->char_chains[65], a);
  EXPECT_EQ(a->next, b);
  EXPECT_EQ(find(65), a);
  EXPECT_EQ(find(193), b);
  // 321 would match 65 if only the low byte were compared.
  EXPECT_EQ(find(65 + 256), nullptr);
}

TEST_F(CharCacheTest, PurgingAFontEmptiesTheCacheOnlyWhenItHasPairs) {
  yv_font* mine = pgs->font;
  ASSERT_NE(add('A'), nullptr);
  // This font is never made current, so no pair exists for it.
  yv_font* other = new_font();
  yx_cache_purge_font(dir, other);
  EXPECT_EQ(dir->chars_used, 1);
  yx_cache_purge_font(dir, mine);
  EXPECT_EQ(dir->chars_used, 0);
  EXPECT_EQ(dir->pairs_used, 0);
  // This comes after the count checks because the find itself makes a new pair.
  EXPECT_EQ(find('A'), nullptr);
}

}  // namespace
