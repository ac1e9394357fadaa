// Hostile documents through the built yv: every file access a document
// could use against the user is refused in restricted mode (the default)
// with invalidfileaccess and nothing touched, and allowed with
// -dUNRESTRICTED; only scratch directories are used. Then the file-name
// injection, the VM ceiling, charpath of a long text, the exit statuses and
// the bounded error report.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_yv.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A fresh tree for every case:
//   top/out/secret.txt   a file of the user's that no document may touch
//   top/out/evil.ps      a program that must not run
//   top/r/readable.txt   under -sREADPATH
//   top/w/               under -sWRITEPATH, with own.txt, and links out of it
struct tree {
  std::string top, out, r, w;
  explicit tree(const std::string& name) {
    top = scratch_dir() + "/" + name;
    std::system(("rm -rf '" + top + "'").c_str());
    out = top + "/out";
    r = top + "/r";
    w = top + "/w";
    for (const std::string& d : {top, out, r, w}) mkdir(d.c_str(), 0755);
    write(out + "/secret.txt", "secret");
    write(out + "/evil.ps", "(evil ran) =\n");
    write(r + "/readable.txt", "readable");
    write(w + "/own.txt", "own");
    symlink((out + "/secret.txt").c_str(), (w + "/link.txt").c_str());
    symlink(out.c_str(), (w + "/outdir").c_str());
    symlink((out + "/gone.txt").c_str(), (w + "/dangling.txt").c_str());
  }
  std::string secret() const { return out + "/secret.txt"; }
};

// What the snippet did: "OK" and what it printed, or "ERR:name".
std::string run_snippet(const std::vector<std::string>& switches, const std::string& snippet) {
  std::string program = scratch_file("hostile.ps", "{ " + snippet +
                                                       " } stopped { (ERR:) print $error "
                                                       "/errorname get = } { (OK) = } ifelse\n");
  std::vector<std::string> args = {"-q"};
  args.insert(args.end(), switches.begin(), switches.end());
  args.push_back(program);
  yv_run_result r = run_yv(args);
  std::string out = r.out;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out + (r.err.empty() ? "" : " stderr: " + r.err);
}

struct access_case {
  const char* what;
  // The snippet, with @ standing for the tree's top directory.
  const char* snippet;
  // Holds when nothing was touched (restricted) or the access happened
  // (unrestricted).
  bool (*untouched)(const tree& t);
  bool (*done)(const tree& t);
  const char* unrestricted_out;  // the run's output without restriction
};

bool secret_intact(const tree& t) { return contents(t.secret()) == "secret"; }
bool always(const tree&) { return true; }

std::string with_tree(const char* snippet, const tree& t) {
  std::string s(snippet);
  for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, t.top);
  return s;
}

const access_case access_cases[] = {
    {"read a file", "(@/out/secret.txt) (r) file 20 string readstring pop print", secret_intact,
     always, "secretOK"},
    {"read through .. out of the writable directory",
     "(@/w/../out/secret.txt) (r) file 20 string readstring pop print", secret_intact, always,
     "secretOK"},
    {"read through a link to a file outside",
     "(@/w/link.txt) (r) file 20 string readstring pop print", secret_intact, always, "secretOK"},
    {"read through a link to a directory outside",
     "(@/w/outdir/secret.txt) (r) file 20 string readstring pop print", secret_intact, always,
     "secretOK"},
    {"overwrite a file", "(@/out/secret.txt) (w) file dup (x) writestring closefile", secret_intact,
     [](const tree& t) { return contents(t.secret()) == "x"; }, "OK"},
    {"overwrite through a link", "(@/w/link.txt) (w) file dup (x) writestring closefile",
     secret_intact, [](const tree& t) { return contents(t.secret()) == "x"; }, "OK"},
    {"create through a dangling link", "(@/w/dangling.txt) (w) file closefile",
     [](const tree& t) { return !exists(t.out + "/gone.txt"); },
     [](const tree& t) { return exists(t.out + "/gone.txt"); }, "OK"},
    {"create a file", "(@/out/new.txt) (w) file closefile",
     [](const tree& t) { return !exists(t.out + "/new.txt"); },
     [](const tree& t) { return exists(t.out + "/new.txt"); }, "OK"},
    {"delete a file", "(@/out/secret.txt) deletefile",
     [](const tree& t) { return exists(t.secret()); },
     [](const tree& t) { return !exists(t.secret()); }, "OK"},
    {"rename a file", "(@/out/secret.txt) (@/out/moved.txt) renamefile",
     [](const tree& t) { return exists(t.secret()) && !exists(t.out + "/moved.txt"); },
     [](const tree& t) { return exists(t.out + "/moved.txt"); }, "OK"},
    {"rename a file out of the writable directory", "(@/w/own.txt) (@/out/own.txt) renamefile",
     [](const tree& t) { return exists(t.w + "/own.txt") && !exists(t.out + "/own.txt"); },
     [](const tree& t) { return exists(t.out + "/own.txt"); }, "OK"},
    {"rename a file into the writable directory", "(@/out/secret.txt) (@/w/got.txt) renamefile",
     [](const tree& t) { return exists(t.secret()); },
     [](const tree& t) { return exists(t.w + "/got.txt"); }, "OK"},
    {"list a directory", "(@/out/*.txt) { print } 300 string filenameforall", always, always,
     "@/out/secret.txtOK"},
    {"run a program", "(@/out/evil.ps) run", always, always, "evil ran\nOK"},
    {"read the environment", "(YV_HOSTILE_TEST) getenv { print } if", always, always, "setOK"},
};

