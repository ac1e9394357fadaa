// Image rendering: the image enumerator, sample expansion and the three row
// painters.
//
// Geometry. D = (image matrix)^-1 x ctm maps image space to device space.
// Its linear part, in fixed, is the displacement of one sample along a row
// (dx_col, dy_col) and of one row (dx_row, dy_row); the enumerator keeps the
// device position of the current row's first corner and moves it by one row
// displacement after each row. Every corner of the image is checked to lie
// in the fixed range at set-up, so no position computed later overflows.
//
// Rows. Data arrives in chunks of any size (one chunk per plane for separate
// sources). Bytes are expanded into the row buffer as they come, one byte
// per sample (0..255), so a row may be assembled from many chunks; a
// complete row goes to the painter. The bitmap painter instead keeps the
// packed bits and copies them to the device as they are.
//
// Painting. Rows are walked as runs of equal colour. When the image is
// axis-aligned and lies inside a rectangular clip each run is one device
// rectangle; otherwise ("slow") it is a parallelogram filled through the
// clip path. Gray levels are rendered once per image into a 256-entry cache.
#include "graphics/image.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "graphics/device.h"
#include "graphics/image_resample.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "interp/lib_heap.h"
#include "raster/color_render.h"
#include "raster/draw.h"
#include "raster/fill.h"
#include "raster/path.h"

namespace {

constexpr const char* image_buffer_client = "image buffer";
constexpr fixed mask_cache_adjust = 1024;  // a quarter pixel for cached characters

// ---- sample expansion -------------------------------------------------------------

// n data bytes of `plane` into one byte per sample; component k of sample i
// lands at i * num_planes + k (k = plane when planes are separate, otherwise
// the interleaved components fall into place by themselves).
template <int bps>
void unpack_samples(yv_image_job* job, int plane, const uint8_t* data, unsigned n) {
  constexpr int per_byte = 8 / bps;
  constexpr unsigned mask = (1u << bps) - 1;
  constexpr unsigned scale = 255 / mask;  // 255, 85, 17, 1
  const unsigned stride = static_cast<unsigned>(job->num_planes);
  uint8_t* out = job->row_buffer + job->row_fill * per_byte * stride + plane;
  for (unsigned i = 0; i < n; ++i) {
    unsigned byte = data[i];
    for (int k = per_byte - 1; k >= 0; --k) {
      *out = static_cast<uint8_t>(((byte >> (k * bps)) & mask) * scale);
      out += stride;
    }
  }
}

void unpack_raw(yv_image_job* job, int, const uint8_t* data, unsigned n) {
  std::memcpy(job->row_buffer + job->row_fill, data, n);
}

constexpr yv_image_unpack_proc unpack_procs[4] = {unpack_samples<1>, unpack_samples<2>,
                                                  unpack_samples<4>, unpack_samples<8>};

// ---- colours ------------------------------------------------------------------------

bool is_transparent(const yx_paint_color* pc) {
  return pc->level == 0 && pc->color0 == yx_no_color;
}

bool same_paint(const yx_paint_color& a, const yx_paint_color& b) {
  return a.color0 == b.color0 && a.color1 == b.color1 && a.level == b.level &&
         (a.level == 0 || a.tile == b.tile);
}

void set_pure(yx_paint_color* pc, yx_color_value v) {
  pc->color0 = pc->color1 = v;
  pc->level = 0;
  pc->tile = nullptr;
}

}  // namespace

// Each byte x 257, neutral when the three are equal.
yv_color yv_image_rgb_color(unsigned r, unsigned g, unsigned b) {
  yv_color c{};
  c.red = static_cast<uint16_t>(r * 257);
  c.green = static_cast<uint16_t>(g * 257);
  c.blue = static_cast<uint16_t>(b * 257);
  c.space = color_space_rgb;
  if (r == g && g == b) {
    c.gray = c.red;
    c.flags = color_gray_valid | color_neutral;
  }
  return c;
}

// Only 0 and 255 known: what a new image, or a new screen, starts from.
static void reset_gray_cache(yv_image_job* job) {
  std::memset(job->cache_known, 0, sizeof(job->cache_known));
  job->cache_known[0] = 1u;
  job->cache_known[7] = 1u << 31;
  job->cache_order = job->state->halftone->order;
}

const yx_paint_color* yv_image_gray_color(yv_image_job* job, unsigned s) {
  uint32_t bit = 1u << (s & 31);
  if (!(job->cache_known[s >> 5] & bit)) {
    yv_color c = yv_image_rgb_color(s, s, s);
    c.space = color_space_gray;
    yx_render_color(&c, &job->color_cache[s], job->state);
    job->cache_known[s >> 5] |= bit;
  }
  return &job->color_cache[s];
}

