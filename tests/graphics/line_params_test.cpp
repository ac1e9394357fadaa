// Line parameters: width, miter check and dash start state.
#include <gtest/gtest.h>

#include <cmath>

#include "interp/errors.h"
#include "interp/lib_heap.h"
#include "tests/graphics/gfx_fixture.h"

namespace {

using gfx_test::GraphicsTest;

// The expected states come from reducing the offset by the pattern's total length, then
// subtracting elements in turn until the remainder falls below zero; the shortfall is the length
// left. For {3, 5} at -1: 7 - 3 = 4, then 4 - 5 = -1, so element 1, with the ink off, has 1 left.
TEST_F(GraphicsTest, DashStartState) {
  struct dash_case {
    std::vector<float> pattern;
    double offset;
    bool on;
    unsigned index;
    float left;
  };
  const dash_case cases[] = {
      {{3, 5}, 10, true, 0, 1},                              // 10 - 8 = 2; 2 - 3 < 0
      {{3, 5}, 0, true, 0, 3},    {{3, 5}, 3, false, 1, 5},  // 3 - 3 = 0 is not below zero
      {{3, 5}, -1, false, 1, 1},                             // -1 reduces to 7
      {{1, 0, 2}, 1, true, 2, 2},  // a zero-length element switches the ink twice
      {{2}, 1e30, true, 0, 2},     // an offset whose reduction is all rounding
  };
  for (const auto& c : cases) {
    ASSERT_EQ(yv_setdash(pgs, c.pattern.data(), c.pattern.size(), c.offset), 0) << c.offset;
    const yv_line_params* lp = pgs->line_params;
    EXPECT_EQ(lp->dash_start_on, c.on) << c.offset;
    EXPECT_EQ(lp->dash_start_index, c.index) << c.offset;
    EXPECT_FLOAT_EQ(lp->dash_start_left, c.left) << c.offset;
    // The offset reads back as it was given, not reduced: 10 returns 10 although the state was
    // worked out from 2.
    EXPECT_FLOAT_EQ(yv_currentdash_offset(pgs), static_cast<float>(c.offset));
    std::vector<float> back(yv_currentdash_count(pgs));
    yv_currentdash_pattern(pgs, back.data());
    EXPECT_EQ(back, c.pattern);
  }
  ASSERT_EQ(yv_setdash(pgs, nullptr, 0, 4), 0);
  EXPECT_EQ(pgs->line_params->dash_pattern, nullptr);
  // signbit also accepts -0, which a comparison with zero would reject.
  EXPECT_TRUE(std::signbit(pgs->line_params->dash_start_left));
}

TEST_F(GraphicsTest, DashErrorsChangeNothing) {
  float good[] = {1, 2};
  ASSERT_EQ(yv_setdash(pgs, good, 2, 0), 0);
  float negative[] = {1, -1, 2}, zeros[] = {0, 0}, nan[] = {NAN};
  EXPECT_EQ(yv_setdash(pgs, negative, 3, 0), e_rangecheck);
  EXPECT_EQ(yv_setdash(pgs, zeros, 2, 0), e_rangecheck);
  EXPECT_EQ(yv_setdash(pgs, nan, 1, 0), e_rangecheck);
  yv_malloc_fail_after(1);
  float other[] = {4, 4};
  // A new pattern of the same length still needs memory, so the failed allocation shows up here.
  // EXPECT, unlike ASSERT, lets the test go on to reset the failure setting.
  EXPECT_EQ(yv_setdash(pgs, other, 2, 0), e_VMerror);
  yv_malloc_fail_after(0);
  EXPECT_EQ(yv_currentdash_count(pgs), 2u);
  // Both patterns have two elements, so the count alone cannot tell them apart; the value 2 rather
  // than 4 shows that the old one is still in place.
  EXPECT_EQ(pgs->line_params->dash_pattern[1], 2.0f);
}

TEST_F(GraphicsTest, RepeatedDashPatternReusesItsBlock) {
  float p[] = {3, 5};
  ASSERT_EQ(yv_setdash(pgs, p, 2, 0), 0);
  unsigned blocks = yv_malloc_live_blocks();
  const float* block = pgs->line_params->dash_pattern;
  // Only the offset changes from call to call. The block count would miss a free paired with a new
  // allocation, hence the pointer check as well.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(yv_setdash(pgs, p, 2, i), 0);
  EXPECT_EQ(yv_malloc_live_blocks(), blocks);
  EXPECT_EQ(pgs->line_params->dash_pattern, block);
}

TEST_F(GraphicsTest, MiterLimitAndItsCheck) {
  EXPECT_EQ(yv_setmiterlimit(pgs, 0.9), e_rangecheck);
  EXPECT_EQ(yv_currentmiterlimit(pgs), 10.0);
  ASSERT_EQ(yv_setmiterlimit(pgs, 1.41421f), 0);
  // The check value is the tangent of the smallest angle that may be mitered, 2 * sqrt(s - 1) / (s
  // - 2) with s the limit squared. It has a pole at s = 2 (90 degrees), and this close to it a
  // fixed large value takes its place.
  EXPECT_EQ(pgs->line_params->miter_check, 1000000.0f);
  ASSERT_EQ(yv_setmiterlimit(pgs, 1.414f), 0);
  // The square is taken in double because s - 2 is only about -0.0006 here, and rounding s to
  // float would disturb the quotient of about -3310.
  double s = static_cast<double>(1.414f) * 1.414f;
  EXPECT_FLOAT_EQ(pgs->line_params->miter_check,
                  static_cast<float>(2 * std::sqrt(s - 1) / (s - 2)));
  EXPECT_LT(pgs->line_params->miter_check, -3000);
  ASSERT_EQ(yv_setmiterlimit(pgs, 10), 0);
  EXPECT_FLOAT_EQ(pgs->line_params->miter_check, static_cast<float>(2 * std::sqrt(99.0) / 98));
}

TEST_F(GraphicsTest, WidthCapAndJoin) {
  yv_setlinewidth(pgs, 3);
  // Half the width is what is stored, so the getter has to double it: 3 is kept as 1.5 and read
  // back as 3.
  EXPECT_FLOAT_EQ(pgs->line_params->half_width, 1.5);
  EXPECT_EQ(yv_currentlinewidth(pgs), 3.0);
  yv_setlinecap(pgs, 2);
  yv_setlinejoin(pgs, 1);
  EXPECT_EQ(yv_currentlinecap(pgs), 2);
  EXPECT_EQ(yv_currentlinejoin(pgs), 1);
}

}  // namespace
