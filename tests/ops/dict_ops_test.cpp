/*
 * Exercises the dictionary operators, and copy as applied to dictionaries, through the operand and
 * dictionary stacks. Tests build dictionaries directly, put them on the dictionary stack with
 * begin, run an operator and then look at the dictionary itself, not just at the stack. Refs to
 * one dictionary share its contents and its access word, so a change made through one is seen
 * through the others. The dictionary stack starts with two entries that end cannot remove, and
 * systemdict is the lowest.
 */
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/save.h"
#include "tests/ops/op_fixture.h"

namespace {

using namespace optest;

// define() and lookup_int() bypass the operators, so contents can be set up and checked without
// using the code under test. An ASSERT that fails inside a helper ends the helper, not the test
// that called it.
class DictOpsTest : public OpsTest {
 protected:
  ref new_dict(unsigned capacity) {
    ref d;
    EXPECT_EQ(dict_create(capacity, &d), 0);
    return d;
  }
  void define(const ref& d, const char* key, int32_t v) {
    ref k = make_name(key), value = int_ref(v);
    ASSERT_EQ(dict_put(&d, &k, &value), 0);
  }
  void begin(const ref& d) {
    push(d);
    ASSERT_EQ(call(dict_ops, "begin"), 0);
  }
  // The value of key in d, or the error of the lookup.
  int lookup_int(const ref& d, const char* key, int32_t* out) {
    ref k = make_name(key);
    ref* slot;
    int code = dict_lookup(&d, &k, &slot);
    // dict_lookup gives 1 when the key is found and 0 when it is absent. In the latter case *out
    // keeps its old value, so callers check the result first.
    if (code != 1) return code;
    *out = r_int(slot);
    return 1;
  }
};

TEST_F(DictOpsTest, DictCapacityRange) {
  push_int(0);
  ASSERT_EQ(call(dict_ops, "dict"), 0);
  EXPECT_TRUE(r_has_type(top(), t_dict));
  ASSERT_EQ(call(dict_ops, "maxlength"), 0);
  // A requested capacity of 0 still gives room for one entry.
  expect_int(top(), 1);
  for (int32_t n : {32767, -1}) {
    push_int(n);
    EXPECT_EQ(call(dict_ops, "dict"), e_rangecheck);
  }
  push(make_str("x"));
  EXPECT_EQ(call(dict_ops, "dict"), e_typecheck);
}

TEST_F(DictOpsTest, DictionaryStackLimits) {
  EXPECT_EQ(call(dict_ops, "end"), e_dictstackunderflow);
  ASSERT_EQ(call(dict_ops, "countdictstack"), 0);
  expect_int(top(), 2);
  ref d = new_dict(1);
  // Starting from 2 entries, 18 calls reach the limit of 20. The same dictionary may be on the
  // stack many times.
  for (int i = 2; i < 20; ++i) begin(d);
  push(d);
  EXPECT_EQ(call(dict_ops, "begin"), e_dictstackoverflow);
  // The refused begin must not have counted.
  EXPECT_EQ(ds_count(), 20);
  ASSERT_EQ(call(dict_ops, "end"), 0);
  EXPECT_EQ(ds_count(), 19);
  push_int(1);
  EXPECT_EQ(call(dict_ops, "begin"), e_typecheck);
}

TEST_F(DictOpsTest, DefAndLoadThroughTheStack) {
  ref d = new_dict(4);
  begin(d);
  push(make_name("k"));
  push_int(5);
  ASSERT_EQ(call(dict_ops, "def"), 0);
  EXPECT_EQ(depth(), 0);
  int32_t v = 0;
  EXPECT_EQ(lookup_int(d, "k", &v), 1);
  EXPECT_EQ(v, 5);
  push(make_name("k"));
  ASSERT_EQ(call(dict_ops, "load"), 0);
  expect_int(top(), 5);
  // A string key is the name of its text.
  push(make_str("k"));
  ASSERT_EQ(call(dict_ops, "load"), 0);
  expect_int(top(), 5);
  push(make_name("absent"));
  EXPECT_EQ(call(dict_ops, "load"), e_undefined);
  ref null;
  make_null(&null);
  push(null);
  EXPECT_EQ(call(dict_ops, "load"), e_typecheck);
  push_int(1);
  // The failed load left the null in place, so it is now the key for def, which refuses it too.
  EXPECT_EQ(call(dict_ops, "def"), e_typecheck);
  stk.osp = stk.osbot - 1;
  push_int(1);
  EXPECT_EQ(call(dict_ops, "def"), e_stackunderflow);
}

TEST_F(DictOpsTest, DefRespectsAccessAndCapacity) {
  ref d = new_dict(1);
  begin(d);
  push(make_name("a"));
  push_int(1);
  ASSERT_EQ(call(dict_ops, "def"), 0);
  push(make_name("b"));
  push_int(2);
  dict_grow_when_full = false;  // the specified capacity (-dSTRICT); growing: dict_test
  EXPECT_EQ(call(dict_ops, "def"), e_dictfull);
  dict_grow_when_full = true;
  // Key and value are still on the stack, and the growth setting was put back right after the call
  // because it is global and would affect later code.
  EXPECT_EQ(depth(), 2);
  stk.osp = stk.osbot - 1;
  push(make_name("a"));
  push_int(3);
  EXPECT_EQ(call(dict_ops, "def"), 0);  // redefining fits
  *dict_access_word(&d) &= static_cast<uint16_t>(~a_write);
  push(make_name("a"));
  push_int(4);
  // The access bit was cleared through d, yet def notices it through the ref on the dictionary
  // stack, since the bits belong to the dictionary.
  EXPECT_EQ(call(dict_ops, "def"), e_invalidaccess);
}

TEST_F(DictOpsTest, StoreReplacesWhereDefinedElseDefinesOnTop) {
  ref lower = new_dict(4), upper = new_dict(4);
  define(lower, "x", 1);
  begin(lower);
  begin(upper);
  push(make_name("x"));
  push_int(2);
  ASSERT_EQ(call(dict_ops, "store"), 0);
  int32_t v = 0;
  EXPECT_EQ(lookup_int(lower, "x", &v), 1);
  EXPECT_EQ(v, 2);
  // The key was defined in the lower dictionary alone. store must replace it there and not create
  // a second entry above, which would hide the first.
  EXPECT_EQ(lookup_int(upper, "x", &v), 0);
  push(make_name("y"));
  push_int(3);
  ASSERT_EQ(call(dict_ops, "store"), 0);
  EXPECT_EQ(lookup_int(upper, "y", &v), 1);
  EXPECT_EQ(v, 3);
  // store tests no access bits.
  *dict_access_word(&lower) &= static_cast<uint16_t>(~a_write);
  push(make_name("x"));
  push_int(4);
  ASSERT_EQ(call(dict_ops, "store"), 0);
  EXPECT_EQ(lookup_int(lower, "x", &v), 1);
  EXPECT_EQ(v, 4);
}

TEST_F(DictOpsTest, StoreIntoSystemdictAfterSaveIsUndone) {
  // The entry is made before the save, so the restore has to bring back its old value 1 and not
  // remove it.
  ref systemdict = stk.ds[0];
  define(systemdict, "sysval", 1);
  save_record* save = alloc_save_state();
  ASSERT_NE(save, nullptr);
  push(make_name("sysval"));
  push_int(2);
  ASSERT_EQ(call(dict_ops, "store"), 0);
  int32_t v = 0;
  EXPECT_EQ(lookup_int(systemdict, "sysval", &v), 1);
  EXPECT_EQ(v, 2);
  alloc_restore_state(save);
  EXPECT_EQ(lookup_int(systemdict, "sysval", &v), 1);
  EXPECT_EQ(v, 1);
}

TEST_F(DictOpsTest, WhereFindsTheTopmostDefiner) {
  ref lower = new_dict(4), upper = new_dict(4);
  define(lower, "k", 1);
  define(upper, "k", 2);
  begin(lower);
  begin(upper);
  push(make_name("k"));
  ASSERT_EQ(call(dict_ops, "where"), 0);
  ASSERT_EQ(depth(), 2);
  EXPECT_TRUE(r_bool(top()));
  // Both dictionaries define the key, so comparing the offset shows which was found. The
  // dictionary lies under the boolean.
  EXPECT_EQ(top(1)->value, upper.value);
  stk.osp = stk.osbot - 1;
  push(make_name("nowhere"));
  ASSERT_EQ(call(dict_ops, "where"), 0);
  ASSERT_EQ(depth(), 1);
  EXPECT_FALSE(r_bool(top()));
  ref null;
  make_null(&null);
  *top() = null;
  // A null key counts as not found here, while load reports a typecheck for it.
  ASSERT_EQ(call(dict_ops, "where"), 0);
  EXPECT_FALSE(r_bool(top()));
}

TEST_F(DictOpsTest, WhereRewritesTheKeySlotBeforeFindingNoRoom) {
  ref d = new_dict(4);
  define(d, "k", 1);
  begin(d);
  // After the push the stack is full. where needs one slot more than it was given, for the boolean
  // above the dictionary.
  stk.osp = stk.ostop - 1;
  push(make_name("k"));
  EXPECT_EQ(call(dict_ops, "where"), e_stackoverflow);
  // The key has been overwritten by the time the missing room is noticed, so unlike with the other
  // errors the operands are not intact.
  EXPECT_TRUE(r_has_type(top(), t_dict));
  // An unreadable dictionary met on the way refuses, the key unchanged.
  stk.osp = stk.osbot - 1;
  *dict_access_word(&d) &= static_cast<uint16_t>(~a_read);
  push(make_name("k"));
  EXPECT_EQ(call(dict_ops, "where"), e_invalidaccess);
  EXPECT_TRUE(r_has_type(top(), t_name));
}

TEST_F(DictOpsTest, KnownAndUndef) {
  ref d = new_dict(4);
  define(d, "k", 1);
  ref null;
  make_null(&null);
  struct known_case {
    ref key;
    bool known;
  };
  for (const known_case& c : {known_case{make_name("k"), true}, known_case{make_name("j"), false},
                              known_case{null, false}}) {
    stk.osp = stk.osbot - 1;
    push(d);
    push(c.key);
    ASSERT_EQ(call(dict_ops, "known"), 0);
    ASSERT_EQ(depth(), 1);
    EXPECT_EQ(r_bool(top()), c.known);
  }
  stk.osp = stk.osbot - 1;
  push(d);
  push(make_name("absent"));
  EXPECT_EQ(call(dict_ops, "undef"), 0);
  // Removing an absent key succeeds and consumes both operands, and a null key is treated the same
  // way.
  push(d);
  push(null);
  EXPECT_EQ(call(dict_ops, "undef"), 0);
  push(d);
  push(make_name("k"));
  ASSERT_EQ(call(dict_ops, "undef"), 0);
  EXPECT_EQ(depth(), 0);
  EXPECT_EQ(dict_length(&d), 0u);
  push_int(1);
  push(make_name("k"));
  EXPECT_EQ(call(dict_ops, "known"), e_typecheck);
  // The failed known left the integer and the key in place, so undef is given the same operands.
  EXPECT_EQ(call(dict_ops, "undef"), e_typecheck);
}

TEST_F(DictOpsTest, SetmaxlengthKeepsEntries) {
  ref d = new_dict(5);
  for (const char* k : {"a", "b", "c", "d", "e"}) define(d, k, 1);
  ref alias = d;
  push(d);
  // Five entries cannot fit in four, so shrinking is refused, while a capacity of exactly 5 is
  // accepted.
  push_int(4);
  EXPECT_EQ(call(dict_ops, "setmaxlength"), e_dictfull);
  EXPECT_EQ(depth(), 2);
  *top() = int_ref(5);
  ASSERT_EQ(call(dict_ops, "setmaxlength"), 0);
  push(d);
  push_int(40);
  ASSERT_EQ(call(dict_ops, "setmaxlength"), 0);
  // The alias was taken before the resize and still sees the new capacity, so the entries may move
  // but the dictionary that refs point to must stay where it is.
  EXPECT_EQ(dict_maxlength(&alias), 40u);
  int32_t v;
  EXPECT_EQ(lookup_int(alias, "e", &v), 1);
  define(alias, "f", 2);
  push(d);
  push_int(32767);
  EXPECT_EQ(call(dict_ops, "setmaxlength"), e_rangecheck);
}

TEST_F(DictOpsTest, CopyComparesCapacitiesNotCounts) {
  ref source = new_dict(10);
  define(source, "a", 1);
  define(source, "b", 2);
  push(source);
  // Two entries would fit in a capacity of 5, but the source's capacity is 10, so the copy is
  // refused.
  push(new_dict(5));
  EXPECT_EQ(call(generic_ops, "copy"), e_rangecheck);
  EXPECT_EQ(depth(), 2);
  ref dest = new_dict(10);
  *top() = dest;
  ASSERT_EQ(call(generic_ops, "copy"), 0);
  ASSERT_EQ(depth(), 1);
  EXPECT_EQ(top()->value, dest.value);
  EXPECT_EQ(dict_length(&dest), 2u);
  // A destination that already holds entries is refused.
  push(source);
  push(dest);
  EXPECT_EQ(call(generic_ops, "copy"), e_rangecheck);
  // The integer stands in the source's place, and an empty destination of sufficient capacity does
  // not help.
  push_int(1);
  push(new_dict(10));
  EXPECT_EQ(call(generic_ops, "copy"), e_typecheck);
}

TEST_F(DictOpsTest, CurrentdictAndDictstack) {
  ref d = new_dict(2);
  begin(d);
  ASSERT_EQ(call(dict_ops, "currentdict"), 0);
  EXPECT_EQ(top()->value, d.value);
  stk.osp = stk.osbot - 1;
  push(int_array({0, 0}));
  // Three dictionaries are on the stack: the two from the start and d.
  EXPECT_EQ(call(dict_ops, "dictstack"), e_rangecheck);
  ref four = int_array({0, 0, 0, 0});
  *top() = four;
  ASSERT_EQ(call(dict_ops, "dictstack"), 0);
  EXPECT_EQ(top()->size, 3);
  EXPECT_TRUE(top()->type_attrs & a_marker);
  // The order is from the bottom up, with systemdict first and the current dictionary last.
  EXPECT_EQ(array_elements(top())[0].value, stk.ds[0].value);
  EXPECT_EQ(array_elements(top())[2].value, d.value);
  // The result is cut to 3, and the fourth element of the full array is left as it was.
  expect_int(&array_elements(&four)[3], 0);
}

}  // namespace
