// Fonts as the graphics library sees them, and the font directory.
//
// A yv_font is a fixed-size record made by .buildfont from a font
// dictionary (a base font, whose base_font is itself) or by yv_makefont from
// another font (a scaled font, sharing the base font's base_font). The
// directory keeps the scaled fonts on one list, newest first, at most
// scaled_limit long, so that scaling the same font (same UniqueID and type)
// by the same matrix again finds the earlier record. It also holds the
// character cache, whose limits and bookkeeping fields are here; its records
// and workings are in raster/char_cache.h.
#pragma once

#include <cstdint>

#include "graphics/matrix.h"
#include "raster/char_cache.h"
#include "raster/fixed.h"
#include "raster/path.h"
#include "raster/type1.h"

struct yv_font;
struct yv_font_dir;
struct yv_show_job;
struct yv_state;

// The show machinery's request to build character `chr`: negative error,
// positive when PostScript code must build it, 0 when built here.
using yv_build_char_proc = int (*)(yv_show_job* penum, yv_state* pgs, yv_font* font, int chr,
                                   void* data);

enum yv_font_type : int16_t {
  ft_composite = 0,
  ft_encrypted = 1,
  ft_user_defined = 3,
};

// Mapping data of a composite (Type 0) font, as .buildfont prepares it.
struct yv_font_composite {
  int16_t fmap_type;
  uint8_t esc_char, shift_in, shift_out;
  const uint8_t* subs_vector;  // the SubsVector ranges (after its first byte)
  uint16_t subs_count;         // number of ranges
  uint16_t subs_width;         // bytes per code
  uint16_t* encoding;          // font numbers
  uint16_t encoding_size;
  yv_font** fdep_vector;
  uint16_t fdep_size;
};

struct yv_font {
  yv_font* next_scaled;
  yv_font* prev_scaled;
  yv_font* base_font;
  yv_font_dir* dir;
  void* client_data;
  yv_matrix font_matrix;
  int16_t font_type;
  yv_build_char_proc build_char;
  void* build_char_data;
  // Base fonts (types 1 and 3):
  float font_bbox[4];
  int32_t unique_id;  // -1: none
  yx_type1_fields type1;
  // Composite fonts (type 0):
  yv_font_composite composite;
};

struct yv_font_dir {
  yx_alloc_proc alloc_proc;
  yx_free_proc free_proc;
  yv_font* scaled_head;
  uint16_t scaled_count, scaled_limit;
  uint16_t bitmap_used, bitmap_max;
  uint16_t pairs_used, pairs_max;
  uint16_t chars_used, chars_max;
  uint16_t cache_lower, cache_upper;
  cached_char* char_chains[cache_chain_count];
  cache_pair* pair_table;
  uint16_t pair_next;
  uint8_t* bitmap_area;
  uint16_t area_size;
  uint16_t area_used;
  uint16_t area_limit;
};

// Start-up figures of the interpreter's directory.
constexpr unsigned font_dir_scaled_limit = 10;
constexpr unsigned font_dir_bitmap_max = 25000;
constexpr unsigned font_dir_pairs_max = 20;
constexpr unsigned font_dir_chars_max = 500;
constexpr unsigned font_dir_cache_upper = 100;

// Null when memory runs out (whatever was taken is given back).
yv_font_dir* font_dir_alloc(yx_alloc_proc alloc_proc, yx_free_proc free_proc, unsigned smax,
                            unsigned bmax, unsigned mmax, unsigned cmax, unsigned upper);
// Gives back the directory and its areas.
void font_dir_free(yv_font_dir* dir);

// 1: a new scaled font; 0: an equal scaled font was found; negative: error.
// *evicted receives the oldest scaled font when the list was full (it is no
// longer on the list; the caller decides what becomes of it).
int yv_makefont(yv_font_dir* dir, const yv_font* font, const yv_matrix* m, yv_font** out,
                yv_font** evicted);
int yv_scalefont(yv_font_dir* dir, const yv_font* font, double scale, yv_font** out,
                 yv_font** evicted);
int yv_setfont(yv_state* pgs, yv_font* font);
yv_font* yv_currentfont(const yv_state* pgs);

// bitmap_used, bitmap_max, pairs_used, pairs_max, chars_used, chars_max,
// cache_upper.
void yv_cachestatus(const yv_font_dir* dir, unsigned out[7]);
void yv_setcachelimit(yv_font_dir* dir, unsigned value);
void yv_setcacheparams(yv_font_dir* dir, unsigned lower, unsigned upper);
void yv_currentcacheparams(const yv_font_dir* dir, unsigned* lower, unsigned* upper);

// Takes the font and every scaled font descended from it off the list, and
// empties the cache when any of them has cached characters.
void yv_font_remove(yv_font_dir* dir, yv_font* font);
