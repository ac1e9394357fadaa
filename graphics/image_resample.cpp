// Resampled image painting for anti-aliased pages.
//
// Mapping. Device space maps back to image space (u along a row, v across
// rows, in samples; sample (i, j) covers [i, i + 1] x [j, j + 1]) by the
// inverse of the image's displacements, kept as an affine map whose steps
// per device pixel are added along a device row: nothing is inverted per
// pixel.
//
// Filter. A pixel's colour is the average of the samples under a box of fu
// x fv samples centred on the pixel centre's (u, v), each sample weighted by
// how much of it the box covers. fu and fv are the pixel's footprint in
// samples, but at least one: when the image is magnified the box is one
// sample wide and the weights are those of bilinear interpolation between
// the sample centres; when it is reduced the box covers the pixel's share
// of the image and the weights average it. The box is moved inside the
// image at its borders, so outline pixels take the edge samples' colour.
//
// Streaming. Rows arrive one by one and only the last few (as many as the
// box is high, plus one) are kept in a ring. Each device pixel belongs to
// the image row that is the last one its box needs; when that row arrives
// the pixel is painted. The pixels of one row's strip lie between two
// parallel lines in device space, so each device row of the strip is one
// interval of x, found by division, and every pixel is painted exactly once.
//
// Outline. Pixels wholly inside the image's parallelogram and the clip
// rectangle take the colour. On a slanted side of the parallelogram a
// pixel blends it in proportion to the exact area of the pixel on the
// inner side (the pixel square cut by the slanted sides). Sides along a
// device axis, and the clip rectangle's, keep the centre rule instead: they
// have no steps to smooth, and images cut into strips of rows, which meet
// anywhere within a pixel, would otherwise show the paper through every
// seam (a pixel half covered twice is only three quarters covered). Masks
// paint the current colour with the product of that coverage and the
// resampled mask.
#include "graphics/image_resample.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics/device.h"
#include "graphics/image.h"
#include "graphics/image_clip_coverage.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "interp/lib_heap.h"
#include "raster/color_render.h"
#include "raster/coverage.h"
#include "raster/device.h"
#include "raster/path.h"

namespace {

constexpr const char* resampler_client = "image resampler";
constexpr unsigned color_cache_size = 4096;  // RGB to device colour, direct-mapped
constexpr double ring_budget = 16 << 20;     // bytes of rows kept at most, unless one row is more

struct cached_color {
  uint32_t key;  // r << 16 | g << 8 | b, bit 24 set when filled
  yx_color_value value;
};

}  // namespace

struct yv_image_resampler {
  yx_device* dev;
  int width, height;
  int comps;  // per stored sample: 1 (gray or mask) or 3 (RGB)
  bool mask;
  bool invert;                // mask painted where the samples are 0
  bool true_color;            // RGB bytes are device colours through rgb_to_color
  bool u_slanted, v_slanted;  // the edges u = 0, w (v = 0, h) lie along no device axis
  yx_color_value mask_color;
  // Image space of the device point (x, y): u = u0 + ux x + uy y, likewise v.
  double u0, ux, uy, v0, vx, vy;
  double oy, by, dy;  // device y = oy + by u + dy v
  double fu, fv;      // the box, in samples
  double hu, hv;      // how far u and v vary from a pixel's centre over the pixel
  double clip_x0, clip_y0, clip_x1, clip_y1;  // clip rectangle and device, pixels
  bool clip_path;                             // the clip is no rectangle: coverage from `cover`
  yv_clip_cover cover;                        // the outline within the clip path
  int ring_rows;
  unsigned row_size;  // bytes of one stored row
  uint8_t* ring;
  yx_color_value gray[256];
  cached_color cache[color_cache_size];
  uint8_t* alpha;  // a mask's row of coverage, width of the clip box
  unsigned alpha_size;
};

