// The colour and halftone parts of the graphics state: colour setting and
// read-back, the HSB conversions, transfer functions, screens and the
// phase; then the colour and halftone operators with the transfer
// procedures and spot functions run by the interpreter.
#include "graphics/color.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "graphics/halftone.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "interp/lib_heap.h"
#include "interp/obj_util.h"
#include "interp/stacks.h"
#include "ops/gstate.h"
#include "raster/color_render.h"
#include "tests/graphics/gfx_fixture.h"
#include "tests/raster/test_device.h"

namespace {

struct rgb16 {
  uint16_t r, g, b;
  bool operator==(const rgb16&) const = default;
};

rgb16 components(const yv_state* pgs) {
  return {pgs->color->red, pgs->color->green, pgs->color->blue};
}

double invert(double v) { return 1 - v; }
// Above the range of a transfer result; the tests expect it to act as 1, which is white.
double too_bright(double) { return 1.5; }
// Every sample ties, so the order of the cell's pixels comes from the sort alone.
double flat_spot(double, double) { return 0; }
// Runs from 1 at the cell centre to -1 at the corners of the square, so it stays in the range a
// spot function may return.
double round_dot(double x, double y) { return 1 - (x * x + y * y); }
double out_of_range_spot(double, double) { return 2; }

using ColorState = gfx_test::GraphicsTest;

TEST_F(ColorState, GrayAndRgbRoundTrips) {
  ASSERT_EQ(yv_setgray(pgs, 0.2), 0);
  // Components are 16-bit fractions of 65535: 0.2 gives 13107 exactly.
  EXPECT_DOUBLE_EQ(yv_currentgray(pgs), 13107 / 65535.0);
  uint16_t space;
  yv_currentcolorspace(pgs, &space);
  EXPECT_EQ(space, color_space_gray);

  ASSERT_EQ(yv_setrgbcolor(pgs, 0.5, 0.5, 0.5), 0);
  EXPECT_EQ(pgs->color->space, color_space_rgb);
  // Equal components are recognised as neutral, and the gray is then known without a luminance
  // sum. 0.5 * 65535 = 32767.5 is truncated to 32767.
  EXPECT_EQ(pgs->color->flags, color_neutral | color_gray_valid);
  EXPECT_EQ(pgs->color->gray, 32767);
  EXPECT_DOUBLE_EQ(yv_currentgray(pgs), 32767 / 65535.0);

  ASSERT_EQ(yv_setrgbcolor(pgs, 1, 0.25, -3), 0);  // clamped
  EXPECT_EQ(components(pgs), (rgb16{65535, 16383, 0}));
  // Neither flag is set yet: the components differ, and the gray is not worked out until it is
  // asked for.
  EXPECT_EQ(pgs->color->flags, 0);
  float rgb[3];
  yv_currentrgbcolor(pgs, rgb);
  EXPECT_FLOAT_EQ(rgb[1], 16383 / 65535.0f);
  // The luminance is computed once and then cached.
  EXPECT_DOUBLE_EQ(yv_currentgray(pgs), 29326 / 65535.0);
  // The value 29326 agrees with the usual luminance weights: 0.30 * 65535 + 0.59 * 16383 + 0.11 *
  // 0 = 29326.47, truncated.
  EXPECT_TRUE(pgs->color->flags & color_gray_valid);
}

TEST_F(ColorState, HsbToRgb) {
  // The expected values pin the arithmetic to the last unit. The 3, 9 and 15 would be 0 in exact
  // arithmetic, so a rewrite with other rounding fails here. With no saturation the hue plays no
  // part, and 0.25 gives 16383 in all three components.
  struct {
    double h, s, b;
    rgb16 expected;
  } cases[] = {
      {0, 1, 1, {65535, 0, 0}},
      {1.0f / 3, 1, 1, {3, 65535, 0}},
      {2.0f / 3, 1, 1, {0, 9, 65535}},
      {1, 1, 1, {65535, 0, 15}},  // the last sector reaches back towards red
      {0.5, 0, 0.25, {16383, 16383, 16383}},
      {0.5, 1, 0, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(yv_sethsbcolor(pgs, c.h, c.s, c.b), 0);
    EXPECT_EQ(components(pgs), c.expected) << c.h << " " << c.s << " " << c.b;
    EXPECT_EQ(pgs->color->space, color_space_rgb);
  }
}

TEST_F(ColorState, RgbToHsb) {
  // Hue is a fraction of 65535, in sixths of the circle: yellow is 65535 / 6 = 10922.5, cut to
  // 10922, and magenta 5 * 65535 / 6 = 54612.5, cut to 54612. Saturation is the spread over the
  // largest component: (32768 - 16384) * 65535 / 32768 = 32767.5, cut to 32767.
  struct {
    rgb16 rgb;
    unsigned h, s, b;
  } cases[] = {
      {{65535, 0, 0}, 0, 65535, 65535},
      {{65535, 65535, 0}, 10922, 65535, 65535},  // yellow
      {{0, 65535, 0}, 21845, 65535, 65535},
      {{0, 65535, 65535}, 32767, 65535, 65535},
      {{0, 0, 65535}, 43690, 65535, 65535},
      {{65535, 0, 65535}, 54612, 65535, 65535},  // magenta: green - blue < 0
      {{32768, 16384, 16384}, 0, 32767, 32768},
      {{20000, 20000, 20000}, 0, 0, 20000},  // neutral
  };
  for (const auto& c : cases) {
    yv_color color{c.rgb.r, c.rgb.g, c.rgb.b, 0, color_space_rgb, 0};
    // The colour is built by hand, so the neutral flag that yv_setrgbcolor would set for equal
    // components has to be set here.
    if (c.rgb.r == c.rgb.g && c.rgb.g == c.rgb.b) color.flags = color_neutral;
    unsigned hsb[3];
    yv_color_hsb(&color, hsb);
    EXPECT_EQ(hsb[0], c.h) << c.rgb.r << " " << c.rgb.g << " " << c.rgb.b;
    EXPECT_EQ(hsb[1], c.s) << c.rgb.r << " " << c.rgb.g << " " << c.rgb.b;
    EXPECT_EQ(hsb[2], c.b) << c.rgb.r << " " << c.rgb.g << " " << c.rgb.b;
  }
}

TEST_F(ColorState, TransferRendersWhileTheColourKeepsItsValue) {
  test_device mono(test_colors::mono, 100, 100, 300);
  ASSERT_EQ(yv_setdevice(pgs, &mono), 0);
  // 300 dpi over 60 lines gives a 5 x 5 cell: 25 pixels and 26 levels, from 0 to 25 painted
  // pixels.
  ASSERT_EQ(yv_setscreen(pgs, 60, 0, round_dot), 0);
  ASSERT_EQ(yv_settransfer_remap(pgs, invert), 0);
  ASSERT_EQ(yv_setgray(pgs, 0.2), 0);
  // The stored colour is the one that was set; the transfer affects only the device colour.
  EXPECT_DOUBLE_EQ(yv_currentgray(pgs), 0.2);
  EXPECT_EQ(pgs->device_color->level, 20);  // (26 * trunc(0.8 * 65535)) >> 16
  EXPECT_EQ(yv_currenttransfer(pgs), invert);

  // The fourth procedure is the one for gray. If one of the other three were used, the level would
  // stay at 20; instead 1.5 is held to 1 and the paint becomes plain white.
  ASSERT_EQ(yv_setcolortransfer(pgs, invert, invert, invert, too_bright), 0);
  EXPECT_EQ(pgs->device_color->level, 0);
  EXPECT_EQ(pgs->device_color->color0, pgs->device->white);
  EXPECT_DOUBLE_EQ(yv_currentgray(pgs), 0.2);
  yv_transfer_proc t[4];
  yv_currentcolortransfer(pgs, t);
  EXPECT_EQ(t[0], invert);
  EXPECT_EQ(t[3], too_bright);
}

TEST_F(ColorState, LockedOrUnknownColoursAreRefused) {
  ASSERT_EQ(yv_setgray(pgs, 0.4), 0);
  yv_color before = *pgs->color;
  // While the lock is on, each of the four setters must refuse and leave the colour as it was.
  pgs->color_locked = 1;
  EXPECT_EQ(yv_setgray(pgs, 0.9), e_undefined);
  EXPECT_EQ(yv_setrgbcolor(pgs, 1, 0, 0), e_undefined);
  EXPECT_EQ(yv_sethsbcolor(pgs, 0, 1, 1), e_undefined);
  EXPECT_EQ(yv_setcolor(pgs, &before), e_undefined);
  EXPECT_EQ(pgs->color->red, before.red);
  // Unlock first, so that the last refusal can come only from the unknown colour space.
  pgs->color_locked = 0;
  yv_color odd = before;
  odd.space = 2;
  EXPECT_EQ(yv_setcolor(pgs, &odd), e_undefined);
}

TEST_F(ColorState, CellSizeFollowsResolutionAndFrequency) {
  // The cell side is the resolution over the frequency: 300 / 60 = 5, 300 / 50 = 6, and 72 / 50 =
  // 1.44 becomes 1. The angle of 30 does not alter these sizes.
  struct {
    float dpi;
    double frequency;
    uint16_t w, h;
  } cases[] = {{300, 60, 5, 5}, {300, 50, 6, 6}, {72, 50, 1, 1}, {72, 12, 6, 6}};
  for (const auto& c : cases) {
    test_device d(test_colors::mono, 100, 100, c.dpi);
    ASSERT_EQ(yv_setdevice(pgs, &d), 0);
    ASSERT_EQ(yv_setscreen(pgs, c.frequency, 30, round_dot), 0);
    EXPECT_EQ(pgs->halftone->cell_width, c.w) << c.dpi << " " << c.frequency;
    EXPECT_EQ(pgs->halftone->cell_height, c.h) << c.dpi << " " << c.frequency;
    EXPECT_EQ(pgs->halftone->num_samples, c.w * c.h);
    float f, a;
    yv_spot_proc spot;
    yv_currentscreen(pgs, &f, &a, &spot);
    // The frequency is read back as a float, so the expected value is narrowed the same way.
    EXPECT_EQ(f, float(c.frequency));
    EXPECT_EQ(a, 30.0f);
    EXPECT_EQ(spot, round_dot);
  }
}

TEST_F(ColorState, FailedScreensLeaveTheInstalledOne) {
  ASSERT_EQ(yv_setscreen(pgs, 12, 0, round_dot), 0);
  yv_halftone before = *pgs->halftone;
  // The count of live heap blocks is compared after all the failures; a sample or order buffer
  // that a refused screen kept would raise it.
  unsigned blocks = yv_malloc_live_blocks();
  EXPECT_EQ(yv_setscreen(pgs, -60, 0, round_dot), e_rangecheck);
  EXPECT_EQ(yv_setscreen(pgs, 0, 0, round_dot), e_rangecheck);
  EXPECT_EQ(yv_setscreen(pgs, 60, 0, out_of_range_spot), e_rangecheck);
  EXPECT_EQ(yv_setscreen(pgs, 0.72, 0, round_dot), e_limitcheck);   // about 100 x 100 at 72 dpi
  // 144 * 144 is 20736 samples, and at 4 bytes each they take 82944 bytes. The 100 x 100 case
  // above needs only 40000 and so runs into a different limit.
  EXPECT_EQ(yv_setscreen(pgs, 0.5, 0, round_dot), e_VMerror);       // 144 x 144: samples over 64 KB
  EXPECT_EQ(yv_setscreen(pgs, 0.001, 0, round_dot), e_rangecheck);  // far over 65535 samples
  EXPECT_EQ(yv_malloc_live_blocks(), blocks);
  // The same order pointer means the installed screen was not freed and rebuilt on the way to an
  // error.
  EXPECT_EQ(pgs->halftone->order, before.order);
  EXPECT_EQ(pgs->halftone->cell_width, before.cell_width);
  EXPECT_EQ(pgs->screen_proc, round_dot);
}

// At 72 dpi a 36-line screen has a 2 x 2 cell; the samples are the centres
// of its pixels in [-1, 1]^2, row by row. A quarter turn maps the centres
// onto each other (with the wrap-around), in another order.
TEST_F(ColorState, SamplePointsAreCellCentres) {
  // Walks a screen as its users do: init once, then next for a point and set for its value, in
  // turn, until next returns something other than 0. The value 0 is an arbitrary one within the
  // range.
  auto points = [&](double angle) {
    yv_screen_enum e;
    EXPECT_EQ(yv_screen_init(&e, pgs, 36, angle), 0);
    std::vector<std::pair<float, float>> out;
    yv_point p;
    while (yv_screen_next(&e, &p) == 0) {
      out.push_back({p.x, p.y});
      EXPECT_EQ(yv_screen_set(&e, 0), 0);
    }
    return out;
  };
  using pts = std::vector<std::pair<float, float>>;
  pts straight = points(0);
  EXPECT_EQ(straight, (pts{{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}}));
  pts turned = points(90);
  EXPECT_NE(turned, straight);
  // Sets drop the order, so this compares only which points were visited.
  EXPECT_EQ(std::set(turned.begin(), turned.end()), std::set(straight.begin(), straight.end()));
}

// The sort is not stable, and the exact order of ties matters because it decides which pixels of a
// cell fill first. With equal values nothing sinks in the heap: 0 1 2 3 becomes 3 1 2 0, then 2 1
// 3 0, then 1 2 3 0. Replacing it with a library sort could change the halftone patterns.
TEST_F(ColorState, HeapSortOrdersEqualValuesByItsOwnSteps) {
  std::vector<yv_screen_sample> a = {{0, 5}, {1, 5}, {2, 5}, {3, 5}};
  yv_screen_sort(a.data(), 4);
  std::vector<uint16_t> order;
  for (const auto& s : a) order.push_back(s.index);
  EXPECT_EQ(order, (std::vector<uint16_t>{1, 2, 3, 0}));

  std::vector<yv_screen_sample> r(97);
  // A fixed seed gives the same data on each run, and 97 samples over 40 possible values are bound
  // to contain ties.
  uint32_t seed = 12345;
  for (unsigned i = 0; i < r.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    r[i] = {uint16_t(i), uint16_t((seed >> 16) % 40)};
  }
  std::vector<yv_screen_sample> sorted = r;
  yv_screen_sort(sorted.data(), unsigned(sorted.size()));
  EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end(),
                             [](auto& x, auto& y) { return x.value < y.value; }));
  // Sorted values alone would not show a lost or doubled sample. Each must still carry the value
  // it started with, and each index must turn up.
  std::vector<bool> seen(r.size());
  for (const auto& s : sorted) {
    EXPECT_EQ(s.value, r[s.index].value);
    seen[s.index] = true;
  }
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](bool b) { return b; }));
}

