// The show enumerator (see show.h).
//
// The walk takes one character at a time. With an axis-aligned character
// matrix the character cache may serve it: its bitmap is copied to the
// device and the current point moves by its cached width. Otherwise the
// character is built at a graphics-state level of its own, with the
// character matrix as the current matrix and the character origin at the
// current point (rounded to a whole pixel when painting, so that a cached
// bitmap and a directly painted character land on the same pixels). The
// build either finishes in C or returns to the interpreter, which runs the
// character procedure and calls yv_show_resume again; `resume` then points
// at finish_then_continue, which checks the levels, commits a cached
// bitmap, paints it, advances and goes on with the walk.
//
// charpath builds each character on a path of its own, begun at the
// character's origin: what the character hands back (fill and stroke give
// their path to the saved state, as the Type 1 outline does) is appended
// to the path of the characters before it, which the show's level keeps
// meanwhile, marked shared so that the hand-back does not free it. Each
// character so costs its own segments, never a copy of the text so far;
// a character that fails leaves the path as it was before it.
#include "graphics/show.h"

#include <cstdlib>
#include <cstring>

#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/font.h"
#include "graphics/matrix.h"
#include "graphics/path_build.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "raster/char_cache.h"
#include "raster/coverage.h"

namespace {

int show_process(yv_show_job* job);

int16_t clamp16(int64_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : v > INT16_MAX ? INT16_MAX : v);
}

// ---- starting -------------------------------------------------------------------------

void init_common(yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length) {
  std::memset(static_cast<void*>(job), 0, sizeof(*job));
  job->state = pgs;
  job->start_level = pgs->level;
  job->text = text;
  job->text_length = static_cast<uint16_t>(length);
  job->width_char = show_no_width_char;
  job->resume = show_process;
}

// Where the character cache may serve: the clip rectangle in whole pixels,
// within the device (cached bitmaps are copied straight to it), and the
// offset of the character matrix's origin from the current one. Coverage
// masks are blended through a clip rectangle on pixel boundaries only
// (within 1/256 pixel, which the page's own rectangle misses by through its
// matrix): another would cut pixels in part.
void init_cache_geometry(yv_show_job* job) {
  yv_state* pgs = job->state;
  fixed_rect r;
  yx_path_rect_box(pgs->clip_path, &r);
  const bool masks = job->cache_depth == 8;
  auto pixel = [masks](fixed v) { return masks ? fixed_rounded(v) : fixed_floor(v); };
  auto on_boundary = [](fixed v) {
    const fixed off = v - fixed_from_int(fixed_rounded(v));
    return off >= -fixed_one / 256 && off <= fixed_one / 256;
  };
  const bool fits = !masks || (on_boundary(r.p.x) && on_boundary(r.p.y) && on_boundary(r.q.x) &&
                               on_boundary(r.q.y));
  if ((r.p.x != 0 || r.p.y != 0 || r.q.x != 0 || r.q.y != 0) && fits) {
    const yx_device* dev = pgs->device->device;
    job->clip_box[0] = clamp16(pixel(r.p.x) < 0 ? 0 : pixel(r.p.x));
    job->clip_box[1] = clamp16(pixel(r.p.y) < 0 ? 0 : pixel(r.p.y));
    job->clip_box[2] = clamp16(pixel(r.q.x) > dev->width ? dev->width : pixel(r.q.x));
    job->clip_box[3] = clamp16(pixel(r.q.y) > dev->height ? dev->height : pixel(r.q.y));
  }
  const double tx = static_cast<double>(mv(pgs->char_tm.tx)) * fixed_scale;
  const double ty = static_cast<double>(mv(pgs->char_tm.ty)) * fixed_scale;
  int64_t fx, fy;
  if (!fixed_trunc_checked(tx, &fx) || !fixed_trunc_checked(ty, &fy)) {
    job->use_cache = 0;
    return;
  }
  job->origin_px_x = clamp16((fx - pgs->ctm.tx_fixed) >> fixed_shift);
  job->origin_px_y = clamp16((fy - pgs->ctm.ty_fixed) >> fixed_shift);
}