namespace {

// ---- geometry -----------------------------------------------------------------------

// The last image row the box of a pixel whose centre is at v needs.
int last_row(const yv_image_resampler* rs, double v) {
  double vc = std::clamp(v, 0.0, static_cast<double>(rs->height));
  double t = std::min(vc + rs->fv / 2, static_cast<double>(rs->height));
  return std::min(rs->height - 1, static_cast<int>(std::ceil(t)) - 1);
}

// The area of pixel (x, y) on the inner side of the image's slanted edges.
double slanted_area(const yv_image_resampler* rs, int x, int y) {
  yv_vertex a[12] = {
      {x + 0.0, y + 0.0}, {x + 1.0, y + 0.0}, {x + 1.0, y + 1.0}, {x + 0.0, y + 1.0}};
  yv_vertex b[12];
  int n = 4;
  const double w = rs->width, h = rs->height;
  // u >= 0, w - u >= 0, v >= 0, h - v >= 0.
  if (rs->u_slanted) {
    n = yv_polygon_cut(a, n, rs->u0, rs->ux, rs->uy, b);
    n = yv_polygon_cut(b, n, w - rs->u0, -rs->ux, -rs->uy, a);
  }
  if (rs->v_slanted) {
    n = yv_polygon_cut(a, n, rs->v0, rs->vx, rs->vy, b);
    n = yv_polygon_cut(b, n, h - rs->v0, -rs->vx, -rs->vy, a);
  }
  return yv_polygon_area(a, n);
}

// Inside [0, n) by the centre's coordinate c, for an edge along a device
// axis; for a slanted one, whether the pixel may reach outside.
bool edge_test(bool slanted, double c, double half, double n, bool* partial) {
  if (!slanted) return c >= 0 && c < n;
  if (c < half || c > n - half) *partial = true;
  return true;
}

// Pixel coverage 0..255 of the pixel with centre (u, v) in image space.
// Edges along a device axis (the clip rectangle's, and an upright image's)
// keep the centre rule: images cut into strips then meet without a seam,
// and such an edge has no steps to smooth. Slanted edges take the pixel's
// exact area.
unsigned coverage_of(const yv_image_resampler* rs, int x, int y, double u, double v) {
  if (rs->clip_path) {
    // The cover holds the slanted sides; those along an axis were moved out.
    if (!rs->u_slanted && !(u >= 0 && u < rs->width)) return 0;
    if (!rs->v_slanted && !(v >= 0 && v < rs->height)) return 0;
    return yv_clip_cover_pixel(&rs->cover, x, y);
  }
  const double xc = x + 0.5, yc = y + 0.5;
  if (!(xc >= rs->clip_x0 && xc < rs->clip_x1 && yc >= rs->clip_y0 && yc < rs->clip_y1)) return 0;
  bool partial = false;
  if (!edge_test(rs->u_slanted, u, rs->hu, rs->width, &partial) ||
      !edge_test(rs->v_slanted, v, rs->hv, rs->height, &partial))
    return 0;
  if (!partial) return 255;
  return static_cast<unsigned>(std::clamp(slanted_area(rs, x, y), 0.0, 1.0) * 255 + 0.5);
}

// ---- filter -------------------------------------------------------------------------------

// The samples a box of width f centred at c covers in [0, n), with their
// weights: first index, count, weights in `wt`.
int box_weights(double c, double f, int n, int* first, float* wt) {
  c = std::clamp(c, 0.0, static_cast<double>(n));
  double lo = std::max(0.0, c - f / 2), hi = std::min(static_cast<double>(n), c + f / 2);
  int i0 = static_cast<int>(lo);
  int i1 = std::min(n, static_cast<int>(std::ceil(hi)));
  if (i1 <= i0) i1 = i0 + 1;  // a box that shrank to a point at an edge
  const double scale = hi > lo ? 1.0 / (hi - lo) : 1.0;
  for (int i = i0; i < i1; ++i) {
    double part = std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i));
    wt[i - i0] = static_cast<float>(hi > lo ? std::max(0.0, part) * scale : 1.0);
  }
  *first = i0;
  return i1 - i0;
}

