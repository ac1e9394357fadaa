// Whole programs: the bytes run as a file argument would, under a budget of
// executed objects so that every input ends.
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_support.h"

namespace {
constexpr long program_budget = 200000;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_interp_up();
  fuzz_run_program(data, size, program_budget);
  return 0;
}
