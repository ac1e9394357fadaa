// The VM family: save, restore, vmstatus.
//
// A save object is allocated before its save level begins, so the restore
// that unwinds the level does not reclaim it. Besides the save record it
// keeps the graphics state that save set aside; restore checks everything
// before it changes anything, and refuses while the stacks still hold an
// object or a name newer than the save.
#include <cstdint>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/op_registry.h"
#include "interp/save.h"
#include "interp/stacks.h"
#include "interp/vm_arena.h"
#include "ops/gstate.h"
#include "ops/op_stack.h"

namespace {

struct save_object {
  save_record* save;
  graphics_saved_state graphics;
  save_object* enclosing;  // the save object of the enclosing level
};

// The save object of the innermost active level.
save_object* innermost = nullptr;

save_object* save_of(const ref* r) { return vm_ptr<save_object>(r->value); }

bool is_composite(unsigned type) {
  switch (type) {
    case t_array:
    case t_dict:
    case t_fontid:
    case t_save:
    case t_string:
    case t_mixedarray:
    case t_shortarray:
    case t_color:
    case t_device:
      return true;
    default:
      return false;
  }
}

bool newer_than(const ref* r, const save_record* save) {
  unsigned t = r_btype(r);
  if (t == t_name) return alloc_name_is_newer(r, save);
  return is_composite(t) && r->value && alloc_is_newer(vm_ptr(r->value), save);
}

bool any_newer(const ref* first, const ref* last, const save_record* save) {
  for (const ref* r = first; r <= last; ++r)
    if (newer_than(r, save)) return true;
  return false;
}

// Save refs that the restore makes obsolete: those of inner saves, and other
// copies of the one being restored, whose object is given back.
void invalidate_saves(ref* first, ref* last, const save_object* restored) {
  for (ref* r = first; r <= last; ++r) {
    if (!r_has_type(r, t_save) || !r->value) continue;
    save_object* so = save_of(r);
    if (so == restored || alloc_is_newer(so, restored->save)) r->value = 0;
  }
}

int zsave(ref* op) {
  if (!os_room(op, 1)) return e_stackoverflow;
  auto* so = static_cast<save_object*>(alloc_get(1, sizeof(save_object), "zsave"));
  if (!so) return e_VMerror;
  so->save = alloc_save_state();
  if (!so->save) {
    alloc_free(so, 1, sizeof(save_object), "zsave");
    return e_VMerror;
  }
  int code = graphics_set_aside(&so->graphics);
  if (code < 0) {
    alloc_restore_state(so->save);
    alloc_free(so, 1, sizeof(save_object), "zsave");
    return code;
  }
  so->enclosing = innermost;
  innermost = so;
  make_tasv(++stk.osp, ta_save, 0, vm_off(so));
  return graphics_gsave();
}

int zrestore(ref* op) {
  if (!r_has_type(op, t_save)) return e_typecheck;
  if (!op->value) return e_invalidrestore;
  save_object* so = save_of(op);
  save_record* save = so->save;
  if (!alloc_save_is_valid(save)) return e_invalidrestore;
  if (any_newer(stk.osbot, op - 1, save) || any_newer(stk.esbot, stk.esp, save) ||
      any_newer(stk.dsbot, stk.dsp, save))
    return e_invalidrestore;
  stk.osp = op - 1;
  invalidate_saves(stk.osbot, stk.osp, so);
  invalidate_saves(stk.esbot, stk.esp, so);
  // Inner levels give their graphics states back first; their save objects
  // go with the memory of the levels they belong to.
  for (save_object* s = innermost; s != so; s = s->enclosing) graphics_bring_back(&s->graphics);
  graphics_bring_back(&so->graphics);
  innermost = so->enclosing;
  alloc_restore_state(save);
  alloc_free(so, 1, sizeof(save_object), "zrestore");
  return 0;
}

int zvmstatus(ref* op) {
  if (!os_room(op, 3)) return e_stackoverflow;
  uint32_t used, obtained;
  alloc_status(&used, &obtained);
  make_int(op + 1, static_cast<int32_t>(alloc_save_level()));
  make_int(op + 2, static_cast<int32_t>(used));
  make_int(op + 3, static_cast<int32_t>(obtained));
  stk.osp = op + 3;
  return 0;
}

}  // namespace

extern const op_def vm_ops[] = {
    {"1restore", zrestore},
    {"0save", zsave},
    {"0vmstatus", zvmstatus},
    op_table_end(),
};
