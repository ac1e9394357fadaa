// -T call tracing and -Z, through the built yv.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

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

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of a run with args and program that the program's own calls
// printed: those after the lines the start-up alone prints (a run of the
// empty program with the same switches).
std::vector<std::string> program_lines(const std::vector<std::string>& args,
                                       const std::string& program) {
  yv_run_result base = run_yv(args, "");
  yv_run_result r = run_yv(args, program);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> all = lines_of(r.out), before = lines_of(base.out);
  EXPECT_GE(all.size(), before.size()) << r.out;
  if (all.size() < before.size()) return {};
  return std::vector<std::string>(all.begin() + static_cast<long>(before.size()), all.end());
}

bool starts_with(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }
bool ends_with(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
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
  yv_run_result r =
      run_yv({"-q", "-Tnosuchfunction", "-Tother", "-Tyv_nosuchentry", "-"}, "(ok) print\n");
  EXPECT_EQ(r.exit_code, 0);
  size_t at = std::string("[T]main = ").size();
  EXPECT_EQ(r.out.rfind("[T]main = ", 0), 0u) << r.out;
  EXPECT_TRUE(
      hex_then(r.out, &at,
               "\n_NOSUCHFUNCTION not found\n_OTHER not found\n_YV_NOSUCHENTRY not found\nok") &&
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

TEST(Trace, GraphicsEntryPointCallsPrintTheirArgumentsAndResult) {
  struct {
    const char* trace;
    const char* program;
    const char* name;
    std::vector<std::string> argument_tails;  // the end of each call line
    const char* return_line;
  } const cases[] = {
      // Without a format: every argument's 16-bit words, the state pointer's
      // first, then the two doubles (10.0 is 0x4024000000000000).
      {"-Tyv_moveto:2",
       "newpath 10 20 moveto 30 40 moveto",
       "_YV_MOVETO",
       {"    0    0    0 4024    0    0    0 4034", "    0    0    0 403e    0    0    0 4044"},
       "_YV_MOVETO returns 0"},
      {"-Tyv_setlinewidth:2:%p w=%g",
       "2.5 setlinewidth 0 setlinewidth",
       "_YV_SETLINEWIDTH",
       {" w=2.5", " w=0"},
       "_YV_SETLINEWIDTH returns 0"},
      {"-Tyv_setlinecap:4:[%p] cap %d.",
       "1 setlinecap 2 setlinecap",
       "_YV_SETLINECAP",
       {"] cap 1.", "] cap 2."},
       "_YV_SETLINECAP returns 0"},
      // A double result by a size over 4: its words (3.0 is 0x4008000000000000).
      {"-Tyv_currentlinewidth:8",
       "3 setlinewidth currentlinewidth pop",
       "_YV_CURRENTLINEWIDTH",
       {""},
       "_YV_CURRENTLINEWIDTH returns (struct)    0    0    0 4008"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.trace);
    std::vector<std::string> lines = program_lines({"-q", c.trace, "-"}, c.program);
    ASSERT_EQ(lines.size(), 2 * c.argument_tails.size()) << ::testing::PrintToString(lines);
    for (size_t i = 0; i < c.argument_tails.size(); ++i) {
      const std::string& call = lines[2 * i];
      EXPECT_TRUE(starts_with(call, std::string(c.name) + " called from ")) << call;
      EXPECT_TRUE(ends_with(call, c.argument_tails[i])) << call;
      EXPECT_EQ(lines[2 * i + 1], c.return_line);
    }
  }
}

TEST(Trace, AnEntryPointCallLineWithoutFormatHasEveryArgumentWord) {
  // yv_moveto(state, x, y): three 8-byte arguments, twelve "%5x" words.
  std::vector<std::string> lines = program_lines({"-q", "-Tyv_moveto", "-"}, "1 1 moveto");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(call_arguments(lines[0] + "\n", "_YV_MOVETO").size(), 12u * 5) << lines[0];
  EXPECT_EQ(lines[1], "_YV_MOVETO returns");
}

TEST(Trace, ASecondTraceOfAnEntryPointWrapsTheFirst) {
  std::vector<std::string> lines =
      program_lines({"-q", "-Tyv_moveto:2", "-Tyv_moveto:0:[%p]", "-"}, "1 1 moveto");
  ASSERT_EQ(lines.size(), 4u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(ends_with(lines[0], "]") && lines[0].find(" with [0x") != std::string::npos)
      << lines[0];
  EXPECT_TRUE(ends_with(lines[1], "    0    0    0 3ff0    0    0    0 3ff0")) << lines[1];
  EXPECT_EQ(lines[2], "_YV_MOVETO returns 0");
  EXPECT_EQ(lines[3], "_YV_MOVETO returns");
}

TEST(Trace, EveryLibraryEntryPointIsFoundAndTraced) {
  // Every slot of the table, named as the list names it: all are found, and
  // a program that fills reaches the traced fill through its slot.
  std::ifstream list(std::string(YV_TEST_DIR) + "/../graphics/lib_table.h");
  std::stringstream text;
  text << list.rdbuf();
  std::vector<std::string> args = {"-q"};
  const std::string source = text.str();
  size_t list_end = source.find("// clang-format on");
  for (size_t at = source.find(" X(", source.find("#define YV_LIB_ENTRIES")); at < list_end;
       at = source.find(" X(", at + 1))
    args.push_back("-Tyv_" + source.substr(at + 3, source.find(')', at) - at - 3));
  ASSERT_GT(args.size(), 100u);
  args.push_back("-");
  yv_run_result r = run_yv(args, "newpath 0 0 moveto 9 0 lineto 0 9 lineto fill (done) print\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.find("not found"), std::string::npos) << r.out;
  EXPECT_EQ(count_of(r.out, "_YV_FILL called from "), 1) << r.out;
  EXPECT_EQ(count_of(r.out, "_YV_FILL returns\n"), 1);
  EXPECT_NE(r.out.find("done"), std::string::npos);
}

TEST(Trace, InlinedOperatorsAreCaughtWhereverTheyRun) {
  struct {
    const char* trace;
    const char* symbol;
    const char* program;
    int calls;
  } const cases[] = {
      {"-Tzadd:2", "_ZADD", "1 2 add pop", 1},
      {"-Tzadd:2", "_ZADD", "/p { 1 2 add pop } def p p", 2},
      {"-Tzadd:2", "_ZADD", "/q { 1 2 add pop } bind def q", 1},
      {"-Tzadd:2", "_ZADD", "0 1 4 { 1 add pop } for", 5},
      {"-Tzadd:2", "_ZADD", "3 { 1 2 add pop } repeat", 3},
      {"-Tzsub:2", "_ZSUB", "{ 5 1 sub pop } bind exec", 1},
      {"-Tzdup:2", "_ZDUP", "{ 1 dup pop pop } bind exec", 1},
      {"-Tzexch:2", "_ZEXCH", "{ 1 2 exch pop pop } bind exec", 1},
      {"-Tzpop:2", "_ZPOP", "{ 1 pop } bind exec", 1},
      {"-Tzle:2", "_ZLE", "{ 1 2 le pop } bind exec", 1},
      {"-Tzifelse:2", "_ZIFELSE", "{ true {} {} ifelse } bind exec", 1},
      {"-Tzget:2", "_ZGET", "{ [1 2] 0 get pop } bind exec", 1},
      {"-Tzput:2", "_ZPUT", "{ 2 array 0 7 put } bind exec", 1},
      // Loop steps, which the loop takes in place of their procedures.
      {"-Tfor_int_step:2", "_FOR_INT_STEP", "0 1 2 { pop } for", 3},
      {"-Trepeat_step:2", "_REPEAT_STEP", "3 { } repeat", 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program);
    std::vector<std::string> lines = program_lines({"-q", c.trace, "-"}, c.program);
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    EXPECT_EQ(count_of(text, std::string(c.symbol) + " called from "), c.calls) << text;
    EXPECT_EQ(count_of(text, std::string(c.symbol) + " returns "), c.calls) << text;
  }
  yv_run_result r = run_yv({"-q", "-Tzadd", "-"}, "{ 1 2 add = } bind exec\n");
  EXPECT_NE(r.out.find("_ZADD returns\n3\n"), std::string::npos) << r.out;
}

TEST(Trace, WithoutATraceOrBesideOneTheProgramPrintsTheSame) {
  const char* program =
      "newpath 10 20 moveto 5 5 rlineto currentpoint exch = = 1 2 add = [1 2] 1 get =\n";
  yv_run_result plain = run_yv({"-q", "-"}, program);
  EXPECT_EQ(plain.out, "15\n25\n3\n2\n");
  yv_run_result traced = run_yv({"-q", "-Tyv_rlineto", "-Tzadd", "-Tzget", "-"}, program);
  std::string own;
  for (const std::string& line : lines_of(traced.out))
    if (!starts_with(line, "[T]") && !starts_with(line, "_")) own += line + "\n";
  EXPECT_EQ(own, plain.out);
}

TEST(Trace, AFormatThatDoesNotFitTheArgumentsIsRefused) {
  // Each conversion must have an argument of its kind: %s only a text, %n
  // never, no more conversions than arguments, no * widths.
  struct {
    const char* trace;
    const char* message;
  } const cases[] = {
      {"-Tyv_moveto:0:%s", "_YV_MOVETO: format %s does not fit the arguments"},
      {"-Tyv_moveto:0:%p %d", "_YV_MOVETO: format %p %d does not fit the arguments"},
      {"-Tyv_moveto:0:%p %g %g %g", "_YV_MOVETO: format %p %g %g %g does not fit the arguments"},
      {"-Tyv_moveto:0:%p %*g", "_YV_MOVETO: format %p %*g does not fit the arguments"},
      {"-Tyv_moveto:0:%n", "_YV_MOVETO: format %n does not fit the arguments"},
      {"-Tzidiv:0:%s", "_ZIDIV: format %s does not fit the arguments"},
  };
  for (const auto& c : cases) {
    yv_run_result r = run_yv({"-q", c.trace, "-"}, "7 2 idiv 1 1 moveto =\n");
    EXPECT_EQ(r.exit_code, 0) << c.trace;
    std::vector<std::string> lines = lines_of(r.out);
    ASSERT_EQ(lines.size(), 3u) << r.out;
    EXPECT_TRUE(starts_with(lines[0], "[T]main = ")) << r.out;
    EXPECT_EQ(lines[1], c.message);
    EXPECT_EQ(lines[2], "3");
  }
  // %s fits a text argument: the client name of a library allocation.
  yv_run_result r = run_yv({"-q", "-Tyv_gmem_alloc:0:%u x %u for %s", "-"}, "");
  EXPECT_NE(r.out.find(" with 1 x "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(" for yv_state_alloc\n_YV_GMEM_ALLOC returns\n"), std::string::npos)
      << r.out;
  // A literal %% and a fitting format are taken.
  std::vector<std::string> lines =
      program_lines({"-q", "-Tyv_moveto:0:100%% %p x=%.1f", "-"}, "1.5 2 moveto");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(ends_with(lines[0], " x=1.5") && lines[0].find(" with 100% 0x") != std::string::npos)
      << lines[0];
}

}  // namespace
