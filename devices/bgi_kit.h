// The graphics kit the "bgi" display draws through: hardware detection,
// initialization with a detected or a user-named driver, the screen size,
// solid bars, single pixels and one-pixel lines on a 16-colour frame, and
// closing. Here the "hardware" is a window of the
// screen layer (devices/screen.h): when a window can be had, detection
// finds a VGA at 640 x 480; user drivers cannot be loaded.
#pragma once

#include <cstdint>

enum bgi_driver : int { bgi_detect = 0, bgi_vga = 9, bgi_user = 10 };
constexpr int bgi_vga_hi = 2;  // 640 x 480, 16 colours

enum bgi_result : int { bgi_ok = 0, bgi_not_detected = -2, bgi_file_not_found = -3 };

// The driver and mode of the hardware found; bgi_not_detected as driver
// when there is none.
void bgi_detectgraph(int* driver, int* mode);
// A user driver named name (NAME.BGI in the path given to initgraph) whose
// detection reports mode.
int bgi_installuserdriver(const char* name, int mode);
// Enters graphics mode: 0, or a negative result, also kept for
// bgi_graphresult. driver bgi_detect detects first.
int bgi_initgraph(int* driver, int* mode, const char* path);
int bgi_graphresult();
const char* bgi_grapherrormsg(int result);
void bgi_closegraph();
int bgi_getmaxx();
int bgi_getmaxy();

// Drawing, clipped to the screen; colours are 0..15.
void bgi_bar(int left, int top, int right, int bottom, int color);
void bgi_putpixel(int x, int y, int color);
void bgi_line(int x0, int y0, int x1, int y1, int color);

// What the screen shows at (x, y), 0xRRGGBB, and the colour there (tests).
uint32_t bgi_frame(unsigned x, unsigned y);
int bgi_getpixel(int x, int y);
