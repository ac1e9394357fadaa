// -dSTRICT turns the font additions off: findfont knows only FontDirectory,
// font files named after the font and the fallback font; the names added
// for real fonts are not defined.
#include <gtest/gtest.h>

#include "tests/support/run_yv.h"

namespace {

TEST(StrictFonts, OnlyLevelOneFontLookup) {
  const std::string program =
      "/Helvetica findfont /FontName get ==\n"
      "[ /glyphshow /selectfont /ISOLatin1Encoding /.stdfont ] { systemdict exch known == } "
      "forall\n"
      "/Helvetica findfont pop\n"
      "{ (dejavu-type42.ps) run } stopped { $error /errorname get == } if\n";
  const std::string fixtures = std::string("-I") + YV_TEST_DIR + "/fixtures";
  yv_run_result strict = run_yv({"-q", "-dSTRICT", fixtures, "-"}, program);
  // A Type 42 font is no font in strict mode.
  EXPECT_EQ(strict.out, "/Yarvel-Fallback\nfalse\nfalse\nfalse\ntrue\n/invalidfont\n");
  // Reported once per name, however often it is asked for.
  EXPECT_EQ(strict.err, "Font Helvetica not found, using Yarvel-Fallback.\n");
  yv_run_result normal = run_yv({"-q", fixtures, "-"}, program);
  EXPECT_EQ(normal.out, "/Helvetica\ntrue\ntrue\ntrue\ntrue\n");
  EXPECT_EQ(normal.err, "");
}

}  // namespace
