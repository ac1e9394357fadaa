// Font directory, scaled fonts and the removal of fonts.
#include "graphics/font.h"

#include <cstring>

#include "graphics/state.h"
#include "interp/errors.h"

namespace {

constexpr unsigned bitmap_unit = 32;

// Always one unit more than the whole units in bmax: 1000 bytes take 32 units, or 1024 bytes, and
// 64 bytes take 3. Allocation and release must both use this count.
unsigned area_units(unsigned bmax) { return bmax / bitmap_unit + 1; }

bool same_matrix(const yv_matrix& a, const yv_matrix& b) {
  return mv(a.xx) == mv(b.xx) && mv(a.xy) == mv(b.xy) && mv(a.yx) == mv(b.yx) &&
         mv(a.yy) == mv(b.yy) && mv(a.tx) == mv(b.tx) && mv(a.ty) == mv(b.ty);
}

// Takes f out of the scaled list without freeing it. f must be in the list: one without a
// predecessor is treated as the head, and the count drops regardless.
void unlink_scaled(yv_font_dir* dir, yv_font* f) {
  if (f->prev_scaled)
    f->prev_scaled->next_scaled = f->next_scaled;
  else
    dir->scaled_head = f->next_scaled;
  if (f->next_scaled) f->next_scaled->prev_scaled = f->prev_scaled;
  f->next_scaled = f->prev_scaled = nullptr;
  --dir->scaled_count;
}

}  // namespace

yv_font_dir* font_dir_alloc(yx_alloc_proc alloc_proc, yx_free_proc free_proc, unsigned smax,
                            unsigned bmax, unsigned mmax, unsigned cmax, unsigned upper) {
  auto* dir = static_cast<yv_font_dir*>(alloc_proc(1, sizeof(yv_font_dir), "font_dir_alloc(dir)"));
  if (!dir) return nullptr;
  auto* pairs =
      static_cast<cache_pair*>(alloc_proc(mmax, sizeof(cache_pair), "font_dir_alloc(mdata)"));
  auto* area =
      static_cast<uint8_t*>(alloc_proc(area_units(bmax), bitmap_unit, "font_dir_alloc(cdata)"));
  // Either block may be the one that failed, so whichever was obtained is given back before the
  // directory itself.
  if (!pairs || !area) {
    if (area) free_proc(area, area_units(bmax), bitmap_unit, "font_dir_alloc(cdata)");
    if (pairs) free_proc(pairs, mmax, sizeof(cache_pair), "font_dir_alloc(mdata)");
    free_proc(dir, 1, sizeof(yv_font_dir), "font_dir_alloc(dir)");
    return nullptr;
  }
  // Zeroing starts the directory with an empty scaled list and zero usage counts; it has to
  // precede the assignments below.
  std::memset(dir, 0, sizeof *dir);
  dir->alloc_proc = alloc_proc;
  dir->free_proc = free_proc;
  dir->scaled_limit = static_cast<uint16_t>(smax);
  dir->bitmap_max = static_cast<uint16_t>(bmax);
  dir->pairs_max = static_cast<uint16_t>(mmax);
  dir->chars_max = static_cast<uint16_t>(cmax);
  // The lower limit starts at a tenth of the upper one: 1250 gives 125.
  dir->cache_lower = static_cast<uint16_t>(upper / 10);
  dir->cache_upper = static_cast<uint16_t>(upper);
  dir->pair_table = pairs;
  dir->bitmap_area = area;
  uint16_t size = static_cast<uint16_t>(area_units(bmax) * bitmap_unit);
  dir->area_size = dir->area_limit = size;
  return dir;
}

void font_dir_free(yv_font_dir* dir) {
  dir->free_proc(dir->bitmap_area, area_units(dir->bitmap_max), bitmap_unit,
                 "font_dir_alloc(cdata)");
  dir->free_proc(dir->pair_table, dir->pairs_max, sizeof(cache_pair), "font_dir_alloc(mdata)");
  // The directory goes last, since its fields supply the free procedure and the block sizes used
  // above.
  dir->free_proc(dir, 1, sizeof(yv_font_dir), "font_dir_alloc(dir)");
}

