// The BGI display: the device procedures become the graphics kit's bars,
// pixels and lines (devices/bgi_kit.h); bitmaps are copied pixel by pixel.
// The kit here detects only a VGA-class screen (a window), so the
// adapter-specific start-up paths of other adapters have nothing to run on;
// the resolution rule covers every screen size all the same.
#include "devices/bgi.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "devices/bgi_kit.h"
#include "devices/screen.h"
#include "interp/errors.h"
#include "raster/draw.h"

namespace {

constexpr int16_t console_text_mode = 3;
// Stands for the text mode in force: bgi_open saves it in the device record and bgi_close puts it
// back.
int16_t console_mode = console_text_mode;

// Indexed by 9r + 3g + b with components 0 to 2, so the highest index is 26 and a larger component
// could read past the end. Components (2, 0, 1) give index 19, colour 13.
const uint8_t color_table[27] = {0, 1,  9,  2,  3,  11, 10, 11, 11, 4,  5,  13, 6, 7,
                                 9, 14, 14, 15, 12, 13, 13, 14, 14, 13, 14, 14, 15};

yx_device_bgi* bgi(yx_device* dev) { return reinterpret_cast<yx_device_bgi*>(dev); }

[[noreturn]] void start_up_failure(const char* message) {
  std::fputs(message, stderr);
  fatal_exit(1);
}

// Graphics with the user driver named by BGIUSER, or the detected one.
int enter_graphics() {
  // With BGIUSER set, driver stays bgi_detect and the installed driver decides what bgi_initgraph
  // returns; a malformed value ends the process.
  const char* user = std::getenv("BGIUSER");
  const char* path = std::getenv("BGIPATH");
  if (!path) path = "";
  int driver = bgi_detect, mode = 0;
  if (user) {
    char name[41];
    if (!bgi_parse_user(user, &mode, name)) start_up_failure("BGIUSER not in form nn.dname.\n");
    bgi_installuserdriver(name, mode);
  } else {
    bgi_detectgraph(&driver, &mode);
    if (driver < 0) return bgi_not_detected;
  }
  return bgi_initgraph(&driver, &mode, path) < 0 ? bgi_graphresult() : 0;
}

// Only a missing screen returns -1; other failures print the kit's message and end the process.
// Size and resolution can be read from the kit only once graphics mode is entered.
int bgi_open(yx_device* dev) {
  bgi(dev)->saved_text_mode = console_mode;
  int result = enter_graphics();
  if (result == bgi_not_detected) return -1;  // the screen layer said why
  if (result < 0) {
    std::fprintf(stderr, "Error initializing BGI driver: %s\n", bgi_grapherrormsg(result));
    fatal_exit(1);
  }
  dev->width = static_cast<uint16_t>(bgi_getmaxx() + 1);
  dev->height = static_cast<uint16_t>(bgi_getmaxy() + 1);
  bgi_resolution(dev->width, dev->height, &dev->x_dpi, &dev->y_dpi);
  dev->color_capable = 1;  // the kit's drivers here are EGA/VGA class
  dev->depth = 4;
  dev->max_component = 2;
  return 0;
}

int bgi_close(yx_device* dev) {
  bgi_closegraph();
  console_mode = bgi(dev)->saved_text_mode;
  return 0;
}

int bgi_fill_rect(yx_device*, int x, int y, int w, int h, yx_color_value c) {
  if (w <= 0 || h <= 0) return 0;
  screen_before_paint(x, y, w, h);
  // The bar includes its right and bottom edges, hence the minus one: x 10 with w 5 covers 10 to
  // 14.
  bgi_bar(x, y, x + w - 1, y + h - 1, static_cast<int>(c));
  screen_painted();
  return 0;
}

int bgi_copy_mono(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y, int w,
                  int h, yx_color_value c0, yx_color_value c1) {
  if (c0 == yx_no_color && c1 == yx_no_color) return 0;
  // With two real colours the rectangle is filled with c0 first, so the loop draws only the 1
  // bits; with one transparent, it draws only the other's bits.
  if (c0 != yx_no_color && c1 != yx_no_color) bgi_fill_rect(dev, x, y, w, h, c0);
  for (int row = 0; row < h; ++row) {
    const uint8_t* src = data + row * raster;
    for (int i = 0; i < w; ++i) {
      int sx = data_x + i;
      // The leftmost pixel is the high bit: sx 10 is bit 5 of byte 1.
      bool one = src[sx / 8] >> (7 - sx % 8) & 1;
      if (one && c1 != yx_no_color)
        bgi_putpixel(x + i, y + row, static_cast<int>(c1));
      else if (!one && c0 != yx_no_color && c1 == yx_no_color)
        bgi_putpixel(x + i, y + row, static_cast<int>(c0));
    }
  }
  screen_painted();
  return 0;
}

int bgi_copy_color(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y, int w,
                   int h) {
  if (!dev->color_capable) return bgi_copy_mono(dev, data, data_x, raster, x, y, w, h, 0, 15);
  for (int row = 0; row < h; ++row) {
    const uint8_t* src = data + row * raster;
    for (int i = 0; i < w; ++i) {
      int sx = data_x + i;
      // Two pixels share a byte, the even one in the high four bits.
      bgi_putpixel(x + i, y + row, sx % 2 ? src[sx / 2] & 0x0F : src[sx / 2] >> 4);
    }
  }
  screen_painted();
  return 0;
}

int bgi_tile_rect(yx_device* dev, const yx_tile* tile, int x, int y, int w, int h,
                  yx_color_value c0, yx_color_value c1, int phase_x, int phase_y) {
  if (c0 != yx_no_color && c1 != yx_no_color) {
    bgi_fill_rect(dev, x, y, w, h, c0);
    // c0 is already painted, so the default procedure gets it as transparent and has only c1 left
    // to paint.
    c0 = yx_no_color;
  }
  return yx_tile_rect_default(dev, tile, x, y, w, h, c0, c1, phase_x, phase_y);
}

int bgi_stroke_line(yx_device*, int x0, int y0, int x1, int y1, yx_color_value c) {
  bgi_line(x0, y0, x1, y1, static_cast<int>(c));
  screen_painted();
  return 0;
}

int bgi_flush(yx_device*) {
  screen_refresh();
  return 0;
}

int bgi_emit_page(yx_device*) {
  screen_page_shown();
  return 0;
}

// Filled by position, so the entries must keep the order of yx_device_proc_table's members.
const yx_device_proc_table bgi_procs = {
    bgi_open,
    yx_default_initial_matrix,
    bgi_flush,
    bgi_emit_page,
    bgi_close,
    bgi_rgb_to_color,
    bgi_color_to_rgb,
    bgi_fill_rect,
    bgi_tile_rect,
    bgi_copy_mono,
    bgi_copy_color,
    bgi_stroke_line,
    yx_default_fill_trap,
    yx_default_tile_trap,
    nullptr,
};

}  // namespace