const uint8_t* ring_row(const yv_image_resampler* rs, int j) {
  return rs->ring + static_cast<size_t>(j % rs->ring_rows) * rs->row_size;
}

// The sample filter's last weights, kept while the box does not move (along
// the rows of an upright image the rows' weights stay the same).
struct box_cache {
  double v = -1e300;
  int j0 = 0, nv = 0;
};

// The box-filtered sample at (u, v), component by component.
void box_filter(const yv_image_resampler* rs, double u, double v, float* wu, float* wv,
                box_cache* bc, unsigned out[3]) {
  int i0;
  const int nu = box_weights(u, rs->fu, rs->width, &i0, wu);
  if (v != bc->v) {
    bc->nv = box_weights(v, rs->fv, rs->height, &bc->j0, wv);
    bc->v = v;
  }
  const int comps = rs->comps;
  float acc[3] = {0, 0, 0};
  for (int j = 0, slot = bc->j0 % rs->ring_rows; j < bc->nv; ++j) {
    const uint8_t* row = rs->ring + static_cast<size_t>(slot) * rs->row_size + i0 * comps;
    if (++slot == rs->ring_rows) slot = 0;
    float racc[3] = {0, 0, 0};
    for (int i = 0; i < nu; ++i)
      for (int c = 0; c < comps; ++c) racc[c] += wu[i] * row[i * comps + c];
    for (int c = 0; c < comps; ++c) acc[c] += wv[j] * racc[c];
  }
  for (int c = 0; c < comps; ++c)
    out[c] = static_cast<unsigned>(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f));
}

// The two rows the last bilinear interpolation read, kept while it stays
// between them: finding a row in the ring costs a division.
struct row_pair {
  int j = -1, next = -1;
  const uint8_t *r0 = nullptr, *r1 = nullptr;
};

// Positions for bilinear interpolation: u - 0.5 and v - 0.5 (from the
// first sample centre) in 1/2^20 samples, stepped along a device row in
// integers.
constexpr int uv_shift = 20;
constexpr double uv_one = 1 << uv_shift;

// The box filter one sample wide, in integers: bilinear interpolation
// between the four sample centres around the point, with 10-bit fractions.
void bilinear(const yv_image_resampler* rs, int64_t pu, int64_t pv, row_pair* rp, unsigned out[3]) {
  const int64_t uc = std::clamp<int64_t>(pu, 0, static_cast<int64_t>(rs->width - 1) << uv_shift);
  const int64_t vc = std::clamp<int64_t>(pv, 0, static_cast<int64_t>(rs->height - 1) << uv_shift);
  const int i = static_cast<int>(uc >> uv_shift), j = static_cast<int>(vc >> uv_shift);
  const int fx = static_cast<int>(uc >> (uv_shift - 10)) & 1023;
  const int fy = static_cast<int>(vc >> (uv_shift - 10)) & 1023;
  const int comps = rs->comps;
  // The next column and row, unless the point is on the last (or on a
  // centre: the next row may not have come yet).
  const int di = fx > 0 ? comps : 0;
  const int next = fy > 0 ? j + 1 : j;
  if (j != rp->j || next != rp->next) {
    rp->j = j, rp->next = next;
    rp->r0 = ring_row(rs, j);
    rp->r1 = ring_row(rs, next);
  }
  const uint8_t* r0 = rp->r0 + i * comps;
  const uint8_t* r1 = rp->r1 + i * comps;
  for (int c = 0; c < comps; ++c) {
    const int top = r0[c] * (1024 - fx) + r0[c + di] * fx;
    const int bottom = r1[c] * (1024 - fx) + r1[c + di] * fx;
    out[c] = static_cast<unsigned>((top * (1024 - fy) + bottom * fy + (1 << 19)) >> 20);
  }
}

// ---- colours ------------------------------------------------------------------------------

