// Drawing primitives against a recording device.
#include "raster/draw.h"

#include "tests/raster/paint_fixture.h"

namespace {

using paint_test::PaintTest;
using paint_test::px;

using DrawTest = PaintTest;

std::vector<int> ink_rows(const PaintTest& t, const test_device& d) {
  std::vector<int> rows;
  for (int y = 0; y < d.height; ++y)
    for (int x = 0; x < d.width; ++x)
      if (d.pixels[static_cast<size_t>(y) * d.width + x] == 1) {
        rows.push_back(y);
        break;
      }
  (void)t;
  return rows;
}

TEST_F(DrawTest, TrapezoidRowsFollowRowCentres) {
  struct {
    double y0;
    std::vector<int> rows;
  } cases[] = {{2.5, {3, 4}}, {2.4, {2, 3}}};
  for (auto& c : cases) {
    clear();
    ASSERT_EQ(yx_fill_trapezoid(px(10), px(5), px(c.y0), px(10), px(5), px(2), false, &ink, pgs),
              0);
    EXPECT_EQ(ink_rows(*this, dev), c.rows) << c.y0;
  }
}

TEST_F(DrawTest, TrapezoidColumnsFollowColumnCentres) {
  struct {
    double x;
    int first;
  } cases[] = {{10.5, 11}, {10.4, 10}};
  for (auto& c : cases) {
    clear();
    ASSERT_EQ(yx_fill_trapezoid(px(c.x), px(4), px(0), px(c.x), px(4), px(1), false, &ink, pgs), 0);
    ASSERT_EQ(dev.calls.size(), 1u);
    EXPECT_EQ(dev.calls[0].x, c.first) << c.x;
    EXPECT_EQ(dev.calls[0].w, 4);
  }
}

TEST_F(DrawTest, SquareIsOneRectangle) {
  ASSERT_EQ(yx_fill_trapezoid(0, px(4), 0, 0, px(4), px(4), false, &ink, pgs), 0);
  ASSERT_EQ(dev.calls.size(), 1u);
  EXPECT_EQ(dev.calls[0].proc, "fill_rect");
  EXPECT_EQ(dev.calls[0].w, 4);
  EXPECT_EQ(dev.calls[0].h, 4);
  EXPECT_EQ(count_ink(), 16);
}

// A triangle's rows against the exact half-open span rule, and the swap of
// axes, which must give the transposed image.
TEST_F(DrawTest, SlantedSidesMatchExactSpans) {
  const fixed x0 = px(20.3), y0 = px(5.7), h = px(37.9), w0 = px(1.1);
  const fixed x1 = px(3.2), w1 = px(60.4);
  ASSERT_EQ(yx_fill_trapezoid(x0, w0, y0, x1, w1, h, false, &ink, pgs), 0);
  std::vector<uint32_t> straight = dev.pixels;
  clear();
  ASSERT_EQ(yx_fill_trapezoid(x0, w0, y0, x1, w1, h, true, &ink, pgs), 0);
  int painted = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int64_t yc = int64_t(y) * 4096 + 2048, xc = int64_t(x) * 4096 + 2048;
      bool in_rows = yc > y0 && yc <= int64_t(y0) + h;
      bool inside = false;
      if (in_rows) {
        // x of each side at yc, floored, as exact rationals.
        auto side = [&](int64_t a, int64_t b) {
          int64_t num = (b - a) * (yc - y0);
          int64_t q = num / h;
          if (num % h < 0) --q;
          return a + q;
        };
        int64_t l = side(x0, x1), r = side(int64_t(x0) + w0, int64_t(x1) + w1);
        inside = xc > l && xc <= r;
      }
      painted += inside;
      EXPECT_EQ(straight[size_t(y) * width + x] == 1, inside) << x << "," << y;
      EXPECT_EQ(at(y, x) == 1, inside) << "swapped " << x << "," << y;
    }
  }
  EXPECT_GT(painted, 500);
  EXPECT_LT(dev.calls.size(), 40u);  // rows with equal spans are merged
}

TEST_F(DrawTest, HalftoneInsideOneTileCopyIsOneCopy) {
  // 4 x 4 tile, one row per byte: a diagonal of ones.
  uint8_t bits[4] = {0x80, 0x40, 0x20, 0x10};
  yx_tile tile{bits, 1, 4, 4};
  yx_paint_color ht{0, 1, 2, &tile};
  ASSERT_EQ(yx_fill_rect_color(5, 5, 3, 3, &ht, pgs), 0);
  ASSERT_EQ(dev.calls.size(), 1u);
  EXPECT_EQ(dev.calls[0].proc, "copy_mono_bits");
  // Pixel (x, y) shows tile pixel (x mod 4, y mod 4): ones where they agree.
  for (int y = 5; y < 8; ++y)
    for (int x = 5; x < 8; ++x) EXPECT_EQ(at(x, y), (x % 4 == y % 4) ? 1u : 0u) << x << "," << y;

  clear();
  ASSERT_EQ(yx_fill_rect_color(6, 6, 3, 3, &ht, pgs), 0);
  ASSERT_GE(dev.calls.size(), 2u);
  EXPECT_EQ(dev.calls[0].proc, "tile_rect");  // asked first, declines
  for (size_t i = 1; i < dev.calls.size(); ++i) EXPECT_EQ(dev.calls[i].proc, "copy_mono_bits");
  EXPECT_EQ(dev.calls.size(), 5u);  // 2 x 2 pieces
  for (int y = 6; y < 9; ++y)
    for (int x = 6; x < 9; ++x) EXPECT_EQ(at(x, y), (x % 4 == y % 4) ? 1u : 0u) << x << "," << y;
}

