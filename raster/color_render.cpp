// Colour rendering into device colours, halftone threshold orders and the
// shared tile cache (see color_render.h).
#include "raster/color_render.h"

#include <cstring>

#include "graphics/color.h"
#include "graphics/color_record.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "raster/device.h"

ht_tile_cache ht_cache;

namespace {

constexpr uint32_t max_value = 65535;
uint8_t ht_area[ht_area_size];

// ---- device colour choice ------------------------------------------------------

yx_color_value device_gray(yx_device* dev, unsigned v) {
  return dev->procs->rgb_to_color(dev, static_cast<uint16_t>(v), static_cast<uint16_t>(v),
                                  static_cast<uint16_t>(v));
}

void set_pure(yx_paint_color* out, yx_color_value v) { *out = {v, v, 0, nullptr}; }

// The cell size that the levels are counted in; a state without a screen
// renders as if its cell were one pixel, which gives the nearest pure level.
unsigned cell_samples(const yv_state* pgs) {
  unsigned n = pgs->halftone->num_samples;
  return pgs->halftone->order && n ? n : 1;
}

void load_if_halftone(yx_paint_color* out, const yv_state* pgs) {
  if (pgs->halftone->order && pgs->halftone->num_samples) yx_ht_load_tile(out, pgs);
}

// A gray level v (0..65535) as a halftone of two neighbouring device levels.
void render_gray(unsigned v, yx_paint_color* out, yv_state* pgs) {
  yx_device* dev = pgs->device->device;
  uint64_t n = cell_samples(pgs);
  uint64_t l = ((dev->max_component * n + 1) * v) >> 16;
  unsigned base = static_cast<unsigned>(l / n);
  auto level = static_cast<int16_t>(l % n);
  yx_color_value c0 = device_gray(dev, base);
  if (level == 0) return set_pure(out, c0);
  *out = {c0, device_gray(dev, base + 1), level, nullptr};
  load_if_halftone(out, pgs);
}

// Per component of a colour device with few levels: the nearest level and
// the distance from it (e), and which way the other colour lies.
struct component_split {
  unsigned q[3];
  unsigned e[3];
  int step[3];
  unsigned weight_up;  // luminance weight of the components rounded up
};

constexpr unsigned luminance_weight[3] = {30, 59, 11};
// Luminance weight of a component set (red 1, green 2, blue 4).
constexpr unsigned set_weight[8] = {0, 30, 59, 89, 11, 41, 70, 100};

component_split split_components(const yv_color* c, unsigned mc) {
  component_split s{};
  const unsigned x[3] = {c->red, c->green, c->blue};
  for (int i = 0; i < 3; ++i) {
    unsigned prod = mc * x[i];
    s.q[i] = prod / max_value;
    s.e[i] = prod - s.q[i] * max_value;
    s.step[i] = 1;
  }
  return s;
}

void round_to_nearest(component_split* s) {
  for (int i = 0; i < 3; ++i) {
    if (s->e[i] > 32767) {
      s->e[i] = max_value - s->e[i];
      ++s->q[i];
      s->step[i] = -1;
      s->weight_up += luminance_weight[i];
    }
  }
}

// The components moved towards the other colour (bits: red 1, green 2,
// blue 4) and the halftone level of that move.
struct component_choice {
  unsigned set;
  unsigned level;
};

component_choice choose_components(const component_split& s, unsigned n) {
  const unsigned* e = s.e;
  unsigned single = 0;
  if (e[1] > e[single]) single = 1;
  if (e[2] > e[single]) single = 2;
  unsigned pair_a = 0, pair_b = 1;  // red + green unless blue beats the smaller
  if (e[2] > (e[0] < e[1] ? e[0] : e[1])) {
    if (e[0] < e[1]) {
      pair_a = 2;
    } else {
      pair_b = 2;
    }
  }
  unsigned s1 = e[single] * 100;
  unsigned pair_sum = e[pair_a] + e[pair_b];
  unsigned s2 = pair_sum * 71;
  unsigned all_sum = e[0] + e[1] + e[2];
  unsigned s3 = all_sum * 62;
  component_choice single_c{1u << single, n * e[single] / 65535};
  component_choice pair_c{(1u << pair_a) | (1u << pair_b), n * pair_sum / 131070};
  component_choice all_c{7, n * all_sum / 196605};
  if (s1 > s2) return s3 > s1 ? all_c : single_c;
  return s3 > s2 ? all_c : pair_c;
}

yx_color_value device_rgb(yx_device* dev, const unsigned q[3]) {
  return dev->procs->rgb_to_color(dev, static_cast<uint16_t>(q[0]), static_cast<uint16_t>(q[1]),
                                  static_cast<uint16_t>(q[2]));
}

// A colour device with fewer than 255 levels per component.
void render_dithered_rgb(const yv_color* c, yx_paint_color* out, yv_state* pgs) {
  yx_device* dev = pgs->device->device;
  component_split s = split_components(c, dev->max_component);
  if (!s.e[0] && !s.e[1] && !s.e[2]) return set_pure(out, device_rgb(dev, s.q));
  round_to_nearest(&s);
  yx_color_value c0 = device_rgb(dev, s.q);
  unsigned n = cell_samples(pgs);
  component_choice choice = choose_components(s, n);
  if (choice.level == 0) return set_pure(out, c0);
  unsigned other[3];
  for (int i = 0; i < 3; ++i) other[i] = s.q[i] + ((choice.set >> i) & 1 ? s.step[i] : 0);
  yx_color_value c1 = device_rgb(dev, other);
  if (set_weight[choice.set] < s.weight_up) {
    *out = {c1, c0, static_cast<int16_t>(n - choice.level), nullptr};
  } else {
    *out = {c0, c1, static_cast<int16_t>(choice.level), nullptr};
  }
  load_if_halftone(out, pgs);
}

// ---- threshold order -----------------------------------------------------------

// The tile repeats a narrow cell across 16 pixels: the widest multiple of
// the cell width that fits.
unsigned tile_width(unsigned w) { return w > 8 ? w : 16 / w * w; }

uint16_t sample_mask(unsigned x, unsigned w) {
  auto bit = [](unsigned p) {
    return static_cast<uint16_t>(p < 8 ? 0x80u >> p : 0x8000u >> (p - 8));
  };
  if (w > 8) return bit(x % 16);
  uint16_t mask = 0;
  for (unsigned p = x; p < 16; p += w) mask |= bit(p);
  return mask;
}

void toggle(uint8_t* bits, const ht_order_entry& e) {
  bits[e.word_offset] ^= static_cast<uint8_t>(e.mask);
  bits[e.word_offset + 1] ^= static_cast<uint8_t>(e.mask >> 8);
}

}  // namespace