// The character matrix (font matrix times ctm), kept in the state while the
// ctm and font stay; the cache serves only axis-aligned matrices.
int init_char_matrix(yv_show_job* job) {
  yv_state* pgs = job->state;
  if (!pgs->font) return e_invalidfont;
  if (!pgs->char_tm_valid) {
    yv_matrix m = yv_identity_matrix;
    YV_TRY(yv_matrix_multiply(&pgs->font->font_matrix, &pgs->ctm, &m));
    yv_matrix_copy_values(&m, &pgs->char_tm);
    pgs->char_tm_valid = 1;
  }
  const yv_matrix& t = pgs->char_tm;
  job->use_cache = (m_is_zero(t.xy) && m_is_zero(t.yx)) || (m_is_zero(t.xx) && m_is_zero(t.yy));
  job->cache_depth = yx_device_paints_coverage(pgs->device->device) ? 8 : 1;
  if (job->use_cache) init_cache_geometry(job);
  return 0;
}

// The levels of a character are counted from the show's level, and a
// grestore that brings back a state with no saved copy saves it again (the
// bottom of the chain always keeps a copy): so the show makes sure the copy
// exists before it counts, as any earlier gsave and grestore would have.
int start(yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length) {
  if (!pgs->saved) YV_TRY(yv_gsave(pgs));
  init_common(job, pgs, text, length);
  return init_char_matrix(job);
}

// ---- charpath -------------------------------------------------------------------------

// Moves the segments of chr (owned by it) to the end of path (owned by it).
// limitcheck, with chr's segments freed, when the counts would pass 65,535.
int append_path(yx_path* path, yx_path* chr) {
  if (!chr->first) return 0;
  if (!path->first) {
    *path = *chr;
    return 0;
  }
  if (path->subpath_count + chr->subpath_count > 0xFFFF ||
      path->segment_count + chr->segment_count > 0xFFFF) {
    yx_path_release(chr);
    return e_limitcheck;
  }
  yx_segment* last = yx_path_last_segment(path);
  last->next = chr->first;
  chr->first->prev = last;
  path->current_subpath = chr->current_subpath;
  path->subpath_count = static_cast<uint16_t>(path->subpath_count + chr->subpath_count);
  path->segment_count = static_cast<uint16_t>(path->segment_count + chr->segment_count);
  path->curve_count = static_cast<uint16_t>(path->curve_count + chr->curve_count);
  path->current_point = chr->current_point;
  path->position_valid = chr->position_valid;
  path->subpath_open = chr->subpath_open;
  return 0;
}

// Just after the character's gsave: the show's level keeps the path so far
// (its own, never shared with an outer level, since segments are appended
// to it), and the character starts with no segments.
int set_path_aside(yv_show_job* job) {
  yv_state* pgs = job->state;
  yx_path* kept = pgs->saved->path;
  job->charpath_so_far = *kept;
  kept->shares_segments = 1;
  return yx_path_init(pgs->path, kept->alloc_proc, kept->free_proc);
}

// Back at the show's level: the path so far, with whatever the character
// handed back appended.
int rejoin_path(yv_show_job* job) {
  if (!job->charpath_mode) return 0;
  yx_path* path = job->state->path;
  yx_path* so_far = &job->charpath_so_far;
  bool handed_back =
      path->first != so_far->first || yx_path_last_segment(path) != yx_path_last_segment(so_far);
  yx_path chr = *path;
  *path = *so_far;
  return handed_back ? append_path(path, &chr) : 0;
}

// ---- one character ----------------------------------------------------------------------

// Moves the current point by the adjustments and the character's width.
// 2 when the kshow procedure must run before the next character.
int advance(yv_show_job* job) {
  yv_state* pgs = job->state;
  if (job->charpath_mode) yx_path_add_point(pgs->path, job->pen.x, job->pen.y);
  if (job->do_ashow) yv_rmoveto(pgs, job->all_dx, job->all_dy);
  if (job->text[job->index - 1] == job->width_char) yv_rmoveto(pgs, job->width_dx, job->width_dy);
  YV_TRY(yx_path_add_relative_point(pgs->path, job->char_width.x, job->char_width.y));
  if (job->do_kshow && job->index < job->text_length) {
    job->resume = show_process;
    return 2;
  }
  return 0;
}

// A bitmap committed but not paintable from the cache (the colour outside
// the character needs a halftone) is painted as a mask instead.
int paint_committed(yv_show_job* job, const cached_char* cc) {
  job->color_verified = 0;
  int code = yx_cache_paint_char(job, cc);
  if (code == 1) code = yx_cache_paint_char_masked(job, cc);
  return code;
}

