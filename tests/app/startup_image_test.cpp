// Start-up from the program's image of the initialized VM (`yv -q`, the
// library files as built) against the initialization file run whole. A
// copy of a library file with one more byte is not the text the image was
// made from, so -I with such copies gives the whole run to compare with.
#include <gtest/gtest.h>

#include "app/prescanned_library.h"
#include "tests/support/run_yv.h"

namespace {

const std::string lib_dir = std::string(YV_TEST_DIR) + "/../lib";

// A directory with a copy of each library file named, `extra` at its end.
std::string edited_library(const std::vector<std::string>& names, const std::string& extra) {
  std::string dir = scratch_subdir();
  for (const std::string& name : names) {
    std::string text = file_contents(lib_dir + "/" + name);
    EXPECT_FALSE(text.empty()) << name;
    scratch_file(dir.substr(scratch_dir().size() + 1) + "/" + name, text + extra);
  }
  return dir;
}

std::vector<std::string> library_names() {
  std::vector<std::string> names;
  for (const scan_prescanned_file* f = yv_prescanned_library; f->name; ++f)
    names.emplace_back(f->name);
  return names;
}

// The dictionaries the initialization makes, key by key in the order
// forall gives them, with each value's type (procedures in full), the VM
// figures, the dictionary stack and the graphics state it leaves.
const char state_dump[] =
    "/show1 { exch == dup type == dup xcheck { == } { pop } ifelse } def\n"
    "[ systemdict userdict errordict statusdict serverdict $error globaldict FontDirectory ]\n"
    "{ (--) = { show1 } forall } forall\n"
    "vmstatus 3 array astore == countdictstack == currentdict userdict eq ==\n"
    "currenttransfer == currentscreen 3 array astore == matrix currentmatrix ==\n"
    "currentdevice devicename ==\n"
    "/FOO where { pop FOO == } if\n";

// The -d, -s and -q definitions before the first file are entered at the
// file's start-here line on both paths.
TEST(StartupImage, StateIsTheWholeRunsState) {
  std::string dump = scratch_file("state_dump.ps", state_dump);
  std::string whole = "-I" + edited_library(library_names(), "\n");
  std::string pages = scratch_dir() + "/image-%d.pgm";
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"-q"},
           {"-q", "-sOUTPUTFILE=/dev/null", "-sDEVICE=pgm"},
           {"-q", "-sDEVICE=pgm", "-dDEVICERESOLUTION=50", "-dNOPAUSE", "-sOUTPUTFILE=" + pages},
           {"-q", "-dFOO=(x)"},
           {"-dFOO=1", "-q", "-dBAR=/z", "-dFOO=(y)"},
           {},
       }) {
    std::vector<std::string> imaged = args, unimaged = args;
    imaged.push_back(dump);
    unimaged.insert(unimaged.begin(), whole);
    unimaged.push_back(dump);
    yv_run_result from_image = run_yv(imaged);
    yv_run_result from_text = run_yv(unimaged);
    ASSERT_EQ(from_image.exit_code, 0) << from_image.err;
    ASSERT_EQ(from_text.exit_code, 0) << from_text.err;
    EXPECT_NE(from_image.out.find("/findfont\noperatortype\n"), std::string::npos);
    EXPECT_EQ(from_image.out, from_text.out) << (args.empty() ? "" : args.back());
    EXPECT_EQ(from_image.err, from_text.err);
  }
}

// Each library file is the source of truth, whichever part of the start-up
// runs it: an edit of any one of them takes effect.
TEST(StartupImage, AnEditedLibraryFileIsRunAsWritten) {
  for (const std::string& name : library_names()) {
    std::string dir = edited_library({name}, "\nuserdict /edited_marker 42 put\n");
    yv_run_result r = run_yv({"-q", "-I" + dir, "-"}, "edited_marker ==\n");
    EXPECT_EQ(r.exit_code, 0) << name << ": " << r.err;
    EXPECT_EQ(r.out, "42\n") << name;
  }
}

// What the second part of the initialization file reads still takes
// effect after a start from the image: the banner without -q, the device.
TEST(StartupImage, TheSwitchesStillCount) {
  yv_run_result banner = run_yv({"-"}, "");
  EXPECT_EQ(banner.exit_code, 0) << banner.err;
  EXPECT_EQ(banner.out.rfind("Yarvel 0.1.0\n", 0), 0u) << banner.out;
  yv_run_result device =
      run_yv({"-q", "-sDEVICE=pbm", "-sOUTPUTFILE=/dev/null", "-"}, "currentdevice devicename =\n");
  EXPECT_EQ(device.out, "pbm\n") << device.err;
}

// A definition before the first file is entered after the bring-up and the
// file's first part; one of a name they define stays theirs, as when they
// came after it. The document reads the last of two of the same name.
TEST(StartupImage, ADefinitionOfTheStartUpsOwnNameStaysItsOwn) {
  yv_run_result r = run_yv(
      {"-q", "-dput=3", "-d.stdinterminal=true", "-sfindfont=x", "-dFOO=1", "-sFOO=two", "-"},
      "/put load type == .stdinterminal == /findfont load type == FOO ==\n");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "operatortype\nfalse\noperatortype\n(two)\n");
}

// An initialization file of the user's own, with no start-here line, has
// the definitions from its first line, as before there was an image.
TEST(StartupImage, AnInitializationFileWithoutTheStartHereLineGetsTheDefinitions) {
  std::string dir = scratch_subdir();
  scratch_file(dir.substr(scratch_dir().size() + 1) + "/yv_init.ps",
               "FOO print\n"
               "/start { FOO print .stdinterminal { (t) } { (f) } ifelse print } def\n");
  yv_run_result r = run_yv({"-I" + dir, "-dFOO=(x)"}, "");
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "xxf");
}

// The fallback font's record belongs to the graphics library, which each
// start makes afresh: showing with it works as after the whole run.
TEST(StartupImage, TheFallbackFontShows) {
  const char text[] =
      "/Yarvel-Fallback findfont 30 scalefont setfont (AB) stringwidth pop ==\n"
      "0 0 moveto (AB C) show currentpoint pop ==\n";
  std::string whole = "-I" + edited_library(library_names(), "\n");
  yv_run_result from_image = run_yv({"-q", "-"}, text);
  yv_run_result from_text = run_yv({"-q", whole, "-"}, text);
  EXPECT_EQ(from_image.exit_code, 0) << from_image.err;
  EXPECT_EQ(from_image.out, "36.0\n72.0\n");
  EXPECT_EQ(from_image.out, from_text.out);
}

}  // namespace
