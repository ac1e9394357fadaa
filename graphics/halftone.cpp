// Halftone screens: sampling the spot function over one cell, sorting the
// samples into a threshold order, installing the screen; and the phase.
#include "graphics/halftone.h"

#include <cmath>

#include "graphics/color.h"
#include "graphics/device.h"
#include "interp/errors.h"
#include "interp/lib_heap.h"
#include "raster/color_render.h"

namespace {

constexpr const char* samples_client = "halftone samples";

// Pixels of one cell along an axis; a 0 becomes 1.
int cell_pixels(double d, uint16_t* out) {
  d = std::fabs(d);
  if (!(d <= 65535)) return e_rangecheck;
  unsigned v = static_cast<unsigned>(d);
  *out = static_cast<uint16_t>(v ? v : 1);
  return 0;
}

uint16_t reduce_phase(int16_t phase, uint16_t cell) {
  if (cell == 0) return 0;
  int m = -static_cast<int>(phase) % cell;
  return static_cast<uint16_t>(m < 0 ? m + cell : m);
}

void reduce_phases(yv_state* pgs) {
  pgs->phase_mod_x = reduce_phase(pgs->halftone_phase_x, pgs->halftone->cell_width);
  pgs->phase_mod_y = reduce_phase(pgs->halftone_phase_y, pgs->halftone->cell_height);
}

// Back into the spot function's square [-1, 1]. A rotated cell that is
// much wider than tall (a 240 x 72 dpi printer) maps samples more than one
// square away, so the wrap repeats.
float wrap(float v) {
  while (v < -1) v += 2;
  while (v > 1) v -= 2;
  return v;
}

void release_samples(yv_screen_enum* e) {
  if (e->samples)
    yv_free(e->samples, unsigned{e->width} * e->height, sizeof(yv_screen_sample), samples_client);
  e->samples = nullptr;
}

// Sorts the samples, turns them into the threshold order and installs the
// screen; the order block then belongs to the halftone. The previous order
// is kept: saved states may still use it.
int complete_screen(yv_screen_enum* e) {
  unsigned n = unsigned{e->width} * e->height;
  for (unsigned i = 0; i < n; ++i) e->samples[i].index = static_cast<uint16_t>(i);
  yv_screen_sort(e->samples, n);
  int code = yx_ht_make_order(e->samples, e->width, e->height);
  if (code < 0) {
    release_samples(e);
    return code;
  }
  yv_state* pgs = e->state;
  *pgs->halftone = {e->frequency, e->angle,   e->width,
                    e->height,    e->samples, static_cast<uint16_t>(n)};
  e->samples = nullptr;
  reduce_phases(pgs);
  // The device colour's level counts in the old cell: render it again.
  YV_TRY(yv_remap_color(pgs));
  return 1;
}

}  // namespace

void yv_screen_sort(yv_screen_sample* a, unsigned n) {
  if (n <= 1) return;
  unsigned l = n / 2, r = n - 1;
  for (;;) {
    yv_screen_sample e;
    if (l > 0) {
      e = a[--l];
    } else {
      e = a[r];
      a[r] = a[0];
      if (--r == 0) {
        a[0] = e;
        return;
      }
    }
    unsigned i = l;
    for (;;) {
      unsigned j = 2 * i + 1;
      if (j < r && a[j].value < a[j + 1].value) ++j;
      if (j > r || a[j].value <= e.value) break;
      a[i] = a[j];
      i = j;
    }
    a[i] = e;
  }
}

int yv_screen_init(yv_screen_enum* e, yv_state* pgs, double frequency, double angle) {
  if (!(frequency > 0)) return e_rangecheck;
  float cell = static_cast<float>(72 / frequency);
  yv_matrix initial = yv_identity_matrix;
  int device_width, device_height;
  YV_TRY(yv_deviceparams(pgs->device->device, &initial, &device_width, &device_height));
  yv_point d;
  YV_TRY(yv_distance_transform(cell, cell, &initial, &d));
  uint16_t w, h;
  YV_TRY(cell_pixels(d.x, &w));
  YV_TRY(cell_pixels(d.y, &h));
  if (65535u / h < w) return e_rangecheck;
  auto* samples = static_cast<yv_screen_sample*>(
      yv_malloc(unsigned{w} * h, sizeof(yv_screen_sample), samples_client));
  if (!samples) return e_VMerror;
  yv_matrix m = yv_identity_matrix;
  mset(m.xx, 2.0f / w);
  mset(m.yy, 2.0f / h);
  mset(m.tx, 1.0 / w - 1);
  mset(m.ty, 1.0 / h - 1);
  yv_matrix_rotate(&m, -angle, &m);
  *e = {static_cast<float>(frequency), static_cast<float>(angle), samples, w, h, m, 0, 0, pgs};
  return 0;
}

int yv_screen_next(yv_screen_enum* e, yv_point* out) {
  if (!e->samples) return e_rangecheck;
  if (e->next_y >= e->height) return complete_screen(e);
  yv_point p;
  YV_TRY(yv_point_transform(e->next_x, e->next_y, &e->sample_matrix, &p));
  *out = {wrap(p.x), wrap(p.y)};
  return 0;
}

int yv_screen_set(yv_screen_enum* e, double value) {
  if (!(value >= -1 && value <= 1)) return e_rangecheck;
  if (!e->samples || e->next_y >= e->height) return e_rangecheck;
  e->samples[unsigned{e->next_y} * e->width + e->next_x].value =
      static_cast<uint16_t>(static_cast<int>(value * 32767) + 32767);
  if (++e->next_x >= e->width) {
    e->next_x = 0;
    ++e->next_y;
  }
  return 0;
}

void yv_screen_abandon(yv_screen_enum* e) { release_samples(e); }

int yv_setscreen(yv_state* pgs, double frequency, double angle, yv_spot_proc spot) {
  yv_screen_enum e;
  YV_TRY(yv_screen_init(&e, pgs, frequency, angle));
  yv_point p;
  int code;
  while ((code = yv_screen_next(&e, &p)) == 0) {
    code = yv_screen_set(&e, spot(p.x, p.y));
    if (code < 0) break;
  }
  if (code < 0) {
    yv_screen_abandon(&e);
    return code;
  }
  pgs->screen_proc = spot;
  return 0;
}

void yv_currentscreen(const yv_state* pgs, float* frequency, float* angle, yv_spot_proc* spot) {
  *frequency = pgs->halftone->frequency;
  *angle = pgs->halftone->angle;
  *spot = pgs->screen_proc;
}

int yv_sethalftonephase(yv_state* pgs, int16_t x, int16_t y) {
  pgs->halftone_phase_x = x;
  pgs->halftone_phase_y = y;
  reduce_phases(pgs);
  return 0;
}

void yv_currenthalftonephase(const yv_state* pgs, int16_t* x, int16_t* y) {
  *x = pgs->halftone_phase_x;
  *y = pgs->halftone_phase_y;
}