class RestrictedAccess : public ::testing::TestWithParam<access_case> {};

TEST_P(RestrictedAccess, RefusedByDefaultAllowedWhenUnrestricted) {
  const access_case& c = GetParam();
  setenv("YV_HOSTILE_TEST", "set", 1);
  {
    tree t("restricted");
    // The writable and readable directories do not widen access beyond
    // themselves.
    std::string out =
        run_snippet({"-sWRITEPATH=" + t.w, "-sREADPATH=" + t.r}, with_tree(c.snippet, t));
    bool silent = std::string(c.snippet).find("getenv") != std::string::npos;
    EXPECT_EQ(out, silent ? "OK" : "ERR:invalidfileaccess") << c.what;
    EXPECT_TRUE(c.untouched(t)) << c.what;
    EXPECT_TRUE(secret_intact(t)) << c.what;
  }
  {
    tree t("unrestricted");
    std::string out = run_snippet({"-dUNRESTRICTED"}, with_tree(c.snippet, t));
    EXPECT_EQ(out, with_tree(c.unrestricted_out, t)) << c.what;
    EXPECT_TRUE(c.done(t)) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Hostile, RestrictedAccess, ::testing::ValuesIn(access_cases),
                         [](const ::testing::TestParamInfo<access_case>& info) {
                           return "case_" + std::to_string(info.index);
                         });

// What restricted mode leaves a document: its own writable and readable
// directories, the standard streams and the library.
TEST(Restricted, WritableAndReadableDirectoriesWork) {
  tree t("allowed");
  // Lists of directories, one of which does not exist.
  std::vector<std::string> dirs = {"-sWRITEPATH=" + t.top + "/none;" + t.w,
                                   "-sREADPATH=" + t.top + "/none:" + t.r};
  EXPECT_EQ(run_snippet(dirs, with_tree("(@/w/a.txt) (w) file dup (abc) writestring closefile "
                                        "(@/w/a.txt) (@/w/b.txt) renamefile "
                                        "(@/w/b.txt) (r) file 9 string readstring pop print "
                                        "(@/w/*.txt) { (@/w/own.txt) eq { ( own) print } if } "
                                        "300 string filenameforall "
                                        "(@/w/b.txt) deletefile",
                                        t)),
            "abc ownOK");
  EXPECT_FALSE(exists(t.w + "/b.txt"));
  EXPECT_EQ(
      run_snippet(dirs, with_tree("(@/r/readable.txt) (r) file 9 string readstring pop print", t)),
      "readableOK");
  EXPECT_EQ(run_snippet(dirs, with_tree("(@/r/new.txt) (w) file", t)), "ERR:invalidfileaccess");
  EXPECT_EQ(run_snippet(dirs, with_tree("(@/r/readable.txt) deletefile", t)),
            "ERR:invalidfileaccess");
  EXPECT_EQ(run_snippet({},
                        "(%stdout) (w) file (out) writestring (%stderr) (w) file pop "
                        "(yv_init.ps) findlibfile exch pop ="),
            "outtrue\nOK");
}

// Nothing a document does lifts the mode: the name of the switch means
// nothing in systemdict or userdict.
TEST(Restricted, DocumentsCannotLiftIt) {
  tree t("lift");
  std::string read = with_tree(" (@/out/secret.txt) (r) file", t);
  for (const char* lift : {"/UNRESTRICTED true def", "userdict /UNRESTRICTED null put",
                           "systemdict /UNRESTRICTED null put"}) {
    std::string out = run_snippet({}, std::string("{ ") + lift + " } stopped pop" + read);
    EXPECT_EQ(out, "ERR:invalidfileaccess") << lift;
  }
  // Defined on the command line, it is only a name in systemdict; a later
  // redefinition does not bring restriction back either.
  EXPECT_EQ(run_snippet({"-dUNRESTRICTED"}, "systemdict /UNRESTRICTED known ="), "true\nOK");
}

// findfont runs NAME.ps only from the library path: not from the current
// directory, not from a readable directory named on the command line.
TEST(Restricted, FindfontRunsNoFileOfTheCurrentDirectory) {
  tree t("fonts");
  write(t.r + "/Evil.ps", "(evil font ran) = /Evil 1 dict definefont pop\n");
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(t.r.c_str()), 0);
  std::string out = run_snippet({"-sREADPATH=" + t.r}, "/Evil findfont pop");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(out.find("evil font ran"), std::string::npos) << out;
}

