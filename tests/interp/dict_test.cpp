#include "interp/dict.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/stacks.h"
#include "tests/test_core.h"

namespace {

ref key(const char* text) {
  ref r;
  name_ref(reinterpret_cast<const uint8_t*>(text), std::strlen(text), &r, name_copy);
  return r;
}
ref integer(int v) {
  ref r;
  make_int(&r, v);
  return r;
}
// The value stored under k, or -1 when absent.
int value_of(const ref* d, const ref& k) {
  ref* slot;
  return dict_lookup(d, &k, &slot) == 1 ? r_int(slot) : -1;
}

class Dicts : public ::testing::Test {
 protected:
  // The capacities as specified: a full dictionary is dictfull here (growing
  // is a run-time choice of the program, tested on its own below).
  void SetUp() override {
    core_reset();
    dict_grow_when_full = false;
  }
  void TearDown() override { dict_grow_when_full = true; }
  ref make(unsigned capacity) {
    ref d;
    EXPECT_EQ(dict_create(capacity, &d), 0);
    return d;
  }
};

TEST_F(Dicts, CapacityOneHoldsOneEntry) {
  for (unsigned capacity : {0u, 1u}) {
    ref d = make(capacity);
    ref a = key("a"), b = key("b"), one = integer(1), two = integer(2);
    EXPECT_EQ(dict_put(&d, &a, &one), 0);
    EXPECT_EQ(dict_put(&d, &b, &two), e_dictfull);
    EXPECT_EQ(dict_put(&d, &a, &two), 0) << "redefining fits";
    EXPECT_EQ(value_of(&d, a), 2);
    EXPECT_EQ(dict_maxlength(&d), 1u);
  }
}

TEST_F(Dicts, StringAndNameKeysMeetInOneEntry) {
  ref d = make(5);
  ref s;
  string_from_text("abc", &s, "t");
  ref v = integer(7);
  EXPECT_EQ(dict_put(&d, &s, &v), 0);
  EXPECT_EQ(value_of(&d, key("abc")), 7);
  EXPECT_EQ(dict_length(&d), 1u);
}

TEST_F(Dicts, UndefInTheMiddleOfAChainKeepsLaterKeys) {
  // Real keys all hash alike, so three of them form one probe chain.
  ref d = make(7);
  ref k[3], v;
  for (int i = 0; i < 3; ++i) {
    make_real(&k[i], static_cast<float>(i) + 0.5f);
    v = integer(i);
    EXPECT_EQ(dict_put(&d, &k[i], &v), 0);
  }
  EXPECT_EQ(dict_undef(&d, &k[1]), 0);
  EXPECT_EQ(value_of(&d, k[2]), 2);
  EXPECT_EQ(value_of(&d, k[0]), 0);
  EXPECT_EQ(value_of(&d, k[1]), -1);
  EXPECT_EQ(dict_undef(&d, &k[1]), e_undefined);
}

TEST_F(Dicts, DeletedSlotsNeverHangASearch) {
  const int c = 4;
  ref d = make(c);
  for (int round = 0; round < 50; ++round) {
    ref k = integer(round);
    ASSERT_EQ(dict_put(&d, &k, &k), 0) << round;
    ASSERT_EQ(dict_undef(&d, &k), 0);
  }
  EXPECT_EQ(value_of(&d, integer(999)), -1);
  for (int i = 0; i < c; ++i) {
    ref k = integer(1000 + i);
    EXPECT_EQ(dict_put(&d, &k, &k), 0) << "deleted slots are reused";
  }
  EXPECT_EQ(value_of(&d, integer(1003)), 1003);
}

TEST_F(Dicts, EnumerationRunsFromTheHighestSlotDown) {
  ref d = make(10);
  for (int i = 0; i < 5; ++i) {
    ref k = integer(i);
    dict_put(&d, &k, &k);
  }
  std::vector<int> slots;
  ref pair[2];
  for (int i = static_cast<int>(dict_pair_count(&d)); (i = dict_next(&d, i, pair)) > 0;)
    slots.push_back(i);
  ASSERT_EQ(slots.size(), 5u);
  for (size_t i = 1; i < slots.size(); ++i) EXPECT_GT(slots[i - 1], slots[i]);
}

TEST_F(Dicts, ResizeKeepsEntriesAndOldRefsSeeThem) {
  ref d = make(2), alias = d;
  ref a = key("a"), one = integer(1);
  dict_put(&d, &a, &one);
  EXPECT_EQ(dict_resize(&d, 50), 0);
  EXPECT_EQ(dict_maxlength(&alias), 50u);
  EXPECT_EQ(value_of(&alias, a), 1);
  for (int i = 0; i < 40; ++i) {
    ref k = integer(i);
    EXPECT_EQ(dict_put(&alias, &k, &k), 0);
  }
}

TEST_F(Dicts, CapacitiesBeyondOneBlockAreLimitcheck) {
  ref d;
  EXPECT_EQ(dict_create(4094, &d), 0);
  EXPECT_EQ(dict_create(4095, &d), e_limitcheck);  // a limit of the program, not of memory
}

TEST_F(Dicts, AFullDictionaryGrowsUnlessItMayNot) {
  dict_grow_when_full = true;
  ref d, k, v;
  ASSERT_EQ(dict_create(1, &d), 0);
  make_int(&v, 7);
  for (int i = 0; i < 10; ++i) {
    make_int(&k, i);
    ASSERT_EQ(dict_put(&d, &k, &v), 0) << i;
  }
  EXPECT_EQ(dict_length(&d), 10u);
  EXPECT_EQ(dict_maxlength(&d), 16u);
  dict_grow_when_full = false;  // -dSTRICT
  ref e;
  ASSERT_EQ(dict_create(1, &e), 0);
  make_int(&k, 1);
  EXPECT_EQ(dict_put(&e, &k, &v), 0);
  make_int(&k, 2);
  EXPECT_EQ(dict_put(&e, &k, &v), e_dictfull);
  dict_grow_when_full = true;
}

TEST_F(Dicts, EveryCapacityHoldsExactlyItsEntries) {
  // The table behind a capacity has more slots than the capacity (a power
  // of two, or one block's worth for the largest): maxlength and dictfull
  // still follow the capacity, and every key stays findable when full.
  for (unsigned capacity : {1u, 2u, 3u, 100u, 1000u, 1365u, 1366u, 2048u, 3000u, 4094u}) {
    ref d = make(capacity);
    EXPECT_EQ(dict_maxlength(&d), capacity);
    for (unsigned i = 0; i < capacity; ++i) {
      ref k = integer(static_cast<int>(i * 7919u));
      ASSERT_EQ(dict_put(&d, &k, &k), 0) << capacity << " " << i;
    }
    ref extra = integer(-1);
    EXPECT_EQ(dict_put(&d, &extra, &extra), e_dictfull) << capacity;
    for (unsigned i = 0; i < capacity; i += 2) {
      ref k = integer(static_cast<int>(i * 7919u));
      ASSERT_EQ(dict_undef(&d, &k), 0);
    }
    for (unsigned i = 0; i < capacity; ++i) {
      int expected = i % 2 ? static_cast<int>(i * 7919u) : -1;
      ASSERT_EQ(value_of(&d, integer(static_cast<int>(i * 7919u))), expected)
          << capacity << " " << i;
    }
    EXPECT_EQ(dict_length(&d), capacity / 2);
  }
}

TEST_F(Dicts, SlotsOfAnEarlierEpochDieWhenTheEpochWraps) {
  // A slot found while the epoch was 1 must not come back to life when the
  // counter wraps around to 1 again.
  ref d = make(5);
  ref x = key("only_in_d"), one = integer(1);
  ASSERT_EQ(dict_put(&d, &x, &one), 0);
  *++stk.dsp = d;
  dict_stack_epoch = 1;
  ref* slot = dict_find_name(&x);
  ASSERT_NE(slot, nullptr);
  EXPECT_EQ(dict_known_name_slot(&x), slot);
  --stk.dsp;
  dict_stack_epoch = UINT32_MAX;
  dict_stack_changed();
  EXPECT_EQ(dict_stack_epoch, 1u);
  EXPECT_EQ(dict_known_name_slot(&x), nullptr);
  EXPECT_EQ(dict_find_name(&x), nullptr);
}

TEST_F(Dicts, AUserdictSlotHoldsInEveryEpochUntilAnotherDictionaryDefinesTheName) {
  ref x = key("in_userdict"), one = integer(1), two = integer(2);
  ASSERT_EQ(dict_put(&stk.ds[1], &x, &one), 0);
  ref* cached = dict_known_name_slot(&x);
  ASSERT_NE(cached, nullptr);
  dict_stack_epoch = name_epoch_always - 1;
  dict_stack_changed();  // wraps: the slots of searches are forgotten, this one is not
  EXPECT_EQ(dict_stack_epoch, 1u);
  EXPECT_EQ(dict_known_name_slot(&x), cached);
  // A definition in a dictionary above userdict wins, and leaves with it.
  ref d = make(3);
  ASSERT_EQ(dict_put(&d, &x, &two), 0);
  *++stk.dsp = d;
  dict_stack_changed();
  EXPECT_EQ(dict_known_name_slot(&x), nullptr);
  ASSERT_NE(dict_find_name(&x), nullptr);
  EXPECT_EQ(r_int(dict_find_name(&x)), 2);
  --stk.dsp;
  dict_stack_changed();
  EXPECT_EQ(r_int(dict_find_name(&x)), 1);
  ASSERT_EQ(dict_undef(&stk.ds[1], &x), 0);
  EXPECT_EQ(dict_find_name(&x), nullptr);
}

}  // namespace
