#include "interp/name.h"

#include <gtest/gtest.h>

#include <cstring>

#include "interp/errors.h"
#include "tests/test_core.h"

namespace {

ref enter(const char* text, int mode = name_copy) {
  ref r;
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>(text), std::strlen(text), &r, mode), 0);
  return r;
}

class Names : public ::testing::Test {
 protected:
  void SetUp() override { core_reset(); }
};

TEST_F(Names, OneCharacterNamesHaveFixedIndices) {
  ref a = enter("a"), b = enter("a");
  EXPECT_EQ(a.value, b.value);
  EXPECT_EQ(name_rec(&a)->index, 98);
}

TEST_F(Names, EqualTextsShareARecordDifferentTextsDoNot) {
  ref x = enter("moveto"), y = enter("moveto"), z = enter("lineto");
  EXPECT_EQ(x.value, y.value);
  EXPECT_NE(x.value, z.value);
  ref empty = enter("");
  EXPECT_EQ(name_rec(&empty)->length, 0);
  EXPECT_EQ(enter("").value, empty.value);
}

TEST_F(Names, CollidingHashesResolveThroughTheChain) {
  // Find a second two-letter text on the chain of "aa".
  char first[3] = "aa", second[3] = "aa";
  bool found = false;
  for (int c = 'a'; c <= 'z' && !found; ++c)
    for (int d = 'a'; d <= 'z' && !found; ++d) {
      second[0] = static_cast<char>(c);
      second[1] = static_cast<char>(d);
      uint16_t h1 = static_cast<uint16_t>(first[0] * 19 + first[1]);
      uint16_t h2 = static_cast<uint16_t>(second[0] * 19 + second[1]);
      found = (h1 & 0xFF) == (h2 & 0xFF) && std::strcmp(first, second) != 0;
    }
  ASSERT_TRUE(found);
  ref p = enter(first), q = enter(second);
  EXPECT_NE(p.value, q.value);
  EXPECT_EQ(enter(first).value, p.value);
  EXPECT_EQ(enter(second).value, q.value);
}

TEST_F(Names, LookupOnlyReportsUndefined) {
  ref r;
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>("nosuchname"), 10, &r, name_lookup),
            e_undefined);
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>("\x01"), 1, &r, name_lookup), e_undefined);
}

TEST_F(Names, RestoreDropsNewerNames) {
  unsigned count = name_count();
  enter("temporary");
  name_restore(count);
  ref r;
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>("temporary"), 9, &r, name_lookup),
            e_undefined);
}

TEST_F(Names, StringFormSharesTheText) {
  ref n = enter("hello"), s;
  name_string(&n, &s);
  EXPECT_EQ(s.type_attrs, ta_string_ro);
  EXPECT_EQ(s.size, 5);
  EXPECT_EQ(std::memcmp(vm_ptr(s.value), "hello", 5), 0);
}

TEST_F(Names, IndicesPastThePackedRangeStillWork) {
  ref last;
  char text[16];
  while (name_count() <= 16400) {
    std::snprintf(text, sizeof text, "n%u", name_count());
    last = enter(text);
  }
  EXPECT_GE(name_rec(&last)->index, 16383);
  EXPECT_EQ(enter(text).value, last.value);
}

}  // namespace
