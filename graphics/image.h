// Sampled images and stencil masks.
//
// An image enumerator (yv_image_job) is prepared once by yv_image_init or
// yv_imagemask_init and then fed the data in pieces by yv_image_data, in
// whatever sizes the data sources deliver. It collects whole rows, expands
// them to one byte per sample in its row buffer and hands each complete row
// to its row painter. The painters paint runs of equal colour: device
// rectangles when the image is axis-aligned and lies inside a rectangular
// clip, filled parallelograms through the clip otherwise ("slow"), and for
// 1-bit images that map one sample to one device pixel, direct bitmap copies
// of the packed row.
//
// The enumerator itself is owned by the caller (the image operators keep it
// in VM); its row buffer comes from the library heap and is released when
// the image completes, when painting fails, or by yv_image_release.
#pragma once

#include <cstdint>

#include "graphics/matrix.h"
#include "raster/fixed.h"
#include "raster/paint_color.h"

struct yv_color;
struct yv_state;
struct yv_image_job;
struct yv_image_resampler;

// Expands n data bytes of one plane into the row buffer, starting at data
// byte `row_fill` of the current row.
using yv_image_unpack_proc = void (*)(yv_image_job* job, int plane, const uint8_t* data,
                                      unsigned n);
// Paints one complete row of `samples` expanded samples (width x components).
// The row may be written one sample (one pixel) past its end.
using yv_image_render_proc = int (*)(yv_image_job* job, uint8_t* row, unsigned samples);

struct yv_image_job {
  int width, height;
  int log2_bps;    // 0..3 for 1, 2, 4, 8 bits per sample
  int num_comps;   // 1 gray or mask, 3 RGB, 4 CMYK
  int num_planes;  // 1 when one source carries every component
  fixed dx_col, dy_col, dx_row, dy_row;
  yv_image_unpack_proc unpack;
  yv_image_render_proc render_row;
  yv_state* state;
  uint8_t* row_buffer;
  unsigned row_buffer_size;
  unsigned row_bytes;  // data bytes per row and plane
  uint8_t inside_clip;
  uint8_t skewed;
  uint8_t slow;
  uint8_t is_mask;
  fixed fill_option;  // adjust handed to the fill
  int planes_seen;
  unsigned plane_chunk_size;
  const uint8_t* plane_data[4];
  unsigned row_fill;
  fixed origin_x, origin_y;
  int rows_done;
  yx_color_value color0, color1;  // sample values 0 and 255
  yv_image_resampler* resampler;  // anti-aliased pages: the resampling painter's state
  const void* cache_order;        // the halftone order color_cache was rendered for
  uint32_t cache_known[8];        // bit s: color_cache[s] has been rendered
  yx_paint_color color_cache[256];
};

constexpr unsigned yv_image_job_size = sizeof(yv_image_job);
static_assert(yv_image_job_size < 65536, "the enumerator's size is a string ref size");

// components: 1 gray, 3 RGB, 4 CMYK interleaved; -3, -4 one plane per component.
int yv_image_init(yv_image_job* job, yv_state* pgs, int width, int height, int bits_per_sample,
                  int components, const yv_matrix* image_matrix);
// polarity true: 1-bits are painted in the current colour, 0-bits left alone.
// cache flag: the mask belongs to a character being cached (fill adjust).
int yv_imagemask_init(yv_image_job* job, yv_state* pgs, int width, int height, bool polarity,
                      const yv_matrix* image_matrix, bool cache);
// 0: more data wanted; 1: the image is complete; negative: an error (the
// image is then over and its buffer released).
int yv_image_data(yv_image_job* job, const uint8_t* data, unsigned size);
// Gives back the row buffer of an image that ends before its last row.
void yv_image_release(yv_image_job* job);

// Colours of the row painters, shared with the resampling painter: an RGB
// triple of bytes as set by a program (without transfer); the device colour
// of gray level s (0..255), rendered once per image; the RGB bytes of a CMYK
// pixel of bytes.
yv_color yv_image_rgb_color(unsigned r, unsigned g, unsigned b);
const yx_paint_color* yv_image_gray_color(yv_image_job* job, unsigned s);
void yv_image_cmyk_rgb(const uint8_t* cmyk, unsigned rgb[3]);

// Images held wholly in memory: separate planes lie one after another, each
// height x row_bytes bytes; a mask is height x ((width + 7) / 8) bytes.
int yv_image_mem(yv_state* pgs, int width, int height, int bits_per_sample, int components,
                 const yv_matrix* image_matrix, const uint8_t* data);
int yv_image_gray_mem(yv_state* pgs, int width, int height, int bits_per_sample,
                      const yv_matrix* image_matrix, const uint8_t* data);
int yv_imagemask_mem(yv_state* pgs, int width, int height, bool polarity,
                     const yv_matrix* image_matrix, const uint8_t* data, bool cache);
