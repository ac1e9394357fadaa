// An EGA/VGA adapter in its 16-colour planar graphics modes, as the display
// driver programs one: four bit planes sharing byte addresses, the
// registers that decide how a written byte changes them, the latches that
// every read loads, and the mode the video services set.
//
// A write in write mode 0 gives each plane enabled by Map Mask either the
// written byte or, where Enable Set/Reset selects the plane, all zeros or
// all ones from Set/Reset; the result is combined with the plane's latch
// by the function (replace, AND, OR, XOR); bits outside Bit Mask keep the
// latch. Write mode 2 takes bit p of the written value as the Set/Reset
// colour of plane p. Pixel x of a line lives in byte x / 8, bit 7 - x % 8.
#pragma once

#include <cstdint>

constexpr int vga_text_mode = 3;
constexpr int vga_mode_ega = 0x10;  // 640 x 350
constexpr int vga_mode_vga = 0x12;  // 640 x 480
constexpr unsigned vga_bytes_per_line = 80;
constexpr unsigned vga_max_lines = 480;

enum vga_function : uint8_t { vga_replace = 0, vga_and = 8, vga_or = 16, vga_xor = 24 };

struct vga_adapter {
  int mode = vga_text_mode;
  uint8_t map_mask = 0x0F;
  uint8_t set_reset = 0;
  uint8_t enable_set_reset = 0;
  uint8_t function = vga_replace;
  uint8_t write_mode = 0;
  uint8_t bit_mask = 0xFF;
  uint8_t latch[4] = {};
  uint8_t planes[4][vga_bytes_per_line * vga_max_lines] = {};
};

// The video services: setting a graphics mode clears the planes.
int vga_get_mode(const vga_adapter* a);
void vga_set_mode(vga_adapter* a, int mode);
// Lines of the current graphics mode (0 in text mode).
unsigned vga_mode_lines(int mode);

// A read of byte offset (line * 80 + byte) loads the four latches.
void vga_read(vga_adapter* a, unsigned offset);
void vga_write(vga_adapter* a, unsigned offset, uint8_t value);

// The 4-bit colour of pixel (x, y).
unsigned vga_pixel(const vga_adapter* a, unsigned x, unsigned y);
// The screen colour of a 4-bit colour under the adapter's default palette,
// as 0xRRGGBB.
uint32_t vga_palette_rgb(unsigned color);
