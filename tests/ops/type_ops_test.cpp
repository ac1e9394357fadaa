/*
 * Checks the operators that name, convert and restrict objects, working on refs pushed on the
 * shared operand stack. One group covers type names, the executable bit and access rights,
 * including the difference between dictionaries, whose state is shared by their refs, and strings,
 * whose state is in the ref. The other covers conversions between numbers, names and text, where a
 * table case goes through a small helper that runs the operator and turns the result or error into
 * a string.
 */
#include <gtest/gtest.h>

#include <string>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "tests/ops/op_fixture.h"

extern const op_def type_ops[];

namespace {

using namespace optest;

class TypeOps : public ::testing::Test {
 protected:
  void SetUp() override { core_reset(true); }
  std::string type_of(const ref& r) {
    stk.osp = stk.osbot - 1;
    push(r);
    EXPECT_EQ(call(type_ops, "type"), 0);
    EXPECT_TRUE(r_is_exec(top())) << "type names are executable";
    return text_of(top());
  }
  // Runs op on (value) and reports the result or the error.
  std::string convert(const char* op, const ref& value) {
    stk.osp = stk.osbot - 1;
    push(value);
    int code = call(type_ops, op);
    if (code == e_syntaxerror) return "syntaxerror";
    if (code == e_rangecheck) return "rangecheck";
    if (code == e_typecheck) return "typecheck";
    if (code < 0) return "error";
    if (r_has_type(top(), t_integer)) return std::to_string(r_int(top()));
    // The r keeps a real apart from an integer of the same value. to_string prints six decimals,
    // so 12 from cvr reads 12.000000r.
    if (r_has_type(top(), t_real)) return std::to_string(r_real(top())) + "r";
    return "?";
  }
};

// Builds a ref from raw fields with no object behind it, which is enough for operators that look
// at the ref alone. It also lets a real be given by its bit pattern.
ref tasv(uint16_t type_attrs, uint16_t size = 0, uint32_t value = 0) {
  ref r;
  make_tasv(&r, type_attrs, size, value);
  return r;
}

// Several internal types share one PostScript name: t_mixedarray and t_shortarray both give
// packedarraytype, and the t_inline_add, t_inline_sub and ta_oparray refs give operatortype just
// as ta_operator does.
TEST_F(TypeOps, TypeNames) {
  ref d;
  ASSERT_EQ(dict_create(1, &d), 0);
  EXPECT_EQ(type_of(tasv(ta_array)), "arraytype");
  EXPECT_EQ(type_of(tasv(ta(t_mixedarray, a_readonly))), "packedarraytype");
  EXPECT_EQ(type_of(tasv(ta(t_shortarray, a_readonly))), "packedarraytype");
  EXPECT_EQ(type_of(tasv(ta(t_inline_add, a_executable), 1, 1)), "operatortype");
  EXPECT_EQ(type_of(tasv(ta(t_inline_sub, a_executable), 1, 1)), "operatortype");
  EXPECT_EQ(type_of(tasv(ta_operator, 1, 1)), "operatortype");
  EXPECT_EQ(type_of(tasv(ta_oparray, 300)), "operatortype");
  EXPECT_EQ(type_of(d), "dicttype");
  EXPECT_EQ(type_of(make_str("s")), "stringtype");
  EXPECT_EQ(type_of(make_name("n")), "nametype");
  EXPECT_EQ(type_of(tasv(ta_integer)), "integertype");
  EXPECT_EQ(type_of(tasv(ta_real)), "realtype");
  EXPECT_EQ(type_of(tasv(ta_boolean)), "booleantype");
  EXPECT_EQ(type_of(tasv(ta_mark)), "marktype");
  EXPECT_EQ(type_of(tasv(ta_null)), "nulltype");
  EXPECT_EQ(type_of(tasv(ta(t_file, a_readonly))), "filetype");
  EXPECT_EQ(type_of(tasv(ta_save)), "savetype");
  EXPECT_EQ(type_of(tasv(ta(t_fontid))), "fonttype");
  EXPECT_EQ(type_of(tasv(ta_color)), "colortype");
  EXPECT_EQ(type_of(tasv(ta_device)), "devicetype");
}

TEST_F(TypeOps, OneOperandOperatorsUnderflowOnAnEmptyStack) {
  for (const char* op : {"type", "cvlit", "cvx", "xcheck", "executeonly"}) {
    stk.osp = stk.osbot - 1;
    EXPECT_EQ(call(type_ops, op), e_stackunderflow) << op;
  }
}

TEST_F(TypeOps, CvxOnADictionaryChangesEveryCopy) {
  ref d;
  ASSERT_EQ(dict_create(1, &d), 0);
  // A second ref to the same dictionary. xcheck on it sees what cvx did through d, and the later
  // cvlit on it is seen through d, so the executable state must belong to the dictionary and not
  // to a ref.
  ref copy = d;
  push(d);
  ASSERT_EQ(call(type_ops, "cvx"), 0);
  push(copy);
  ASSERT_EQ(call(type_ops, "xcheck"), 0);
  EXPECT_TRUE(r_bool(top()));
  push(copy);
  ASSERT_EQ(call(type_ops, "cvlit"), 0);
  push(d);
  ASSERT_EQ(call(type_ops, "xcheck"), 0);
  EXPECT_FALSE(r_bool(top()));
  // Other objects change only the ref on the stack.
  ref s = make_str("x");
  push(s);
  ASSERT_EQ(call(type_ops, "cvx"), 0);
  EXPECT_TRUE(r_is_exec(top()));
  // The stack holds its own copy of the string ref, so cvx changed that entry and s kept its bits.
  EXPECT_FALSE(r_is_exec(&s));
}

// One operator call on a string that starts with the access bits attrs. expected_access is what
// the a_access mask shows afterwards, for a failed call too.
struct access_case {
  uint16_t attrs;  // of a string
  const char* op;
  int expected_code;
  uint16_t expected_access;
};

TEST_F(TypeOps, AccessChangesOnlyNarrow) {
  // Access can be taken away but not given back. From a_execonly, readonly is refused and the bits
  // stay as they were; a_write alone is refused as well, because it lacks bits that a_readonly
  // asks for. noaccess asks for no bits, so it succeeds even when none are left.
  const access_case cases[] = {
      {a_access, "readonly", 0, a_readonly},
      {a_access, "executeonly", 0, a_execonly},
      {a_access, "noaccess", 0, 0},
      {a_readonly, "executeonly", 0, a_execonly},
      {a_execonly, "readonly", e_invalidaccess, a_execonly},
      {0, "readonly", e_invalidaccess, 0},
      {0, "executeonly", e_invalidaccess, 0},
      {0, "noaccess", 0, 0},
      {a_write, "readonly", e_invalidaccess, a_write},
  };
  for (const access_case& c : cases) {
    stk.osp = stk.osbot - 1;
    ref* s = push_str("x");
    s->type_attrs = ta(t_string, c.attrs);
    EXPECT_EQ(call(type_ops, c.op), c.expected_code) << c.op << " on " << c.attrs;
    EXPECT_EQ(top()->type_attrs & a_access, c.expected_access) << c.op << " on " << c.attrs;
  }
}

TEST_F(TypeOps, AccessOnDictionariesUsesTheRecord) {
  ref d;
  ASSERT_EQ(dict_create(1, &d), 0);
  push(d);
  EXPECT_EQ(call(type_ops, "executeonly"), e_typecheck);
  ASSERT_EQ(call(type_ops, "readonly"), 0);
  // This is the ref as it was before readonly ran on its copy, yet wcheck now gives false, since
  // the dictionary holds the access for its refs. Reading stays allowed.
  push(d);
  ASSERT_EQ(call(type_ops, "wcheck"), 0);
  EXPECT_FALSE(r_bool(top()));
  push(d);
  ASSERT_EQ(call(type_ops, "rcheck"), 0);
  EXPECT_TRUE(r_bool(top()));
  push_int(3);
  EXPECT_EQ(call(type_ops, "rcheck"), e_typecheck);
  // The failed rcheck left the integer on top, so it is the operand here too.
  EXPECT_EQ(call(type_ops, "noaccess"), e_typecheck);
}

TEST_F(TypeOps, CviAndCvr) {
  // Text must be a number from its first byte to its last, so a space on either side is a
  // syntaxerror. cvi cuts toward zero (-3.7 gives -3) and needs a value that fits a signed 32-bit
  // integer: -2147483648.0 is just inside, 3e9 is a rangecheck. cvr makes a float with 24 bits of
  // precision, so 16777217, which is 2^24 + 1, comes back as 16777216.
  struct {
    const char* op;
    ref value;
    const char* expected;
  } cases[] = {
      {"cvi", make_str("12"), "12"},
      {"cvi", make_str("3.7"), "3"},
      {"cvi", make_str("-3.7"), "-3"},
      {"cvi", make_str("16#FF"), "255"},
      {"cvi", make_str("1e10"), "rangecheck"},
      {"cvi", make_str("12 "), "syntaxerror"},
      {"cvi", make_str(" 12"), "syntaxerror"},
      {"cvi", make_str(""), "syntaxerror"},
      {"cvi", make_str("abc"), "syntaxerror"},
      {"cvi", tasv(ta_real, 0, std::bit_cast<uint32_t>(3e9f)), "rangecheck"},
      {"cvi", tasv(ta_real, 0, std::bit_cast<uint32_t>(-2147483648.0f)), "-2147483648"},
      {"cvi", tasv(ta_real, 0, std::bit_cast<uint32_t>(-2.5f)), "-2"},
      {"cvi", tasv(ta_boolean), "typecheck"},
      {"cvr", make_str("12"), "12.000000r"},
      {"cvr", make_str("-.5"), "-0.500000r"},
      {"cvr", make_str("1e10"), "10000000000.000000r"},
      {"cvr", make_str("1 2"), "syntaxerror"},
      {"cvr", tasv(ta_integer, 0, 16777217), "16777216.000000r"},
      {"cvr", make_name("x"), "typecheck"},
  };
  for (auto& c : cases) EXPECT_EQ(convert(c.op, c.value), c.expected) << c.op;
  // The text is a valid number, so the error can come from nothing but the missing read access.
  ref hidden = make_str("1");
  hidden.type_attrs = ta(t_string, a_execonly);
  stk.osp = stk.osbot - 1;
  push(hidden);
  EXPECT_EQ(call(type_ops, "cvi"), e_invalidaccess);
}

TEST_F(TypeOps, CvnKeepsTheExecutableBit) {
  ref* s = push_str("abc");
  s->type_attrs |= a_executable;
  ASSERT_EQ(call(type_ops, "cvn"), 0);
  EXPECT_EQ(top()->type_attrs, ta_name_exec);
  EXPECT_EQ(text_of(top()), "abc");
  push_int(1);
  EXPECT_EQ(call(type_ops, "cvn"), e_typecheck);
}

class Cvs : public TypeOps {
 protected:
  // Runs cvs or cvrs and returns the text, or "E<code>"; on failure checks
  // that the operands stayed.
  std::string run(const char* op, int operands) {
    // Depth is compared with the start because earlier results stay on the stack. Success replaces
    // the operands with one string, so cvs with two operands makes the stack one entry shorter.
    int before = depth();
    int code = call(type_ops, op);
    if (code < 0) {
      EXPECT_EQ(depth(), before);
      return error_text(code);
    }
    EXPECT_EQ(depth(), before - operands + 1);
    EXPECT_TRUE(top()->type_attrs & a_marker);
    return text_of(top());
  }
};

TEST_F(Cvs, TextForms) {
  push_int(-5);
  push_str("xxxxxxxx");
  EXPECT_EQ(run("cvs", 2), "-5");
  push_real(0.5f);
  push_str("xxxxxxxx");
  EXPECT_EQ(run("cvs", 2), "0.5");
  push_bool(true);
  push_str("xxxxxxxx");
  EXPECT_EQ(run("cvs", 2), "true");
  push_name("nm");
  push_str("xxxxxxxx");
  EXPECT_EQ(run("cvs", 2), "nm");
  ref d;
  ASSERT_EQ(dict_create(1, &d), 0);
  push(d);
  // The text for an object without a string form has 15 characters, too many for the eight-byte
  // strings used above.
  push_str(std::string(20, 'x'));
  EXPECT_EQ(run("cvs", 2), "--nostringval--");
}

TEST_F(Cvs, ErrorsLeaveTheOperands) {
  // Six digits do not fit in three bytes, and the text is refused rather than cut short.
  push_int(123456);
  push_str("abc");
  EXPECT_EQ(run("cvs", 2), error_text(e_rangecheck));
  stk.osp = stk.osbot - 1;
  push_int(1);
  push_str("abc")->type_attrs = ta_string_ro;
  EXPECT_EQ(run("cvs", 2), error_text(e_invalidaccess));
  stk.osp = stk.osbot - 1;
  push_str("abc")->type_attrs = ta(t_string, a_execonly);
  push_str("xxx");
  EXPECT_EQ(run("cvs", 2), error_text(e_invalidaccess));
}

TEST_F(Cvs, StringIntoItself) {
  // Source and destination are the same three bytes, so storing the result must not spoil the text
  // while it is being read.
  ref s = make_str("abc");
  push(s);
  push(s);
  EXPECT_EQ(run("cvs", 2), "abc");
}

TEST_F(Cvs, Radixes) {
  // room is the length of the destination string. Outside radix 10 the number is cut to an integer
  // and its 32 bits are printed as unsigned: -1.5 becomes -1, then FFFFFFFF. Radix 10 keeps the
  // sign and the fraction. E-15 is expected when the digits need more than room (255 in radix 2
  // takes eight), when the radix is 1 or 37, and when a real is too large for a signed 32-bit
  // integer. E-20 is expected for a string operand, even in radix 10.
  struct {
    ref num;
    int radix;
    unsigned room;
    const char* expected;
  } cases[] = {
      {tasv(ta_integer, 0, 255), 16, 4, "FF"},
      {tasv(ta_integer, 0, static_cast<uint32_t>(-1)), 16, 8, "FFFFFFFF"},
      {tasv(ta_integer, 0, static_cast<uint32_t>(-255)), 16, 8, "FFFFFF01"},
      {tasv(ta_integer, 0, 5), 2, 3, "101"},
      {tasv(ta_integer, 0, static_cast<uint32_t>(-1)), 2, 32, "11111111111111111111111111111111"},
      {tasv(ta_integer, 0, 35), 36, 1, "Z"},
      {tasv(ta_integer, 0, static_cast<uint32_t>(-36)), 36, 8, "1Z141Y4"},
      {tasv(ta_integer, 0, 0), 7, 1, "0"},
      {tasv(ta_real, 0, std::bit_cast<uint32_t>(255.9f)), 16, 4, "FF"},
      {tasv(ta_real, 0, std::bit_cast<uint32_t>(-1.5f)), 16, 8, "FFFFFFFF"},
      {tasv(ta_real, 0, std::bit_cast<uint32_t>(1.5f)), 10, 4, "1.5"},
      {tasv(ta_integer, 0, static_cast<uint32_t>(-7)), 10, 4, "-7"},
      {tasv(ta_integer, 0, 255), 2, 3, "E-15"},
      {tasv(ta_integer, 0, 5), 1, 3, "E-15"},
      {tasv(ta_integer, 0, 5), 37, 3, "E-15"},
      {tasv(ta_real, 0, std::bit_cast<uint32_t>(3e9f)), 16, 9, "E-15"},
      {tasv(ta_integer, 0, 123), 10, 2, "E-15"},
      {make_str("1"), 16, 4, "E-20"},
      {make_str("1"), 10, 4, "E-20"},
  };
  for (auto& c : cases) {
    stk.osp = stk.osbot - 1;
    push(c.num);
    push_int(c.radix);
    push_str(std::string(c.room, 'x'));
    EXPECT_EQ(run("cvrs", 3), c.expected) << c.radix;
  }
}

}  // namespace