// Ends a built character: checks that the procedure declared a width and
// left the levels as the show made them, pops them, and commits and paints
// a cached bitmap.
int finish_char(yv_show_job* job) {
  yv_state* pgs = job->state;
  const int depth = pgs->level - job->start_level;
  if (job->width_state == 0) return e_invalidfont;
  if (job->width_state == 2) {
    if (depth != 1) return e_invalidfont;
    YV_TRY(yv_grestore(pgs));
    return rejoin_path(job);
  }
  if (depth != 1 && depth != 2) return e_invalidfont;
  if (depth == 2) YV_TRY(yv_grestore(pgs));
  YV_TRY(yv_grestore(pgs));
  YV_TRY(rejoin_path(job));
  // Back at the show's level: the pair is that of the show's font and
  // matrix, whatever the procedure did to its own copies.
  yv_font_dir* dir = pgs->font->dir;
  cache_pair* pair = yx_cache_lookup_pair(job);
  cached_char* cc = job->cache_entry;
  job->cache_entry = nullptr;
  if (!pair) {
    yx_cache_release_char(dir, cc);
    return 0;
  }
  yx_cache_add_char(dir, &job->cache_device, cc, pair);
  if (job->measuring || job->charpath_mode) return 0;
  return paint_committed(job, cc);
}

int finish_then_continue(yv_show_job* job) {
  YV_TRY(finish_char(job));
  int code = advance(job);
  if (code != 0) return code;
  return show_process(job);
}

// The character origin: the current point moved as the character matrix's
// translation differs from the ctm's, on a whole pixel unless measuring.
int enter_char_level(yv_show_job* job, const fixed_point& cp) {
  yv_state* pgs = job->state;
  const fixed tx = pgs->ctm.tx_fixed, ty = pgs->ctm.ty_fixed;
  yv_matrix tm = pgs->char_tm;
  YV_TRY(yv_setmatrix(pgs, &tm));
  if (!pgs->ctm.translation_fits) return e_limitcheck;
  fixed ox = cp.x + (pgs->ctm.tx_fixed - tx);
  fixed oy = cp.y + (pgs->ctm.ty_fixed - ty);
  if (!job->measuring) {
    ox = (ox + fixed_half) & ~(fixed_one - 1);
    oy = (oy + fixed_half) & ~(fixed_one - 1);
  }
  yv_set_origin_fixed(pgs, ox, oy);
  if (job->charpath_mode) return yx_path_add_point(pgs->path, ox, oy);
  return yv_newpath(pgs);
}

// 0 built in C and advanced; 1 the interpreter must run the character
// procedure; 2 kshow; negative an error.
int build_char(yv_show_job* job, int ch) {
  yv_state* pgs = job->state;
  fixed_point cp;
  YV_TRY(yx_path_current_point(pgs->path, &cp));
  job->pen = cp;
  if (job->charpath_mode && pgs->path->shares_segments && !yx_path_unshare(pgs->path))
    return e_VMerror;
  YV_TRY(yv_gsave(pgs));
  pgs->in_charpath = static_cast<uint8_t>(job->charpath_mode);
  int code = job->charpath_mode ? set_path_aside(job) : 0;
  if (code >= 0) code = enter_char_level(job, cp);
  if (code < 0) {
    yv_grestore(pgs);
    rejoin_path(job);
    return code;
  }
  job->width_state = 0;
  job->resume = finish_then_continue;
  yv_font* font = pgs->font;
  code = font->build_char(job, pgs, font, ch, font->build_char_data);
  if (code != 0) return code < 0 ? code : 1;
  YV_TRY(finish_char(job));
  job->color_verified = 0;
  return advance(job);
}

// A character found in the cache: 0 done, 1 it must be built after all
// (colour needs a halftone), 2 kshow, negative an error.
int show_cached(yv_show_job* job, const cached_char* cc) {
  yv_state* pgs = job->state;
  if (!job->measuring) {
    int code = yx_cache_paint_char(job, cc);
    if (code != 0) return code;
    if (job->slow_advance) {
      job->char_width = cc->char_width;
      return advance(job);
    }
  }
  return yx_path_add_relative_point(pgs->path, cc->char_width.x, cc->char_width.y);
}

int finish_walk(yv_show_job* job) {
  if (!job->measuring) return 0;
  yv_point p;
  YV_TRY(yv_currentpoint(job->state, &p));
  job->measured[0] = p.x;
  job->measured[1] = p.y;
  return yv_grestore(job->state);
}