TEST_F(ColorState, FlatSpotFunctionStillGivesEveryLevel) {
  test_device mono(test_colors::mono, 100, 100, 300);
  ASSERT_EQ(yv_setdevice(pgs, &mono), 0);
  ASSERT_EQ(yv_setscreen(pgs, 60, 0, flat_spot), 0);
  ASSERT_EQ(yv_setgray(pgs, 0.5), 0);
  // (26 * 32767) >> 16 is 12, just short of 13.
  ASSERT_EQ(pgs->device_color->level, 12);
  // The tile's rows are raster bytes apart with the leftmost pixel in the top bit; five pixels fit
  // in the first byte of a row.
  const yx_tile* t = pgs->device_color->tile;
  unsigned bits = 0;
  for (unsigned y = 0; y < 5; ++y)
    for (unsigned x = 0; x < 5; ++x) bits += (t->bits[y * t->raster] >> (7 - x)) & 1;
  // The level is the number of set pixels, even though all the spot values are equal.
  EXPECT_EQ(bits, 12u);
}

TEST_F(ColorState, PhaseIsReducedIntoTheCell) {
  test_device mono(test_colors::mono, 100, 100, 300);
  ASSERT_EQ(yv_setdevice(pgs, &mono), 0);
  // With no screen there is no cell to reduce by, so only the raw phase is kept until setscreen
  // supplies one.
  ASSERT_EQ(yv_sethalftonephase(pgs, 7, -7), 0);
  EXPECT_EQ(pgs->phase_mod_x, 0);                     // no screen yet
  ASSERT_EQ(yv_setscreen(pgs, 60, 0, round_dot), 0);  // 5 x 5
  // The reduced phase is the negated phase modulo the cell size, brought to 0 or above: -7 gives
  // 3, and 7 gives 2.
  EXPECT_EQ(pgs->phase_mod_x, 3);
  EXPECT_EQ(pgs->phase_mod_y, 2);
  ASSERT_EQ(yv_sethalftonephase(pgs, 10, 1), 0);
  EXPECT_EQ(pgs->phase_mod_x, 0);
  EXPECT_EQ(pgs->phase_mod_y, 4);
  int16_t x, y;
  yv_currenthalftonephase(pgs, &x, &y);
  // The phase reads back as it was set, not reduced.
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, 1);
}

