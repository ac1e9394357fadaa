// Clipping paths and device selection.
#include <gtest/gtest.h>

#include "graphics/clip.h"
#include "interp/errors.h"
#include "interp/vm_arena.h"
#include "tests/graphics/gfx_fixture.h"

namespace {

using gfx_test::enumerate;
using gfx_test::GraphicsTest;

// A device that records what is done to it.
struct probe {
  int opens = 0;
  int fills = 0;
  // A test sets this before selecting the device; probe_open hands it back, so an error code here
  // makes the open fail.
  int open_result = 0;
  yx_color_value last_fill_color = 0;
  int last_w = 0, last_h = 0;
};
// The procedures in a device table are plain functions with no fixture to reach, so they record
// into this one object, and SetUp clears it to start each test from zero.
probe seen;

int probe_open(yx_device*) {
  ++seen.opens;
  return seen.open_result;
}
int probe_fill(yx_device*, int, int, int w, int h, yx_color_value color) {
  ++seen.fills;
  seen.last_fill_color = color;
  seen.last_w = w;
  seen.last_h = h;
  return 0;
}
yx_color_value probe_rgb(yx_device*, uint16_t r, uint16_t g, uint16_t b) {
  // Components are not masked, so this holds only up to 255, the max_component that SetUp gives
  // the device: 255, 255, 255 packs to 0xFFFFFF.
  return (r << 16) | (g << 8) | b;
}

class DeviceTest : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    seen = probe{};
    // Start from the null device's table and replace three entries; the others keep the null
    // device's behaviour.
    procs = *yv_null_device_prototype.procs;
    procs.open = probe_open;
    procs.fill_rect = probe_fill;
    procs.rgb_to_color = probe_rgb;
    dev = yv_null_device_prototype;
    // This must follow the structure copy, which would otherwise put the prototype's own table
    // back.
    dev.procs = &procs;
    dev.name = "probe";
    dev.width = 2550;
    dev.height = 3300;
    dev.x_dpi = dev.y_dpi = 300;
    dev.max_component = 255;
    // Closed at first, so that the first selection has to call probe_open.
    dev.opened = 0;
    // Margins are in inches: 0.25 at 300 dpi is 75 pixels.
    for (float& m : dev.margins) m = 0.25f;
  }
  yx_device_proc_table procs;
  yx_device dev;
};

TEST_F(DeviceTest, NullDeviceLivesInTheArena) {
  yx_device* null_dev = yv_currentdevice(pgs);
  ASSERT_NE(null_dev, nullptr);
  EXPECT_TRUE(vm_contains(null_dev));
  EXPECT_STREQ(yv_devicename(null_dev), "null");
  EXPECT_EQ(null_dev->record_size, sizeof(yx_device));
  EXPECT_TRUE(null_dev->opened);
  EXPECT_EQ(null_dev->procs->rgb_to_color(null_dev, 1, 0, 1), 1u);
  EXPECT_EQ(null_dev->procs->rgb_to_color(null_dev, 0, 0, 0), 0u);
  uint16_t rgb[3];
  null_dev->procs->color_to_rgb(null_dev, 1, rgb);
  EXPECT_EQ(rgb[2], 1);
  EXPECT_EQ(null_dev->procs->emit_page(null_dev), 0);
  EXPECT_EQ(null_dev->procs->fill_rect(null_dev, 0, 0, 5, 5, 0), 0);
  // Valid indexes run from 0 to count - 1; the first one outside at either end gives a null
  // pointer.
  EXPECT_EQ(yv_getdevice(-1), nullptr);
  EXPECT_EQ(yv_getdevice(static_cast<int>(yv_devices.count)), nullptr);
}

TEST_F(DeviceTest, SelectingOpensOnceAndErasesOnlyThen) {
  ASSERT_EQ(yv_setdevice(pgs, &dev), 0);
  EXPECT_EQ(seen.opens, 1);
  EXPECT_EQ(seen.fills, 1);
  EXPECT_EQ(seen.last_fill_color, 0xFFFFFFu);  // white = rgb(255, 255, 255)
  EXPECT_EQ(seen.last_w, 2550);
  EXPECT_EQ(pgs->device->black, 0u);
  // The default scale is 300 dpi over 72 units per inch, 4.1666665.
  EXPECT_FLOAT_EQ(mv(pgs->ctm.xx), 4.1666665f);
  // The device is now open, so selecting it again must neither open nor erase it: both counters
  // stay at 1.
  ASSERT_EQ(yv_setdevice(pgs, &dev), 0);
  EXPECT_EQ(seen.opens, 1);
  EXPECT_EQ(seen.fills, 1);
  ASSERT_EQ(yv_nulldevice(pgs), 0);
  EXPECT_EQ(pgs->device->device, yv_devices.null_device);
}

TEST_F(DeviceTest, FailedOpenChangesNothing) {
  seen.open_result = e_ioerror;
  EXPECT_EQ(yv_setdevice(pgs, &dev), e_ioerror);
  EXPECT_FALSE(dev.opened);
  // The state still has the null device and its unit scale; a change of device or matrix before
  // the open was known to succeed would show here.
  EXPECT_EQ(pgs->device->device, yv_devices.null_device);
  EXPECT_FLOAT_EQ(mv(pgs->ctm.xx), 1);
}

