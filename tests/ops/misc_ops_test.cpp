/*
 * Runs the entries of misc_ops straight on the operand stack and checks the status, the stack
 * depth and the refs left behind. Much of it covers bind, whose input procedures are assembled by
 * hand in VM in plain, short packed and mixed form, then read back after the call through the same
 * storage. SetUp resets the core and puts a dictionary on the dictionary stack, so it must run
 * before any name can be bound. The remaining tests cover operator arrays, the environment, debug
 * flags, clocks and the string cipher, which carries its key from call to call.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/packed_word.h"
#include "tests/ops/op_fixture.h"

extern const op_def misc_ops[];

namespace {

using namespace optest;

// Two different indexes are enough for a test to tell which definition bind picked, since the
// index ends up in the size field or in the packed word.
constexpr uint16_t op_index_a = 7;  // stands for a built-in operator
constexpr uint16_t op_index_b = 11;

// Procedures are built by hand: an array of the given refs.
ref make_proc(const std::vector<ref>& elements, uint16_t type_attrs = ta_proc) {
  // The elements live in VM and the returned ref holds only their offset. Copies of the ref
  // therefore share them, which is how a test sees what bind did to a procedure after pushing a
  // copy.
  ref* e = alloc_refs(static_cast<unsigned>(elements.size()), "test");
  for (size_t i = 0; i < elements.size(); ++i) e[i] = elements[i];
  ref r;
  make_tasv(&r, type_attrs, static_cast<uint16_t>(elements.size()), vm_off(e));
  return r;
}

// A short packed procedure of the given 2-byte words.
ref make_short_packed(const std::vector<uint16_t>& words) {
  auto* p = static_cast<uint8_t*>(alloc_get(static_cast<unsigned>(words.size()) * 2, 2, "test"));
  std::memcpy(p, words.data(), words.size() * 2);
  ref r;
  // The size counts packed words, not bytes: four words make size 4 over 8 bytes.
  make_tasv(&r, ta(t_shortarray, a_readonly | a_executable), static_cast<uint16_t>(words.size()),
            vm_off(p));
  return r;
}

uint16_t exec_name_word(const char* text) {
  ref n = make_name(text);
  // The name index is ORed into the tag, so the word is meaningful only while the index stays
  // clear of the tag bits.
  return static_cast<uint16_t>(packed_exec_name | name_rec(&n)->index);
}

class Misc : public ::testing::Test {
 protected:
  ref user;  // a dictionary above systemdict holding the test's definitions
  void SetUp() override {
    core_reset(true);
    // The dictionary can be created only after the reset. The stack receives a copy of the ref,
    // yet later define calls through user are still found by bind because both refs lead to the
    // same dictionary.
    ASSERT_EQ(dict_create(20, &user), 0);
    *++stk.dsp = user;
    define("opa", operator_ref(op_index_a));
    define("opb", operator_ref(op_index_b));
    ref lit = operator_ref(op_index_a);
    // Clearing the executable bit keeps the operator type, giving a value that differs from opa in
    // that attribute alone.
    lit.type_attrs &= static_cast<uint16_t>(~a_executable);
    define("litop", lit);
    define("proc", make_proc({}));
  }
  static ref operator_ref(uint16_t index) {
    ref r;
    make_tasv(&r, ta_operator, index, index);
    return r;
  }
  void define(const char* name, const ref& value) {
    ref key = make_name(name);
    ASSERT_EQ(dict_put(&user, &key, &value), 0);
  }
  // Pushes a copy, so attribute changes to the operand show in top() and not in the caller's ref,
  // while changed elements are visible through both.
  int bind(const ref& proc) {
    push(proc);
    return call(misc_ops, "bind");
  }
};

TEST_F(Misc, BindReplacesOperatorNamesOnly) {
  // One element for each outcome: bound, literal name, literal operator value, procedure value,
  // and a name with no definition, which must be left alone without an error.
  ref p = make_proc({make_name("opa", true), make_name("opa"), make_name("litop", true),
                     make_name("proc", true), make_name("undefined_name", true)});
  ASSERT_EQ(bind(p), 0);
  const ref* e = array_elements(&p);
  // The recorded bit may be set on a stored element, so it is masked out before the attributes are
  // compared as a whole.
  EXPECT_EQ(e[0].type_attrs & ~a_recorded, ta_operator);
  EXPECT_EQ(e[0].size, op_index_a);
  EXPECT_EQ(e[1].type_attrs, ta_name_lit) << "literal names stay";
  EXPECT_TRUE(r_has_type(&e[2], t_name)) << "a literal operator value is not bound";
  EXPECT_TRUE(r_has_type(&e[3], t_name)) << "a procedure value is not bound";
  EXPECT_TRUE(r_has_type(&e[4], t_name));
  EXPECT_EQ(depth(), 1);
  EXPECT_FALSE(top()->type_attrs & a_write) << "the bound procedure is read-only";
}

TEST_F(Misc, BindFollowsTheDictionaryStackTopDown) {
  ref upper;
  ASSERT_EQ(dict_create(5, &upper), 0);
  ref key = make_name("opa"), value = operator_ref(op_index_b);
  // opa now has index 11 here and 7 in the user dictionary below, so the size of the bound element
  // shows where the search stopped.
  ASSERT_EQ(dict_put(&upper, &key, &value), 0);
  *++stk.dsp = upper;
  ref p = make_proc({make_name("opa", true)});
  ASSERT_EQ(bind(p), 0);
  EXPECT_EQ(array_elements(&p)[0].size, op_index_b) << "the redefinition above wins";
}

TEST_F(Misc, BindDescendsIntoWritableNestedProceduresOnly) {
  ref inner = make_proc({make_name("opa", true)});
  // Same content as inner but without write access, which makes bind skip it.
  ref frozen = make_proc({make_name("opa", true)}, ta(t_array, a_readonly | a_executable));
  ref literal = make_proc({make_name("opa", true)}, ta_array);
  ref outer = make_proc({inner, frozen, literal, make_name("opb", true)});
  ASSERT_EQ(bind(outer), 0);
  const ref* e = array_elements(&outer);
  // The access change is made in the ref stored inside outer; the local inner is a separate copy
  // that shares only the elements.
  EXPECT_FALSE(e[0].type_attrs & a_write) << "nested procedures become read-only";
  EXPECT_TRUE(r_has_type(&array_elements(&inner)[0], t_operator));
  EXPECT_TRUE(r_has_type(&array_elements(&frozen)[0], t_name)) << "read-only counts as bound";
  EXPECT_TRUE(r_has_type(&array_elements(&literal)[0], t_name)) << "data arrays stay";
  EXPECT_TRUE(e[2].type_attrs & a_write);
  EXPECT_EQ(e[3].size, op_index_b) << "the parent is finished after the child";
}

TEST_F(Misc, BindRewritesPackedWordsInPlace) {
  ref lit = make_name("opa");
  uint16_t lit_word = static_cast<uint16_t>(packed_lit_name | name_rec(&lit)->index);
  ref p = make_short_packed({exec_name_word("opa"), lit_word, exec_name_word("proc"),
                             static_cast<uint16_t>(packed_int + 4096 + 3)});
  // The operand itself is read-only here and is bound all the same; being skipped for lack of
  // write access applies to nested plain procedures.
  ASSERT_EQ(bind(p), 0);
  const uint8_t* w = str_bytes(&p);
  // The words sit at byte offsets 0, 2, 4 and 6. Only the first names an operator, so it alone
  // changes, to packed_op + 7.
  EXPECT_EQ(packed_word_at(w), packed_op + op_index_a);
  EXPECT_EQ(packed_word_at(w + 2), lit_word);
  EXPECT_EQ(packed_word_at(w + 4), exec_name_word("proc"));
  EXPECT_EQ(packed_word_at(w + 6), packed_int + 4096 + 3);
}

TEST_F(Misc, BindWalksMixedPackedArrays) {
  // Element 0 a whole ref (a nested procedure) at offset 0, element 1 a word.
  ref inner = make_proc({make_name("opb", true)});
  auto* block = static_cast<uint8_t*>(alloc_get(2, sizeof(ref), "test"));
  std::memcpy(block, &inner, sizeof inner);
  uint16_t w = exec_name_word("opa");
  // The word follows directly after the ref, which takes 8 bytes.
  std::memcpy(block + 8, &w, 2);
  ref p;
  // The size counts elements, so the ref and the word together make 2 although their widths
  // differ.
  make_tasv(&p, ta(t_mixedarray, a_readonly | a_executable), 2, vm_off(block));
  ASSERT_EQ(bind(p), 0);
  EXPECT_EQ(array_elements(&inner)[0].size, op_index_b);
  EXPECT_EQ(packed_word_at(block + 8), packed_op + op_index_a);
  ref stored;
  // Reads the nested ref back from the block, because the local inner does not receive the access
  // change.
  std::memcpy(&stored, block, sizeof stored);
  EXPECT_FALSE(stored.type_attrs & a_write);
}

TEST_F(Misc, BindStaysInsideTheFreeOperandStack) {
  // A chain nested deeper than the slots left above the operand.
  ref p = make_proc({make_name("opa", true)});
  std::vector<ref> chain{p};
  // Each level holds the previous one as element 0 and a bindable name as element 1, so chain[0]
  // is the deepest of 11 procedures and chain.back() the outermost.
  for (int i = 0; i < 10; ++i) chain.push_back(make_proc({chain.back(), make_name("opa", true)}));
  while (stk.osp < stk.ostop - 4) push_int(0);
  // The fill stops at ostop - 4 and the operand goes to ostop - 3, leaving three free slots for
  // ten nested levels. The slot past the limit is saved to show that bind does not write there.
  ref guard_above = *(stk.ostop + 1);
  ASSERT_EQ(bind(chain.back()), 0);
  EXPECT_EQ(stk.osp, stk.ostop - 3);
  EXPECT_EQ(std::memcmp(&guard_above, stk.ostop + 1, sizeof(ref)), 0) << "nothing past the limit";
  EXPECT_TRUE(r_has_type(&array_elements(&chain.back())[1], t_operator)) << "the outer level binds";
  // Running out of room is not an error: bind returns 0 and leaves the levels it could not reach
  // as they were.
  EXPECT_TRUE(r_has_type(&array_elements(&chain[0])[0], t_name)) << "the deepest stays unbound";
}

TEST_F(Misc, BindTypeTest) {
  push_int(1);
  EXPECT_EQ(call(misc_ops, "bind"), e_typecheck);
  // The rejected operand stays on the stack.
  EXPECT_EQ(depth(), 1);
}

TEST_F(Misc, MakeoperatorFillsTheTableAndBindsAsAnOperator) {
  ref body = make_proc({make_name("opa", true)});
  // The name goes below the procedure; the pair is replaced by a single operator array ref.
  push_name("myop");
  push(body);
  ASSERT_EQ(call(misc_ops, "makeoperator"), 0);
  ASSERT_EQ(depth(), 1);
  ref made = *top();
  EXPECT_EQ(made.type_attrs, ta_oparray);
  // The first operator array takes the index just after the built-in operators, while its slot in
  // op_array_names is 0.
  EXPECT_EQ(made.size, op_count());
  ref n = make_name("myop");
  EXPECT_EQ(op_registry.op_array_names[0], name_rec(&n)->index);
  // Binding the op_array binds the procedure held in the table.
  ASSERT_EQ(call(misc_ops, "bind"), 0);
  // body still refers to the elements held by the table, so the binding is visible through it.
  EXPECT_TRUE(r_has_type(&array_elements(&body)[0], t_operator));
  // An op_array value binds into a procedure like any operator.
  define("myop", made);
  ref user_proc = make_proc({make_name("myop", true)});
  ASSERT_EQ(bind(user_proc), 0);
  EXPECT_EQ(r_type(&array_elements(&user_proc)[0]), t_oparray);
}

TEST_F(Misc, MakeoperatorChecksAndLimit) {
  push_int(1);
  push(make_proc({}));
  EXPECT_EQ(call(misc_ops, "makeoperator"), e_typecheck);
  // A failed call keeps its operands, so the stack is emptied by hand; osbot - 1 is the empty
  // position.
  stk.osp = stk.osbot - 1;
  push_name("x");
  push(make_proc({}, ta_array));
  EXPECT_EQ(call(misc_ops, "makeoperator"), e_invalidaccess) << "a literal array";
  stk.osp = stk.osbot - 1;
  // Filling exactly op_array_capacity entries also shows that the two rejected calls above used
  // none. Repeating the name x is accepted.
  for (unsigned i = 0; i < op_array_capacity; ++i) {
    push_name("x");
    push(make_proc({}));
    ASSERT_EQ(call(misc_ops, "makeoperator"), 0) << i;
    stk.osp = stk.osbot - 1;
  }
  push_name("x");
  push(make_proc({}));
  EXPECT_EQ(call(misc_ops, "makeoperator"), e_limitcheck);
  // Both operands survive the limit error.
  EXPECT_EQ(depth(), 2);
}

TEST_F(Misc, Getenv) {
  setenv("YV_OPS2_TEST_VAR", "value here", 1);
  push_str("YV_OPS2_TEST_VAR");
  ASSERT_EQ(call(misc_ops, "getenv"), 0);
  // A variable that is found leaves its value with true above it; a missing one leaves just false,
  // hence depth 1 further down.
  ASSERT_EQ(depth(), 2);
  EXPECT_TRUE(r_bool(top()));
  EXPECT_EQ(text_of(top(1)), "value here");
  stk.osp = stk.osbot - 1;
  push_str("YV_OPS2_NO_SUCH_VAR");
  ASSERT_EQ(call(misc_ops, "getenv"), 0);
  ASSERT_EQ(depth(), 1);
  EXPECT_FALSE(r_bool(top()));
  // "YV_OPS2_TEST_VAR\0tail" must not find YV_OPS2_TEST_VAR.
  stk.osp = stk.osbot - 1;
  ref* with_nul = push_str("YV_OPS2_TEST_VAR_tail");
  // make_str cannot build a string with an embedded zero, so it is written afterwards. Index 16 is
  // the byte right after the 16 characters of the variable's name, where a plain C string lookup
  // would stop and find it.
  str_bytes(with_nul)[16] = 0;
  ASSERT_EQ(call(misc_ops, "getenv"), 0);
  EXPECT_FALSE(r_bool(top()));
  // An execute-only string has no read access, so its bytes may not be used as a name.
  push_str("x")->type_attrs = ta(t_string, a_execonly);
  EXPECT_EQ(call(misc_ops, "getenv"), e_invalidaccess);
}

TEST_F(Misc, SetdebugChecksAndPops) {
  push_str("flags");
  push_int(1);
  // The upper operand must be a boolean; an integer does not stand in for one.
  EXPECT_EQ(call(misc_ops, "setdebug"), e_typecheck);
  stk.osp = stk.osbot - 1;
  push_str("flags");
  push_bool(true);
  EXPECT_EQ(call(misc_ops, "setdebug"), 0);
  EXPECT_EQ(depth(), 0);
}

TEST_F(Misc, ClocksAgreeAndCheckRoom) {
  ASSERT_EQ(call(misc_ops, "usertime"), 0);
  ASSERT_EQ(call(misc_ops, "currenttime"), 0);
  ASSERT_EQ(depth(), 2);
  EXPECT_TRUE(r_has_type(top(1), t_integer));
  EXPECT_TRUE(r_has_type(top(), t_real));
  // The bound is 727080 days of 1440 minutes, about 1.047e9, a coarse floor and not an exact time.
  EXPECT_GT(r_real(top()), 1992 * 365 * 1440.0f) << "minutes since the day-count origin";
  while (stk.osp < stk.ostop) push_int(0);
  // Each clock pushes a result without consuming anything, so a full stack must be refused.
  EXPECT_EQ(call(misc_ops, "usertime"), e_stackoverflow);
  EXPECT_EQ(call(misc_ops, "currenttime"), e_stackoverflow);
}

// ---- the cipher on strings ---------------------------------------------------------

int cipher(const char* op, uint16_t key, ref src, ref dest, uint32_t* key_out, std::string* out) {
  // Starts from an empty stack, so after a failure the depth counts only the three operands. On
  // success the new key lies below the output string; on failure key_out and out are not written.
  stk.osp = stk.osbot - 1;
  push_int(key);
  push(src);
  push(dest);
  int code = call(misc_ops, op);
  if (code == 0) {
    *key_out = top(1)->value;
    *out = text_of(top());
    EXPECT_TRUE(top()->type_attrs & a_marker);
  }
  return code;
}

TEST_F(Misc, Type1CipherRoundTripsAndContinues) {
  const std::string plain = "the quick brown fox";
  uint32_t k1, k2;
  std::string cipher_text, back;
  // The destination has 30 bytes for 19 of text; the result must be cut to the 19 written.
  ASSERT_EQ(cipher("type1encrypt", 4330, make_str(plain), make_str(std::string(30, ' ')), &k1,
                   &cipher_text),
            0);
  ASSERT_EQ(cipher_text.size(), plain.size());
  EXPECT_NE(cipher_text, plain);
  // First byte: 't' xor (4330 >> 8).
  EXPECT_EQ(static_cast<uint8_t>(cipher_text[0]), 't' ^ (4330 >> 8));
  ASSERT_EQ(cipher("type1decrypt", 4330, make_str(cipher_text), make_str(cipher_text), &k2, &back),
            0);
  EXPECT_EQ(back, plain) << "in place";
  EXPECT_EQ(k1, k2) << "the key runs on the cipher bytes both ways";
  // Two calls chained through the returned key equal one call.
  std::string part1, part2;
  uint32_t ka, kb;
  ASSERT_EQ(
      cipher("type1encrypt", 4330, make_str(plain.substr(0, 7)), make_str("       "), &ka, &part1),
      0);
  ASSERT_EQ(cipher("type1encrypt", static_cast<uint16_t>(ka), make_str(plain.substr(7)),
                   make_str(std::string(20, ' ')), &kb, &part2),
            0);
  EXPECT_EQ(part1 + part2, cipher_text);
  EXPECT_EQ(kb, k1);
}

TEST_F(Misc, Type1CipherChecks) {
  uint32_t k;
  std::string out;
  // Three source bytes do not fit in a destination of two.
  EXPECT_EQ(cipher("type1encrypt", 0, make_str("abc"), make_str("ab"), &k, &out), e_rangecheck);
  EXPECT_EQ(depth(), 3);
  stk.osp = stk.osbot - 1;
  // 65536 is the first value past 16 bits. It is pushed by hand because the helper's uint16_t key
  // could not carry it.
  push_int(65536);
  push_str("a");
  push_str("b");
  EXPECT_EQ(call(misc_ops, "type1decrypt"), e_rangecheck);
  stk.osp = stk.osbot - 1;
  push_int(1);
  push_str("a");
  // The destination is written to, so a read-only one is refused even though it is long enough.
  push_str("b")->type_attrs = ta_string_ro;
  EXPECT_EQ(call(misc_ops, "type1decrypt"), e_invalidaccess);
}

}  // namespace
