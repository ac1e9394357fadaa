/*
 * Exercises the name table: equal texts share one record, so names can be compared by value alone,
 * names with the same hash chain are kept apart by their text, and name_restore cuts the table
 * back to an earlier count. Most tests enter texts through enter and inspect the record with
 * name_rec. Each starts from a reset core, because indices and counts depend on what was entered
 * before.
 */
#include "interp/name.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interp/errors.h"
#include "tests/test_core.h"

namespace {

// Copying is the default because several tests build many names in one buffer, which they
// overwrite for the next name.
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
  // The index is the character code plus one: 'a' is 97, which gives 98.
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
  // Enter names until two land on one chain.
  char text[16];
  // The latest name seen on each chain; a zero value means none yet.
  ref on_chain[name_chains] = {};
  ref p{}, q{};
  // name_chains + 1 different names must put two on one chain, so the bound leaves ample room.
  for (unsigned i = 0; i < 4 * name_chains && !q.value; ++i) {
    std::snprintf(text, sizeof text, "k%u", i);
    ref r = enter(text);
    ref& seen = on_chain[name_rec(&r)->chain];
    if (seen.value) p = seen, q = r;
    seen = r;
  }
  ASSERT_NE(q.value, 0u);
  EXPECT_NE(p.value, q.value);
  ref s1, s2;
  name_string(&p, &s1);
  name_string(&q, &s2);
  std::string first(reinterpret_cast<const char*>(vm_ptr(s1.value)), s1.size);
  std::string second(reinterpret_cast<const char*>(vm_ptr(s2.value)), s2.size);
  // Entering both again must find both, so one of them has to be reached by following the chain
  // past the other.
  EXPECT_EQ(enter(first.c_str()).value, p.value);
  EXPECT_EQ(enter(second.c_str()).value, q.value);
}

TEST_F(Names, LookupOnlyReportsUndefined) {
  ref r;
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>("nosuchname"), 10, &r, name_lookup),
            e_undefined);
  // A one-character name has its fixed index but is still undefined until it is entered.
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>("\x01"), 1, &r, name_lookup), e_undefined);
}

TEST_F(Names, RestoreDropsNewerNames) {
  // The count serves as the mark to return to.
  unsigned count = name_count();
  enter("temporary");
  name_restore(count);
  ref r;
  EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>("temporary"), 9, &r, name_lookup),
            e_undefined);
}

TEST_F(Names, RestoreKeepsOlderNamesOnSharedChains) {
  // More names than chains on both sides of the save, so that most chains
  // hold older and newer names together.
  char text[16];
  std::vector<ref> older;
  for (unsigned i = 0; i < 3000; ++i) {
    std::snprintf(text, sizeof text, "old%u", i);
    older.push_back(enter(text));
  }
  unsigned count = name_count();
  for (unsigned i = 0; i < 3000; ++i) {
    std::snprintf(text, sizeof text, "new%u", i);
    enter(text);
  }
  name_restore(count);
  ref r;
  for (unsigned i = 0; i < 3000; ++i) {
    std::snprintf(text, sizeof text, "old%u", i);
    ASSERT_EQ(name_ref(reinterpret_cast<const uint8_t*>(text), std::strlen(text), &r, name_lookup),
              0);
    // The value must be unchanged too, since refs taken before the restore still refer to the old
    // records.
    EXPECT_EQ(r.value, older[i].value);
    std::snprintf(text, sizeof text, "new%u", i);
    EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>(text), std::strlen(text), &r, name_lookup),
              e_undefined);
  }
}

TEST_F(Names, StringFormSharesTheText) {
  ref n = enter("hello"), s;
  name_string(&n, &s);
  // Read-only, as a write through this string would change the characters of the name itself.
  EXPECT_EQ(s.type_attrs, ta_string_ro);
  EXPECT_EQ(s.size, 5);
  EXPECT_EQ(std::memcmp(vm_ptr(s.value), "hello", 5), 0);
}

TEST_F(Names, IndicesPastThePackedRangeStillWork) {
  ref last;
  char text[16];
  // Building the text from the current count makes every name new, so each pass raises the count
  // and the loop ends.
  while (name_count() <= 16400) {
    std::snprintf(text, sizeof text, "n%u", name_count());
    last = enter(text);
  }
  EXPECT_GE(name_rec(&last)->index, 16383);
  EXPECT_EQ(enter(text).value, last.value);
}

}  // namespace
