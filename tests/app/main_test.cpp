// The command line, exit codes and the error report, through the built yv.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/run_yv.h"

namespace {

// The tests run yv as a child process through run_yv, passing switches and sometimes text for
// standard input, then check the exit code and the captured output. Programs are first written
// with scratch_file, and the path it returns goes into the argument list. Output is compared whole
// where it is fixed, and by prefix or search where it holds addresses or device names. The usage
// text is kept in two halves because the device list printed between them is not fixed here.
const char usage_text_head[] =
    "Usage: yv [switches] [file1.ps file2.ps ...]\n"
    "   or  yv [switches] [file1.ps ...] -- filen.ps arg1 arg2 ...\n"
    "The latter passes arg1 ... to the program in filen.ps.\n"
    "Available devices:";
const char usage_text_tail[] =
    "\nSwitches:\n"
    "    -d<name>[=<token>]   define name as token, or null if no token given\n"
    "    -D<name>[=<token>]   same as -d\n"
    "    -g<width>x<height>   set width and height (`geometry') for device\n"
    "    -I<prefix>           add prefix to search path\n"
    "    -q                   `quiet' mode, suppress most messages\n"
    "    -s<name>=<string>    define name as string\n"
    "    -S<name>=<string>    same as -s\n"
    "    -sDEVICE=<devname>   select initial device\n"
    "`-' alone as a file name means read from stdin non-interactively.\n"
    "For more information, please read the use.doc file.\n";

TEST(MainProgram, UsageTextIsPrintedVerbatim) {
  for (const char* sw : {"-h", "-?"}) {
    yv_run_result r = run_yv({sw});
    EXPECT_EQ(r.exit_code, 0) << sw;
    ASSERT_EQ(r.out.rfind(usage_text_head, 0), 0u) << r.out;
    // sizeof counts the terminating NUL of the array, so one less is the length of the text.
    std::string tail = r.out.substr(sizeof usage_text_head - 1);
    // Must hold before the subtractions below: with a shorter tail the unsigned difference would
    // wrap round and substr would throw.
    ASSERT_GE(tail.size(), sizeof usage_text_tail - 1);
    EXPECT_EQ(tail.substr(tail.size() - (sizeof usage_text_tail - 1)), usage_text_tail);
    std::string devices = tail.substr(0, tail.size() - (sizeof usage_text_tail - 1));
    for (size_t i = 0; i < devices.size(); i = devices.find(' ', i + 1))
      EXPECT_EQ(devices[i], ' ') << "each device name follows one space";
  }
}

TEST(MainProgram, LongHelpAndVersion) {
  yv_run_result help = run_yv({"--help"}), h = run_yv({"-h"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.out, h.out);
  // The program on standard input would print "not run", so matching a single line also shows that
  // --version ends the run before any input is executed.
  yv_run_result version = run_yv({"--version", "-"}, "(not run) print");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(version.out.rfind("Yarvel ", 0) == 0 &&
              version.out.find('\n') == version.out.size() - 1)
      << version.out;
}

TEST(MainProgram, BadSwitchValuesEndWithCode1) {
  struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"-M64"}, "-M must be between 1 and 64"},
      {{"-M0"}, "-M must be between 1 and 64"},
      {{"-dX="}, "-dX= must be followed by a valid token"},
      {{"-dX=)"}, "-dX= must be followed by a valid token"},
      {{"-d=1"}, "Usage: -dname, -dname=token, -sname=string"},
      {{"-s=abc"}, "Usage: -dname, -dname=token, -sname=string"},
      {{"-g640"}, "-g must be followed by <width>x<height>\n"},
      // A definition before the first file is made later, but its value
      // is checked at the switch, before the switches after it.
      {{"-dX={(a", "-h"}, "-dX= must be followed by a valid token"},
      {{"-dX=)", "-dDEVICERESOLUTION=0"}, "-dX= must be followed by a valid token"},
      {{"-dDEVICERESOLUTION=0", "-dX=)"}, "-dDEVICERESOLUTION must be between 1 and 2400\n"},
      {{"-dANTIALIAS=(4)", "-dX=)"}, "-dANTIALIAS must be a quality from 1 to 16\n"},
  };
  // The whole of standard output must equal one message, which also fixes the order of the checks.
  // In the case with -h second, usage text would appear if the bad token were not refused first.
  for (const auto& c : cases) {
    yv_run_result r = run_yv(c.args);
    EXPECT_EQ(r.exit_code, 1) << c.args[0];
    EXPECT_EQ(r.out, c.out) << c.args[0];
  }
}

TEST(MainProgram, UnknownSwitchIsReportedAndIgnored) {
  std::string prog = scratch_file("unknown.ps", "(ran) print\n");
  yv_run_result r = run_yv({"-q", "-x", prog});
  EXPECT_EQ(r.exit_code, 0);
  // The notice appears even under -q, goes to standard output, and leaves the exit code at 0.
  EXPECT_EQ(r.out, "Unknown switch -x - ignoring\nran");
}

