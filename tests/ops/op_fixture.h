// The fixture of the operator unit tests: operators are found by name in
// their tables and called directly on the operand stack of a fresh core.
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

namespace optest {

// What call() returns for an operator the table does not have (no error
// code is this low); the test has already failed.
constexpr int no_such_operator = -1000;

inline op_proc find_op(const op_def* table, const char* name) {
  for (const op_def* d = table; d->name; ++d)
    if (std::strcmp(d->name + 1, name) == 0) return d->proc;
  ADD_FAILURE() << "no operator " << name;
  return nullptr;
}

// Calls the operator on the current stack and returns its status.
inline int call(const op_def* table, const char* name) {
  op_proc p = find_op(table, name);
  return p ? p(stk.osp) : no_such_operator;
}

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

// A fresh string in VM holding text.
inline ref make_str(const std::string& text) {
  ref r;
  EXPECT_EQ(string_from_text(text.c_str(), &r, "test"), 0);
  // string_from_text stops at a NUL; keep embedded bytes exactly.
  if (r.size != text.size()) ADD_FAILURE() << "text with NUL";
  return r;
}
inline ref* push_str(const std::string& text) { return push(make_str(text)); }
inline ref make_name(const char* text, bool executable = false) {
  ref r;
  name_ref(reinterpret_cast<const uint8_t*>(text), static_cast<unsigned>(std::strlen(text)), &r,
           name_copy);
  if (executable) r.type_attrs |= a_executable;
  return r;
}
inline ref* push_name(const char* text, bool executable = false) {
  return push(make_name(text, executable));
}

// The bytes of a string or the text of a name.
inline std::string text_of(const ref* r) {
  if (r_has_type(r, t_string)) return std::string(reinterpret_cast<char*>(str_bytes(r)), r->size);
  if (r_has_type(r, t_name)) {
    const name_record* n = name_rec(r);
    return std::string(reinterpret_cast<const char*>(name_text(n)), n->length);
  }
  ADD_FAILURE() << "not a string or name";
  return {};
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
inline ref* top(int k = 0) { return stk.osp - k; }

inline void expect_int(const ref* r, int32_t v) {
  ASSERT_TRUE(r_has_type(r, t_integer)) << "type " << r_type(r);
  EXPECT_EQ(r_int(r), v);
}

// The operand stack as integers, bottom first (non-integers as -999999).
inline std::vector<int32_t> stack_ints() {
  std::vector<int32_t> v;
  for (ref* p = stk.osbot; p <= stk.osp; ++p)
    v.push_back(r_has_type(p, t_integer) ? r_int(p) : -999999);
  return v;
}

// "E<code>", the form the tests give an error result.
inline std::string error_text(int code) { return "E" + std::to_string(code); }

class OpsTest : public ::testing::Test {
 protected:
  void SetUp() override { core_reset(true); }
};

}  // namespace optest
