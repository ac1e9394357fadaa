// PostScript-level cases: every tests/ps/*.cases file holds lines of the form
//
//   snippet => expected
//
// Each snippet runs in a fresh `yv -q` (with tests/fixtures on the library
// path) inside `stopped`. The output is what
// the snippet prints, then "ERR:name" if it raised an error, then the
// operand stack from the bottom in `==` form; lines are joined by single
// spaces. Lines starting with # are comments.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_yv.h"

namespace {

struct ps_case {
  std::string file;
  int line;
  std::string snippet;
  std::string expected;
};

std::string ps_string_escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string case_program(const std::string& snippet) {
  return "(" + ps_string_escape(snippet) +
         ") cvx stopped { (ERR:) print $error /errorname get = } if\n"
         "count { count -1 roll == } repeat\n";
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

std::vector<ps_case> load_cases() {
  std::vector<ps_case> cases;
  std::string dir = std::string(YV_TEST_DIR) + "/ps";
  DIR* d = opendir(dir.c_str());
  if (!d) return cases;
  std::vector<std::string> files;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 6 && name.substr(name.size() - 6) == ".cases") files.push_back(name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  for (const std::string& name : files) {
    std::ifstream in(dir + "/" + name);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty() || line[0] == '#') continue;
      size_t sep = line.find(" => ");
      if (sep == std::string::npos) {
        cases.push_back({name, n, line, "<missing ' => ' separator>"});
        continue;
      }
      std::string expected = line.substr(sep + 4);
      while (!expected.empty() && expected.back() == ' ') expected.pop_back();
      cases.push_back({name, n, line.substr(0, sep), expected});
    }
  }
  return cases;
}

// Shown in failure messages instead of the object's bytes.
void PrintTo(const ps_case& c, std::ostream* os) { *os << c.file << ":" << c.line; }

class PsCases : public ::testing::TestWithParam<ps_case> {};

TEST_P(PsCases, Output) {
  const ps_case& c = GetParam();
  std::string path = scratch_file("case.ps", case_program(c.snippet));
  // Fixture files (fonts and the like) are found by name on the library path.
  yv_run_result r =
      run_yv({"-q", "-dUNRESTRICTED", std::string("-I") + YV_TEST_DIR + "/fixtures", path});
  EXPECT_EQ(normalize(r.out), c.expected)
      << c.file << ":" << c.line << ": " << c.snippet << "\nexit " << r.exit_code
      << "\nstderr: " << r.err;
}

std::string case_name(const ::testing::TestParamInfo<ps_case>& info) {
  std::string name = info.param.file.substr(0, info.param.file.size() - 6) + "_" +
                     std::to_string(info.param.line);
  for (char& ch : name)
    if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, PsCases, ::testing::ValuesIn(load_cases()), case_name);

}  // namespace