TEST(MainProgram, DefinitionsReachTheProgram) {
  // p prints its operand followed by a space, which is why the expected output ends in one. X is
  // fetched with load, so that its value is pushed for type rather than executed.
  std::string prog = scratch_file("defs.ps",
                                  "/p { 20 string cvs print ( ) print } def\n"
                                  "DEVICEWIDTH p DEVICEHEIGHT p /X load type p Y p S p\n"
                                  "/S load wcheck p\n");
  yv_run_result r = run_yv({"-q", "-g640x480", "-dX", "-dY=16#10", "-sS=a b", "-M63", prog});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // -dX without a token gives null, 16#10 is a radix number worth 16, and the string made by -s is
  // not writable.
  EXPECT_EQ(r.out, "640 480 nulltype 16 a b false ");
}

TEST(MainProgram, ArgumentsRunTheFileAndStop) {
  std::string prog = scratch_file(
      "args.ps", "ARGUMENTS length 20 string cvs print ARGUMENTS { ( ) print print } forall\n");
  std::string later = scratch_file("later.ps", "(later) print\n");
  yv_run_result r = run_yv({"-q", "--", prog, "x", "y", later});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The path of later.ps is printed as the third argument; had the file been run, "later" would
  // follow.
  EXPECT_EQ(r.out, "3 x y " + later);
}

// Standard input that is not a terminal is not read after files; "-" runs
// it where it stands.
TEST(MainProgram, FilesRunInOrderAndStdinOnlyWhereNamed) {
  std::string a = scratch_file("a.ps", "(a) print\n");
  std::string b = scratch_file("b.ps", "(b) print\n");
  yv_run_result r = run_yv({"-q", a, b}, "(c) print\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "ab");
  r = run_yv({"-q", a, "-", b}, "(c) print\n");
  EXPECT_EQ(r.out, "acb");
  r = run_yv({"-q", "-"}, "(d) print\n");
  EXPECT_EQ(r.out, "d");
}

TEST(MainProgram, UnhandledErrorPrintsTheReportAndEndsWith2) {
  // Removing the typecheck entry from errordict leaves the failing add without a handler, so the
  // run ends with code 2 and a dump on standard error.
  std::string prog = scratch_file("unhandled.ps", "errordict /typecheck undef 7 (a) add\n");
  yv_run_result r = run_yv({"-q", prog});
  EXPECT_EQ(r.exit_code, 2);
  // add runs in place in the loop: its ref has a type of its own.
  EXPECT_EQ(r.err.rfind("\nUnexpected interpreter error -20!\nError object: (940)type 0x12\n", 0),
            0u)
      << r.err;
  // Stack addresses differ between runs, so only the text around them is searched for. Both
  // operands of the failed add, 7 and (a), are still on the stack when it is dumped.
  EXPECT_NE(r.err.find("Operand stack at 0x"), std::string::npos);
  EXPECT_NE(r.err.find(": 0x05 int  ----------- 0x0000 0x00000007 = 7\n"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find(": 0x0c str  ---wrx----- 0x0001 0x"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Execution stack at 0x"), std::string::npos);
}

TEST(MainProgram, OverflowedStacksReachTheHandlerAsArrays) {
  // The handler prints the length of the array it finds under the error
  // object. Recovering the execution stack cuts it back to the bottom, so
  // each overflow runs in a program of its own.
  struct {
    // Each program goes past its limit: the for loop would push 901 integers against 800, and 30
    // dictionaries are begun against 20. In p the 1 after the inner call keeps every level pending
    // on the execution stack.
    const char* error;
    const char* program;
    const char* length;
  } cases[] = {
      {"stackoverflow", "0 1 900 { } for", "800"},
      {"execstackoverflow", "/p { p 1 } def p", "150"},
      {"dictstackoverflow", "30 { 1 dict begin } repeat", "20"},
  };
  for (const auto& c : cases) {
    // The handler is installed before the overflowing program starts. Its pop drops the error
    // object to reach the array, and quit ends the run with code 0.
    std::string text = std::string("errordict /") + c.error +
                       " { pop length 20 string cvs print quit } put\n" + c.program + "\n";
    yv_run_result r = run_yv({"-q", scratch_file("overflow.ps", text)});
    EXPECT_EQ(r.exit_code, 0) << c.error << r.err;
    EXPECT_EQ(r.out, c.length) << c.error;
  }
}

TEST(MainProgram, ClosingTheFileBeingExecutedEndsItQuietly) {
  // closefile replaces the file's execution-stack entry by an empty procedure.
  std::string prog = scratch_file("selfclose.ps", "(a) print currentfile closefile (b) print\n");
  std::string next = scratch_file("next.ps", "(c) print\n");
  yv_run_result r = run_yv({"-q", prog, next});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The b is missing because the rest of the closed file is dropped, while the next file still
  // runs.
  EXPECT_EQ(r.out, "ac");
}

TEST(MainProgram, IncludePrefixesComeFirstOnTheSearchPath) {
  std::string dir = scratch_dir() + "/lib";
  // The directory must exist before scratch_file writes into it. The result is ignored, so one
  // that is already there serves as well.
  mkdir(dir.c_str(), 0700);
  // This start is empty, so nothing is printed after the message of the custom file.
  scratch_file("lib/yv_init.ps", "(custom init) print /start { } def\n");
  yv_run_result r = run_yv({"-I" + dir});
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "custom init");
}

}  // namespace
