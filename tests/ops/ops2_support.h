// Helpers for calling operators directly on the operand stack in unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "tests/test_core.h"

namespace ops2 {

// Looks past the first character of each table name and stops at the null name that ends the
// table. A miss is recorded as a test failure and gives null, not an abort.
inline op_proc find_op(const op_def* table, const char* name) {
  for (const op_def* d = table; d->name; ++d)
    if (std::strcmp(d->name + 1, name) == 0) return d->proc;
  ADD_FAILURE() << "no operator " << name;
  return nullptr;
}

// Stores above the current top without checking the limit. The returned slot may be edited, for
// example to change the access of a string just pushed.
inline ref* push(const ref& r) {
  *++stk.osp = r;
  return stk.osp;
}
inline ref* push_int(int32_t v) {
  ref r;
  make_int(&r, v);
  return push(r);
}
inline ref* push_real(float v) {
  ref r;
  make_real(&r, v);
  return push(r);
}
inline ref* push_bool(bool v) {
  ref r;
  make_bool(&r, v);
  return push(r);
}
inline ref make_str(const std::string& text) {
  ref r;
  std::string copy = text;
  EXPECT_EQ(string_from_text(copy.c_str(), &r, "test"), 0);
  // string_from_text stops at a NUL; keep embedded bytes exactly.
  if (r.size != text.size()) ADD_FAILURE() << "text with NUL";
  return r;
}
inline ref* push_str(const std::string& text) { return push(make_str(text)); }
inline ref make_name(const char* text, bool executable = false) {
  ref r;
  name_ref(reinterpret_cast<const uint8_t*>(text), std::strlen(text), &r, name_copy);
  // The attribute is set on this ref alone, so the same text can be used as both a literal and an
  // executable name.
  if (executable) r.type_attrs |= a_executable;
  return r;
}
inline ref* push_name(const char* text, bool executable = false) {
  return push(make_name(text, executable));
}

inline std::string text_of(const ref* r) {
  // The bytes are counted by the ref's size and not by a terminator; names take their length from
  // the name record.
  if (r_has_type(r, t_string)) return std::string(reinterpret_cast<char*>(str_bytes(r)), r->size);
  if (r_has_type(r, t_name)) {
    const name_record* n = name_rec(r);
    return std::string(reinterpret_cast<const char*>(name_text(n)), n->length);
  }
  ADD_FAILURE() << "not a string or name";
  return {};
}

// "E<code>", the form the tests give an error result.
inline std::string error_text(int code) {
  std::string s = "E";
  // The sign is kept, so -5 becomes "E-5".
  s += std::to_string(code);
  return s;
}

inline int depth() { return os_count(); }
inline ref* top(int k = 0) { return stk.osp - k; }

// Calls a named operator of table on the current stack.
inline int call(const op_def* table, const char* name) {
  op_proc p = find_op(table, name);
  // -1 is returned only when the lookup failed, and by then the test is already marked as failed.
  return p ? p(stk.osp) : -1;
}

}  // namespace ops2
