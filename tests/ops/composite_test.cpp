/*
 * Runs the array, packed-array and generic container operators one call at a time against the
 * fixture's operand stack, then checks the return code, the stack depth and the refs left behind.
 * Operands are pushed in the order a program would write them, so the last one pushed is the
 * operator's top operand. Between cases the stack is emptied by setting stk.osp to stk.osbot - 1.
 * Several tests depend on a failing operator leaving its operands in place: they patch one slot
 * and call again. Refs kept in local variables share storage with the ones on the stack, which is
 * how effects on the underlying elements are observed.
 */
#include "ops/composite.h"

#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/packed.h"
#include "interp/save.h"
#include "interp/scanner.h"
#include "tests/ops/op_fixture.h"

namespace {

using namespace optest;
using ints = std::vector<int32_t>;

// Adds two ways to look into a packed array: element() decodes through array_get, while word()
// reads the raw storage to pin down the layout.
class CompositeTest : public OpsTest {
 protected:
  // Goes through array_get because packed elements differ in width and cannot be indexed as an
  // array of refs.
  ref element(const ref* a, unsigned i) {
    ref e;
    EXPECT_EQ(array_get(a, static_cast<int32_t>(i), &e), 0);
    return e;
  }
  // The offset counts bytes, not elements. The memcpy avoids reading ref storage through a
  // uint16_t pointer, which would break aliasing rules.
  uint16_t word(const ref* packed, unsigned byte_offset) {
    uint16_t w;
    std::memcpy(&w, vm_ptr(packed->value) + byte_offset, 2);
    return w;
  }
};

// 8190 is the largest accepted length, so index 8189 is the last element, and it starts out null.
// 8191 and -1 fall just outside the range and stay on the stack after the error.
TEST_F(CompositeTest, ArrayLengthLimit) {
  push_int(8190);
  ASSERT_EQ(call(array_ops, "array"), 0);
  EXPECT_EQ(top()->type_attrs, ta_array);
  EXPECT_EQ(top()->size, 8190);
  EXPECT_TRUE(r_has_type(&array_elements(top())[8189], t_null));
  for (int32_t n : {8191, -1}) {
    push_int(n);
    EXPECT_EQ(call(array_ops, "array"), e_rangecheck);
    expect_int(top(), n);
  }
  // A real is refused even when its value is a whole number.
  push_real(2.0f);
  EXPECT_EQ(call(array_ops, "array"), e_typecheck);
}

TEST_F(CompositeTest, AloadAndAstore) {
  push_int(7);
  push(int_array({1, 2, 3}));
  ASSERT_EQ(call(array_ops, "aload"), 0);
  // stack_ints shows the array itself as -999999, so this checks both the order of the elements
  // and that the array ends up above them.
  EXPECT_EQ(stack_ints(), (ints{7, 1, 2, 3, -999999}));
  ref array = *top();
  // astore writes the entries back in order and leaves the array.
  stk.osp = stk.osbot - 1;
  // The deepest entry goes to index 0: 9 lands in element 0 and 7, just under the array, in
  // element 2.
  push_int(9);
  push_int(8);
  push_int(7);
  push(array);
  ASSERT_EQ(call(array_ops, "astore"), 0);
  EXPECT_EQ(depth(), 1);
  expect_int(&array_elements(top())[0], 9);
  expect_int(&array_elements(top())[2], 7);
  // Too few entries under it.
  push_int(1);
  push(array);
  // The array left by the previous call and the 1 are the two entries under a three-element array,
  // one short. The depth of 3 shows that nothing was consumed.
  EXPECT_EQ(call(array_ops, "astore"), e_stackunderflow);
  EXPECT_EQ(depth(), 3);
}

TEST_F(CompositeTest, AloadReportsRangecheckWhenElementsWouldNotFit) {
  ref big;
  push_int(100);
  ASSERT_EQ(call(array_ops, "array"), 0);
  big = *top();
  stk.osp = stk.ostop - 99;  // 99 free entries above the array's slot
  *stk.osp = big;
  EXPECT_EQ(call(array_ops, "aload"), e_rangecheck);
  // Element 0 takes over the array's slot and the array returns above the last element, so 100
  // elements need 100 further slots. With exactly that many free, the stack ends full.
  stk.osp = stk.ostop - 100;
  *stk.osp = big;
  EXPECT_EQ(call(array_ops, "aload"), 0);
  EXPECT_EQ(stk.osp, stk.ostop);
}

TEST_F(CompositeTest, AccessIsChecked) {
  ref ro = int_array({1});
  ro.type_attrs = ta(t_array, a_readonly);
  push(ro);
  // No entry lies under this one-element array, yet the result is e_invalidaccess and not
  // e_stackunderflow: access is tested before the operand count.
  EXPECT_EQ(call(array_ops, "astore"), e_invalidaccess);
  ref none = int_array({1});
  none.type_attrs = ta(t_array, 0);
  *top() = none;
  // With no access bits set, reading the elements is refused, and so is asking for the length.
  EXPECT_EQ(call(array_ops, "aload"), e_invalidaccess);
  EXPECT_EQ(call(generic_ops, "length"), e_invalidaccess);
}

// Packed layouts: 2-byte words where possible, whole refs 8-byte aligned.
TEST_F(CompositeTest, PackedArrayLayouts) {
  // The last operand is the element count, here 3, and the elements lie below it.
  for (int v : {1, 2, 3}) push_int(v);
  push_int(3);
  ASSERT_EQ(call(packed_ops, "packedarray"), 0);
  EXPECT_EQ(r_type(top()), t_shortarray);
  EXPECT_EQ(top()->type_attrs & a_access, a_readonly);
  EXPECT_FALSE(r_is_exec(top()));
  // A small integer is stored as one word, 0x7000 plus its value, so 1 becomes 0x7001.
  EXPECT_EQ(word(top(), 0), 0x7000 + 1);
  ref third = element(top(), 2);
  expect_int(&third, 3);

  stk.osp = stk.osbot - 1;
  push_int(1);
  push(make_str("a"));
  push_int(2);
  push_int(3);
  push_int(4);
  ASSERT_EQ(call(packed_ops, "packedarray"), 0);
  ref mixed = *top();
  EXPECT_EQ(r_type(&mixed), t_mixedarray);
  // The word for 1 was expanded back into a whole ref so that the string
  // starts at offset 8.
  EXPECT_EQ(word(&mixed, 0), ta_integer);
  EXPECT_EQ(word(&mixed, 8) & type_mask, ta_string & type_mask);
  // The string's ref fills bytes 8 to 15, so 2 follows at byte 16 as the word 0x7002. Short words
  // resume right after a whole ref.
  EXPECT_EQ(word(&mixed, 16), 0x7000 + 2);
  // Finding element 3 means stepping over one expanded integer, one string and one short word, so
  // a fixed element width would give the wrong answer.
  ref fourth = element(&mixed, 3);
  expect_int(&fourth, 3);
  ref s = element(&mixed, 1);
  EXPECT_EQ(text_of(&s), "a");

  stk.osp = stk.osbot - 1;
  // 5000 does not fit the short form, so a single element is enough to make the array mixed, and
  // it is stored as a whole ref.
  push_int(5000);
  push_int(1);
  ASSERT_EQ(call(packed_ops, "packedarray"), 0);
  EXPECT_EQ(r_type(top()), t_mixedarray);
  EXPECT_EQ(word(top(), 0), ta_integer);

  stk.osp = stk.osbot - 1;
  // A count of zero consumes just the count and gives an empty short array, not a mixed one.
  push_int(0);
  ASSERT_EQ(call(packed_ops, "packedarray"), 0);
  EXPECT_EQ(r_type(top()), t_shortarray);
  EXPECT_EQ(top()->size, 0);
  EXPECT_EQ(depth(), 1);
}

TEST_F(CompositeTest, PackedArrayChecks) {
  push_int(1);
  push_int(2);
  // The 2 is the count and a single entry lies below it.
  EXPECT_EQ(call(packed_ops, "packedarray"), e_stackunderflow);
  EXPECT_EQ(depth(), 2);
  push_int(8191);
  // Just two entries lie below the count of 8191, so e_rangecheck here shows that the range is
  // tested before the number of operands.
  EXPECT_EQ(call(packed_ops, "packedarray"), e_rangecheck);
  *top() = make_str("x");
  EXPECT_EQ(call(packed_ops, "packedarray"), e_typecheck);
}

TEST_F(CompositeTest, PackedArraysAreReadOnlyButReadable) {
  for (int v : {4, 5, 6}) push_int(v);
  push_int(3);
  ASSERT_EQ(call(packed_ops, "packedarray"), 0);
  ref packed = *top();
  push_int(0);
  push_int(9);
  EXPECT_EQ(call(generic_ops, "put"), e_invalidaccess);
  stk.osp = stk.osbot - 1;
  push(packed);
  push_int(0);
  push(int_array({1}));
  EXPECT_EQ(call(generic_ops, "putinterval"), e_invalidaccess);
  stk.osp = stk.osbot - 1;
  push(packed);
  ASSERT_EQ(call(array_ops, "aload"), 0);
  EXPECT_EQ(stack_ints(), (ints{4, 5, 6, -999999}));
  // A packed source copies into an array.
  stk.osp = stk.osbot - 1;
  push(packed);
  push(int_array({0, 0, 0, 0}));
  ASSERT_EQ(call(generic_ops, "copy"), 0);
  // copy returns the destination cut to the source's length, 3 of its 4 elements.
  EXPECT_EQ(top()->size, 3);
  EXPECT_TRUE(top()->type_attrs & a_marker);
  expect_int(&array_elements(top())[2], 6);
  // ...but not the other way round.
  push(int_array({1}));
  push(packed);
  EXPECT_EQ(call(generic_ops, "copy"), e_typecheck);
}

TEST_F(CompositeTest, SetpackingIsUndoneByRestore) {
  ASSERT_EQ(call(packed_ops, "currentpacking"), 0);
  EXPECT_TRUE(r_has_type(top(), t_boolean));
  EXPECT_FALSE(r_bool(top()));
  push_int(1);
  EXPECT_EQ(call(packed_ops, "setpacking"), e_typecheck);
  save_record* save = alloc_save_state();
  ASSERT_NE(save, nullptr);
  push_bool(true);
  ASSERT_EQ(call(packed_ops, "setpacking"), 0);
  ASSERT_EQ(call(packed_ops, "currentpacking"), 0);
  EXPECT_TRUE(r_bool(top()));
  // The flag was set to true after the save, so restoring must bring back the false seen at the
  // start.
  alloc_restore_state(save);
  EXPECT_FALSE(r_bool(scan_packing_flag()));
}

TEST_F(CompositeTest, StringCopyAndIntervals) {
  push(make_str("xy"));
  push(make_str("abc"));
  // This copy of the ref keeps the full length of 3. It therefore shows the third byte, which the
  // two-byte copy must leave alone, while the result on the stack is cut to "xy".
  ref dest = *top();
  ASSERT_EQ(call(generic_ops, "copy"), 0);
  EXPECT_EQ(text_of(top()), "xy");
  EXPECT_EQ(text_of(&dest), "xyc");
  EXPECT_TRUE(top()->type_attrs & a_marker);
  push(make_str("abc"));
  push(make_str("xy"));
  EXPECT_EQ(call(generic_ops, "copy"), e_rangecheck);

  stk.osp = stk.osbot - 1;
  push(make_str("hello"));
  push_int(1);
  push_int(3);
  ASSERT_EQ(call(generic_ops, "getinterval"), 0);
  EXPECT_EQ(text_of(top()), "ell");
  struct bad {
    int32_t index, count;
  };
  // For a length of 5 these are a negative index, an index past the end even though the count is
  // 0, an end at 2 + 4 = 6, and a negative count.
  for (bad b : {bad{-1, 1}, bad{6, 0}, bad{2, 4}, bad{0, -1}}) {
    stk.osp = stk.osbot - 1;
    push(make_str("hello"));
    push_int(b.index);
    push_int(b.count);
    EXPECT_EQ(call(generic_ops, "getinterval"), e_rangecheck) << b.index << " " << b.count;
    EXPECT_EQ(depth(), 3);
  }
  stk.osp = stk.osbot - 1;
  push(make_str("hello"));
  // An index equal to the length is allowed when the count is 0, giving an empty string.
  push_int(5);
  push_int(0);
  EXPECT_EQ(call(generic_ops, "getinterval"), 0);
  EXPECT_EQ(top()->size, 0);
}

TEST_F(CompositeTest, PutintervalChecksAndLeavesOperands) {
  push(make_str("abc"));
  push_int(1);
  push(int_array({1, 2}));
  EXPECT_EQ(call(generic_ops, "putinterval"), e_typecheck);
  EXPECT_EQ(depth(), 3);
  *top() = make_str("XY");
  ASSERT_EQ(call(generic_ops, "putinterval"), 0);
  EXPECT_EQ(depth(), 0);
  ref s = make_str("abcd");
  push(s);
  push_int(3);
  push(make_str("XY"));
  EXPECT_EQ(call(generic_ops, "putinterval"), e_rangecheck);
  // The failed call left its operands, so the index can be changed in place. Index 3 fails because
  // 3 + 2 exceeds 4, index 5 lies past the end, and index 2 fits exactly.
  top(1)->value = 5;
  EXPECT_EQ(call(generic_ops, "putinterval"), e_rangecheck);
  top(1)->value = 2;
  ASSERT_EQ(call(generic_ops, "putinterval"), 0);
  EXPECT_EQ(text_of(&s), "abXY");
  push_int(5);
  push_int(0);
  push(s);
  EXPECT_EQ(call(generic_ops, "putinterval"), e_typecheck);
}

TEST_F(CompositeTest, ArrayIntervalsShareElements) {
  ref a = int_array({1, 2, 3, 4, 5});
  push(a);
  push_int(2);
  push_int(2);
  ASSERT_EQ(call(generic_ops, "getinterval"), 0);
  // Index 0 of the interval is index 2 of the array, so the write must show up there.
  push_int(0);
  push_int(30);
  ASSERT_EQ(call(generic_ops, "put"), 0);
  expect_int(&array_elements(&a)[2], 30);
  // Overlapping copies inside one array behave as a move.
  push(a);
  push_int(1);
  push(a);
  // The source is now the first four elements, 1 2 30 4, and goes to index 1, giving 1 1 2 30 4.
  // Copying upward one element at a time would overwrite the source before reading it and spread
  // the 1 to the end.
  top()->size = 4;
  ASSERT_EQ(call(generic_ops, "putinterval"), 0);
  EXPECT_EQ(r_int(&array_elements(&a)[1]), 1);
  EXPECT_EQ(r_int(&array_elements(&a)[4]), 4);
}

TEST_F(CompositeTest, MixedPackedIntervals) {
  push_int(1);
  push(make_str("s"));
  push_int(2);
  push_int(3);
  push_int(4);
  ASSERT_EQ(call(packed_ops, "packedarray"), 0);
  // The interval holds 2 and 3, which both have the short form, but its type stays mixed. Its
  // start must be found behind the two whole refs.
  push_int(2);
  push_int(2);
  ASSERT_EQ(call(generic_ops, "getinterval"), 0);
  EXPECT_EQ(r_type(top()), t_mixedarray);
  push_int(1);
  ASSERT_EQ(call(generic_ops, "get"), 0);
  expect_int(top(), 3);
}

TEST_F(CompositeTest, GetAndPutAcrossTypes) {
  struct get_case {
    ref container;
    ref key;
    int code;
  };
  ref d;
  ASSERT_EQ(dict_create(4, &d), 0);
  ref file;
  // The file is given read access and fails with e_typecheck, whereas the integer and name
  // containers below fail with e_invalidaccess.
  make_tasv(&file, ta(t_file, a_readonly), 0, 0);
  const get_case cases[] = {
      {make_str("abc"), int_ref(3), e_rangecheck},     {make_str("abc"), int_ref(-1), e_rangecheck},
      {make_str("abc"), real_ref(1), e_typecheck},     {int_ref(5), int_ref(0), e_invalidaccess},
      {make_name("abc"), int_ref(0), e_invalidaccess}, {file, int_ref(0), e_typecheck},
      {int_array({1}), int_ref(1), e_rangecheck},      {d, make_name("nope"), e_undefined},
  };
  for (const get_case& c : cases) {
    stk.osp = stk.osbot - 1;
    push(c.container);
    push(c.key);
    EXPECT_EQ(call(generic_ops, "get"), c.code);
    EXPECT_EQ(depth(), 2);
  }
  stk.osp = stk.osbot - 1;
  push(make_str("abc"));
  push_int(1);
  ASSERT_EQ(call(generic_ops, "get"), 0);
  expect_int(top(), 98);

  ref s = make_str("abc");
  struct put_case {
    ref container, key, value;
    int code;
  };
  ref color;
  make_tasv(&color, ta_color, 0, 0);
  // A string element takes an integer from 0 to 255, so 256 and -1 are range errors while a real
  // is a type error.
  const put_case puts[] = {
      {s, int_ref(1), int_ref(256), e_rangecheck},
      {s, int_ref(1), int_ref(-1), e_rangecheck},
      {s, int_ref(1), real_ref(1), e_typecheck},
      {s, int_ref(3), int_ref(1), e_rangecheck},
      {int_array({1}), int_ref(1), int_ref(1), e_rangecheck},
      {int_array({1}), real_ref(0), int_ref(1), e_typecheck},
      {color, int_ref(0), int_ref(1), e_typecheck},
      {int_ref(1), int_ref(0), int_ref(1), e_typecheck},
  };
  for (const put_case& c : puts) {
    stk.osp = stk.osbot - 1;
    push(c.container);
    push(c.key);
    push(c.value);
    EXPECT_EQ(call(generic_ops, "put"), c.code);
    EXPECT_EQ(depth(), 3);
  }
  stk.osp = stk.osbot - 1;
  push(s);
  push_int(0);
  push_int('z');
  ASSERT_EQ(call(generic_ops, "put"), 0);
  // The last two bytes still hold "bc", so the refused puts above wrote nothing to the shared
  // string.
  EXPECT_EQ(text_of(&s), "zbc");
  push(d);
  // Stored under a string key and fetched by name: put turns the string into the name of its text.
  push(make_str("key"));
  push_int(42);
  ASSERT_EQ(call(generic_ops, "put"), 0);
  push(d);
  push(make_name("key"));
  ASSERT_EQ(call(generic_ops, "get"), 0);
  expect_int(top(), 42);
}

TEST_F(CompositeTest, LengthOfEveryKind) {
  ref d;
  ASSERT_EQ(dict_create(4, &d), 0);
  ref one = int_ref(1), two = int_ref(2);
  // One entry in a dictionary of capacity 4: length must report 1, the entries and not the
  // capacity.
  ASSERT_EQ(dict_put(&d, &one, &two), 0);
  struct length_case {
    ref r;
    int32_t n;
  };
  for (const length_case& c :
       {length_case{make_str("abcd"), 4}, length_case{d, 1}, length_case{make_name("hello"), 5},
        length_case{int_array({1, 2}), 2}}) {
    push(c.r);
    ASSERT_EQ(call(generic_ops, "length"), 0);
    expect_int(top(), c.n);
  }
  push_int(3);
  EXPECT_EQ(call(generic_ops, "length"), e_typecheck);
}

TEST_F(CompositeTest, PutAfterSaveLogsTheSlotOnce) {
  ref a = int_array({1, 2});
  // The array is made before the save, so it outlives the restore and writes to it have to be
  // undone.
  save_record* save = alloc_save_state();
  ASSERT_NE(save, nullptr);
  for (int32_t v : {10, 20}) {
    push(a);
    push_int(0);
    push_int(v);
    ASSERT_EQ(call(generic_ops, "put"), 0);
  }
  unsigned logged = 0;
  // The change list is linked by VM offsets, so each step converts the next offset to a pointer.
  // The first put logs the old value 1; the second finds the slot already logged, and a further
  // record would hold 10.
  for (change_record* c = alloc_main.changes; c; c = vm_ptr<change_record>(c->next))
    if (c->slot == vm_off(array_elements(&a))) ++logged;
  EXPECT_EQ(logged, 1u);
  alloc_restore_state(save);
  expect_int(&array_elements(&a)[0], 1);
}

}  // namespace