int show_process(yv_show_job* job) {
  // A kshow procedure may have changed the font or the matrix.
  if (!job->state->char_tm_valid) {
    YV_TRY(init_char_matrix(job));
    if (job->charpath_mode) job->use_cache = 0;
  }
  cache_pair* pair = nullptr;
  while (job->index < job->text_length) {
    const int ch = job->text[job->index++];
    if (job->use_cache) {
      if (!pair) pair = yx_cache_lookup_pair(job);
      const cached_char* cc = pair ? yx_cache_lookup_char(job, pair, ch) : nullptr;
      if (cc) {
        int code = show_cached(job, cc);
        if (code == 0) continue;
        if (code != 1) return code;
      }
    }
    int code = build_char(job, ch);
    if (code != 0) return code;
    pair = nullptr;  // building may have emptied the cache
  }
  return finish_walk(job);
}

}  // namespace

// ---- start operations ---------------------------------------------------------------------

int yv_show_init(yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length) {
  return start(job, pgs, text, length);
}

int yv_ashow_init(yv_show_job* job, yv_state* pgs, double ax, double ay, const uint8_t* text,
                  unsigned length) {
  YV_TRY(start(job, pgs, text, length));
  job->all_dx = static_cast<float>(ax);
  job->all_dy = static_cast<float>(ay);
  job->do_ashow = job->slow_advance = 1;
  return 0;
}

int yv_widthshow_init(yv_show_job* job, yv_state* pgs, double cx, double cy, int ch,
                      const uint8_t* text, unsigned length) {
  YV_TRY(start(job, pgs, text, length));
  job->width_dx = static_cast<float>(cx);
  job->width_dy = static_cast<float>(cy);
  job->width_char = static_cast<uint16_t>(ch & 255);
  job->slow_advance = 1;
  return 0;
}

int yv_awidthshow_init(yv_show_job* job, yv_state* pgs, double cx, double cy, int ch, double ax,
                       double ay, const uint8_t* text, unsigned length) {
  YV_TRY(yv_widthshow_init(job, pgs, cx, cy, ch, text, length));
  job->all_dx = static_cast<float>(ax);
  job->all_dy = static_cast<float>(ay);
  job->do_ashow = 1;
  return 0;
}

int yv_kshow_init(yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length) {
  YV_TRY(start(job, pgs, text, length));
  if (pgs->font->font_type == 0) return e_invalidfont;
  job->do_kshow = job->slow_advance = 1;
  return 0;
}

int yv_stringwidth_init(yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length) {
  YV_TRY(start(job, pgs, text, length));
  job->measuring = 1;
  YV_TRY(yv_gsave(pgs));
  job->start_level = pgs->level;
  yv_use_null_device(pgs);
  int code = yv_newpath(pgs);
  if (code >= 0) code = yv_moveto(pgs, 0, 0);
  if (code < 0) yv_grestore(pgs);
  return code;
}

int yv_charpath_init(yv_show_job* job, yv_state* pgs, bool stroke, const uint8_t* text,
                     unsigned length) {
  YV_TRY(start(job, pgs, text, length));
  job->charpath_mode = stroke ? 2 : 1;
  job->use_cache = 0;
  return 0;
}

