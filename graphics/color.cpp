// Colour setting and inquiry, the HSB conversions, and the transfer
// functions. All conversions work on 16-bit components in integer
// arithmetic, so a colour reads back exactly as the conversions define it.
#include "graphics/color.h"

#include <algorithm>

#include "interp/errors.h"
#include "raster/color_render.h"

namespace {

constexpr uint32_t max_value = 65535;

uint16_t component(double v) {
  // The negated test also sends NaN to 0, which a plain v <= 0 would let through to the cast.
  if (!(v > 0)) return 0;
  if (v >= 1) return max_value;
  // The product is truncated, not rounded: 0.5 gives 32767.
  return static_cast<uint16_t>(v * max_value);
}

// The flags and gray follow from the components; space is RGB.
void finish_rgb(yv_color* c, unsigned r, unsigned g, unsigned b) {
  c->red = static_cast<uint16_t>(r);
  c->green = static_cast<uint16_t>(g);
  c->blue = static_cast<uint16_t>(b);
  c->space = color_space_rgb;
  if (r == g && g == b) {
    c->gray = c->red;
    c->flags = color_gray_valid | color_neutral;
  } else {
    c->gray = 0;
    c->flags = 0;
  }
}

// Sets the state's colour through `make` unless colours are locked.
template <class Make>
int set_color(yv_state* pgs, Make make) {
  // A locked state is refused before anything changes. Past this point the record keeps its new
  // value even if yv_remap_color then fails.
  if (pgs->color_locked) return e_undefined;
  make(pgs->color);
  return yv_remap_color(pgs);
}

float unit(unsigned v) { return static_cast<float>(v / 65535.0); }

}  // namespace

// ---- colour records ----------------------------------------------------------------

void yv_color_make_gray(yv_color* c, double g) {
  // All three components receive the gray too, so code reading red, green and blue needs no
  // special case for gray records.
  uint16_t v = component(g);
  *c = {v, v, v, v, color_space_gray, color_gray_valid | color_neutral};
}

void yv_color_make_rgb(yv_color* c, double r, double g, double b) {
  finish_rgb(c, component(r), component(g), component(b));
}

void yv_color_make_hsb(yv_color* c, double h, double s, double b) {
  uint32_t hh = component(h), ss = component(s), bb = component(b);
  if (ss == 0) return finish_rgb(c, bb, bb, bb);
  constexpr uint32_t m = max_value;
  // A sixth of the hue range is 10922.5; dividing by the rounded-up 10923 keeps the sector within
  // 0 to 5 even for hue 65535.
  uint32_t i = hh / 10923;
  // The position within the sector, stretched to at most 10922 * 6 = 65532, so m - f6 below cannot
  // wrap.
  uint32_t f6 = (hh % 10923) * 6;
  // The largest product, 65535 * 65535, still fits in 32 bits. Hue 0.5 at full saturation and
  // brightness gives sector 2, f6 65526, p 0 and t 65526, hence (0, 65535, 65526), almost pure
  // cyan.
  uint32_t p = bb * (m - ss) / m;
  uint32_t q = bb * (m - ss * f6 / m) / m;
  uint32_t t = bb * (m - ss * (m - f6) / m) / m;
  switch (i) {
    case 0:
      return finish_rgb(c, bb, t, p);
    case 1:
      return finish_rgb(c, q, bb, p);
    case 2:
      return finish_rgb(c, p, bb, t);
    case 3:
      return finish_rgb(c, p, q, bb);
    case 4:
      return finish_rgb(c, t, p, bb);
    default:
      return finish_rgb(c, bb, p, q);
  }
}

unsigned yv_color_luminance(const yv_color* c) {
  if (c->flags & color_gray_valid) return c->gray;
  // Adding 50 rounds the division by 100 to the nearest integer.
  return (30u * c->red + 59u * c->green + 11u * c->blue + 50) / 100;
}

void yv_color_hsb(const yv_color* c, unsigned hsb[3]) {
  // Neutral records must leave here: their maximum and minimum are equal, so the hue division
  // below would divide by zero. Black would also divide by a zero maximum.
  if (c->flags & color_neutral) {
    hsb[0] = hsb[1] = 0;
    hsb[2] = c->red;
    return;
  }
  constexpr int64_t m = max_value;
  int64_t r = c->red, g = c->green, b = c->blue;
  int64_t max = std::max(r, std::max(g, b)), min = std::min(r, std::min(g, b));
  int64_t d = max - min;
  // Hue is measured in sixths of the circle, each m long, starting from the largest component: red
  // at 0, green at 2m, blue at 4m. Pure blue gives 4m = 262140, which becomes hue 43690.
  int64_t h6 = r == max   ? m * (g - b) / d
               : g == max ? m * (b - r) / d + 2 * m
                          : m * (r - g) / d + 4 * m;
  // Hues between magenta and red come out negative and wrap round the circle: (65535, 0, 65535)
  // gives -65535, then 327675, and hue 54612.
  if (h6 < 0) h6 += 6 * m;
  hsb[0] = static_cast<unsigned>(h6 / 6);
  hsb[1] = static_cast<unsigned>(m * d / max);
  hsb[2] = static_cast<unsigned>(max);
}

