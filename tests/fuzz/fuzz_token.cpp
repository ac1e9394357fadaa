// token, cvi and cvr on an arbitrary string, each called as the interpreter
// calls an operator. token must leave the rest of its own string (or false),
// cvi an integer, cvr a real, or else fail with a PostScript error and the
// operand in place.
#include <cstddef>
#include <cstdint>

#include "interp/errors.h"
#include "interp/stacks.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool conversion_error(int code) {
  return code == e_syntaxerror || code == e_limitcheck || code == e_rangecheck ||
         code == e_typecheck || code == e_undefined || code == e_VMerror ||
         code == e_undefinedresult;
}

void check_token(const uint8_t* data, size_t size) {
  fuzz_push_string(data, size);
  ref original = *stk.osp;
  ref* base = stk.osp;
  int code = fuzz_call_operator("token");
  if (code < 0) {
    FUZZ_CHECK(conversion_error(code));
    FUZZ_CHECK(stk.osp == base && stk.osp->value == original.value);
    return;
  }
  FUZZ_CHECK(code == 0);
  if (stk.osp == base) {
    FUZZ_CHECK(r_has_type(stk.osp, t_boolean) && !r_bool(stk.osp));
    return;
  }
  FUZZ_CHECK(stk.osp == base + 2 && r_has_type(stk.osp, t_boolean) && r_bool(stk.osp));
  const ref* rest = base;
  FUZZ_CHECK(r_has_type(rest, t_string));
  FUZZ_CHECK(rest->value + rest->size == original.value + original.size);
  FUZZ_CHECK(rest->size < original.size);
}

void check_conversion(const uint8_t* data, size_t size, const char* op, ref_type result) {
  fuzz_push_string(data, size);
  ref* base = stk.osp;
  int code = fuzz_call_operator(op);
  FUZZ_CHECK(stk.osp == base);
  if (code < 0) {
    FUZZ_CHECK(conversion_error(code));
    FUZZ_CHECK(r_has_type(stk.osp, t_string));
    return;
  }
  FUZZ_CHECK(code == 0 && r_has_type(stk.osp, result));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_core_up(true);
  check_token(data, size);
  stk.osp = stk.osbot - 1;
  check_conversion(data, size, "cvi", t_integer);
  stk.osp = stk.osbot - 1;
  check_conversion(data, size, "cvr", t_real);
  return 0;
}
