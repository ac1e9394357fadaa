// Programs that must end in order whatever they do: the inputs kept in
// tests/fuzz/regressions (each once made the interpreter crash, hang or
// touch memory it should not) and the recursions that use no stack.
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/run_yv.h"

namespace {

// An orderly end: an exit code of the program's own (a death by signal,
// including the kill of a hung run, is -1; 3 is a document that ended in
// an error) and no sanitizer report.
void expect_orderly(const yv_run_result& r, const std::string& what) {
  EXPECT_GE(r.exit_code, 0) << what << ": died or hung\nstderr: " << r.err;
  EXPECT_LE(r.exit_code, 3) << what << "\nstderr: " << r.err;
  EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << what << "\n" << r.err;
  EXPECT_EQ(r.err.find("runtime error"), std::string::npos) << what << "\n" << r.err;
}

std::vector<std::string> regression_inputs() {
  std::vector<std::string> files;
  std::string dir = std::string(YV_TEST_DIR) + "/fuzz/regressions";
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') files.push_back(dir + "/" + e->d_name);
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzRegressions, EveryInputEndsInOrder) {
  std::vector<std::string> inputs = regression_inputs();
  ASSERT_FALSE(inputs.empty());
  for (const std::string& input : inputs) expect_orderly(run_yv({"-q", input}), input);
}

std::string run_text(const std::string& program) {
  yv_run_result r = run_yv({"-q", scratch_file("robust.ps", program)});
  expect_orderly(r, program);
  return r.out;
}

// A name whose value is an executable name runs that name without a stack
// entry; a cycle of them overflows the execution stack like a recursion.
TEST(NameRecursion, CyclesOfNamesOverflowTheExecutionStack) {
  EXPECT_NE(run_text("/a /a cvx def a\n").find("Error: /execstackoverflow in a"),
            std::string::npos);
  EXPECT_NE(run_text("/a /b cvx def /b /a cvx def a\n").find("/execstackoverflow"),
            std::string::npos);
}

TEST(NameRecursion, ChainsShorterThanTheStackRun) {
  // n0 -> n1 -> ... -> n100, which is the operator add.
  std::string program = "/n100 /add load def\n";
  for (int i = 99; i >= 0; --i)
    program += "/n" + std::to_string(i) + " /n" + std::to_string(i + 1) + " cvx def\n";
  program += "1 2 n0 =\n";
  EXPECT_EQ(run_text(program), "3\n");
}

TEST(NameRecursion, RecursionThroughProceduresOverflows) {
  EXPECT_NE(run_text("/p { p 1 } def p\n").find("Error: /execstackoverflow"), std::string::npos);
  EXPECT_NE(run_text("/p { q 1 } def /q { p 1 } def p\n").find("Error: /execstackoverflow"),
            std::string::npos);
}

}  // namespace
