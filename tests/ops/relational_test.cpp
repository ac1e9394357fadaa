/*
 * Checks the comparison, min and max, bitwise and shift operators by calling them on the operand
 * stack of a freshly reset core. Most checks are rows of a table: two operands in a small text
 * notation are pushed, the operator runs, and its result or error is turned back into text and
 * compared. Separate tests cover what the notation cannot express, such as a dictionary that loses
 * read access, and call compare directly with an outcome mask.
 */
#include <gtest/gtest.h>

#include <string>

#include "interp/alloc.h"
#include "interp/compare.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "tests/ops/op_fixture.h"

extern const op_def relational_ops[];

namespace {

using namespace optest;

// Operand notation: 5 integer, 5.0 real, (ab) string, true/false, /x name,
// [] a fresh one-element array, {} read-access-less string.
void push_operand(const std::string& s) {
  // The order of the branches matters: true and false, and many strings and names, contain an e
  // and would otherwise be parsed as reals. The text must not be empty, since front() is used.
  if (s == "true" || s == "false") {
    push_bool(s == "true");
  } else if (s.front() == '(') {
    // Drops the parentheses: (abc) has 5 characters, so 3 are taken from position 1, and () gives
    // an empty string.
    push_str(s.substr(1, s.size() - 2));
  } else if (s.front() == '/') {
    push_name(s.c_str() + 1);
  } else if (s == "[]") {
    // A new allocation each time, so two [] operands have equal contents but differ in identity,
    // and eq gives false.
    ref* e = alloc_refs(1, "test");
    refset_null(e, 1);
    ref a;
    make_tasv(&a, ta_array, 1, vm_off(e));
    push(a);
  } else if (s == "{}") {
    push_str("x")->type_attrs = ta(t_string, a_execonly);
  } else if (s.find_first_of(".e") != std::string::npos) {
    push_real(std::strtof(s.c_str(), nullptr));
  } else {
    push_int(static_cast<int32_t>(std::strtoll(s.c_str(), nullptr, 10)));
  }
}

// The result as text: true/false, an integer, a real with a trailing "r",
// or the error.
std::string result_text(int code) {
  // Errors are handled first because after a failure the top of the stack is still an operand and
  // not a result.
  if (code == e_typecheck) return "typecheck";
  if (code == e_invalidaccess) return "invalidaccess";
  if (code < 0) return "error " + std::to_string(code);
  ref* r = top();
  if (r_has_type(r, t_boolean)) return r_bool(r) ? "true" : "false";
  if (r_has_type(r, t_integer)) return std::to_string(r_int(r));
  // std::to_string prints six decimals, so real 5 reads 5.000000r and cannot be mistaken for
  // integer 5.
  if (r_has_type(r, t_real)) return std::to_string(r_real(r)) + "r";
  return "?";
}

// Operands are in push order: a is the lower one and b the upper, as in "a b op".
struct binary_case {
  const char* a;
  const char* b;
  const char* op;
  const char* expected;
};

class Relational : public ::testing::TestWithParam<binary_case> {
 protected:
  void SetUp() override { core_reset(true); }
};

TEST_P(Relational, Result) {
  const binary_case& c = GetParam();
  push_operand(c.a);
  push_operand(c.b);
  int before = depth();
  int code = call(relational_ops, c.op);
  EXPECT_EQ(result_text(code), c.expected) << c.a << " " << c.b << " " << c.op;
  // Success replaces two operands by one result, so the depth drops by one.
  EXPECT_EQ(depth(), code < 0 ? before : before - 1) << "failures leave both operands";
}

// 16777217 is 2^24 + 1, which single precision rounds to 16777216, so it equals that real and is
// not less than it. A negative shift count moves right and fills with zeros: -8 by -1 is
// 0xFFFFFFF8 >> 1 = 0x7FFFFFFC, or 2147483644.
const binary_case relational_cases[] = {
    // equality across types and by identity
    {"1", "1.0", "eq", "true"},
    {"(abc)", "/abc", "eq", "true"},
    {"[]", "[]", "eq", "false"},
    {"(abc)", "(abd)", "ne", "true"},
    {"{}", "(x)", "eq", "invalidaccess"},
    {"(x)", "{}", "ne", "invalidaccess"},
    // integers against reals in single precision
    {"16777217", "16777216.0", "eq", "true"},
    {"16777217", "16777216.0", "le", "true"},
    {"16777217", "16777216.0", "lt", "false"},
    {"2", "1.5", "gt", "true"},
    {"-1", "0", "lt", "true"},
    {"-2147483648", "2147483647", "lt", "true"},
    {"1.5", "1.5", "ge", "true"},
    {"1.5", "2", "ge", "false"},
    // strings by unsigned bytes, a prefix first
    {"(abc)", "(abd)", "lt", "true"},
    {"(ab)", "(abc)", "lt", "true"},
    {"(abc)", "(ab)", "gt", "true"},
    {"()", "()", "le", "true"},
    {"(\xff)", "(a)", "gt", "true"},
    {"(a)", "1", "lt", "typecheck"},
    {"1", "(a)", "lt", "typecheck"},
    {"{}", "(a)", "lt", "invalidaccess"},
    {"(a)", "{}", "lt", "invalidaccess"},
    {"true", "false", "gt", "typecheck"},
    // max and min keep the lower operand on ties
    {"3", "5", "max", "5"},
    {"5", "5.0", "max", "5"},
    {"5.0", "5", "max", "5.000000r"},
    {"2.0", "1", "min", "1"},
    {"1", "1.0", "min", "1"},
    // bitwise
    {"12", "10", "xor", "6"},
    {"12", "10", "and", "8"},
    {"12", "10", "or", "14"},
    {"true", "false", "or", "true"},
    {"true", "true", "xor", "false"},
    {"5", "true", "and", "typecheck"},
    {"1.0", "1.0", "and", "typecheck"},
    // bitshift: logical, 0 past 31
    {"1", "31", "bitshift", "-2147483648"},
    {"1", "32", "bitshift", "0"},
    {"-1", "-31", "bitshift", "1"},
    {"-1", "-32", "bitshift", "0"},
    {"-8", "-1", "bitshift", "2147483644"},
    {"7", "0", "bitshift", "7"},
    {"1.0", "1", "bitshift", "typecheck"},
};
// Every row becomes a test of its own, so each starts on an empty stack.
INSTANTIATE_TEST_SUITE_P(Cases, Relational, ::testing::ValuesIn(relational_cases));

class RelationalUnary : public ::testing::Test {
 protected:
  void SetUp() override { core_reset(true); }
};

TEST_F(RelationalUnary, NotInvertsAllBits) {
  push_int(0);
  EXPECT_EQ(call(relational_ops, "not"), 0);
  EXPECT_EQ(r_int(top()), -1);
  push_bool(false);
  EXPECT_EQ(call(relational_ops, "not"), 0);
  EXPECT_TRUE(r_bool(top()));
  // Earlier results stay below; the operator looks only at the top operand.
  push_real(1);
  EXPECT_EQ(call(relational_ops, "not"), e_typecheck);
}

TEST_F(RelationalUnary, MinOfStringsCopiesTheUpperOperand) {
  push_str("b");
  push_str("a");
  ASSERT_EQ(call(relational_ops, "min"), 0);
  // The smaller string is the upper one, so it has to be moved down into the place of the result.
  EXPECT_EQ(text_of(top()), "a");
}

TEST_F(RelationalUnary, EqOnDictionaryWithoutReadAccess) {
  ref d;
  ASSERT_EQ(dict_create(3, &d), 0);
  push(d);
  push(d);
  EXPECT_EQ(call(relational_ops, "eq"), 0);
  EXPECT_TRUE(r_bool(top()));
  *dict_access_word(&d) &= static_cast<uint16_t>(~a_read);
  // Access is kept with the dictionary and not in the ref, so clearing it through d affects this
  // copy too. The lower operand is now the boolean left by the first eq: the access error comes up
  // even though the types differ.
  push(d);
  EXPECT_EQ(call(relational_ops, "eq"), e_invalidaccess);
}

// The loop's inlined le calls compare directly.
TEST_F(RelationalUnary, CompareStoresTheMaskedOutcome) {
  ref a, b;
  make_int(&a, 2);
  make_real(&b, 2.0f);
  // compare overwrites its first argument with the boolean, so a has to be rebuilt before each
  // call. Here 2 equals 2.0, and equality is in the mask, giving true.
  EXPECT_EQ(compare(&a, &b, compare_lt | compare_eq), 0);
  EXPECT_TRUE(r_bool(&a));
  make_int(&a, 3);
  // 3 against 2.0 comes out as greater, which the mask lacks, so the call succeeds and stores
  // false.
  EXPECT_EQ(compare(&a, &b, compare_lt | compare_eq), 0);
  EXPECT_FALSE(r_bool(&a));
  make_mark(&a);
  EXPECT_EQ(compare(&a, &b, compare_gt), e_typecheck);
  EXPECT_EQ(a.type_attrs, ta_mark) << "unchanged on failure";
}

}  // namespace