// Returns 1 for a new font, 0 for an existing one that matches, or a negative error. A font pushed
// out of the list is handed back in evicted, not freed, so the caller must deal with it.
int yv_makefont(yv_font_dir* dir, const yv_font* font, const yv_matrix* m, yv_font** out,
                yv_font** evicted) {
  *evicted = nullptr;
  yv_matrix n = yv_identity_matrix;
  YV_TRY(yv_matrix_multiply(&font->font_matrix, m, &n));
  yv_font* last = nullptr;
  // Fonts with unique_id -1 cannot be recognised again, so each request makes a new one.
  if (font->unique_id != -1) {
    for (yv_font* f = dir->scaled_head; f; f = f->next_scaled) {
      if (f->unique_id == font->unique_id && f->font_type == font->font_type &&
          same_matrix(f->font_matrix, n)) {
        *out = f;
        return 0;
      }
      // After a search without a match this is the tail, ready to be the font evicted below.
      last = f;
    }
  }
  // Allocating before evicting means a failure here leaves the list untouched.
  auto* nf = static_cast<yv_font*>(dir->alloc_proc(1, sizeof(yv_font), "yv_makefont"));
  if (!nf) return e_VMerror;
  *nf = *font;
  nf->font_matrix = n;
  // New fonts enter at the head and a match does not move them, so the tail is the oldest made,
  // not the least recently used. With a limit of 2 and list B, A, adding C evicts A and leaves C,
  // B. The head test covers a limit of 0 with an empty list.
  if (dir->scaled_count >= dir->scaled_limit && dir->scaled_head) {
    if (!last)
      for (last = dir->scaled_head; last->next_scaled;) last = last->next_scaled;
    unlink_scaled(dir, last);
    *evicted = last;
  }
  ++dir->scaled_count;
  nf->prev_scaled = nullptr;
  nf->next_scaled = dir->scaled_head;
  if (dir->scaled_head) dir->scaled_head->prev_scaled = nf;
  dir->scaled_head = nf;
  // Sharing the source's base_font makes a rescaled scaled font its sibling, so yv_font_remove on
  // the source does not take the new font with it.
  nf->base_font = font->base_font;
  nf->dir = dir;
  *out = nf;
  return 1;
}

int yv_scalefont(yv_font_dir* dir, const yv_font* font, double scale, yv_font** out,
                 yv_font** evicted) {
  yv_matrix m = yv_identity_matrix;
  YV_TRY(yv_make_scaling(scale, scale, &m));
  return yv_makefont(dir, font, &m, out, evicted);
}

int yv_setfont(yv_state* pgs, yv_font* font) {
  pgs->font = font;
  pgs->char_tm_valid = 0;
  return 0;
}

yv_font* yv_currentfont(const yv_state* pgs) { return pgs->font; }

void yv_cachestatus(const yv_font_dir* dir, unsigned out[7]) {
  out[0] = dir->bitmap_used;
  out[1] = dir->bitmap_max;
  out[2] = dir->pairs_used;
  out[3] = dir->pairs_max;
  out[4] = dir->chars_used;
  out[5] = dir->chars_max;
  out[6] = dir->cache_upper;
}

void yv_setcachelimit(yv_font_dir* dir, unsigned value) {
  dir->cache_upper = static_cast<uint16_t>(value);
}

void yv_setcacheparams(yv_font_dir* dir, unsigned lower, unsigned upper) {
  dir->cache_lower = static_cast<uint16_t>(lower);
  dir->cache_upper = static_cast<uint16_t>(upper);
}

void yv_currentcacheparams(const yv_font_dir* dir, unsigned* lower, unsigned* upper) {
  *lower = dir->cache_lower;
  *upper = dir->cache_upper;
}

// Descendants carry the font as base_font; removing one restarts the walk,
// since the list changed under it.
void yv_font_remove(yv_font_dir* dir, yv_font* font) {
  yv_font* f = dir->scaled_head;
  while (f) {
    // Saved first because unlink_scaled clears the link.
    yv_font* next = f->next_scaled;
    if (f == font) {
      unlink_scaled(dir, f);
    } else if (f->base_font == font) {
      // The recursion unlinks f and its own descendants, possibly including the saved next, hence
      // the restart from the head. It ends because every such call shortens the list. Testing f ==
      // font first keeps a font that is its own base from recursing into itself.
      yv_font_remove(dir, f);
      next = dir->scaled_head;
    }
    f = next;
  }
  // Runs even when the font was not in the scaled list, as the cache may hold characters of an
  // unscaled font too.
  yx_cache_purge_font(dir, font);
}
