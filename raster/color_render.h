// Colour rendering: a colour as the program set it becomes a device colour,
// either one device value or two neighbouring values mixed by a halftone
// tile at some level; and the halftone tiles themselves.
//
// A halftone's threshold order (`ht_order`) lists its cell's pixels from the
// lowest threshold up, each as the 16-bit word of the tile bitmap that holds
// the pixel and the mask of its bits there. At level k the first k entries
// are 1 bits. Cells of at most 8 pixels' width are repeated across the word
// so that one entry sets every copy of its pixel at once.
//
// One cache of rendered tiles serves the whole program: a fixed 1000-byte
// area cut into up to 25 slots, each holding one level of a band of levels.
// A slot moves between levels by toggling only the entries between them, so
// colours that alternate between nearby levels cost little. Because device
// colours point into shared slots, painting reloads a colour's tile first
// (yx_ht_load_tile).
#pragma once

#include <cstdint>

#include "raster/paint_color.h"

struct yv_color;
struct yv_halftone;
struct yv_state;

// One threshold-order entry; the sample entries of a screen (index, value)
// are rewritten into these in place.
struct ht_order_entry {
  uint16_t word_offset;  // byte offset of the 16-bit word in the tile bitmap
  uint16_t mask;         // the sample's bits, as a little-endian word
};
static_assert(sizeof(ht_order_entry) == 4);

constexpr unsigned ht_area_size = 1000;
constexpr unsigned ht_max_slots = 25;

struct ht_tile_slot {
  int16_t level;  // -1: empty
  yx_tile tile;
};

struct ht_tile_cache {
  uint8_t* area;
  unsigned area_size;
  const void* order_id;  // order the slots were laid out for; null: not built
  unsigned slot_count;
  unsigned levels_per_slot;
  ht_tile_slot slots[ht_max_slots];
};
extern ht_tile_cache ht_cache;

// Renders `color` (without transfer) into `out` for the state's device and
// halftone. Always 0: device colour indexes are not statuses.
int yx_render_color(const yv_color* color, yx_paint_color* out, yv_state* pgs);

// Rewrites `samples` (n = w * h entries sorted by threshold, each holding its
// pixel index in the first word) into ht_order entries and resets the
// cache. limitcheck, with nothing changed, when a tile exceeds 1000 bytes.
int yx_ht_make_order(void* samples, unsigned w, unsigned h);

// Points the device colour's tile at a cache slot holding its level.
void yx_ht_load_tile(yx_paint_color* pc, const yv_state* pgs);

void yx_ht_cache_init(ht_tile_cache* cache, const yv_halftone* ht);
void yx_ht_render_tile(ht_tile_slot* slot, unsigned level, const yv_halftone* ht);

// Bytes per padded tile row for a cell `w` pixels wide.
inline unsigned yx_ht_row_bytes(unsigned w) { return (w + 31) / 32 * 4; }