// ---- rendering -------------------------------------------------------------------

int yx_render_color(const yv_color* color, yx_paint_color* out, yv_state* pgs) {
  const yv_device_binding* binding = pgs->device;
  yx_device* dev = binding->device;
  bool neutral = color->flags & color_neutral;
  unsigned gray = yv_color_luminance(color);
  if (neutral && (gray == 0 || gray == max_value)) {
    set_pure(out, gray == 0 ? binding->black : binding->white);
    return 0;
  }
  unsigned mc = dev->max_component;
  if (mc >= 255) {
    unsigned q[3] = {((mc + 1) * color->red) >> 16, ((mc + 1) * color->green) >> 16,
                     ((mc + 1) * color->blue) >> 16};
    set_pure(out, device_rgb(dev, q));
    return 0;
  }
  if (!dev->color_capable || neutral) {
    render_gray(gray, out, pgs);
    return 0;
  }
  render_dithered_rgb(color, out, pgs);
  return 0;
}

// ---- halftone order and tiles ----------------------------------------------------

int yx_ht_make_order(void* samples, unsigned w, unsigned h) {
  unsigned row_bytes = yx_ht_row_bytes(w);
  if (h * row_bytes > ht_area_size) return e_limitcheck;
  ht_cache.area = ht_area;
  ht_cache.area_size = ht_area_size;
  ht_cache.order_id = nullptr;
  unsigned pad = (32 - w % 32) % 32;
  auto* entries = static_cast<ht_order_entry*>(samples);
  for (unsigned i = 0, n = w * h; i < n; ++i) {
    unsigned b = entries[i].word_offset;  // still the sample's pixel index
    unsigned x = b % w;
    entries[i].word_offset = static_cast<uint16_t>(2 * ((b + pad * (b / w)) >> 4));
    entries[i].mask = sample_mask(x, w);
  }
  return 0;
}

void yx_ht_cache_init(ht_tile_cache* cache, const yv_halftone* ht) {
  unsigned w = ht->cell_width, h = ht->cell_height, n = ht->num_samples;
  unsigned raster = yx_ht_row_bytes(w);
  unsigned tile_bytes = raster * h;
  unsigned count = ht_area_size / tile_bytes;
  if (count > n) count = n;
  if (count > ht_max_slots) count = ht_max_slots;
  cache->area = ht_area;
  cache->area_size = ht_area_size;
  cache->slot_count = count;
  for (unsigned i = 0; i < count; ++i) {
    cache->slots[i].level = -1;
    cache->slots[i].tile = {cache->area + i * tile_bytes, static_cast<uint16_t>(raster),
                            static_cast<uint16_t>(tile_width(w)), static_cast<uint16_t>(h)};
  }
  cache->order_id = ht->order;
  cache->levels_per_slot = (n + count - 1) / count;
}

void yx_ht_render_tile(ht_tile_slot* slot, unsigned level, const yv_halftone* ht) {
  unsigned n = ht->num_samples;
  uint8_t* bits = slot->tile.bits;
  unsigned from;
  if (slot->level < 0) {
    bool empty = level < n / 2;
    std::memset(bits, empty ? 0 : 0xFF, static_cast<size_t>(slot->tile.raster) * slot->tile.height);
    from = empty ? 0 : n;
  } else {
    from = static_cast<unsigned>(slot->level);
  }
  const auto* order = static_cast<const ht_order_entry*>(ht->order);
  unsigned lo = from < level ? from : level, hi = from < level ? level : from;
  for (unsigned i = lo; i < hi; ++i) toggle(bits, order[i]);
  slot->level = static_cast<int16_t>(level);
}

void yx_ht_load_tile(yx_paint_color* pc, const yv_state* pgs) {
  if (pc->level <= 0) return;
  const yv_halftone* ht = pgs->halftone;
  if (ht_cache.order_id != ht->order) yx_ht_cache_init(&ht_cache, ht);
  ht_tile_slot* slot = &ht_cache.slots[pc->level / ht_cache.levels_per_slot];
  if (slot->level != pc->level) yx_ht_render_tile(slot, static_cast<unsigned>(pc->level), ht);
  pc->tile = &slot->tile;
}
