/*
 * Runs the arithmetic and math operators from tables of operands and expected results. For each
 * row run_cases resets the core, pushes the operands, calls the operator by name and compares both
 * type and value bits, or checks that a failure left the operands alone. Separate tests call
 * arith_add and arith_sub directly on refs and follow the random generator's state from one call
 * to the next.
 */
#include "interp/arith.h"

#include <cmath>
#include <string>

#include "interp/errors.h"
#include "tests/ops/op_fixture.h"

namespace {

using namespace optest;

class ArithTest : public OpsTest {};

// A binary or unary case: operands bottom first, then the result or error.
struct num_case {
  const char* op;
  ref a, b;  // b unused (type_attrs 0) for unary operators
  int code;  // 0, or the expected error
  ref result;
};

ref I(int32_t v) { return int_ref(v); }
ref R(float v) { return real_ref(v); }
// Its zero type_attrs marks a missing second operand in run_cases. In failing rows it merely fills
// the result column, which is not looked at.
const ref none = {0, 0, 0};

std::string shown(const ref& r) {
  return r_is_number(&r) ? std::to_string(r_number(&r)) : "(non-number)";
}

void run_cases(const op_def* table, const std::vector<num_case>& cases) {
  for (const num_case& c : cases) {
    bool binary = c.b.type_attrs != 0;
    SCOPED_TRACE(testing::Message() << c.op << " " << shown(c.a) << " " << shown(c.b));
    core_reset(true);
    push(c.a);
    if (binary) push(c.b);
    ref* before = stk.osp;
    int code = call(table, c.op);
    EXPECT_EQ(code, c.code);
    if (c.code) {
      // Failing operators leave both operands exactly as they were.
      EXPECT_EQ(stk.osp, before);
      // With two operands, before points at the second one, so the first lies one slot below.
      EXPECT_EQ(before[binary ? -1 : 0].value, c.a.value);
      EXPECT_EQ(before[binary ? -1 : 0].type_attrs, c.a.type_attrs);
      if (binary) {
        EXPECT_EQ(before->value, c.b.value);
      }
      continue;
    }
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(top()->type_attrs, c.result.type_attrs);
    // Values are compared as stored bits, so a real result has to match exactly, with no
    // tolerance.
    EXPECT_EQ(top()->value, c.result.value) << r_number(top()) << " vs " << r_number(&c.result);
  }
}

// An integer result that does not fit in 32 bits becomes a real: 46341 squared is 2147488281,
// above 2147483647. The limits are tested from both sides, and -65536 times 32768 is exactly the
// smallest integer, so it stays one. Mixed operands go through single precision, which turns
// 16777217 into 16777216.
TEST_F(ArithTest, OverflowBecomesRealAtTheExactValue) {
  const std::vector<num_case> cases = {
      {"add", I(2147483647), I(1), 0, R(2147483648.0f)},
      {"add", I(-2147483648), I(-1), 0, R(-2147483649.0f)},
      {"add", I(2147483646), I(1), 0, I(2147483647)},
      {"add", I(-5), I(3), 0, I(-2)},
      {"add", I(16777217), R(0.0f), 0, R(16777216.0f)},
      {"add", R(1.5f), I(2), 0, R(3.5f)},
      {"sub", I(-2147483648), I(1), 0, R(-2147483648.0f)},
      {"sub", I(2147483647), I(-1), 0, R(2147483648.0f)},
      {"sub", I(0), I(-2147483647), 0, I(2147483647)},
      {"sub", I(-1), I(-2147483648), 0, I(2147483647)},
      {"sub", I(0), I(-2147483648), 0, R(2147483648.0f)},
      {"mul", I(65536), I(32768), 0, R(2147483648.0f)},
      {"mul", I(-65536), I(32768), 0, I(-2147483647 - 1)},
      {"mul", I(32767), I(32767), 0, I(1073676289)},
      {"mul", I(46341), I(46341), 0, R(2147488281.0f)},
      {"mul", I(-2147483648), I(1), 0, I(-2147483647 - 1)},
      {"mul", I(-2147483648), I(0), 0, I(0)},
      {"mul", I(0), I(-2147483648), 0, I(0)},
      {"mul", I(-2147483648), I(-1), 0, R(2147483648.0f)},
      {"mul", I(-2147483648), I(-2147483648), 0, R(4611686018427387904.0f)},
      {"mul", I(3), R(0.5f), 0, R(1.5f)},
      {"neg", I(-2147483648), none, 0, R(2147483648.0f)},
      {"neg", I(5), none, 0, I(-5)},
      {"neg", R(2.5f), none, 0, R(-2.5f)},
  };
  run_cases(arith_ops, cases);
}

// A zero divisor is reported before the dividend's type is looked at, so a string divided by 0 is
// an undefinedresult, not a typecheck. idiv accepts reals and works in single precision:
// 2147483647 rounds up to 2147483648 and no longer fits an integer, hence the rangecheck. mod
// takes integers alone, and its result has the sign of the dividend.
TEST_F(ArithTest, DivisionAndRemainder) {
  ref s = make_str("abc");
  const std::vector<num_case> cases = {
      {"div", I(6), I(3), 0, R(2.0f)},
      {"div", I(1), I(3), 0, R(static_cast<float>(1.0 / 3.0))},
      {"div", s, I(0), e_undefinedresult, none},
      {"div", I(1), R(0.0f), e_undefinedresult, none},
      {"div", s, I(2), e_typecheck, none},
      {"div", I(1), s, e_typecheck, none},
      {"idiv", I(-7), I(2), 0, I(-3)},
      {"idiv", R(7.9f), I(2), 0, I(3)},
      {"idiv", I(16777217), I(1), 0, I(16777216)},
      {"idiv", I(2147483647), I(1), e_rangecheck, none},
      {"idiv", I(-2147483648), I(-1), e_rangecheck, none},
      {"idiv", I(-2147483648), I(1), 0, I(-2147483647 - 1)},
      {"idiv", I(5), I(0), e_undefinedresult, none},
      {"mod", I(-7), I(2), 0, I(-1)},
      {"mod", I(7), I(-2), 0, I(1)},
      {"mod", I(-2147483648), I(-1), 0, I(0)},
      {"mod", I(5), I(0), e_undefinedresult, none},
      {"mod", R(5.0f), I(2), e_typecheck, none},
      {"mod", I(5), R(2.0f), e_typecheck, none},
  };
  run_cases(arith_ops, cases);
}

// Halves round upwards, so -2.5 gives -2 and 2.5 gives 3. The value just below one half guards
// against adding 0.5 in single precision, where the sum would round to 1 and give the wrong
// answer.
TEST_F(ArithTest, RoundingKeepsIntegersAndRealsApart) {
  const std::vector<num_case> cases = {
      {"ceiling", I(3), none, 0, I(3)},        {"ceiling", R(3.2f), none, 0, R(4.0f)},
      {"floor", R(-3.2f), none, 0, R(-4.0f)},  {"round", R(-2.5f), none, 0, R(-2.0f)},
      {"round", R(2.5f), none, 0, R(3.0f)},    {"round", R(0.49999997f), none, 0, R(0.0f)},
      {"round", I(-7), none, 0, I(-7)},        {"truncate", R(-3.7f), none, 0, R(-3.0f)},
      {"truncate", R(3.7f), none, 0, R(3.0f)}, {"truncate", make_str("x"), none, e_typecheck, none},
  };
  run_cases(arith_ops, cases);
}

// Angles are in degrees, and atan covers the full circle from the signs of both operands: -1 and
// -1 give 225, not 45 or -135. A negative base of exp works with a whole exponent, so -8 cubed is
// -512, but not with 0.5.
TEST_F(ArithTest, MathFamily) {
  const std::vector<num_case> cases = {
      {"sqrt", I(16), none, 0, R(4.0f)},
      {"sqrt", I(0), none, 0, R(0.0f)},
      {"sqrt", I(-1), none, e_rangecheck, none},
      {"ln", I(0), none, e_rangecheck, none},
      {"log", I(100), none, 0, R(2.0f)},
      {"log", R(-1.0f), none, e_rangecheck, none},
      {"exp", I(0), I(0), e_undefinedresult, none},
      {"exp", I(-8), R(0.5f), e_undefinedresult, none},
      {"exp", I(-8), I(3), 0, R(-512.0f)},
      {"exp", I(2), I(10), 0, R(1024.0f)},
      {"atan", I(0), I(0), e_undefinedresult, none},
      {"atan", I(0), I(-5), 0, R(180.0f)},
      {"atan", I(0), I(5), 0, R(0.0f)},
      {"atan", I(1), I(0), 0, R(90.0f)},
      {"atan", I(-1), I(0), 0, R(270.0f)},
      {"atan", I(-1), I(-1), 0, R(225.0f)},
      {"atan", I(1), I(-1), 0, R(135.0f)},
      {"sin", I(90), none, 0, R(1.0f)},
      {"cos", I(180), none, 0, R(-1.0f)},
      {"arcsin", I(1), none, 0, R(90.0f)},
      {"arccos", I(-1), none, 0, R(180.0f)},
      {"sin", make_str("x"), none, e_typecheck, none},
      {"exp", make_str("x"), I(2), e_typecheck, none},
  };
  run_cases(math_ops, cases);
}

// The result replaces the first operand. On a typecheck that operand must keep its old value.
TEST_F(ArithTest, AddAndSubContractForTheLoop) {
  // The loop calls these on two stack slots; the stack pointer is its business.
  ref a = I(2147483647), b = I(1);
  EXPECT_EQ(arith_add(&a, &b), 0);
  EXPECT_EQ(a.type_attrs, ta_real);
  ref s = make_str("x");
  a = I(1);
  EXPECT_EQ(arith_sub(&a, &s), e_typecheck);
  EXPECT_EQ(a.value, 1u);
  EXPECT_EQ(arith_sub(&s, &a), e_typecheck);
}

// rrand reports the state without advancing it, and that state differs from the number rand has
// just returned. The third value therefore shows that reading the state in between did not disturb
// the sequence.
TEST_F(ArithTest, RandomSequenceFromStateOne) {
  ASSERT_EQ(call(math_ops, "rand"), 0);
  expect_int(top(), 1416878226);
  ASSERT_EQ(call(math_ops, "rrand"), 0);
  expect_int(top(), 662824084);
  ASSERT_EQ(call(math_ops, "rand"), 0);
  expect_int(top(), 702297744);
  // srand takes all 32 bits; rrand gives them back.
  push_int(-5);
  ASSERT_EQ(call(math_ops, "srand"), 0);
  ASSERT_EQ(call(math_ops, "rrand"), 0);
  expect_int(top(), -5);
}

// On a full stack rand fails but has already stepped the state. After the stack is emptied rrand
// gives 662824084, the same state that one successful rand leaves in the test above.
TEST_F(ArithTest, RandAdvancesEvenWithoutRoom) {
  stk.osp = stk.ostop;
  EXPECT_EQ(call(math_ops, "rand"), e_stackoverflow);
  EXPECT_EQ(call(math_ops, "rrand"), e_stackoverflow);
  stk.osp = stk.osbot - 1;
  ASSERT_EQ(call(math_ops, "rrand"), 0);
  expect_int(top(), 662824084);
}

}  // namespace
