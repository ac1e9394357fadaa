// The character cache (see char_cache.h).
#include "raster/char_cache.h"

#include <cstdlib>
#include <cstring>

#include "graphics/font.h"
#include "graphics/image.h"
#include "graphics/matrix.h"
#include "graphics/show.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "raster/mem_device.h"

namespace {

constexpr unsigned entry_align = 8;

unsigned align_up(unsigned n) { return (n + entry_align - 1) & ~(entry_align - 1); }

// Area bytes an entry takes: header and bitmap (with its row table while it
// is being drawn into), rounded.
unsigned entry_need(uint32_t bitmap_size) {
  return align_up(static_cast<unsigned>(sizeof(cached_char)) + bitmap_size);
}

// The first offset from `from` on at which an entry is aligned.
unsigned aligned_offset(const yv_font_dir* dir, unsigned from) {
  const auto base = reinterpret_cast<uintptr_t>(dir->bitmap_area);
  return static_cast<unsigned>(((base + from + entry_align - 1) & ~uintptr_t{entry_align - 1}) -
                               base);
}

unsigned entry_offset(const yv_font_dir* dir, const cached_char* cc) {
  return static_cast<unsigned>(reinterpret_cast<const uint8_t*>(cc) - dir->bitmap_area);
}

uint8_t* bits_of(cached_char* cc) { return reinterpret_cast<uint8_t*>(cc + 1); }
const uint8_t* bits_of(const cached_char* cc) { return reinterpret_cast<const uint8_t*>(cc + 1); }

// The pair table is searched backward from the slot used last, newest first.
cache_pair* find_pair(yv_font_dir* dir, const yv_font* font, const yv_matrix* m, uint16_t depth) {
  unsigned i = dir->pair_next;
  for (unsigned n = dir->pairs_used; n > 0; --n) {
    i = i == 0 ? dir->pairs_max - 1u : i - 1u;
    cache_pair* p = &dir->pair_table[i];
    if (p->font != font || p->depth != depth) continue;
    if (p->xx == mv(m->xx) && p->xy == mv(m->xy) && p->yx == mv(m->yx) && p->yy == mv(m->yy))
      return p;
  }
  return nullptr;
}

// The part of the bitmap at pixel (x, y) that the clip rectangle keeps, in
// bitmap coordinates; false when the clip is not a rectangle (all zeros).
struct visible_part {
  int sx, sy, w, h;
};

bool clip_bitmap(const yv_show_job* job, int x, int y, const cached_char* cc, visible_part* out) {
  const int16_t* b = job->clip_box;
  if (b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0) return false;
  const int x0 = x > b[0] ? x : b[0], y0 = y > b[1] ? y : b[1];
  const int x1 = x + cc->width < b[2] ? x + cc->width : b[2];
  const int y1 = y + cc->height < b[3] ? y + cc->height : b[3];
  *out = {x0 - x, y0 - y, x1 > x0 ? x1 - x0 : 0, y1 > y0 ? y1 - y0 : 0};
  return true;
}

// The slow way: a bitmap as an image mask through the clip path, with the
// current matrix moved so that one image sample is the device pixel at
// (x, y) onward. The matrix is put back exactly, with its validity flags.
int paint_as_mask(yv_show_job* job, const uint8_t* bits, int raster, int height, int x, int y) {
  yv_state* pgs = job->state;
  const yv_matrix_fixed ctm = pgs->ctm;
  const yv_matrix inverse = pgs->ctm_inverse;
  const uint16_t inverse_valid = pgs->ctm_inverse_valid;
  const uint16_t tm_valid = pgs->char_tm_valid;
  yv_matrix shift = yv_identity_matrix;
  mset(shift.tx, x);
  mset(shift.ty, y);
  yv_setmatrix(pgs, &shift);
  const yv_matrix image_matrix = yv_identity_matrix;
  int code = yv_imagemask_mem(pgs, raster * 8, height, true, &image_matrix, bits, false);
  pgs->ctm = ctm;
  pgs->ctm_inverse = inverse;
  pgs->ctm_inverse_valid = inverse_valid;
  pgs->char_tm_valid = tm_valid;
  return code;
}

// Bytes per row of the 1-bit bitmap of a character w pixels wide.
unsigned bitmap_raster(int w) { return (static_cast<unsigned>(w) + 31) / 32 * 4; }

// A coverage mask's pixels at least half covered as a bitmap, painted as an
// image mask: for the clips and colours the mask cannot be blended through.
int paint_mask_as_bitmap(yv_show_job* job, const cached_char* cc, int x, int y) {
  const unsigned raster = bitmap_raster(cc->width);
  auto* bits = static_cast<uint8_t*>(std::calloc(raster, cc->height));
  if (!bits) return e_VMerror;
  for (int r = 0; r < cc->height; ++r) {
    const uint8_t* mask = bits_of(cc) + r * cc->raster;
    uint8_t* row = bits + r * raster;
    for (int c = 0; c < cc->width; ++c)
      if (mask[c] >= 128) row[c >> 3] |= static_cast<uint8_t>(0x80 >> (c & 7));
  }
  int code = paint_as_mask(job, bits, static_cast<int>(raster), cc->height, x, y);
  std::free(bits);
  return code;
}

// The visible rows of a coverage mask blended in the device colour.
int blend_mask(yx_device* dev, const cached_char* cc, int x, int y, const visible_part& v,
               yx_color_value color) {
  const uint8_t* row = bits_of(cc) + v.sy * cc->raster + v.sx;
  for (int r = 0; r < v.h; ++r, row += cc->raster)
    YV_TRY(dev->procs->fill_coverage(dev, x + v.sx, y + v.sy + r, v.w, row, color));
  return 0;
}

}  // namespace

