/*
 * Exercises packed arrays, where small integers, names and op_arrays shrink to 2-byte words and
 * everything else stays an 8-byte ref. An array holding only words has the short type, one with a
 * whole ref the mixed type. The tests build arrays with pack, check the raw layout with word or
 * memcpy, and use expect_elements to confirm that indexing and walking give back the source.
 */
#include "interp/packed.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/vm_arena.h"
#include "tests/test_core.h"

namespace {

class Packed : public ::testing::Test {
 protected:
  void SetUp() override { core_reset(); }

  ref integer(int32_t v) {
    ref r;
    make_int(&r, v);
    return r;
  }
  ref string(const char* text) {
    ref r;
    EXPECT_EQ(string_from_text(text, &r, "test"), 0);
    return r;
  }
  ref name(const std::string& text, bool exec = false) {
    ref r;
    EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>(text.data()),
                       static_cast<unsigned>(text.size()), &r, name_copy),
              0);
    // Executability belongs to this ref, not to the shared name record, so the same text can be
    // packed both ways.
    if (exec) r.type_attrs |= a_executable;
    return r;
  }
  ref pack(const std::vector<ref>& elements) {
    ref out;
    EXPECT_EQ(
        make_packed_array(elements.data(), static_cast<unsigned>(elements.size()), &out, "test"),
        0);
    return out;
  }
  // The offset counts bytes, not elements: the third word of a short array is at 4.
  uint16_t word(const ref& packed, unsigned byte_offset) {
    uint16_t w;
    std::memcpy(&w, vm_ptr(packed.value) + byte_offset, 2);
    return w;
  }
  // Every element read back, by index and by walking, equals its source.
  void expect_elements(const ref& packed, const std::vector<ref>& source) {
    ASSERT_EQ(packed.size, source.size());
    const uint8_t* p = vm_ptr(packed.value);
    for (unsigned i = 0; i < source.size(); ++i) {
      SCOPED_TRACE(i);
      ref by_index, walked;
      ASSERT_EQ(array_get(&packed, static_cast<int32_t>(i), &by_index), 0);
      // packed_get returns the address of the next element, so p moves on by 2 or 8 bytes
      // according to what it finds.
      p = packed_get(p, &walked);
      EXPECT_TRUE(obj_eq(&by_index, &source[i]));
      // The save bit is left out, as packing may set it on the refs it stores.
      EXPECT_EQ(by_index.type_attrs & ~a_recorded, source[i].type_attrs & ~a_recorded);
      EXPECT_EQ(by_index.type_attrs, walked.type_attrs);
      EXPECT_EQ(by_index.value, walked.value);
    }
  }
};

TEST_F(Packed, SmallIntegersMakeAShortArray) {
  std::vector<ref> src = {integer(1), integer(2), integer(3)};
  uint32_t used_before, used_after, obtained;
  alloc_status(&used_before, &obtained);
  ref p = pack(src);
  alloc_status(&used_after, &obtained);
  EXPECT_EQ(r_type(&p), t_shortarray);
  EXPECT_EQ(p.type_attrs, ta(t_shortarray, a_readonly));
  // An integer word is 0x7000 plus the value, so 1 becomes 0x7001 and -4096 becomes 0x6000.
  EXPECT_EQ(word(p, 0), 0x7001);
  EXPECT_EQ(word(p, 4), 0x7003);
  EXPECT_EQ(used_after - used_before, 8u);  // 6 bytes, trimmed to one 8-byte unit
  expect_elements(p, src);
}

TEST_F(Packed, WholeRefsAreAlignedByExpandingTheWordsBeforeThem) {
  std::vector<ref> src = {integer(1), string("a"), integer(2), integer(3)};
  ref p = pack(src);
  EXPECT_EQ(r_type(&p), t_mixedarray);
  ref at0, at8;
  std::memcpy(&at0, vm_ptr(p.value), sizeof at0);
  std::memcpy(&at8, vm_ptr(p.value) + 8, sizeof at8);
  // As a word, the 1 would leave the string ref at offset 2. Widened, it fills bytes 0 to 7, the
  // string follows at 8, and the two words after it start at 16.
  EXPECT_EQ(at0.type_attrs, ta_integer);  // the 1 went back to a whole ref
  EXPECT_EQ(r_int(&at0), 1);
  EXPECT_EQ(at8.type_attrs, ta_string);
  EXPECT_EQ(at8.value, src[1].value);
  EXPECT_EQ(word(p, 16), 0x7002);
  EXPECT_EQ(word(p, 18), 0x7003);
  expect_elements(p, src);
}

TEST_F(Packed, EveryRunLengthBeforeAWholeRef) {
  // With run = 6, four integers stay words in 8 bytes and the last two become whole refs in 16,
  // which puts 100000 at offset 24. Runs 0 to 8 cover each remainder at least twice.
  for (unsigned run = 0; run < 9; ++run) {
    SCOPED_TRACE(run);
    std::vector<ref> src;
    for (unsigned i = 0; i < run; ++i) src.push_back(integer(static_cast<int32_t>(i)));
    // Outside -4096 to 4095, so it has to be a whole ref.
    src.push_back(integer(100000));
    src.push_back(name("after", true));
    ref p = pack(src);
    // The whole ref sits after (run - run % 4) words and (run % 4) whole refs.
    unsigned offset = (run - run % 4) * 2 + (run % 4) * 8;
    ref whole;
    std::memcpy(&whole, vm_ptr(p.value) + offset, sizeof whole);
    EXPECT_EQ(offset % 8, 0u);
    EXPECT_EQ(r_int(&whole), 100000);
    expect_elements(p, src);
  }
}

