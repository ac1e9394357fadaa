// The BGI display's contract: resolution from the screen size, colour
// mapping, and the BGIUSER start-up check through the built program.
#include "devices/bgi.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/run_yv.h"

namespace {

// In these cases y is the height over 11, for example 480 / 11 = 43.6364. The x value differs from
// y where pixels are not square: 640x350 gives 43.6364 against 31.8182.
TEST(Bgi, ResolutionFollowsTheScreenSize) {
  struct {
    int w, h;
    float x, y;
  } cases[] = {{640, 200, 82.6446f, 18.1818f},
               {640, 480, 43.6364f, 43.6364f},
               {640, 350, 43.6364f, 31.8182f},
               {720, 348, 63.2727f, 31.6364f}};
  for (auto& k : cases) {
    float x, y;
    bgi_resolution(k.w, k.h, &x, &y);
    EXPECT_NEAR(x, k.x, 1e-3) << k.w << "x" << k.h;
    EXPECT_NEAR(y, k.y, 1e-3) << k.w << "x" << k.h;
  }
}

TEST(Bgi, ColourMapping) {
  // Copies, so setting color_capable leaves the shared prototype unchanged for other tests.
  yx_device colour = yx_bgi_device.common, mono = yx_bgi_device.common;
  colour.color_capable = 1;
  // Components run from 0 to 2. Index 12 is 8 + 4, the bright bit plus red, so red at 2 maps
  // there.
  EXPECT_EQ(bgi_rgb_to_color(&colour, 1, 1, 1), 7u);
  EXPECT_EQ(bgi_rgb_to_color(&colour, 2, 2, 2), 15u);
  EXPECT_EQ(bgi_rgb_to_color(&colour, 2, 0, 0), 12u);
  EXPECT_EQ(bgi_rgb_to_color(&mono, 0, 1, 0), 15u);
  EXPECT_EQ(bgi_rgb_to_color(&mono, 0, 0, 0), 0u);
  uint16_t rgb[3];
  bgi_color_to_rgb(&colour, 12, rgb);
  EXPECT_EQ(rgb[0], 2);
  EXPECT_EQ(rgb[1], 0);
  EXPECT_EQ(rgb[2], 0);
  // 3 is 2 + 1 without the bright bit, so green and blue come back as 1, not 2.
  bgi_color_to_rgb(&colour, 3, rgb);
  EXPECT_EQ(rgb[1], 1);
  EXPECT_EQ(rgb[2], 1);
}

TEST(Bgi, UserDriverSettingMustHaveItsForm) {
  int mode;
  char name[41];
  // The digits before the dot are hexadecimal.
  EXPECT_TRUE(bgi_parse_user("1f.svga", &mode, name));
  EXPECT_EQ(mode, 0x1f);
  EXPECT_STREQ(name, "svga");
  // Refused in turn: no dot, non-hex digits, an empty name, and a name too long for the 41-byte
  // buffer.
  EXPECT_FALSE(bgi_parse_user("12svga", &mode, name));
  EXPECT_FALSE(bgi_parse_user("zz.svga", &mode, name));
  EXPECT_FALSE(bgi_parse_user("1.", &mode, name));
  EXPECT_FALSE(bgi_parse_user("1.aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", &mode, name));
  setenv("BGIUSER", "nodot", 1);
  yv_run_result r = run_yv({"-q", "-sDEVICE=bgi", "-"}, "(not reached) print");
  // Cleared before the checks so later tests do not inherit the bad setting.
  unsetenv("BGIUSER");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "BGIUSER not in form nn.dname.\n");
  EXPECT_EQ(r.out, "");
}

}  // namespace