// ---- through the interpreter -----------------------------------------------------

class ColorOps : public ::testing::Test {
 protected:
  // The core has to be up before the graphics state; these tests use the interpreter's current
  // state, not the pgs of the other fixture.
  void SetUp() override {
    core_reset(true);
    ASSERT_EQ(graphics_init(), 0);
  }
  void use(test_device* d) { ASSERT_EQ(yv_setdevice(current_graphics_state, d), 0); }
  // Returns 0 or the error code. The operand stack is not cleared between runs, so tests that need
  // it empty reset it themselves.
  int run(const char* text) { return run_ps_text(text); }
  const yx_paint_color& device_color() { return *current_graphics_state->device_color; }
  // The graphics state points at the selected device, so the devices live as long as the fixture.
  test_device mono{test_colors::mono, 100, 100, 300};
  test_device rgb8{test_colors::rgb8, 100, 100, 300};
};

TEST_F(ColorOps, NullTransferFailsInTheFinishingStep) {
  // No transfer procedure is installed at this point, and the colour cannot be finished without
  // one.
  EXPECT_EQ(run("0.5 setgray"), e_typecheck);
  // Empties the operand stack, so that the count below sees only the second run's result.
  stk.osp = stk.osbot - 1;
  ASSERT_EQ(run("{} settransfer 0.5 setgray currentgray"), 0);
  ASSERT_EQ(os_count(), 1);
  EXPECT_FLOAT_EQ(r_real(stk.osp), 32767 / 65535.0f);
}