void yv_image_cmyk_rgb(const uint8_t* p, unsigned rgb[3]) {
  unsigned k = 255u - p[3];
  for (int c = 0; c < 3; ++c) rgb[c] = k * (255u - p[c]) / 255u;
}

namespace {

// ---- painting one run ------------------------------------------------------------------

// Device position of sample i of the current row.
fixed_point sample_point(const yv_image_job* job, unsigned i) {
  int64_t x = job->origin_x + static_cast<int64_t>(i) * job->dx_col;
  int64_t y = job->origin_y + static_cast<int64_t>(i) * job->dy_col;
  return {static_cast<fixed>(x), static_cast<fixed>(y)};
}

bool box_outside(fixed_point a, fixed_point b, fixed_point c, fixed_point d, const fixed_rect& r) {
  fixed x0 = std::min({a.x, b.x, c.x, d.x}), x1 = std::max({a.x, b.x, c.x, d.x});
  fixed y0 = std::min({a.y, b.y, c.y, d.y}), y1 = std::max({a.y, b.y, c.y, d.y});
  return x1 <= r.p.x || x0 >= r.q.x || y1 <= r.p.y || y0 >= r.q.y;
}

// Samples i .. j - 1 as a parallelogram through the clip path.
int fill_run_parallelogram(yv_image_job* job, yx_paint_color* pc, unsigned i, unsigned j) {
  yv_state* pgs = job->state;
  fixed_point a = sample_point(job, i), b = sample_point(job, j);
  fixed_point c{b.x + job->dx_row, b.y + job->dy_row};
  fixed_point d{a.x + job->dx_row, a.y + job->dy_row};
  if (box_outside(a, b, c, d, pgs->clip_path->bbox)) return 0;
  yx_path path;
  yx_path_init(&path, pgs->alloc_proc, pgs->free_proc);
  int code = yx_path_add_parallelogram(&path, a.x, a.y, b.x, b.y, c.x, c.y);
  if (code >= 0) {
    if (pc->level != 0) yx_ht_load_tile(pc, pgs);
    code = yx_fill_path(&path, pc, pgs, yx_rule_nonzero, job->fill_option);
  }
  yx_path_release(&path);
  return code;
}

// The rows of device pixels that the current row covers, rounded: empty
// when the row is less than a pixel high between two pixel centres.
void row_extent(const yv_image_job* job, int* y, int* h) {
  int y0 = fixed_rounded(job->origin_y), y1 = fixed_rounded(job->origin_y + job->dy_row);
  *y = std::min(y0, y1);
  *h = std::abs(y1 - y0);
}

// Samples i .. j - 1 as a device rectangle (axis-aligned, inside the clip).
int fill_run_rect(yv_image_job* job, yx_paint_color* pc, unsigned i, unsigned j, int y, int h) {
  int x0 = fixed_rounded(sample_point(job, i).x), x1 = fixed_rounded(sample_point(job, j).x);
  if (x0 > x1) std::swap(x0, x1);
  if (x0 == x1) return 0;
  yv_state* pgs = job->state;
  if (pc->level == 0) {
    yx_device* dev = pgs->device->device;
    return dev->procs->fill_rect(dev, x0, y, x1 - x0, h, pc->color0);
  }
  yx_ht_load_tile(pc, pgs);
  return yx_fill_rect_color(x0, y, x1 - x0, h, pc, pgs);
}

int paint_run(yv_image_job* job, yx_paint_color* pc, unsigned i, unsigned j, int y, int h) {
  if (job->slow) return fill_run_parallelogram(job, pc, i, j);
  return fill_run_rect(job, pc, i, j, y, h);
}

// ---- row painters ------------------------------------------------------------------------

int paint_nothing(yv_image_job*, uint8_t*, unsigned) { return 0; }

// One component, samples 0..255. A sentinel past the end (the complement of
// the last sample) ends the last run without a bounds test.
int paint_gray_row(yv_image_job* job, uint8_t* row, unsigned n) {
  int y = 0, h = 0;
  if (!job->slow) {
    row_extent(job, &y, &h);
    if (h == 0) return 0;
  }
  // A data procedure may have set a new screen: levels of the old one
  // would address tiles the new one does not have.
  if (job->cache_order != job->state->halftone->order) reset_gray_cache(job);
  row[n] = static_cast<uint8_t>(~row[n - 1]);
  for (unsigned i = 0; i < n;) {
    uint8_t s = row[i];
    unsigned j = i + 1;
    while (row[j] == s) ++j;
    const yx_paint_color* pc = yv_image_gray_color(job, s);
    if (!is_transparent(pc)) {
      // A mask is painted in the current colour itself, halftone included.
      yx_paint_color* paint =
          job->is_mask && job->slow ? job->state->device_color : &job->color_cache[s];
      YV_TRY(paint_run(job, paint, i, j, y, h));
    }
    i = j;
  }
  return 0;
}

// An RGB pixel of bytes from three (RGB) or four (CMYK) components.
void pixel_rgb(const uint8_t* p, int num_comps, unsigned rgb[3]) {
  if (num_comps == 3) {
    rgb[0] = p[0], rgb[1] = p[1], rgb[2] = p[2];
    return;
  }
  yv_image_cmyk_rgb(p, rgb);
}

int paint_color_row(yv_image_job* job, uint8_t* row, unsigned n) {
  int y = 0, h = 0;
  if (!job->slow) {
    row_extent(job, &y, &h);
    if (h == 0) return 0;
  }
  const int nc = job->num_comps;
  const unsigned w = n / static_cast<unsigned>(nc);
  yx_paint_color run_color{}, pixel_color{};
  unsigned prev[3] = {}, start = 0;
  for (unsigned i = 0; i < w; ++i) {
    unsigned rgb[3];
    pixel_rgb(row + i * nc, nc, rgb);
    if (i > 0 && rgb[0] == prev[0] && rgb[1] == prev[1] && rgb[2] == prev[2]) continue;
    std::copy(rgb, rgb + 3, prev);
    yv_color c = yv_image_rgb_color(rgb[0], rgb[1], rgb[2]);
    yx_render_color(&c, &pixel_color, job->state);
    if (i == 0) {
      run_color = pixel_color;
    } else if (!same_paint(pixel_color, run_color)) {
      YV_TRY(paint_run(job, &run_color, start, i, y, h));
      run_color = pixel_color;
      start = i;
    }
  }
  return paint_run(job, &run_color, start, w, y, h);
}

// 1-bit samples, one per device pixel: the packed row is copied to every
// device row it covers.
int paint_bitmap_row(yv_image_job* job, uint8_t* row, unsigned) {
  yx_device* dev = job->state->device->device;
  int y0 = fixed_floor(job->origin_y), y1 = fixed_floor(job->origin_y + job->dy_row);
  if (y0 > y1) std::swap(y0, y1);
  int x = fixed_floor(job->origin_x), raster = (job->width + 7) / 8;
  for (int y = y0; y < y1; ++y)
    YV_TRY(dev->procs->copy_mono_bits(dev, row, 0, raster, x, y, job->width, 1, job->color0,
                                      job->color1));
  return 0;
}

// ---- set-up -----------------------------------------------------------------------------------

bool to_fixed(const ref& slot, int64_t* out) {
  return fixed_trunc_checked(static_cast<double>(mv(slot)) * fixed_scale, out);
}

// The image-to-device displacements and origin; undefinedresult for a
// singular image matrix, limitcheck when the image leaves the fixed range.
int set_geometry(yv_image_job* job, const yv_state* pgs, const yv_matrix* image_matrix) {
  yv_matrix inverse = yv_identity_matrix, d = yv_identity_matrix;
  YV_TRY(yv_matrix_invert(image_matrix, &inverse));
  YV_TRY(yv_matrix_multiply(&inverse, &pgs->ctm, &d));
  int64_t xx, xy = 0, yx = 0, yy, tx, ty;
  job->skewed = !(m_is_zero(d.xy) && m_is_zero(d.yx));
  bool ok =
      to_fixed(d.xx, &xx) && to_fixed(d.yy, &yy) && to_fixed(d.tx, &tx) && to_fixed(d.ty, &ty);
  if (job->skewed) ok = ok && to_fixed(d.xy, &xy) && to_fixed(d.yx, &yx);
  if (!ok) return e_limitcheck;
  const int64_t w = job->width, h = job->height;
  for (int64_t i : {int64_t{0}, w})
    for (int64_t j : {int64_t{0}, h})
      if (!fixed_in_range(tx + i * xx + j * yx) || !fixed_in_range(ty + i * xy + j * yy))
        return e_limitcheck;
  job->dx_col = static_cast<fixed>(xx), job->dy_col = static_cast<fixed>(xy);
  job->dx_row = static_cast<fixed>(yx), job->dy_row = static_cast<fixed>(yy);
  job->origin_x = static_cast<fixed>(tx), job->origin_y = static_cast<fixed>(ty);
  return 0;
}

bool point_in(fixed_point pt, const fixed_rect& r) {
  return pt.x >= r.p.x && pt.x <= r.q.x && pt.y >= r.p.y && pt.y <= r.q.y;
}

bool image_inside_clip(const yv_image_job* job, const yv_state* pgs) {
  const fixed_rect& r = pgs->clip_path->rect_box;
  if (r.q.x <= r.p.x || r.q.y <= r.p.y) return false;  // not a rectangle
  fixed_point end = sample_point(job, static_cast<unsigned>(job->width));
  int64_t h = job->height;
  fixed_point far{static_cast<fixed>(end.x + h * job->dx_row),
                  static_cast<fixed>(end.y + h * job->dy_row)};
  return point_in({job->origin_x, job->origin_y}, r) && point_in(far, r);
}

bool spans_one_pixel_per_sample(const yv_image_job* job) {
  fixed end = sample_point(job, static_cast<unsigned>(job->width)).x;
  return ((end + fixed_half) >> fixed_shift) - (job->origin_x >> fixed_shift) == job->width;
}

void choose_painter(yv_image_job* job, const yv_state* pgs) {
  job->unpack = unpack_procs[job->log2_bps];
  if (pgs->in_charpath) {
    job->render_row = paint_nothing;
  } else if (job->num_comps > 1) {
    job->render_row = paint_color_row;
  } else if (job->log2_bps == 0 && !job->slow && spans_one_pixel_per_sample(job)) {
    job->render_row = paint_bitmap_row;
    job->unpack = unpack_raw;
  } else {
    job->render_row = paint_gray_row;
  }
}

// Row buffer and row size, in 64 bits so that no width wraps them.
int allocate_row_buffer(yv_image_job* job) {
  const uint64_t comps = static_cast<uint64_t>(job->num_comps);
  uint64_t size = comps * (static_cast<uint64_t>(job->width) + 8);
  uint64_t bits = static_cast<uint64_t>(job->width) * (1u << job->log2_bps) * comps /
                  static_cast<uint64_t>(job->num_planes);
  if (size > UINT32_MAX / 2) return e_VMerror;
  job->row_buffer =
      static_cast<uint8_t*>(yv_malloc(1, static_cast<unsigned>(size), image_buffer_client));
  if (!job->row_buffer) return e_VMerror;
  job->row_buffer_size = static_cast<unsigned>(size);
  job->row_bytes = static_cast<unsigned>((bits + 7) / 8);
  return 0;
}

void release_buffer(yv_image_job* job) {
  yv_image_resample_end(job);
  if (!job->row_buffer) return;
  yv_free(job->row_buffer, 1, job->row_buffer_size, image_buffer_client);
  job->row_buffer = nullptr;
}

struct image_params {
  int width, height, log2_bps, num_comps, num_planes;
  yx_color_value color0, color1;
  fixed fill_option;
  bool is_mask;
};

int common_setup(yv_image_job* job, yv_state* pgs, const image_params& p,
                 const yv_matrix* image_matrix) {
  if (p.width < 1 || p.height < 0) return e_undefinedresult;
  std::memset(job, 0, sizeof(*job));
  job->width = p.width, job->height = p.height;
  job->log2_bps = p.log2_bps, job->num_comps = p.num_comps, job->num_planes = p.num_planes;
  job->state = pgs;
  job->color0 = p.color0, job->color1 = p.color1;
  job->fill_option = p.fill_option;
  job->is_mask = p.is_mask;
  if (p.height == 0) return 0;  // complete already: nothing to paint
  YV_TRY(set_geometry(job, pgs, image_matrix));
  YV_TRY(allocate_row_buffer(job));
  if (p.num_comps == 1) {
    set_pure(&job->color_cache[0], p.color0);
    set_pure(&job->color_cache[255], p.color1);
    reset_gray_cache(job);
  }
  job->inside_clip = image_inside_clip(job, pgs);
  bool transparent = p.color0 == yx_no_color || p.color1 == yx_no_color;
  job->slow = !job->inside_clip || job->skewed || (transparent && pgs->device_color->level != 0);
  choose_painter(job, pgs);
  // Anti-aliased pages resample instead.
  if (yv_image_resample_applies(job, pgs)) {
    int code = yv_image_resample_begin(job, pgs);
    if (code < 0) release_buffer(job);
    return code;
  }
  return 0;
}

// 0..3 for 1, 2, 4, 8 bits per sample; -1 for anything else.
int log2_of_bps(int bits_per_sample) {
  auto b = static_cast<unsigned>(bits_per_sample);
  return b <= 8 && std::has_single_bit(b) ? std::countr_zero(b) : -1;
}

// Unpacks the batch of planes just completed, painting each row it finishes.
int consume_batch(yv_image_job* job) {
  unsigned pos = 0, left = job->plane_chunk_size;
  const unsigned samples = static_cast<unsigned>(job->width * job->num_comps);
  while (left > 0) {
    unsigned n = std::min(job->row_bytes - job->row_fill, left);
    for (int k = 0; k < job->num_planes; ++k) job->unpack(job, k, job->plane_data[k] + pos, n);
    job->row_fill += n, pos += n, left -= n;
    if (job->row_fill < job->row_bytes) break;
    YV_TRY(job->render_row(job, job->row_buffer, samples));
    job->row_fill = 0;
    if (++job->rows_done == job->height) return 1;  // data beyond the last row is ignored
    job->origin_x += job->dx_row;
    job->origin_y += job->dy_row;
  }
  return 0;
}

}  // namespace