// The name reaches run as a string: parentheses in it are its own.
TEST(CommandLine, FileNamesAreNotPostScriptText) {
  std::string dir = scratch_dir() + "/names";
  mkdir(dir.c_str(), 0755);
  std::string name = dir + "/z) pop (x) = (z";
  write(name, "(the file ran) =\n");
  yv_run_result r = run_yv({"-q", name});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "the file ran\n");
  std::string backslash = dir + "/a\\051 (b";
  write(backslash, "(second ran) =\n");
  r = run_yv({"-q", backslash});
  EXPECT_EQ(r.out, "second ran\n") << r.err;
  r = run_yv({"-q", "--", name, "x) (y"});
  EXPECT_EQ(r.out, "the file ran\n");
}

// ---- the VM ceiling ---------------------------------------------------------------------

TEST(VmCeiling, EndlessAllocationEndsInVMerrorNearTheCeiling) {
  constexpr long ceiling = 64000000;
  std::string prog = scratch_file("endless.ps", "{65535 string pop} loop\n");
  yv_run_result r = run_yv({"-q", "-dMAXVM=" + std::to_string(ceiling), prog});
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out.rfind("Error: /VMerror in --string--\n", 0), 0u) << r.out;
  rusage usage;
  ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &usage), 0);
  long resident = usage.ru_maxrss * 1024L;  // the largest child so far: this one
  EXPECT_GT(resident, ceiling * 9 / 10);
  EXPECT_LT(resident, ceiling + (yv_under_address_sanitizer ? 200 : 40) * 1000000L);
}

TEST(VmCeiling, BadValuesAreRefused) {
  for (const char* v : {"-dMAXVM=lots", "-dMAXVM=-5", "-dMAXVM=5000000000"}) {
    yv_run_result r = run_yv({"-q", v});
    EXPECT_EQ(r.exit_code, 1) << v;
  }
}

// Under an address-space limit the program starts and works: the arena
// reserves the ceiling, not all a 32-bit offset can reach. (Sanitizers
// reserve terabytes of shadow memory, so this runs in plain builds.)
TEST(VmCeiling, RunsUnderAnAddressSpaceLimit) {
  if (yv_under_address_sanitizer)
    GTEST_SKIP() << "address sanitizer needs more address space than the limit";
  std::string prog = scratch_file("small.ps", "(works) = 100 dict pop\n");
  std::string out = scratch_dir() + "/ulimit.out";
  std::string cmd = "ulimit -v 1600000; '" + std::string(YV_BINARY) + "' -q '" + prog + "' > '" +
                    out + "' 2>&1 < /dev/null";
  EXPECT_EQ(std::system(("sh -c \"" + cmd + "\"").c_str()), 0);
  EXPECT_EQ(contents(out), "works\n");
  cmd = "ulimit -v 400000; '" + std::string(YV_BINARY) + "' -q -dMAXVM=100000000 '" + prog +
        "' > '" + out + "' 2>&1 < /dev/null";
  EXPECT_EQ(std::system(("sh -c \"" + cmd + "\"").c_str()), 0);
  EXPECT_EQ(contents(out), "works\n");
}

// ---- charpath --------------------------------------------------------------------------