TEST_F(ColorOps, TransferProcedurePaintsTheInvertedGray) {
  use(&mono);
  // The empty procedure is the identity, installed first so that setscreen has a transfer to
  // render with. The spot procedure computes 1 - (x * x + y * y), as round_dot does.
  ASSERT_EQ(run("{} settransfer 60 0 {dup mul exch dup mul add 1 exch sub} setscreen "
                "{1 exch sub} settransfer 0.2 setgray currentgray"),
            0);
  EXPECT_FLOAT_EQ(r_real(stk.osp), 0.2f);
  EXPECT_EQ(device_color().level, 20);  // gray 0.8 on the 5 x 5 cell
  EXPECT_EQ(device_color().color0, 0u);
  EXPECT_EQ(device_color().color1, 1u);
  ASSERT_EQ(run("{pop 1.5} settransfer"), 0);
  EXPECT_EQ(device_color().level, 0);
  EXPECT_EQ(device_color().color0, current_graphics_state->device->white);
}

// A colour device runs the red, green and blue procedures once each, red
// first, and renders what they return.
TEST_F(ColorOps, ColourDeviceRunsEachComponentTransfer) {
  use(&rgb8);
  // note appends its character code to log and leaves the component beneath untouched, so each
  // procedure acts as the identity while recording its letter: 82, 71, 66 and 75 are R, G, B and
  // K. log is cleared again after setcolortransfer, so only the calls made by setrgbcolor count; K
  // must not appear.
  ASSERT_EQ(run("/log () def /note { log length 1 add string dup 0 log putinterval "
                "dup dup length 1 sub 4 -1 roll put /log exch def } def "
                "{82 note} {71 note} {66 note} {75 note} setcolortransfer "
                "/log () def 1 0 1 setrgbcolor log"),
            0);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(str_bytes(stk.osp)), stk.osp->size), "RGB");
  EXPECT_EQ(device_color().level, 0);
  // Red counts 4 and blue 1 in this pixel value, so magenta is 5; with red inverted below, only 1
  // remains.
  EXPECT_EQ(device_color().color0, 5u);
  stk.osp = stk.osbot - 1;
  ASSERT_EQ(run("{1 exch sub} {} {} {} setcolortransfer 1 0 1 setrgbcolor"), 0);
  EXPECT_EQ(device_color().color0, 1u);  // red inverted
}