TEST_F(Packed, WhatFitsInTwoBytes) {
  ref literal_op, internal_op, oparray;
  // An index above every built-in operator: an op_array both ways.
  auto index = static_cast<uint16_t>(op_count() + 5);
  make_tasv(&oparray, ta_oparray, index, 0);
  make_tasv(&literal_op, ta_oparray & ~a_executable, index, 0);
  make_tasv(&internal_op, ta_operator, 0, op_internal_base);
  struct fit_case {
    ref r;
    bool fits;
    // Zero means that the word is not compared; those of the two names depend on their indices and
    // are checked after the loop.
    uint16_t word;
  };
  const fit_case cases[] = {
      {integer(-4096), true, 0x6000},
      {integer(4095), true, 0x7FFF},
      {integer(-4097), false, 0},
      {integer(4096), false, 0},
      {name("lit"), true, 0},
      {name("ex", true), true, 0},
      {oparray, true, static_cast<uint16_t>(0x4000 + index)},
      {literal_op, false, 0},
      {internal_op, false, 0},
      {string("s"), false, 0},
  };
  for (const fit_case& c : cases) {
    ref p = pack({c.r});
    EXPECT_EQ(r_type(&p) == t_shortarray, c.fits);
    if (c.word) {
      EXPECT_EQ(word(p, 0), c.word);
    }
    expect_elements(p, {c.r});
  }
  ref lit = name("lit"), ex = name("ex", true);
  // The top two bits tell literal from executable names and the low 14 hold the index.
  EXPECT_EQ(word(pack({lit}), 0), 0x8000 + name_rec(&lit)->index);
  EXPECT_EQ(word(pack({ex}), 0), 0xC000 + name_rec(&ex)->index);
}

TEST_F(Packed, NamesBeyondIndex16382AreWholeRefs) {
  ref last;
  while (name_count() <= 16383) last = name(std::string("n").append(std::to_string(name_count())));
  // Each name is built from the count before it was entered, and that count becomes its index;
  // hence "n16382" below has index 16382.
  ASSERT_EQ(name_rec(&last)->index, 16383);
  ref below = name("n16382");
  ASSERT_EQ(name_rec(&below)->index, 16382);
  ref short_one = pack({below});
  EXPECT_EQ(r_type(&short_one), t_shortarray);
  // 16383 would still go into 14 bits, but packing stops one short of it, so this name makes the
  // array mixed.
  ref p = pack({last});
  EXPECT_EQ(r_type(&p), t_mixedarray);
  expect_elements(p, {last});
}

TEST_F(Packed, ResultCarriesTheSaveBit) {
  alloc_save_bits saved = save_bits;
  // Only the packing runs with the altered bits; they are put back before anything is checked.
  save_bits = {0, a_recorded};
  ref p = pack({integer(1), string("x")});
  save_bits = saved;
  EXPECT_TRUE(p.type_attrs & a_recorded);
  ref whole;
  // The string is at 8 because the integer before it was widened to a whole ref.
  std::memcpy(&whole, vm_ptr(p.value) + 8, sizeof whole);
  EXPECT_TRUE(whole.type_attrs & a_recorded);
}

TEST_F(Packed, EmptyArrayIsShort) {
  ref p = pack({});
  EXPECT_EQ(r_type(&p), t_shortarray);
  EXPECT_EQ(p.size, 0);
}

TEST_F(Packed, SkipWalksMixedElements) {
  std::vector<ref> src = {integer(1), string("a"), integer(2), name("n"), integer(99999)};
  ref p = pack(src);
  const uint8_t* base = vm_ptr(p.value);
  ref e;
  // The count is in elements, whatever their width, so 4 leads to the fifth one.
  packed_get(packed_skip(base, 4), &e);
  EXPECT_EQ(r_int(&e), 99999);
  EXPECT_EQ(packed_skip(base, 0), base);
}

TEST_F(Packed, ArrayGetChecks) {
  ref p = pack({integer(1), integer(2)});
  ref e;
  // The size itself is the first index out of range, and a negative index is refused instead of
  // wrapping round.
  EXPECT_EQ(array_get(&p, 2, &e), e_rangecheck);
  EXPECT_EQ(array_get(&p, -1, &e), e_rangecheck);
  ref s = string("abc"), i = integer(3);
  // Index 0 would exist in the string, so it is the type that is refused here.
  EXPECT_EQ(array_get(&s, 0, &e), e_typecheck);
  EXPECT_EQ(array_get(&i, 0, &e), e_typecheck);
  ref* elements = alloc_refs(2, "test");
  elements[0] = integer(10);
  elements[1] = integer(20);
  ref a;
  // An ordinary array of whole refs goes through the same array_get, with the same bounds.
  make_tasv(&a, ta_array, 2, vm_off(elements));
  ASSERT_EQ(array_get(&a, 1, &e), 0);
  EXPECT_EQ(r_int(&e), 20);
  EXPECT_EQ(array_get(&a, 2, &e), e_rangecheck);
}

}  // namespace
