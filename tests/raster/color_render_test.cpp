// Colour rendering into device colours and halftone tiles, on stand-in
// devices: a 1-bit device, a 24-bit device and an 8-colour device.
#include "raster/color_render.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/color.h"
#include "graphics/halftone.h"
#include "interp/errors.h"
#include "interp/lib_heap.h"
#include "tests/graphics/gfx_fixture.h"
#include "tests/raster/test_device.h"

namespace {

double round_dot(double x, double y) { return 1 - (x * x + y * y); }

bool tile_bit(const yx_tile* t, unsigned x, unsigned y) {
  return t->bits[y * t->raster + x / 8] & (0x80 >> (x % 8));
}

unsigned cell_bits(const yx_tile* t, unsigned w, unsigned h) {
  unsigned n = 0;
  for (unsigned y = 0; y < h; ++y)
    for (unsigned x = 0; x < w; ++x) n += tile_bit(t, x, y);
  return n;
}

yv_color neutral_gray(uint16_t v) {
  return {v, v, v, v, color_space_gray, color_gray_valid | color_neutral};
}

class ColorRender : public gfx_test::GraphicsTest {
 protected:
  void use(test_device* d) { ASSERT_EQ(yv_setdevice(pgs, d), 0); }
  // A round-dot screen with no rotation.
  void screen(double frequency) { ASSERT_EQ(yv_setscreen(pgs, frequency, 0, round_dot), 0); }
  yx_paint_color render(const yv_color& c) {
    yx_paint_color pc{};
    EXPECT_EQ(yx_render_color(&c, &pc, pgs), 0);
    return pc;
  }
  test_device mono{test_colors::mono, 100, 100, 300};
  test_device rgb24{test_colors::rgb24, 100, 100, 300};
  test_device rgb8{test_colors::rgb8, 100, 100, 300};
};

// At 300 dpi a 60-line screen has a 5 x 5 cell: 25 samples, 26 levels on a
// black-and-white device. The 1 bits (white) are the lowest thresholds.
TEST_F(ColorRender, MonoGrayLevelsSetTheLowestThresholds) {
  use(&mono);
  screen(60);
  ASSERT_EQ(pgs->halftone->cell_width, 5);
  ASSERT_EQ(pgs->halftone->cell_height, 5);
  struct {
    uint16_t gray;
    int level;
    yx_color_value color0, color1;
  } cases[] = {
      {0, 0, 0, 0},      {2520, 0, 0, 0},  {2521, 1, 0, 1},  {32768, 13, 0, 1},
      {63000, 24, 0, 1}, {65534, 0, 1, 1}, {65535, 0, 1, 1},
  };
  for (const auto& c : cases) {
    yx_paint_color pc = render(neutral_gray(c.gray));
    EXPECT_EQ(pc.level, c.level) << c.gray;
    EXPECT_EQ(pc.color0, c.color0) << c.gray;
    EXPECT_EQ(pc.color1, c.color1) << c.gray;
    if (c.level == 0) {
      EXPECT_EQ(pc.tile, nullptr) << c.gray;
      continue;
    }
    ASSERT_NE(pc.tile, nullptr);
    EXPECT_EQ(pc.tile->width, 15);  // three copies of the 5-pixel cell
    EXPECT_EQ(cell_bits(pc.tile, 5, 5), unsigned(c.level)) << c.gray;
    double lowest_unset = 2, highest_set = -2;
    for (unsigned y = 0; y < 5; ++y) {
      for (unsigned x = 0; x < 5; ++x) {
        double v = round_dot((2.0 * x + 1) / 5 - 1, (2.0 * y + 1) / 5 - 1);
        bool set = tile_bit(pc.tile, x, y);
        EXPECT_EQ(set, tile_bit(pc.tile, x + 5, y));
        EXPECT_EQ(set, tile_bit(pc.tile, x + 10, y));
        if (set)
          highest_set = std::max(highest_set, v);
        else
          lowest_unset = std::min(lowest_unset, v);
      }
    }
    EXPECT_LE(highest_set, lowest_unset) << c.gray;
  }
}

TEST_F(ColorRender, TrueColorDeviceRendersEveryColourAsOneValue) {
  use(&rgb24);
  screen(60);
  yv_color c;
  yv_color_make_rgb(&c, 0x1234 / 65535.0, 0x8000 / 65535.0, 1);
  yx_paint_color pc = render(c);
  EXPECT_EQ(pc.level, 0);
  EXPECT_EQ(pc.color0, 0x1280FFu);
  pc = render(neutral_gray(32767));
  EXPECT_EQ(pc.level, 0);
  EXPECT_EQ(pc.color0, 0x7F7F7Fu);
}

// The 8-colour device (index = 4 r + 2 g + b) mixes two corners of the
// colour cube; the level counts the samples of color1.
TEST_F(ColorRender, FewLevelColourDeviceDithersBetweenNeighbours) {
  use(&rgb8);
  screen(60);
  struct {
    double r, g, b;
    int level;
    yx_color_value color0, color1;
  } cases[] = {
      {1, 0, 1, 0, 5, 5},                 // exact corner
      {32767 / 65535.0, 0, 0, 12, 0, 4},  // red alone, rounded down
      {0.75, 0, 0, 6, 4, 0},              // red alone, rounded up
      {0.75, 0.75, 0.1, 5, 6, 1},         // all three components move
      {0.25, 0.99, 0.99, 19, 7, 3},       // the lighter colour takes the 0 bits
  };
  for (const auto& c : cases) {
    yv_color color;
    yv_color_make_rgb(&color, c.r, c.g, c.b);
    yx_paint_color pc = render(color);
    EXPECT_EQ(pc.level, c.level) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(pc.color0, c.color0) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(pc.color1, c.color1) << c.r << " " << c.g << " " << c.b;
    if (c.level) {
      EXPECT_EQ(cell_bits(pc.tile, 5, 5), unsigned(c.level));
    }
  }
}

TEST_F(ColorRender, OrderEntriesAddressTheWordAndBitsOfTheirPixel) {
  struct {
    unsigned w, h, pixel;
    uint16_t word_offset, mask;
  } cases[] = {
      {3, 1, 0, 0, 0x4992},  // pixels 0, 3, 6, 9, 12, 15
      {3, 1, 2, 0, 0x9224},  // pixels 2, 5, 8, 11, 14
      {1, 1, 0, 0, 0xFFFF},
      {8, 2, 8 + 7, 4, 0x0101},  // row 1 of an 8-wide cell: pixels 7 and 15
      {20, 1, 17, 2, 0x0040},
      {20, 2, 20, 4, 0x0080},  // row 1 starts after 32 bits
      {40, 2, 40 + 9, 8, 0x4000},
  };
  for (const auto& c : cases) {
    std::vector<ht_order_entry> entries(c.w * c.h);
    for (unsigned i = 0; i < entries.size(); ++i) entries[i] = {uint16_t(i), 0};
    ASSERT_EQ(yx_ht_make_order(entries.data(), c.w, c.h), 0);
    EXPECT_EQ(entries[c.pixel].word_offset, c.word_offset) << c.w << " " << c.pixel;
    EXPECT_EQ(entries[c.pixel].mask, c.mask) << c.w << " " << c.pixel;
  }
}

TEST_F(ColorRender, CellBitmapLimit) {
  std::vector<ht_order_entry> big(100 * 100, ht_order_entry{7, 9});
  EXPECT_EQ(yx_ht_make_order(big.data(), 100, 100), e_limitcheck);
  EXPECT_EQ(big[0].word_offset, 7);
  EXPECT_EQ(big[0].mask, 9);

  std::vector<ht_order_entry> cell(64 * 64);
  for (unsigned i = 0; i < cell.size(); ++i) cell[i] = {uint16_t(i), 0};
  ASSERT_EQ(yx_ht_make_order(cell.data(), 64, 64), 0);
  yv_halftone ht{50, 0, 64, 64, cell.data(), 4096};
  ht_tile_cache cache{};
  yx_ht_cache_init(&cache, &ht);
  EXPECT_EQ(cache.slot_count, 1u);
  EXPECT_EQ(cache.levels_per_slot, 4096u);
  EXPECT_EQ(cache.slots[0].tile.raster, 8);
  EXPECT_EQ(cache.slots[0].tile.width, 64);
}

// A slot moves between levels by toggling the entries between them, and
// arrives at the same bitmap as a fresh rendering.
TEST_F(ColorRender, SlotMovesBetweenLevelsByTheirDifference) {
  use(&mono);
  screen(60);
  const yv_halftone* ht = pgs->halftone;
  ht_tile_cache cache{};
  yx_ht_cache_init(&cache, ht);
  ASSERT_EQ(cache.slot_count, 25u);
  ht_tile_slot* slot = &cache.slots[0];
  unsigned bytes = slot->tile.raster * slot->tile.height;
  yx_ht_render_tile(slot, 3, ht);
  std::vector<uint8_t> level3(slot->tile.bits, slot->tile.bits + bytes);
  yx_ht_render_tile(slot, 4, ht);
  const auto& e = static_cast<const ht_order_entry*>(ht->order)[3];
  for (unsigned i = 0; i < bytes; ++i) {
    uint8_t diff = slot->tile.bits[i] ^ level3[i];
    uint8_t expected = i == e.word_offset        ? uint8_t(e.mask)
                       : i == e.word_offset + 1u ? uint8_t(e.mask >> 8)
                                                 : 0;
    EXPECT_EQ(diff, expected) << i;
  }
  EXPECT_EQ(cell_bits(&slot->tile, 5, 5), 4u);
  yx_ht_render_tile(slot, 3, ht);
  EXPECT_EQ(std::memcmp(slot->tile.bits, level3.data(), bytes), 0);

  // An empty slot above half the cell starts from all ones.
  ht_tile_slot* high = &cache.slots[1];
  yx_ht_render_tile(high, 20, ht);
  EXPECT_EQ(cell_bits(&high->tile, 5, 5), 20u);
  yx_ht_render_tile(slot, 20, ht);
  for (unsigned y = 0; y < 5; ++y)
    for (unsigned x = 0; x < slot->tile.width; ++x)
      EXPECT_EQ(tile_bit(&slot->tile, x, y), tile_bit(&high->tile, x, y)) << x << " " << y;
}

TEST_F(ColorRender, LoadTileRebuildsTheCacheForAnotherScreen) {
  use(&mono);
  screen(60);
  ASSERT_EQ(yv_setgray(pgs, 0.5), 0);
  EXPECT_EQ(pgs->device_color->level, 12);  // (26 * 32767) >> 16
  EXPECT_EQ(ht_cache.order_id, pgs->halftone->order);
  // Installing a screen renders the colour again in levels of the new cell.
  screen(50);                               // 6 x 6
  EXPECT_EQ(pgs->device_color->level, 18);  // (37 * 32767) >> 16
  yx_paint_color pc = render(neutral_gray(32768));
  EXPECT_EQ(pc.level, 18);
  EXPECT_EQ(ht_cache.order_id, pgs->halftone->order);
  EXPECT_EQ(cell_bits(pc.tile, 6, 6), unsigned(pc.level));
}

}  // namespace
