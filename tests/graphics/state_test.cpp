// The graphics state: initial values, the save chain, sharing of path
// segments with saved copies, failure of gsave, flatness.
#include <gtest/gtest.h>

#include <cstring>

#include "graphics/clip.h"
#include "interp/errors.h"
#include "tests/graphics/gfx_fixture.h"

namespace {

using gfx_test::enumerate;
using gfx_test::GraphicsTest;

// Memory procedures that count path-segment allocations, track live blocks
// and can fail the Nth request from a chosen moment.
struct counting_procs {
  // Counts requests granted to clients whose name starts with yx_path. Freeing does not lower it,
  // so tests compare it with an earlier reading.
  long segment_allocs = 0;
  long live = 0;
  long requests = 0;
  // Which request to refuse, counted from 1; zero turns refusal off, and requests then stands
  // still.
  long fail_at = 0;
};
counting_procs counts;

void* count_alloc(unsigned count, unsigned size, const char* client) {
  // The refusal comes before both tallies, so a refused request does not look live. With fail_at 3
  // the third request returns null and the fourth is granted again.
  if (counts.fail_at && ++counts.requests == counts.fail_at) return nullptr;
  if (std::strncmp(client, "yx_path", 7) == 0) ++counts.segment_allocs;
  ++counts.live;
  return yv_gmem_alloc(count, size, client);
}
void count_free(void* p, unsigned count, unsigned size, const char* client) {
  --counts.live;
  yv_gmem_free(p, count, size, client);
}

class CountedStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_reset();
    yv_gmem_forget();
    ASSERT_EQ(yv_device_init(), 0);
    // Cleared before the state is allocated, so that the state's own blocks are in live and
    // TearDown can expect exactly zero.
    counts = counting_procs{};
    pgs = yv_state_alloc(count_alloc, count_free);
    ASSERT_NE(pgs, nullptr);
  }
  void TearDown() override {
    gfx_test::free_chain(pgs);
    EXPECT_EQ(counts.live, 0) << "blocks leaked";
  }
  void fail_after(long n) {
    // Counting restarts here, so n = 1 refuses the very next request. The refusal stays armed
    // until the test clears fail_at.
    counts.requests = 0;
    counts.fail_at = n;
  }
  yv_state* pgs = nullptr;
};

TEST_F(GraphicsTest, FreshStateHasItsInitialValues) {
  EXPECT_EQ(pgs->saved, nullptr);
  EXPECT_EQ(pgs->level, 0);
  EXPECT_EQ(yv_currentlinewidth(pgs), 1.0);
  EXPECT_EQ(yv_currentlinecap(pgs), 0);
  EXPECT_EQ(yv_currentlinejoin(pgs), 0);
  EXPECT_EQ(yv_currentmiterlimit(pgs), 10.0);
  EXPECT_EQ(yv_currentdash_count(pgs), 0u);
  EXPECT_FLOAT_EQ(yv_currentflat(pgs), 1.0);
  EXPECT_EQ(pgs->color->gray, 0);
  EXPECT_EQ(pgs->color->flags, color_gray_valid | color_neutral);
  EXPECT_EQ(pgs->device_color->color0, pgs->device->black);
  EXPECT_EQ(pgs->device->device, yv_devices.null_device);
  EXPECT_EQ(pgs->device->white, 1u);
  EXPECT_EQ(pgs->transfer_gray(0.25), 0.25);
  EXPECT_FALSE(pgs->path->position_valid);
  EXPECT_EQ(pgs->clip_rule, clip_rule_nonzero);
  EXPECT_FLOAT_EQ(mv(pgs->ctm.yy), -1);  // the null device: 72 dpi, height 0
  // Walks the matrix members from xx to ty as one array of refs, which needs them to be adjacent.
  for (const ref* s = &pgs->char_tm.xx; s <= &pgs->char_tm.ty; ++s)
    EXPECT_EQ(s->type_attrs, ta_real);
}

