// Memory devices at 1, 8, 24 and 32 bits: every drawing procedure is
// checked against a plain per-pixel model on seeded random requests
// (rectangles reaching past every edge included), and the storage layout,
// colour mappings and read-out against explicit bytes.
#include "raster/mem_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// A memory device over a block of its own, opened as a creator opens it.
struct mem_fixture {
  // The device keeps raw pointers into the two vectors below, so they must not be resized once the
  // constructor has run, and a copied fixture would still draw into the first one's storage.
  yx_device_mem dev;
  std::vector<uint8_t> block;
  std::vector<uint8_t> palette;

  // The order matters: the size is worked out from width, height and depth, so these are set
  // before the block is allocated, and bits, mask and palette are in place before open runs.
  mem_fixture(const yx_device_mem& prototype, int w, int h, uint16_t invert = 0) : dev(prototype) {
    dev.common.width = static_cast<uint16_t>(w);
    dev.common.height = static_cast<uint16_t>(h);
    block.assign(mem_bitmap_size(&dev), 0);
    dev.bits = block.data();
    dev.invert_mask = invert;
    // Three bytes per entry in red, green, blue order: entry 100 is (100, 155, 50). Only the 8-bit
    // device looks its colours up, so the other depths leave the vector empty.
    if (dev.common.depth == 8) {  // entry i: (i, 255 - i, i / 2)
      for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
      dev.palette = palette.data();
      dev.palette_size = 256;
    }
    // EXPECT, because gtest's fatal assertions return from the enclosing function and cannot be
    // used in a constructor.
    EXPECT_EQ(procs()->open(d()), 0);
  }
  yx_device* d() { return &dev.common; }
  const yx_device_proc_table* procs() { return dev.common.procs; }
  // Reads the whole bitmap back through mem_get_bits as byte-order lines without row padding, the
  // same form model::bytes produces, so the two vectors can be compared directly.
  std::vector<uint8_t> rows() {
    std::vector<uint8_t> out(mem_line_bytes(&dev) * dev.common.height);
    EXPECT_EQ(mem_get_bits(&dev, 0, out.data(), static_cast<unsigned>(out.size())),
              dev.common.height);
    return out;
  }
};

// What each pixel should hold: the stored bit (1 bit), the index byte (8)
// or the colour value (24, 32).
struct model {
  int w, h, depth;
  unsigned invert;
  std::vector<yx_color_value> px;

  // The device takes a 16-bit mask, but a model pixel is one value, so only the lowest mask bit is
  // kept: 0xFFFF becomes 1.
  model(int w_, int h_, int depth_, unsigned invert_)
      : w(w_), h(h_), depth(depth_), invert(invert_ & 1), px(size_t(w_) * h_, 0) {}
  // A transparent colour leaves the pixel as it was. At 1 bit the stored value is the colour xor
  // the inversion, so colour 0 under inversion 1 is held as 1; c must be 0 or 1 there.
  void put(int x, int y, yx_color_value c) {
    if (c == yx_no_color) return;
    px[size_t(y) * w + x] = depth == 1 ? (c ^ invert) : depth == 8 ? (c & 0xFF) : c;
  }
  // At 1 bit a line of 45 pixels takes (45 + 7) / 8 = 6 bytes, and the last three bits stay zero.
  // The comparison covers them, so the device must read its unused bits back as zero too.
  std::vector<uint8_t> bytes() const {
    unsigned line = (unsigned(w) * depth + 7) / 8;
    std::vector<uint8_t> out(line * h, 0);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = out.data() + y * line;
      for (int x = 0; x < w; ++x) {
        yx_color_value c = px[size_t(y) * w + x];
        switch (depth) {
          case 1:
            row[x / 8] |= uint8_t(c << (7 - x % 8));
            break;
          case 8:
            row[x] = uint8_t(c);
            break;
          case 24:
            // The low byte of the value is dropped and the next three follow in order: 0x0000FF00
            // is written as 255, 0, 0.
            for (int k = 0; k < 3; ++k) row[3 * x + k] = uint8_t(c >> (8 * (k + 1)));
            break;
          case 32:
            // Low byte first, so a value made from the components 10, 20, 30 comes out as 0, 10,
            // 20, 30.
            for (int k = 0; k < 4; ++k) row[4 * x + k] = uint8_t(c >> (8 * k));
            break;
        }
      }
    }
    return out;
  }
};