void bgi_resolution(int width, int height, float* x_dpi, float* y_dpi) {
  double factor = height == 200 || height == 400 ? 2.2727273 : height == 350 ? 1.3714286 : 1.0;
  // Integer division, so only a screen at least twice as wide as tall is doubled: 640 x 200 gives
  // 3, factor 4.545 and about 82.6 by 18.2 dpi, while 640 x 350 gives 1.
  if (width / height > 1) factor *= 2;
  *y_dpi = static_cast<float>(height / 11.0);
  *x_dpi = static_cast<float>(height * factor / 11.0);
}

yx_color_value bgi_rgb_to_color(yx_device* dev, uint16_t r, uint16_t g, uint16_t b) {
  if (!dev->color_capable) return r || g || b ? 15 : 0;
  return color_table[9 * r + 3 * g + b];
}

int bgi_color_to_rgb(yx_device*, yx_color_value c, uint16_t rgb[3]) {
  // Bit 3 lifts the components that are on from 1 to 2. Colour 8 has none on and gives (0, 0, 0),
  // so it does not map back to itself.
  uint16_t a = c & 8 ? 2 : 1;
  rgb[0] = c & 4 ? a : 0;
  rgb[1] = c & 2 ? a : 0;
  rgb[2] = c & 1 ? a : 0;
  return 0;
}

bool bgi_parse_user(const char* value, int* mode, char name[41]) {
  if (std::strlen(value) > 40) return false;
  unsigned m;
  int used = 0;
  // %n is not counted in the result and is stored only after the dot matches, so used stays 0 for
  // "2". "2.vga" gives mode 2, used 2 and name "vga"; "2." fails for its empty name. The mode is
  // hexadecimal.
  if (std::sscanf(value, "%x.%n", &m, &used) != 1 || used == 0 || !value[used]) return false;
  std::strcpy(name, value + used);
  *mode = static_cast<int>(m);
  return true;
}

// Size and resolution stay zero until bgi_open writes them through its device pointer, which must
// therefore point to a writable copy of this constant record.
const yx_device_bgi yx_bgi_device = {
    {sizeof(yx_device_bgi), &bgi_procs, "bgi", 0, 0, 0, 0, {0, 0, 0, 0}, 0, 1, 1, 0},
    console_text_mode};
