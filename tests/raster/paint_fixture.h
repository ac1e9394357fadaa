// The rasterizer tests' fixture: a 200 x 200 test device (black is ink, 1)
// selected into a fresh graphics state, so the default matrix (72 dpi, y
// up) and the clip to the whole device are in force.
#pragma once

#include <gtest/gtest.h>

#include "graphics/device.h"
#include "graphics/state.h"
#include "tests/graphics/gfx_fixture.h"
#include "tests/raster/test_device.h"

namespace paint_test {

class PaintTest : public gfx_test::GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    ASSERT_EQ(yv_setdevice(pgs, &dev), 0);
    dev.calls.clear();
  }
  int count_ink() const { return dev.count_pixels(1); }
  uint32_t at(int x, int y) const { return dev.at(x, y); }
  void clear() { dev.fill(0); }
  int width = 200, height = 200;
  test_device dev{test_colors::ink, width, height};  // ink is 1, white 0
  yx_paint_color ink{1, 1, 0, nullptr};
};

constexpr fixed px(double v) { return static_cast<fixed>(v * fixed_scale); }

}  // namespace paint_test