cached_char* yx_cache_alloc_char(yv_font_dir* dir, yx_device_mem* dev, int w, int h) {
  dev->common.width = static_cast<uint16_t>(w);
  dev->common.height = static_cast<uint16_t>(h);
  const uint32_t size = mem_bitmap_size(dev);
  if (dev->raster == 0 || size > 0xFFFF) return nullptr;
  if (dir->cache_upper / bitmap_raster(w) < static_cast<unsigned>(h)) return nullptr;
  const unsigned need = entry_need(size);
  if (dir->chars_used >= dir->chars_max || dir->bitmap_used + need > dir->bitmap_max) {
    if (dir->chars_max == 0 || dir->bitmap_max < need) return nullptr;
    yx_cache_clear(dir);
  }
  unsigned start = aligned_offset(dir, dir->area_used);
  if (start + need > dir->area_limit) {
    yx_cache_clear(dir);
    start = aligned_offset(dir, 0);
    if (start + need > dir->area_limit) return nullptr;
  }
  auto* cc = reinterpret_cast<cached_char*>(dir->bitmap_area + start);
  std::memset(static_cast<void*>(cc), 0, need);
  cc->width = static_cast<uint16_t>(w);
  cc->height = static_cast<uint16_t>(h);
  cc->raster = dev->raster;
  dev->bits = bits_of(cc);
  dev->common.procs->open(&dev->common);
  dev->common.opened = 1;
  ++dir->chars_used;
  dir->bitmap_used = static_cast<uint16_t>(dir->bitmap_used + size);
  dir->area_used = static_cast<uint16_t>(start + need);
  return cc;
}

void yx_cache_release_char(yv_font_dir* dir, cached_char* cc) {
  const uint32_t size = (static_cast<uint32_t>(cc->raster) + sizeof(uint32_t)) * cc->height;
  dir->area_used = static_cast<uint16_t>(entry_offset(dir, cc));
  dir->bitmap_used = static_cast<uint16_t>(dir->bitmap_used - size);
  --dir->chars_used;
}

cache_pair* yx_cache_lookup_pair(yv_show_job* job) {
  yv_state* pgs = job->state;
  yv_font_dir* dir = pgs->font->dir;
  yv_font* font = pgs->font;
  const uint16_t depth = job->cache_depth == 8 ? 8 : 1;
  if (cache_pair* p = find_pair(dir, font, &pgs->char_tm, depth)) return p;
  if (dir->pairs_max == 0) return nullptr;
  if (dir->pairs_used == dir->pairs_max) yx_cache_clear(dir);
  cache_pair* p = &dir->pair_table[dir->pair_next];
  *p = {font, mv(pgs->char_tm.xx), mv(pgs->char_tm.xy), mv(pgs->char_tm.yx), mv(pgs->char_tm.yy), 0,
        depth};
  ++dir->pairs_used;
  dir->pair_next =
      static_cast<uint16_t>(dir->pair_next + 1 == dir->pairs_max ? 0 : dir->pair_next + 1);
  return p;
}

