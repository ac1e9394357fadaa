// The initialization file as the main program uses it: file arguments run
// through execute and run, errors reported by handleerror, the banner, and
// standard input when it is not a terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/run_yv.h"

namespace {

const char next_file_text[] = "(next file runs) =\n";
const char next_file_out[] = "next file runs\n";

TEST(InitFiles, ErrorInFileIsReportedAndTheNextFileRuns) {
  std::string a = scratch_file("err_a.ps", "1 (x) add\n(not reached) =\n");
  std::string b = scratch_file("err_b.ps", next_file_text);
  yv_run_result r = run_yv({"-q", a, b});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out, std::string("Error: /typecheck in --add--\n"
                               "Operand stack:\n"
                               "    1\n"
                               "    (x)\n") +
                       next_file_out);
  EXPECT_EQ(r.err, "");
}

TEST(InitFiles, MissingFileArgumentIsAnUndefinedFilename) {
  std::string b = scratch_file("missing_b.ps", next_file_text);
  yv_run_result r = run_yv({"-q", scratch_dir() + "/no_such_file.ps", b});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "Error: /undefinedfilename in (" + scratch_dir() +
                       "/no_such_file.ps)\nOperand stack:\n" + next_file_out);
}

// An execution-stack overflow cuts away the stopped context of execute; the
// handler reports the error itself and the next file still runs.
TEST(InitFiles, ExecStackOverflowIsReportedAndTheNextFileRuns) {
  std::string a = scratch_file("deep_a.ps", "/p {p 1} def p\n");
  std::string b = scratch_file("deep_b.ps", next_file_text);
  yv_run_result r = run_yv({"-q", a, b});
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out.rfind("Error: /execstackoverflow in {p 1}\nOperand stack:\n    [", 0), 0u)
      << r.out.substr(0, 200);
  ASSERT_GE(r.out.size(), sizeof next_file_out);
  EXPECT_EQ(r.out.substr(r.out.size() - (sizeof next_file_out - 1)), next_file_out);
}

TEST(InitFiles, RedefinedHandleerrorReportsFileErrors) {
  struct {
    const char* program;
    const char* out;
  } cases[] = {
      {"/handleerror { (mine: ) print $error /errorname get == } def foo\n", "mine: /undefined\n"},
      {"errordict /handleerror { (errordict: ) print $error /command get == } put 1 0 div\n",
       "errordict: --div--\n"},
      // A handleerror that fails is replaced by the standard report of its
      // own failure.
      {"/handleerror { nosuch } def foo\n", "Error: /undefined in nosuch\nOperand stack:\n"},
  };
  std::string b = scratch_file("handler_b.ps", next_file_text);
  for (const auto& c : cases) {
    std::string a = scratch_file("handler_a.ps", c.program);
    yv_run_result r = run_yv({"-q", a, b});
    EXPECT_EQ(r.exit_code, 3) << c.program;
    EXPECT_EQ(r.out, std::string(c.out) + next_file_out) << c.program;
  }
}

// handleerror calling itself overflows the execution stack; the standard
// report takes over instead of calling handleerror again.
TEST(InitFiles, HandleerrorThatRecursesDoesNotLoop) {
  std::string a = scratch_file("recurse_a.ps", "/handleerror { handleerror 1 } def foo\n");
  std::string b = scratch_file("recurse_b.ps", next_file_text);
  yv_run_result r = run_yv({"-q", a, b});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out.rfind("Error: /execstackoverflow in {handleerror 1}\n", 0), 0u)
      << r.out.substr(0, 200);
  ASSERT_GE(r.out.size(), sizeof next_file_out);
  EXPECT_EQ(r.out.substr(r.out.size() - (sizeof next_file_out - 1)), next_file_out);
}

TEST(InitFiles, RunFindsFilesOnTheLibraryPath) {
  std::string dir = scratch_dir() + "/runlib";
  mkdir(dir.c_str(), 0755);
  scratch_file("runlib/only_here.ps", "(from the library) =\n");
  std::string main_file = scratch_file("run_main.ps", "(only_here.ps) run (back) =\n");
  yv_run_result r = run_yv({"-q", "-I" + dir, main_file, "only_here.ps"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "from the library\nback\nfrom the library\n");
}

TEST(InitFiles, ArgumentsAreStoredInUserdict) {
  std::string prog = scratch_file("args.ps", "ARGUMENTS == userdict /ARGUMENTS known =\n");
  yv_run_result r = run_yv({"-q", "--", prog, "x", "y z"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "[(x) (y z)]\ntrue\n");
}

TEST(InitFiles, BannerIsOneLineUnlessQuiet) {
  yv_run_result named = run_yv({"-q", "-"}, "product print ( ) print version =\n");
  ASSERT_EQ(named.out.rfind("Yarvel ", 0), 0u) << named.out;
  yv_run_result loud = run_yv({});
  EXPECT_EQ(loud.exit_code, 0);
  EXPECT_EQ(loud.out, named.out);
  // The default device is a screen: without a display it says so in one
  // line (only without -q) and the null device stays.
  EXPECT_TRUE(loud.err.empty() || (loud.err.rfind("yv: cannot open the bgi screen: ", 0) == 0 &&
                                   loud.err.find('\n') == loud.err.size() - 1))
      << loud.err;
  yv_run_result quiet = run_yv({"-q"});
  EXPECT_EQ(quiet.exit_code, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
}

// Without a terminal, start executes standard input as one file, with no
// prompt; an error ends it as it ends a file argument.
TEST(InitFiles, StartReadsStandardInputWithoutPrompts) {
  yv_run_result r = run_yv({"-q"}, "1 2 add =\n/sq { dup\nmul } def 5 sq =\nfoo\n(rest) =\n");
  EXPECT_EQ(r.exit_code, 3) << r.err;
  EXPECT_EQ(r.out, "3\n25\nError: /undefined in foo\nOperand stack:\n");
}

// -dDEVICE=name gives an executable name, which the initialization file
// turns into the string that -sDEVICE=name gives.
TEST(InitFiles, DeviceNameIsTakenAsText) {
  for (const char* sw : {"-dDEVICE=epson", "-sDEVICE=epson"}) {
    yv_run_result r = run_yv({"-q", sw, "-"}, "DEVICE ==\n");
    EXPECT_EQ(r.exit_code, 0) << sw << r.err;
    EXPECT_EQ(r.out, "(epson)\n") << sw;
  }
}

}  // namespace
