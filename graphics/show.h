// Showing, measuring and outlining text: the resumable show enumerator.
//
// A character that is not in the character cache is built by the font's
// build routine, which for PostScript fonts means running a procedure in the
// interpreter. The enumerator therefore works in steps: yv_show_resume runs
// until it needs the interpreter (result 1: run the character procedure for
// yv_show_current_char; 2: run the kshow procedure between two characters)
// and continues where it stopped on the next call. The character procedure
// talks back through yv_setcharwidth and yv_setcachedevice.
//
// Graphics-state levels: each built character runs one level above the
// show (a gsave around it), two after setcachedevice (a second gsave that
// points the state at the cache bitmap); finishing the character checks and
// pops them. stringwidth adds one level of its own for the whole walk, on
// the null device.
#pragma once

#include <cstdint>

#include "graphics/device.h"
#include "raster/fixed.h"
#include "raster/mem_device.h"
#include "raster/path.h"

struct yv_state;
struct yv_show_job;
struct cached_char;

using yv_show_step = int (*)(yv_show_job* job);

constexpr uint16_t show_no_width_char = 256;  // matches no byte

struct yv_show_job {
  yv_state* state;
  uint16_t start_level;
  const uint8_t* text;
  uint16_t text_length;
  float width_dx, width_dy;
  uint16_t width_char;
  float all_dx, all_dy;
  uint16_t do_ashow, do_kshow, slow_advance;
  uint16_t charpath_mode;  // 0 none, 1 charpath false, 2 charpath true
  uint16_t measuring;
  uint16_t use_cache;
  int16_t clip_box[4];  // whole pixels x0 y0 x1 y1; zeros when the clip is no rectangle
  int16_t origin_px_x, origin_px_y;
  uint16_t cache_depth;  // of the entries drawn and found: 1 bitmaps, 8 coverage masks
  yx_device_mem cache_device;
  yv_device_binding cache_binding;
  uint16_t cache_device_ready;
  uint16_t index;
  fixed_point char_width;
  cached_char* cache_entry;
  float measured[2];
  uint16_t width_state;  // 0 none declared, 1 cached, 2 painted directly
  uint16_t color_verified;
  yv_show_step resume;
  // Where the character being built began: charpath leaves the path's point
  // at the (pixel-rounded) character origin, and the pen goes on from here.
  fixed_point pen;
  // charpath: the path of the characters before the one being built.
  yx_path charpath_so_far;
};

// Starting a walk. The text is one byte per character; length <= 65535 is
// the caller's check.
int yv_show_init(yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length);
int yv_ashow_init(yv_show_job* job, yv_state* pgs, double ax, double ay, const uint8_t* text,
                  unsigned length);
int yv_widthshow_init(yv_show_job* job, yv_state* pgs, double cx, double cy, int ch,
                      const uint8_t* text, unsigned length);
int yv_awidthshow_init(yv_show_job* job, yv_state* pgs, double cx, double cy, int ch, double ax,
                       double ay, const uint8_t* text, unsigned length);
// invalidfont for a composite font.
int yv_kshow_init(yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length);
// Saves the state (one level) and measures on the null device; the result
// is in yv_show_width once the walk is over.
int yv_stringwidth_init(yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length);
int yv_charpath_init(yv_show_job* job, yv_state* pgs, bool stroke, const uint8_t* text,
                     unsigned length);
// The same with C strings (measured up to their terminating zero).
int yv_show_init_text(yv_show_job* job, yv_state* pgs, const char* text);
int yv_stringwidth_init_text(yv_show_job* job, yv_state* pgs, const char* text);

// For a show inside a character procedure that is drawing into a cache
// entry: such a show must not allocate from (or empty) the cache under the
// pending entry, so it paints every character directly.
void yv_show_without_cache(yv_show_job* job);
// Whether the job's current character is being drawn into a cache entry.
bool yv_show_filling_cache(const yv_show_job* job);

// 0 finished; 1 build the current character; 2 run the kshow procedure;
// negative an error.
int yv_show_resume(yv_show_job* job);
int yv_show_current_char(const yv_show_job* job);
void yv_show_kshow_chars(const yv_show_job* job, int* previous, int* next);
void yv_show_width(const yv_show_job* job, float out[2]);
int yv_show_charpath_mode(const yv_show_job* job);

// Width declarations from the character procedure: undefined for a second
// declaration.
int yv_setcharwidth(yv_show_job* job, yv_state* pgs, double wx, double wy);
int yv_setcachedevice(yv_show_job* job, yv_state* pgs, double wx, double wy, double llx, double lly,
                      double urx, double ury);
