#include "tests/test_core.h"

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
  s.type_attrs = ta(t_string, a_readonly | a_executable);
  return interpret(&s, 0);
}
