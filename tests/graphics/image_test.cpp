// Image rendering and the image operators, painted into a small test
// device whose pixels are 24-bit RGB values.
//
// Geometry is checked against a reference: a device pixel shows sample
// (floor u, floor v) when its centre maps to (u, v) inside the image. The
// cases are chosen so that no pixel centre lies on a sample boundary.
#include "graphics/image.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/clip.h"
#include "graphics/color.h"
#include "graphics/device.h"
#include "graphics/gmem.h"
#include "graphics/halftone.h"
#include "graphics/matrix.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "interp/lib_heap.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/gstate.h"
#include "ops/image_ops.h"
#include "tests/raster/test_device.h"
#include "tests/test_core.h"

namespace {

// ---- the canvas: a 16 x 16 true-colour test device -------------------------------------------

constexpr int canvas_size = 16;
constexpr uint32_t white = 0xFFFFFF, black = 0, red = 0xFF0000, cyan = 0x00FFFF;
// Outlives every graphics state that paints on it.
test_device canvas(test_colors::rgb24, canvas_size, canvas_size);

// Fills the matrix through a pointer that steps from xx, so the six refs must lie one after
// another in PostScript order, and a list may hold at most six values. Entries left out keep their
// identity value.
yv_matrix matrix_of(std::initializer_list<double> v) {
  yv_matrix m = yv_identity_matrix;
  ref* slot = &m.xx;
  for (double x : v) mset(*slot++, x);
  return m;
}

uint32_t gray(unsigned s) { return s << 16 | s << 8 | s; }

// What the image should look like: each pixel centre mapped back into image
// space, through ctm^-1 and the image matrix; outside the image (or the
// clip box, in pixels) the background stays.
std::vector<uint32_t> reference(const yv_state* pgs, const yv_matrix& image_matrix, int w, int h,
                                const std::vector<uint32_t>& samples, uint32_t background,
                                int clip_x1 = canvas_size) {
  yv_matrix inverse_ctm = yv_identity_matrix, to_image = yv_identity_matrix;
  EXPECT_EQ(yv_matrix_invert(&pgs->ctm, &inverse_ctm), 0);
  // The order matters: device to user space first, then user to image space. With scale 4 and
  // matrix [4 0 0 -4 0 4], the centre of pixel (0, 12) is user point (0.125, 0.875) and image
  // point (0.5, 0.5), which is sample 0.
  EXPECT_EQ(yv_matrix_multiply(&inverse_ctm, &image_matrix, &to_image), 0);
  std::vector<uint32_t> out(canvas_size * canvas_size, background);
  for (int y = 0; y < canvas_size; ++y)
    for (int x = 0; x < clip_x1; ++x) {
      yv_point p;
      yv_point_transform(x + 0.5, y + 0.5, &to_image, &p);
      // floor is needed before the cast, which rounds towards zero: a centre at u = -0.5 would
      // otherwise count as column 0 and paint a pixel outside the image.
      int u = static_cast<int>(std::floor(p.x)), v = static_cast<int>(std::floor(p.y));
      if (u >= 0 && u < w && v >= 0 && v < h) out[y * canvas_size + x] = samples[v * w + u];
    }
  return out;
}

// ---- library level -------------------------------------------------------------------------

class ImageTest : public ::testing::Test {
 protected:
  // The pool must forget its old slabs before yv_state_alloc draws on it. The call log is cleared
  // and the live blocks are counted last, so that neither includes the set-up itself.
  void SetUp() override {
    core_reset();
    yv_gmem_forget();
    ASSERT_EQ(yv_device_init(), 0);
    pgs = yv_state_alloc(yv_gmem_alloc, yv_gmem_free);
    ASSERT_NE(pgs, nullptr);
    ASSERT_EQ(yv_setdevice(pgs, &canvas), 0);
    canvas.calls.clear();
    live_blocks = yv_malloc_live_blocks();
  }
  // The block count is compared while the graphics states still exist, since they existed when it
  // was taken. They are freed afterwards.
  void TearDown() override {
    EXPECT_EQ(yv_malloc_live_blocks(), live_blocks) << "the image left a buffer behind";
    EXPECT_EQ(canvas.count_calls("copy_color_bits"), 0) << "not expected on this device";
    while (pgs) {
      // The link is read first because the state holding it is about to be freed.
      yv_state* saved = pgs->saved;
      yv_state_free(pgs);
      pgs = saved;
    }
  }
  yv_state* pgs = nullptr;
  unsigned live_blocks = 0;
};

// 4 x 4 samples 8, 24, ..., 248 (row-major), distinct and neither 0 nor 255.
const std::vector<uint8_t> ramp = [] {
  std::vector<uint8_t> v;
  for (int i = 0; i < 16; ++i) v.push_back(static_cast<uint8_t>(16 * i + 8));
  return v;
}();
std::vector<uint32_t> ramp_pixels() {
  std::vector<uint32_t> v;
  for (uint8_t s : ramp) v.push_back(gray(s));
  return v;
}

TEST_F(ImageTest, GrayRampOneSamplePerPixel) {
  ASSERT_EQ(yv_scale(pgs, 4, 4), 0);
  // The matrix maps the unit square to 4 x 4 samples with row 0 at the top. Four user units are
  // four pixels here, so each sample gets one pixel.
  yv_matrix m = matrix_of({4, 0, 0, -4, 0, 4});
  ASSERT_EQ(yv_image_mem(pgs, 4, 4, 8, 1, &m, ramp.data()), 0);
  // Canvas row 0 is the top, so an image at the lower left fills rows 12 to 15.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(canvas.at(c, 12 + r), gray(ramp[r * 4 + c]));
  // Comparing the whole canvas also catches paint outside the image.
  EXPECT_EQ(canvas.pixels, reference(pgs, m, 4, 4, ramp_pixels(), white));
}

// Placement, scaling, flips, a quarter turn and a clip crossing the image
// (the last two painted as parallelograms through the fill).
TEST_F(ImageTest, GeometryMatchesReference) {
  // Scale and matrix together fix the pixels per sample: scale 12 over 4 samples gives 3. In the
  // moved case u = x - 5 and v = 9 - y, so the image covers user units 5 to 9 both ways, which are
  // canvas rows 7 to 10.
  struct geometry_case {
    const char* name;
    double scale;
    std::initializer_list<double> matrix;
    int clip_x1;  // clip to columns [0, clip_x1)
  } cases[] = {
      {"one to one", 4, {4, 0, 0, -4, 0, 4}, canvas_size},
      {"scaled 3x", 12, {4, 0, 0, -4, 0, 4}, canvas_size},
      {"moved", 1, {1, 0, 0, -1, -5, 9}, canvas_size},
      {"flipped in y", 4, {4, 0, 0, 4, 0, 0}, canvas_size},
      {"flipped in x", 4, {-4, 0, 0, -4, 4, 4}, canvas_size},
      {"flipped in both", 8, {-4, 0, 0, 4, 4, 0}, canvas_size},
      {"quarter turn", 8, {0, 4, 4, 0, 0, 0}, canvas_size},
      {"three quarter turn", 8, {0, -4, -4, 0, 4, 4}, canvas_size},
      {"crossing the clip", 12, {4, 0, 0, -4, 0, 4}, 7},
  };
  for (const geometry_case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.fill(white);
    // The cases share one graphics state. Without this reset the scales would multiply from case
    // to case, and without the next one the clip would stay in force.
    ASSERT_EQ(yv_initmatrix(pgs), 0);
    ASSERT_EQ(yv_initclip(pgs), 0);
    if (c.clip_x1 < canvas_size) {
      // The box is given in fixed-point device coordinates. Seven columns end inside the third
      // sample, which spans pixels 6 to 8, so the clip has to cut through a sample.
      ASSERT_EQ(yv_clip_to_rect(pgs, 0, 0, c.clip_x1 * fixed_one, canvas_size * fixed_one), 0);
    }
    ASSERT_EQ(yv_scale(pgs, c.scale, c.scale), 0);
    yv_matrix m = matrix_of(c.matrix);
    ASSERT_EQ(yv_image_mem(pgs, 4, 4, 8, 1, &m, ramp.data()), 0);
    EXPECT_EQ(canvas.pixels, reference(pgs, m, 4, 4, ramp_pixels(), white, c.clip_x1));
  }
}

// 4 x 1 images stretched over 4 x 4 pixels: each depth expands its samples
// to 0, 85, 170, 255 (2 bits: value x 85; 4 bits: x 17; 1 bit: 0 or 255).
TEST_F(ImageTest, SampleDepthsExpandToBytes) {
  // The samples are packed from the high bit down: 0x50 begins 0 1 0 1, 0x1B is 0 1 2 3 in pairs
  // of bits, and 0x05 0xAF is 0 5 10 15 in halves of bytes. The low four bits of 0x50 are padding.
  struct depth_case {
    int bps;
    std::vector<uint8_t> data;
    std::vector<unsigned> levels;
  } cases[] = {
      {1, {0x50}, {0, 255, 0, 255}},
      {2, {0x1B}, {0, 85, 170, 255}},
      {4, {0x05, 0xAF}, {0, 85, 170, 255}},
      {8, {0, 85, 170, 255}, {0, 85, 170, 255}},
  };
  for (const depth_case& c : cases) {
    SCOPED_TRACE(c.bps);
    // Red equals no gray level, so an unpainted pixel cannot pass for a sample.
    canvas.fill(red);
    ASSERT_EQ(yv_initmatrix(pgs), 0);
    ASSERT_EQ(yv_scale(pgs, 4, 4), 0);
    yv_matrix m = matrix_of({4, 0, 0, -1, 0, 1});
    ASSERT_EQ(yv_image_mem(pgs, 4, 1, c.bps, 1, &m, c.data.data()), 0);
    for (int y = 12; y < 16; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(canvas.at(x, y), gray(c.levels[x])) << x << "," << y;
    EXPECT_EQ(canvas.at(0, 11), red);
  }
}

// One 1-bit sample per device pixel goes to the device as the packed row
// itself, one copy per row; 0 paints black, 1 white.
TEST_F(ImageTest, OneBitImageAtDeviceResolutionIsCopiedAsBits) {
  ASSERT_EQ(yv_scale(pgs, 8, 8), 0);
  const uint8_t rows[8] = {0x0F, 0xF0, 0xAA, 0x55, 0x00, 0xFF, 0x81, 0x7E};
  yv_matrix m = matrix_of({8, 0, 0, -8, 0, 8});
  canvas.fill(red);
  ASSERT_EQ(yv_image_mem(pgs, 8, 8, 1, 1, &m, rows), 0);
  EXPECT_EQ(canvas.count_calls("copy_mono_bits"), 8);
  // Together with the eight copies above, this shows that no row was broken up into rectangles.
  EXPECT_EQ(canvas.count_calls("fill_rect"), 0);
  for (int r = 0; r < 8; ++r)
    for (int c = 0; c < 8; ++c)
      EXPECT_EQ(canvas.at(c, 8 + r), (rows[r] >> (7 - c)) & 1 ? white : black) << r << "," << c;
  // This pixel lies just above the image and the next one just to its right; both must keep the
  // background.
  EXPECT_EQ(canvas.at(0, 7), red);
  EXPECT_EQ(canvas.at(8, 8), red);
}

TEST_F(ImageTest, DataInSmallPiecesPaintsTheSame) {
  ASSERT_EQ(yv_scale(pgs, 4, 4), 0);
  yv_matrix m = matrix_of({4, 0, 0, -4, 0, 4});
  yv_image_job job;
  ASSERT_EQ(yv_image_init(&job, pgs, 4, 4, 8, 1, &m), 0);
  // Five pieces of 3 bytes cut across the 4-byte rows, so partial rows must be kept between calls.
  // They bring 15 of the 16 samples and each returns 0, meaning that more is wanted.
  for (size_t i = 0; i + 3 < ramp.size(); i += 3) EXPECT_EQ(yv_image_data(&job, &ramp[i], 3), 0);
  // The sixteenth sample completes the last row, and the result changes to 1.
  EXPECT_EQ(yv_image_data(&job, &ramp[15], 1), 1);
  const uint8_t extra[2] = {1, 2};
  EXPECT_EQ(yv_image_data(&job, extra, 2), 1) << "data beyond the last row is ignored";
  EXPECT_EQ(canvas.pixels, reference(pgs, m, 4, 4, ramp_pixels(), white));
}

// Two pixels in each colour arrangement: CMYK black and cyan, RGB red and
// blue, interleaved at 8 and 1 bits and in separate planes.
TEST_F(ImageTest, ColorPixels) {
  // A negative component count means separate planes, stored one after another. The byte 0x84
  // starts with the bits 100 001, red then blue. In the last case each plane is one byte with two
  // 4-bit samples, and 0xF0 in the fourth gives full black, then none.
  struct color_case {
    const char* name;
    int bps, components;
    std::vector<uint8_t> data;
    uint32_t left, right;
  } cases[] = {
      {"cmyk", 8, 4, {0, 0, 0, 255, 255, 0, 0, 0}, black, cyan},
      {"rgb", 8, 3, {255, 0, 0, 0, 0, 255}, red, 0x0000FF},
      {"rgb 1 bit", 1, 3, {0x84}, red, 0x0000FF},
      {"rgb planes", 8, -3, {255, 0, 0, 0, 0, 255}, red, 0x0000FF},
      {"cmyk planes", 4, -4, {0x00, 0x00, 0x00, 0xF0}, black, white},
  };
  for (const color_case& c : cases) {
    SCOPED_TRACE(c.name);
    canvas.fill(0x123456);
    ASSERT_EQ(yv_initmatrix(pgs), 0);
    ASSERT_EQ(yv_scale(pgs, 4, 4), 0);
    yv_matrix m = matrix_of({2, 0, 0, -1, 0, 1});
    ASSERT_EQ(yv_image_mem(pgs, 2, 1, c.bps, c.components, &m, c.data.data()), 0);
    // Each sample covers 2 x 4 pixels. Opposite corners of both are checked, then the first column
    // to the right of the image.
    EXPECT_EQ(canvas.at(0, 12), c.left);
    EXPECT_EQ(canvas.at(1, 15), c.left);
    EXPECT_EQ(canvas.at(2, 12), c.right);
    EXPECT_EQ(canvas.at(3, 15), c.right);
    EXPECT_EQ(canvas.at(4, 12), 0x123456u);
  }
}

TEST_F(ImageTest, PlanesOfUnequalSizeAreUndefinedresult) {
  yv_matrix m = matrix_of({1, 0, 0, 1, 0, 0});
  yv_image_job job;
  ASSERT_EQ(yv_image_init(&job, pgs, 4, 4, 8, -3, &m), 0);
  const uint8_t data[4] = {};
  EXPECT_EQ(yv_image_data(&job, data, 2), 0);
  // Each call brings one plane. The first had 2 bytes, so a second one with 3 does not match it.
  EXPECT_EQ(yv_image_data(&job, data, 3), e_undefinedresult);
}

// A mask paints the current colour where its bits say and leaves the rest.
TEST_F(ImageTest, MaskPolarity) {
  const uint8_t rows[2] = {0xC0, 0x40};  // 1 1 0 0 / 0 1 0 0
  ASSERT_EQ(yv_setrgbcolor(pgs, 1, 0, 0), 0);
  ASSERT_EQ(yv_scale(pgs, 4, 4), 0);
  // The unit square holds two rows of samples, and at scale 4 each is two pixels high. That is why
  // every row is checked at 12 + 2r and 13 + 2r.
  yv_matrix m = matrix_of({4, 0, 0, -2, 0, 2});  // 4 x 2 samples, 1 x 2 pixels each
  for (bool polarity : {true, false}) {
    SCOPED_TRACE(polarity);
    canvas.fill(0x123456);
    ASSERT_EQ(yv_imagemask_mem(pgs, 4, 2, polarity, &m, rows, false), 0);
    for (int r = 0; r < 2; ++r)
      for (int c = 0; c < 4; ++c) {
        bool one = (rows[r] >> (7 - c)) & 1;
        // A sample paints when its bit equals the polarity, so the second pass paints exactly the
        // samples the first one left alone.
        uint32_t expect = one == polarity ? red : 0x123456;
        EXPECT_EQ(canvas.at(c, 12 + 2 * r), expect) << r << "," << c;
        EXPECT_EQ(canvas.at(c, 13 + 2 * r), expect) << r << "," << c;
      }
  }
}

TEST_F(ImageTest, SetupErrors) {
  yv_matrix unit = matrix_of({1, 0, 0, 1, 0, 0});
  yv_matrix singular = matrix_of({0, 0, 0, 0, 0, 0});
  // No entry of the 2 x 2 part is zero, yet its determinant is 1 * 4 - 2 * 2 = 0, so a test for
  // zero entries alone would miss it.
  yv_matrix singular_skewed = matrix_of({1, 2, 2, 4, 0, 0});
  struct error_case {
    const char* name;
    int width, height, bps, components;
    const yv_matrix* m;
    int code;
  } cases[] = {
      {"3 bits", 4, 4, 3, 1, &unit, e_rangecheck},
      {"16 bits", 4, 4, 16, 1, &unit, e_rangecheck},
      {"2 components", 4, 4, 8, 2, &unit, e_rangecheck},
      {"-1 components", 4, 4, 8, -1, &unit, e_rangecheck},
      {"width 0", 0, 4, 8, 1, &unit, e_undefinedresult},
      {"height -1", 4, -1, 8, 1, &unit, e_undefinedresult},
      {"singular", 4, 4, 8, 1, &singular, e_undefinedresult},
      {"singular skewed", 4, 4, 8, 1, &singular_skewed, e_undefinedresult},
  };
  yv_image_job job;
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(yv_image_init(&job, pgs, c.width, c.height, c.bps, c.components, c.m), c.code);
  }
  EXPECT_EQ(yv_imagemask_init(&job, pgs, 4, 4, true, &singular, false), e_undefinedresult);
  // The matrix can be inverted, but one sample would then span 1e9 user units, too far for a
  // device coordinate. This is a limit and not a singular matrix, hence the different error.
  yv_matrix huge = matrix_of({1e-9, 0, 0, 1e-9, 0, 0});
  EXPECT_EQ(yv_image_init(&job, pgs, 4, 4, 8, 1, &huge), e_limitcheck);
}

TEST_F(ImageTest, ColorLockedAndCharpath) {
  yv_matrix m = matrix_of({1, 0, 0, 1, 0, 0});
  yv_image_job job;
  // A locked colour forbids images, which bring their own colours, but not masks, which paint with
  // the current one.
  pgs->color_locked = 1;
  EXPECT_EQ(yv_image_init(&job, pgs, 4, 4, 8, 1, &m), e_undefined);
  const uint8_t bits[4] = {0xF0, 0xF0, 0xF0, 0xF0};
  EXPECT_EQ(yv_imagemask_mem(pgs, 4, 4, true, &m, bits, true), 0) << "masks serve the cache";
  // The lock is lifted first, so that the next result depends on in_charpath alone: the image
  // succeeds and paints nothing.
  pgs->color_locked = 0;
  pgs->in_charpath = 1;
  canvas.fill(red);
  canvas.calls.clear();
  EXPECT_EQ(yv_image_mem(pgs, 4, 4, 8, 1, &m, ramp.data()), 0);
  EXPECT_EQ(canvas.count_calls("fill_rect") + canvas.count_calls("copy_mono_bits"), 0);
  EXPECT_EQ(canvas.at(0, 15), red);
}

// On a black-and-white device gray samples are halftones: sample 96 is
// level 6 of a 4 x 4 cell (17 x 96 x 257 >> 16). A screen set between two
// rows (as a data procedure may do) applies to the later row: level 1 of a
// 2 x 2 cell, four times over.
TEST_F(ImageTest, GraySamplesAreHalftonedWithTheCurrentScreen) {
  // The device is static because TearDown frees the state that refers to it after the test body
  // has ended.
  static test_device gray_levels(test_colors::rgb24, canvas_size, canvas_size);
  gray_levels.color_capable = 0;
  // With a largest component of 1, white is stored as 0x010101, the value that whites looks for.
  gray_levels.max_component = 1;
  ASSERT_EQ(yv_setdevice(pgs, &gray_levels), 0);
  // The function is highest at the centre of the cell and falls off evenly in all directions.
  auto round_dot = [](double x, double y) { return 1 - (x * x + y * y); };
  ASSERT_EQ(yv_setscreen(pgs, 18, 0, round_dot), 0);  // 72 / 18: a 4-pixel cell
  ASSERT_EQ(pgs->halftone->num_samples, 16);
  ++live_blocks;  // each screen keeps its sample block as its order
  ASSERT_EQ(yv_scale(pgs, 8, 8), 0);
  yv_matrix m = matrix_of({8, 0, 0, -2, 0, 2});  // 4 x 2 samples, 1 x 4 pixels each
  const uint8_t row[4] = {96, 96, 96, 96};
  // Counts the white pixels in a 4 x 4 block, which is one cell of the first screen or four cells
  // of the second.
  auto whites = [&](int y0) {
    int n = 0;
    for (int y = y0; y < y0 + 4; ++y)
      for (int x = 0; x < 4; ++x) n += gray_levels.at(x, y) == 0x010101;
    return n;
  };
  gray_levels.fill(black);
  yv_image_job job;
  ASSERT_EQ(yv_image_init(&job, pgs, 4, 2, 8, 1, &m), 0);
  ASSERT_EQ(yv_image_data(&job, row, 4), 0);
  EXPECT_EQ(whites(8), 6);
  // 72 / 36 gives a 2-pixel cell with 4 samples. Gray 96 becomes 5 * 96 * 257 >> 16 = 1, one white
  // pixel per cell. The first sample row is already painted and keeps its 6.
  ASSERT_EQ(yv_setscreen(pgs, 36, 0, round_dot), 0);
  ASSERT_EQ(pgs->halftone->num_samples, 4);
  ++live_blocks;
  ASSERT_EQ(yv_image_data(&job, row, 4), 1);
  EXPECT_EQ(whites(12), 4);
}

// ---- the operators ------------------------------------------------------------------------------

class ImageOps : public ::testing::Test {
 protected:
  // The image operators are entered in the system dictionary by hand, so that program text can
  // call them. The block count comes last, after everything the set-up allocates.
  void SetUp() override {
    core_reset(true);
    ASSERT_EQ(graphics_init(), 0);
    image_ops_init();
    define_op("image", zimage);
    define_op("imagemask", zimagemask);
    define_op("colorimage", zcolorimage);
    ASSERT_EQ(yv_setdevice(current_graphics_state, &canvas), 0);
    canvas.calls.clear();
    // The test programs need brackets and booleans, which are built here from simpler operators.
    // The closing bracket counts the objects above the mark, stores them in a new array and
    // removes the mark from beneath it.
    ASSERT_EQ(run("/[ /mark load def /] { counttomark array astore exch pop } def "
                  "/true 0 0 eq def /false 0 1 eq def"),
              0);
    live_blocks = yv_malloc_live_blocks();
  }
  void TearDown() override {
    EXPECT_EQ(yv_malloc_live_blocks(), live_blocks);
    EXPECT_EQ(canvas.count_calls("copy_color_bits"), 0) << "not expected on this device";
  }
  static void define_op(const char* name, op_proc proc) {
    ref op = op_register_internal(proc, name);
    sysdict_define(name, &op);
  }
  static int run(const char* text) { return run_ps_text(text); }
  // Runs text on an empty stack; the integer on top afterwards (or the error).
  static int run_int(const char* text) {
    // osp points at the top operand, so one below osbot is an empty stack. Operands left by an
    // earlier program cannot affect count.
    stk.osp = stk.osbot - 1;
    int code = run(text);
    // Errors are negative and share the return value with the program's integer, so programs run
    // this way should leave a number that is not negative.
    if (code < 0) return code;
    EXPECT_GE(os_count(), 1);
    EXPECT_TRUE(r_has_type(stk.osp, t_integer));
    return r_int(stk.osp);
  }
  unsigned live_blocks = 0;
};

// The procedure is run until the rows are complete, whatever it returns.
TEST_F(ImageOps, ProcedureSourceRunsUntilTheImageIsComplete) {
  // The image needs 8 * 8 = 64 bytes, which a single string supplies.
  EXPECT_EQ(run_int("/n 0 def /s 64 string def "
                    "8 8 8 [1 0 0 1 0 0] { /n n 1 add def s } image n"),
            1);
  // Each operand left behind would add 10 to the result, so 8 proves both the eight calls and an
  // empty stack.
  EXPECT_EQ(run_int("/n 0 def /s 8 string def "
                    "8 8 8 [1 0 0 1 0 0] { /n n 1 add def s } image count 10 mul n add"),
            8)
      << "eight calls, and the operands are consumed";
  // 21 calls bring 63 bytes, so a 22nd is needed; its last two bytes are surplus.
  EXPECT_EQ(run_int("/n 0 def /s 3 string def "
                    "8 8 8 [1 0 0 1 0 0] { /n n 1 add def s } image n"),
            22);
}

TEST_F(ImageOps, StringSourceDeliversTheSameBytesEachTime) {
  canvas.fill(red);
  // 4 x 4 samples of 255 then 0 per row, over the lower left 4 x 4 pixels.
  ASSERT_EQ(run("4 4 scale 4 4 8 [4 0 0 -4 0 4] (\\377\\377\\000\\000) image"), 0);
  EXPECT_EQ(os_count(), 0);
  for (int y = 12; y < 16; ++y) {
    EXPECT_EQ(canvas.at(0, y), white);
    EXPECT_EQ(canvas.at(1, y), white);
    EXPECT_EQ(canvas.at(2, y), black);
    EXPECT_EQ(canvas.at(3, y), black);
  }
  EXPECT_EQ(canvas.at(0, 11), red);
  canvas.fill(red);
  canvas.calls.clear();
  // An empty string cannot fill any row, so the image ends at once. The operands are still popped,
  // and count gives 0.
  EXPECT_EQ(run_int("4 4 8 [1 0 0 1 0 0] () image count"), 0);
  EXPECT_EQ(canvas.count_calls("fill_rect") + canvas.count_calls("copy_mono_bits"), 0)
      << "an empty string ends the image";
}

TEST_F(ImageOps, ImagemaskFromShortStrings) {
  canvas.fill(0x123456);
  // The octal bytes are 0xC0 and 0x40. A row of 4 bits takes one byte, so each call supplies one
  // row; i starts at -1 because it is raised before use.
  ASSERT_EQ(run("/rows [(\\300) (\\100)] def /i -1 def "
                "4 4 scale 4 2 true [4 0 0 -2 0 2] { /i i 1 add def rows i get } imagemask"),
            0);
  const uint8_t rows[2] = {0xC0, 0x40};
  for (int r = 0; r < 2; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(canvas.at(c, 12 + 2 * r), (rows[r] >> (7 - c)) & 1 ? black : 0x123456u);
}

TEST_F(ImageOps, ColorimageSeparateSourcesAreCalledInTurn) {
  canvas.fill(0x123456);
  // Each procedure appends its own digit to order, so 123 means one call each, in sequence. A
  // second round would add more digits.
  EXPECT_EQ(run_int("/order 0 def 4 4 scale 2 1 8 [2 0 0 -1 0 1] "
                    "{ /order order 10 mul 1 add def (\\377\\000) } "
                    "{ /order order 10 mul 2 add def (\\000\\000) } "
                    "{ /order order 10 mul 3 add def (\\000\\377) } true 3 colorimage order"),
            123);
  EXPECT_EQ(canvas.at(0, 12), red);
  EXPECT_EQ(canvas.at(2, 12), 0x0000FFu);
  // Both images read interleaved data from one string. The final count checks that colorimage
  // takes its two extra operands, the boolean and the component count, as well.
  EXPECT_EQ(run_int("2 1 8 [2 0 0 -1 0 1] (\\000\\000\\000\\377\\377\\377) false 3 colorimage "
                    "2 1 8 [2 0 0 -1 0 1] (\\000\\377) false 1 colorimage count"),
            0);
}

TEST_F(ImageOps, Errors) {
  struct error_case {
    const char* program;
    int code;
  } cases[] = {
      {"0 10 8 [1 0 0 1 0 0] {} image", e_undefinedresult},
      {"10 10 9 [1 0 0 1 0 0] {} image", e_rangecheck},
      {"10 10 8 [1 0 0 1 0 0] 5 image", e_typecheck},
      {"10 10 8 [1 0 0 1 0 0] [(x)] image", e_invalidaccess},
      {"10 10 8 [0 0 0 0 0 0] {(x)} image", e_undefinedresult},
      {"10 10 8 [1 0 0] {(x)} image", e_rangecheck},
      {"10 10 1 [1 0 0 1 0 0] {(x)} imagemask", e_typecheck},
      {"10 10 3 [1 0 0 1 0 0] {(x)} image", e_rangecheck},
      {"10 10.0 8 [1 0 0 1 0 0] {(x)} image", e_typecheck},
      {"10 10 8 [1 0 0 1 0 0] {(x)} {(x)} true 2 colorimage", e_rangecheck},
      {"10 10 8 [1 0 0 1 0 0] {(x)} false 5 colorimage", e_rangecheck},
      {"10 10 8 [1 0 0 1 0 0] {(x)} 0 3 colorimage", e_typecheck},
      {"10 10 8 [1 0 0 1 0 0] {5} image", e_typecheck},
      {"10 10 8 [1 0 0 1 0 0] {(x)} {(xy)} {(x)} true 3 colorimage", e_undefinedresult},
  };
  for (const error_case& c : cases) {
    SCOPED_TRACE(c.program);
    // A failed operator leaves its operands behind, so the stack is emptied before each case.
    stk.osp = stk.osbot - 1;
    EXPECT_EQ(run(c.program), c.code);
  }
  stk.osp = stk.osbot - 1;
  // A height of 0 is accepted, while the width of 0 in the first case is an error.
  EXPECT_EQ(run("10 0 8 [1 0 0 1 0 0] {} image"), 0) << "no rows: nothing to do";
  EXPECT_EQ(os_count(), 0);
}

// Failed set-up leaves the operands and the execution stack as they were.
TEST_F(ImageOps, FailuresLeaveTheStacks) {
  stk.osp = stk.osbot - 1;
  ASSERT_EQ(run("10 10 8 [1 0 0 1 0 0] {(x)}"), 0);
  ref* saved_esp = stk.esp;
  // Eight free slots are too few for what image puts on the execution stack. The operator is
  // called directly, so its result and both stack pointers can be checked without the interpreter
  // acting in between.
  stk.esp = stk.estop - 8;
  EXPECT_EQ(zimage(stk.osp), e_execstackoverflow);
  EXPECT_EQ(stk.esp, stk.estop - 8);
  // Restoring the pointer makes sure the second failure comes from the operands and not from lack
  // of room.
  stk.esp = saved_esp;
  EXPECT_EQ(os_count(), 5);
  // The source is on top and the matrix below it, so osp - 2 is the sample depth. Changing 8 to 9
  // makes the depth invalid.
  make_int(stk.osp - 2, 9);
  EXPECT_EQ(zimage(stk.osp), e_rangecheck);
  EXPECT_EQ(os_count(), 5);
}

}  // namespace