int yv_image_init(yv_image_job* job, yv_state* pgs, int width, int height, int bits_per_sample,
                  int components, const yv_matrix* image_matrix) {
  if (pgs->color_locked) return e_undefined;
  int log2_bps = log2_of_bps(bits_per_sample);
  int comps = std::abs(components);
  if (log2_bps < 0 || !(comps == 1 || comps == 3 || comps == 4) || components == -1)
    return e_rangecheck;
  image_params p{width,
                 height,
                 log2_bps,
                 comps,
                 components < 0 ? comps : 1,
                 pgs->device->black,
                 pgs->device->white,
                 0,
                 false};
  return common_setup(job, pgs, p, image_matrix);
}

int yv_imagemask_init(yv_image_job* job, yv_state* pgs, int width, int height, bool polarity,
                      const yv_matrix* image_matrix, bool cache) {
  yx_color_value paint = pgs->device_color->color0;
  image_params p{width,
                 height,
                 0,
                 1,
                 1,
                 polarity ? yx_no_color : paint,
                 polarity ? paint : yx_no_color,
                 cache && pgs->color_locked ? mask_cache_adjust : 0,
                 true};
  return common_setup(job, pgs, p, image_matrix);
}

int yv_image_data(yv_image_job* job, const uint8_t* data, unsigned size) {
  if (job->rows_done >= job->height) return 1;
  if (job->planes_seen == 0) {
    job->plane_chunk_size = size;
  } else if (size != job->plane_chunk_size) {
    release_buffer(job);
    return e_undefinedresult;
  }
  job->plane_data[job->planes_seen++] = data;
  if (job->planes_seen < job->num_planes) return 0;
  job->planes_seen = 0;
  int code = consume_batch(job);
  if (code != 0) release_buffer(job);
  return code;
}

