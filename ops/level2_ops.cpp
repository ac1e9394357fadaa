// Level 2 names that need C: the dictionary constructor >>, the real-time clock, the VM mode of
// setglobal/currentglobal, and the colour-space slots of the graphics
// state that the colour-space procedures of yv_level2.ps read and write.
// This table is registered only without -dSTRICT.
#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/gstate.h"
#include "platform/platform.h"

namespace {

// mark key1 value1 ... keyn valuen >> dict: the pairs in order, so that a
// later value of a repeated key wins.
int zdicttomark(ref* op) {
  ref* mark = op;
  while (mark >= stk.osbot && !r_has_type(mark, t_mark)) --mark;
  if (mark < stk.osbot) return e_unmatchedmark;
  auto items = static_cast<unsigned>(op - mark);
  if (items % 2) return e_rangecheck;
  ref dict;
  YV_TRY(dict_create(items / 2, &dict));
  for (ref* pair = mark + 1; pair < op; pair += 2) YV_TRY(dict_put(&dict, pair, pair + 1));
  *mark = dict;
  stk.osp = mark;
  return 0;
}

int zrealtime(ref* op) {
  if (op >= stk.ostop) return e_stackoverflow;
  long days, ms;
  platform_time(&days, &ms);
  uint32_t t = static_cast<uint32_t>(days) * 86400000u + static_cast<uint32_t>(ms);
  make_int(op + 1, static_cast<int32_t>(t & 0x7FFFFFFF));
  stk.osp = op + 1;
  return 0;
}

int zcurrentglobal(ref* op) {
  if (op >= stk.ostop) return e_stackoverflow;
  make_bool(op + 1, alloc_is_global());
  stk.osp = op + 1;
  return 0;
}

int zsetglobal(ref* op) {
  if (!r_has_type(op, t_boolean)) return e_typecheck;
  alloc_set_global(r_bool(op));
  stk.osp = op - 1;
  return 0;
}

// space -> : the space setcolorspace installed; its colour values are cleared.
int zsetcolorspaceref(ref* op) {
  graphics_refs.color_space = *op;
  graphics_refs.color_value_count = 0;
  stk.osp = op - 1;
  return 0;
}

// -> space: the space set by setcolorspace, or null after a device colour setter.
int zcurrentcolorspaceref(ref* op) {
  if (op >= stk.ostop) return e_stackoverflow;
  op[1] = graphics_refs.color_space;
  stk.osp = op + 1;
  return 0;
}

// v1 ... vn n -> : the operands of setcolor, kept for currentcolor.
int zsetcolorvalues(ref* op) {
  if (!r_has_type(op, t_integer)) return e_typecheck;
  int32_t n = r_int(op);
  if (n < 0 || n > static_cast<int32_t>(max_color_values)) return e_rangecheck;
  if (op - n < stk.osbot) return e_stackunderflow;
  for (int32_t i = 0; i < n; ++i) graphics_refs.color_values[i] = op[i - n];
  graphics_refs.color_value_count = static_cast<uint16_t>(n);
  stk.osp = op - n - 1;
  return 0;
}

// -> v1 ... vn
int zcurrentcolorvalues(ref* op) {
  unsigned n = graphics_refs.color_value_count;
  if (op + n > stk.ostop) return e_stackoverflow;
  for (unsigned i = 0; i < n; ++i) op[1 + i] = graphics_refs.color_values[i];
  stk.osp = op + n;
  return 0;
}

ref pattern_name;

// -> pattern true | false: the pattern of the current colour, when the
// current colour space is a Pattern space (fill, eofill and stroke ask on
// every call, so the answer comes without running PostScript).
int zcurrentpattern(ref* op) {
  if (op + 1 >= stk.ostop) return e_stackoverflow;
  const ref& space = graphics_refs.color_space;
  unsigned n = graphics_refs.color_value_count;
  bool found = r_has_type(&space, t_array) && space.size && n &&
               obj_eq(array_elements(&space), &pattern_name) &&
               r_has_type(&graphics_refs.color_values[n - 1], t_dict);
  if (found) op[1] = graphics_refs.color_values[n - 1];
  make_bool(op + 1 + found, found);
  stk.osp = op + 1 + found;
  return 0;
}

void level2_ops_init() { name_enter("Pattern", &pattern_name); }

}  // namespace

extern const op_def level2_ops[] = {
    {"0>>", zdicttomark},
    {"0currentglobal", zcurrentglobal},
    {"0realtime", zrealtime},
    {"1setglobal", zsetglobal},
    {"1.setcolorspaceref", zsetcolorspaceref},
    {"0.currentcolorspaceref", zcurrentcolorspaceref},
    {"1.setcolorvalues", zsetcolorvalues},
    {"0.currentcolorvalues", zcurrentcolorvalues},
    {"0.currentpattern", zcurrentpattern},
    op_table_end(level2_ops_init),
};
