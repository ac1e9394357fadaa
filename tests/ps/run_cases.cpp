// Runs one table of PostScript-level cases (a tests/ps/*.cases file) through
// the built program; ctest runs it once per file, so every line of every file
// runs each time. A table holds lines of these kinds:
//
//   snippet => expected      a case
//   # text                   a comment (so is an empty line)
//   @prelude text            text run before each following case (outside its
//                            `stopped`: an error in it fails the case);
//                            `@prelude` alone ends it
//   @expect exit N           the next case ends with status N (default 0)
//   @expect signal N         the next case is ended by signal N (default none)
//   @expect stderr text      the next case writes text (among other things)
//                            on standard error (default nothing at all)
//
// Each case runs in a fresh `yv -q -dUNRESTRICTED` (with tests/fixtures on the library path;
// a table named *.strict.cases also with -dSTRICT) inside `stopped`. Its output is what the snippet
// prints, then "ERR:name" if it raised an error, then the operand stack from the bottom in `==`
// form; lines are joined by single spaces. @SCRATCH@ in a prelude, snippet or expected text stands
// for an empty directory of the case's own.
//
// A case passes when its output, exit status, signal and standard error are
// all as expected. Cases are named by their text: a table may not hold the
// same snippet twice under the same prelude.
//
// Usage: yv_ps_cases [--program PATH] FILE.cases
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_yv.h"

namespace {

struct expectation {
  int exit_code = 0;
  int signal = 0;
  std::string stderr_text;  // empty: standard error must stay empty
};

struct ps_case {
  int line;
  std::string prelude;
  std::string snippet;
  std::string expected;
  expectation expect;
  std::string fault;  // a malformed line: the case fails with this
};

std::string ps_string_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string case_program(const ps_case& c) {
  return c.prelude + "\n(" + ps_string_escape(c.snippet) +
         ") cvx stopped { (ERR:) print $error /errorname get = } if\n"
         "count { count -1 roll == } repeat\n";
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
  return text;
}

// Joins the output lines with single spaces.
std::string normalize(const std::string& out) {
  std::istringstream lines(out);
  std::string line, joined;
  while (std::getline(lines, line)) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
    if (line.empty()) continue;
    if (!joined.empty()) joined += ' ';
    joined += line;
  }
  return joined;
}

bool starts_with(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Reads an @expect line into expect; false if it is not one we know.
bool parse_expect(const std::string& rest, expectation* expect) {
  if (starts_with(rest, "stderr ")) {
    expect->stderr_text = rest.substr(7);
    return !expect->stderr_text.empty();
  }
  int* field = starts_with(rest, "exit ")     ? &expect->exit_code
               : starts_with(rest, "signal ") ? &expect->signal
                                              : nullptr;
  if (!field) return false;
  char* end = nullptr;
  const char* digits = rest.c_str() + rest.find(' ') + 1;
  long value = std::strtol(digits, &end, 10);
  if (end == digits || *end != '\0' || value < 0 || value > 255) return false;
  *field = static_cast<int>(value);
  return true;
}

std::vector<ps_case> load_cases(std::istream& in) {
  std::vector<ps_case> cases;
  std::string line, prelude;
  expectation pending;
  for (int n = 1; std::getline(in, line); ++n) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    ps_case c{n, prelude, line, "", pending, ""};
    if (line == "@prelude" || starts_with(line, "@prelude ")) {
      prelude = line.size() > 9 ? line.substr(9) : "";
      continue;
    }
    if (starts_with(line, "@expect ")) {
      if (parse_expect(line.substr(8), &pending)) continue;
      c.fault = "unknown @expect line";
    } else if (line[0] == '@') {
      c.fault = "unknown directive";
    } else if (size_t sep = line.find(" => "); sep == std::string::npos) {
      c.fault = "no ' => ' separator";
    } else {
      c.snippet = line.substr(0, sep);
      c.expected = line.substr(sep + 4);
      while (!c.expected.empty() && c.expected.back() == ' ') c.expected.pop_back();
    }
    cases.push_back(c);
    pending = expectation{};
  }
  if (pending.exit_code || pending.signal || !pending.stderr_text.empty())
    cases.push_back({0, prelude, "@expect", "", pending, "@expect with no case after it"});
  return cases;
}

