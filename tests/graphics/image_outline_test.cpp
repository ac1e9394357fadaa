// Bitmaps traced into charstrings, decoded back into numbers and command
// names. The current matrix is 1 / (4 x height), so that output units are
// the tracer's grid units (4 per pixel).
#include "graphics/image_outline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "graphics/matrix.h"
#include "interp/errors.h"
#include "tests/graphics/gfx_fixture.h"

namespace {

// Reads unencrypted Type 1 charstring bytes. A first byte of 32 or more starts a number and fixes
// its length; a smaller one is a command.
std::string decode(const uint8_t* p, int n) {
  std::string out;
  auto add = [&out](const std::string& t) { out += (out.empty() ? "" : " ") + t; };
  for (int i = 0; i < n;) {
    int v = p[i++];
    if (v >= 32) {
      int num;
      if (v <= 246) {
        // One byte covers -107 to 107: 139 is 0 and 246 is 107.
        num = v - 139;
      } else if (v <= 250) {
        // Two bytes continue from 108, coded 247 0, up to 1131, coded 250 255: 3 * 256 + 255 +
        // 108. The next branch mirrors this for negative numbers.
        num = (v - 247) * 256 + p[i++] + 108;
      } else if (v <= 254) {
        num = -((v - 251) * 256 + p[i++] + 108);
      } else {
        // After 255 come four bytes, highest first: 0 0 4 108 is 1132.
        num = static_cast<int32_t>(p[i] << 24 | p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3]);
        i += 4;
      }
      add(std::to_string(num));
      continue;
    }
    const char* names[32] = {};
    names[4] = "vmoveto", names[5] = "rlineto", names[6] = "hlineto", names[7] = "vlineto";
    names[9] = "closepath", names[13] = "hsbw", names[14] = "endchar", names[21] = "rmoveto";
    names[22] = "hmoveto";
    // 12 is a prefix, and the byte after it selects the command.
    if (v == 12) {
      add(p[i++] == 7 ? "sbw" : "escape?");
    } else {
      add(names[v] ? names[v] : "?");
    }
  }
  return out;
}

class ImageOutlineTest : public gfx_test::GraphicsTest {
 protected:
  std::string trace(const std::vector<uint8_t>& bits, int w, int h, double wx = 1, double wy = 0,
                    double ox = 0, double oy = 0) {
    yv_matrix m = yv_identity_matrix;
    yv_make_scaling(1.0 / (4 * h), 1.0 / (4 * h), &m);
    yv_setmatrix(pgs, &m);
    uint8_t out[400];
    int n = yv_image_to_outline(pgs, bits.data(), w, h, wx, wy, ox, oy, out, sizeof out);
    // An error becomes text such as E followed by the code, so a failed trace shows up in the
    // string comparison.
    if (n < 0) return "E" + std::to_string(n);
    return decode(out, n);
  }
};

TEST_F(ImageOutlineTest, AnEmptyBitmapGivesTheHeaderOnly) {
  EXPECT_EQ(trace({0}, 1, 1), "4 4 hsbw endchar");
  // hsbw has room for a horizontal width only, so a vertical width calls for sbw with four
  // operands.
  EXPECT_EQ(trace({0}, 1, 1, 1, 1), "4 0 4 4 sbw endchar");
}

TEST_F(ImageOutlineTest, OnePixelIsAnOctagonWithOneUnitBevels) {
  // Seven segments are written and closepath draws the eighth, from (3, -4) back to (1, -4).
  EXPECT_EQ(trace({0x80}, 1, 1),
            "0 4 hsbw 1 -4 rmoveto -1 1 rlineto 2 vlineto 1 1 rlineto 2 hlineto 1 -1 rlineto "
            "-2 vlineto -1 -1 rlineto closepath endchar");
}

TEST_F(ImageOutlineTest, NeighboursShareStraightEdges) {
  // Two pixels side by side: the top edge is one line of 6 units.
  EXPECT_EQ(trace({0xC0}, 2, 1),
            "0 4 hsbw 5 -4 rmoveto -4 hlineto -1 1 rlineto 2 vlineto 1 1 rlineto 6 hlineto "
            "1 -1 rlineto -2 vlineto -1 -1 rlineto closepath endchar");
  // Two separate pixels are two contours, the right one first.
  std::string two = trace({0xA0}, 3, 1);
  size_t first = two.find("closepath");
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(two.find("closepath", first + 1), std::string::npos);
  // The right pixel begins at 2 * 4 = 8 and its bevel adds 1, hence 9. The side bearing stays 0
  // because of the left pixel.
  EXPECT_EQ(two.rfind("0 4 hsbw 9 -4 rmoveto", 0), 0u);  // the right one, grid column 3
}

TEST_F(ImageOutlineTest, NumbersUseTheShortestCharstringForm) {
  const struct {
    // Widths are multiplied by 4 and land where the coded length changes: 26.75 gives 107, the
    // last one-byte value, 27 the first of two bytes and 283 the first of five.
    double wx;
    const char* width;
  } cases[] = {{26.75, "107"}, {27, "108"}, {-27, "-108"}, {283, "1132"}, {-283, "-1132"}};
  for (const auto& c : cases) {
    EXPECT_EQ(trace({0}, 1, 1, c.wx), std::string("4 ") + c.width + " hsbw endchar") << c.wx;
  }
}

TEST_F(ImageOutlineTest, AFullOutputOrASingularMatrixFails) {
  yv_matrix m = yv_identity_matrix;
  yv_setmatrix(pgs, &m);
  uint8_t bits[1] = {0x80}, out[8];
  // The one-pixel outline above has eleven commands before its numbers are counted, so 8 bytes
  // cannot hold it.
  EXPECT_EQ(yv_image_to_outline(pgs, bits, 1, 1, 1, 0, 0, 0, out, sizeof out), e_limitcheck);
  yv_make_scaling(0, 1, &m);
  yv_setmatrix(pgs, &m);
  uint8_t big[64];
  // An x scale of 0 leaves the matrix without an inverse. The larger buffer rules out lack of room
  // as the cause.
  EXPECT_EQ(yv_image_to_outline(pgs, bits, 1, 1, 1, 0, 0, 0, big, sizeof big), e_undefinedresult);
}

}  // namespace
