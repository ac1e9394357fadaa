// Text from an installed font, rendered by yv's own rasterizer, against
// FreeType's rendering of the same glyphs: the ink must agree within a
// small tolerance, in amount and in place.
//
// yv draws Helvetica through Liberation Sans, whose advances equal the
// standard widths for the letters used, so no glyph is rescaled and the two
// renderings can be laid over each other: both place every glyph at its
// pen position rounded to a whole pixel, 72 pixels to the em, unhinted.
#include <ft2build.h>
#include <gtest/gtest.h>
#include FT_FREETYPE_H

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/system_fonts.h"
#include "tests/support/run_yv.h"

namespace {

constexpr int width = 400, height = 100, baseline = 70, pen_start = 10, em_pixels = 72;
const char* const word = "Hamburg";

using bitmap = std::vector<uint8_t>;  // one byte per pixel, 1 = ink

// A P4 file (its comment line skipped) as one byte per pixel.
bool read_pbm(const std::string& path, bitmap* out) {
  std::ifstream in(path, std::ios::binary);
  std::string magic, comment;
  int w = 0, h = 0;
  in >> magic >> std::ws;
  if (in.peek() == '#') std::getline(in, comment);
  in >> w >> h;
  in.get();
  if (magic != "P4" || w != width || h != height) return false;
  const int row = (w + 7) / 8;
  std::vector<char> bytes(static_cast<size_t>(row) * h);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out->assign(static_cast<size_t>(w) * h, 0);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      (*out)[y * w + x] = (static_cast<uint8_t>(bytes[y * row + x / 8]) >> (7 - x % 8)) & 1;
  return true;
}

bitmap render_with_yv() {
  std::ostringstream ps;
  ps << "/dev [1 0 0 -1 0 " << height << "] " << width << " " << height
     << " [1 setgray currentyvcolor 0 setgray currentyvcolor] makeimagedevice def\n"
        "dev setdevice erasepage\n"
        "/Helvetica findfont "
     << em_pixels << " scalefont setfont " << pen_start << " " << height - baseline << " moveto ("
     << word << ") show\n";
  const std::string out = scratch_dir() + "/ft_ink.pbm";
  ps << "(" << out << ") (w) file dup dev writeppmfile closefile\n";
  yv_run_result r =
      run_yv({"-q", "-sWRITEPATH=" + scratch_dir(), scratch_file("ft_ink.ps", ps.str())});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  bitmap b;
  EXPECT_TRUE(read_pbm(out, &b));
  return b;
}

bitmap render_with_freetype(const char* path, int index) {
  bitmap b(static_cast<size_t>(width) * height, 0);
  FT_Library lib;
  FT_Face face;
  if (FT_Init_FreeType(&lib) != 0) return b;
  EXPECT_EQ(FT_New_Face(lib, path, index, &face), 0);
  FT_Set_Pixel_Sizes(face, em_pixels, em_pixels);
  double pen = pen_start;
  for (const char* c = word; *c; ++c) {
    EXPECT_EQ(FT_Load_Char(face, static_cast<unsigned char>(*c),
                           FT_LOAD_NO_HINTING | FT_LOAD_TARGET_MONO | FT_LOAD_RENDER),
              0);
    const FT_Bitmap& g = face->glyph->bitmap;
    const int ox = static_cast<int>(std::floor(pen + 0.5)) + face->glyph->bitmap_left;
    const int oy = baseline - face->glyph->bitmap_top;
    for (unsigned y = 0; y < g.rows; ++y)
      for (unsigned x = 0; x < g.width; ++x) {
        const int px = ox + static_cast<int>(x), py = oy + static_cast<int>(y);
        if (px < 0 || py < 0 || px >= width || py >= height) continue;
        if ((g.buffer[y * g.pitch + x / 8] >> (7 - x % 8)) & 1) b[py * width + px] = 1;
      }
    pen += face->glyph->linearHoriAdvance / 65536.0;
  }
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return b;
}

TEST(FtInk, InstalledFontMatchesFreeTypesRendering) {
  yp_font_file file;
  ASSERT_TRUE(yp_find_font_by_family("Liberation Sans", false, false, &file))
      << "fonts-liberation is not installed";
  const bitmap ours = render_with_yv();
  const bitmap theirs = render_with_freetype(file.path, file.index);
  long ink_ours = 0, ink_theirs = 0, differing = 0;
  for (size_t i = 0; i < ours.size(); ++i) {
    ink_ours += ours[i];
    ink_theirs += theirs[i];
    differing += ours[i] != theirs[i];
  }
  ASSERT_GT(ink_theirs, 2000);  // the word is there at all
  EXPECT_LT(std::abs(ink_ours - ink_theirs), ink_theirs * 3 / 100)
      << "ink " << ink_ours << " against " << ink_theirs;
  // Pixels on the edges may fall either way; the shapes must coincide.
  EXPECT_LT(differing, ink_theirs * 8 / 100) << differing << " pixels differ";
}

}  // namespace
