/*
 * Checks the platform layer against the real system: the day count and clock, path name rules,
 * file enumeration and the handling of a numeric exception. The enumeration tests work in a
 * temporary directory and pass in counting memory callbacks, so a leak shows as a nonzero
 * live_blocks. The exception test runs in a child process because the expected outcome is that the
 * process ends.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(PlatformTime, DayCountFollowsTheLeapYearRule) {
  // 498 is 1992 / 4, the leap days up to and including the one in 1992, and 59 is the length of
  // January and February in a common year. In February 1992 that leap day has not come yet, so the
  // next line takes 1 off again.
  EXPECT_EQ(platform_day_count(1992, 3, 1), 1992L * 365 + 498 + 59 + 1);
  EXPECT_EQ(platform_day_count(1992, 2, 1), 1992L * 365 + 498 + 31 + 1 - 1);
  EXPECT_EQ(platform_day_count(1993, 2, 1), 1993L * 365 + 498 + 31 + 1);
  EXPECT_EQ(platform_day_count(1992, 12, 31) + 1, platform_day_count(1993, 1, 1));
  EXPECT_EQ(platform_day_count(1992, 2, 29) + 1, platform_day_count(1992, 3, 1));
}

TEST(PlatformTime, ReadsTheRealClock) {
  long days, ms;
  platform_time(&days, &ms);
  time_t now = time(nullptr);
  tm local;
  localtime_r(&now, &local);
  // tm counts years from 1900 and months from 0, while platform_day_count takes the calendar year
  // and months from 1.
  long expected = platform_day_count(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  EXPECT_LE(std::labs(days - expected), 1) << "the date may turn over between the two reads";
  EXPECT_GE(ms, 0);
  EXPECT_LT(ms, 86400000L);
}

TEST(PlatformNames, AbsoluteAndSeparator) {
  EXPECT_TRUE(platform_is_absolute("/x", 2));
  EXPECT_FALSE(platform_is_absolute("foo", 3));
  EXPECT_FALSE(platform_is_absolute("", 0));
  EXPECT_FALSE(platform_is_absolute("c:foo", 5)) << "no drive letters here";
  EXPECT_STREQ(platform_dir_separator("lib/", 4), "");
  EXPECT_STREQ(platform_dir_separator("lib", 3), "/");
  EXPECT_STREQ(platform_dir_separator("", 0), "") << "the current directory, not the root";
}

// ---- enumeration ---------------------------------------------------------------------

int live_blocks = 0;
// The callbacks get no context argument, so the count is kept in a global. It goes up here and
// down in counting_release, and 0 after an enumeration means its blocks were given back.
void* counting_allocate(unsigned count, unsigned size, const char*) {
  ++live_blocks;
  return std::malloc(static_cast<size_t>(count) * size);
}
void counting_release(void* p, unsigned, unsigned, const char*) {
  --live_blocks;
  std::free(p);
}

class Enumeration : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char tmpl[] = "/tmp/yv_enum_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    for (const char* name : {"a.ps", "b.ps", "c.txt", "long_file_name.ps"})
      std::ofstream(dir + "/" + name) << "x";
    mkdir((dir + "/d.ps").c_str(), 0755);  // a directory: never listed
    live_blocks = 0;
  }
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  // size is the room promised to the enumeration and must not exceed the 256 bytes of buffer.
  // Names are sorted at the end because a directory has no fixed order.
  std::vector<std::string> list(const std::string& pattern, unsigned size = 64) {
    std::vector<std::string> names;
    yp_file_enum* e = yp_enumerate_files(pattern.data(), static_cast<unsigned>(pattern.size()),
                                         counting_allocate, counting_release);
    EXPECT_NE(e, nullptr);
    char buffer[256];
    // A negative n ends the loop, and the enumeration is expected to have released its memory by
    // then. A result of size + 1 reports a name that did not fit; leaving the loop there abandons
    // a running enumeration, so it must be closed explicitly.
    for (int n; (n = yp_enumerate_files_next(e, buffer, size)) >= 0;) {
      if (n > static_cast<int>(size)) {
        EXPECT_EQ(n, static_cast<int>(size) + 1);
        names.push_back("<too long>");
        yp_enumerate_files_close(e);
        break;
      }
      names.emplace_back(buffer, n);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Enumeration, BareNamesOfMatchingOrdinaryFiles) {
  EXPECT_EQ(list(dir + "/*.ps"), (std::vector<std::string>{"a.ps", "b.ps", "long_file_name.ps"}));
  // d.ps fits this pattern too, but it is a directory.
  EXPECT_EQ(list(dir + "/?.*"), (std::vector<std::string>{"a.ps", "b.ps", "c.txt"}));
  EXPECT_EQ(live_blocks, 0);
}

TEST_F(Enumeration, RelativePatternListsTheCurrentDirectory) {
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  // The current directory belongs to the whole process, so the names are collected first and
  // compared after the old directory is restored.
  std::vector<std::string> names = list("c*");
  ASSERT_EQ(chdir(old), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"c.txt"}));
}

TEST_F(Enumeration, NothingMatchingEndsAtOnceAndReleasesEverything) {
  EXPECT_TRUE(list(dir + "/*.zzz").empty());
  EXPECT_TRUE(list(dir + "/missing_dir/*").empty());
  EXPECT_EQ(live_blocks, 0);
}

TEST_F(Enumeration, NameLongerThanTheBuffer) {
  // The bare name has 17 characters and the room is 5, so the reported length is 6.
  EXPECT_EQ(list(dir + "/long*", 5), (std::vector<std::string>{"<too long>"}));
  EXPECT_EQ(live_blocks, 0);
}

TEST_F(Enumeration, RootDirectory) {
  // "/" alone is the directory part; whatever is there, nothing crashes and
  // no name carries a slash.
  for (const std::string& name : list("/*", 255)) EXPECT_EQ(name.find('/'), std::string::npos);
  EXPECT_EQ(live_blocks, 0);
}

// ---- numeric exception -------------------------------------------------------------

volatile int zero = 0;
// volatile makes the program read both operands at run time, so the division cannot be worked out
// in advance.
volatile int seven = 7;

// A real hardware fault, not one a sanitizer would catch first. The
// numerator is not a constant either: 1 / x compiles to a comparison.
__attribute__((noinline, no_sanitize("undefined"))) int divide(int a, int b) { return a / b; }

TEST(PlatformInit, NumericExceptionReportsAndExits) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The block runs in a child process, so neither what platform_init sets up there nor the exit
  // reaches the other tests. It depends on a processor that traps on integer division by zero, as
  // x86 does.
  EXPECT_EXIT(
      {
        platform_init();
        volatile int result = divide(seven, zero);
        (void)result;
      },
      ::testing::ExitedWithCode(1), "^Numeric exception:\ninteger divide by zero at address 0x");
}

}  // namespace
