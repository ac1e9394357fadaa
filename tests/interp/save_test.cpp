/*
 * Exercises save and restore: while a save is in force, stores into older slots are logged in
 * alloc_main.changes, and restoring puts the old values back and drops the objects and names made
 * since. The stores go through dict_put or ref_store, as a plain assignment logs nothing. Tests
 * compare values, log length and allocation figures before and after.
 */
#include "interp/save.h"

#include <gtest/gtest.h>

#include <cstring>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/stacks.h"
#include "tests/test_core.h"

namespace {

ref integer(int v) {
  ref r;
  make_int(&r, v);
  return r;
}
ref key(const char* text) {
  ref r;
  name_ref(reinterpret_cast<const uint8_t*>(text), std::strlen(text), &r, name_copy);
  return r;
}
unsigned change_count() {
  unsigned n = 0;
  // The head is a plain pointer but each next is a VM offset, which vm_ptr must turn into null at
  // the end of the list.
  for (change_record* c = alloc_main.changes; c; c = vm_ptr<change_record>(c->next)) ++n;
  return n;
}
void figures(uint32_t* used, uint32_t* obtained) { alloc_status(used, obtained); }

class Save : public ::testing::Test {
 protected:
  void SetUp() override { core_reset(); }
};

TEST_F(Save, StoresWithoutASaveAreNotLogged) {
  ref d;
  ASSERT_EQ(dict_create(4, &d), 0);
  ref k = key("x"), v = integer(1);
  dict_put(&d, &k, &v);
  EXPECT_EQ(alloc_main.changes, nullptr);
}

TEST_F(Save, RestoreUndoesStoresLoggingEachSlotOnce) {
  ref d;
  ASSERT_EQ(dict_create(4, &d), 0);
  ref k = key("x"), one = integer(1), two = integer(2), three = integer(3);
  // Stored before the save, so that the key exists and the later stores only overwrite its value
  // slot.
  dict_put(&d, &k, &one);
  save_record* s = alloc_save_state();
  ASSERT_NE(s, nullptr);
  dict_put(&d, &k, &two);
  unsigned after_first = change_count();
  dict_put(&d, &k, &three);
  EXPECT_EQ(change_count(), after_first) << "the value slot is logged once per level";
  alloc_restore_state(s);
  ref* slot;
  ASSERT_EQ(dict_lookup(&d, &k, &slot), 1);
  EXPECT_EQ(r_int(slot), 1);
  EXPECT_EQ(alloc_save_level(), 0u);
  EXPECT_EQ(save_bits.stored_bit, 0);
}

TEST_F(Save, NewerObjectsAndNamesAreRecognised) {
  ref* old_array = alloc_refs(3, "t");
  save_record* s = alloc_save_state();
  ref* new_array = alloc_refs(3, "t");
  void* big = alloc_get(6000, 1, "t");  // a large object
  ref n = key("made_after_save");
  EXPECT_FALSE(alloc_is_newer(old_array, s));
  EXPECT_TRUE(alloc_is_newer(new_array, s));
  EXPECT_TRUE(alloc_is_newer(big, s));
  EXPECT_TRUE(alloc_name_is_newer(&n, s));
  alloc_restore_state(s);
  ref r;
  // Lookup mode matters: copying mode would simply enter the name again.
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>("made_after_save"), 15, &r, name_lookup),
            e_undefined);
}

TEST_F(Save, RestoringAnOuterSaveInvalidatesInnerOnes) {
  save_record* outer = alloc_save_state();
  save_record* inner = alloc_save_state();
  EXPECT_EQ(alloc_save_level(), 2u);
  EXPECT_TRUE(alloc_save_is_valid(inner));
  // Going back to the outer save ends both levels at once, so the inner record must stop being
  // valid too.
  alloc_restore_state(outer);
  EXPECT_EQ(alloc_save_level(), 0u);
  EXPECT_FALSE(alloc_save_is_valid(outer));
  EXPECT_FALSE(alloc_save_is_valid(inner));
}

TEST_F(Save, NestedLevelsLogASlotAgainAtEachLevel) {
  ref* a = alloc_refs(1, "t");
  *a = integer(1);
  save_record* s1 = alloc_save_state();
  ref two = integer(2), three = integer(3);
  ref_store(a, &two, "t");
  // The change from 1 to 2 belongs to level 1. Storing 3 at level 2 has to log the 2 separately,
  // or restoring s2 could not bring it back.
  save_record* s2 = alloc_save_state();
  ref_store(a, &three, "t");
  alloc_restore_state(s2);
  EXPECT_EQ(r_int(a), 2);
  ref_store(a, &three, "t");  // already logged at level 1: no new record needed
  alloc_restore_state(s1);
  EXPECT_EQ(r_int(a), 1);
}

TEST_F(Save, ManySaveRestorePairsLeakNothing) {
  alloc_get(8, 1, "t");
  ref d;
  ASSERT_EQ(dict_create(10, &d), 0);
  uint32_t used0, obtained0;
  // Measured once the dictionary exists, so any difference at the end comes from the loop.
  figures(&used0, &obtained0);
  for (int i = 0; i < 100000; ++i) {
    save_record* s = alloc_save_state();
    ASSERT_NE(s, nullptr);
    // At most seven different keys, within the capacity of 10, and each store is undone before the
    // next pass.
    ref k = integer(i % 7), v = integer(i);
    dict_put(&d, &k, &v);
    alloc_refs(20, "t");
    alloc_get(100, 1, "t");
    // A large object every thousandth pass, 100 in all, must be given back as well.
    if (i % 1000 == 0) alloc_get(7000, 1, "t");
    alloc_restore_state(s);
  }
  uint32_t used, obtained;
  figures(&used, &obtained);
  EXPECT_EQ(used, used0);
  EXPECT_EQ(obtained, obtained0);
  EXPECT_EQ(dict_length(&d), 0u);
}

}  // namespace
