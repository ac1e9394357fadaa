// Matrix arithmetic, transforms, the current matrix and its caches.
#include "graphics/matrix.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "interp/errors.h"
#include "tests/graphics/gfx_fixture.h"

namespace {

using gfx_test::GraphicsTest;

// Starts from the identity so that the slots already carry their real type words; mset then fills
// in the values. Points map as x' = xx * x + yx * y + tx and y' = xy * x + yy * y + ty.
yv_matrix make(float xx, float xy, float yx, float yy, float tx, float ty) {
  yv_matrix m = yv_identity_matrix;
  mset(m.xx, xx);
  mset(m.xy, xy);
  mset(m.yx, yx);
  mset(m.yy, yy);
  mset(m.tx, tx);
  mset(m.ty, ty);
  return m;
}

// Reads the six entries as an array starting at xx, so it relies on their order and on nothing
// lying between them. The comparison is exact, except that -0 and +0 count as equal.
void expect_matrix(const yv_matrix& m, const float (&want)[6], const char* what) {
  const ref* slots = &m.xx;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(mv(slots[i]), want[i]) << what << " entry " << i;
}

TEST(Matrix, TemplateSlotsAreRealsLaidOutAsAnArray) {
  const ref* slots = &yv_identity_matrix.xx;
  for (int i = 0; i < 6; ++i) EXPECT_EQ(slots[i].type_attrs, ta_real);
  expect_matrix(yv_identity_matrix, {1, 0, 0, 1, 0, 0}, "identity");
}

TEST(Matrix, QuarterTurnsAreExactOnlyInRotate) {
  struct rotation_case {
    double angle;
    float want[6];
  };
  const rotation_case exact[] = {
      {90, {0, 1, -1, 0, 0, 0}},  {-90, {0, -1, 1, 0, 0, 0}}, {180, {-1, 0, 0, -1, 0, 0}},
      {-360, {1, 0, 0, 1, 0, 0}}, {0, {1, 0, 0, 1, 0, 0}},
  };
  for (const auto& c : exact) {
    yv_matrix m = yv_identity_matrix;
    // Source and result are the same matrix, so the rotation must also work in place.
    yv_matrix_rotate(&m, c.angle, &m);
    expect_matrix(m, c.want, "rotate");
  }
  // 450 lies outside one turn: sine and cosine are computed.
  yv_matrix m = yv_identity_matrix;
  yv_matrix_rotate(&m, 450, &m);
  // The cosine of 450 degrees computed in floating point leaves a tiny residue instead of 0. A
  // nonzero value below 1e-6 therefore shows that the exact path was not taken.
  EXPECT_NE(mv(m.xx), 0.0f);
  EXPECT_LT(std::fabs(mv(m.xx)), 1e-6);
  EXPECT_FLOAT_EQ(mv(m.xy), 1.0f);
  EXPECT_FLOAT_EQ(mv(m.yx), -1.0f);
  // make_rotation never takes the exact path.
  yv_matrix r;
  yv_make_rotation(90, &r);
  EXPECT_NE(mv(r.xx), 0.0f);
  EXPECT_LT(std::fabs(mv(r.xx)), 1e-6);
}

TEST(Matrix, Inversion) {
  yv_matrix m = make(2, 0, 0, 4, 10, 20), out = yv_identity_matrix;
  ASSERT_EQ(yv_matrix_invert(&m, &out), 0);
  // The translation is inverted too: -10 * 0.5 = -5 and -20 * 0.25 = -5.
  expect_matrix(out, {0.5, 0, 0, 0.25, -5, -5}, "diagonal");

  yv_matrix r = make(0, 1, -1, 0, 3, 4);
  ASSERT_EQ(yv_matrix_invert(&r, &out), 0);
  yv_matrix back;
  yv_matrix_multiply(&r, &out, &back);
  expect_matrix(back, {1, 0, 0, 1, 0, 0}, "r * r^-1");

  // Each has a zero determinant: 1 * 4 - 2 * 2 in the first, all entries zero in the second, and a
  // diagonal matrix with yy = 0 in the third.
  const yv_matrix singular[] = {make(1, 2, 2, 4, 0, 0), make(0, 0, 0, 0, 0, 0),
                                make(3, 0, 0, 0, 1, 1)};
  for (const yv_matrix& s : singular) {
    // Filled with nines so that a partial write before the error would be noticed.
    yv_matrix untouched = make(9, 9, 9, 9, 9, 9);
    EXPECT_EQ(yv_matrix_invert(&s, &untouched), e_undefinedresult);
    expect_matrix(untouched, {9, 9, 9, 9, 9, 9}, "unchanged on failure");
    yv_point p;
    EXPECT_EQ(yv_point_itransform(1, 1, &s, &p), e_undefinedresult);
    EXPECT_EQ(yv_distance_itransform(1, 1, &s, &p), e_undefinedresult);
  }
}

TEST(Matrix, MultiplyLeavesOutZeroTermsOfADiagonalFactor) {
  yv_matrix m1 = make(2, 0, 0, 3, 1, 1);
  yv_matrix m2 = make(1, -0.0f, -0.0f, 1, 0, 0);
  yv_matrix out;
  yv_matrix_multiply(&m1, &m2, &out);
  // Compared as raw bits, because float equality treats -0 and +0 as the same. Of the two terms of
  // xy, 2 * -0 gives -0 and 0 * 1 gives +0; the result has to be +0.
  EXPECT_EQ(out.xy.value, 0u);  // +0, not -0
  EXPECT_EQ(out.yx.value, 0u);
  expect_matrix(out, {2, 0, 0, 3, 1, 1}, "product");
  // A general product, with out aliasing m2.
  yv_matrix a = make(1, 2, 3, 4, 5, 6), b = make(7, 8, 9, 10, 11, 12);
  // The result may not overwrite entries that are still needed: yx is 3 * 7 + 4 * 9 = 57, but
  // would come out as 3 * 25 + 4 * 9 = 111 if the new xx were already stored in b.
  yv_matrix_multiply(&a, &b, &b);
  expect_matrix(b, {25, 28, 57, 64, 100, 112}, "aliased product");
}

TEST(Matrix, PointsDistancesAndBoxes) {
  yv_matrix m = make(0, 2, -2, 0, 10, 20);  // rotate 90, scale 2, translate
  yv_point p;
  yv_point_transform(1, 3, &m, &p);
  EXPECT_FLOAT_EQ(p.x, 4);
  EXPECT_FLOAT_EQ(p.y, 22);
  // A distance leaves out the translation: the same (1, 3) gives (-6, 2) here against (4, 22) as a
  // point.
  yv_distance_transform(1, 3, &m, &p);
  EXPECT_FLOAT_EQ(p.x, -6);
  EXPECT_FLOAT_EQ(p.y, 2);
  yv_point_itransform(4, 22, &m, &p);
  EXPECT_FLOAT_EQ(p.x, 1);
  EXPECT_FLOAT_EQ(p.y, 3);
  yv_distance_itransform(-6, 2, &m, &p);
  EXPECT_FLOAT_EQ(p.x, 1);
  EXPECT_FLOAT_EQ(p.y, 3);
  // The device box [0 10] x [20 30] maps back to user x and y in [0 5].
  yv_box device = {0, 20, 10, 30}, user;
  // With this matrix user x = (y - 20) / 2 and user y = (10 - x) / 2. The lower user y comes from
  // the upper device x, so the corners have to be sorted again after mapping.
  ASSERT_EQ(yv_bbox_itransform(&device, &m, &user), 0);
  EXPECT_FLOAT_EQ(user.llx, 0);
  EXPECT_FLOAT_EQ(user.urx, 5);
  EXPECT_FLOAT_EQ(user.lly, 0);
  EXPECT_FLOAT_EQ(user.ury, 5);
}

TEST(Matrix, FixedTransformsTruncateEachTermAndRefuseToWrap) {
  yv_matrix_fixed m;
  // Assigns the base part only; the fixed-point translation stays stale until the update call that
  // must follow each change.
  static_cast<yv_matrix&>(m) = make(1.5f, 0, 0, -1, 0.25f, 100);
  yv_matrix_fixed_update(&m);
  // Fixed coordinates have 4096 units to the pixel: 0.25 * 4096 = 1024.
  EXPECT_EQ(m.tx_fixed, 1024);
  EXPECT_EQ(m.ty_fixed, 409600);
  fixed_point p;
  ASSERT_EQ(yv_point_transform_fixed(&m, 1.0 / 8192, 2, &p), 0);
  EXPECT_EQ(p.x, 0 + 1024);  // 1.5 * 0.5 truncated to 0
  EXPECT_EQ(p.y, -8192 + 409600);
  ASSERT_EQ(yv_point_transform_fixed(&m, -1.0 / 8192, 0, &p), 0);
  EXPECT_EQ(p.x, 1024);                                                  // toward zero, not down
  EXPECT_EQ(yv_point_transform_fixed(&m, 400000, 0, &p), e_limitcheck);  // 600,000 pixels
  // Every comparison with NaN is false, so a range test that only looks for values too large or
  // too small would let it through.
  EXPECT_EQ(yv_point_transform_fixed(&m, 0, NAN, &p), e_limitcheck);
  EXPECT_EQ(yv_distance_transform_fixed(&m, 0, -600000, &p), e_limitcheck);
  ASSERT_EQ(yv_distance_transform_fixed(&m, 0, -500000, &p), 0);
  // 500,000 pixels are 2,048,000,000 units, just under 2^31 = 2,147,483,648; 600,000 pixels would
  // be 2,457,600,000.
  EXPECT_EQ(p.y, 500000 * 4096);
  // The sum of in-range terms can still leave the range.
  mset(m.ty, 500000);
  yv_matrix_fixed_update(&m);
  // The y term is 100,000 pixels and the translation 500,000. Each fits alone, but their sum of
  // 600,000 does not.
  EXPECT_EQ(yv_point_transform_fixed(&m, 0, -100000, &p), e_limitcheck);
  // A translation outside the range blocks every point.
  mset(m.tx, 1e7f);
  yv_matrix_fixed_update(&m);
  EXPECT_FALSE(m.translation_fits);
  EXPECT_EQ(yv_point_transform_fixed(&m, 0, 0, &p), e_limitcheck);
}

// ---- the current matrix ----------------------------------------------------------

TEST_F(GraphicsTest, CurrentMatrixOperationsKeepTheCaches) {
  yv_matrix m = make(2, 0, 0, 2, 10, 20);
  yv_setmatrix(pgs, &m);
  EXPECT_EQ(pgs->ctm.tx_fixed, 10 * 4096);
  yv_point p;
  ASSERT_EQ(yv_itransform(pgs, 14, 28, &p), 0);
  EXPECT_FLOAT_EQ(p.x, 2);
  EXPECT_TRUE(pgs->ctm_inverse_valid);
  // The cached inverse is used as it stands until the matrix changes.
  mset(pgs->ctm_inverse.xx, 100);
  ASSERT_EQ(yv_itransform(pgs, 14, 28, &p), 0);
  EXPECT_FLOAT_EQ(p.x, 1395);
  // Set by hand so that the clearing done by translate can be seen.
  pgs->char_tm_valid = 1;
  yv_translate(pgs, 1, 1);
  EXPECT_FALSE(pgs->ctm_inverse_valid);
  EXPECT_FALSE(pgs->char_tm_valid);
  // The offset passes through the current scale: 10 + 2 * 1 = 12.
  EXPECT_EQ(pgs->ctm.tx_fixed, 12 * 4096);
  ASSERT_EQ(yv_itransform(pgs, 14, 28, &p), 0);
  EXPECT_FLOAT_EQ(p.x, 1);
  yv_scale(pgs, 3, 0.5);
  EXPECT_FLOAT_EQ(mv(pgs->ctm.xx), 6);
  EXPECT_FLOAT_EQ(mv(pgs->ctm.yy), 1);
  yv_rotate(pgs, 90);
  // Operators apply before the existing matrix: the turn's x row (0, 1) picks up the old yy of 1,
  // and its y row (-1, 0) turns the old xx of 6 into -6.
  EXPECT_FLOAT_EQ(mv(pgs->ctm.xy), 1);
  EXPECT_FLOAT_EQ(mv(pgs->ctm.yx), -6);
  yv_matrix two = make(2, 0, 0, 2, 0, 0);
  yv_concat(pgs, &two);
  EXPECT_FLOAT_EQ(mv(pgs->ctm.xy), 2);
  yv_matrix singular = make(0, 0, 0, 0, 0, 0);
  yv_setmatrix(pgs, &singular);
  // A failed inversion must not mark the cache as valid, or the next call would use a meaningless
  // inverse.
  EXPECT_EQ(yv_itransform(pgs, 1, 1, &p), e_undefinedresult);
  EXPECT_FALSE(pgs->ctm_inverse_valid);
  yv_set_origin_fixed(pgs, 4096 * 7, -2048);
  EXPECT_FLOAT_EQ(mv(pgs->ctm.tx), 7);
  EXPECT_FLOAT_EQ(mv(pgs->ctm.ty), -0.5);
  // Unlike after translate, the character matrix counts as valid once the origin is set.
  EXPECT_TRUE(pgs->char_tm_valid);
  // The ctm's slots keep their real type words through all of this.
  for (const ref* s = &pgs->ctm.xx; s <= &pgs->ctm.ty; ++s) EXPECT_EQ(s->type_attrs, ta_real);
}

TEST_F(GraphicsTest, InitialMatrixOfA300DpiDevice) {
  yx_device dev = yv_null_device_prototype;
  dev.x_dpi = dev.y_dpi = 300;
  dev.width = 2550;
  dev.height = 3300;
  yv_matrix m = yv_identity_matrix;
  ASSERT_EQ(yx_default_initial_matrix(&dev, &m), 0);
  // The scale is 300 / 72 pixels per unit. The negative yy and ty = height put the user origin at
  // the bottom: y = 0 maps to row 3300 and y = 792 to row 0.
  expect_matrix(m, {4.1666665f, 0, 0, -4.1666665f, 0, 3300}, "300 dpi");
}

TEST_F(GraphicsTest, CoordinatesBeyondTheFixedRangeGiveLimitcheck) {
  EXPECT_EQ(yv_moveto(pgs, 600000, 0), e_limitcheck);
  EXPECT_FALSE(pgs->path->position_valid);
  ASSERT_EQ(yv_moveto(pgs, 500000, 0), 0);
  // The end point counts, not the step: 500,000 + 50,000 lies beyond the limit of about 524,288
  // pixels.
  EXPECT_EQ(yv_rlineto(pgs, 50000, 0), e_limitcheck);
  EXPECT_EQ(yv_rmoveto(pgs, 50000, 0), e_limitcheck);
  EXPECT_EQ(pgs->path->current_point.x, 500000 * 4096);
  yv_translate(pgs, 1e7, 0);
  EXPECT_EQ(yv_lineto(pgs, 0, 0), e_limitcheck);
  // 1e7 is exact as a float, so translating back restores 0 and the same lineto succeeds.
  yv_translate(pgs, -1e7, 0);
  EXPECT_EQ(yv_lineto(pgs, 0, 0), 0);
  // One coordinate out of range, here the second control point's y, is enough to refuse the whole
  // curve.
  EXPECT_EQ(yv_curveto(pgs, 0, 0, 0, 1e9, 0, 0), e_limitcheck);
  EXPECT_EQ(yv_arc(pgs, 0, 0, 1e9, 0, 90), e_limitcheck);
  // The one segment is the lineto that succeeded; the refused calls added nothing.
  EXPECT_EQ(pgs->path->segment_count, 1);
}

}  // namespace
