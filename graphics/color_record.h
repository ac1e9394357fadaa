// The colour and halftone records that a graphics state owns.
#pragma once

#include <cstdint>

constexpr uint8_t color_space_gray = 0;
constexpr uint8_t color_space_rgb = 1;
constexpr uint8_t color_gray_valid = 0x80;  // `gray` holds the luminance
constexpr uint8_t color_neutral = 0x01;     // the three components are equal

struct yv_color {
  uint16_t red, green, blue;  // 0 .. 65535
  uint16_t gray;              // valid only with color_gray_valid
  uint8_t space;
  uint8_t flags;
};

struct yv_halftone {
  float frequency;
  float angle;
  uint16_t cell_width;
  uint16_t cell_height;
  void* order;  // sorted samples in tile order
  uint16_t num_samples;
};
