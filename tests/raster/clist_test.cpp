// The command list against a memory device holding the whole page: seeded
// random requests of all four kinds (rectangles past every edge, tiles
// larger than the tile area, copies larger than the read buffer) at every
// depth and several buffer sizes must give identical pages, page after
// page. Then the byte codings, the page-boundary handling of the scratch
// file and its error paths.
#include "raster/clist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "interp/errors.h"
#include "raster/mem_device.h"

namespace {

const yx_device_mem& prototype(int depth) { return *mem_device_of_depth(depth); }

// The memory device's blending, which the list's replay must match.
decltype(yx_device_proc_table::fill_coverage) fill_coverage_of(int depth) {
  return depth == 8 ? mem_gray8_fill_coverage : mem_true24_fill_coverage;
}

// A whole-page memory device, which is also the command list's target.
struct page_device {
  yx_device_mem dev;
  std::vector<uint8_t> block;
  page_device(int w, int h, int depth) : dev(prototype(depth)) {
    dev.common.width = uint16_t(w);
    dev.common.height = uint16_t(h);
    dev.common.x_dpi = dev.common.y_dpi = 72;
    block.assign(mem_bitmap_size(&dev), 0);
    dev.bits = block.data();
    dev.common.procs->open(&dev.common);
  }
  yx_device* d() { return &dev.common; }
  std::vector<uint8_t> rows() {
    std::vector<uint8_t> out(size_t(mem_line_bytes(&dev)) * dev.common.height);
    mem_get_bits(&dev, 0, out.data(), unsigned(out.size()));
    return out;
  }
};

struct clist_fixture {
  std::vector<uint8_t> buffer;
  yx_clist_device cdev;
  FILE* file;
  clist_fixture(yx_device* target, uint32_t size, FILE* f = std::tmpfile())
      : buffer(size), cdev(yx_clist_prototype), file(f) {
    yx_clist_init(&cdev, target, buffer.data(), size, file);
    EXPECT_EQ(yx_clist_open(d()), 0);
  }
  ~clist_fixture() {
    if (file) std::fclose(file);
  }
  yx_device* d() { return &cdev.common; }
  // The whole page read out in pieces of a few rows, as a printer asks.
  int read_page(std::vector<uint8_t>* out) {
    const yx_device* t = cdev.target;
    unsigned line = (unsigned(t->width) * t->depth + 7) / 8;
    out->assign(size_t(line) * t->height, 0);
    for (int y = 0; y < t->height;) {
      int n = yx_clist_get_lines(&cdev, y, out->data() + size_t(y) * line, line * 3);
      if (n <= 0) return n < 0 ? n : -1;
      y += n;
    }
    return 0;
  }
  long file_size() {
    std::fflush(file);
    std::fseek(file, 0, SEEK_END);
    return std::ftell(file);
  }
};

// Cuts a request to the page the way a drawing primitive does before a
// memory device sees it; false when nothing is left.
bool clip(int W, int H, int* x, int* y, int* w, int* h, int* dx, int* dy) {
  int x0 = std::max(*x, 0), y0 = std::max(*y, 0);
  int x1 = std::min(*x + *w, W), y1 = std::min(*y + *h, H);
  if (x1 <= x0 || y1 <= y0) return false;
  *dx = x0 - *x;
  *dy = y0 - *y;
  *x = x0;
  *y = y0;
  *w = x1 - x0;
  *h = y1 - y0;
  return true;
}

class RandomPages : public ::testing::TestWithParam<std::tuple<int, unsigned>> {
 protected:
  std::mt19937 rng{2024};
  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  yx_color_value color(int depth, bool allow_none) {
    if (allow_none && uniform(0, 4) == 0) return yx_no_color;
    if (depth == 1) return yx_color_value(uniform(0, 1));
    if (depth == 8) return yx_color_value(uniform(0, 1) ? uniform(0, 13) : uniform(0, 255));
    return yx_color_value(rng()) & 0xFFFFFF00u;
  }
  std::vector<uint8_t> random_bytes(size_t n) {
    std::vector<uint8_t> s(n);
    for (auto& b : s) b = uint8_t(rng());
    return s;
  }
  // Runs of random lengths, each of 0, 255, one level or random levels.
  std::vector<uint8_t> coverage_row(int w) {
    std::vector<uint8_t> a(static_cast<size_t>(w));
    for (int k = 0; k < w;) {
      int n = std::min(w - k, uniform(1, 300));
      int kind = uniform(0, 3);
      uint8_t level = uint8_t(uniform(1, 254));
      for (int i = 0; i < n; ++i)
        a[size_t(k + i)] = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? level : uint8_t(rng());
      k += n;
    }
    return a;
  }

