// The colour family: setgray, setrgbcolor, sethsbcolor, the colour objects
// (setyvcolor, currentyvcolor), the transfer procedures and the inquiries.
//
// The library keeps the colour as set. Rendering it for the device goes
// through the PostScript transfer procedures, which only the interpreter can
// run: after every change the operator pushes, from the bottom, a finishing
// operator and then each value with its transfer procedure above it (blue,
// green, red for a colour device; gray otherwise), and returns 1. The loop
// pushes each value and runs its procedure on it, so the finishing operator
// finds the transferred values on the operand stack (red deepest) and
// renders them into the device colour without the library's own transfer.
#include "ops/color_ops.h"

#include "graphics/color.h"
#include "graphics/device.h"
#include "graphics/lib_table.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "interp/vm_arena.h"
#include "ops/gstate.h"
#include "ops/op_stack.h"
#include "raster/color_render.h"

namespace {

struct remap_finishers {
  ref gray, rgb;
};
remap_finishers finishers;

// The loop takes the value first (it is pushed as a literal), then runs the
// procedure below it on that value.
void push_es_value(float v, const ref* proc) {
  *++stk.esp = *proc;
  make_real(++stk.esp, v);
}

// Renders `c` (already transferred) into the state's device colour.
int render_transferred(const yv_color* c) {
  yv_state* pgs = current_graphics_state;
  return yx_render_color(c, pgs->device_color, pgs);
}

int remap_gray_finish(ref* op) {
  float v;
  YV_TRY(real_param(op, &v));
  yv_color c;
  yv_lib.color_make_gray(&c, v);
  YV_TRY(render_transferred(&c));
  stk.osp = op - 1;
  return 0;
}

int remap_rgb_finish(ref* op) {
  float v[3];
  YV_TRY(real_params(op, 3, v));
  yv_color c;
  yv_lib.color_make_rgb(&c, v[0], v[1], v[2]);
  YV_TRY(render_transferred(&c));
  stk.osp = op - 3;
  return 0;
}

int push_values(ref* op, const float* v, int n) {
  if (!os_room(op, n)) return e_stackoverflow;
  for (int i = 0; i < n; ++i) make_real(op + 1 + i, v[i]);
  stk.osp = op + n;
  return 0;
}

// A transfer procedure operand: typecheck unless an array, invalidaccess
// unless executable with execute access.
int check_transfer(const ref* r) {
  if (!r_is_array_like(r)) return e_typecheck;
  if (!r_is_proc(r)) return e_invalidaccess;
  return 0;
}

// The operands have been checked and the library took the colour: pop, render.
int popped_remap(ref* op, int count) {
  stk.osp = op - count;
  return transfer_remap();
}

int zcurrentcolorspace(ref* op) {
  uint16_t space;
  yv_lib.currentcolorspace(current_graphics_state, &space);
  ref r;
  make_int(&r, space);
  return push_ref(op, &r);
}

int zcurrentcolortransfer(ref* op) {
  if (!os_room(op, 4)) return e_stackoverflow;
  op[1] = graphics_refs.red_transfer;
  op[2] = graphics_refs.green_transfer;
  op[3] = graphics_refs.blue_transfer;
  op[4] = graphics_refs.gray_transfer;
  stk.osp = op + 4;
  return 0;
}

int zcurrentgray(ref* op) {
  float v = static_cast<float>(yv_lib.currentgray(current_graphics_state));
  return push_values(op, &v, 1);
}

int zcurrentyvcolor(ref* op) {
  if (!os_room(op, 1)) return e_stackoverflow;
  auto* c = static_cast<yv_color*>(alloc_get(1, sizeof(yv_color), "make_color"));
  if (!c) return e_VMerror;
  yv_lib.currentcolor(current_graphics_state, c);
  make_tasv(op + 1, ta_color, 0, vm_off(c));
  stk.osp = op + 1;
  return 0;
}

int zcurrenthsbcolor(ref* op) {
  float v[3];
  yv_lib.currenthsbcolor(current_graphics_state, v);
  return push_values(op, v, 3);
}

int zcurrentrgbcolor(ref* op) {
  float v[3];
  yv_lib.currentrgbcolor(current_graphics_state, v);
  return push_values(op, v, 3);
}

int zcurrenttransfer(ref* op) { return push_ref(op, &graphics_refs.gray_transfer); }

int zsetcolortransfer(ref* op) {
  for (int i = 3; i >= 0; --i) YV_TRY(check_transfer(op - i));
  graphics_refs.red_transfer = op[-3];
  graphics_refs.green_transfer = op[-2];
  graphics_refs.blue_transfer = op[-1];
  graphics_refs.gray_transfer = op[0];
  return popped_remap(op, 4);
}

int zsetgray(ref* op) {
  float g;
  YV_TRY(real_param(op, &g));
  YV_TRY(yv_lib.setgray(current_graphics_state, g));
  color_space_reset();
  return popped_remap(op, 1);
}

int zsetyvcolor(ref* op) {
  if (!r_has_type(op, t_color)) return e_typecheck;
  const auto* c = vm_ptr<yv_color>(op->value);
  if (!c) return e_typecheck;
  YV_TRY(yv_lib.setcolor(current_graphics_state, c));
  color_space_reset();
  return popped_remap(op, 1);
}

// setrgbcolor and sethsbcolor: three numbers handed to a library setter.
int set_three(ref* op, int (*setter)(yv_state*, double, double, double)) {
  float v[3];
  YV_TRY(real_params(op, 3, v));
  YV_TRY(setter(current_graphics_state, v[0], v[1], v[2]));
  color_space_reset();
  return popped_remap(op, 3);
}

int zsethsbcolor(ref* op) { return set_three(op, yv_lib.sethsbcolor); }
int zsetrgbcolor(ref* op) { return set_three(op, yv_lib.setrgbcolor); }

int zsettransfer(ref* op) {
  YV_TRY(check_transfer(op));
  graphics_refs.red_transfer = graphics_refs.green_transfer = graphics_refs.blue_transfer =
      graphics_refs.gray_transfer = *op;
  return popped_remap(op, 1);
}

void color_ops_init() {
  finishers.gray = op_register_internal(remap_gray_finish, "remap_gray_finish");
  finishers.rgb = op_register_internal(remap_rgb_finish, "remap_rgb_finish");
}

}  // namespace

