// The built-in device list, which the main program installs before the
// interpreter starts, lists in its usage text and closes at exit.
#include "app/build_variant.h"
#include "app/yv_main.h"
#include "devices/bgi.h"
#include "devices/ega_vga.h"
#include "devices/epson.h"
#include "devices/page_image.h"
#include "devices/paintjet.h"
#include "devices/pcl.h"
#include "graphics/device.h"
#include "graphics/state.h"
#include "ops/gstate.h"

namespace {

// yv and yv60 differ only in these: the Epson vertical resolutions.
const eps_devices epson =
    eps_make_devices(yv_build_variant.epson_low_dpi, yv_build_variant.epson_high_dpi);

// In table order: bgi, vga, ega, the five Epson devices, deskjet, laserjet,
// ljet2p, ljet3, paintjet, then the page-image devices. Each joins here
// with its driver.
const yx_device* const builtin_devices[] = {
    &yx_bgi_device.common,
    &yx_vga_device.common,
    &yx_ega_device.common,
    &epson.eps9.common,
    &epson.eps9draft.common,
    &epson.eps9high.common,
    &epson.eps24.common,
    &epson.eps24draft.common,
    &pcl_deskjet_device.common,
    &pcl_laserjet_device.common,
    &pcl_ljet2p_device.common,
    &pcl_ljet3_device.common,
    &paintjet_device.common,
    // The page-image devices come after every built-in device.
    &page_image_devices[0].page.common,
    &page_image_devices[1].page.common,
    &page_image_devices[2].page.common,
    &page_image_devices[3].page.common,
    &page_image_devices[4].page.common,
    &page_image_devices[5].page.common,
    nullptr,
};

constexpr unsigned max_listed = 32;
const char* device_names[max_listed + 1];

}  // namespace

void yv_install_devices() { yv_set_builtin_devices(builtin_devices); }

const char* const* yv_device_names() {
  unsigned n = 0;
  for (const yx_device* const* p = builtin_devices; *p && n < max_listed; ++p)
    device_names[n++] = (*p)->name;
  device_names[n] = nullptr;
  return device_names;
}

// The arena copies are the devices that get opened; before the interpreter
// is up there are none. The current device may be a copy made by
// makedevice (the -g switch makes one): it is closed too, so that its
// output is finished.
void yv_close_devices() {
  if (current_graphics_state && current_graphics_state->device &&
      current_graphics_state->device->device)
    yv_closedevice(yv_currentdevice(current_graphics_state));
  if (!yv_devices.devices) return;
  for (unsigned i = 0; i < yv_devices.count; ++i) yv_closedevice(yv_devices.devices[i]);
  // Page-image devices made by makedevice and no longer current; then the
  // printers' output, which outlives any one printer device.
  page_image_close_all();
  prn_close_output();
}