TEST_F(DeviceTest, InitclipCoversTheDeviceLessItsMargins) {
  ASSERT_EQ(yv_setdevice(pgs, &dev), 0);
  yv_translate(pgs, 100, 100);  // the current matrix plays no part
  ASSERT_EQ(yv_initclip(pgs), 0);
  fixed_rect box;
  ASSERT_EQ(yx_path_is_rectangle(pgs->clip_path, &box), 1);
  EXPECT_EQ(pgs->clip_path->rect_box.p.x, box.p.x);
  EXPECT_EQ(pgs->clip_path->rect_box.q.y, box.q.y);
  // The box is the page less 75 pixels on each side: 2550 - 75 = 2475 across and 3300 - 75 = 3225
  // down.
  EXPECT_NEAR(box.p.x / fixed_scale, 75, 0.01);
  EXPECT_NEAR(box.q.x / fixed_scale, 2475, 0.01);
  EXPECT_NEAR(box.p.y / fixed_scale, 75, 0.01);
  EXPECT_NEAR(box.q.y / fixed_scale, 3225, 0.01);
  EXPECT_EQ(pgs->clip_rule, clip_rule_nonzero);
}

TEST_F(GraphicsTest, ClipIntersectsTheClipAndLeavesThePath) {
  // A fresh state's clip is empty, and clip now intersects with it: give
  // it a page first.
  constexpr fixed page = 1000 * 4096;
  ASSERT_EQ(yv_clip_to_rect(pgs, -page, -page, page, page), 0);
  yv_moveto(pgs, 0, 0);
  yv_lineto(pgs, 100, 0);
  yv_lineto(pgs, 100, 100);
  yv_lineto(pgs, 0, 100);
  yv_closepath(pgs);
  ASSERT_EQ(yv_clip(pgs), 0);
  fixed_rect box;
  ASSERT_EQ(yx_path_is_rectangle(pgs->clip_path, &box), 1);
  EXPECT_EQ(pgs->clip_path->rect_box.q.x, 100 * 4096);
  // Device y runs opposite to user y here, so the square from 0 to 100 occupies -100 to 0. Its
  // corner still counts as inside, and one fixed unit (1/4096) further right does not.
  EXPECT_EQ(yx_path_segment_in_rect_box(pgs->clip_path, 0, 0, 100 * 4096, -100 * 4096), 1);
  EXPECT_EQ(yx_path_segment_in_rect_box(pgs->clip_path, 0, 0, 100 * 4096 + 1, -5), 0);
  EXPECT_EQ(pgs->path->segment_count, 4);  // the current path stays
  // A path inside the rectangle is the intersection itself, rule and all.
  yv_newpath(pgs);
  ASSERT_EQ(yv_arc(pgs, 50, 50, 10, 0, 360), 0);
  ASSERT_EQ(yv_eoclip(pgs), 0);
  EXPECT_EQ(pgs->clip_rule, clip_rule_evenodd);
  EXPECT_EQ(pgs->clip_path->curve_count, 0);   // flattened
  EXPECT_EQ(pgs->clip_path->rect_box.q.x, 0);  // not a rectangle
  // The circle's leftmost point is 50 - 10 = 40.
  EXPECT_EQ(pgs->clip_path->bbox.p.x, 40 * 4096);
  EXPECT_EQ(pgs->clip_path->subpath_count, 1);
  ASSERT_EQ(yv_clippath(pgs), 0);
  EXPECT_EQ(pgs->path->segment_count, pgs->clip_path->segment_count);
  // Equal segment counts but different first segments: clippath gives the current path its own
  // copy.
  EXPECT_NE(pgs->path->first, pgs->clip_path->first);
  // A rectangle across the circle cuts it: the left half remains.
  yv_newpath(pgs);
  yv_moveto(pgs, 0, 0);
  yv_lineto(pgs, 50, 0);
  yv_lineto(pgs, 50, 100);
  yv_lineto(pgs, 0, 100);
  // The path is left open; clip takes the area as if it were closed.
  ASSERT_EQ(yv_clip(pgs), 0);
  EXPECT_EQ(pgs->clip_rule, clip_rule_nonzero);
  EXPECT_EQ(pgs->clip_path->bbox.p.x, 40 * 4096);
  EXPECT_EQ(pgs->clip_path->bbox.q.x, 50 * 4096);
  // The half circle keeps its full height, user y 40 to 60, which is -60 to -40 in device space.
  EXPECT_NEAR(pgs->clip_path->bbox.p.y / 4096.0, -60, 0.01);
  EXPECT_NEAR(pgs->clip_path->bbox.q.y / 4096.0, -40, 0.01);
  yv_newpath(pgs);
  ASSERT_EQ(yv_clip(pgs), 0);  // an empty path: an empty clip
  EXPECT_EQ(pgs->clip_path->first, nullptr);
}

}  // namespace
