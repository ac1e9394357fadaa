// Allocation, the save chain and the initial values of the graphics state.
#include "graphics/state.h"

#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/path_build.h"
#include "interp/errors.h"

namespace {

constexpr const char* alloc_contents_client = "(yv)alloc_state_contents";
constexpr const char* free_contents_client = "(yv)free_state_contents";

// The seven sub-records, in allocation order.
struct state_contents {
  // The null defaults matter when allocation stops half way: free_contents can then be handed the
  // partly filled set, since put_block skips null.
  yx_path* path = nullptr;
  yx_path* clip_path = nullptr;
  yv_line_params* line_params = nullptr;
  yv_halftone* halftone = nullptr;
  yv_color* color = nullptr;
  yx_paint_color* device_color = nullptr;
  yv_device_binding* device = nullptr;
};

// The block comes back as raw memory with no constructor run, so callers assign the whole record
// before reading it.
template <class T>
bool get_block(yx_alloc_proc alloc_proc, T** out) {
  *out = static_cast<T*>(alloc_proc(1, sizeof(T), alloc_contents_client));
  return *out != nullptr;
}

template <class T>
void put_block(yx_free_proc free_proc, T* block) {
  if (block) free_proc(block, 1, sizeof(T), free_contents_client);
}

// Frees the blocks in release order; the binding only when it is owned.
void free_contents(yx_free_proc free_proc, const state_contents& c, bool device_owned) {
  if (device_owned) put_block(free_proc, c.device);
  put_block(free_proc, c.device_color);
  put_block(free_proc, c.color);
  put_block(free_proc, c.halftone);
  put_block(free_proc, c.line_params);
  put_block(free_proc, c.clip_path);
  put_block(free_proc, c.path);
}

bool alloc_contents(yx_alloc_proc alloc_proc, yx_free_proc free_proc, state_contents* c) {
  // The chain stops at the first failure, leaving the pointers after it null.
  bool ok = get_block(alloc_proc, &c->path) && get_block(alloc_proc, &c->clip_path) &&
            get_block(alloc_proc, &c->line_params) && get_block(alloc_proc, &c->halftone) &&
            get_block(alloc_proc, &c->color) && get_block(alloc_proc, &c->device_color) &&
            get_block(alloc_proc, &c->device);
  if (!ok) {
    free_contents(free_proc, *c, true);
    *c = state_contents{};
  }
  return ok;
}

// The order must follow the declaration of state_contents; path and clip_path share a type, so
// swapping them would still compile.
state_contents contents_of(const yv_state* pgs) {
  return {pgs->path,  pgs->clip_path,    pgs->line_params, pgs->halftone,
          pgs->color, pgs->device_color, pgs->device};
}

void install_contents(yv_state* pgs, const state_contents& c) {
  pgs->path = c.path;
  pgs->clip_path = c.clip_path;
  pgs->line_params = c.line_params;
  pgs->halftone = c.halftone;
  pgs->color = c.color;
  pgs->device_color = c.device_color;
  pgs->device = c.device;
}

void release_contents(yv_state* pgs) {
  // The segments go first, because free_contents frees the path records that lead to them.
  yx_path_release(pgs->clip_path);
  yx_path_release(pgs->path);
  free_contents(pgs->free_proc, contents_of(pgs), !pgs->device_not_owned);
}

// Gray 0, rendered for the device through the transfer functions.
int set_black(yv_state* pgs) {
  *pgs->color = {0, 0, 0, 0, color_space_gray, color_gray_valid | color_neutral};
  return yv_remap_color(pgs);
}

}  // namespace

double yv_identity_transfer(double v) { return v; }

yv_state* yv_state_alloc(yx_alloc_proc alloc_proc, yx_free_proc free_proc) {
  auto* pgs = static_cast<yv_state*>(alloc_proc(1, sizeof(yv_state), "yv_state_alloc"));
  if (!pgs) return nullptr;
  state_contents c;
  if (!alloc_contents(alloc_proc, free_proc, &c)) {
    free_proc(pgs, 1, sizeof(yv_state), "yv_state_alloc");
    return nullptr;
  }
  *pgs = yv_state{};
  // Installed only after the assignment above, which would otherwise wipe the pointers.
  install_contents(pgs, c);
  pgs->alloc_proc = alloc_proc;
  pgs->free_proc = free_proc;
  static_cast<yv_matrix&>(pgs->ctm) = yv_identity_matrix;
  // The assignment through the base leaves the fixed-point translation alone, so it is brought up
  // to date here.
  yv_matrix_fixed_update(&pgs->ctm);
  pgs->ctm_inverse = yv_identity_matrix;
  pgs->char_tm = yv_identity_matrix;
  yx_path_init(pgs->path, alloc_proc, free_proc);
  yx_path_init(pgs->clip_path, alloc_proc, free_proc);
  pgs->clip_path->rect_box = {};
  pgs->clip_rule = clip_rule_nonzero;
  *pgs->line_params = yv_line_params{};
  *pgs->halftone = yv_halftone{};
  pgs->transfer_red = pgs->transfer_green = pgs->transfer_blue = pgs->transfer_gray =
      yv_identity_transfer;
  *pgs->device = yv_device_binding{};
  *pgs->device_color = yx_paint_color{};
  *pgs->color = {0, 0, 0, 0, color_space_gray, color_gray_valid | color_neutral};
  int code = yv_nulldevice(pgs);
  // Flatness is set separately because yv_initgraphics does not touch it.
  yv_setflat(pgs, 1.0);
  if (code >= 0) code = yv_initgraphics(pgs);
  if (code < 0) {
    yv_state_free(pgs);
    return nullptr;
  }
  return pgs;
}

