// The EGA/VGA display: 16 colours on four bit planes, painted through the
// adapter's registers (devices/vga_adapter.h) the way the hardware wants:
// Set/Reset for solid colours, the function and Map Mask for bitmaps whose
// colours leave pixels alone, write mode 2 for 4-bit pixels. Every partial
// byte is read before it is written, so the latches keep the pixels
// outside Bit Mask. The window of devices/screen.h shows the planes.
#include "devices/ega_vga.h"

#include "devices/screen.h"
#include "devices/vga_adapter.h"

namespace {

vga_adapter adapter;
int remembered_mode = -1;  // the mode found at the first open

yx_device_ega_vga* ega_vga(yx_device* dev) { return reinterpret_cast<yx_device_ega_vga*>(dev); }

const uint8_t right_edge[8] = {0, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE};

// The Bit Mask of byte column bx for a span of pixels [x, x + w).
uint8_t span_mask(int bx, int x, int w) {
  int first = x / 8, last = (x + w - 1) / 8;
  if (first == last) return w == 8 ? 0xFF : static_cast<uint8_t>(right_edge[w] >> (x % 8));
  if (bx == first) return static_cast<uint8_t>(0xFF >> (x % 8));
  if (bx == last) return (x + w) % 8 ? right_edge[(x + w) % 8] : 0xFF;
  return 0xFF;
}

// Declines rectangles that reach outside the screen; 1 when there is
// something to paint, 0 for an empty one.
int check_rect(const yx_device* dev, int x, int y, int w, int h) {
  if (w <= 0 || h <= 0) return 0;
  if (x < 0 || y < 0 || x + w > dev->width || y + h > dev->height) return -1;
  return 1;
}

void write_masked(unsigned offset, uint8_t mask, uint8_t value) {
  adapter.bit_mask = mask;
  vga_read(&adapter, offset);
  vga_write(&adapter, offset, value);
}

void reset_registers() {
  adapter.function = vga_replace;
  adapter.enable_set_reset = 0;
  adapter.bit_mask = 0xFF;
  adapter.map_mask = 0x0F;
  adapter.write_mode = 0;
}

// ---- open, close, colours ----------------------------------------------------------

int ega_vga_open(yx_device* dev) {
  if (remembered_mode < 0) remembered_mode = vga_get_mode(&adapter);
  if (screen_open(dev->name, dev->width, dev->height, ega_vga_frame) < 0) return -1;
  vga_set_mode(&adapter, ega_vga(dev)->video_mode);
  adapter.map_mask = 0xFF;
  return 0;
}

int ega_vga_close(yx_device*) {
  screen_close();
  if (remembered_mode >= 0) vga_set_mode(&adapter, remembered_mode);
  return 0;
}

int ega_vga_flush(yx_device*) {
  screen_refresh();
  return 0;
}

int ega_vga_emit_page(yx_device*) {
  screen_page_shown();
  return 0;
}

// ---- fill_rect ---------------------------------------------------------------------

void fill_span_rows(int x, int y, int w, int h) {
  for (int row = y; row < y + h; ++row) {
    unsigned line = static_cast<unsigned>(row) * vga_bytes_per_line;
    for (int bx = x / 8; bx <= (x + w - 1) / 8; ++bx)
      write_masked(line + static_cast<unsigned>(bx), span_mask(bx, x, w), 0xFF);
  }
}

int ega_vga_fill_rect(yx_device* dev, int x, int y, int w, int h, yx_color_value color) {
  int c = check_rect(dev, x, y, w, h);
  if (c <= 0) return c;
  screen_before_paint(x, y, w, h);
  adapter.set_reset = static_cast<uint8_t>(color);
  adapter.enable_set_reset = 0x0F;
  fill_span_rows(x, y, w, h);
  adapter.enable_set_reset = 0;
  adapter.bit_mask = 0xFF;
  screen_painted();
  return 0;
}

// ---- copy_mono_bits ----------------------------------------------------------------

// The source bits that land in byte column bx of the destination row of a
// copy of w pixels to x; bits outside the copy are 0 (Bit Mask drops them).
uint8_t source_byte(const uint8_t* row, int data_x, int x, int w, int bx) {
  uint8_t v = 0;
  for (int k = 0; k < 8; ++k) {
    int i = bx * 8 + k - x, sx = data_x + i;
    if (i >= 0 && i < w && (row[sx / 8] >> (7 - sx % 8) & 1)) v |= static_cast<uint8_t>(0x80 >> k);
  }
  return v;
}

// One pass over the rectangle with the registers as they are set.
void mono_pass(const uint8_t* data, int data_x, int raster, int x, int y, int w, int h,
               bool inverted) {
  for (int row = 0; row < h; ++row) {
    const uint8_t* src = data + row * raster;
    unsigned line = static_cast<unsigned>(y + row) * vga_bytes_per_line;
    for (int bx = x / 8; bx <= (x + w - 1) / 8; ++bx) {
      uint8_t v = source_byte(src, data_x, x, w, bx);
      write_masked(line + static_cast<unsigned>(bx), span_mask(bx, x, w),
                   inverted ? static_cast<uint8_t>(~v) : v);
    }
  }
}

struct mono_plan {
  uint8_t function, set_reset, enable, map_mask;
  bool inverted;
};

// The register settings of one pass for a colour pair (one of them may be
// transparent); returns the number of passes (0, 1 or 2) written to plan.
int plan_mono(unsigned c0, unsigned c1, bool t0, bool t1, mono_plan plan[2], bool* fill_first) {
  *fill_first = false;
  auto set = [&](int i, uint8_t f, bool inv, uint8_t sr = 0, uint8_t esr = 0, uint8_t mm = 0x0F) {
    plan[i] = {f, sr, esr, mm, inv};
  };
  if (t0 && t1) return 0;
  if (t0) {
    if (c1 == 0) return set(0, vga_and, true), 1;
    if (c1 == 15) return set(0, vga_or, false), 1;
    set(0, vga_and, true);
    set(1, vga_or, false, 0, 0, static_cast<uint8_t>(c1));
    return 2;
  }
  if (c0 == 0 && t1) return set(0, vga_and, false), 1;
  if (c0 == 0 && c1 == 15) return set(0, vga_replace, false), 1;
  if (c0 == 0) return set(0, vga_replace, false, 0, static_cast<uint8_t>(~c1 & 0x0F)), 1;
  if (c0 == 15 && t1) return set(0, vga_or, true), 1;
  if (c0 == 15 && c1 == 0) return set(0, vga_replace, true), 1;
  if (c0 == 15) return set(0, vga_replace, true, 15, static_cast<uint8_t>(c1)), 1;
  if (t1) {
    set(0, vga_and, false);
    set(1, vga_or, true, 0, 0, static_cast<uint8_t>(c0));
    return 2;
  }
  auto same = static_cast<uint8_t>(~(c0 ^ c1) & 0x0F);
  if ((c0 & c1) == c1) return set(0, vga_replace, true, static_cast<uint8_t>(c1), same), 1;
  if ((c0 & c1) == c0) return set(0, vga_replace, false, static_cast<uint8_t>(c0), same), 1;
  *fill_first = true;
  set(0, vga_xor, true, 0, 0, static_cast<uint8_t>(c0 ^ c1));
  return 1;
}

int ega_vga_copy_mono(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                      int w, int h, yx_color_value color0, yx_color_value color1) {
  int c = check_rect(dev, x, y, w, h);
  if (c <= 0) return c;
  mono_plan plan[2];
  bool fill_first;
  int passes = plan_mono(color0 & 0x0F, color1 & 0x0F, color0 == yx_no_color, color1 == yx_no_color,
                         plan, &fill_first);
  if (passes == 0) return 0;
  screen_before_paint(x, y, w, h);
  if (fill_first) ega_vga_fill_rect(dev, x, y, w, h, color1);
  for (int i = 0; i < passes; ++i) {
    adapter.function = plan[i].function;
    adapter.set_reset = plan[i].set_reset;
    adapter.enable_set_reset = plan[i].enable;
    adapter.map_mask = plan[i].map_mask;
    mono_pass(data, data_x, raster, x, y, w, h, plan[i].inverted);
  }
  reset_registers();
  screen_painted();
  return 0;
}

// ---- copy_color_bits ---------------------------------------------------------------

int ega_vga_copy_color(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                       int w, int h) {
  int c = check_rect(dev, x, y, w, h);
  if (c <= 0) return c;
  screen_before_paint(x, y, w, h);
  adapter.write_mode = 2;
  for (int row = 0; row < h; ++row) {
    const uint8_t* src = data + row * raster;
    unsigned line = static_cast<unsigned>(y + row) * vga_bytes_per_line;
    for (int i = 0; i < w; ++i) {
      int sx = data_x + i, px = x + i;
      uint8_t pixel = sx % 2 ? src[sx / 2] & 0x0F : src[sx / 2] >> 4;
      write_masked(line + static_cast<unsigned>(px / 8), static_cast<uint8_t>(0x80 >> (px % 8)),
                   pixel);
    }
  }
  reset_registers();
  screen_painted();
  return 0;
}

// ---- tile_rect ---------------------------------------------------------------------

// Writes the tile over the rectangle on the planes of Map Mask; the tile is
// anchored at the screen origin, so byte column bx takes tile byte
// (bx * 8 mod tile width) / 8.
void tile_pass(const yx_tile* tile, int x, int y, int w, int h, bool inverted) {
  for (int row = y; row < y + h; ++row) {
    const uint8_t* src = tile->bits + (row % tile->height) * tile->raster;
    unsigned line = static_cast<unsigned>(row) * vga_bytes_per_line;
    for (int bx = x / 8; bx <= (x + w - 1) / 8; ++bx) {
      uint8_t v = src[(bx * 8 % tile->width) / 8];
      write_masked(line + static_cast<unsigned>(bx), span_mask(bx, x, w),
                   inverted ? static_cast<uint8_t>(~v) : v);
    }
  }
}

// Planes where the colours agree take Set/Reset; planes only c1 has take
// the tile's bits and planes only c0 has their inverse, each on its own
// pass when both kinds occur (one write cannot give a plane both).
int ega_vga_tile_rect(yx_device* dev, const yx_tile* tile, int x, int y, int w, int h,
                      yx_color_value color0, yx_color_value color1, int phase_x, int phase_y) {
  if (tile->width % 8 || color0 == yx_no_color || color1 == yx_no_color || phase_x || phase_y)
    return -1;
  int c = check_rect(dev, x, y, w, h);
  if (c <= 0) return c;
  screen_before_paint(x, y, w, h);
  auto c0 = static_cast<uint8_t>(color0 & 0x0F), c1 = static_cast<uint8_t>(color1 & 0x0F);
  auto same = static_cast<uint8_t>(~(c0 ^ c1) & 0x0F);
  auto only1 = static_cast<uint8_t>(c1 & ~c0), only0 = static_cast<uint8_t>(c0 & ~c1);
  adapter.set_reset = c0;
  adapter.enable_set_reset = same;
  adapter.map_mask = static_cast<uint8_t>(same | only1);
  tile_pass(tile, x, y, w, h, false);
  if (only0) {
    adapter.enable_set_reset = 0;
    adapter.map_mask = only0;
    tile_pass(tile, x, y, w, h, true);
  }
  reset_registers();
  screen_painted();
  return 0;
}

const yx_device_proc_table ega_vga_procs = {
    ega_vga_open,
    yx_default_initial_matrix,
    ega_vga_flush,
    ega_vga_emit_page,
    ega_vga_close,
    ega_vga_rgb_to_color,
    ega_vga_color_to_rgb,
    ega_vga_fill_rect,
    ega_vga_tile_rect,
    ega_vga_copy_mono,
    ega_vga_copy_color,
    yx_default_stroke_line,
    yx_default_fill_trap,
    yx_default_tile_trap,
    nullptr,
};

constexpr float dpi_480 = 480.0f / 11, dpi_350 = 350.0f / 11;

}  // namespace

