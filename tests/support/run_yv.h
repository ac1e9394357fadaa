// Runs the built yv program as a child process for program-level tests.
#pragma once

#include <string>
#include <vector>

#include "tests/support/scratch.h"

struct yv_run_result {
  int exit_code;  // -1 if the program died of a signal or could not start
  int signal;     // the signal that ended it, or 0
  std::string out;
  std::string err;
  long peak_rss_kib = 0;  // the largest resident set the program had, in KiB
};

// Whether the yv under test carries the address sanitizer (it is built as
// the tests are), which reserves terabytes of shadow memory and keeps freed
// blocks in quarantine: limits on its address space and resident set do not
// hold there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool yv_under_address_sanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool yv_under_address_sanitizer = true;
#else
constexpr bool yv_under_address_sanitizer = false;
#endif
#else
constexpr bool yv_under_address_sanitizer = false;
#endif

// Runs program with args; stdin_text is fed to its standard input. A
// program still running after 20 seconds is killed (signal 9).
yv_run_result run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& stdin_text = "");

// run_program on the yv built with the tests.
yv_run_result run_yv(const std::vector<std::string>& args, const std::string& stdin_text = "");

// The whole file (an output the program wrote), empty when it cannot be read.
std::string file_contents(const std::string& path);