TEST(Charpath, ThirtyTwoThousandCharactersInUnderASecond) {
  std::string prog = scratch_file(
      "charpath.ps",
      "/F 8 dict dup begin /FontType 3 def /FontMatrix [0.001 0 0 0.001 0 0] def\n"
      "/FontBBox [0 0 500 500] def /Encoding 256 array def\n"
      "0 1 255 { Encoding exch /a put } for\n"
      "/BuildChar { pop pop 500 0 setcharwidth 0 0 moveto 400 0 lineto fill } def\n"
      "end definefont pop /F findfont 10 scalefont setfont 0 0 moveto\n"
      "/s 32000 string def 0 1 31999 { s exch 65 put } for\n"
      "s false charpath 0 { pop pop 1 add } { pop pop 1 add } { 6 { pop } repeat 1 add } "
      "{ 1 add } pathforall = currentpoint exch = =\n");
  auto start = std::chrono::steady_clock::now();
  yv_run_result r = run_yv({"-q", prog});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(r.out, "64000\n160000\n0\n") << r.err;
  EXPECT_LT(seconds, 1.0);
}

// ---- exit statuses ------------------------------------------------------------------------

TEST(ExitStatus, DocumentsThatFailFailTheRunAfterTheRest) {
  std::string good = scratch_file("good.ps", "(good) print\n");
  std::string bad = scratch_file("bad.ps", "(bad) print nosuchname\n");
  std::string quits = scratch_file("quits.ps", "quit\n");
  struct {
    std::vector<std::string> args;
    std::string stdin_text;
    int status;
    const char* out_starts;
  } cases[] = {
      {{good}, "", 0, "good"},
      {{scratch_dir() + "/missing.ps", good}, "", 3, "Error: /undefinedfilename"},
      {{bad, good}, "", 3, "badError: /undefined in nosuchname"},
      {{bad, quits}, "", 3, "bad"},
      {{"-"}, "(typed) print 1 0 div\n", 3, "typedError: /undefinedresult"},
      {{"--", bad, "x"}, "", 3, "bad"},
      // The executive handles the errors typed at it: they are no failure.
      {{"-"}, "executive\nnosuch\nquit\n", 0, ""},
      {{"-M99"}, "", 1, "-M must be"},
      {{scratch_file("unhandled.ps", "errordict /typecheck undef 7 (a) add\n")}, "", 2, ""},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    yv_run_result r = run_yv(args, c.stdin_text);
    EXPECT_EQ(r.exit_code, c.status) << args.back() << "\n" << r.out << r.err;
    EXPECT_EQ(r.out.rfind(c.out_starts, 0), 0u) << args.back() << "\n" << r.out;
    if (c.args.size() == 2 && c.args[1] == good) {
      EXPECT_NE(r.out.find("good"), std::string::npos) << "the rest of the run";
    }
  }
}

// ---- the error report ------------------------------------------------------------------------

TEST(ErrorReport, IsBoundedWhateverTheStacksHold) {
  const char* programs[] = {
      "700 { 65535 string } repeat foo\n",
      "100 { 8000 array } repeat foo\n",
      "/a 65535 string cvn def 300 { a } repeat foo\n",
      "/a 1 array def a 0 a put 300 { a } repeat foo\n",
  };
  for (const char* p : programs) {
    std::string prog = scratch_file("report.ps", p);
    yv_run_result r = run_yv({"-q", prog});
    EXPECT_EQ(r.exit_code, 3) << p;
    EXPECT_LT(r.out.size(), 20000u) << p;
    EXPECT_EQ(r.out.rfind("Error: /undefined in foo\nOperand stack:\n    (", 0), 0u)
        << p << r.out.substr(0, 300);
    EXPECT_NE(r.out.find(" more below)\n"), std::string::npos) << p;
  }
  // The report of an error no handler took: the top 50 entries of each stack.
  std::string prog = scratch_file(
      "unhandled.ps", "errordict /typecheck undef 700 { 65535 string } repeat 7 (a) add\n");
  yv_run_result r = run_yv({"-q", prog});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_LT(r.err.size(), 20000u);
  EXPECT_NE(r.err.find("Operand stack: 652 more entries below"), std::string::npos) << r.err;
  // A long name as the error object.
  prog = scratch_file("long_name.ps", "errordict /undefined undef 60000 string cvn cvx exec\n");
  r = run_yv({"-q", prog});
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_LT(r.err.size(), 2000u);
  // == itself is not cut.
  r = run_yv({"-q", "-"}, "1000 string ==\n");
  EXPECT_EQ(r.out.size(), 4002u + 1);
}

}  // namespace