yx_color_value ega_vga_rgb_to_color(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  unsigned intensity = (g | (r & b)) & 1;
  return intensity << 3 | (r >= 2) << 2 | (g >= 2) << 1 | (b >= 2);
}

int ega_vga_color_to_rgb(yx_device*, yx_color_value c, uint16_t rgb[3]) {
  uint16_t i = c >> 3 & 1;
  rgb[0] = static_cast<uint16_t>(2 * (c >> 2 & 1) + i);
  rgb[1] = static_cast<uint16_t>(2 * (c >> 1 & 1) + i);
  rgb[2] = static_cast<uint16_t>(2 * (c & 1) + i);
  return 0;
}

uint32_t ega_vga_frame(unsigned x, unsigned y) {
  return vga_palette_rgb(vga_pixel(&adapter, x, y));
}

const vga_adapter* ega_vga_adapter() { return &adapter; }

const yx_device_ega_vga yx_vga_device = {{sizeof(yx_device_ega_vga),
                                          &ega_vga_procs,
                                          "vga",
                                          640,
                                          480,
                                          dpi_480,
                                          dpi_480,
                                          {0, 0, 0, 0},
                                          1,
                                          3,
                                          4,
                                          0},
                                         80,
                                         5,
                                         0,
                                         818,
                                         vga_mode_vga};

const yx_device_ega_vga yx_ega_device = {{sizeof(yx_device_ega_vga),
                                          &ega_vga_procs,
                                          "ega",
                                          640,
                                          350,
                                          dpi_480,
                                          dpi_350,
                                          {0, 0, 0, 0},
                                          1,
                                          3,
                                          4,
                                          0},
                                         80,
                                         5,
                                         0,
                                         818,
                                         vga_mode_ega};
