// The "vga" (640 x 480) and "ega" (640 x 350) displays: 16 colours, a
// letter page's 11-inch height filling the screen.
#pragma once

#include <cstdint>

#include "raster/device.h"

struct vga_adapter;

struct yx_device_ega_vga {
  yx_device common;
  uint16_t bytes_per_line;       // 80
  uint16_t paragraphs_per_line;  // 5
  uint16_t interleave;           // 0: scan lines are not interleaved
  uint16_t max_piece_lines;      // 818
  uint16_t video_mode;           // 0x12 or 0x10
};

extern const yx_device_ega_vga yx_vga_device;
extern const yx_device_ega_vga yx_ega_device;

// colour = 8 I + 4 R + 2 G + B from components 0..3: R, G, B the high bits,
// I the low bit of (g OR (r AND b)); and back.
yx_color_value ega_vga_rgb_to_color(yx_device* dev, uint16_t r, uint16_t g, uint16_t b);
int ega_vga_color_to_rgb(yx_device* dev, yx_color_value color, uint16_t rgb[3]);

// What the screen shows at (x, y), 0xRRGGBB; and the adapter itself (tests).
uint32_t ega_vga_frame(unsigned x, unsigned y);
const vga_adapter* ega_vga_adapter();
