/*
 * Calls operand stack operators by name on a hand-built stack and compares the return code and the
 * entries left behind. A case empties the stack through the shared stk.osp, pushes its operands
 * and runs call() with the stack_ops or generic_ops table. Many error cases also check the depth
 * or the entries, because a failed operator must leave its operands in place.
 */
#include "interp/errors.h"
#include "tests/ops/op_fixture.h"

namespace {

using namespace optest;
using ints = std::vector<int32_t>;

class StackOpsTest : public OpsTest {
 protected:
  // Puts osp one below osbot, which is the empty stack, so entries left by an earlier call cannot
  // reach the next case. The last value becomes the top.
  void load(const ints& values) {
    stk.osp = stk.osbot - 1;
    for (int32_t v : values) push_int(v);
  }
};

TEST_F(StackOpsTest, RollRotatesInPlace) {
  struct roll_case {
    ints before;
    int code;
    ints after;
  };
  // The last two numbers of before are the count n and the shift j. The shift is taken modulo n
  // and made non-negative: with n = 3, j = -7 acts as 2 and turns 1 2 3 into 2 3 1. A count of 4
  // with three entries below the operands is a rangecheck.
  const roll_case cases[] = {
      {{1, 2, 3, 3, 1}, 0, {3, 1, 2}},
      {{1, 2, 3, 3, -1}, 0, {2, 3, 1}},
      {{1, 2, 3, 3, 0}, 0, {1, 2, 3}},
      {{1, 2, 3, 3, 6}, 0, {1, 2, 3}},
      {{1, 2, 3, 3, -7}, 0, {2, 3, 1}},
      {{9, 1, 2, 3, 4, 5, 6, 6, 2}, 0, {9, 5, 6, 1, 2, 3, 4}},  // two cycles of three
      {{9, 1, 2, 3, 4, 5, 6, 6, 4}, 0, {9, 3, 4, 5, 6, 1, 2}},
      {{1, 2, 3, 5, 7, 3, -2147483647 - 1}, 0, {1, 2, 7, 3, 5}},  // -2^31 mod 3 = 1
      {{1, 2, 0, 5}, 0, {1, 2}},
      {{1, 2, 3, 4, 1}, e_rangecheck, {1, 2, 3, 4, 1}},
      {{1, 2, 3, -1, 1}, e_rangecheck, {1, 2, 3, -1, 1}},
  };
  for (const roll_case& c : cases) {
    load(c.before);
    EXPECT_EQ(call(stack_ops, "roll"), c.code);
    EXPECT_EQ(stack_ints(), c.after);
  }
}

TEST_F(StackOpsTest, RollOfTheWholeStackAndBadOperands) {
  load({1, 2, 3, 4, 5, 5, 2});
  ASSERT_EQ(call(stack_ops, "roll"), 0);
  EXPECT_EQ(stack_ints(), (ints{4, 5, 1, 2, 3}));
  load({1, 2});
  push_real(1.0f);
  EXPECT_EQ(call(stack_ops, "roll"), e_typecheck);
  EXPECT_EQ(depth(), 3);
}

TEST_F(StackOpsTest, IndexCountsFromTheEntryBelow) {
  load({10, 20, 30, 0});
  ASSERT_EQ(call(stack_ops, "index"), 0);
  EXPECT_EQ(stack_ints(), (ints{10, 20, 30, 30}));
  load({10, 20, 30, 2});
  ASSERT_EQ(call(stack_ops, "index"), 0);
  EXPECT_EQ(stack_ints(), (ints{10, 20, 30, 10}));
  // With three entries below the operand the valid indexes are 0 to 2, so 3 is the first one out
  // of range.
  for (int32_t n : {3, -1}) {
    load({10, 20, 30, n});
    EXPECT_EQ(call(stack_ops, "index"), e_rangecheck);
    EXPECT_EQ(depth(), 4);
  }
}

TEST_F(StackOpsTest, DepthChecks) {
  load({});
  EXPECT_EQ(call(stack_ops, "pop"), e_stackunderflow);
  EXPECT_EQ(call(stack_ops, "dup"), e_stackunderflow);
  load({7});
  EXPECT_EQ(call(stack_ops, "exch"), e_stackunderflow);
  EXPECT_EQ(stack_ints(), (ints{7}));
  // A missing index operand is a guard entry: typecheck, which the loop turns
  // into stackunderflow.
  load({});
  EXPECT_EQ(call(stack_ops, "index"), e_typecheck);
  // Makes the stack full without pushing; dup and count both need one more slot.
  stk.osp = stk.ostop;
  EXPECT_EQ(call(stack_ops, "dup"), e_stackoverflow);
  EXPECT_EQ(call(stack_ops, "count"), e_stackoverflow);
}

TEST_F(StackOpsTest, MarksBoundCountAndClear) {
  load({1});
  ref m;
  make_mark(&m);
  push(m);
  push_int(2);
  push_int(3);
  ASSERT_EQ(call(stack_ops, "counttomark"), 0);
  expect_int(top(), 2);
  ASSERT_EQ(call(stack_ops, "cleartomark"), 0);
  EXPECT_EQ(stack_ints(), (ints{1}));
  EXPECT_EQ(call(stack_ops, "cleartomark"), e_unmatchedmark);
  EXPECT_EQ(call(stack_ops, "counttomark"), e_unmatchedmark);
  EXPECT_EQ(depth(), 1);
  ASSERT_EQ(call(stack_ops, "count"), 0);
  expect_int(top(), 1);
  ASSERT_EQ(call(stack_ops, "clear"), 0);
  EXPECT_EQ(depth(), 0);
}

TEST_F(StackOpsTest, CopyOfStackEntries) {
  load({1, 2, 3, 2});
  ASSERT_EQ(call(generic_ops, "copy"), 0);
  EXPECT_EQ(stack_ints(), (ints{1, 2, 3, 2, 3}));
  load({1, 0});
  ASSERT_EQ(call(generic_ops, "copy"), 0);
  EXPECT_EQ(stack_ints(), (ints{1}));
  for (int32_t n : {2, -1}) {
    load({1, n});
    EXPECT_EQ(call(generic_ops, "copy"), e_rangecheck);
    EXPECT_EQ(depth(), 2);
  }
  // 400 entries + n: copying all 400 reaches exactly 800.
  load({});
  for (int i = 0; i < 400; ++i) push_int(i);
  push_int(400);
  ASSERT_EQ(call(generic_ops, "copy"), 0);
  EXPECT_EQ(depth(), 800);
  load({});
  // 401 entries would grow to 802. The depth of 402 afterwards shows that the failed copy did not
  // pop n.
  for (int i = 0; i < 401; ++i) push_int(i);
  push_int(401);
  EXPECT_EQ(call(generic_ops, "copy"), e_stackoverflow);
  EXPECT_EQ(depth(), 402);
}

}  // namespace
