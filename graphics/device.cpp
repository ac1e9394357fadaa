// The device list and the selection of a graphics state's device.
#include "graphics/device.h"

#include <cstring>

#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/matrix.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/errors.h"

namespace {

constexpr unsigned device_list_capacity = 32;
// One slot more than the capacity leaves room for the terminating null.
yx_device* device_slots[device_list_capacity + 1];

yx_device* arena_copy(const yx_device* prototype) {
  auto* dev = static_cast<yx_device*>(alloc_get(1, prototype->record_size, "yv_device_init"));
  // Copying record_size bytes instead of sizeof(yx_device) keeps the fields that a larger device
  // record holds after the common part.
  if (dev) std::memcpy(dev, prototype, prototype->record_size);
  return dev;
}

// Holds just the terminator, so yv_device_init works, with a count of 0, before a list has been
// handed over.
const yx_device* const no_devices[] = {nullptr};
const yx_device* const* builtin_prototypes = no_devices;

}  // namespace

// ---- the device list ---------------------------------------------------------------

void yv_set_builtin_devices(const yx_device* const* prototypes) { builtin_prototypes = prototypes; }

yv_device_table yv_devices;

int yv_device_init() {
  // The count stays 0 until every copy has succeeded, so after a failure yv_getdevice returns null
  // for every index.
  yv_devices = {nullptr, device_slots, 0};
  yv_devices.null_device = arena_copy(&yv_null_device_prototype);
  if (!yv_devices.null_device) return e_VMerror;
  unsigned n = 0;
  // Prototypes beyond the thirty-second are left out without an error.
  for (const yx_device* const* p = builtin_prototypes; *p && n < device_list_capacity; ++p) {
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
  // Remembered before opening, because only a device opened by this call has its page erased;
  // selecting an already open one keeps what is painted on it.
  bool was_open = dev->opened != 0;
  if (!was_open) {
    YV_TRY(dev->procs->open(dev));
    dev->opened = 1;
  }
  // Both colours go into the binding before the calls below: yv_initclip finds the device there
  // and yv_erasepage paints with the cached white.
  yx_color_value black = dev->procs->rgb_to_color(dev, 0, 0, 0);
  uint16_t m = dev->max_component;
  yx_color_value white = dev->procs->rgb_to_color(dev, m, m, m);
  *pgs->device = {dev, white, black};
  YV_TRY(yv_initmatrix(pgs));
  YV_TRY(yv_initclip(pgs));
  if (!was_open) YV_TRY(yv_erasepage(pgs));
  // The device colour was rendered for the previous device, so it is rendered again for this one.
  return yv_remap_color(pgs);
}

int yv_nulldevice(yv_state* pgs) {
  // The table is set up on first use here; an existing null device is reused.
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
  // Reached only after close succeeds, so a failed close leaves the device marked open and can be
  // tried again.
  dev->opened = 0;
  return 0;
}

int yv_makedevice(yx_device** out, const yx_device* prototype, int width, int height,
                  yv_device_alloc_proc alloc_proc) {
  if (width == 0 || height == 0) return e_rangecheck;
  // The record stores both sizes in 16 bits, so larger values would be cut off by the casts below.
  if (width < 0 || height < 0 || width > 0xFFFF || height > 0xFFFF) return e_rangecheck;
  if (yv_is_image_device(prototype)) return e_typecheck;
  auto* dev = static_cast<yx_device*>(alloc_proc(1, prototype->record_size, "yv_makedevice"));
  if (!dev) return e_VMerror;
  std::memcpy(dev, prototype, prototype->record_size);
  dev->width = static_cast<uint16_t>(width);
  dev->height = static_cast<uint16_t>(height);
  // The prototype may itself be open; clearing the mark makes yv_setdevice open the copy and erase
  // its page.
  dev->opened = 0;
  *out = dev;
  return 0;
}
