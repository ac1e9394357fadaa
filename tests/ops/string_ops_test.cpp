/*
 * Runs the string operators on a freshly reset interpreter core and checks results, errors and
 * what stays on the stack. Operands are pushed on the shared stk, call() runs one operator from
 * string_ops, and the outcome is read with top(), or as one line of text for search. Since stk
 * keeps its entries between calls, cases that need a known depth reset osp first, and a few build
 * on operands that a failed call left there.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interp/errors.h"
#include "tests/ops/op_fixture.h"

extern const op_def string_ops[];

namespace {

using namespace optest;

class StringOps : public ::testing::Test {
 protected:
  void SetUp() override { core_reset(true); }
  // The stack from the bottom: strings as (text), booleans, integers.
  std::string stack_text() {
    std::string out;
    for (ref* r = stk.osbot; r <= stk.osp; ++r) {
      if (!out.empty()) out += ' ';
      if (r_has_type(r, t_string))
        out.append("(").append(text_of(r)).append(")");
      else if (r_has_type(r, t_boolean))
        out += r_bool(r) ? "true" : "false";
      else if (r_has_type(r, t_integer))
        out += std::to_string(r_int(r));
      else
        out += "?";
    }
    return out;
  }
  // Turns a negative code into its error text and anything else into the stack contents, so one
  // string comparison covers both outcomes.
  std::string run2(const char* op, const std::string& a, const std::string& b) {
    stk.osp = stk.osbot - 1;
    push_str(a);
    push_str(b);
    int code = call(string_ops, op);
    return code < 0 ? error_text(code) : stack_text();
  }
};

// A hit leaves, from the bottom, the part after the match, the match, the part before it and true;
// a miss leaves the string and false. Searching (aab) for (ab) needs a second attempt: the one at
// offset 0 fails on its second byte, the one at offset 1 succeeds.
TEST_F(StringOps, SearchResultsAndOrder) {
  EXPECT_EQ(run2("search", "abcabc", "ca"), "(bc) (ca) (ab) true");
  EXPECT_EQ(run2("search", "abc", "x"), "(abc) false");
  EXPECT_EQ(run2("search", "abc", ""), "(abc) () () true");
  EXPECT_EQ(run2("search", "abc", "abc"), "() (abc) () true");
  EXPECT_EQ(run2("search", "ab", "abc"), "(ab) false");
  EXPECT_EQ(run2("search", "aab", "ab"), "() (ab) (a) true");
  EXPECT_EQ(run2("anchorsearch", "abc", "ab"), "(c) (ab) true");
  EXPECT_EQ(run2("anchorsearch", "abc", "bc"), "(abc) false");
  EXPECT_EQ(run2("anchorsearch", "ab", "abc"), "(ab) false");
}

TEST_F(StringOps, SearchPiecesShareTheOperandsBytes) {
  ref s = make_str("xxabyy");
  push(s);
  push_str("ab");
  ASSERT_EQ(call(string_ops, "search"), 0);
  // The match starts at offset 2 of (xxabyy), the rest at 4 and the part before at 0. Addresses
  // are compared because copied pieces would have the same text.
  EXPECT_EQ(top(2)->value, s.value + 2) << "the match lies in the searched string";
  EXPECT_TRUE(top(2)->type_attrs & a_marker);
  EXPECT_EQ(top(3)->value, s.value + 4);
  EXPECT_EQ(top(1)->value, s.value);
}

TEST_F(StringOps, SearchChecks) {
  push_int(1);
  push_str("a");
  EXPECT_EQ(call(string_ops, "search"), e_typecheck);
  stk.osp = stk.osbot - 1;
  push_str("a");
  push_str("a")->type_attrs = ta(t_string, a_execonly);
  EXPECT_EQ(call(string_ops, "anchorsearch"), e_invalidaccess);
  EXPECT_EQ(depth(), 2);
}

TEST_F(StringOps, Stringmatch) {
  // A pattern that is used up before the subject still matches, so (abc) fits the pattern ab. A
  // backslash makes the next pattern character literal: a\* accepts (a*) but not (ab).
  struct {
    ref subject;
    const char* pattern;
    bool expected;
  } cases[] = {
      {make_str("abcd"), "a*c", true},    {make_str("abd"), "a*c", false},
      {make_str("abc"), "ab", true},      {make_str("anything"), "*", true},
      {make_str(""), "*", true},          {make_str("a"), "?x", false},
      {make_str("a*"), "a\\*", true},     {make_str("ab"), "a\\*", false},
      {make_name("fonts"), "f?n*", true}, {make_name("x"), "y", false},
  };
  for (auto& c : cases) {
    stk.osp = stk.osbot - 1;
    push(c.subject);
    push_str(c.pattern);
    ASSERT_EQ(call(string_ops, "stringmatch"), 0) << c.pattern;
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(r_bool(top()), c.expected) << c.pattern;
  }
  // For a subject that is neither a string nor a name, the single * is accepted, while ? and even
  // ** give false.
  for (const char* pattern : {"*", "?", "**"}) {
    stk.osp = stk.osbot - 1;
    push_int(5);
    push_str(pattern);
    ASSERT_EQ(call(string_ops, "stringmatch"), 0);
    EXPECT_EQ(r_bool(top()), std::string(pattern) == "*") << pattern;
  }
  stk.osp = stk.osbot - 1;
  push_str("a")->type_attrs = ta(t_string, a_execonly);
  push_str("*");
  EXPECT_EQ(call(string_ops, "stringmatch"), e_invalidaccess);
  // The failed call left both operands, so the name is now the pattern and the string (*) below it
  // is the subject.
  push_name("x");
  EXPECT_EQ(call(string_ops, "stringmatch"), e_typecheck);
}

TEST_F(StringOps, StringAllocatesZeroedBytes) {
  push_int(5);
  ASSERT_EQ(call(string_ops, "string"), 0);
  EXPECT_EQ(top()->type_attrs, ta_string);
  EXPECT_EQ(text_of(top()), std::string(5, '\0'));
  push_int(0);
  ASSERT_EQ(call(string_ops, "string"), 0);
  EXPECT_EQ(top()->size, 0);
  // The size field of a ref has 16 bits, so 65535 is the largest length and 65536 the first one
  // refused. The failed call leaves its operand, which is dropped by hand.
  for (int32_t n : {65536, -1}) {
    push_int(n);
    EXPECT_EQ(call(string_ops, "string"), e_rangecheck) << n;
    --stk.osp;
  }
  push_real(3);
  EXPECT_EQ(call(string_ops, "string"), e_typecheck);
}

TEST_F(StringOps, TokenOnStrings) {
  push_str(" 12 ");
  ASSERT_EQ(call(string_ops, "token"), 0);
  ASSERT_EQ(depth(), 3);
  EXPECT_TRUE(r_bool(top()));
  EXPECT_EQ(r_int(top(1)), 12);
  EXPECT_EQ(text_of(top(2)), "") << "the white space ending the token is consumed";
  EXPECT_TRUE(top(2)->type_attrs & a_marker);

  stk.osp = stk.osbot - 1;
  push_str("abc/def");
  ASSERT_EQ(call(string_ops, "token"), 0);
  EXPECT_EQ(text_of(top(1)), "abc");
  EXPECT_EQ(text_of(top(2)), "/def") << "a delimiter is left for the next token";

  // When no token is found, the string is replaced by false alone, with no remainder below it.
  for (const char* blank : {"", "   ", "% only a comment"}) {
    stk.osp = stk.osbot - 1;
    push_str(blank);
    ASSERT_EQ(call(string_ops, "token"), 0);
    ASSERT_EQ(depth(), 1);
    EXPECT_FALSE(r_bool(top())) << '"' << blank << '"';
  }
}

TEST_F(StringOps, TokenErrorsLeaveTheString) {
  ref s = make_str(" ) x");
  push(s);
  EXPECT_EQ(call(string_ops, "token"), e_syntaxerror);
  ASSERT_EQ(depth(), 1);
  EXPECT_EQ(top()->value, s.value);
  EXPECT_EQ(top()->size, s.size);
  // No room for the token and true.
  stk.osp = stk.osbot - 1;
  while (stk.osp < stk.ostop - 1) push_int(0);
  // This string takes the last free slot. A token turns one entry into three, so two more slots
  // are needed, and the string must not have been advanced when that fails.
  push_str("1 2");
  EXPECT_EQ(call(string_ops, "token"), e_stackoverflow);
  EXPECT_EQ(text_of(top()), "1 2");
}

}  // namespace