int yv_state_free(yv_state* pgs) {
  release_contents(pgs);
  pgs->free_proc(pgs, 1, sizeof(yv_state), "yv_state_free");
  return 0;
}

// The state keeps its address: the copy takes over the old records and becomes the saved level,
// while pgs goes on with fresh duplicates. Everything is allocated before pgs changes, so a
// VMerror leaves it as it was.
int yv_gsave(yv_state* pgs) {
  if (pgs->level == 0xFFFF) return e_limitcheck;
  auto* copy = static_cast<yv_state*>(pgs->alloc_proc(1, sizeof(yv_state), "yv_gsave"));
  if (!copy) return e_VMerror;
  state_contents fresh;
  if (!alloc_contents(pgs->alloc_proc, pgs->free_proc, &fresh)) {
    pgs->free_proc(copy, 1, sizeof(yv_state), "yv_gsave");
    return e_VMerror;
  }
  *copy = *pgs;
  *fresh.path = *pgs->path;
  *fresh.clip_path = *pgs->clip_path;
  *fresh.line_params = *pgs->line_params;
  *fresh.halftone = *pgs->halftone;
  *fresh.color = *pgs->color;
  *fresh.device_color = *pgs->device_color;
  *fresh.device = *pgs->device;
  install_contents(pgs, fresh);
  // The fresh binding was allocated here; the saved copy keeps its own flag, which grestore brings
  // back with it.
  pgs->device_not_owned = 0;
  // Both levels now lead to the same segments; the mark on the live path leaves them to the saved
  // one when this level is released.
  yx_path_share(pgs->path);
  yx_path_share(pgs->clip_path);
  pgs->saved = copy;
  ++pgs->level;
  return 0;
}

// Restoring the bottom copy saves it again at once. From level 1 with one copy, the level drops to
// 0 and yv_gsave raises it back to 1; from level 2 it simply ends at 1.
int yv_grestore(yv_state* pgs) {
  if (yv_state* saved = pgs->saved) {
    // Must come before the assignment, which overwrites the only pointers to this level's records.
    release_contents(pgs);
    *pgs = *saved;
    // Only the record itself is freed, as its contents now belong to pgs.
    pgs->free_proc(saved, 1, sizeof(yv_state), "yv_grestore");
    if (pgs->saved) return 0;
  }
  return yv_gsave(pgs);
}

int yv_grestoreall(yv_state* pgs) {
  // The loop below stops with one copy left: yv_grestore always renews the last one, so waiting
  // for a null pointer would never end.
  if (!pgs->saved) return yv_gsave(pgs);
  while (pgs->saved->saved) YV_TRY(yv_grestore(pgs));
  return yv_grestore(pgs);
}

int yv_initgraphics(yv_state* pgs) {
  YV_TRY(yv_initmatrix(pgs));
  YV_TRY(yv_newpath(pgs));
  YV_TRY(yv_initclip(pgs));
  YV_TRY(yv_setlinewidth(pgs, 1.0));
  YV_TRY(yv_setlinecap(pgs, 0));
  YV_TRY(yv_setlinejoin(pgs, 0));
  YV_TRY(yv_setdash(pgs, nullptr, 0, 0.0));
  YV_TRY(set_black(pgs));
  return yv_setmiterlimit(pgs, 10.0);
}

// Only the link changes, not the level count; the caller receives the previous chain.
yv_state* yv_state_swap_saved(yv_state* pgs, yv_state* saved) {
  yv_state* previous = pgs->saved;
  pgs->saved = saved;
  return previous;
}

// The records and the level move with the contents, but each address keeps its own saved chain.
void yv_state_exchange(yv_state* a, yv_state* b) {
  yv_state* a_saved = a->saved;
  yv_state* b_saved = b->saved;
  yv_state t = *a;
  *a = *b;
  *b = t;
  a->saved = a_saved;
  b->saved = b_saved;
}

int yv_setflat(yv_state* pgs, double flatness) {
  // The negated test also catches NaN, which becomes 0.2; likewise 0.1 gives 0.2 and 250 gives
  // 100.
  pgs->flatness = !(flatness >= 0.2) ? 0.2f
                  : flatness > 100   ? 100.0f
                                     : static_cast<float>(flatness);
  return 0;
}

double yv_currentflat(const yv_state* pgs) { return pgs->flatness; }
