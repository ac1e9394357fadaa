// The 8-, 24- and 32-bit memory devices. Their drawing procedures are one
// template over the bytes per pixel, so each depth's inner loops are
// straight-line byte stores.
#include <cstring>

#include "interp/errors.h"
#include "raster/mem_device_impl.h"

namespace {

// ---- pixel stores ------------------------------------------------------------------

template <int B>
inline void put_pixel(uint8_t* p, yx_color_value c);
template <>
inline void put_pixel<1>(uint8_t* p, yx_color_value c) {
  p[0] = static_cast<uint8_t>(c);
}
template <>
inline void put_pixel<3>(uint8_t* p, yx_color_value c) {
  p[0] = static_cast<uint8_t>(c >> 8);
  p[1] = static_cast<uint8_t>(c >> 16);
  p[2] = static_cast<uint8_t>(c >> 24);
}
template <>
inline void put_pixel<4>(uint8_t* p, yx_color_value c) {
  p[0] = static_cast<uint8_t>(c);
  p[1] = static_cast<uint8_t>(c >> 8);
  p[2] = static_cast<uint8_t>(c >> 16);
  p[3] = static_cast<uint8_t>(c >> 24);
}

// ---- drawing -----------------------------------------------------------------------

// One row of w pixels. A 3-byte pixel whose bytes are equal (every gray,
// white for the erasing fill) is a byte fill; other colours go four pixels
// (12 bytes) per store.
template <int B>
inline void fill_row(uint8_t* p, int w, yx_color_value c) {
  if constexpr (B == 1) {
    std::memset(p, static_cast<uint8_t>(c), static_cast<size_t>(w));
  } else if constexpr (B == 3) {
    uint8_t red = static_cast<uint8_t>(c >> 8), green = static_cast<uint8_t>(c >> 16),
            blue = static_cast<uint8_t>(c >> 24);
    if (red == green && green == blue) {
      std::memset(p, red, static_cast<size_t>(w) * 3);
      return;
    }
    const uint8_t block[12] = {red, green, blue, red, green, blue,
                               red, green, blue, red, green, blue};
    int k = 0;
    for (; k + 4 <= w; k += 4, p += 12) std::memcpy(p, block, 12);
    for (; k < w; ++k, p += 3) put_pixel<3>(p, c);
  } else {
    for (int k = 0; k < w; ++k, p += B) put_pixel<B>(p, c);
  }
}

// The first row is filled, the others are copies of it.
template <int B>
int fill_rect(yx_device* dev, int x, int y, int w, int h, yx_color_value color) {
  int check = mem_check_rect(dev, x, y, w, h);
  if (check != 0) return check > 0 ? 0 : -1;
  if (color == yx_no_color) return 0;
  const yx_device_mem* mdev = mem_device(dev);
  uint8_t* first = mem_row(mdev, y) + x * B;
  fill_row<B>(first, w, color);
  for (int r = 1; r < h; ++r)
    std::memcpy(mem_row(mdev, y + r) + x * B, first, static_cast<size_t>(w) * B);
  return 0;
}

template <int B>
int copy_mono_bits(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y, int w,
                   int h, yx_color_value color0, yx_color_value color1) {
  int check = mem_check_rect(dev, x, y, w, h);
  if (check != 0) return check > 0 ? 0 : -1;
  if (color0 == yx_no_color && color1 == yx_no_color) return 0;
  const yx_device_mem* mdev = mem_device(dev);
  const yx_color_value colors[2] = {color0, color1};
  for (int r = 0; r < h; ++r, data += raster) {
    uint8_t* p = mem_row(mdev, y + r) + x * B;
    for (int k = 0; k < w; ++k, p += B) {
      yx_color_value c = colors[mem_source_bit(data, data_x + k)];
      if (c != yx_no_color) put_pixel<B>(p, c);
    }
  }
  return 0;
}

template <int B>
int copy_color_bits(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                    int w, int h) {
  int check = mem_check_rect(dev, x, y, w, h);
  if (check != 0) return check > 0 ? 0 : -1;
  const yx_device_mem* mdev = mem_device(dev);
  const uint8_t* src = data + data_x * B;
  for (int r = 0; r < h; ++r, src += raster)
    std::memmove(mem_row(mdev, y + r) + x * B, src, static_cast<size_t>(w) * B);
  return 0;
}

// ---- coverage ----------------------------------------------------------------------

// (d * (255 - a) + s * a) / 255 rounded to nearest, without a division:
// for 0 <= v <= 65025, (v + 128 + ((v + 127) >> 8)) >> 8 is v / 255 so
// rounded (never a tie: 255 is odd).
inline uint8_t blend(uint8_t d, uint8_t s, unsigned a) {
  const unsigned v = d * (255 - a) + s * a;
  return static_cast<uint8_t>((v + 128 + ((v + 127) >> 8)) >> 8);
}

// Rows a fill hands over one after another, upward: rows this far on are
// fetched ahead so that reading their edge pixels does not wait on memory.
constexpr int prefetch_rows = 2;

// A long run of full coverage, kept out of line: its set-up would otherwise
// be paid by every call of fill_coverage, which mostly gets a few pixels.
template <int B>
[[gnu::noinline]] void fill_full_run(uint8_t* p, int n, yx_color_value color) {
  fill_row<B>(p, n, color);
}

template <int B>
int fill_coverage(yx_device* dev, int x, int y, int w, const uint8_t* alpha, yx_color_value color) {
  int check = mem_check_rect(dev, x, y, w, 1);
  if (check != 0) return check > 0 ? 0 : -1;
  uint8_t c[B];  // the pixel's bytes of `color`
  put_pixel<B>(c, color);
  const yx_device_mem* mdev = mem_device(dev);
  uint8_t* p = mem_row(mdev, y) + x * B;
  // The edge pixels of the rows to come are most likely read soon: fetching
  // them now hides most of the cache misses that reading the page costs.
  if (y + prefetch_rows < dev->height) {
    const uint8_t* ahead = mem_row(mdev, y + prefetch_rows) + x * B;
    __builtin_prefetch(ahead);
    __builtin_prefetch(ahead + (w - 1) * B);
  }
  for (int k = 0; k < w;) {
    const unsigned a = alpha[k];
    if (a == 255) {  // a run of full coverage is a plain fill
      int n = 1;
      while (k + n < w && alpha[k + n] == 255) ++n;
      if (n >= 8) {
        fill_full_run<B>(p, n, color);
      } else {
        for (int j = 0; j < n * B; ++j) p[j] = c[j % B];
      }
      k += n;
      p += n * B;
      continue;
    }
    if (a != 0)
      for (int i = 0; i < B; ++i) p[i] = blend(p[i], c[i], a);
    ++k;
    p += B;
  }
  return 0;
}

// ---- colours -----------------------------------------------------------------------

int component_distance(const uint8_t* entry, uint16_t r, uint16_t g, uint16_t b) {
  auto d = [](int u, int v) { return u > v ? u - v : v - u; };
  return d(entry[0], r) + d(entry[1], g) + d(entry[2], b);
}

// The nearest palette entry; the first of equally near ones wins.
yx_color_value mapped_rgb_to_color(yx_device* dev, uint16_t r, uint16_t g, uint16_t b) {
  const yx_device_mem* mdev = mem_device(dev);
  int best = 768;
  yx_color_value index = 0;
  for (unsigned i = 0; i < mdev->palette_size; ++i) {
    int d = component_distance(mdev->palette + 3 * i, r, g, b);
    if (d < best) {
      best = d;
      index = i;
    }
  }
  return index;
}

int mapped_color_to_rgb(yx_device* dev, yx_color_value color, uint16_t rgb[3]) {
  const yx_device_mem* mdev = mem_device(dev);
  if (color >= mdev->palette_size) {
    rgb[0] = rgb[1] = rgb[2] = 0;
    return e_rangecheck;
  }
  const uint8_t* entry = mdev->palette + 3 * color;
  for (int i = 0; i < 3; ++i) rgb[i] = entry[i];
  return 0;
}

yx_color_value true_rgb_to_color(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  return (static_cast<yx_color_value>(r & 0xFF) << 8) |
         (static_cast<yx_color_value>(g & 0xFF) << 16) |
         (static_cast<yx_color_value>(b & 0xFF) << 24);
}

int true_color_to_rgb(yx_device*, yx_color_value color, uint16_t rgb[3]) {
  rgb[0] = (color >> 8) & 0xFF;
  rgb[1] = (color >> 16) & 0xFF;
  rgb[2] = (color >> 24) & 0xFF;
  return 0;
}

template <int B>
constexpr yx_device_proc_table procs_for(decltype(yx_device_proc_table::rgb_to_color) to_color,
                                         decltype(yx_device_proc_table::color_to_rgb) to_rgb) {
  return {mem_open,
          mem_initial_matrix,
          yx_default_flush,
          yx_default_emit_page,
          mem_close,
          to_color,
          to_rgb,
          fill_rect<B>,
          mem_tile_rect,
          copy_mono_bits<B>,
          copy_color_bits<B>,
          yx_default_stroke_line,
          yx_default_fill_trap,
          yx_default_tile_trap,
          nullptr};
}

const yx_device_proc_table mapped8_procs = procs_for<1>(mapped_rgb_to_color, mapped_color_to_rgb);
const yx_device_proc_table true24_procs = procs_for<3>(true_rgb_to_color, true_color_to_rgb);
const yx_device_proc_table true32_procs = procs_for<4>(true_rgb_to_color, true_color_to_rgb);

constexpr yx_device_proc_table coverage_mask_procs = [] {
  yx_device_proc_table t = procs_for<1>(mapped_rgb_to_color, mapped_color_to_rgb);
  t.fill_coverage = fill_coverage<1>;
  return t;
}();

}  // namespace

const yx_device_mem yx_mem_mapped8_device = mem_prototype(&mapped8_procs, "image(8)", 8, 0);
const yx_device_mem yx_mem_true24_device = mem_prototype(&true24_procs, "image(24)", 24, 1);
const yx_device_mem yx_mem_true32_device = mem_prototype(&true32_procs, "image(32)", 32, 1);
const yx_device_mem yx_mem_coverage_mask_device =
    mem_prototype(&coverage_mask_procs, "image(coverage)", 8, 0);

int mem_gray8_fill_coverage(yx_device* dev, int x, int y, int w, const uint8_t* alpha,
                            yx_color_value color) {
  return fill_coverage<1>(dev, x, y, w, alpha, color);
}

int mem_true24_fill_coverage(yx_device* dev, int x, int y, int w, const uint8_t* alpha,
                             yx_color_value color) {
  return fill_coverage<3>(dev, x, y, w, alpha, color);
}
