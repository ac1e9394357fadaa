// The screens in a real (offscreen) window: SDL's dummy video driver gives a
// window without a display, and -sSCREENFILE writes what each shown page
// looked like. A known picture on vga and on bgi comes back pixel for pixel.
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/support/run_yv.h"

namespace {

struct rgb_image {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[y * width + x]; }
};

rgb_image read_png(const std::string& path) {
  rgb_image img;
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&p, path.c_str())) return img;
  p.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> bytes(PNG_IMAGE_SIZE(p));
  if (!png_image_finish_read(&p, nullptr, bytes.data(), 0, nullptr)) return img;
  img.width = static_cast<int>(p.width);
  img.height = static_cast<int>(p.height);
  for (size_t i = 0; i + 2 < bytes.size(); i += 3)
    img.pixels.push_back(uint32_t(bytes[i]) << 16 | uint32_t(bytes[i + 1]) << 8 | bytes[i + 2]);
  return img;
}

// A red square from (100, 100) to (300, 300) in points on a white page,
// shown twice (two pages, the second with a blue bar added by copypage).
const char picture[] =
    "1 0 0 setrgbcolor 100 100 200 200 rectfill copypage\n"
    "0 0 1 setrgbcolor 100 50 moveto 300 50 lineto 300 60 lineto 100 60 lineto fill showpage\n";

struct screen_case {
  const char* device;
  int width, height;
  uint32_t red, blue;
};

TEST(Screens, KnownPictureComesBackFromTheWindow) {
  std::string dir = scratch_dir();
  std::string program = scratch_file("screen.ps", picture);
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const screen_case& c : {screen_case{"vga", 640, 480, 0xAA0000, 0x0000AA},
                               screen_case{"bgi", 640, 480, 0xFF5555, 0x5555FF}}) {
    std::string shots = dir + "/" + c.device + "-%d.png";
    yv_run_result r = run_yv(
        {"-q", "-dNOPAUSE", std::string("-sDEVICE=") + c.device, "-sSCREENFILE=" + shots, program});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "") << c.device;
    rgb_image first = read_png(dir + "/" + c.device + "-1.png");
    rgb_image second = read_png(dir + "/" + c.device + "-2.png");
    ASSERT_EQ(first.width, c.width) << c.device;
    ASSERT_EQ(first.height, c.height) << c.device;
    ASSERT_EQ(second.width, c.width) << c.device;
    // 43.636 dpi: the square covers x, y-from-the-top in [60.6, 181.8) and
    // [298.2, 419.4); its pixels are those whose centres lie inside.
    int red = 0;
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        uint32_t p = first.at(x, y);
        bool inside = x + 0.5 > 60.61 && x + 0.5 < 181.82 && y + 0.5 > 298.18 && y + 0.5 < 419.39;
        if (inside) ++red;
        ASSERT_EQ(p, inside ? c.red : 0xFFFFFFu) << c.device << " at " << x << "," << y;
      }
    EXPECT_EQ(red, 121 * 121) << c.device;
    EXPECT_EQ(second.at(120, 360), c.red) << "copypage keeps the page";
    EXPECT_EQ(second.at(120, 446), c.blue) << c.device;
  }
  unsetenv("SDL_VIDEODRIVER");
}

TEST(Screens, WithoutADisplayTheNamedScreenSaysWhyAndTheRunGoesOn) {
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  const char* display = std::getenv("DISPLAY");
  std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  yv_run_result named = run_yv({"-q", "-sDEVICE=vga", "-"}, "1 2 add = showpage\n");
  yv_run_result quiet_default = run_yv({"-q", "-"}, "(ok) = showpage\n");
  if (display) setenv("DISPLAY", saved.c_str(), 1);
  EXPECT_EQ(named.exit_code, 0);
  EXPECT_EQ(named.out, "3\n");
  EXPECT_EQ(
      named.err,
      "yv: cannot open the vga screen: no display (DISPLAY is not set); using the null device\n");
  EXPECT_EQ(quiet_default.exit_code, 0);
  EXPECT_EQ(quiet_default.out, "ok\n");
  EXPECT_EQ(quiet_default.err, "");
}

}  // namespace
