// The demo program ends on its own and draws its picture on the page: a
// white letter page with a black ring of radius 116 points round its centre,
// coloured rays inside and a line of text.
#include <gtest/gtest.h>
#include <png.h>

#include <set>
#include <string>
#include <vector>

#include "tests/support/run_yv.h"

namespace {

TEST(Demo, EndsOnItsOwnAndDrawsTheWheel) {
  std::string picture = scratch_dir() + "/demo.png";
  yv_run_result r = run_yv({"-q", "-sDEVICE=png", "-sOUTPUTFILE=" + picture,
                            std::string(YV_TEST_DIR) + "/../examples/demo.ps"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("picture: " + picture), std::string::npos) << r.out;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, picture.c_str())) << picture;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  ASSERT_EQ(image.width, 612u);
  ASSERT_EQ(image.height, 792u);
  auto pixel = [&](int x, int y) {
    const uint8_t* p = &rgb[(y * 612 + x) * 3];
    return std::string(reinterpret_cast<const char*>(p), 3);
  };
  const std::string white(3, '\xFF'), black(3, '\0');
  EXPECT_EQ(pixel(0, 0), white);
  EXPECT_EQ(pixel(611, 791), white);
  EXPECT_EQ(pixel(306, 280), black) << "the ring, 116 above the centre";
  EXPECT_EQ(pixel(422, 396), black) << "the ring, 116 right of the centre";
  std::set<std::string> colours;
  for (int y = 280; y < 512; ++y)
    for (int x = 190; x < 422; ++x) colours.insert(pixel(x, y));
  EXPECT_GE(colours.size(), 12u) << "white, black and the rays' colours";
}

}  // namespace
