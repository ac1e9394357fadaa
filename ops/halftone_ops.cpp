// The halftone family: setscreen, currentscreen, sethalftonephase and
// currenthalftonephase.
//
// setscreen runs the spot function once per sample of the halftone cell
// without calling the interpreter: the sampling lives on the execution
// stack as a frame of a boundary (an executable null with code 0), the spot
// function and the enumerator. Each step asks the enumerator for the next
// sample point, pushes its coordinates, and places the continuation and a
// copy of the spot function above the frame; the continuation hands the
// result to the enumerator and takes the next step. The enumerator lives in
// VM and sits in the frame as a string without access, whose size is the
// enumerator's; since the continuation can be reached by a program (through
// execstack), a step checks the frame and the enumerator's stamp first.
#include "graphics/halftone.h"
#include "graphics/lib_table.h"
#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "interp/vm_arena.h"
#include "ops/color_ops.h"
#include "ops/gstate.h"
#include "ops/op_stack.h"

namespace {

constexpr uint32_t sampling_stamp = 0x5343524E;  // "SCRN"
constexpr uint16_t ta_enum_handle = ta(t_string, 0);
constexpr int frame_entries = 3;  // boundary, spot function, enumerator
constexpr const char* sampling_client = "setscreen";

// The enumerator first, so that the frame's ref points at it.
struct screen_sampling {
  yv_screen_enum e;
  uint32_t stamp;
};

ref screen_value_op;

screen_sampling* frame_sampling() {
  ref* top = stk.esp;
  if (top - (frame_entries - 1) < stk.esbot) return nullptr;
  const ref* boundary = top - 2;
  if (boundary->type_attrs != ta_null_exec || boundary->value != 0) return nullptr;
  if (!r_is_proc(top - 1)) return nullptr;
  if (top->type_attrs != ta_enum_handle || top->size != sizeof(screen_sampling) ||
      (top->value & 7) != 0)
    return nullptr;
  auto* s = vm_ptr<screen_sampling>(top->value);
  if (!s || !vm_contains(s) || s->stamp != sampling_stamp) return nullptr;
  return s;
}

// Ends the sampling: the samples (unless installed) and the enumerator are
// released and the frame leaves the execution stack.
void end_sampling(screen_sampling* s) {
  yv_lib.screen_abandon(&s->e);
  s->stamp = 0;
  alloc_free(s, 1, sizeof(screen_sampling), sampling_client);
  stk.esp -= frame_entries;
}

int fail_sampling(screen_sampling* s, int code) {
  end_sampling(s);
  return code;
}

// The screen is installed: the spot function joins the graphics state and
// the colour is rendered again for the new cell.
int finish_sampling(screen_sampling* s) {
  graphics_refs.screen_procedure = stk.esp[-1];
  end_sampling(s);
  return transfer_remap();
}

int screen_step(ref* op) {
  screen_sampling* s = frame_sampling();
  if (!s) return e_unknownerror;
  s->e.state = current_graphics_state;  // the spot function may have saved or restored
  yv_point p;
  int code = yv_lib.screen_next(&s->e, &p);
  if (code < 0) return fail_sampling(s, code);
  if (code > 0) return finish_sampling(s);
  if (!os_room(op, 2)) return fail_sampling(s, e_stackoverflow);
  if (!es_room(2)) return fail_sampling(s, e_execstackoverflow);
  make_real(op + 1, p.x);
  make_real(op + 2, p.y);
  stk.osp = op + 2;
  ref spot = stk.esp[-1];
  *++stk.esp = screen_value_op;
  *++stk.esp = spot;
  return 1;
}

int screen_value(ref* op) {
  screen_sampling* s = frame_sampling();
  if (!s) return e_unknownerror;
  float v;
  int code = real_param(op, &v);
  if (code >= 0) code = yv_lib.screen_set(&s->e, v);
  if (code < 0) return fail_sampling(s, code);
  stk.osp = op - 1;
  return screen_step(stk.osp);
}

int push_ints(ref* op, int x, int y) {
  if (!os_room(op, 2)) return e_stackoverflow;
  make_int(op + 1, x);
  make_int(op + 2, y);
  stk.osp = op + 2;
  return 0;
}

int zcurrenthalftonephase(ref* op) {
  int16_t x, y;
  yv_lib.currenthalftonephase(current_graphics_state, &x, &y);
  return push_ints(op, x, y);
}

int zcurrentscreen(ref* op) {
  if (!os_room(op, 3)) return e_stackoverflow;
  float frequency, angle;
  yv_spot_proc spot;
  yv_lib.currentscreen(current_graphics_state, &frequency, &angle, &spot);
  make_real(op + 1, frequency);
  make_real(op + 2, angle);
  op[3] = graphics_refs.screen_procedure;
  stk.osp = op + 3;
  return 0;
}

bool fits_int16(const ref* r) { return r_int(r) >= -32768 && r_int(r) <= 32767; }

int zsethalftonephase(ref* op) {
  if (!r_has_type(op - 1, t_integer) || !r_has_type(op, t_integer)) return e_typecheck;
  if (!fits_int16(op - 1) || !fits_int16(op)) return e_rangecheck;
  YV_TRY(yv_lib.sethalftonephase(current_graphics_state, static_cast<int16_t>(r_int(op - 1)),
                                 static_cast<int16_t>(r_int(op))));
  stk.osp = op - 2;
  return 0;
}

int zsetscreen(ref* op) {
  float fa[2];
  YV_TRY(real_params(op - 1, 2, fa));
  if (!r_is_array_like(op)) return e_typecheck;
  if (!r_is_proc(op)) return e_invalidaccess;
  if (!es_room(frame_entries + 2)) return e_execstackoverflow;  // frame, first step
  auto* s = static_cast<screen_sampling*>(alloc_get(1, sizeof(screen_sampling), sampling_client));
  if (!s) return e_VMerror;
  int code = yv_lib.screen_init(&s->e, current_graphics_state, fa[0], fa[1]);
  if (code < 0) {
    alloc_free(s, 1, sizeof(screen_sampling), sampling_client);
    return code;
  }
  s->stamp = sampling_stamp;
  ref spot = *op;
  make_tasv(++stk.esp, ta_null_exec, 0, 0);
  *++stk.esp = spot;
  make_tasv(++stk.esp, ta_enum_handle, sizeof(screen_sampling), vm_off(s));
  stk.osp = op - 3;
  return screen_step(stk.osp);
}

void halftone_ops_init() { screen_value_op = op_register_internal(screen_value, "screen_value"); }

}  // namespace

extern const op_def halftone_ops[] = {
    {"0currenthalftonephase", zcurrenthalftonephase},
    {"0currentscreen", zcurrentscreen},
    {"2sethalftonephase", zsethalftonephase},
    {"3setscreen", zsetscreen},
    op_table_end(halftone_ops_init),
};