// True-colour devices take the bytes as they are (what rendering the colour
// comes to there); others map through a cache, since finding the nearest
// entry of a palette is slow.
yx_color_value rgb_color(yv_image_resampler* rs, yv_state* pgs, const unsigned rgb[3]) {
  if (rs->true_color)
    return rs->dev->procs->rgb_to_color(rs->dev, static_cast<uint16_t>(rgb[0]),
                                        static_cast<uint16_t>(rgb[1]),
                                        static_cast<uint16_t>(rgb[2]));
  const uint32_t key = (1u << 24) | rgb[0] << 16 | rgb[1] << 8 | rgb[2];
  cached_color& e = rs->cache[(key ^ (key >> 11) ^ (key >> 17)) % color_cache_size];
  if (e.key != key) {
    yv_color c = yv_image_rgb_color(rgb[0], rgb[1], rgb[2]);
    yx_paint_color pc;
    yx_render_color(&c, &pc, pgs);
    e.key = key;
    e.value = pc.color0;
  }
  return e.value;
}

// ---- painting -------------------------------------------------------------------------------

// Equal colours next to each other go to the device as one rectangle.
struct run_writer {
  yx_device* dev;
  int y, x0, n;
  yx_color_value color;
  int code;
  void flush() {
    if (n > 0 && code >= 0) code = dev->procs->fill_rect(dev, x0, y, n, 1, color);
    n = 0;
  }
  void full(int x, yx_color_value c) {
    if (n > 0 && (c != color || x != x0 + n)) flush();
    if (n == 0) x0 = x, color = c;
    ++n;
  }
  void partial(int x, unsigned alpha, yx_color_value c) {
    flush();
    const uint8_t a = static_cast<uint8_t>(alpha);
    if (code >= 0) code = dev->procs->fill_coverage(dev, x, y, 1, &a, c);
  }
};

// The x interval of pixel centres on the line y + 0.5 where a + b X lies in
// [lo, hi]; false when empty.
bool centre_interval(double a, double b, double lo, double hi, double* x_lo, double* x_hi) {
  if (b == 0) return a >= lo && a <= hi;
  double p = (lo - a) / b, q = (hi - a) / b;
  if (p > q) std::swap(p, q);
  *x_lo = std::max(*x_lo, p);
  *x_hi = std::min(*x_hi, q);
  return *x_lo <= *x_hi;
}

// Paints the pixels of device row y whose centres' v lie in (v_lo, v_hi],
// which is within [reach_lo, reach_hi].
int paint_strip_row(yv_image_resampler* rs, yv_state* pgs, int y, double v_lo, double v_hi,
                    double reach_lo, double reach_hi, float* wu, float* wv) {
  const double yc = y + 0.5;
  const double ua = rs->u0 + rs->uy * yc, va = rs->v0 + rs->vy * yc;
  double x_lo = rs->clip_x0, x_hi = rs->clip_x1;
  if (!centre_interval(ua, rs->ux, -rs->hu - 1, rs->width + rs->hu + 1, &x_lo, &x_hi)) return 0;
  if (!centre_interval(va, rs->vx, reach_lo, reach_hi, &x_lo, &x_hi)) return 0;
  // One pixel of slack each way: which pixels count is decided per pixel.
  int xa = std::max(static_cast<int>(std::floor(x_lo - 0.5)) - 1, static_cast<int>(rs->clip_x0));
  int xb = std::min(static_cast<int>(std::ceil(x_hi - 0.5)) + 1,
                    static_cast<int>(std::ceil(rs->clip_x1)) - 1);
  if (xb < xa) return 0;
  run_writer out{rs->dev, y, 0, 0, 0, 0};
  double u = ua + rs->ux * (xa + 0.5), v = va + rs->vx * (xa + 0.5);
  uint8_t* alpha = rs->alpha;
  int mask_x0 = xa, mask_n = 0;
  const bool one_sample = rs->fu == 1 && rs->fv == 1;
  box_cache bc;
  row_pair rp;
  int64_t pu = std::llround((u - 0.5) * uv_one), pv = std::llround((v - 0.5) * uv_one);
  const int64_t dpu = std::llround(rs->ux * uv_one), dpv = std::llround(rs->vx * uv_one);
  auto sample = [&](double su, double sv, unsigned out[3]) {
    if (one_sample)
      bilinear(rs, pu, pv, &rp, out);
    else
      box_filter(rs, su, sv, wu, wv, &bc, out);
  };
  for (int x = xa; x <= xb; ++x, u += rs->ux, v += rs->vx, pu += dpu, pv += dpv) {
    unsigned a = 0;
    if (v > v_lo && v <= v_hi) a = coverage_of(rs, x, y, u, v);
    if (rs->mask) {
      if (a != 0) {
        unsigned m[3] = {0, 0, 0};
        sample(u, v, m);
        if (rs->invert) m[0] = 255 - m[0];
        a = (a * m[0] + 127) / 255;
      }
      alpha[mask_n++] = static_cast<uint8_t>(a);
      continue;
    }
    if (a == 0) {
      out.flush();
      continue;
    }
    unsigned s[3] = {0, 0, 0};
    sample(u, v, s);
    yx_color_value c = rs->comps == 1 ? rs->gray[s[0]] : rgb_color(rs, pgs, s);
    if (a == 255)
      out.full(x, c);
    else
      out.partial(x, a, c);
  }
  if (rs->mask)
    return mask_n > 0
               ? rs->dev->procs->fill_coverage(rs->dev, mask_x0, y, mask_n, alpha, rs->mask_color)
               : 0;
  out.flush();
  return out.code;
}