void yv_image_release(yv_image_job* job) { release_buffer(job); }

int yv_image_mem(yv_state* pgs, int width, int height, int bits_per_sample, int components,
                 const yv_matrix* image_matrix, const uint8_t* data) {
  yv_image_job job;
  YV_TRY(yv_image_init(&job, pgs, width, height, bits_per_sample, components, image_matrix));
  const unsigned plane_size = static_cast<unsigned>(height) * job.row_bytes;
  int code = 0;
  for (int k = 0; k < job.num_planes && code == 0; ++k)
    code = yv_image_data(&job, data + k * plane_size, plane_size);
  release_buffer(&job);
  return code < 0 ? code : 0;
}

int yv_image_gray_mem(yv_state* pgs, int width, int height, int bits_per_sample,
                      const yv_matrix* image_matrix, const uint8_t* data) {
  return yv_image_mem(pgs, width, height, bits_per_sample, 1, image_matrix, data);
}

int yv_imagemask_mem(yv_state* pgs, int width, int height, bool polarity,
                     const yv_matrix* image_matrix, const uint8_t* data, bool cache) {
  yv_image_job job;
  YV_TRY(yv_imagemask_init(&job, pgs, width, height, polarity, image_matrix, cache));
  int code = yv_image_data(&job, data, static_cast<unsigned>(height) * job.row_bytes);
  release_buffer(&job);
  return code < 0 ? code : 0;
}
