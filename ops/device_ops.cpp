// The device family: selecting, inquiring, making and emptying devices, and
// reading scan lines of image devices. A device object is a ref of type
// device whose value is the arena offset of a yx_device record; records
// made here come from the VM allocator, so restore reclaims them with the
// rest of the VM made after a save.
#include <cstring>

#include "graphics/color.h"
#include "graphics/device.h"
#include "graphics/lib_table.h"
#include "graphics/matrix.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "interp/vm_arena.h"
#include "ops/gstate.h"
#include "ops/op_stack.h"

namespace {

constexpr int max_image_colors = 256;

inline yx_device* device_of(const ref* r) { return vm_ptr<yx_device>(r->value); }

inline void make_device_ref(ref* r, yx_device* dev) { make_tasv(r, ta_device, 0, vm_off(dev)); }

inline bool is_dimension(const ref* r) { return r_int(r) >= 0 && r_int(r) <= 32767; }

int zcopypage(ref*) { return yv_lib.copypage(current_graphics_state); }

int zflushpage(ref*) { return yv_lib.flushpage(current_graphics_state); }

int znulldevice(ref*) {
  yv_lib.nulldevice(current_graphics_state);
  return 0;
}

int zcurrentdevice(ref* op) {
  if (!os_room(op, 1)) return e_stackoverflow;
  make_device_ref(op + 1, yv_lib.currentdevice(current_graphics_state));
  stk.osp = op + 1;
  return 0;
}

int zdevicename(ref* op) {
  if (!r_has_type(op, t_device)) return e_typecheck;
  ref name;
  YV_TRY(string_from_text(yv_lib.devicename(device_of(op)), &name, "devicename"));
  *op = name;
  return 0;
}

// device matrix -> mark matrix width height
int zdeviceparams(ref* op) {
  YV_TRY(write_matrix(op));
  if (!r_has_type(op - 1, t_device)) return e_typecheck;
  if (!os_room(op, 2)) return e_stackoverflow;
  yv_matrix m;
  int width, height;
  YV_TRY(yv_lib.deviceparams(device_of(op - 1), &m, &width, &height));
  YV_TRY(matrix_operand_prepare(op));
  matrix_operand_store(op, &m);
  make_mark(op - 1);
  make_int(op + 1, width);
  make_int(op + 2, height);
  stk.osp = op + 2;
  return 0;
}

int zgetdevice(ref* op) {
  if (!r_has_type(op, t_integer)) return e_typecheck;
  if (r_int(op) < -32768 || r_int(op) > 32767) return e_rangecheck;
  yx_device* dev = yv_lib.getdevice(r_int(op));
  if (!dev) return e_rangecheck;
  make_device_ref(op, dev);
  return 0;
}

int zsetdevice(ref* op) {
  if (!r_has_type(op, t_device)) return e_typecheck;
  YV_TRY(yv_lib.setdevice(current_graphics_state, device_of(op)));
  stk.osp = op - 1;
  return 0;
}

// device y string -> substring
int zcopyscanlines(ref* op) {
  if (!r_has_type(op - 2, t_device)) return e_typecheck;
  yx_device* dev = device_of(op - 2);
  if (!r_has_type(op - 1, t_integer)) return e_typecheck;
  if (r_int(op - 1) < 0 || r_int(op - 1) >= dev->height) return e_rangecheck;
  if (!r_has_type(op, t_string)) return e_typecheck;
  if (!r_writable(op)) return e_invalidaccess;
  unsigned lines, bytes;
  if (yv_lib.copyscanlines(dev, r_int(op - 1), str_bytes(op), op->size, &lines, &bytes) < 0)
    return e_typecheck;
  op[-2] = *op;
  op[-2].size = static_cast<uint16_t>(bytes);
  op[-2].type_attrs |= a_marker;
  stk.osp = op - 2;
  return 0;
}

// device matrix width height -> device'
int zmakedevice(ref* op) {
  if (!r_has_type(op - 3, t_device) || !r_has_type(op - 1, t_integer) || !r_has_type(op, t_integer))
    return e_typecheck;
  if (!is_dimension(op - 1) || !is_dimension(op)) return e_rangecheck;
  yv_matrix unused;  // read for its checks; the copy keeps its own matrix
  YV_TRY(matrix_operand_read(op - 2, &unused));
  yx_device* dev;
  YV_TRY(yv_lib.makedevice(&dev, device_of(op - 3), r_int(op - 1), r_int(op), alloc_get));
  make_device_ref(op - 3, dev);
  stk.osp = op - 3;
  return 0;
}

// The palette's colour objects as r, g, b floats.
int read_palette(const ref* palette, float* out) {
  const ref* e = array_elements(palette);
  for (unsigned i = 0; i < palette->size; ++i) {
    if (!r_has_type(&e[i], t_color)) return e_typecheck;
    yv_lib.color_components(vm_ptr<yv_color>(e[i].value), out + 3 * i);
  }
  return 0;
}

// matrix width height palette -> device
int zmakeimagedevice(ref* op) {
  if (!r_has_type(op - 2, t_integer) || !r_has_type(op - 1, t_integer)) return e_typecheck;
  int count;
  if (r_has_type(op, t_null))
    count = -24;
  else if (r_has_type(op, t_array))
    count = op->size;
  else
    return e_typecheck;
  if (!is_dimension(op - 2) || !is_dimension(op - 1) || count > max_image_colors)
    return e_rangecheck;
  yv_matrix m;
  YV_TRY(matrix_operand_read(op - 3, &m));
  float palette[max_image_colors * 3];
  if (count > 0) YV_TRY(read_palette(op, palette));
  yx_device* dev;
  YV_TRY(yv_lib.makeimagedevice(&dev, &m, r_int(op - 2), r_int(op - 1), palette, count, alloc_get,
                                alloc_free));
  make_device_ref(op - 3, dev);
  stk.osp = op - 3;
  return 0;
}

}  // namespace

extern const op_def device_ops[] = {
    {"0copypage", zcopypage},
    {"3copyscanlines", zcopyscanlines},
    {"0currentdevice", zcurrentdevice},
    {"1devicename", zdevicename},
    {"1deviceparams", zdeviceparams},
    {"0flushpage", zflushpage},
    {"1getdevice", zgetdevice},
    {"4makedevice", zmakedevice},
    {"4makeimagedevice", zmakeimagedevice},
    {"0nulldevice", znulldevice},
    {"1setdevice", zsetdevice},
    op_table_end(),
};