TEST_F(CountedStateTest, GsaveGrestoreRestoresWithoutCopyingSegmentsUntilAChange) {
  ASSERT_EQ(yv_moveto(pgs, 0, 0), 0);
  for (int i = 1; i <= 10; ++i) ASSERT_EQ(yv_lineto(pgs, i, i), 0);
  long made = counts.segment_allocs;
  ASSERT_EQ(yv_gsave(pgs), 0);
  EXPECT_EQ(counts.segment_allocs, made);  // shared, not copied
  EXPECT_EQ(pgs->path->first, pgs->saved->path->first);
  EXPECT_TRUE(pgs->path->shares_segments);
  EXPECT_FALSE(pgs->saved->path->shares_segments);
  // Unlike path segments, line parameters get their own record at gsave, so the two setters below
  // leave the saved values alone.
  EXPECT_NE(pgs->line_params, pgs->saved->line_params);
  yv_setlinewidth(pgs, 5);
  yv_setlinecap(pgs, 2);
  ASSERT_EQ(yv_lineto(pgs, 20, 0), 0);  // now the current path copies
  // Eleven copied, the starting point and ten lines, plus the new line make 12. segment_count
  // leaves out the starting point, hence 10 for the saved path, where enumerate would give 11.
  EXPECT_EQ(counts.segment_allocs, made + 12);
  EXPECT_EQ(pgs->saved->path->segment_count, 10);
  EXPECT_EQ(enumerate(pgs).size(), 12u);
  ASSERT_EQ(yv_grestore(pgs), 0);
  EXPECT_EQ(yv_currentlinewidth(pgs), 1.0);
  EXPECT_EQ(yv_currentlinecap(pgs), 0);
  EXPECT_EQ(pgs->path->segment_count, 10);
  EXPECT_EQ(enumerate(pgs).size(), 11u);
  EXPECT_EQ(pgs->level, 1);  // the bottom state was saved again at once
  EXPECT_EQ(pgs->saved->path->first, pgs->path->first);
}

TEST_F(CountedStateTest, GrestoreOnAFreshStateKeepsABottomCopy) {
  yv_setlinewidth(pgs, 3);
  // With nothing saved there is nothing to go back to: width 3 survives and the state is then
  // saved, giving level 1.
  ASSERT_EQ(yv_grestore(pgs), 0);
  EXPECT_EQ(yv_currentlinewidth(pgs), 3.0);
  ASSERT_NE(pgs->saved, nullptr);
  EXPECT_EQ(pgs->saved->saved, nullptr);
  EXPECT_EQ(pgs->level, 1);
  yv_setlinewidth(pgs, 7);
  ASSERT_EQ(yv_grestore(pgs), 0);  // back to the state of the first grestore
  EXPECT_EQ(yv_currentlinewidth(pgs), 3.0);
  ASSERT_NE(pgs->saved, nullptr);
  EXPECT_EQ(pgs->saved->saved, nullptr);
}

TEST_F(CountedStateTest, GrestoreallReturnsToTheBottom) {
  yv_setlinewidth(pgs, 2);
  for (int i = 0; i < 3; ++i) {
    // Saving comes before the width changes, so the bottom copy holds 2 and the later ones 10 and
    // 11; the current 12 is never saved.
    ASSERT_EQ(yv_gsave(pgs), 0);
    yv_setlinewidth(pgs, 10 + i);
  }
  EXPECT_EQ(pgs->level, 3);
  ASSERT_EQ(yv_grestoreall(pgs), 0);
  EXPECT_EQ(yv_currentlinewidth(pgs), 2.0);
  ASSERT_NE(pgs->saved, nullptr);
  EXPECT_EQ(pgs->saved->saved, nullptr);
  EXPECT_EQ(pgs->level, 1);
}

TEST_F(CountedStateTest, FailedGsaveLeavesTheStateUsable) {
  ASSERT_EQ(yv_moveto(pgs, 0, 0), 0);
  ASSERT_EQ(yv_lineto(pgs, 1, 1), 0);
  yv_line_params* params = pgs->line_params;
  for (long n = 1; n <= 8; ++n) {  // the record, then each of the seven sub-records
    long live = counts.live;
    fail_after(n);
    EXPECT_EQ(yv_gsave(pgs), e_VMerror) << n;
    counts.fail_at = 0;
    EXPECT_EQ(counts.live, live) << "partial allocations released, " << n;
    EXPECT_EQ(pgs->saved, nullptr);
    EXPECT_EQ(pgs->level, 0);
    // The current state must keep its original sub-records, and its path must not be marked as
    // sharing, since no saved state exists.
    EXPECT_EQ(pgs->line_params, params);
    EXPECT_FALSE(pgs->path->shares_segments);
  }
  ASSERT_EQ(yv_lineto(pgs, 2, 2), 0);
  ASSERT_EQ(yv_gsave(pgs), 0);
}