void color_space_reset() {
  make_null(&graphics_refs.color_space);
  graphics_refs.color_value_count = 0;
}

int transfer_remap() {
  yv_state* pgs = current_graphics_state;
  if (yv_lib.device_is_color(pgs)) {
    if (!es_room(7)) return e_execstackoverflow;
    float v[3];
    yv_lib.currentrgbcolor(pgs, v);
    *++stk.esp = finishers.rgb;
    push_es_value(v[2], &graphics_refs.blue_transfer);
    push_es_value(v[1], &graphics_refs.green_transfer);
    push_es_value(v[0], &graphics_refs.red_transfer);
  } else {
    if (!es_room(3)) return e_execstackoverflow;
    *++stk.esp = finishers.gray;
    push_es_value(static_cast<float>(yv_lib.currentgray(pgs)), &graphics_refs.gray_transfer);
  }
  return 1;
}

extern const op_def color_ops[] = {
    {"0.currentcolorspace", zcurrentcolorspace},
    {"0currentcolortransfer", zcurrentcolortransfer},
    {"0currentgray", zcurrentgray},
    {"0currentyvcolor", zcurrentyvcolor},
    {"0currenthsbcolor", zcurrenthsbcolor},
    {"0currentrgbcolor", zcurrentrgbcolor},
    {"0currenttransfer", zcurrenttransfer},
    {"4setcolortransfer", zsetcolortransfer},
    {"1setgray", zsetgray},
    {"1setyvcolor", zsetyvcolor},
    {"3sethsbcolor", zsethsbcolor},
    {"3setrgbcolor", zsetrgbcolor},
    {"1settransfer", zsettransfer},
    op_table_end(color_ops_init),
};
