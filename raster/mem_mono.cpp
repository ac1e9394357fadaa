// The 1-bit memory device.
//
// Rows are drawn as native 16-bit words in the swapped layout (pixel x at
// bit 15 - x % 16 of word x / 16), so a run of pixels is a first partial
// word, whole words, and a last partial word. Colour index k is stored as
// k ^ 1 when the palette's entry 0 is not black (invert_mask).
//
// copy_mono_bits builds, for each destination word, the 16 source bits that
// land on it (source rows are in byte order, read most significant bit
// first), inverts them for the inverting cases and merges them under the
// word's mask by one of three rules: replace, set, clear. Source bytes
// outside the row's run are never read, so a source row needs to hold only
// the bits that are copied.
#include <cstring>

#include "interp/errors.h"
#include "raster/mem_device_impl.h"

namespace {

constexpr unsigned all_ones = 0xFFFF;

inline uint16_t* word_row(const yx_device_mem* mdev, int y) {
  return reinterpret_cast<uint16_t*>(mem_row(mdev, y));
}

// The mask of pixels first..last (inclusive, 0..15) of one word.
inline unsigned word_mask(int first, int last) {
  return (all_ones >> first) & ~(all_ones >> (last + 1)) & all_ones;
}

inline void apply(uint16_t* p, unsigned mask, bool set) {
  *p = static_cast<uint16_t>(set ? *p | mask : *p & ~mask);
}

void fill_row(uint16_t* p, int x, int w, bool set) {
  p += x >> 4;
  int bit = x & 15;
  if (bit + w <= 16) {
    apply(p, word_mask(bit, bit + w - 1), set);
    return;
  }
  if (bit != 0) {
    apply(p++, all_ones >> bit, set);
    w -= 16 - bit;
  }
  std::memset(p, set ? 0xFF : 0, static_cast<size_t>(w >> 4) * 2);
  p += w >> 4;
  if (w & 15) apply(p, word_mask(0, (w & 15) - 1), set);
}

// Fills with a stored bit value (after invert_mask).
void fill_stored(const yx_device_mem* mdev, int x, int y, int w, int h, unsigned bit) {
  for (int r = 0; r < h; ++r) fill_row(word_row(mdev, y + r), x, w, bit != 0);
}

// Colour index -> stored bit (0, 1), yx_no_color stays; anything else -1.
inline int stored_bit(const yx_device_mem* mdev, yx_color_value c, yx_color_value* out) {
  if (c == yx_no_color) {
    *out = c;
    return 0;
  }
  if (c > 1) return -1;
  *out = c ^ (mdev->invert_mask & 1);
  return 0;
}

int mono_fill_rect(yx_device* dev, int x, int y, int w, int h, yx_color_value color) {
  int check = mem_check_rect(dev, x, y, w, h);
  if (check != 0) return check > 0 ? 0 : -1;
  const yx_device_mem* mdev = mem_device(dev);
  yx_color_value bit;
  if (stored_bit(mdev, color, &bit) < 0) return -1;
  if (bit != yx_no_color) fill_stored(mdev, x, y, w, h, bit);
  return 0;
}

// ---- copy_mono_bits ------------------------------------------------------------------

enum class merge { replace, set, clear };

// The 16 source bits from bit s of the row on (s may be negative, for a
// first word that starts left of the run); bytes outside [lo, hi] read as 0.
inline unsigned fetch16(const uint8_t* row, int s, int lo, int hi) {
  int b = s >> 3;
  unsigned v;
  if (b >= lo && b + 2 <= hi) {
    v = static_cast<unsigned>(row[b]) << 16 | static_cast<unsigned>(row[b + 1]) << 8 | row[b + 2];
  } else {
    v = 0;
    for (int k = b; k < b + 3; ++k) v = v << 8 | (k >= lo && k <= hi ? row[k] : 0);
  }
  return (v >> (8 - (s & 7))) & all_ones;
}

template <merge M>
void copy_row(uint16_t* dst, const uint8_t* src, int sx, int x, int w, unsigned invert) {
  int lo = sx >> 3, hi = (sx + w - 1) >> 3;
  int first = x >> 4, last = (x + w - 1) >> 4;
  for (int i = first; i <= last; ++i) {
    unsigned mask = word_mask(i == first ? x & 15 : 0, i == last ? (x + w - 1) & 15 : 15);
    unsigned v = (fetch16(src, sx + i * 16 - x, lo, hi) ^ invert) & mask;
    if constexpr (M == merge::replace) dst[i] = static_cast<uint16_t>((dst[i] & ~mask) | v);
    if constexpr (M == merge::set) dst[i] = static_cast<uint16_t>(dst[i] | v);
    if constexpr (M == merge::clear) dst[i] = static_cast<uint16_t>(dst[i] & ~v);
  }
}

template <merge M>
void copy_rows(const yx_device_mem* mdev, const uint8_t* data, int sx, int raster, int x, int y,
               int w, int h, unsigned invert) {
  for (int r = 0; r < h; ++r, data += raster)
    copy_row<M>(word_row(mdev, y + r), data, sx, x, w, invert);
}

int mono_copy_mono_bits(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                        int w, int h, yx_color_value color0, yx_color_value color1) {
  const yx_device_mem* mdev = mem_device(dev);
  yx_color_value c0, c1;
  if (stored_bit(mdev, color0, &c0) < 0 || stored_bit(mdev, color1, &c1) < 0) return -1;
  if (c0 == yx_no_color && c1 == yx_no_color) return -1;
  int check = mem_check_rect(dev, x, y, w, h);
  if (check != 0) return check > 0 ? 0 : -1;
  if (c0 == c1) {
    fill_stored(mdev, x, y, w, h, c0);
  } else if (c0 == yx_no_color) {  // paint where the source is 1
    if (c1)
      copy_rows<merge::set>(mdev, data, data_x, raster, x, y, w, h, 0);
    else
      copy_rows<merge::clear>(mdev, data, data_x, raster, x, y, w, h, 0);
  } else if (c1 == yx_no_color) {  // paint where the source is 0
    if (c0)
      copy_rows<merge::set>(mdev, data, data_x, raster, x, y, w, h, all_ones);
    else
      copy_rows<merge::clear>(mdev, data, data_x, raster, x, y, w, h, all_ones);
  } else {
    copy_rows<merge::replace>(mdev, data, data_x, raster, x, y, w, h, c0 ? all_ones : 0);
  }
  return 0;
}

int mono_copy_color_bits(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                         int w, int h) {
  return dev->procs->copy_mono_bits(dev, data, data_x, raster, x, y, w, h, 0, 1);
}

const yx_device_proc_table mono_procs = {
    mem_open,
    mem_initial_matrix,
    yx_default_flush,
    yx_default_emit_page,
    mem_close,
    yx_default_rgb_to_color,
    yx_default_color_to_rgb,
    mono_fill_rect,
    mem_tile_rect,
    mono_copy_mono_bits,
    mono_copy_color_bits,
    yx_default_stroke_line,
    yx_default_fill_trap,
    yx_default_tile_trap,
    nullptr,
};

}  // namespace

const yx_device_mem yx_mem_mono_device = mem_prototype(&mono_procs, "image(mono)", 1, 0);
