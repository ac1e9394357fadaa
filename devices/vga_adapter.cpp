/*
 * Plays the adapter's memory path in software: a write merges its byte with the latches under the
 * mask registers, and a pixel is gathered back one bit per plane. The latches carry state between
 * calls, so vga_read at the same offset must precede a vga_write that should preserve masked-out
 * bits. Callers keep offsets below 80 * 480 = 38400, the size of one plane.
 */
#include "devices/vga_adapter.h"

#include <cstring>

int vga_get_mode(const vga_adapter* a) { return a->mode; }

unsigned vga_mode_lines(int mode) {
  return mode == vga_mode_vga ? 480 : mode == vga_mode_ega ? 350 : 0;
}

void vga_set_mode(vga_adapter* a, int mode) {
  a->mode = mode;
  std::memset(a->planes, 0, sizeof a->planes);
}

void vga_read(vga_adapter* a, unsigned offset) {
  for (int p = 0; p < 4; ++p) a->latch[p] = a->planes[p][offset];
}

void vga_write(vga_adapter* a, unsigned offset, uint8_t value) {
  for (int p = 0; p < 4; ++p) {
    if (!(a->map_mask & (1 << p))) continue;
    uint8_t data;
    if (a->write_mode == 2)
      data = value & (1 << p) ? 0xFF : 0x00;
    else if (a->enable_set_reset & (1 << p))
      data = a->set_reset & (1 << p) ? 0xFF : 0x00;
    else
      data = value;
    uint8_t latch = a->latch[p];
    switch (a->function) {
      case vga_and:
        data &= latch;
        break;
      case vga_or:
        data |= latch;
        break;
      case vga_xor:
        data ^= latch;
        break;
      default:
        break;
    }
    // With bit mask 0x0F, data 0xFF and latch 0xA0, the plane receives 0xAF.
    a->planes[p][offset] = static_cast<uint8_t>((data & a->bit_mask) | (latch & ~a->bit_mask));
  }
}

unsigned vga_pixel(const vga_adapter* a, unsigned x, unsigned y) {
  // Pixel (10, 2) is at offset 161, bit 5.
  unsigned offset = y * vga_bytes_per_line + x / 8, bit = 7 - x % 8, c = 0;
  for (int p = 0; p < 4; ++p) c |= ((a->planes[p][offset] >> bit) & 1u) << p;
  return c;
}

// The sixteen colours of the adapter's power-on palette: bits I R G B, low
// intensity 0xAA, high adds 0x55, and brown in place of dark yellow.
uint32_t vga_palette_rgb(unsigned color) {
  unsigned i = color & 8 ? 0x55 : 0;
  unsigned r = (color & 4 ? 0xAA : 0) + i, g = (color & 2 ? 0xAA : 0) + i,
           b = (color & 1 ? 0xAA : 0) + i;
  if (color == 6) g = 0x55;
  return r << 16 | g << 8 | b;
}