// What went wrong with one run, or "" if it is what the case expects.
std::string judge(const ps_case& c, const yv_run_result& r, const std::string& expected) {
  std::string faults;
  std::string out = normalize(r.out);
  if (out != expected) faults += "  expected: " + expected + "\n  got:      " + out + "\n";
  if (r.signal != c.expect.signal)
    faults += "  signal " + std::to_string(r.signal) + ", expected " +
              std::to_string(c.expect.signal) + "\n";
  else if (r.signal == 0 && r.exit_code != c.expect.exit_code)
    faults += "  exit status " + std::to_string(r.exit_code) + ", expected " +
              std::to_string(c.expect.exit_code) + "\n";
  bool stderr_ok = c.expect.stderr_text.empty()
                       ? r.err.empty()
                       : r.err.find(c.expect.stderr_text) != std::string::npos;
  if (!stderr_ok)
    faults += "  standard error, expected " +
              (c.expect.stderr_text.empty() ? std::string("nothing")
                                            : "to contain \"" + c.expect.stderr_text + "\"") +
              ":\n" + r.err + (r.err.empty() || r.err.back() == '\n' ? "" : "\n");
  return faults;
}

std::string run_case(const std::string& program, const ps_case& c, bool strict) {
  if (!c.fault.empty()) return "  " + c.fault + "\n";
  std::string dir = scratch_subdir();
  auto fill = [&](const std::string& text) { return replace_all(text, "@SCRATCH@", dir); };
  ps_case filled = c;
  filled.prelude = fill(c.prelude);
  filled.snippet = fill(c.snippet);
  std::string path = scratch_file("case.ps", case_program(filled));
  // Fixture files (fonts and the like) are found by name on the library path.
  // Cases read and write their own files: the restricted mode's refusals
  // have tests of their own (tests/app/untrusted_test.cpp).
  std::vector<std::string> args = {"-q", "-dUNRESTRICTED",
                                   std::string("-I") + YV_TEST_DIR + "/fixtures", path};
  if (strict) args.insert(args.begin(), "-dSTRICT");
  yv_run_result r = run_program(program, args);
  std::string faults = judge(c, r, fill(c.expected));
  remove_tree(dir);
  return faults;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = YV_BINARY;
  int arg = 1;
  if (argc > 2 && std::strcmp(argv[1], "--program") == 0) {
    program = argv[2];
    arg = 3;
  }
  if (arg + 1 != argc) {
    std::fprintf(stderr, "usage: %s [--program PATH] FILE.cases\n", argv[0]);
    return 2;
  }
  const char* file = argv[arg];
  std::ifstream in(file);
  if (!in) {
    std::fprintf(stderr, "%s: cannot read\n", file);
    return 1;
  }
  std::vector<ps_case> cases = load_cases(in);
  std::set<std::pair<std::string, std::string>> seen;
  int failed = 0;
  bool strict = std::string(file).ends_with(".strict.cases");
  for (const ps_case& c : cases) {
    std::string faults = seen.insert({c.prelude, c.snippet}).second
                             ? run_case(program, c, strict)
                             : "  the same case again (cases are named by their text)\n";
    if (faults.empty()) continue;
    ++failed;
    std::printf("FAIL %s:%d: %s\n%s", file, c.line, c.snippet.c_str(), faults.c_str());
  }
  std::printf("%s: %zu cases, %d failed\n", file, cases.size(), failed);
  if (cases.empty()) std::printf("%s: no cases\n", file);
  return failed || cases.empty() ? 1 : 0;
}
