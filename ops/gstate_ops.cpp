// The graphics-state family: gsave, grestore, grestoreall, initgraphics,
// flatness and the line parameters; and the interpreter's graphics state.
#include <cstring>

#include "graphics/gmem.h"
#include "graphics/lib_table.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/lib_heap.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/gstate.h"
#include "ops/op_stack.h"

graphics_refs_record graphics_refs;
yv_state* current_graphics_state = nullptr;

namespace {

graphics_refs_record* new_refs_copy(const char* client) {
  auto* copy = static_cast<graphics_refs_record*>(
      yv_lib.gmem_alloc(1, sizeof(graphics_refs_record), client));
  if (copy) *copy = graphics_refs;
  return copy;
}

void free_refs(graphics_refs_record* r, const char* client) {
  yv_lib.gmem_free(r, 1, sizeof(graphics_refs_record), client);
}

// One number operand handed to a library setter.
int set_number(ref* op, int (*setter)(yv_state*, double)) {
  float v;
  YV_TRY(real_param(op, &v));
  YV_TRY(setter(current_graphics_state, v));
  stk.osp = op - 1;
  return 0;
}

// An integer code in 0..2; popped before the library call, which cannot fail.
int set_code(ref* op, int (*setter)(yv_state*, int)) {
  if (!r_has_type(op, t_integer)) return e_typecheck;
  int32_t v = r_int(op);
  if (v < 0 || v > 2) return e_rangecheck;
  stk.osp = op - 1;
  return setter(current_graphics_state, v);
}

int zcurrentdash(ref* op) {
  yv_state* pgs = current_graphics_state;
  unsigned n = yv_lib.currentdash_count(pgs);
  if (!os_room(op, 2)) return e_stackoverflow;
  ref* elements = nullptr;
  if (n) {
    float* pattern = static_cast<float*>(yv_malloc(n, sizeof(float), "currentdash"));
    elements = pattern ? alloc_refs(n, "currentdash") : nullptr;
    if (elements) {
      yv_lib.currentdash_pattern(pgs, pattern);
      for (unsigned i = 0; i < n; ++i) make_real(&elements[i], pattern[i], save_bits.stored_bit);
    }
    yv_free(pattern, n, sizeof(float), "currentdash");
    if (!elements) return e_VMerror;
  }
  make_tasv(op + 1, ta_array, static_cast<uint16_t>(n), vm_off(elements));
  make_real(op + 2, static_cast<float>(yv_lib.currentdash_offset(pgs)));
  stk.osp = op + 2;
  return 0;
}

int zcurrentflat(ref* op) { return push_real(op, yv_lib.currentflat(current_graphics_state)); }
int zcurrentlinecap(ref* op) { return push_int(op, yv_lib.currentlinecap(current_graphics_state)); }
int zcurrentlinejoin(ref* op) {
  return push_int(op, yv_lib.currentlinejoin(current_graphics_state));
}
int zcurrentlinewidth(ref* op) {
  return push_real(op, yv_lib.currentlinewidth(current_graphics_state));
}
int zcurrentmiterlimit(ref* op) {
  return push_real(op, yv_lib.currentmiterlimit(current_graphics_state));
}

int zgrestore(ref*) { return graphics_grestore(); }

int zgrestoreall(ref*) {
  for (yv_state* pgs = current_graphics_state; pgs->saved && pgs->saved->saved;)
    YV_TRY(graphics_grestore());
  return graphics_grestore();
}

int zgsave(ref*) { return graphics_gsave(); }

int zinitgraphics(ref*) {
  color_space_reset();
  return yv_lib.initgraphics(current_graphics_state);
}

// The pattern as floats in a temporary block; typecheck for a non-number.
int dash_pattern(const ref* array, float** out) {
  unsigned n = array->size;
  *out = nullptr;
  if (!n) return 0;
  auto* pattern = static_cast<float*>(yv_malloc(n, sizeof(float), "setdash"));
  if (!pattern) return e_VMerror;
  const ref* e = array_elements(array);
  for (unsigned i = 0; i < n; ++i) {
    if (real_param(&e[i], &pattern[i]) < 0) {
      yv_free(pattern, n, sizeof(float), "setdash");
      return e_typecheck;
    }
  }
  *out = pattern;
  return 0;
}

int zsetdash(ref* op) {
  float offset;
  YV_TRY(real_param(op, &offset));
  if (!r_has_type(op - 1, t_array)) return e_typecheck;
  if (!r_has_attr(op - 1, a_read)) return e_invalidaccess;
  float* pattern;
  YV_TRY(dash_pattern(op - 1, &pattern));
  unsigned n = op[-1].size;
  int code = yv_lib.setdash(current_graphics_state, pattern, n, offset);
  if (pattern) yv_free(pattern, n, sizeof(float), "setdash");
  if (code < 0) return code;
  stk.osp = op - 2;
  return 0;
}

int zsetflat(ref* op) { return set_number(op, yv_lib.setflat); }
int zsetlinecap(ref* op) { return set_code(op, yv_lib.setlinecap); }
int zsetlinejoin(ref* op) { return set_code(op, yv_lib.setlinejoin); }
int zsetlinewidth(ref* op) { return set_number(op, yv_lib.setlinewidth); }
int zsetmiterlimit(ref* op) { return set_number(op, yv_lib.setmiterlimit); }

}  // namespace

