/*
 * Gives in-process tests a fresh interpreter and a textual view of its results. core_reset comes
 * first, since the rest use the allocator and stacks it sets up; run_ps_result then empties the
 * operand stack, runs the text through run_ps_text and renders what is left with ref_text.
 */
#include "tests/test_core.h"

#include <cstdio>

#include "app/op_tables.h"
#include "interp/interp.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/save.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/vm_arena.h"
#include "platform/file_policy.h"
#include "platform/platform.h"

void core_reset(bool with_operators, unsigned chunk_size) {
  file_set_system(&platform_file_system);
  file_policy_set_restricted(false);  // the operators are under test here, not the policy
  vm_arena_init();
  vm_arena_reset();
  alloc_clear_restore_hooks();  // hooks of an earlier test's families
  alloc_init(vm_arena_alloc, vm_arena_free, chunk_size);
  name_init();
  core_objects_init();
  scan_init();
  if (with_operators) {
    // Starts from an empty registry, so operators registered by an earlier reset do not carry
    // over.
    op_registry = op_registry_state{};
    op_families_init(yv_op_tables);
  }
  stacks_init(2);
  if (with_operators) op_init();
}

int run_ps_text(const char* text) {
  ref s;
  int code = string_from_text(text, &s, "test");
  if (code < 0) return code;
  // The executable attribute makes interpret run the string as a program instead of pushing it as
  // data.
  s.type_attrs = ta(t_string, a_readonly | a_executable);
  return interpret(&s, 0);
}

std::string ref_text(const ref* r) {
  char buf[64];
  switch (r_type(r)) {
    case t_integer:
      std::snprintf(buf, sizeof buf, "%d", r_int(r));
      return buf;
    case t_real: {
      std::snprintf(buf, sizeof buf, "%g", r_real(r));
      std::string s = buf;
      // %g prints 5.0 as 5, which would read as an integer; 1e+20 already shows itself a real.
      if (s.find_first_of(".e") == std::string::npos) s += ".0";
      return s;
    }
    case t_boolean:
      return r_bool(r) ? "true" : "false";
    case t_string:
      return "(" + std::string(reinterpret_cast<const char*>(str_bytes(r)), r->size) + ")";
    case t_array: {
      std::string s = "[";
      for (unsigned i = 0; i < r->size; ++i) s += (i ? " " : "") + ref_text(&array_elements(r)[i]);
      return s + "]";
    }
    default:
      return "?";
  }
}

std::string run_ps_result(const char* text) {
  // osp points at the top element, so one below osbot means empty and the loop below prints
  // nothing.
  stk.osp = stk.osbot - 1;
  int code = run_ps_text(text);
  std::string out;
  for (const ref* p = stk.osbot; p <= stk.osp; ++p) out += (out.empty() ? "" : " ") + ref_text(p);
  // The code is negative and keeps its sign: 1 and 2 left before an error -7 give "1 2 ERR-7".
  if (code < 0) out += (out.empty() ? "" : " ") + std::string("ERR") + std::to_string(code);
  return out;
}
