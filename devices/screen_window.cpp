// The screen window through SDL2: a window of the device's size whose
// surface is filled from the device's frame procedure.
//
// SDL2 and the dozens of libraries behind it (X11, Wayland, sound) are
// loaded only when a screen opens: linked into the program they would cost
// every run, also those that never show a window, several milliseconds of
// start-up in the dynamic loader.
#include <SDL2/SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

#include "devices/screen.h"

screen_settings screen_config;

namespace {

// The SDL2 functions the window uses, found when the library is loaded.
struct sdl_library {
  bool loaded = false;
  decltype(&::SDL_InitSubSystem) InitSubSystem;
  decltype(&::SDL_QuitSubSystem) QuitSubSystem;
  decltype(&::SDL_GetError) GetError;
  decltype(&::SDL_CreateWindow) CreateWindow;
  decltype(&::SDL_DestroyWindow) DestroyWindow;
  decltype(&::SDL_GetWindowSurface) GetWindowSurface;
  decltype(&::SDL_LockSurface) LockSurface;
  decltype(&::SDL_UnlockSurface) UnlockSurface;
  decltype(&::SDL_MapRGB) MapRGB;
  decltype(&::SDL_UpdateWindowSurface) UpdateWindowSurface;
  decltype(&::SDL_GetTicks) GetTicks;
  decltype(&::SDL_PollEvent) PollEvent;
  decltype(&::SDL_WaitEvent) WaitEvent;
};
sdl_library sdl;

template <typename F>
bool find(void* handle, const char* name, F* out) {
  *out = reinterpret_cast<F>(dlsym(handle, name));
  return *out != nullptr;
}

// Null when the library is there, else why not.
const char* load_sdl() {
  if (sdl.loaded) return nullptr;
  void* h = dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!h) return "the SDL2 library (libsdl2-2.0-0) is not installed";
  bool ok =
      find(h, "SDL_InitSubSystem", &sdl.InitSubSystem) &&
      find(h, "SDL_QuitSubSystem", &sdl.QuitSubSystem) && find(h, "SDL_GetError", &sdl.GetError) &&
      find(h, "SDL_CreateWindow", &sdl.CreateWindow) &&
      find(h, "SDL_DestroyWindow", &sdl.DestroyWindow) &&
      find(h, "SDL_GetWindowSurface", &sdl.GetWindowSurface) &&
      find(h, "SDL_LockSurface", &sdl.LockSurface) &&
      find(h, "SDL_UnlockSurface", &sdl.UnlockSurface) && find(h, "SDL_MapRGB", &sdl.MapRGB) &&
      find(h, "SDL_UpdateWindowSurface", &sdl.UpdateWindowSurface) &&
      find(h, "SDL_GetTicks", &sdl.GetTicks) && find(h, "SDL_PollEvent", &sdl.PollEvent) &&
      find(h, "SDL_WaitEvent", &sdl.WaitEvent);
  if (!ok) return "the SDL2 library lacks a function the window needs";
  sdl.loaded = true;
  return nullptr;
}

constexpr Uint32 refresh_interval_ms = 250;

struct window_state {
  SDL_Window* window = nullptr;
  screen_frame_proc frame = nullptr;
  int width = 0, height = 0;
  Uint32 last_refresh = 0;
  bool page_waiting = false;  // a shown page waits for a key before it is erased
  bool drawn = false;         // painted since the last page was shown
  int pages = 0;
};
window_state win;

bool display_available() {
  if (std::getenv("SDL_VIDEODRIVER")) return true;
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (wayland && *wayland);
}

int fail(const char* device_name, const char* reason) {
  if (screen_config.report_failure)
    std::fprintf(stderr, "yv: cannot open the %s screen: %s; using the null device\n", device_name,
                 reason);
  return -1;
}

// A key, a click or the window's closing; false after the window went away.
bool handle_event(const SDL_Event& e, bool* answered) {
  switch (e.type) {
    case SDL_QUIT:  // the window was closed: nothing is left to wait for
      win.page_waiting = win.drawn = false;
      screen_close();
      if (screen_config.on_window_closed) screen_config.on_window_closed(0);
      std::exit(0);
    case SDL_KEYDOWN:
    case SDL_MOUSEBUTTONDOWN:
      *answered = true;
      return true;
    case SDL_WINDOWEVENT:
      if (e.window.event == SDL_WINDOWEVENT_EXPOSED) screen_refresh();
      return true;
    default:
      return true;
  }
}

void pump_events() {
  SDL_Event e;
  bool answered = false;
  while (sdl.PollEvent(&e)) handle_event(e, &answered);
}

void wait_for_answer() {
  screen_refresh();
  bool answered = false;
  SDL_Event e;
  while (!answered && sdl.WaitEvent(&e)) handle_event(e, &answered);
}

}  // namespace

int screen_open(const char* device_name, int width, int height, screen_frame_proc frame) {
  if (win.window) screen_close();
  if (!display_available()) return fail(device_name, "no display (DISPLAY is not set)");
  if (const char* why = load_sdl()) return fail(device_name, why);
  if (sdl.InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(device_name, sdl.GetError());
  char title[64];
  std::snprintf(title, sizeof title, "Yarvel: %s", device_name);
  win.window =
      sdl.CreateWindow(title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height, 0);
  if (!win.window) {
    int code = fail(device_name, sdl.GetError());
    sdl.QuitSubSystem(SDL_INIT_VIDEO);
    return code;
  }
  win.frame = frame;
  win.width = width;
  win.height = height;
  win.page_waiting = win.drawn = false;
  win.pages = 0;
  return 0;
}

void screen_close() {
  if (!win.window) return;
  if (screen_config.wait_at_end && screen_config.wait_for_key && (win.drawn || win.page_waiting))
    wait_for_answer();
  sdl.DestroyWindow(win.window);
  win.window = nullptr;
  sdl.QuitSubSystem(SDL_INIT_VIDEO);
}

void screen_refresh() {
  if (!win.window) return;
  SDL_Surface* s = sdl.GetWindowSurface(win.window);
  if (!s) return;
  sdl.LockSurface(s);
  for (int y = 0; y < win.height && y < s->h; ++y) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < win.width && x < s->w; ++x) {
      uint32_t rgb = win.frame(static_cast<unsigned>(x), static_cast<unsigned>(y));
      row[x] = sdl.MapRGB(s->format, rgb >> 16 & 0xFF, rgb >> 8 & 0xFF, rgb & 0xFF);
    }
  }
  sdl.UnlockSurface(s);
  sdl.UpdateWindowSurface(win.window);
  win.last_refresh = sdl.GetTicks();
}

void screen_before_paint(int x, int y, int w, int h) {
  bool erases_page = x == 0 && y == 0 && w >= win.width && h >= win.height;
  if (win.page_waiting && erases_page) {
    win.page_waiting = false;
    if (win.window && screen_config.wait_for_key) wait_for_answer();
  }
}

void screen_painted() {
  win.drawn = true;
  if (!win.window || sdl.GetTicks() - win.last_refresh < refresh_interval_ms) return;
  screen_refresh();
  pump_events();
}

bool screen_take_events() {
  if (!win.window) return false;
  pump_events();
  return true;
}

void screen_page_shown() {
  ++win.pages;
  if (screen_config.save_page && win.frame)
    screen_config.save_page(win.pages, static_cast<unsigned>(win.width),
                            static_cast<unsigned>(win.height), win.frame);
  if (!win.window) return;
  screen_refresh();
  pump_events();
  win.page_waiting = true;
  win.drawn = false;
}
