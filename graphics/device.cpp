// Default device procedures, the null device, the device list and the
// selection of a graphics state's device.
#include "graphics/device.h"

#include <cstring>

#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/matrix.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/errors.h"

namespace {

int do_nothing(yx_device*) { return 0; }

int null_fill_rect(yx_device*, int, int, int, int, yx_color_value) { return 0; }
int null_tile_rect(yx_device*, const yx_tile*, int, int, int, int, yx_color_value, yx_color_value,
                   int, int) {
  return 0;
}
int null_copy_mono(yx_device*, const uint8_t*, int, int, int, int, int, int, yx_color_value,
                   yx_color_value) {
  return 0;
}
int null_copy_color(yx_device*, const uint8_t*, int, int, int, int, int, int) { return 0; }
int null_stroke_line(yx_device*, int, int, int, int, yx_color_value) { return 0; }
int null_fill_trap(yx_device*, const yx_trapezoid*) { return 0; }
int null_tile_trap(yx_device*, const yx_trapezoid*, const yx_tile*) { return 0; }

const yx_device_proc_table null_procs = {
    do_nothing,
    yx_default_initial_matrix,
    do_nothing,
    yx_default_emit_page,
    do_nothing,
    yx_default_rgb_to_color,
    yx_default_color_to_rgb,
    null_fill_rect,
    null_tile_rect,
    null_copy_mono,
    null_copy_color,
    null_stroke_line,
    null_fill_trap,
    null_tile_trap,
};

constexpr unsigned device_list_capacity = 32;
yx_device* device_slots[device_list_capacity + 1];

yx_device* arena_copy(const yx_device* prototype) {
  auto* dev = static_cast<yx_device*>(alloc_get(1, prototype->record_size, "yv_device_init"));
  if (dev) std::memcpy(dev, prototype, prototype->record_size);
  return dev;
}

}  // namespace

// ---- default procedures ------------------------------------------------------------

int yx_default_initial_matrix(yx_device* dev, yv_matrix* out) {
  yv_make_identity(out);
  mset(out->xx, dev->x_dpi / 72.0);
  mset(out->yy, -dev->y_dpi / 72.0);
  mset(out->ty, dev->height);
  return 0;
}

int yx_default_flush(yx_device*) { return 0; }

int yx_default_emit_page(yx_device* dev) { return dev->procs->flush(dev); }

yx_color_value yx_default_rgb_to_color(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  uint16_t m = r > g ? r : g;
  return m > b ? m : b;
}

int yx_default_color_to_rgb(yx_device*, yx_color_value color, uint16_t rgb[3]) {
  rgb[0] = rgb[1] = rgb[2] = static_cast<uint16_t>(color);
  return 0;
}

int yx_default_stroke_line(yx_device*, int, int, int, int, yx_color_value) { return -1; }
int yx_default_fill_trap(yx_device*, const yx_trapezoid*) { return -1; }
int yx_default_tile_trap(yx_device*, const yx_trapezoid*, const yx_tile*) { return -1; }

// ---- the device list ---------------------------------------------------------------

const yx_device yv_null_device_prototype = {
    sizeof(yx_device), &null_procs, "null", 0, 0, 72, 72, {0, 0, 0, 0}, 0, 1, 1, 1,
};

// In table order: bgi, vga, ega, the five Epson devices, deskjet, laserjet,
// ljet2p, ljet3, paintjet. Each joins here with its driver; none is built
// yet, so the table is empty and getdevice finds nothing.
const yx_device* const yv_builtin_devices[] = {nullptr};

yv_device_table yv_devices;

int yv_device_init() {
  yv_devices = {nullptr, device_slots, 0};
  yv_devices.null_device = arena_copy(&yv_null_device_prototype);
  if (!yv_devices.null_device) return e_VMerror;
  unsigned n = 0;
  for (const yx_device* const* p = yv_builtin_devices; *p && n < device_list_capacity; ++p) {
    device_slots[n] = arena_copy(*p);
    if (!device_slots[n]) return e_VMerror;
    ++n;
  }
  device_slots[n] = nullptr;
  yv_devices.count = n;
  return 0;
}

// ---- operations ------------------------------------------------------------------

yx_device* yv_getdevice(int index) {
  if (index < 0 || static_cast<unsigned>(index) >= yv_devices.count) return nullptr;
  return yv_devices.devices[index];
}

yx_device* yv_currentdevice(const yv_state* pgs) { return pgs->device->device; }

const char* yv_devicename(const yx_device* dev) { return dev->name; }

int yv_setdevice(yv_state* pgs, yx_device* dev) {
  bool was_open = dev->opened != 0;
  if (!was_open) {
    YV_TRY(dev->procs->open(dev));
    dev->opened = 1;
  }
  yx_color_value black = dev->procs->rgb_to_color(dev, 0, 0, 0);
  uint16_t m = dev->max_component;
  yx_color_value white = dev->procs->rgb_to_color(dev, m, m, m);
  *pgs->device = {dev, white, black};
  YV_TRY(yv_initmatrix(pgs));
  YV_TRY(yv_initclip(pgs));
  if (!was_open) YV_TRY(yv_erasepage(pgs));
  return yv_remap_color(pgs);
}

int yv_nulldevice(yv_state* pgs) {
  if (!yv_devices.null_device) YV_TRY(yv_device_init());
  return yv_setdevice(pgs, yv_devices.null_device);
}

int yv_erasepage(yv_state* pgs) {
  yx_device* dev = pgs->device->device;
  return dev->procs->fill_rect(dev, 0, 0, dev->width, dev->height, pgs->device->white);
}

void yv_use_null_device(yv_state* pgs) { pgs->device->device = yv_devices.null_device; }

int yv_device_is_color(const yv_state* pgs) { return pgs->device->device->color_capable ? 1 : 0; }

int yv_is_image_device(const yx_device* dev) {
  return dev->name && std::strncmp(dev->name, "image(", 6) == 0 ? 1 : 0;
}

int yv_deviceparams(yx_device* dev, yv_matrix* out, int* width, int* height) {
  YV_TRY(dev->procs->initial_matrix(dev, out));
  *width = dev->width;
  *height = dev->height;
  return 0;
}

int yv_flushpage(yv_state* pgs) {
  yx_device* dev = pgs->device->device;
  return dev->procs->flush(dev);
}

int yv_copypage(yv_state* pgs) {
  yx_device* dev = pgs->device->device;
  return dev->procs->emit_page(dev);
}

int yv_closedevice(yx_device* dev) {
  if (!dev->opened) return 0;
  YV_TRY(dev->procs->close(dev));
  dev->opened = 0;
  return 0;
}

int yv_makedevice(yx_device** out, const yx_device* prototype, int width, int height,
                  yv_device_alloc_proc alloc_proc) {
  if (width == 0 || height == 0) return e_rangecheck;
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return e_rangecheck;
  if (yv_is_image_device(prototype)) return e_typecheck;
  auto* dev = static_cast<yx_device*>(alloc_proc(1, prototype->record_size, "yv_makedevice"));
  if (!dev) return e_VMerror;
  std::memcpy(dev, prototype, prototype->record_size);
  dev->width = static_cast<uint16_t>(width);
  dev->height = static_cast<uint16_t>(height);
  dev->opened = 0;
  *out = dev;
  return 0;
}
