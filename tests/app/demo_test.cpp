// The demo program ends on its own and draws its picture: a white 128 x 128
// page with a black ring of radius 58 round the centre and coloured rays.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "tests/support/run_yv.h"

namespace {

TEST(Demo, EndsOnItsOwnAndDrawsTheWheel) {
  std::string picture = scratch_dir() + "/demo.ppm";
  yv_run_result r =
      run_yv({"-q", "-sDEMOFILE=" + picture, std::string(YV_TEST_DIR) + "/../examples/demo.ps"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("picture: " + picture), std::string::npos) << r.out;

  std::ifstream in(picture, std::ios::binary);
  std::string ppm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string header = "P6\n# Yarvel 24 bit color image dump\n128 128\n255\n";
  ASSERT_EQ(ppm.compare(0, header.size(), header), 0) << ppm.substr(0, 60);
  ASSERT_EQ(ppm.size(), header.size() + 128 * 128 * 3);
  auto pixel = [&](int x, int y) { return ppm.substr(header.size() + (y * 128 + x) * 3, 3); };
  const std::string white(3, '\xFF'), black(3, '\0');
  EXPECT_EQ(pixel(0, 0), white);
  EXPECT_EQ(pixel(127, 127), white);
  EXPECT_EQ(pixel(64, 6), black) << "the ring, 58 above the centre";
  EXPECT_EQ(pixel(122, 64), black) << "the ring, 58 right of the centre";
  std::set<std::string> colours;
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) colours.insert(pixel(x, y));
  EXPECT_GE(colours.size(), 12u) << "white, black and the rays' colours";
}

}  // namespace