bool inside(int x, int y, int w, int h, int W, int H) {
  return x >= 0 && y >= 0 && x + w <= W && y + h <= H;
}

// The highest bit of a byte is the leftmost pixel: k = 10 picks byte 1 and shifts it right by 5.
unsigned bit_at(const uint8_t* row, int k) { return (row[k >> 3] >> (7 - (k & 7))) & 1; }

// Pixels of a device-format source row, as colour values.
yx_color_value source_pixel(const uint8_t* row, int k, int depth) {
  switch (depth) {
    case 8:
      return row[k];
    case 24:
      // The inverse of the 24-bit case in model::bytes. The unused low byte comes back as zero,
      // which does no harm since it is never written out.
      return yx_color_value(row[3 * k]) << 8 | yx_color_value(row[3 * k + 1]) << 16 |
             yx_color_value(row[3 * k + 2]) << 24;
    case 32: {
      yx_color_value c;
      // memcpy avoids an unaligned read, because a row may start at any byte. It takes the bytes
      // in the machine's order, which matches the model's low-byte-first output on a little-endian
      // machine.
      std::memcpy(&c, row + 4 * k, 4);
      return c;
    }
  }
  return 0;
}

class RandomDrawing : public ::testing::TestWithParam<std::tuple<int, unsigned>> {
 protected:
  static const yx_device_mem& prototype(int depth) { return *mem_device_of_depth(depth); }
  // The seed is fixed and gtest builds a new fixture for each parameter, so every depth starts
  // from the same generator state and a failing step can be repeated.
  std::mt19937 rng{12345};
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  yx_color_value color(int depth) {
    // About one colour in six is transparent, so the paths that skip pixels are exercised along
    // with the painting ones.
    if (uniform(0, 5) == 0) return yx_no_color;
    if (depth == 1) return yx_color_value(uniform(0, 1));
    if (depth == 8) return yx_color_value(uniform(0, 255));
    return yx_color_value(rng()) | (uniform(0, 1) ? 0 : 0xFF);
  }
  // A byte-order source exactly as large as the request needs, so that a
  // read outside it shows under the address sanitizer.
  std::vector<uint8_t> source(int bits_per_row, int rows, int* raster) {
    *raster = (bits_per_row + 7) / 8 + uniform(0, 2);
    // A row count of -1 is taken as 0 before it can turn into a huge size_t. The extra byte keeps
    // pop_back valid when there are no rows, and the vector then ends empty.
    std::vector<uint8_t> s(size_t(*raster) * (rows > 0 ? rows : 0) + 1);
    for (auto& b : s) b = uint8_t(rng());
    s.pop_back();
    s.shrink_to_fit();
    return s;
  }
};

