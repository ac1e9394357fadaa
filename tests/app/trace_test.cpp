// -T call tracing and -Z, through the built yv.
#include <gtest/gtest.h>

#include <regex>

#include "tests/support/run_yv.h"

namespace {

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(Trace, ZSwitchIsAcknowledgedAnywhereAndDoesNothingElse) {
  yv_run_result r = run_yv({"-q", "-Z", "-", "-Zanything"}, "(ran) print\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out,
            "Not a debugging configuration, -Z switch ignored\n"
            "ran"
            "Not a debugging configuration, -Z switch ignored\n");
}

TEST(Trace, UnknownFunctionPrintsTheMainAddressOnceThenNotFound) {
  yv_run_result r = run_yv({"-q", "-Tnosuchfunction", "-Tother", "-"}, "(ok) print\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("\\[T\\]main = [0-9a-f]+\n"
                                                 "_NOSUCHFUNCTION not found\n"
                                                 "_OTHER not found\nok")))
      << r.out;
}

TEST(Trace, OperatorCallsPrintACallAndAReturnLineEach) {
  // A program that calls idiv three times; the initialization file calls it
  // once more, so the difference with and without the program counts.
  yv_run_result base = run_yv({"-q", "-Tzidiv:2", "-"}, "");
  yv_run_result r = run_yv({"-q", "-Tzidiv:2", "-"}, "7 2 idiv 9 3 idiv 1 1 idiv add add =\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(count_of(r.out, "_ZIDIV called from ") - count_of(base.out, "_ZIDIV called from "), 3);
  EXPECT_EQ(count_of(r.out, "_ZIDIV returns 0\n") - count_of(base.out, "_ZIDIV returns 0\n"), 3);
  EXPECT_TRUE(std::regex_search(r.out, std::regex("_ZIDIV called from [0-9a-f]+:[0-9a-f]+ with "
                                                  "( {0,4}[0-9a-f]+){4}\n")))
      << r.out;
  EXPECT_NE(r.out.find("7\n"), std::string::npos) << "the traced operator still works";
}

TEST(Trace, AFormatIsAppliedToTheArgument) {
  yv_run_result r = run_yv({"-q", "-Tzidiv:0:<%p>", "-"}, "7 2 idiv pop\n");
  EXPECT_TRUE(std::regex_search(r.out, std::regex("_ZIDIV called from \\S+ with <0x[0-9a-f]+>\n"
                                                  "_ZIDIV returns\n")))
      << r.out;
}

TEST(Trace, TwoTracesOfOneFunctionBothReport) {
  yv_run_result r = run_yv({"-q", "-Tzidiv:1", "-Tzidiv:0:[%p]", "-"}, "7 2 idiv pop\n");
  EXPECT_GE(count_of(r.out, " with ["), 1);
  EXPECT_GE(count_of(r.out, "_ZIDIV returns 0\n"), 1);
  EXPECT_EQ(r.out.find("not found"), std::string::npos) << r.out;
}

}  // namespace
