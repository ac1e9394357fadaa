// The character cache: rendered characters kept as 1-bit bitmaps inside the
// font directory, so that a character shown again at the same size and
// orientation is copied instead of being built again. For anti-aliased
// pages a character is kept as a coverage mask instead (8 bits a pixel),
// blended into the page with the device's fill_coverage. The kind is part
// of the pair, so the two live side by side and a lookup finds only the
// kind the page paints.
// The size limit of one character holds for the bitmap it would have, so
// the same characters are cached on either kind of page; masks take eight
// times the room of the shared area.
//
// The directory's cache fields (limits, counts, chains, pair table, area)
// are declared with the font directory in graphics/font.h.
//
// Layout. Pairs (font, linear part of the character matrix) live in the
// directory's pair table, taken round-robin. Characters live in the bitmap
// area, handed out from its start:
//
//   bitmap_area -> +--------------------+ area_used      +---- ...
//                  | cached_char header | bitmap rows    | next entry
//                  +--------------------+ raster x height (+ row table
//                                         while it is being drawn into)
//
// An entry is found through one of 128 hash chains (code & 127). Nothing is
// freed one by one: when any limit is reached the whole cache is emptied.
// Entries start on 8-byte boundaries, so every size handed out or given back
// is rounded to 8 bytes.
#pragma once

#include <cstdint>

#include "raster/fixed.h"

struct yv_font;
struct yv_font_dir;
struct yv_show_job;
struct yx_device_mem;

// One font/matrix pair of the character cache.
struct cache_pair {
  yv_font* font;
  float xx, xy, yx, yy;
  uint16_t char_count;
  uint16_t depth;  // of its characters: 1 bitmaps, 8 coverage masks
};

// A cached character: this header, then the bitmap.
struct cached_char {
  cached_char* next;
  cache_pair* pair;
  uint16_t code;
  uint16_t raster;
  uint16_t height, width;
  fixed_point char_width;
  fixed_point origin;
};

constexpr unsigned cache_chain_count = 128;

// Empties the cache.
void yx_cache_clear(yv_font_dir* dir);
// Empties the cache when the font has a pair in it (removing a font must).
void yx_cache_purge_font(yv_font_dir* dir, const yv_font* font);

// A cleared w x h entry whose bitmap the memory device (1-bit, or the
// coverage-mask device) now draws into (the device is opened on it), or
// null when it does not fit.
cached_char* yx_cache_alloc_char(yv_font_dir* dir, yx_device_mem* dev, int w, int h);
// Takes back the entry just allocated, leaving the counts as before.
void yx_cache_release_char(yv_font_dir* dir, cached_char* cc);
// The pair of the enumerator's font, character matrix and kind of entry,
// made when new.
cache_pair* yx_cache_lookup_pair(yv_show_job* job);
// Commits a rendered entry: byte order, chain, and the row table given back.
void yx_cache_add_char(yv_font_dir* dir, yx_device_mem* dev, cached_char* cc, cache_pair* pair);
cached_char* yx_cache_lookup_char(yv_show_job* job, const cache_pair* pair, int code);
// 0, 1 when the device colour needs a halftone (paint another way), or an
// error.
int yx_cache_paint_char(yv_show_job* job, const cached_char* cc);
// Paints the bitmap as an image mask through the clip path in the current
// colour, halftones included (a coverage mask as its pixels at least half
// covered).
int yx_cache_paint_char_masked(yv_show_job* job, const cached_char* cc);