TEST_F(ColorOps, ScreenInstallsAndRendersAgain) {
  use(&mono);
  ASSERT_EQ(run("{} settransfer 0.5 setgray /n 0 def "
                "50 0 {pop pop /n n 1 add def 0} setscreen n"),
            0);
  // 300 / 50 = 6, so the cell has 36 samples and n counts the calls.
  EXPECT_EQ(r_int(stk.osp), 36);  // once per sample of the 6 x 6 cell
  EXPECT_EQ(current_graphics_state->halftone->num_samples, 36);
  // 36 pixels give 37 levels, and (37 * 32767) >> 16 = 18.
  EXPECT_EQ(device_color().level, 18);
  stk.osp = stk.osbot - 1;
  const void* order = current_graphics_state->halftone->order;
  // The spot procedure leaves a name where a number is needed, so sampling stops with an error
  // partway through.
  EXPECT_EQ(run("60 0 {pop pop /x} setscreen"), e_typecheck);
  EXPECT_EQ(current_graphics_state->halftone->order, order);
  // esp points at the top entry, so the scan includes it. The error has to unwind what setscreen
  // put on the execution stack for the sampling loop.
  for (const ref* p = stk.esbot; p <= stk.esp; ++p)
    EXPECT_NE(p->type_attrs, ta(t_string, 0)) << "the sampling frame was left behind";
}

}  // namespace
