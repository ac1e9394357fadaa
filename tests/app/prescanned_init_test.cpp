// Start-up from the initialization files' pre-scanned form against start-up
// from their text. A copy of a file with one more byte is not the text the
// form was made from, so the program scans that copy as text: -I with such
// copies gives the text start-up to compare with.
#include <gtest/gtest.h>

#include "app/prescanned_library.h"
#include "tests/support/run_yv.h"

namespace {

const std::string lib_dir = std::string(YV_TEST_DIR) + "/../lib";

// A directory with copies of the pre-scanned library files, each with
// `extra` at its end.
std::string text_library(const std::string& extra) {
  std::string dir = scratch_subdir();
  for (const scan_prescanned_file* f = yv_prescanned_library; f->name; ++f) {
    const char* name = f->name;
    std::string text = file_contents(lib_dir + "/" + name);
    EXPECT_FALSE(text.empty()) << name;
    scratch_file(dir.substr(scratch_dir().size() + 1) + "/" + name, text + extra);
  }
  return dir;
}

// Every key of systemdict, userdict and errordict with its value's type,
// procedures in full, and the VM figures.
const char state_dump[] =
    "/show1 { exch == dup type == dup xcheck { == } { pop } ifelse } def\n"
    "systemdict { show1 } forall userdict { show1 } forall errordict { show1 } forall\n"
    "FontDirectory length == vmstatus 3 array astore ==\n";

TEST(PrescannedInit, StateAfterStartUpIsTheTextsState) {
  std::string dump = scratch_file("state_dump.ps", state_dump);
  yv_run_result from_form = run_yv({"-q", dump});
  yv_run_result from_text = run_yv({"-q", "-I" + text_library("\n"), dump});
  ASSERT_EQ(from_form.exit_code, 0) << from_form.err;
  ASSERT_EQ(from_text.exit_code, 0) << from_text.err;
  EXPECT_NE(from_form.out.find("/findfont\noperatortype\n"), std::string::npos);
  EXPECT_GT(from_form.out.size(), 10000u);
  EXPECT_EQ(from_form.out, from_text.out);
  EXPECT_EQ(from_form.err, from_text.err);
}

TEST(PrescannedInit, EmptyInputEndsQuietlyEitherWay) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-q", "-"}, {"-q", "-I" + text_library(" "), "-"}}) {
    yv_run_result r = run_yv(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

// The text is the source of truth: an edited file takes effect at once.
TEST(PrescannedInit, AnEditedInitFileIsRunAsWritten) {
  std::string dir = text_library("\n/edited_marker 42 def\n");
  yv_run_result r = run_yv({"-q", "-I" + dir, "-"}, "edited_marker ==\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "42\n");
}

}  // namespace