// Each step sends one random request to the device and the same one to the model, then compares
// the result code and the whole bitmap. Pictures build up over the steps, so a stray write outside
// the requested rectangle shows as well.
TEST_P(RandomDrawing, MatchesPixelModel) {
  auto [depth, invert] = GetParam();
  const int W = 45, H = 13;
  mem_fixture f(prototype(depth), W, H, uint16_t(invert));
  model m(W, H, depth, invert);
  const int B = depth / 8;
  for (int step = 0; step < 3000; ++step) {
    int x = uniform(-3, W + 2), y = uniform(-3, H + 2), w = uniform(-1, 24), h = uniform(-1, 8);
    // An empty rectangle succeeds wherever it lies. One that crosses an edge must return -1, and
    // since the model is then left alone, the device must refuse it before painting anything.
    bool ok = w <= 0 || h <= 0 || inside(x, y, w, h, W, H);
    bool empty = w <= 0 || h <= 0;
    int op = uniform(0, 3), code = 0, expect = ok ? 0 : -1;
    if (op == 0) {
      yx_color_value c = color(depth);
      code = f.procs()->fill_rect(f.d(), x, y, w, h, c);
      if (ok && !empty)
        for (int r = 0; r < h; ++r)
          for (int k = 0; k < w; ++k) m.put(x + k, y + r, c);
    } else if (op == 1) {
      yx_color_value c0 = color(depth), c1 = color(depth);
      // Offsets up to 20 put the first source bit beyond the first 16 bits of the row, so skipping
      // whole words in the source is covered too.
      int sx = uniform(0, 20), raster;
      auto src = source(sx + (w > 0 ? w : 0), h, &raster);
      code = f.procs()->copy_mono_bits(f.d(), src.data(), sx, raster, x, y, w, h, c0, c1);
      // At 1 bit two transparent colours are refused, even for an empty rectangle. At the other
      // depths the call succeeds and paints nothing; put skips such pixels, so the model needs no
      // case of its own.
      if (c0 == yx_no_color && c1 == yx_no_color && depth == 1) expect = -1;
      if (ok && !empty)
        for (int r = 0; r < h; ++r)
          for (int k = 0; k < w; ++k)
            m.put(x + k, y + r, bit_at(src.data() + r * raster, sx + k) ? c1 : c0);
    } else if (op == 2) {
      int sx = uniform(0, 9), raster;
      auto src = source((sx + (w > 0 ? w : 0)) * depth, h, &raster);
      code = f.procs()->copy_color_bits(f.d(), src.data(), sx, raster, x, y, w, h);
      if (ok && !empty)
        for (int r = 0; r < h; ++r)
          for (int k = 0; k < w; ++k) {
            const uint8_t* row = src.data() + r * raster;
            // At 1 bit the source bits go through put like colours, so the device is expected to
            // apply its inversion to copied bits too.
            m.put(x + k, y + r,
                  depth == 1 ? bit_at(row, sx + k) : source_pixel(row, sx + k, depth));
          }
    } else {
      int tw = uniform(1, 20), th = uniform(1, 6), px = uniform(-40, 40), py = uniform(-40, 40);
      // Two transparent colours tell tile_rect that the tile holds device-format pixels instead of
      // a 1-bit mask.
      bool pixels = depth != 1 && uniform(0, 3) == 0;
      yx_color_value c0 = pixels ? yx_no_color : color(depth);
      yx_color_value c1 = pixels ? yx_no_color : color(depth);
      // Two colours that came out transparent by chance would make the device read this 1-bit tile
      // as full pixels, past the end of its buffer, so one of them is made 0.
      if (!pixels && c0 == yx_no_color && c1 == yx_no_color) c1 = 0;
      int raster;
      auto bits = source(tw * (pixels ? depth : 1), th, &raster);
      yx_tile tile{bits.data(), uint16_t(raster), uint16_t(tw), uint16_t(th)};
      code = f.procs()->tile_rect(f.d(), &tile, x, y, w, h, c0, c1, px, py);
      if (ok && !empty)
        for (int r = 0; r < h; ++r)
          for (int k = 0; k < w; ++k) {
            // The phase may be negative and % keeps the sign of its left operand, hence the second
            // step: with tw = 7 a sum of -3 gives -3, then 4, the column wanted.
            int tx = ((x + k + px) % tw + tw) % tw, ty = ((y + r + py) % th + th) % th;
            const uint8_t* row = bits.data() + ty * raster;
            m.put(x + k, y + r, pixels ? source_pixel(row, tx, depth) : bit_at(row, tx) ? c1 : c0);
          }
    }
    // Fatal, since each later step would inherit the difference. In the message op 0 is a fill, 1
    // a mono copy, 2 a colour copy and 3 a tile.
    ASSERT_EQ(code, expect) << "step " << step << " op " << op << " at " << x << "," << y << " "
                            << w << "x" << h;
    ASSERT_EQ(f.rows(), m.bytes()) << "step " << step << " op " << op << " at " << x << "," << y
                                   << " " << w << "x" << h << " B" << B;
  }
}

INSTANTIATE_TEST_SUITE_P(Depths, RandomDrawing,
                         ::testing::Values(std::tuple{1, 0u}, std::tuple{1, 0xFFFFu},
                                           std::tuple{8, 0u}, std::tuple{24, 0u},
                                           std::tuple{32, 0u}));

// ---- layout and edges --------------------------------------------------------------