TEST_F(CountedStateTest, ClipPathIsSharedToo) {
  // clip intersects, and a fresh state's clip is empty: give it a page.
  ASSERT_EQ(yv_clip_to_rect(pgs, -409600, -409600, 409600, 409600), 0);
  ASSERT_EQ(yv_moveto(pgs, 0, 0), 0);
  ASSERT_EQ(yv_lineto(pgs, 0, -10), 0);
  // Two lines and no closepath: the count of 2 checked at the end is these lines, without the
  // starting point or a closing edge.
  ASSERT_EQ(yv_lineto(pgs, 10, -10), 0);
  ASSERT_EQ(yv_clip(pgs), 0);
  ASSERT_EQ(yv_gsave(pgs), 0);
  EXPECT_TRUE(pgs->clip_path->shares_segments);
  ASSERT_EQ(yv_initclip(pgs), 0);  // replaces: frees nothing of the saved clip
  ASSERT_EQ(yv_grestore(pgs), 0);
  EXPECT_EQ(pgs->clip_path->segment_count, 2);
}

TEST_F(GraphicsTest, SaveChainPrimitives) {
  yv_state* other = yv_state_alloc(yv_gmem_alloc, yv_gmem_free);
  ASSERT_NE(other, nullptr);
  yv_setlinewidth(pgs, 4);
  ASSERT_EQ(yv_gsave(pgs), 0);
  yv_state* copy = pgs->saved;
  // Swapping returns the old pointer, which the caller must keep in order to put the saved record
  // back.
  EXPECT_EQ(yv_state_swap_saved(pgs, nullptr), copy);
  EXPECT_EQ(pgs->saved, nullptr);
  yv_state_swap_saved(pgs, copy);
  yv_setlinewidth(other, 9);
  yv_state_exchange(pgs, other);
  EXPECT_EQ(yv_currentlinewidth(pgs), 9.0);
  EXPECT_EQ(yv_currentlinewidth(other), 4.0);
  EXPECT_EQ(pgs->saved, copy);  // saved pointers stay with their records
  EXPECT_EQ(other->saved, nullptr);
  // Swapped back so that each record has its own contents again before other is freed; pgs keeps
  // width 4 and 9 goes with other.
  yv_state_exchange(pgs, other);
  yv_state_free(other);
}

TEST_F(GraphicsTest, SetflatClamps) {
  const double in[] = {0, 0.1, 0.5, 1000, -3};
  // The accepted range is 0.2 to 100: 0.1, 0 and -3 rise to 0.2, 1000 drops to 100, and 0.5 passes
  // unchanged.
  const float out[] = {0.2f, 0.2f, 0.5f, 100, 0.2f};
  for (int i = 0; i < 5; ++i) {
    yv_setflat(pgs, in[i]);
    EXPECT_FLOAT_EQ(yv_currentflat(pgs), out[i]) << in[i];
  }
}

TEST_F(GraphicsTest, InitgraphicsResetsWhatItOwns) {
  yv_translate(pgs, 5, 5);
  yv_setlinewidth(pgs, 3);
  float dash[] = {1, 2};
  ASSERT_EQ(yv_setdash(pgs, dash, 2, 1), 0);
  // 7 lies within the limits of setflat, so reading 7 at the end means untouched, not clamped; a
  // reset would show the initial 1.
  yv_setflat(pgs, 7);
  ASSERT_EQ(yv_moveto(pgs, 1, 1), 0);
  ASSERT_EQ(yv_initgraphics(pgs), 0);
  EXPECT_EQ(mv(pgs->ctm.tx), 0.0f);
  EXPECT_EQ(yv_currentlinewidth(pgs), 1.0);
  EXPECT_EQ(yv_currentdash_count(pgs), 0u);
  EXPECT_FALSE(pgs->path->position_valid);
  EXPECT_FLOAT_EQ(yv_currentflat(pgs), 7);  // not touched
}

}  // namespace