// The device rows whose centres image points with u in [u_lo, u_hi] and v
// in [v_lo, v_hi] may reach, with a row of slack, within the clip.
void strip_rows(const yv_image_resampler* rs, double u_lo, double u_hi, double v_lo, double v_hi,
                int* ya, int* yb) {
  double lo = 1e300, hi = -1e300;
  for (double u : {u_lo, u_hi})
    for (double v : {v_lo, v_hi}) {
      double y = rs->oy + rs->by * u + rs->dy * v;
      lo = std::min(lo, y), hi = std::max(hi, y);
    }
  *ya = static_cast<int>(std::max(std::floor(lo - 1), rs->clip_y0));
  *yb = static_cast<int>(std::min(std::ceil(hi + 1), std::ceil(rs->clip_y1) - 1));
}

// Row painter: stores the row and paints the pixels whose boxes end there.
int paint_resampled_row(yv_image_job* job, uint8_t* row, unsigned) {
  yv_image_resampler* rs = job->resampler;
  yv_state* pgs = job->state;
  const int r = job->rows_done;
  // A data procedure that changed the device leaves the rest unpainted:
  // the new one may have no coverage to paint with.
  if (pgs->device->device != rs->dev) return 0;
  uint8_t* slot = rs->ring + static_cast<size_t>(r % rs->ring_rows) * rs->row_size;
  if (job->num_comps == 4) {
    for (int i = 0; i < rs->width; ++i) {
      unsigned rgb[3];
      yv_image_cmyk_rgb(row + 4 * i, rgb);
      for (int c = 0; c < 3; ++c) slot[3 * i + c] = static_cast<uint8_t>(rgb[c]);
    }
  } else {
    std::memcpy(slot, row, rs->row_size);
  }
  // The centres' v whose boxes end with this row: (v_lo, v_hi]. Rows before
  // the one that takes v = 0 have none; the first and last rows take the
  // pixels beyond the image's edges as well.
  const int first = last_row(rs, 0);
  if (r < first) return 0;
  const double v_lo = r == first ? -HUGE_VAL : static_cast<double>(r) - rs->fv / 2;
  const double v_hi = r == rs->height - 1 ? HUGE_VAL : static_cast<double>(r + 1) - rs->fv / 2;
  // Where such centres can be, as far as a pixel reaching the image goes.
  const double reach_lo = std::max(v_lo, -rs->hv - 1) - 1e-9;
  const double reach_hi = std::min(v_hi, rs->height + rs->hv + 1) + 1e-9;
  int ya, yb;
  strip_rows(rs, -rs->hu - 1, rs->width + rs->hu + 1, reach_lo - rs->hv, reach_hi + rs->hv, &ya,
             &yb);
  // Weights for the widest box: on the stack for usual boxes.
  const unsigned nu = static_cast<unsigned>(std::ceil(rs->fu)) + 2;
  const unsigned nv = static_cast<unsigned>(std::ceil(rs->fv)) + 2;
  float local[512];
  float* wu = local;
  const unsigned need = nu + nv;
  if (need > 512) wu = static_cast<float*>(std::malloc(need * sizeof(float)));
  if (!wu) return e_VMerror;
  float* wv = wu + nu;
  int code = 0;
  for (int y = ya; y <= yb && code >= 0; ++y)
    code = paint_strip_row(rs, pgs, y, v_lo, v_hi, reach_lo, reach_hi, wu, wv);
  if (wu != local) std::free(wu);
  return code;
}

