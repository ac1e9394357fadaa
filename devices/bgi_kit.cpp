/*
 * Keeps a 640 x 480 frame of 16-colour pixels in memory and shows it in a window. Initialization
 * opens the window with bgi_frame as its pixel source; the drawing calls then change only the
 * frame, and bgi_frame turns its colour numbers into RGB. The last initialization result is held
 * in the shared state until bgi_graphresult takes it.
 */
#include "devices/bgi_kit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "devices/screen.h"
#include "devices/vga_adapter.h"

namespace {

constexpr int vga_width = 640, vga_height = 480;

struct kit_state {
  int result = bgi_ok;
  bool user_driver = false;
  bool graphics = false;
  // One colour number per byte, row by row: pixel (3, 2) is at 2 * 640 + 3 = 1283.
  uint8_t pixels[vga_width * vga_height] = {};
};
kit_state kit;

bool inside(int x, int y) { return x >= 0 && y >= 0 && x < vga_width && y < vga_height; }

}  // namespace

void bgi_detectgraph(int* driver, int* mode) {
  // The window is the adapter: whether one can be made is learned when
  // graphics mode is entered; detection reports what it would be.
  *driver = bgi_vga;
  *mode = bgi_vga_hi;
}

int bgi_installuserdriver(const char*, int) {
  kit.user_driver = true;
  return bgi_user;
}

int bgi_initgraph(int* driver, int* mode, const char*) {
  // Tested before detection, so an installed user driver fails even when driver is bgi_detect.
  if (kit.user_driver) return kit.result = bgi_file_not_found;
  if (*driver == bgi_detect) bgi_detectgraph(driver, mode);
  if (*driver != bgi_vga) return kit.result = bgi_not_detected;
  if (screen_open("bgi", vga_width, vga_height, bgi_frame) < 0)
    return kit.result = bgi_not_detected;
  std::memset(kit.pixels, 0, sizeof kit.pixels);
  // Set only once the window is open, so bgi_closegraph never closes one that was not opened.
  kit.graphics = true;
  return kit.result = bgi_ok;
}

int bgi_graphresult() {
  int r = kit.result;
  // Reading clears the code; a second call returns bgi_ok.
  kit.result = bgi_ok;
  return r;
}

const char* bgi_grapherrormsg(int result) {
  switch (result) {
    case bgi_ok:
      return "No error";
    case bgi_not_detected:
      return "Graphics hardware not detected";
    case bgi_file_not_found:
      return "Device driver file not found";
    default:
      return "Graphics error";
  }
}

void bgi_closegraph() {
  if (!kit.graphics) return;
  kit.graphics = false;
  kit.user_driver = false;
  screen_close();
}

int bgi_getmaxx() { return vga_width - 1; }
int bgi_getmaxy() { return vga_height - 1; }

void bgi_bar(int left, int top, int right, int bottom, int color) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, vga_width - 1);
  bottom = std::min(bottom, vga_height - 1);
  // A bar wholly off one side ends up with left > right, and the test keeps a negative width from
  // becoming a huge size_t.
  for (int y = top; y <= bottom; ++y)
    if (left <= right)
      std::memset(kit.pixels + y * vga_width + left, color & 15,
                  static_cast<size_t>(right - left + 1));
}

void bgi_putpixel(int x, int y, int color) {
  if (inside(x, y)) kit.pixels[y * vga_width + x] = static_cast<uint8_t>(color & 15);
}

int bgi_getpixel(int x, int y) { return inside(x, y) ? kit.pixels[y * vga_width + x] : 0; }

// Bresenham: every pixel of the line from one end to the other, both ends
// included.
void bgi_line(int x0, int y0, int x1, int y1, int color) {
  int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
  int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1, err = dx + dy;
  for (;;) {
    bgi_putpixel(x0, y0, color);
    if (x0 == x1 && y0 == y1) return;
    int e2 = 2 * err;
    // Both tests use the e2 taken before err changes, so one pass can step diagonally. From (0, 0)
    // to (3, 1) the pixels are (0, 0), (1, 0), (2, 1), (3, 1).
    if (e2 >= dy) err += dy, x0 += sx;
    if (e2 <= dx) err += dx, y0 += sy;
  }
}

uint32_t bgi_frame(unsigned x, unsigned y) {
  // No bounds check here: x must be below 640 and y below 480.
  return vga_palette_rgb(kit.pixels[y * vga_width + x]);
}