TEST_F(DrawTest, DefaultTilingHonoursPhaseAndLargeAreas) {
  uint8_t bits[3] = {0xA0, 0x40, 0x00};  // 3 x 3: 101 / 010 / 000
  yx_tile tile{bits, 1, 3, 3};
  pgs->phase_mod_x = 1;
  pgs->phase_mod_y = 2;
  yx_paint_color ht{0, 1, 1, &tile};
  ASSERT_EQ(yx_fill_rect_color(-2, 3, 17, 11, &ht, pgs), 0);
  for (int y = 3; y < 14; ++y)
    for (int x = 0; x < 15; ++x) {
      int tx = (x + 1) % 3, ty = (y + 2) % 3;
      bool one = (bits[ty] >> (7 - tx)) & 1;
      ASSERT_EQ(at(x, y), one ? 1u : 0u) << x << "," << y;
    }
  EXPECT_EQ(at(15, 3), 0u);
}

TEST_F(DrawTest, DeviceTileRectIsUsedWhenItAccepts) {
  uint8_t bits[2] = {0xC0, 0x00};
  yx_tile tile{bits, 1, 2, 2};
  yx_paint_color ht{0, 1, 1, &tile};
  dev.tile_rect_result = 0;
  ASSERT_EQ(yx_fill_rect_color(0, 0, 10, 10, &ht, pgs), 0);
  ASSERT_EQ(dev.calls.size(), 1u);
  EXPECT_EQ(dev.calls[0].proc, "tile_rect");
}

TEST_F(DrawTest, DevicePixelTileIsCopiedAsItIs) {
  uint8_t bits[4] = {7, 8, 9, 10};  // 2 x 2 tile of one-byte device pixels
  yx_tile tile{bits, 2, 2, 2};
  yx_paint_color pix{0, 0, -1, &tile};
  ASSERT_EQ(yx_fill_rect_color(0, 0, 4, 4, &pix, pgs), 0);
  EXPECT_EQ(at(0, 0), 7u);
  EXPECT_EQ(at(3, 0), 8u);
  EXPECT_EQ(at(2, 3), 9u);
  EXPECT_EQ(at(3, 3), 10u);
}

TEST_F(DrawTest, ThinLines) {
  // Same row: columns 10 to 19.
  ASSERT_EQ(yx_draw_thin_line(px(10), px(3), px(20), px(3.2), &ink, pgs), 0);
  EXPECT_EQ(count_ink(), 10);
  EXPECT_EQ(at(10, 3), 1u);
  EXPECT_EQ(at(20, 3), 0u);
  // Ends rounding to one column paint nothing.
  clear();
  ASSERT_EQ(yx_draw_thin_line(px(10.1), px(3), px(10.3), px(3), &ink, pgs), 0);
  EXPECT_EQ(count_ink(), 0);
  // A pure colour offers the line to the device first; when it declines,
  // a one-pixel parallelogram paints exactly one pixel per column.
  clear();
  ASSERT_EQ(yx_draw_thin_line(px(2), px(2), px(42), px(12), &ink, pgs), 0);
  EXPECT_EQ(dev.calls[0].proc, "stroke_line");
  EXPECT_EQ(dev.calls[0].w, 42);  // x1 of the rounded end points
  for (int x = 2; x < 42; ++x) {
    int n = 0;
    for (int y = 0; y < 20; ++y) n += at(x, y) == 1;
    EXPECT_EQ(n, 1) << x;
  }
  // A steep line paints one pixel per row; an accepting device does it all.
  clear();
  ASSERT_EQ(yx_draw_thin_line(px(5), px(40), px(9), px(10), &ink, pgs), 0);
  for (int y = 10; y < 40; ++y) {
    int n = 0;
    for (int x = 0; x < 20; ++x) n += at(x, y) == 1;
    EXPECT_EQ(n, 1) << y;
  }
  clear();
  dev.stroke_line_result = 0;
  ASSERT_EQ(yx_draw_thin_line(px(5), px(40), px(9), px(10), &ink, pgs), 0);
  EXPECT_EQ(dev.calls.size(), 1u);
}

TEST(DrawArithmetic, MulDivFloor) {
  struct {
    int64_t u, v, w, q, r;
  } cases[] = {
      {7, 3, 2, 10, 1},
      {-7, 3, 2, -11, 1},
      {2147483647, 2147483647, 3, 1537228671377473536LL, 1},
      {-2147483647, 2147483645, 7, -658812287119636188LL, 1},
  };
  for (auto& c : cases) {
    EXPECT_EQ(yx_mul_div_floor(c.u, c.v, c.w), c.q) << c.u << "*" << c.v;
    EXPECT_EQ(yx_mul_mod_floor(c.u, c.v, c.w), c.r) << c.u << "*" << c.v;
  }
}

}  // namespace