// Under a clip path: the outline within it as trapezoids, with the sides
// along a device axis moved out by a pixel (the centre rule decides there),
// and the box of columns and rows it reaches.
int cover_outline(yv_image_resampler* rs, yv_state* pgs, double a, double b, double c, double d,
                  double ox, double oy, double box[4]) {
  const double pu = rs->u_slanted ? 0 : 2 * rs->hu, pv = rs->v_slanted ? 0 : 2 * rs->hv;
  const double us[4] = {-pu, rs->width + pu, rs->width + pu, -pu};
  const double vs[4] = {-pv, -pv, rs->height + pv, rs->height + pv};
  fixed_point q[4];
  for (int i = 0; i < 4; ++i) {
    int64_t x, y;
    if (!fixed_trunc_checked((ox + a * us[i] + c * vs[i]) * fixed_scale, &x) ||
        !fixed_trunc_checked((oy + b * us[i] + d * vs[i]) * fixed_scale, &y) ||
        !fixed_in_range(x) || !fixed_in_range(y))
      return e_limitcheck;
    q[i] = {static_cast<fixed>(x), static_cast<fixed>(y)};
  }
  YV_TRY(yv_clip_cover_build(&rs->cover, pgs, q));
  const yv_clip_cover& cc = rs->cover;
  if (cc.count == 0) {
    box[0] = box[1] = box[2] = box[3] = 0;
    return 0;
  }
  box[0] = std::floor(cc.x0), box[1] = cc.row0;
  box[2] = std::ceil(cc.x1), box[3] = cc.row0 + cc.rows;
  return 0;
}

}  // namespace

bool yv_image_resample_applies(const yv_image_job* job, yv_state* pgs) {
  yx_device* dev = pgs->device->device;
  if (!yx_device_paints_coverage(dev) || pgs->in_charpath) return false;
  // The displacements span an area: a flat image has no outline to cover.
  const double det = static_cast<double>(job->dx_col) * job->dy_row -
                     static_cast<double>(job->dy_col) * job->dx_row;
  if (det == 0) return false;
  if (job->is_mask) return yx_coverage_applies(pgs, pgs->device_color);
  // Levels between black and white must be device colours, not halftones.
  yv_color mid = yv_image_rgb_color(128, 128, 128);
  yx_paint_color pc;
  yx_render_color(&mid, &pc, pgs);
  return pc.level == 0;
}

