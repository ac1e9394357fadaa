// Helpers for unit tests of the arithmetic, stack, composite, control and
// dictionary families: operators are found by name in their tables and
// called directly on the operand stack.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "interp/alloc.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "tests/test_core.h"

extern const op_def arith_ops[];
extern const op_def math_ops[];
extern const op_def stack_ops[];
extern const op_def array_ops[];
extern const op_def packed_ops[];
extern const op_def generic_ops[];
extern const op_def control_ops[];
extern const op_def dict_ops[];

namespace ops1 {

// Walks the table up to the entry with a null name. The first character of each stored name is
// skipped, so callers pass the bare operator name.
inline op_proc find_op(const op_def* table, const char* name) {
  for (const op_def* d = table; d->name; ++d)
    if (std::strcmp(d->name + 1, name) == 0) return d->proc;
  // ADD_FAILURE marks the test as failed but lets it continue, so callers must cope with the null
  // result.
  ADD_FAILURE() << "no operator " << name;
  return nullptr;
}

// Calls the operator on the current stack and returns its status.
inline int call(const op_def* table, const char* name) {
  op_proc p = find_op(table, name);
  // The operator receives the current top of stack. -1000 is returned only after find_op has
  // recorded a failure.
  return p ? p(stk.osp) : -1000;
}

// osp points at the topmost ref, so it moves before the store. There is no limit check; the test
// must leave room. The returned pointer lets a caller adjust the pushed ref in place.
inline ref* push(const ref& r) {
  *++stk.osp = r;
  return stk.osp;
}
inline ref int_ref(int32_t v) {
  ref r;
  make_int(&r, v);
  return r;
}
inline ref real_ref(float v) {
  ref r;
  make_real(&r, v);
  return r;
}
inline ref bool_ref(bool v) {
  ref r;
  make_bool(&r, v);
  return r;
}
inline ref* push_int(int32_t v) { return push(int_ref(v)); }
inline ref* push_real(float v) { return push(real_ref(v)); }
inline ref* push_bool(bool v) { return push(bool_ref(v)); }

inline ref str_ref(const char* text) {
  ref r;
  EXPECT_EQ(string_from_text(text, &r, "test"), 0);
  return r;
}
inline ref name_ref_of(const char* text) {
  ref r;
  name_ref(reinterpret_cast<const uint8_t*>(text), static_cast<unsigned>(std::strlen(text)), &r,
           name_copy);
  return r;
}
inline std::string str_text(const ref* r) {
  // Takes the length from the ref, so zero bytes inside the string are kept.
  return std::string(reinterpret_cast<const char*>(str_bytes(r)), r->size);
}

// A fresh literal array of integers.
inline ref int_array(std::initializer_list<int32_t> values) {
  ref* e = alloc_refs(static_cast<unsigned>(values.size()), "test");
  unsigned i = 0;
  for (int32_t v : values) make_int(&e[i++], v);
  ref a;
  make_tasv(&a, ta_array, static_cast<uint16_t>(values.size()), vm_off(e));
  return a;
}

inline int depth() { return os_count(); }
// top(1) is the ref just below the top; nothing checks that it exists.
inline ref* top(int k = 0) { return stk.osp - k; }

inline void expect_int(const ref* r, int32_t v) {
  // EXPECT does not stop the function, so the value is still read and compared after a type
  // mismatch.
  EXPECT_TRUE(r_has_type(r, t_integer)) << "type " << r_type(r);
  EXPECT_EQ(r_int(r), v);
}
inline void expect_real(const ref* r, float v) {
  EXPECT_TRUE(r_has_type(r, t_real)) << "type " << r_type(r);
  // Exact comparison with no tolerance, so v must be the very float the operator yields.
  EXPECT_EQ(r_real(r), v);
}

// The operand stack as integers, bottom first (non-integers as -999999).
inline std::vector<int32_t> stack_ints() {
  std::vector<int32_t> v;
  // An empty stack has osp at osbot - 1, so the loop does not run and the vector is empty.
  for (ref* p = stk.osbot; p <= stk.osp; ++p)
    v.push_back(r_has_type(p, t_integer) ? r_int(p) : -999999);
  return v;
}

class OpsTest : public ::testing::Test {
 protected:
  // Resets the core before each test, so no operands carry over from the one before.
  void SetUp() override { core_reset(true); }
};

}  // namespace ops1