int yv_show_init_text(yv_show_job* job, yv_state* pgs, const char* text) {
  return yv_show_init(job, pgs, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

int yv_stringwidth_init_text(yv_show_job* job, yv_state* pgs, const char* text) {
  return yv_stringwidth_init(job, pgs, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

// ---- driving and queries --------------------------------------------------------------------

void yv_show_without_cache(yv_show_job* job) { job->use_cache = 0; }

bool yv_show_filling_cache(const yv_show_job* job) { return job->cache_entry != nullptr; }

int yv_show_resume(yv_show_job* job) { return job->resume(job); }

int yv_show_current_char(const yv_show_job* job) { return job->text[job->index - 1]; }

void yv_show_kshow_chars(const yv_show_job* job, int* previous, int* next) {
  *previous = job->text[job->index - 1];
  *next = job->text[job->index];
}

void yv_show_width(const yv_show_job* job, float out[2]) {
  out[0] = job->measured[0];
  out[1] = job->measured[1];
}

int yv_show_charpath_mode(const yv_show_job* job) { return job->charpath_mode; }

// ---- width declarations -----------------------------------------------------------------------

int yv_setcharwidth(yv_show_job* job, yv_state* pgs, double wx, double wy) {
  if (job->width_state != 0) return e_undefined;
  fixed_point d;
  YV_TRY(yv_distance_transform_fixed(&pgs->ctm, wx, wy, &d));
  job->char_width = d;
  job->width_state = 2;
  return 0;
}

namespace {

// The bitmap size of a box in device space: W, H, or false when the box
// does not fit the 16-bit sizes.
bool cache_box(const fixed_point& ll, const fixed_point& ur, int* w, int* h) {
  const int64_t wx = (std::llabs(static_cast<int64_t>(ur.x) - ll.x) >> fixed_shift) + 2;
  const int64_t hy = (std::llabs(static_cast<int64_t>(ur.y) - ll.y) >> fixed_shift) + 2;
  if (wx > 0xFFFF || hy > 0xFFFF) return false;
  *w = static_cast<int>(wx);
  *h = static_cast<int>(hy);
  return true;
}

// The whole-pixel offset of the character origin in its entry: the box's
// lower corner rounded, or for a coverage mask, which holds every partly
// covered pixel, moved up to the pixel boundary at or above it.
fixed origin_offset(fixed a, fixed b, bool mask) {
  const fixed up = mask ? fixed_one - 1 : fixed_half;
  return (-(a < b ? a : b) + up) & ~(fixed_one - 1);
}

// Points the state at the entry's bitmap: its device, origin and clip, and
// ink as the colour.
int enter_cache_level(yv_show_job* job, yv_state* pgs, cached_char* cc) {
  YV_TRY(yv_gsave(pgs));
  *pgs->device = job->cache_binding;
  yv_set_origin_fixed(pgs, cc->origin.x, cc->origin.y);
  int code = yv_clip_to_rect(pgs, 0, 0, fixed_from_int(cc->width), fixed_from_int(cc->height));
  if (code < 0) {
    yv_grestore(pgs);
    return code;
  }
  pgs->color_locked = 0;
  code = yv_setgray(pgs, 0.0);
  pgs->color_locked = 1;
  if (code < 0) yv_grestore(pgs);
  return code;
}

}  // namespace

int yv_setcachedevice(yv_show_job* job, yv_state* pgs, double wx, double wy, double llx, double lly,
                      double urx, double ury) {
  YV_TRY(yv_setcharwidth(job, pgs, wx, wy));
  if (pgs->color_locked) return 0;
  pgs->color_locked = 1;
  if (!job->use_cache || !pgs->char_tm_valid || llx > urx || lly > ury) return 0;
  fixed_point ll, ur;
  int w, h;
  if (yv_distance_transform_fixed(&pgs->ctm, llx, lly, &ll) < 0 ||
      yv_distance_transform_fixed(&pgs->ctm, urx, ury, &ur) < 0 || !cache_box(ll, ur, &w, &h))
    return 0;
  const int16_t* clip = job->clip_box;
  const bool masks = job->cache_depth == 8;
  if (masks && clip[0] == 0 && clip[1] == 0 && clip[2] == 0 && clip[3] == 0) return 0;
  if (!job->cache_device_ready || job->cache_device.common.depth != job->cache_depth) {
    // A mask takes the page's quality, with which its curves are flattened.
    job->cache_device = masks ? yx_mem_coverage_mask_device : yx_mem_mono_device;
    if (masks)
      job->cache_device.coverage_samples = mem_device(pgs->device->device)->coverage_samples;
    const yx_color_value ink = masks ? 255 : 1;
    job->cache_binding = {&job->cache_device.common, ink, ink};
    job->cache_device_ready = 1;
  }
  yv_font_dir* dir = pgs->font->dir;
  cached_char* cc = yx_cache_alloc_char(dir, &job->cache_device, w, h);
  if (!cc) return 0;
  if (pgs->device_color->level != 0) {
    yx_cache_release_char(dir, cc);
    return 0;
  }
  cc->origin = {origin_offset(ll.x, ur.x, masks), origin_offset(ll.y, ur.y, masks)};
  cc->code = static_cast<uint16_t>(yv_show_current_char(job));
  cc->char_width = job->char_width;
  int code = enter_cache_level(job, pgs, cc);
  if (code < 0) {
    yx_cache_release_char(dir, cc);
    return code;
  }
  job->cache_entry = cc;
  job->width_state = 1;
  return 0;
}
