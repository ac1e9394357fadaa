// The EGA/VGA display against its contract: colour mapping, edge masks,
// and every colour pair of copy_mono_bits, copy_color_bits and tile_rect
// checked pixel by pixel against a plain model on seeded random input.
#include "devices/ega_vga.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "devices/vga_adapter.h"

namespace {

// The const_cast is needed because the device calls take a plain yx_device*.
yx_device* vga() { return const_cast<yx_device*>(&yx_vga_device.common); }
unsigned pixel(int x, int y) { return vga_pixel(ega_vga_adapter(), x, y); }

// A snapshot of the whole screen, row by row. Taken before a draw, it supplies the expected value
// of each pixel the draw must leave alone.
struct screen_copy {
  std::vector<unsigned> px = std::vector<unsigned>(640 * 480);
  void take() {
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) px[y * 640 + x] = pixel(x, y);
  }
  unsigned at(int x, int y) const { return px[y * 640 + x]; }
};

// Paints a random 4-bit picture over the area the tests use.
void random_background(std::mt19937& rng) {
  // Two pixels share a byte, so 60 bytes by 40 rows cover 120 by 40 pixels.
  std::vector<uint8_t> data(60 * 40);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  // A failed ASSERT leaves only this helper; the calling test carries on.
  ASSERT_EQ(vga()->procs->copy_color_bits(vga(), data.data(), 0, 60, 0, 0, 120, 40), 0);
}

TEST(EgaVga, ColourMappingAndTheDevices) {
  struct {
    uint16_t r, g, b;
    yx_color_value c;
  } cases[] = {{3, 3, 3, 15}, {0, 0, 0, 0},  {2, 0, 0, 4},
               {3, 0, 0, 4},  {0, 3, 0, 10}, {1, 0, 1, 8}};
  // Several levels share one index: red 2 and red 3 both give 4, so the mapping cannot be undone
  // exactly.
  for (auto& k : cases) EXPECT_EQ(ega_vga_rgb_to_color(vga(), k.r, k.g, k.b), k.c);
  uint16_t rgb[3];
  ega_vga_color_to_rgb(vga(), 9, rgb);
  EXPECT_EQ(rgb[0], 1);
  EXPECT_EQ(rgb[1], 1);
  EXPECT_EQ(rgb[2], 3);
  EXPECT_EQ(yx_vga_device.common.width, 640);
  EXPECT_EQ(yx_vga_device.common.height, 480);
  EXPECT_EQ(yx_ega_device.common.height, 350);
  // The densities make both screens 11 inches tall: 480 / 11 = 43.636364 and 350 / 11 = 31.818182.
  EXPECT_NEAR(yx_vga_device.common.x_dpi, 43.636364, 1e-5);
  EXPECT_NEAR(yx_ega_device.common.y_dpi, 31.818182, 1e-5);
  EXPECT_EQ(yx_vga_device.common.depth, 4);
  EXPECT_EQ(yx_vga_device.common.max_component, 3);
}

TEST(EgaVga, FillTouchesOnlyItsBitsAndDeclinesOutsideTheScreen) {
  // Clears the first 16 pixels of the row, since all tests draw on the same adapter and the byte
  // checks below need known neighbours.
  ASSERT_EQ(vga()->procs->fill_rect(vga(), 0, 10, 16, 1, 0), 0);
  ASSERT_EQ(vga()->procs->fill_rect(vga(), 6, 10, 3, 1, 12), 0);
  const vga_adapter* a = ega_vga_adapter();
  EXPECT_EQ(a->planes[3][10 * 80], 0x03);  // 12 = planes 2 and 3: mask 0x03, then 0x80
  EXPECT_EQ(a->planes[3][10 * 80 + 1], 0x80);
  // Plane 0 is not part of colour 12, so its byte keeps the cleared value.
  EXPECT_EQ(a->planes[0][10 * 80], 0x00);
  EXPECT_EQ(pixel(5, 10), 0u);
  EXPECT_EQ(pixel(6, 10), 12u);
  EXPECT_EQ(pixel(8, 10), 12u);
  EXPECT_EQ(pixel(9, 10), 0u);
  // 630 + 11 = 641 and 479 + 2 = 481 each pass the edge by one and are declined, while an empty
  // rectangle succeeds.
  EXPECT_EQ(vga()->procs->fill_rect(vga(), 630, 0, 11, 1, 1), -1);
  EXPECT_EQ(vga()->procs->fill_rect(vga(), 0, 479, 1, 2, 1), -1);
  EXPECT_EQ(vga()->procs->fill_rect(vga(), 5, 5, 0, 3, 1), 0);
}

