// Painting the current path.
//
// Inside a charpath character procedure nothing is painted: the path is
// handed to the saved state (the one the show started from), sharing its
// segments. Otherwise the device colour's halftone tile is reloaded (the
// tile cache is shared, so another colour may have re-rendered the slot)
// and the path is filled or stroked. After success the current path is
// emptied; after a failure it stays as it was.
#include "graphics/paint.h"

#include "graphics/path_build.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "raster/color_render.h"
#include "raster/fill.h"
#include "raster/stroke.h"

namespace {

bool hand_to_charpath(yv_state* pgs) {
  if (!pgs->in_charpath || !pgs->saved) return false;
  yx_path_assign(pgs->path, pgs->saved->path);
  return true;
}

int fill_rule(yv_state* pgs, int16_t rule, fixed adjust) {
  if (!hand_to_charpath(pgs)) {
    yx_ht_load_tile(pgs->device_color, pgs);
    YV_TRY(yx_fill_path(pgs->path, pgs->device_color, pgs, rule, adjust));
  }
  return yv_newpath(pgs);
}

}  // namespace

int yv_fill(yv_state* pgs) { return fill_rule(pgs, yx_rule_nonzero, 0); }
int yv_eofill(yv_state* pgs) { return fill_rule(pgs, yx_rule_evenodd, 0); }
int yv_fill_with(yv_state* pgs, fixed adjust) {
  return fill_rule(pgs, yx_rule_nonzero, adjust < 0 ? 0 : adjust);
}

int yv_stroke(yv_state* pgs) {
  if (!hand_to_charpath(pgs)) {
    yx_ht_load_tile(pgs->device_color, pgs);
    YV_TRY(yx_stroke_path(pgs->path, pgs->device_color, pgs));
  }
  return yv_newpath(pgs);
}

int yv_strokepath(yv_state* pgs) {
  yx_path outline;
  yx_path_init(&outline, pgs->alloc_proc, pgs->free_proc);
  int code = yx_stroke_to_path(pgs->path, &outline, pgs);
  if (code < 0) {
    yx_path_release(&outline);
    return code;
  }
  yx_path_release(pgs->path);
  *pgs->path = outline;
  return 0;
}