int graphics_init() {
  yv_lib.gmem_forget();
  YV_TRY(yv_lib.device_init());
  yv_state* pgs = yv_lib.state_alloc(yv_lib.gmem_alloc, yv_lib.gmem_free);
  if (!pgs) return e_VMerror;
  current_graphics_state = pgs;
  graphics_refs.saved_refs = nullptr;
  make_null(&graphics_refs.screen_procedure);
  make_null(&graphics_refs.red_transfer);
  make_null(&graphics_refs.green_transfer);
  make_null(&graphics_refs.blue_transfer);
  make_null(&graphics_refs.gray_transfer);
  graphics_refs.font_dict = ref{0, 0, 0};
  color_space_reset();
  return 0;
}

// The copy of graphics_refs is taken first, so that a failure of either
// step leaves both chains as they were.
int graphics_gsave() {
  graphics_refs_record* copy = new_refs_copy("gsave");
  if (!copy) return e_limitcheck;
  if (yv_lib.gsave(current_graphics_state) < 0) {
    free_refs(copy, "gsave");
    return e_limitcheck;
  }
  graphics_refs.saved_refs = copy;
  return 0;
}

// The library keeps a copy at the bottom of its chain whatever happens, and
// so does this side: restoring the bottom copy leaves it in place as the
// saved copy, and a grestore with no copy at all makes one.
int graphics_grestore() {
  YV_TRY(yv_lib.grestore(current_graphics_state));
  graphics_refs_record* saved = graphics_refs.saved_refs;
  if (!saved) {
    graphics_refs.saved_refs = new_refs_copy("grestore");
    return 0;
  }
  graphics_refs = *saved;
  if (graphics_refs.saved_refs) {
    free_refs(saved, "grestore");
  } else {
    graphics_refs.saved_refs = saved;
  }
  return 0;
}

// The copy that gsave made takes over as current with no saved states; by
// exchanging contents, the record kept for restore holds the sub-records
// that own the path segments, and the new current state holds the ones
// marked as sharing them, which copy before their first change.
int graphics_set_aside(graphics_saved_state* out) {
  graphics_refs_record refs = graphics_refs;
  YV_TRY(graphics_gsave());
  yv_state* kept = current_graphics_state;
  yv_state* copy = kept->saved;
  yv_lib.state_swap_saved(kept, yv_lib.state_swap_saved(copy, nullptr));
  yv_lib.state_exchange(kept, copy);
  current_graphics_state = copy;
  free_refs(graphics_refs.saved_refs, "save");
  graphics_refs.saved_refs = nullptr;
  *out = {refs, kept};
  return 0;
}

// The states made since the save only share the segments of the kept
// state, never own them, so releasing them frees only their own copies.
void graphics_bring_back(const graphics_saved_state* saved) {
  for (yv_state* pgs = current_graphics_state; pgs;) {
    yv_state* next = pgs->saved;
    yv_lib.state_free(pgs);
    pgs = next;
  }
  for (graphics_refs_record* r = graphics_refs.saved_refs; r;) {
    graphics_refs_record* next = r->saved_refs;
    free_refs(r, "restore");
    r = next;
  }
  current_graphics_state = saved->state;
  graphics_refs = saved->refs;
}

extern const op_def gstate_ops[] = {
    {"0currentdash", zcurrentdash},
    {"0currentflat", zcurrentflat},
    {"0currentlinecap", zcurrentlinecap},
    {"0currentlinejoin", zcurrentlinejoin},
    {"0currentlinewidth", zcurrentlinewidth},
    {"0currentmiterlimit", zcurrentmiterlimit},
    {"0grestore", zgrestore},
    {"0grestoreall", zgrestoreall},
    {"0gsave", zgsave},
    {"0initgraphics", zinitgraphics},
    {"2setdash", zsetdash},
    {"1setflat", zsetflat},
    {"1setlinecap", zsetlinecap},
    {"1setlinejoin", zsetlinejoin},
    {"1setlinewidth", zsetlinewidth},
    {"1setmiterlimit", zsetmiterlimit},
    op_table_end(),
};