TEST(EgaVga, CopyMonoGivesEachColourPairItsPixels) {
  std::mt19937 rng(7);
  // All 81 ordered pairs are run, including equal colours and yx_no_color on either or both sides.
  const yx_color_value colours[] = {yx_no_color, 0, 15, 1, 6, 9, 14, 5, 10};
  for (yx_color_value c0 : colours)
    for (yx_color_value c1 : colours) {
      random_background(rng);
      screen_copy before;
      before.take();
      std::vector<uint8_t> bits(8 * 20);
      for (uint8_t& b : bits) b = static_cast<uint8_t>(rng());
      // The ranges keep every read inside the 64-bit rows: at most 8 + 49 = 57 bits. The varied
      // offsets give many alignments between source and screen bytes.
      int data_x = static_cast<int>(rng() % 9), x = 3 + static_cast<int>(rng() % 13);
      int w = 20 + static_cast<int>(rng() % 30), h = 20;
      ASSERT_EQ(vga()->procs->copy_mono_bits(vga(), bits.data(), data_x, 8, x, 5, w, h, c0, c1), 0);
      // The whole painted area is compared, not just the rectangle, so a stray write beside it
      // fails too.
      for (int y = 0; y < 40; ++y)
        for (int px = 0; px < 120; ++px) {
          unsigned expect = before.at(px, y);
          if (px >= x && px < x + w && y >= 5 && y < 5 + h) {
            int sx = data_x + px - x;
            // The leftmost pixel is the top bit: sx 10 is byte 1 shifted right by 5.
            bool one = bits[(y - 5) * 8 + sx / 8] >> (7 - sx % 8) & 1;
            yx_color_value c = one ? c1 : c0;
            if (c != yx_no_color) expect = c;
          }
          ASSERT_EQ(pixel(px, y), expect)
              << "c0 " << c0 << " c1 " << c1 << " at " << px << "," << y;
        }
    }
}

TEST(EgaVga, CopyColorAndTileMatchTheModel) {
  std::mt19937 rng(11);
  std::vector<uint8_t> data(16 * 10);
  for (uint8_t& b : data) b = static_cast<uint8_t>(rng());
  // Starting at pixel 3, an odd one, makes the copy begin in the low half of a byte.
  ASSERT_EQ(vga()->procs->copy_color_bits(vga(), data.data(), 3, 16, 17, 50, 25, 10), 0);
  for (int y = 0; y < 10; ++y)
    for (int i = 0; i < 25; ++i) {
      int sx = 3 + i;
      // Even pixels sit in the high four bits, odd ones in the low four: sx 3 is the low half of
      // byte 1.
      unsigned c = sx % 2 ? data[y * 16 + sx / 2] & 15 : data[y * 16 + sx / 2] >> 4;
      ASSERT_EQ(pixel(17 + i, 50 + y), c);
    }
  uint8_t tile_bits[2 * 3] = {0xF0, 0x0F, 0xAA, 0x55, 0x81, 0x18};
  yx_tile tile{tile_bits, 2, 16, 3};
  for (auto [c0, c1] : {std::pair{0u, 15u}, {12u, 3u}, {5u, 7u}, {13u, 4u}}) {
    ASSERT_EQ(vga()->procs->tile_rect(vga(), &tile, 5, 100, 37, 9, c0, c1, 0, 0), 0);
    for (int y = 100; y < 109; ++y)
      for (int px = 5; px < 42; ++px) {
        bool one = tile_bits[(y % 3) * 2 + (px % 16) / 8] >> (7 - px % 8) & 1;
        ASSERT_EQ(pixel(px, y), one ? c1 : c0) << c0 << "/" << c1 << " at " << px << "," << y;
      }
  }
  // Declined cases: a nonzero value in the last two arguments, and a transparent colour.
  EXPECT_EQ(vga()->procs->tile_rect(vga(), &tile, 0, 0, 8, 8, 0, 15, 1, 0), -1);
  EXPECT_EQ(vga()->procs->tile_rect(vga(), &tile, 0, 0, 8, 8, yx_no_color, 15, 0, 0), -1);
}

TEST(EgaVga, AdapterWriteModesAndLatches) {
  vga_adapter a;
  vga_set_mode(&a, vga_mode_vga);
  a.planes[1][0] = 0xFF;
  a.bit_mask = 0x0F;
  // The read is made for its side effect: it loads the latches, which supply the bits that
  // bit_mask shuts out of the next write.
  vga_read(&a, 0);
  // With set/reset enabled on all four planes, the data byte 0 passed to vga_write is ignored.
  a.enable_set_reset = 0x0F;
  a.set_reset = 0x05;  // planes 0 and 2
  vga_write(&a, 0, 0);
  EXPECT_EQ(a.planes[0][0], 0x0F);
  EXPECT_EQ(a.planes[1][0], 0xF0) << "bits outside the mask keep the latch";
  EXPECT_EQ(a.planes[2][0], 0x0F);
  a.enable_set_reset = 0;
  a.write_mode = 2;
  a.bit_mask = 0x80;
  // The latches must be reloaded after the first write. The old ones still hold 0xFF for plane 1,
  // and would turn pixel 4 back to 2 instead of leaving it 5.
  vga_read(&a, 0);
  // In write mode 2 the low four data bits are a colour, one bit per plane, applied here to the
  // leftmost pixel alone.
  vga_write(&a, 0, 0x08);
  EXPECT_EQ(vga_pixel(&a, 0, 0), 8u);
  EXPECT_EQ(vga_pixel(&a, 4, 0), 5u);
  vga_set_mode(&a, vga_text_mode);
  EXPECT_EQ(vga_get_mode(&a), vga_text_mode);
}

}  // namespace