  // One random request, sent unclipped to the command list and clipped to
  // the reference; both must accept it.
  void draw(yx_device* ref, yx_device* list, int depth, std::vector<std::vector<uint8_t>>* keep) {
    const int W = ref->width, H = ref->height;
    int x = uniform(-40, W + 10), y = uniform(-40, H + 10);
    int w = uniform(1, W / 2 + 60), h = uniform(1, H / 3 + 60);
    int dx, dy;
    const bool blends = depth == 8 || depth == 24;
    switch (uniform(0, blends ? 4 : 3)) {
      case 0: {
        yx_color_value c = color(depth, false);
        ASSERT_EQ(list->procs->fill_rect(list, x, y, w, h, c), 0);
        if (clip(W, H, &x, &y, &w, &h, &dx, &dy)) {
          ASSERT_EQ(ref->procs->fill_rect(ref, x, y, w, h, c), 0);
        }
        break;
      }
      case 1: {
        // Small halftone-like tiles mostly, now and then one larger than
        // the tile area; 1 bit with two colours or a tile of device pixels.
        bool big = uniform(0, 5) == 0;
        bool mono = depth == 1 || uniform(0, 1);
        int tw = big ? uniform(100, 300) : uniform(1, 24),
            th = big ? uniform(40, 90) : uniform(1, 24);
        int bpp = mono ? 1 : depth;
        uint16_t raster = uint16_t((tw * bpp + 7) / 8 + uniform(0, 2));
        keep->push_back(random_bytes(size_t(raster) * th));
        yx_tile tile = {keep->back().data(), raster, uint16_t(tw), uint16_t(th)};
        yx_color_value c0 = mono ? color(depth, true) : yx_no_color;
        yx_color_value c1 = mono ? color(depth, true) : yx_no_color;
        if (mono && c0 == yx_no_color && c1 == yx_no_color) c1 = color(depth, false);
        int px = uniform(0, 50), py = uniform(0, 50);
        ASSERT_EQ(list->procs->tile_rect(list, &tile, x, y, w, h, c0, c1, px, py), 0);
        if (clip(W, H, &x, &y, &w, &h, &dx, &dy)) {
          ASSERT_EQ(ref->procs->tile_rect(ref, &tile, x, y, w, h, c0, c1, px, py), 0);
        }
        break;
      }
      case 4: {
        // An anti-aliased row: runs and odd values, past the edges at times.
        std::vector<uint8_t> alpha = coverage_row(w);
        yx_color_value c = color(depth, false);
        ASSERT_EQ(yx_clist_fill_coverage(list, x, y, w, alpha.data(), c), 0);
        h = 1;
        if (clip(W, H, &x, &y, &w, &h, &dx, &dy)) {
          ASSERT_EQ(fill_coverage_of(depth)(ref, x, y, w, alpha.data() + dx, c), 0);
        }
        break;
      }
      default: {  // 2 and 3
        bool mono = uniform(0, 1) == 0;
        int bpp = mono ? 1 : depth;
        int sx = uniform(0, 20);
        int raster = ((sx + w) * bpp + 7) / 8 + uniform(0, 3);
        std::vector<uint8_t> src = random_bytes(size_t(raster) * h);
        yx_color_value c0 = color(depth, true), c1 = color(depth, true);
        if (c0 == yx_no_color && c1 == yx_no_color) c0 = color(depth, false);
        if (mono) {
          ASSERT_EQ(list->procs->copy_mono_bits(list, src.data(), sx, raster, x, y, w, h, c0, c1),
                    0);
        } else {
          ASSERT_EQ(list->procs->copy_color_bits(list, src.data(), sx, raster, x, y, w, h), 0);
        }
        if (!clip(W, H, &x, &y, &w, &h, &dx, &dy)) break;
        const uint8_t* at = src.data() + size_t(dy) * raster;
        if (mono) {
          ASSERT_EQ(ref->procs->copy_mono_bits(ref, at, sx + dx, raster, x, y, w, h, c0, c1), 0);
        } else {
          ASSERT_EQ(ref->procs->copy_color_bits(ref, at, sx + dx, raster, x, y, w, h), 0);
        }
      }
    }
  }
};

// Three pages: the second is drawn over the first without erasing (as
// after copypage), the third starts with an erasing fill.
TEST_P(RandomPages, ReplayEqualsMemoryPage) {
  auto [depth, buffer_size] = GetParam();
  const int W = depth == 1 ? 700 : 230, H = depth == 1 ? 600 : 260;
  page_device ref(W, H, depth);
  clist_fixture list(ref.d(), buffer_size);
  ASSERT_GT(list.cdev.band_count, 2);
  std::vector<std::vector<uint8_t>> keep;
  yx_color_value white = depth == 1 ? 0 : depth == 8 ? 255 : 0xFFFFFF00u;
  for (int page = 0; page < 3; ++page) {
    if (page != 1) {
      ASSERT_EQ(list.d()->procs->fill_rect(list.d(), 0, 0, W, H, white), 0);
      ASSERT_EQ(ref.d()->procs->fill_rect(ref.d(), 0, 0, W, H, white), 0);
    }
    for (int i = 0; i < 250; ++i) {
      draw(ref.d(), list.d(), depth, &keep);
      if (HasFatalFailure()) return;
    }
    std::vector<uint8_t> replayed;
    ASSERT_EQ(list.read_page(&replayed), 0);
    std::vector<uint8_t> expected = ref.rows();
    ASSERT_EQ(replayed.size(), expected.size());
    size_t diff = 0;
    while (diff < expected.size() && replayed[diff] == expected[diff]) ++diff;
    EXPECT_EQ(diff, expected.size()) << "page " << page << ": first difference at byte " << diff
                                     << " (row " << diff / ((W * depth + 7) / 8) << ")";
    ASSERT_EQ(yx_clist_open(list.d()), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(DepthsAndBuffers, RandomPages,
                         ::testing::Combine(::testing::Values(1, 8, 24, 32),
                                            ::testing::Values(20000u, 9000u)));

// Recording raw commands and reading back the section the flush wrote.
struct section_bytes {
  page_device page;
  clist_fixture list;
  explicit section_bytes(int w = 2550, int h = 3300, int depth = 1, uint32_t buffer = 20000)
      : page(w, h, depth), list(page.d(), buffer) {}
  std::vector<uint8_t> all() {
    EXPECT_EQ(yx_clist_flush(&list.cdev), 0);
    long n = list.file_size();
    std::vector<uint8_t> out(size_t(n > 0 ? n : 0));
    std::rewind(list.file);
    EXPECT_EQ(std::fread(out.data(), 1, out.size(), list.file), out.size());
    return out;
  }
  // The bytes of band b in the first section, without its end code.
  std::vector<uint8_t> band(int b) {
    std::vector<uint8_t> f = all();
    auto get32 = [&](size_t at) {
      return uint32_t(f[at]) | uint32_t(f[at + 1]) << 8 | uint32_t(f[at + 2]) << 16 |
             uint32_t(f[at + 3]) << 24;
    };
    size_t data = size_t(yx_clist_section_head(&list.cdev));
    uint32_t first = get32(4 + 4 * b), end = get32(8 + 4 * b);
    EXPECT_EQ(f[data + end - 1], 0xC0);
    return std::vector<uint8_t>(f.begin() + long(data + first), f.begin() + long(data + end - 1));
  }
};

TEST(ClistLayout, LetterPageAt300DpiMono) {
  section_bytes s;
  EXPECT_EQ(s.list.cdev.tile_area_size, 4000u);
  EXPECT_EQ(s.list.cdev.band_height, 49);
  EXPECT_EQ(s.list.cdev.band_count, 68);
  // Rows 40 to 60 are two pieces: 9 rows in band 0 and 12 in band 1.
  yx_device* d = s.list.d();
  ASSERT_EQ(d->procs->fill_rect(d, 5, 40, 10, 21, 1), 0);
  std::vector<uint8_t> b1 = s.band(1);
  EXPECT_EQ(b1, (std::vector<uint8_t>{0x13, 0x50, 0x85, 0xB1, 0x8A, 0x8C}));
}

// A colour letter page at 1200 dpi opens in a 4 MiB buffer with the tile
// area held to 64 KiB: (4 MiB - 64 KiB) / (30,600 + 4) gives bands of 134
// rows, 13,200 / 134 + 1 = 99 of them.
TEST(ClistLayout, LargeColourPageInALargeBuffer) {
  yx_device_mem target = yx_mem_true24_device;
  target.common.width = 10200;
  target.common.height = 13200;
  std::vector<uint8_t> buffer(4u << 20);
  yx_clist_device cdev = yx_clist_prototype;
  yx_clist_init(&cdev, &target.common, buffer.data(), uint32_t(buffer.size()), nullptr);
  ASSERT_EQ(yx_clist_open(&cdev.common), 0);
  EXPECT_EQ(cdev.tile_area_size, 65536u);
  EXPECT_EQ(cdev.band_height, 134);
  EXPECT_EQ(cdev.band_count, 99);
}

TEST(ClistLayout, RectangleAndColourCodings) {
  section_bytes s;
  yx_device* d = s.list.d();
  ASSERT_EQ(d->procs->fill_rect(d, 100, 10, 200, 20, 1), 0);  // absolute
  ASSERT_EQ(d->procs->fill_rect(d, 103, 12, 200, 20, 1), 0);  // nibbles
  ASSERT_EQ(d->procs->fill_rect(d, 103, 12, 200, 25, 1), 0);  // three bytes, h in the nibble
  ASSERT_EQ(d->procs->fill_rect(d, 103, 2, 200, 45, 0), 0);   // colour 0, then four bytes
  EXPECT_EQ(s.band(0), (std::vector<uint8_t>{0x13, 0x40, 100,  0,    10,   0,   200, 0, 20, 0,  //
                                             0x68, 0xBA,                                        //
                                             0x5D, 0x80, 0x80, 0x80,                            //
                                             0x12, 0x50, 0x80, 0x76, 0x80, 0x94}));
  // An empty band is its end code alone.
  section_bytes e;
  EXPECT_TRUE(e.band(5).empty());
}

TEST(ClistLayout, ColourCommandsOfCopies) {
  page_device page(100, 3300, 8);
  clist_fixture list(page.d(), 20000);
  yx_device* d = list.d();
  uint8_t bits = 0x80;
  ASSERT_EQ(d->procs->fill_rect(d, 0, 0, 1, 1, 5), 0);
  ASSERT_EQ(d->procs->copy_mono_bits(d, &bits, 0, 1, 0, 0, 1, 1, 14, yx_no_color), 0);
  ASSERT_EQ(yx_clist_flush(&list.cdev), 0);
  std::vector<uint8_t> f(256);
  std::rewind(list.file);
  std::fread(f.data(), 1, f.size(), list.file);
  size_t at = size_t(yx_clist_section_head(&list.cdev));
  EXPECT_EQ(std::vector<uint8_t>(f.begin() + long(at), f.begin() + long(at) + 12),
            (std::vector<uint8_t>{0x17, 0x59, 0x80, 0x80, 0x81, 0x00, 14, 0, 0, 0, 0x11, 0xA0}));
}

// Coverage rows: zero ends left out, runs of one value in two bytes (four
// past 129), other values as literals of up to 128, rows wider than a
// command's piece cut into several, each row in the band that holds it,
// its place a difference from the band's last row when that is small.
TEST(ClistCoverage, RowCodings) {
  section_bytes s(2500, 100, 8, 65536);
  yx_device* d = s.list.d();
  const int bh = s.list.cdev.band_height;
  ASSERT_GT(s.list.cdev.band_count, 3);
  auto absolute = [](int x, int y, int w) {
    return std::vector<uint8_t>{0xE0,           uint8_t(x),      uint8_t(x >> 8),
                                uint8_t(y),     uint8_t(y >> 8), uint8_t(w),
                                uint8_t(w >> 8)};
  };
  auto relative = [](int dx, int dy, int w) {
    return std::vector<uint8_t>{0xE1, uint8_t(dx + 128), uint8_t(dy + 128), uint8_t(w)};
  };
  auto cat = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // Band 0: all 255 (129 and 300 values), all 0 (nothing), a row with zero
  // ends and a run of 3 between literals.
  std::vector<uint8_t> full(300, 255), none(400, 0);
  ASSERT_EQ(yx_clist_fill_coverage(d, 10, 0, 129, full.data(), 7), 0);
  ASSERT_EQ(yx_clist_fill_coverage(d, 10, 1, 300, full.data(), 7), 0);
  ASSERT_EQ(yx_clist_fill_coverage(d, 10, 2, 400, none.data(), 9), 0);
  const uint8_t mixed[] = {0, 0, 5, 6, 6, 6, 7, 0, 0};
  ASSERT_EQ(yx_clist_fill_coverage(d, -1, 3, 9, mixed, 7), 0);  // starts past the left edge
  std::vector<uint8_t> band0 = {0x19};
  band0 = cat(band0, relative(10, 0, 129));
  band0 = cat(band0, {0xFE, 255});
  band0 = cat(band0, absolute(10, 1, 300));  // wider than a byte
  band0 = cat(band0, {0xFF, 44, 1, 255});
  band0 = cat(band0, relative(-9, 2, 5));
  band0 = cat(band0, {0x00, 5, 0x80, 6, 0x00, 7});
  // Band 1: a row of alternating values, 2,500 pixels wide, at the band's
  // first row: three commands of 1,024, 1,024 and 452 pixels, each a run of
  // literals of 128 at most.
  std::vector<uint8_t> alternating(2500);
  for (size_t i = 0; i < alternating.size(); ++i) alternating[i] = i % 2 ? 1 : 254;
  ASSERT_EQ(yx_clist_fill_coverage(d, 0, bh, 2500, alternating.data(), 7), 0);
  std::vector<uint8_t> band1 = {0x19};
  for (int x = 0; x < 2500; x += 1024) {
    int n = std::min(1024, 2500 - x);
    band1 = cat(band1, absolute(x, bh, n));
    for (int k = 0; k < n; k += 128) {
      int m = std::min(128, n - k);
      band1.push_back(uint8_t(m - 1));
      band1.insert(band1.end(), alternating.begin() + x + k, alternating.begin() + x + k + m);
    }
  }
  // The last row of band 1, 128 pixels on (too far for a difference), then
  // back by 128 (not too far); rows outside the page are dropped.
  ASSERT_EQ(yx_clist_fill_coverage(d, 2048 + 128, 2 * bh - 1, 3, full.data(), 7), 0);
  ASSERT_EQ(yx_clist_fill_coverage(d, 2048, 2 * bh - 1, 3, full.data(), 7), 0);
  ASSERT_EQ(yx_clist_fill_coverage(d, 2490, 2 * bh - 1, 20, full.data(), 7), 0);
  band1 = cat(band1, absolute(2048 + 128, 2 * bh - 1, 3));
  band1 = cat(band1, {0x80, 255});
  band1 = cat(band1, relative(-128, 0, 3));
  band1 = cat(band1, {0x80, 255});
  band1 = cat(band1, absolute(2490, 2 * bh - 1, 10));  // cut to the page
  band1 = cat(band1, {0x87, 255});
  ASSERT_EQ(yx_clist_fill_coverage(d, 0, -1, 20, full.data(), 7), 0);
  ASSERT_EQ(yx_clist_fill_coverage(d, 0, 100, 20, full.data(), 7), 0);
  ASSERT_EQ(yx_clist_fill_coverage(d, 2500, 5, 20, full.data(), 7), 0);
  EXPECT_EQ(s.band(0), band0);
  EXPECT_EQ(s.band(1), band1);
  for (int b = 2; b < s.list.cdev.band_count; ++b) EXPECT_TRUE(s.band(b).empty()) << b;
}

// Rows replayed into the bands are blended as the memory device blends
// them, over a background of every level, at 8 and 24 bits: full, empty,
// alternating and random rows, rows split into pieces, rows on the first
// and last rows of bands and of the page, rows cut by the page's sides.
// The smaller buffer is flushed to the file between pieces of a row.
TEST(ClistCoverage, ReplayBlendsAsInMemory) {
  for (auto [depth, buffer] : {std::pair{8, 65536u}, {24, 65536u}, {8, 24000u}, {24, 24000u}}) {
    page_device ref(2600, 90, depth);
    clist_fixture list(ref.d(), buffer);
    ASSERT_GT(list.cdev.band_count, 3) << depth;
    const int bh = list.cdev.band_height;
    yx_device* d = list.d();
    std::mt19937 rng(7);
    std::vector<uint8_t> background(size_t(2600) * depth / 8 * 90);
    for (auto& b : background) b = uint8_t(rng());
    const int raster = 2600 * depth / 8;
    ASSERT_EQ(d->procs->copy_color_bits(d, background.data(), 0, raster, 0, 0, 2600, 90), 0);
    ASSERT_EQ(
        ref.d()->procs->copy_color_bits(ref.d(), background.data(), 0, raster, 0, 0, 2600, 90), 0);
    struct row {
      int x, y, w, kind;  // kind: 0 all 255, 1 all 0, 2 alternating, 3 random
    } rows[] = {{0, 0, 2600, 0},  {5, 1, 2000, 1},       {0, bh - 1, 2600, 2},
                {3, bh, 2597, 3}, {-30, 2 * bh, 100, 3}, {2550, 2 * bh + 1, 90, 2},
                {0, 89, 2600, 3}, {1023, 40, 3, 2},      {-5, 50, 2700, 3}};
    for (const row& r : rows) {
      std::vector<uint8_t> alpha(static_cast<size_t>(r.w));
      for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = r.kind == 0   ? 255
                   : r.kind == 1 ? 0
                   : r.kind == 2 ? (i % 2 ? 0 : 200)
                                 : uint8_t(rng());
      yx_color_value c = depth == 8 ? 37 : 0x40A01000u;
      ASSERT_EQ(yx_clist_fill_coverage(d, r.x, r.y, r.w, alpha.data(), c), 0);
      int x = std::max(r.x, 0), end = std::min(r.x + r.w, 2600);
      ASSERT_EQ(fill_coverage_of(depth)(ref.d(), x, r.y, end - x, alpha.data() + (x - r.x), c), 0);
    }
    std::vector<uint8_t> replayed;
    ASSERT_EQ(list.read_page(&replayed), 0);
    EXPECT_TRUE(replayed == ref.rows()) << depth << " bits, buffer " << buffer;
  }
  // A 1-bit or 32-bit page has no coverage replay: the list declines.
  for (int depth : {1, 32}) {
    page_device page(64, 40, depth);
    clist_fixture list(page.d(), 20000);
    uint8_t alpha[4] = {255, 128, 0, 9};
    EXPECT_EQ(yx_clist_fill_coverage(list.d(), 0, 0, 4, alpha, 0), -1) << depth;
  }
}

// A coverage command whose runs give more values than its width is a
// damaged file.
TEST(ClistCoverage, RunsPastTheWidthAreAnIoError) {
  page_device ref(64, 40, 8);
  clist_fixture list(ref.d(), 20000);
  yx_device* d = list.d();
  uint8_t alpha[4] = {255, 255, 255, 255};
  ASSERT_EQ(yx_clist_fill_coverage(d, 0, 0, 4, alpha, 3), 0);
  ASSERT_EQ(yx_clist_begin_replay(&list.cdev), 0);
  // Band 0: colour, 0xE1 dx dy w, then the run 0x81 255: its count becomes 5.
  std::fseek(list.file, yx_clist_section_head(&list.cdev) + 1 + 4, SEEK_SET);
  std::fputc(0x82, list.file);
  std::fflush(list.file);
  std::vector<uint8_t> rows(64 * 40);
  EXPECT_EQ(yx_clist_get_lines(&list.cdev, 0, rows.data(), unsigned(rows.size())), e_ioerror);
}

// Pixels of the copypage kind survive into the next page; an erasing fill
// over the whole page empties the scratch file first.
TEST(ClistPages, ErasingFillRestartsTheFile) {
  page_device ref(300, 400, 1);
  clist_fixture list(ref.d(), 4000);
  yx_device* d = list.d();
  ASSERT_EQ(d->procs->fill_rect(d, 0, 0, 300, 400, 0), 0);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(d->procs->fill_rect(d, i % 290, i, 7, 3, 1), 0);
  std::vector<uint8_t> page1, page2;
  ASSERT_EQ(list.read_page(&page1), 0);
  long size1 = list.file_size();
  ASSERT_EQ(yx_clist_open(d), 0);
  ASSERT_EQ(d->procs->fill_rect(d, 0, 0, 10, 10, 1), 0);  // copypage: drawn over page 1
  ASSERT_EQ(list.read_page(&page2), 0);
  EXPECT_GT(list.file_size(), size1);
  page1[0] |= 0xFF;
  page1[1] |= 0xC0;
  for (int r = 1; r < 10; ++r) page1[r * 38] |= 0xFF, page1[r * 38 + 1] |= 0xC0;
  for (size_t i = 0; i < page1.size(); ++i) ASSERT_EQ(page2[i], page1[i]) << "byte " << i;
  ASSERT_EQ(yx_clist_open(d), 0);
  ASSERT_EQ(d->procs->fill_rect(d, 0, 0, 300, 400, 0), 0);  // erasepage
  ASSERT_EQ(d->procs->fill_rect(d, 8, 0, 8, 1, 1), 0);
  std::vector<uint8_t> page3;
  ASSERT_EQ(list.read_page(&page3), 0);
  EXPECT_LT(list.file_size(), size1 / 4);
  std::vector<uint8_t> expected(page3.size(), 0);
  expected[1] = 0xFF;
  EXPECT_EQ(page3, expected);
}

// A new page is coded against the initial state even though the earlier
// page's last commands left the reader elsewhere.
TEST(ClistPages, StateResetsAtThePageBoundary) {
  page_device ref(64, 40, 1);
  clist_fixture list(ref.d(), 4000);
  yx_device* d = list.d();
  ASSERT_EQ(d->procs->fill_rect(d, 0, 0, 64, 40, 0), 0);
  ASSERT_EQ(d->procs->fill_rect(d, 3, 3, 5, 5, 1), 0);
  std::vector<uint8_t> page;
  ASSERT_EQ(list.read_page(&page), 0);
  ASSERT_EQ(yx_clist_open(d), 0);
  // Coded as small differences from the writer's reset state (0, 0, 0, 0).
  ASSERT_EQ(d->procs->fill_rect(d, 1, 1, 2, 1, 1), 0);
  ASSERT_EQ(list.read_page(&page), 0);
  EXPECT_EQ(page[8], 0x60);          // row 1: the new fill
  EXPECT_EQ(page[5 * 8], 0x1F);      // row 5: page 1 under it,
  EXPECT_EQ(page[5 * 8 + 1], 0x00);  // and no fill moved by page 1's state
}

TEST(ClistErrors, BadOpcodeStopsTheBandWithAMessage) {
  page_device ref(64, 40, 1);
  clist_fixture list(ref.d(), 4000);
  yx_device* d = list.d();
  ASSERT_EQ(d->procs->fill_rect(d, 0, 0, 64, 40, 0), 0);
  ASSERT_EQ(yx_clist_begin_replay(&list.cdev), 0);
  // The first data byte of band 0 (its colour command) becomes 0xD5.
  std::fseek(list.file, yx_clist_section_head(&list.cdev), SEEK_SET);
  std::fputc(0xD5, list.file);
  std::fflush(list.file);
  std::vector<uint8_t> rows(8 * 40);
  testing::internal::CaptureStderr();
  EXPECT_EQ(yx_clist_get_lines(&list.cdev, 0, rows.data(), unsigned(rows.size())), e_ioerror);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Bad op d5 band 0 file pos"), std::string::npos) << err;
}

TEST(ClistErrors, ScratchFileFaultsAreIoErrors) {
  page_device ref(64, 40, 1);
  std::vector<uint8_t> rows(8 * 40);
  {  // Writes that cannot reach the disk.
    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    clist_fixture list(ref.d(), 4000, full);
    yx_device* d = list.d();
    ASSERT_EQ(d->procs->fill_rect(d, 2, 2, 3, 3, 1), 0);
    EXPECT_EQ(yx_clist_get_lines(&list.cdev, 0, rows.data(), unsigned(rows.size())), e_ioerror);
    EXPECT_EQ(d->procs->fill_rect(d, 2, 2, 3, 3, 1), e_ioerror);  // sticky
  }
  {  // A file that can be written but not read back.
    std::string path = testing::TempDir() + "clist_write_only";
    FILE* wo = std::fopen(path.c_str(), "w");
    ASSERT_NE(wo, nullptr);
    clist_fixture list(ref.d(), 4000, wo);
    yx_device* d = list.d();
    ASSERT_EQ(d->procs->fill_rect(d, 2, 2, 3, 3, 1), 0);
    EXPECT_EQ(yx_clist_get_lines(&list.cdev, 0, rows.data(), unsigned(rows.size())), e_ioerror);
    std::remove(path.c_str());
  }
}

TEST(ClistErrors, BufferTooSmallForTheBandsOrARow) {
  page_device wide(20000, 10, 24);  // a row of 60,000 bytes
  std::vector<uint8_t> buffer(20000);
  yx_clist_device cdev = yx_clist_prototype;
  yx_clist_init(&cdev, wide.d(), buffer.data(), 20000, nullptr);
  EXPECT_EQ(yx_clist_open(&cdev.common), -1);
  page_device tall(8, 3300, 1);  // 3300 bands of one row do not fit
  std::vector<uint8_t> small(1000);
  yx_clist_init(&cdev, tall.d(), small.data(), 1000, nullptr);
  EXPECT_EQ(yx_clist_open(&cdev.common), -1);
}

}  // namespace