TEST(MemMono, PartialWordsInSwappedStorage) {
  // Storage holds 16-bit words with the low byte first. Pixels 3 to 12 give the word 0x1FF8,
  // stored as F8 1F and read back as 1F F8. The 30-pixel case also reaches a third word, beyond
  // the four bytes compared.
  struct {
    int x, w;
    std::vector<uint8_t> stored, byte_order;  // first four bytes of row 0
  } cases[] = {
      {15, 1, {0x01, 0x00, 0x00, 0x00}, {0x00, 0x01, 0x00, 0x00}},  // bit 0 of word 0 only
      {15, 2, {0x01, 0x00, 0x00, 0x80}, {0x00, 0x01, 0x80, 0x00}},  // two words
      {3, 10, {0xF8, 0x1F, 0x00, 0x00}, {0x1F, 0xF8, 0x00, 0x00}},  // one word, one mask
      {4, 30, {0xFF, 0x0F, 0xFF, 0xFF}, {0x0F, 0xFF, 0xFF, 0xFF}},  // first, whole, last
  };
  for (const auto& c : cases) {
    mem_fixture f(yx_mem_mono_device, 64, 2);
    ASSERT_EQ(f.procs()->fill_rect(f.d(), c.x, 0, c.w, 1, 1), 0);
    EXPECT_EQ(std::vector<uint8_t>(f.block.begin(), f.block.begin() + 4), c.stored) << c.x;
    auto rows = f.rows();
    EXPECT_EQ(std::vector<uint8_t>(rows.begin(), rows.begin() + 4), c.byte_order) << c.x;
    // 64 pixels make 8 bytes, so index 8 is the first byte of row 1.
    EXPECT_EQ(rows[8], 0) << "row 1 untouched";
  }
}

TEST(MemMono, UnswapKeepsWhatGetBitsReads) {
  mem_fixture f(yx_mem_mono_device, 40, 3);
  f.procs()->fill_rect(f.d(), 5, 1, 20, 2, 1);
  auto before = f.rows();
  mem_unswap_bytes(&f.dev);
  EXPECT_EQ(f.dev.swap_bytes, 0);
  EXPECT_EQ(f.rows(), before);
  // Row 1 starts at byte 8 in the padded storage but at byte 5 in the read-out. Pixels 5 to 24
  // read 07 FF FF 80 there; still swapped, the storage would hold FF 07 80 FF.
  EXPECT_EQ(std::vector<uint8_t>(f.block.begin() + 8, f.block.begin() + 12),
            std::vector<uint8_t>(before.begin() + 5, before.begin() + 9))
      << "storage is byte order now";
}

TEST(MemMono, InvertedPaletteStoresOnesForBlack) {
  mem_fixture f(yx_mem_mono_device, 16, 1, 0xFFFF);
  ASSERT_EQ(f.procs()->fill_rect(f.d(), 0, 0, 16, 1, 0), 0);
  EXPECT_EQ(f.rows(), (std::vector<uint8_t>{0xFF, 0xFF}));
  EXPECT_EQ(f.procs()->fill_rect(f.d(), 0, 0, 1, 1, 2), -1) << "no such colour on 1 bit";
}

// The mono source is in byte order, unlike the device's own storage. Bits 20 to 23 are 1000,
// giving 0x80; the first word is all ones, so reading from the wrong word would show.
TEST(MemMono, SourceXTwentyStartsInSecondWord) {
  mem_fixture f(yx_mem_mono_device, 16, 1);
  const uint8_t src[4] = {0xFF, 0xFF, 0x08, 0x00};  // only bit 20 set after the first word
  ASSERT_EQ(f.procs()->copy_mono_bits(f.d(), src, 20, 4, 0, 0, 4, 1, 0, 1), 0);
  EXPECT_EQ(f.rows(), (std::vector<uint8_t>{0x80, 0x00}));
  EXPECT_EQ(f.procs()->copy_mono_bits(f.d(), src, 0, 4, 0, 0, 4, 1, yx_no_color, yx_no_color), -1);
}

TEST(MemDevices, RectangleChecksAtTheEdges) {
  for (const yx_device_mem* p : {&yx_mem_mono_device, &yx_mem_mapped8_device, &yx_mem_true24_device,
                                 &yx_mem_true32_device}) {
    mem_fixture f(*p, 20, 10);
    // 15 + 5 = 20 just fits the width. The next three calls each cross one edge by a single pixel:
    // right, bottom and left.
    EXPECT_EQ(f.procs()->fill_rect(f.d(), 15, 0, 5, 10, 1), 0) << p->common.name;
    EXPECT_EQ(f.procs()->fill_rect(f.d(), 15, 0, 6, 10, 1), -1);
    EXPECT_EQ(f.procs()->fill_rect(f.d(), 0, 1, 20, 10, 1), -1);
    EXPECT_EQ(f.procs()->fill_rect(f.d(), -1, 0, 2, 1, 1), -1);
    EXPECT_EQ(f.procs()->fill_rect(f.d(), 500, 500, 0, 3, 1), 0) << "empty does nothing";
    EXPECT_EQ(f.procs()->stroke_line(f.d(), 0, 0, 5, 5, 1), -1);
  }
}