// ---- the state's colour --------------------------------------------------------------

int yv_setgray(yv_state* pgs, double g) {
  return set_color(pgs, [g](yv_color* c) { yv_color_make_gray(c, g); });
}

double yv_currentgray(yv_state* pgs) {
  yv_color* c = pgs->color;
  // The luminance is computed on the first request and cached in the record. The space stays RGB,
  // so yv_remap_color goes on using the three colour transfer functions.
  if (!(c->flags & color_gray_valid)) {
    c->gray = static_cast<uint16_t>(yv_color_luminance(c));
    c->flags |= color_gray_valid;
  }
  return c->gray / 65535.0;
}

int yv_setrgbcolor(yv_state* pgs, double r, double g, double b) {
  return set_color(pgs, [=](yv_color* c) { yv_color_make_rgb(c, r, g, b); });
}

void yv_currentrgbcolor(const yv_state* pgs, float out[3]) { yv_color_components(pgs->color, out); }

int yv_sethsbcolor(yv_state* pgs, double h, double s, double b) {
  return set_color(pgs, [=](yv_color* c) { yv_color_make_hsb(c, h, s, b); });
}

void yv_currenthsbcolor(const yv_state* pgs, float out[3]) {
  unsigned hsb[3];
  yv_color_hsb(pgs->color, hsb);
  for (int i = 0; i < 3; ++i) out[i] = unit(hsb[i]);
}

int yv_setcolor(yv_state* pgs, const yv_color* from) {
  // The record is taken whole, flags and space included, so its flags must already agree with its
  // components.
  return set_color(pgs, [from](yv_color* c) { *c = *from; });
}

void yv_currentcolor(const yv_state* pgs, yv_color* out) { *out = *pgs->color; }

void yv_currentcolorspace(const yv_state* pgs, uint16_t* out) { *out = pgs->color->space; }

void yv_color_components(const yv_color* c, float out[3]) {
  out[0] = unit(c->red);
  out[1] = unit(c->green);
  out[2] = unit(c->blue);
}

// ---- transfer functions ----------------------------------------------------------

void yv_settransfer(yv_state* pgs, yv_transfer_proc f) {
  // Only the functions are replaced; the device colour stays as rendered until yv_remap_color
  // runs, which yv_settransfer_remap does at once.
  pgs->transfer_red = pgs->transfer_green = pgs->transfer_blue = pgs->transfer_gray = f;
}

int yv_settransfer_remap(yv_state* pgs, yv_transfer_proc f) {
  yv_settransfer(pgs, f);
  return yv_remap_color(pgs);
}

int yv_setcolortransfer(yv_state* pgs, yv_transfer_proc red, yv_transfer_proc green,
                        yv_transfer_proc blue, yv_transfer_proc gray) {
  pgs->transfer_red = red;
  pgs->transfer_green = green;
  pgs->transfer_blue = blue;
  pgs->transfer_gray = gray;
  return yv_remap_color(pgs);
}

// After yv_setcolortransfer with differing functions, this reports the gray one alone.
yv_transfer_proc yv_currenttransfer(const yv_state* pgs) { return pgs->transfer_gray; }

void yv_currentcolortransfer(const yv_state* pgs, yv_transfer_proc out[4]) {
  out[0] = pgs->transfer_red;
  out[1] = pgs->transfer_green;
  out[2] = pgs->transfer_blue;
  out[3] = pgs->transfer_gray;
}

int yv_remap_color(yv_state* pgs) {
  const yv_color* c = pgs->color;
  yv_color transferred;
  if (c->space == color_space_rgb) {
    // The transferred colour goes into a local record, so the state's own colour still reads back
    // as it was set. Building it through yv_color_make_rgb also clamps whatever the transfer
    // functions return.
    yv_color_make_rgb(&transferred, pgs->transfer_red(c->red / 65535.0),
                      pgs->transfer_green(c->green / 65535.0),
                      pgs->transfer_blue(c->blue / 65535.0));
  } else if (c->space == color_space_gray) {
    yv_color_make_gray(&transferred, pgs->transfer_gray(c->red / 65535.0));
  } else {
    return e_undefined;
  }
  return yx_render_color(&transferred, pgs->device_color, pgs);
}
