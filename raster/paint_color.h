// What the rasterizer paints with: device colour values, tiles, and the
// rendered colour of a graphics state (a pure colour or a two-colour
// halftone tile).
#pragma once

#include <cstdint>

// A device colour; all bits set means transparent (pixels left unchanged).
using yx_color_value = uint32_t;
constexpr yx_color_value yx_no_color = 0xFFFFFFFFu;

// A halftone or pattern bitmap: rows in byte order, most significant bit first.
struct yx_tile {
  uint8_t* bits;
  uint16_t raster;  // bytes per row
  uint16_t width;
  uint16_t height;
};

struct yx_paint_color {
  yx_color_value color0;  // the pure colour, or the colour of the tile's 0 bits
  yx_color_value color1;  // the colour of the tile's 1 bits
  int16_t level;          // 0 pure; > 0 halftone level; < 0 tile of device pixels
  yx_tile* tile;
};
