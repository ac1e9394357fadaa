// The graphics library's entry points as the operators call them: through
// one table of function pointers, yv_lib, with a slot per entry point, so
// that a debugging aid can put a wrapper in a slot (the -T switch) without
// touching the library or its callers. An operator writes yv_lib.fill(pgs)
// where it would write yv_fill(pgs).
//
// YV_LIB_ENTRIES is the one list of the entry points. Each slot takes its
// type from the library's own declaration (decltype(&yv_NAME)), so the
// declaration, the slot and anything generated from the list (the table's
// initializer, the trace wrappers) cannot disagree.
#pragma once

#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/device.h"
#include "graphics/font.h"
#include "graphics/gmem.h"
#include "graphics/halftone.h"
#include "graphics/image.h"
#include "graphics/image_outline.h"
#include "graphics/line_params.h"
#include "graphics/matrix.h"
#include "graphics/paint.h"
#include "graphics/path_build.h"
#include "graphics/show.h"
#include "graphics/state.h"

// X(NAME) for every entry point yv_NAME, grouped by header.
// clang-format off
#define YV_LIB_ENTRIES(X) \
  /* state.h */ \
  X(state_alloc) X(state_free) X(gsave) X(grestore) X(initgraphics) X(state_swap_saved) \
  X(state_exchange) X(setflat) X(currentflat) \
  /* matrix.h */ \
  X(make_translation) X(make_scaling) X(make_rotation) X(matrix_multiply) X(matrix_invert) \
  X(point_transform) X(distance_transform) X(point_itransform) X(distance_itransform) \
  X(currentmatrix) X(setmatrix) X(translate) X(scale) X(rotate) X(concat) X(transform) \
  X(dtransform) X(itransform) X(idtransform) \
  /* path_build.h */ \
  X(newpath) X(closepath) X(currentpoint) X(moveto) X(rmoveto) X(lineto) X(rlineto) X(curveto) \
  X(rcurveto) X(arc) X(arcn) X(arcto) X(flattenpath) X(reversepath) X(pathbbox) \
  X(path_enum_init) X(path_enum_next) X(path_enum_release) \
  /* clip.h */ \
  X(initclip) X(clip) X(eoclip) X(clippath) \
  /* line_params.h */ \
  X(setlinewidth) X(currentlinewidth) X(setlinecap) X(currentlinecap) X(setlinejoin) \
  X(currentlinejoin) X(setmiterlimit) X(currentmiterlimit) X(setdash) X(currentdash_count) \
  X(currentdash_pattern) X(currentdash_offset) \
  /* paint.h */ \
  X(fill) X(eofill) X(fill_with) X(stroke) X(strokepath) \
  /* color.h */ \
  X(color_make_gray) X(color_make_rgb) X(setgray) X(currentgray) X(setrgbcolor) \
  X(currentrgbcolor) X(sethsbcolor) X(currenthsbcolor) X(setcolor) X(currentcolor) \
  X(currentcolorspace) X(color_components) \
  /* halftone.h */ \
  X(screen_init) X(screen_next) X(screen_set) X(screen_abandon) X(currentscreen) \
  X(sethalftonephase) X(currenthalftonephase) \
  /* device.h */ \
  X(device_init) X(getdevice) X(currentdevice) X(devicename) X(setdevice) X(nulldevice) \
  X(erasepage) X(device_is_color) X(is_image_device) X(deviceparams) X(flushpage) X(copypage) \
  X(makedevice) X(makeimagedevice) X(copyscanlines) X(writeppmfile) \
  /* font.h */ \
  X(makefont) X(setfont) X(cachestatus) X(setcachelimit) X(setcacheparams) \
  X(currentcacheparams) X(font_remove) \
  /* show.h */ \
  X(show_init) X(ashow_init) X(widthshow_init) X(awidthshow_init) X(kshow_init) \
  X(stringwidth_init) X(charpath_init) X(show_without_cache) X(show_filling_cache) \
  X(show_resume) X(show_current_char) X(show_kshow_chars) X(show_width) X(show_charpath_mode) \
  X(setcharwidth) X(setcachedevice) \
  /* image.h */ \
  X(image_init) X(imagemask_init) X(image_data) X(image_release) \
  /* image_outline.h */ \
  X(image_to_outline) \
  /* gmem.h */ \
  X(gmem_alloc) X(gmem_free) X(gmem_forget)
// clang-format on

struct yv_library {
#define YV_LIB_SLOT(name) decltype(&yv_##name) name;
  YV_LIB_ENTRIES(YV_LIB_SLOT)
#undef YV_LIB_SLOT
};

// Filled with the library's functions before any code runs (a constant
// initializer); only a trace changes a slot.
extern yv_library yv_lib;
