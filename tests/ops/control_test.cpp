// The loop operators and their steps, driven by a minimal stand-in for the
// interpreter: it pops execution-stack entries, calls operators, drops marks
// and empty procedures and pushes literals. Bodies here are empty
// procedures, so what a loop leaves on the operand stack is its own doing.
#include "ops/control.h"

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "tests/ops/op_fixture.h"

namespace {

using namespace optest;
using ints = std::vector<int32_t>;

// Tests that look at loop frames use call(), which runs one operator and leaves the execution
// stack as it stands. Tests that look at results use run(), which goes on until the loop is
// finished. Setting stk.esp to stk.esbot - 1 empties the execution stack.
class ControlTest : public OpsTest {
 protected:
  ref empty_proc() {
    ref p;
    // The size is 0, but one ref is allocated so that the value is a real VM offset.
    make_tasv(&p, ta_proc, 0, vm_off(alloc_refs(1, "test")));
    return p;
  }
  // Runs until the execution stack is back to its depth before the call.
  int run(const op_def* table, const char* name) {
    // Taken before the operator pushes anything, so entries that were already there are not
    // executed.
    ref* base = stk.esp;
    int code = call(table, name);
    if (code < 0) return code;
    while (stk.esp > base) {
      // The entry is popped before it is called. A continuation therefore finds its loop frame on
      // top and pushes itself again if the loop goes on.
      ref e = *stk.esp--;
      if (r_btype(&e) == t_operator) {
        code = op_registry.procs[e.value](stk.osp);
        // An error returns at once without unwinding, so a test can inspect the frame that was
        // left.
        if (code < 0) return code;
      } else if (r_has_type(&e, t_null) || (r_is_proc(&e) && e.size == 0)) {
        // Marks are of type null, so dropping them here also clears a finished frame.
        continue;
      } else {
        if (stk.osp >= stk.ostop) return e_stackoverflow;
        *++stk.osp = e;
      }
    }
    return 0;
  }
  std::vector<float> stack_reals() {
    std::vector<float> v;
    for (ref* p = stk.osbot; p <= stk.osp; ++p) {
      EXPECT_TRUE(r_has_type(p, t_real));
      v.push_back(r_real(p));
    }
    return v;
  }
};

TEST_F(ControlTest, IntegerFor) {
  struct for_case {
    int32_t initial, increment, limit;
    ints pushed;
  };
  // These cover both directions, limits already passed at the start, and a limit that is stepped
  // over: 0 5 12 stops at 10 because 15 is too large. The last two end at or next to the extremes
  // of int32_t, where computing one more control value would overflow instead of ending the loop.
  const for_case cases[] = {
      {1, 1, 3, {1, 2, 3}},
      {3, -1, 1, {3, 2, 1}},
      {1, 1, 0, {}},
      {1, 2, 0, {}},
      {0, 5, 12, {0, 5, 10}},
      {2147483645, 1, 2147483647, {2147483645, 2147483646, 2147483647}},
      {-2147483646, -2, -2147483647 - 1, {-2147483646, -2147483647 - 1}},
  };
  for (const for_case& c : cases) {
    stk.osp = stk.osbot - 1;
    push_int(c.initial);
    push_int(c.increment);
    push_int(c.limit);
    push(empty_proc());
    EXPECT_EQ(run(control_ops, "for"), 0);
    EXPECT_EQ(stack_ints(), c.pushed) << c.initial << " " << c.increment << " " << c.limit;
    // The loop must take its own frame off the execution stack, also when the body never ran.
    EXPECT_EQ(es_count(), 0);
  }
}

TEST_F(ControlTest, RealForAccumulatesRounding) {
  // One real operand makes all control values real, including the first, which was given as
  // integer 0.
  push_int(0);
  push_real(0.5f);
  push_int(1);
  push(empty_proc());
  ASSERT_EQ(run(control_ops, "for"), 0);
  EXPECT_EQ(stack_reals(), (std::vector<float>{0.0f, 0.5f, 1.0f}));

  // The control value accumulates: ten additions of 0.1 in single precision
  // give 1.00000012, past the limit, so 1.0 itself is never reached (a
  // counted 0 + 10 * 0.1 would be exactly 1.0).
  stk.osp = stk.osbot - 1;
  push_int(0);
  push_real(0.1f);
  push_int(1);
  push(empty_proc());
  ASSERT_EQ(run(control_ops, "for"), 0);
  std::vector<float> expected;
  // Each sum is formed in double and rounded back to single precision, as the operator is expected
  // to do. Adding in another precision could change the last digits and even the number of runs.
  for (float x = 0; x <= 1; x = static_cast<float>(static_cast<double>(x) + 0.1f))
    expected.push_back(x);
  EXPECT_EQ(stack_reals(), expected);
  ASSERT_EQ(expected.size(), 10u);
  EXPECT_EQ(expected.back(), 0.900000095f);
}

TEST_F(ControlTest, ForChecksBeforeChangingAnything) {
  push(make_str("x"));
  push_int(1);
  push_int(2);
  push(empty_proc());
  // The bad operand is the deepest of the four, and all of them must still be there afterwards.
  EXPECT_EQ(call(control_ops, "for"), e_typecheck);
  EXPECT_EQ(depth(), 4);
  EXPECT_EQ(es_count(), 0);
  stk.osp = stk.osbot - 1;
  for (int i = 0; i < 3; ++i) push_int(1);
  push(empty_proc());
  stk.esp = stk.estop - 6;  // room for 6 entries, for wants 7
  EXPECT_EQ(call(control_ops, "for"), e_execstackoverflow);
  EXPECT_EQ(depth(), 4);
  // Room for the whole frame is tested before any part of it is pushed, so neither stack has
  // changed.
  EXPECT_EQ(stk.esp, stk.estop - 6);
}

TEST_F(ControlTest, ForStepThatCannotPushLeavesItsFrame) {
  // Each run pushes the control value and the literal body 7 until the
  // operand stack is full; the step that finds no room fails with the
  // loop's frame still on the execution stack.
  for (int32_t v : {1, 1, 1000, 7}) push_int(v);
  EXPECT_EQ(run(control_ops, "for"), e_stackoverflow);
  EXPECT_EQ(stk.osp, stk.ostop);
  // The frame is the mark, the control value, the increment, the limit and the body. The step is
  // not among them, because run() popped it before calling it.
  EXPECT_EQ(es_count(), 5);
  EXPECT_TRUE(is_es_mark(stk.esbot, es_mark_loop));
  // The control value for the run that failed: 400 runs had each pushed their value and a 7.
  expect_int(stk.esbot + 1, 401);
}

TEST_F(ControlTest, RepeatCounts) {
  for (int32_t n : {0, 1, 4}) {
    stk.osp = stk.osbot - 1;
    push_int(n);
    ref body;
    make_int(&body, 7);  // a literal body: each run pushes 7
    push(body);
    ASSERT_EQ(run(control_ops, "repeat"), 0);
    // Each run leaves one 7, so the depth equals the count, and a count of 0 leaves nothing.
    EXPECT_EQ(depth(), n);
  }
  push_int(-1);
  push(empty_proc());
  EXPECT_EQ(call(control_ops, "repeat"), e_rangecheck);
  push_real(2.0f);
  push(empty_proc());
  EXPECT_EQ(call(control_ops, "repeat"), e_typecheck);
}

TEST_F(ControlTest, ExitCutsToTheLoopMarkButNotPastStopped) {
  ref filler = int_ref(0);
  *++stk.esp = filler;
  ref* mark = ++stk.esp;
  make_es_mark(mark, es_mark_loop);
  *++stk.esp = filler;
  *++stk.esp = filler;
  ASSERT_EQ(call(control_ops, "exit"), 1);
  // The mark goes too, along with all that lay above it, while the filler below it stays.
  EXPECT_EQ(stk.esp, mark - 1);

  make_es_mark(++stk.esp, es_mark_loop);
  // The stopped mark lies above the loop mark, so the search for a loop meets it first and has to
  // give up, leaving the execution stack untouched.
  make_es_mark(++stk.esp, es_mark_stopped);
  *++stk.esp = filler;
  ref* before = stk.esp;
  EXPECT_EQ(call(control_ops, "exit"), e_invalidexit);
  EXPECT_EQ(stk.esp, before);
  stk.esp = stk.esbot - 1;
  EXPECT_EQ(call(control_ops, "exit"), e_invalidexit);
}

TEST_F(ControlTest, StopFindsTheStoppedMarkPastLoops) {
  // With no stopped mark on the stack, stop reports e_invalidexit just as exit does outside a
  // loop.
  EXPECT_EQ(call(control_ops, "stop"), e_invalidexit);
  push(empty_proc());
  ASSERT_EQ(call(control_ops, "stopped"), 1);
  EXPECT_EQ(es_count(), 3);
  // Unlike exit, which halts at a stopped mark, stop has to search past this loop mark.
  make_es_mark(++stk.esp, es_mark_loop);
  ASSERT_EQ(call(control_ops, ".instopped"), 0);
  EXPECT_TRUE(r_bool(top()));
  ASSERT_EQ(call(control_ops, "stop"), 1);
  // The whole stopped frame is gone along with the loop mark, and true is left to tell the program
  // that stop was used.
  EXPECT_EQ(es_count(), 0);
  EXPECT_TRUE(r_bool(top()));
  ASSERT_EQ(call(control_ops, ".instopped"), 0);
  EXPECT_FALSE(r_bool(top()));

  // A completed stopped leaves false.
  stk.osp = stk.osbot - 1;
  push(empty_proc());
  ASSERT_EQ(run(control_ops, "stopped"), 0);
  ASSERT_EQ(depth(), 1);
  EXPECT_FALSE(r_bool(top()));
}

TEST_F(ControlTest, StopWithAFullOperandStackStillCutsTheExecutionStack) {
  push(empty_proc());
  ASSERT_EQ(call(control_ops, "stopped"), 1);
  stk.osp = stk.ostop;
  // The cut comes before the push of true, so the error is raised when the stopped frame is
  // already gone.
  EXPECT_EQ(call(control_ops, "stop"), e_stackoverflow);
  EXPECT_EQ(es_count(), 0);
}

TEST_F(ControlTest, IfAndIfelse) {
  push_bool(false);
  push(empty_proc());
  // A false condition consumes both operands and returns 0, as nothing was put on the execution
  // stack. When an object is scheduled the operators return 1.
  EXPECT_EQ(call(control_ops, "if"), 0);
  EXPECT_EQ(es_count(), 0);
  EXPECT_EQ(depth(), 0);
  push_int(5);
  push(empty_proc());
  EXPECT_EQ(call(control_ops, "if"), e_typecheck);
  stk.osp = stk.osbot - 1;
  push_bool(true);
  push_int(5);
  ASSERT_EQ(call(control_ops, "if"), 1);
  expect_int(stk.esp, 5);
  stk.esp = stk.esbot - 1;
  push_bool(false);
  push_int(1);
  push_int(2);
  // The last operand is the one for false, so 2 is scheduled and 1 is dropped.
  ASSERT_EQ(call(control_ops, "ifelse"), 1);
  expect_int(stk.esp, 2);
  EXPECT_EQ(depth(), 0);
}

TEST_F(ControlTest, ForallOverEachKind) {
  push(int_array({1, 2, 3}));
  push(empty_proc());
  ASSERT_EQ(run(generic_ops, "forall"), 0);
  EXPECT_EQ(stack_ints(), (ints{1, 2, 3}));

  stk.osp = stk.osbot - 1;
  push(make_str("ab"));
  push(empty_proc());
  ASSERT_EQ(run(generic_ops, "forall"), 0);
  // A string yields its character codes as integers, 97 for a and 98 for b.
  EXPECT_EQ(stack_ints(), (ints{97, 98}));

  stk.osp = stk.osbot - 1;
  push(int_array({}));
  push(empty_proc());
  ASSERT_EQ(run(generic_ops, "forall"), 0);
  EXPECT_EQ(depth(), 0);

  push_int(-9);
  push(make_str("s"));
  push_int(6000);
  // This 3 is the element count. The string forces the mixed layout, and each element must come
  // out as the object that went in.
  push_int(3);
  ASSERT_EQ(call(packed_ops, "packedarray"), 0);
  push(empty_proc());
  ASSERT_EQ(run(generic_ops, "forall"), 0);
  ASSERT_EQ(depth(), 3);
  expect_int(top(2), -9);
  EXPECT_TRUE(r_has_type(top(1), t_string));
  expect_int(top(), 6000);

  push_int(3);
  // The 3 stands in the body's place and the 6000 left by the previous loop in the container's,
  // which cannot be iterated.
  EXPECT_EQ(call(generic_ops, "forall"), e_typecheck);
}

TEST_F(ControlTest, ForallOverADictionaryVisitsSlotsDownward) {
  ref d;
  ASSERT_EQ(dict_create(10, &d), 0);
  for (int32_t k : {1, 2, 3}) {
    ref key = int_ref(k), value = int_ref(k * 10);
    ASSERT_EQ(dict_put(&d, &key, &value), 0);
  }
  push(d);
  push(empty_proc());
  ASSERT_EQ(run(generic_ops, "forall"), 0);
  ASSERT_EQ(depth(), 6);
  // Pairs come key first; their order is the slot order from the top down.
  ref* pairs = vm_ptr<ref>(dict_rec(&d)->entries.value);
  std::vector<int32_t> expected;
  // Keys and values alternate, so slot i has its key at 2 * i and its value at 2 * i + 1. Slot 0
  // is not visited, and the depth of 6 confirms that all three pairs lie above it.
  for (int i = static_cast<int>(dict_pair_count(&d)) - 1; i > 0; --i)
    if (!r_has_type(&pairs[2 * i], t_null)) {
      expected.push_back(r_int(&pairs[2 * i]));
      expected.push_back(r_int(&pairs[2 * i + 1]));
    }
  EXPECT_EQ(stack_ints(), expected);
}

TEST_F(ControlTest, ForallNeedsReadAccess) {
  ref a = int_array({1});
  a.type_attrs = ta(t_array, a_execonly);
  push(a);
  push(empty_proc());
  EXPECT_EQ(call(generic_ops, "forall"), e_invalidaccess);
  ref d;
  ASSERT_EQ(dict_create(1, &d), 0);
  *dict_access_word(&d) &= static_cast<uint16_t>(~a_read);
  // An array carries its access bits in the ref, a dictionary in its own storage. The failed call
  // left its operands, so replacing the container under the body is enough.
  top()[-1] = d;
  EXPECT_EQ(call(generic_ops, "forall"), e_invalidaccess);
}

TEST_F(ControlTest, LoopRunsUntilExit) {
  push(empty_proc());
  ASSERT_EQ(call(control_ops, "loop"), 1);
  ASSERT_EQ(es_count(), 4);  // mark, body, continuation, body copy
  stk.esp -= 1;              // the body copy ran
  ref step = *stk.esp--;
  // The continuation puts back itself and a new copy of the body above the mark and the body, so
  // the frame has four entries again.
  ASSERT_EQ(op_registry.procs[step.value](stk.osp), 1);
  EXPECT_EQ(es_count(), 4);
  ASSERT_EQ(call(control_ops, "exit"), 1);
  EXPECT_EQ(es_count(), 0);
  EXPECT_EQ(call(control_ops, "loop"), e_stackunderflow);
}

TEST_F(ControlTest, ExecstackDefersTheCopy) {
  ref filler = int_ref(4);
  for (int i = 0; i < 7; ++i) *++stk.esp = filler;
  push(int_array({0, 0, 0, 0, 0}));
  // Five elements cannot hold seven entries, and the array keeps its size.
  EXPECT_EQ(call(control_ops, "execstack"), e_rangecheck);
  EXPECT_EQ(top()->size, 5);
  ref eight = int_array({0, 0, 0, 0, 0, 0, 0, 0});
  *top() = eight;
  ASSERT_EQ(call(control_ops, "execstack"), 1);
  EXPECT_EQ(top()->size, 7);
  EXPECT_TRUE(top()->type_attrs & a_marker);
  EXPECT_EQ(r_int(&array_elements(top())[6]), 0);  // not yet copied
  // The copy happens in this continuation. Popped first, it is not recorded itself, and the stack
  // is back to its seven entries.
  ref step = *stk.esp--;
  ASSERT_EQ(op_registry.procs[step.value](stk.osp), 1);
  expect_int(&array_elements(top())[6], 4);
  // The eighth element lies beyond the seven copied and must keep its old value.
  expect_int(&array_elements(&eight)[7], 0);
  ASSERT_EQ(call(control_ops, "countexecstack"), 0);
  expect_int(top(), 7);
}

TEST_F(ControlTest, ContinuationsRefuseAForeignFrame) {
  // A program can fetch a continuation through execstack and execute it
  // where no loop frame lies below; it must not act on what it finds there.
  push(int_array({1, 2}));
  push(empty_proc());
  ASSERT_EQ(call(generic_ops, "forall"), 1);
  // The body copy is on top, so the continuation is the entry just below it.
  ref step = stk.esp[-1];
  stk.esp = stk.esbot - 1;
  stk.osp = stk.osbot - 1;
  EXPECT_EQ(op_registry.procs[step.value](stk.osp), e_typecheck);
  EXPECT_EQ(stk.esp, stk.esbot - 1);
  ref filler = int_ref(1);
  // Now there are enough entries for a frame, but none is a loop mark, so the contents must be
  // checked as well as the depth.
  for (int i = 0; i < 4; ++i) *++stk.esp = filler;
  EXPECT_EQ(op_registry.procs[step.value](stk.osp), e_typecheck);
  EXPECT_EQ(depth(), 0);
}

TEST_F(ControlTest, ExecMovesAnyObject) {
  EXPECT_EQ(call(control_ops, "exec"), e_stackunderflow);
  push_int(3);
  ASSERT_EQ(call(control_ops, "exec"), 1);
  // The object is moved to the execution stack as it is, even a plain integer.
  expect_int(stk.esp, 3);
  EXPECT_EQ(depth(), 0);
}

}  // namespace