TEST(MemDevices, ColourMappings) {
  mem_fixture c24(yx_mem_true24_device, 2, 1), c32(yx_mem_true32_device, 2, 1);
  yx_color_value red = c24.procs()->rgb_to_color(c24.d(), 255, 0, 0);
  EXPECT_EQ(red, 255u * 256);
  c24.procs()->fill_rect(c24.d(), 0, 0, 1, 1, red);
  c24.procs()->fill_rect(c24.d(), 1, 0, 1, 1, c24.procs()->rgb_to_color(c24.d(), 1, 2, 3));
  EXPECT_EQ(c24.rows(), (std::vector<uint8_t>{255, 0, 0, 1, 2, 3}));
  c32.procs()->fill_rect(c32.d(), 0, 0, 2, 1, c32.procs()->rgb_to_color(c32.d(), 10, 20, 30));
  EXPECT_EQ(c32.rows(), (std::vector<uint8_t>{0, 10, 20, 30, 0, 10, 20, 30}));
  uint16_t rgb[3];
  c32.procs()->color_to_rgb(c32.d(), red, rgb);
  // Packs the three components into one number so that one comparison checks them all: 255, 0, 0
  // gives 2550000.
  EXPECT_EQ(rgb[0] * 10000 + rgb[1] * 100 + rgb[2], 2550000);

  // Palette entry i is (i, 255 - i, i / 2): nearest by summed differences.
  mem_fixture m8(yx_mem_mapped8_device, 1, 1);
  EXPECT_EQ(m8.procs()->rgb_to_color(m8.d(), 100, 155, 50), 100u);
  // Entry i lies i + (255 - i) + i / 2 from black. Entries 0 and 1 both come to 255, so the lower
  // index has to win.
  EXPECT_EQ(m8.procs()->rgb_to_color(m8.d(), 0, 0, 0), 0u) << "first of equally near entries";
  m8.procs()->color_to_rgb(m8.d(), 7, rgb);
  EXPECT_EQ(rgb[1], 248);
  EXPECT_EQ(m8.procs()->fill_rect(m8.d(), 0, 0, 1, 1, yx_no_color), 0);
  EXPECT_EQ(m8.rows()[0], 0) << "transparent paints nothing";

  mem_fixture mono(yx_mem_mono_device, 1, 1);
  // A single component of 1 out of 255 is already enough for colour 1.
  EXPECT_EQ(mono.procs()->rgb_to_color(mono.d(), 0, 1, 0), 1u);
}

TEST(MemDevices, GetBitsStopsAtBufferAndBottom) {
  mem_fixture f(yx_mem_mapped8_device, 5, 4);  // raster 8, line 5
  for (int y = 0; y < 4; ++y) f.procs()->fill_rect(f.d(), 0, y, 5, 1, yx_color_value(y + 1));
  uint8_t buf[16] = {};
  // 14 bytes hold two whole lines of 5, here rows 1 and 2 with the values 2 and 3. The third line
  // must not be started, so buf[10] keeps its 0 and the sum is 230.
  EXPECT_EQ(mem_get_bits(&f.dev, 1, buf, 14), 2u);
  EXPECT_EQ(buf[0] * 100 + buf[5] * 10 + buf[10], 230);
  // Three lines would fit the buffer, but only row 3 is left.
  EXPECT_EQ(mem_get_bits(&f.dev, 3, buf, 16), 1u);
  EXPECT_EQ(mem_get_bits(&f.dev, 0, buf, 4), 0u);
  EXPECT_EQ(mem_line_bytes(&f.dev), 5u);
  EXPECT_EQ(f.dev.raster, 8);
}

TEST(MemDevices, RowTableFollowsTheBitmap) {
  mem_fixture f(yx_mem_true24_device, 3, 5);  // raster 12
  // Three pixels take 9 bytes, padded to 12. Five rows make 60 bytes, and the row table follows
  // them with four bytes per row. Its entries are offsets from bits, not addresses, so row 4 holds
  // 4 * 12 = 48.
  EXPECT_EQ(mem_bitmap_size(&f.dev), (12u + 4) * 5);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(f.dev.line_ptrs), f.dev.bits + 60);
  EXPECT_EQ(f.dev.line_ptrs[4], 48u);
  EXPECT_EQ(f.dev.swap_bytes, 0);
}

}  // namespace
