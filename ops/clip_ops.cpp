// The path enumeration and clipping family: clip, eoclip, clippath,
// initclip, flattenpath, pathbbox, reversepath, pathforall and strokepath.
//
// pathforall keeps its loop on the execution stack: a loop mark, the four
// procedures (move, line, curve, close) and the enumerator. Each step asks
// the enumerator for the next segment, pushes its points and places the
// continuation and a copy of the matching procedure above the frame. The
// enumerator lives in VM and sits in the frame as an empty string without
// access: nothing can be read or written through it, and restore, which
// refuses to drop objects still on the execution stack, cannot free it
// while the loop runs. Since the continuation can be reached by a program
// (through execstack), a step checks the frame and the enumerator's stamp
// before it trusts them.
#include "graphics/clip.h"
#include "graphics/lib_table.h"
#include "graphics/paint.h"
#include "graphics/path_build.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "interp/vm_arena.h"
#include "ops/gstate.h"
#include "ops/op_stack.h"

namespace {

constexpr uint32_t enum_stamp = 0x50454E4D;  // "PENM"
constexpr uint16_t ta_enum_handle = ta(t_string, 0);
constexpr int frame_entries = 6;  // mark, four procedures, enumerator

struct pathforall_enum {
  uint32_t stamp;
  yv_path_enum e;
};

ref pathforall_step_op;

pathforall_enum* frame_enum() {
  ref* top = stk.esp;
  if (top - (frame_entries - 1) < stk.esbot) return nullptr;
  ref* mark = top - (frame_entries - 1);
  if (!r_has_type(mark, t_null) || mark->value != es_mark_loop) return nullptr;
  if (top->type_attrs != ta_enum_handle || top->size != 0 || (top->value & 7) != 0) return nullptr;
  auto* pe = vm_ptr<pathforall_enum>(top->value);
  if (!pe || !vm_contains(pe) || pe->stamp != enum_stamp) return nullptr;
  return pe;
}

void release_enum(pathforall_enum* pe) {
  yv_lib.path_enum_release(&pe->e);
  pe->stamp = 0;
  alloc_free(pe, 1, sizeof(pathforall_enum), "pathforall");
}

int push_points(ref* op, const yv_point* pts, int n) {
  if (!os_room(op, 2 * n)) return e_stackoverflow;
  for (int i = 0; i < n; ++i) {
    make_real(++op, pts[i].x);
    make_real(++op, pts[i].y);
  }
  stk.osp = op;
  return 0;
}

int pathforall_step(ref* op) {
  pathforall_enum* pe = frame_enum();
  if (!pe) return e_unknownerror;
  if (!es_room(2)) return e_execstackoverflow;
  pe->e.state = current_graphics_state;
  yv_point pts[3];
  int kind = yv_lib.path_enum_next(&pe->e, pts);
  if (kind < 0) return kind;
  if (kind == pe_done) {
    release_enum(pe);
    stk.esp -= frame_entries;
    return 1;
  }
  static constexpr int point_count[] = {0, 1, 1, 3, 0};
  YV_TRY(push_points(op, pts, point_count[kind]));
  const ref* proc = stk.esp - (frame_entries - 1) + kind;  // move is the first procedure
  ref body = *proc;
  *++stk.esp = pathforall_step_op;
  *++stk.esp = body;
  return 1;
}

int zclip(ref*) { return yv_lib.clip(current_graphics_state); }
int zclippath(ref*) { return yv_lib.clippath(current_graphics_state); }
int zeoclip(ref*) { return yv_lib.eoclip(current_graphics_state); }
int zflattenpath(ref*) { return yv_lib.flattenpath(current_graphics_state); }
int zinitclip(ref*) { return yv_lib.initclip(current_graphics_state); }

int zpathbbox(ref* op) {
  if (!os_room(op, 4)) return e_stackoverflow;
  float box[4];
  YV_TRY(yv_lib.pathbbox(current_graphics_state, box));
  for (int i = 0; i < 4; ++i) make_real(op + 1 + i, box[i]);
  stk.osp = op + 4;
  return 0;
}

int zpathforall(ref* op) {
  if (op < operand_floor_of(4)) return e_stackunderflow;
  if (!es_room(8)) return e_execstackoverflow;
  auto* pe = static_cast<pathforall_enum*>(alloc_get(1, sizeof(pathforall_enum), "pathforall"));
  if (!pe) return e_VMerror;
  int code = yv_lib.path_enum_init(current_graphics_state, &pe->e);
  if (code < 0) {
    alloc_free(pe, 1, sizeof(pathforall_enum), "pathforall");
    return code;
  }
  pe->stamp = enum_stamp;
  ++stk.esp;
  make_es_mark(stk.esp, es_mark_loop);
  for (int i = 3; i >= 0; --i) *++stk.esp = op[-i];
  ++stk.esp;
  make_tasv(stk.esp, ta_enum_handle, 0, vm_off(pe));
  stk.osp = op - 4;
  return pathforall_step(stk.osp);
}

int zreversepath(ref*) { return yv_lib.reversepath(current_graphics_state); }
int zstrokepath(ref*) { return yv_lib.strokepath(current_graphics_state); }

void clip_ops_init() { pathforall_step_op = op_register_internal(pathforall_step, "pathforall"); }

}  // namespace

extern const op_def clip_ops[] = {
    {"0clip", zclip},
    {"0clippath", zclippath},
    {"0eoclip", zeoclip},
    {"0flattenpath", zflattenpath},
    {"0initclip", zinitclip},
    {"0pathbbox", zpathbbox},
    {"4pathforall", zpathforall},
    {"0reversepath", zreversepath},
    {"0strokepath", zstrokepath},
    op_table_end(clip_ops_init),
};
