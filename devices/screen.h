// The window in which the screen devices ("bgi", "vga", "ega") show their
// frame. The drivers paint their own frame buffers; the window pulls the
// pixels from the open device's frame procedure when it refreshes: at
// flushpage, when a page is shown, and while drawing goes on (every quarter
// of a second at most). A page shown stays on the screen until a key is
// pressed or the window is clicked, checked when the next page's erasing
// fill arrives; closing the window ends the program.
//
// Without a display (no DISPLAY or WAYLAND_DISPLAY, unless SDL_VIDEODRIVER
// names a driver), or when no window can be made, screen_open fails with a
// one-line message naming the device and the reason.
#pragma once

#include <cstdint>

using screen_frame_proc = uint32_t (*)(unsigned x, unsigned y);  // 0xRRGGBB

struct screen_settings {
  bool report_failure = true;                      // print the message when no window opens
  bool wait_for_key = true;                        // false: pages are shown without waiting
  bool wait_at_end = true;                         // the last page waits when the device closes
  void (*on_window_closed)(int status) = nullptr;  // the program's way out
  // Each shown page is also written through this (page from 1); null: not.
  int (*save_page)(int page, unsigned width, unsigned height, screen_frame_proc frame) = nullptr;
};
extern screen_settings screen_config;

// Every shown page also goes to a PNG file named by name (%d: page number).
void screen_save_pages_to(const char* name);

int screen_open(const char* device_name, int width, int height, screen_frame_proc frame);
void screen_close();
// Shows the frame now.
void screen_refresh();
// Called by the drivers around each drawing request.
void screen_before_paint(int x, int y, int w, int h);
void screen_painted();
// While the program waits for input: the open window is redrawn when
// uncovered and ends the program when closed. False when no window is open.
bool screen_take_events();
// The page is complete (emit_page): shown, and saved when asked.
void screen_page_shown();