int yv_image_resample_begin(yv_image_job* job, yv_state* pgs) {
  yx_device* dev = pgs->device->device;
  auto* rs =
      static_cast<yv_image_resampler*>(yv_malloc(1, sizeof(yv_image_resampler), resampler_client));
  if (!rs) return e_VMerror;
  std::memset(rs, 0, sizeof(*rs));
  job->resampler = rs;
  rs->dev = dev;
  rs->width = job->width, rs->height = job->height;
  rs->mask = job->is_mask;
  rs->comps = job->num_comps == 1 ? 1 : 3;
  rs->true_color = dev->depth >= 24 && dev->max_component == 255;
  if (rs->mask) {
    rs->invert = job->color1 == yx_no_color;
    rs->mask_color = rs->invert ? job->color0 : job->color1;
  } else if (rs->comps == 1) {
    for (unsigned s = 0; s < 256; ++s) rs->gray[s] = yv_image_gray_color(job, s)->color0;
  }
  // Forward: device = o + u (a, b) + v (c, d), in pixels.
  const double a = fixed_to_double(job->dx_col), b = fixed_to_double(job->dy_col);
  const double c = fixed_to_double(job->dx_row), d = fixed_to_double(job->dy_row);
  const double ox = fixed_to_double(job->origin_x), oy = fixed_to_double(job->origin_y);
  const double det = a * d - b * c;
  rs->ux = d / det, rs->uy = -c / det;
  rs->vx = -b / det, rs->vy = a / det;
  rs->oy = oy, rs->by = b, rs->dy = d;
  rs->u0 = -(rs->ux * ox + rs->uy * oy);
  rs->v0 = -(rs->vx * ox + rs->vy * oy);
  rs->u_slanted = rs->ux != 0 && rs->uy != 0;
  rs->v_slanted = rs->vx != 0 && rs->vy != 0;
  rs->fu = std::max(1.0, std::hypot(rs->ux, rs->uy));
  rs->fv = std::max(1.0, std::hypot(rs->vx, rs->vy));
  rs->hu = (std::fabs(rs->ux) + std::fabs(rs->uy)) / 2;
  rs->hv = (std::fabs(rs->vx) + std::fabs(rs->vy)) / 2;
  const fixed_rect& clip = pgs->clip_path->rect_box;
  rs->clip_path = clip.q.x <= clip.p.x || clip.q.y <= clip.p.y;
  double box[4] = {fixed_to_double(clip.p.x), fixed_to_double(clip.p.y), fixed_to_double(clip.q.x),
                   fixed_to_double(clip.q.y)};
  if (rs->clip_path) YV_TRY(cover_outline(rs, pgs, a, b, c, d, ox, oy, box));
  rs->clip_x0 = std::max(0.0, box[0]);
  rs->clip_y0 = std::max(0.0, box[1]);
  rs->clip_x1 = std::min<double>(dev->width, box[2]);
  rs->clip_y1 = std::min<double>(dev->height, box[3]);
  // The box never needs more rows than it is high, plus the one it starts
  // in. A box too high for the ring's budget (a tall image reduced to a few
  // pixels) is lowered: fewer rows are averaged, memory stays bounded.
  rs->row_size = static_cast<unsigned>(rs->width * rs->comps);
  const double budget_rows = std::max(3.0, std::floor(ring_budget / rs->row_size));
  rs->fv = std::min(rs->fv, budget_rows - 2);
  rs->ring_rows = std::min(job->height, static_cast<int>(std::ceil(rs->fv)) + 2);
  const uint64_t ring = static_cast<uint64_t>(rs->ring_rows) * rs->row_size;
  rs->alpha_size = static_cast<unsigned>(std::max(0.0, rs->clip_x1 - rs->clip_x0)) + 4;
  if (ring > UINT32_MAX / 2) return e_VMerror;
  // From the system: the ring may exceed what one library-heap block holds.
  rs->ring = static_cast<uint8_t*>(std::malloc(ring));
  rs->alpha = static_cast<uint8_t*>(std::malloc(rs->alpha_size));
  if (!rs->ring || !rs->alpha) return e_VMerror;
  job->render_row = paint_resampled_row;
  return 0;
}

void yv_image_resample_end(yv_image_job* job) {
  yv_image_resampler* rs = job->resampler;
  if (!rs) return;
  std::free(rs->ring);
  std::free(rs->alpha);
  yv_clip_cover_release(&rs->cover);
  yv_free(rs, 1, sizeof(yv_image_resampler), resampler_client);
  job->resampler = nullptr;
}
