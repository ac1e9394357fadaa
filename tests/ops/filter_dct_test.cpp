// DCTDecode through the built program: a JPEG made here with libjpeg is read
// back from a string and from the executed file itself, whose PostScript
// goes on after the JPEG data.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>

#include "tests/support/run_yv.h"

namespace {

constexpr int width = 16, height = 8;

uint8_t sample(int x, int y) { return static_cast<uint8_t>(x * 16 + y * 2); }

std::string gray_jpeg() {
  jpeg_compress_struct info;
  jpeg_error_mgr errors;
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = width;
  info.image_height = height;
  info.input_components = 1;
  info.in_color_space = JCS_GRAYSCALE;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(width);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[x] = sample(x, y);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string data(reinterpret_cast<char*>(out), size);
  std::free(out);
  return data;
}

std::string hex(const std::string& bytes) {
  std::string s;
  char b[3];
  for (unsigned char c : bytes) {
    std::snprintf(b, sizeof b, "%02x", c);
    s += b;
  }
  return s;
}

// The printed sample values, one a line, compared with what was encoded.
void expect_samples(const std::string& out, size_t lines_after) {
  std::istringstream in(out);
  std::vector<int> got;
  std::string line;
  while (got.size() < width * height && std::getline(in, line)) got.push_back(std::stoi(line));
  ASSERT_EQ(got.size(), size_t{width * height}) << out;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      EXPECT_NEAR(got[y * width + x], sample(x, y), 3) << x << "," << y;
  size_t rest = 0;
  while (std::getline(in, line)) ++rest;
  EXPECT_EQ(rest, lines_after) << out;
}

const char print_samples[] = " 200 string readstring pop { = } forall\n";

TEST(DctFilter, DecodesAJpegString) {
  std::string path =
      scratch_file("dct_string.ps", "<" + hex(gray_jpeg()) + "> /DCTDecode filter" + print_samples);
  yv_run_result r = run_yv({"-q", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_samples(r.out, 0);
}

TEST(DctFilter, ReadsNoFurtherThanTheJpegInTheExecutedFile) {
  std::string path =
      scratch_file("dct_file.ps", "currentfile /DCTDecode filter 200 string readstring\n" +
                                      gray_jpeg() + "\npop { = } forall (after) =\n");
  yv_run_result r = run_yv({"-q", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  expect_samples(r.out, 1);
  EXPECT_NE(r.out.find("after\n"), std::string::npos) << r.out;
}

TEST(DctFilter, BadDataEndsTheDataInsteadOfCrashing) {
  std::string path = scratch_file("dct_bad.ps",
                                  "<ffd8ffe000104a46> /DCTDecode filter 10 string "
                                  "readstring exch length = =\n");
  yv_run_result r = run_yv({"-q", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "0\nfalse\n");
}

// The program ends with the decoder half way: its memory goes back at exit
// (the sanitizer build checks for leaks).
TEST(DctFilter, AFilterLeftHalfReadEndsCleanly) {
  std::string path = scratch_file("dct_half.ps", "<" + hex(gray_jpeg()) +
                                                     "> /DCTDecode filter 10 string readstring "
                                                     "exch length = =\n");
  yv_run_result r = run_yv({"-q", path});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "10\ntrue\n");
}

}  // namespace
