// The "bgi" display: a screen of whatever size the graphics kit reports,
// learned when the device is opened; colour when the adapter has it.
#pragma once

#include <cstdint>

#include "raster/device.h"

struct yx_device_bgi {
  yx_device common;
  int16_t saved_text_mode;  // the console's mode before graphics, restored on close
};

extern const yx_device_bgi yx_bgi_device;

// The resolution of a screen of that size: the 11-inch page height fills
// the screen, and the pixels' aspect by the number of lines.
void bgi_resolution(int width, int height, float* x_dpi, float* y_dpi);
// The colour of components 0..2 (colour adapters: the 27-entry table;
// others: 15 for any non-zero component), and back.
yx_color_value bgi_rgb_to_color(yx_device* dev, uint16_t r, uint16_t g, uint16_t b);
int bgi_color_to_rgb(yx_device* dev, yx_color_value color, uint16_t rgb[3]);
// The BGIUSER value's form "%x.%s", at most 40 characters: true with the
// mode and the driver name.
bool bgi_parse_user(const char* value, int* mode, char name[41]);
