// -T call tracing and -Z, through the built yv.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/support/run_yv.h"

namespace {

// True when text from at on is hexadecimal digits (at least one) followed
// by tail; at moves past them.
bool hex_then(const std::string& text, size_t* at, const std::string& tail) {
  size_t start = *at;
  while (*at < text.size() && std::isxdigit(static_cast<unsigned char>(text[*at]))) ++*at;
  if (*at == start || text.compare(*at, tail.size(), tail) != 0) return false;
  *at += tail.size();
  return true;
}

// The text after the call line's caller address, or "" when line is no
// call line of name ("NAME called from SEG:OFF with ").
std::string call_arguments(const std::string& out, const std::string& name) {
  std::string head = name + " called from ";
  size_t at = out.find(head);
  if (at == std::string::npos) return "";
  at += head.size();
  if (!hex_then(out, &at, ":") || !hex_then(out, &at, " with ")) return "";
  return out.substr(at, out.find('\n', at) - at);
}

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
  size_t at = std::string("[T]main = ").size();
  EXPECT_EQ(r.out.rfind("[T]main = ", 0), 0u) << r.out;
  EXPECT_TRUE(hex_then(r.out, &at, "\n_NOSUCHFUNCTION not found\n_OTHER not found\nok") &&
              at == r.out.size())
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
  // Without a format: the argument's 16-bit words, each "%5x".
  std::string words = call_arguments(r.out, "_ZIDIV");
  EXPECT_EQ(words.size(), 20u) << r.out;
  EXPECT_NE(r.out.find("7\n"), std::string::npos) << "the traced operator still works";
}

TEST(Trace, AFormatIsAppliedToTheArgument) {
  yv_run_result r = run_yv({"-q", "-Tzidiv:0:<%p>", "-"}, "7 2 idiv pop\n");
  std::string argument = call_arguments(r.out, "_ZIDIV");
  EXPECT_EQ(argument.rfind("<0x", 0), 0u) << r.out;
  EXPECT_EQ(argument.back(), '>') << r.out;
  EXPECT_NE(r.out.find(argument + "\n_ZIDIV returns\n"), std::string::npos) << r.out;
}

TEST(Trace, TwoTracesOfOneFunctionBothReport) {
  yv_run_result r = run_yv({"-q", "-Tzidiv:1", "-Tzidiv:0:[%p]", "-"}, "7 2 idiv pop\n");
  EXPECT_GE(count_of(r.out, " with ["), 1);
  EXPECT_GE(count_of(r.out, "_ZIDIV returns 0\n"), 1);
  EXPECT_EQ(r.out.find("not found"), std::string::npos) << r.out;
}

}  // namespace