void yx_cache_add_char(yv_font_dir* dir, yx_device_mem* dev, cached_char* cc, cache_pair* pair) {
  mem_unswap_bytes(dev);
  cc->next = nullptr;
  cc->pair = pair;
  cached_char** link = &dir->char_chains[cc->code & (cache_chain_count - 1)];
  while (*link) link = &(*link)->next;
  *link = cc;
  ++pair->char_count;
  // The row table is needed only while drawing; the newest entry gives it
  // back.
  const unsigned start = entry_offset(dir, cc);
  const unsigned rows = static_cast<unsigned>(cc->raster) * cc->height;
  const unsigned end = start + entry_need(rows + cc->height * 4u);
  if (end == dir->area_used) {
    dir->area_used = static_cast<uint16_t>(start + entry_need(rows));
    dir->bitmap_used = static_cast<uint16_t>(dir->bitmap_used - cc->height * 4u);
  }
}

cached_char* yx_cache_lookup_char(yv_show_job* job, const cache_pair* pair, int code) {
  yv_font_dir* dir = job->state->font->dir;
  for (cached_char* cc = dir->char_chains[code & (cache_chain_count - 1)]; cc; cc = cc->next)
    if (cc->code == code && cc->pair == pair) return cc;
  return nullptr;
}

namespace {

// Where the bitmap goes: its top left pixel for the current point.
int place_char(const yv_show_job* job, const cached_char* cc, int* x, int* y) {
  fixed_point cp;
  YV_TRY(yx_path_current_point(job->state->path, &cp));
  *x = fixed_rounded(cp.x - cc->origin.x) + job->origin_px_x;
  *y = fixed_rounded(cp.y - cc->origin.y) + job->origin_px_y;
  return 0;
}

}  // namespace

int yx_cache_paint_char(yv_show_job* job, const cached_char* cc) {
  yv_state* pgs = job->state;
  int x, y;
  YV_TRY(place_char(job, cc, &x, &y));
  const yx_paint_color* pdc = pgs->device_color;
  if (!job->color_verified) {
    if (pdc->level != 0) return 1;
    job->color_verified = 1;
  }
  // Inside a rectangular clip the visible part is copied (or blended); a
  // bitmap wholly outside paints nothing.
  int code = -1;
  visible_part v;
  const bool rectangle = clip_bitmap(job, x, y, cc, &v);
  if (rectangle && (v.w == 0 || v.h == 0)) return 0;
  yx_device* dev = pgs->device->device;
  if (cc->pair->depth == 8) {
    // Another clip is followed by building the character again.
    if (!rectangle || !dev->procs->fill_coverage) return 1;
    code = blend_mask(dev, cc, x, y, v, pdc->color0);
  } else if (rectangle) {
    code = dev->procs->copy_mono_bits(dev, bits_of(cc) + v.sy * cc->raster, v.sx, cc->raster,
                                      x + v.sx, y + v.sy, v.w, v.h, yx_no_color, pdc->color0);
  }
  // A device that declines, or a clip that is no rectangle, gets the mask.
  if (code == -1) code = yx_cache_paint_char_masked(job, cc);
  return code < 0 ? code : 0;
}

int yx_cache_paint_char_masked(yv_show_job* job, const cached_char* cc) {
  int x, y;
  YV_TRY(place_char(job, cc, &x, &y));
  int code = cc->pair->depth == 8 ? paint_mask_as_bitmap(job, cc, x, y)
                                  : paint_as_mask(job, bits_of(cc), cc->raster, cc->height, x, y);
  return code < 0 ? code : 0;
}

void yx_cache_clear(yv_font_dir* dir) {
  dir->bitmap_used = dir->pairs_used = dir->chars_used = 0;
  dir->pair_next = 0;
  dir->area_used = 0;
  dir->area_limit = dir->area_size;
  for (cached_char*& chain : dir->char_chains) chain = nullptr;
}

void yx_cache_purge_font(yv_font_dir* dir, const yv_font* font) {
  unsigned index = dir->pair_next;
  for (unsigned n = dir->pairs_used; n > 0; --n) {
    index = index == 0 ? dir->pairs_max - 1u : index - 1u;
    if (dir->pair_table[index].font == font) {
      yx_cache_clear(dir);
      return;
    }
  }
}
