// Where printed pages go, tried as a user would: one file per page with %d,
// standard output with -, the print command through a pipe, and the
// messages when the output, the scratch file or a print command is
// missing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/run_yv.h"

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// Sets an environment variable for the programs this test starts.
struct scoped_env {
  std::string name, old;
  bool had;
  scoped_env(const char* n, const std::string& value) : name(n) {
    const char* v = std::getenv(n);
    had = v != nullptr;
    if (had) old = v;
    setenv(n, value.c_str(), 1);
  }
  ~scoped_env() {
    if (had) {
      setenv(name.c_str(), old.c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

const char three_pages[] =
    "0 setgray 100 500 moveto 300 0 rlineto 0 100 rlineto -300 0 rlineto closepath fill showpage "
    "showpage 200 200 moveto 20 0 rlineto 0 20 rlineto closepath fill showpage\n";

// A new page size makes a new device: its pages continue the run's
// numbering and file instead of writing over the pages before them.
TEST(PrinterOutput, PagesAfterASizeChangeFollowTheEarlierOnes) {
  std::string ps = scratch_file("resized.ps",
                                "0 0 moveto 100 100 lineto stroke showpage\n"
                                "<< /PageSize [595 842] >> setpagedevice\n"
                                "0 0 moveto 200 200 lineto stroke showpage\n");
  std::string dir = scratch_dir() + "/resized";
  mkdir(dir.c_str(), 0755);
  yv_run_result per_page =
      run_yv({"-q", "-sDEVICE=ljet3", "-sOUTPUTFILE=" + dir + "/p-%d.pcl", ps});
  ASSERT_EQ(per_page.exit_code, 0) << per_page.err;
  std::string first = file_contents(dir + "/p-1.pcl"), second = file_contents(dir + "/p-2.pcl");
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(second.empty()) << "the second page has a file of its own";
  yv_run_result one_file = run_yv({"-q", "-sDEVICE=ljet3", "-sOUTPUTFILE=" + dir + "/all.pcl", ps});
  ASSERT_EQ(one_file.exit_code, 0) << one_file.err;
  EXPECT_EQ(file_contents(dir + "/all.pcl"), first + second) << "both pages, one after the other";
}

TEST(PrinterOutput, OneFilePerPageAndStandardOutput) {
  std::string ps = scratch_file("three.ps", three_pages);
  std::string dir = scratch_dir() + "/per_page";
  mkdir(dir.c_str(), 0755);
  yv_run_result r = run_yv({"-q", "-sDEVICE=ljet3", "-sOUTPUTFILE=" + dir + "/p-%02d.pcl", ps});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  std::string pages[3];
  for (int p = 0; p < 3; ++p) {
    pages[p] = file_contents(dir + "/p-0" + std::to_string(p + 1) + ".pcl");
    EXPECT_EQ(pages[p].substr(pages[p].size() - 9), "\033*rB\033&l0H") << p;
  }
  EXPECT_GT(pages[0].size(), pages[2].size());
  EXPECT_LT(pages[1].size(), 100u);  // the blank page
  EXPECT_FALSE(exists(dir + "/p-04.pcl"));
  // Without %d every page goes to one stream; "-" is standard output.
  yv_run_result all = run_yv({"-q", "-sDEVICE=ljet3", "-sOUTPUTFILE=-", ps});
  ASSERT_EQ(all.exit_code, 0) << all.err;
  EXPECT_EQ(all.out, pages[0] + pages[1] + pages[2]);
}

// Without -sOUTPUTFILE the pages go to lp -o raw, found on PATH.
TEST(PrinterOutput, PrintCommandThroughAPipe) {
  std::string dir = scratch_dir() + "/fake_lp";
  mkdir(dir.c_str(), 0755);
  std::string lp = dir + "/lp";
  {
    std::ofstream script(lp);
    script << "#!/bin/sh\necho \"$@\" > '" << dir << "/args'\ncat >> '" << dir << "/job'\n";
  }
  chmod(lp.c_str(), 0755);
  std::remove((dir + "/job").c_str());
  std::string ps = scratch_file("piped.ps", three_pages);
  scoped_env path("PATH", dir + ":/usr/bin:/bin");
  yv_run_result r = run_yv({"-q", "-sDEVICE=laserjet", ps});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(file_contents(dir + "/args"), "-o raw\n");
  yv_run_result file = run_yv({"-q", "-sDEVICE=laserjet", "-sOUTPUTFILE=-", ps});
  EXPECT_EQ(file_contents(dir + "/job"), file.out);
  EXPECT_GT(file.out.size(), 1000u);
  // A print command that fails is named when its pipe is closed.
  {
    std::ofstream script(lp);
    script << "#!/bin/sh\ncat > /dev/null\nexit 3\n";
  }
  yv_run_result failed = run_yv({"-q", "-sDEVICE=laserjet", ps});
  EXPECT_EQ(failed.err, "yv: the output command failed: lp -o raw\n");
}

TEST(PrinterOutput, NoOutputAndNoPrintCommand) {
  std::string ps = scratch_file("nowhere.ps", three_pages);
  scoped_env path("PATH", "/nonexistent");
  yv_run_result r = run_yv({"-q", "-sDEVICE=ljet2p", ps});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "yv: no print command (lp or lpr) found: name the output with -sOUTPUTFILE=NAME\n");
}

TEST(PrinterOutput, OutputThatCannotBeWritten) {
  std::string ps = scratch_file("unwritable.ps", three_pages);
  {  // A file that cannot be created: named in one line, nothing left.
    std::string out = scratch_dir() + "/no_such_dir/page.pcl";
    yv_run_result r = run_yv({"-q", "-sDEVICE=ljet2p", "-sOUTPUTFILE=" + out, ps});
    EXPECT_NE(r.err.find("yv: cannot create the output file " + out + "\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Error: /ioerror in --copypage--"), std::string::npos) << r.out;
    EXPECT_FALSE(exists(out));
  }
  {  // A device that is full: the write fails, and the device stays.
    yv_run_result r = run_yv({"-q", "-sDEVICE=ljet2p", "-sOUTPUTFILE=/dev/full", ps});
    EXPECT_NE(r.err.find("yv: cannot write the output file /dev/full\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.out.find("Error: /ioerror in --copypage--"), std::string::npos) << r.out;
    struct stat st;
    ASSERT_EQ(stat("/dev/full", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
  }
}

// The scratch file lives in TMPDIR and is gone when the program ends; a
// TMPDIR where no file can be made stops the device with a message.
TEST(PrinterOutput, ScratchFileInTmpdir) {
  std::string ps = scratch_file("scratch.ps", three_pages);
  std::string tmp = scratch_dir() + "/tmpdir";
  mkdir(tmp.c_str(), 0755);
  {
    scoped_env env("TMPDIR", tmp);
    yv_run_result r = run_yv({"-q", "-sDEVICE=ljet2p", "-sOUTPUTFILE=/dev/null", ps});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(rmdir(tmp.c_str()), 0) << "a scratch file was left in " << tmp;
  }
  scoped_env env("TMPDIR", scratch_dir() + "/missing_tmpdir");
  yv_run_result r = run_yv({"-q", "-sDEVICE=ljet2p", "-sOUTPUTFILE=/dev/null", ps});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(
      r.err.rfind(
          "yv: could not open the scratch file " + scratch_dir() + "/missing_tmpdir/yv_clist_", 0),
      0u)
      << r.err;
}

}  // namespace
