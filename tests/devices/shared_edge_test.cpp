// Fills that share an edge: a pixel whose centre lies on the shared edge
// belongs to one of them, whatever y values the two fills' trapezoids begin
// and end at. A grid of jittered quadrilaterals, each filled on its own,
// must leave no pixel of its inside unpainted.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/devices/page_files.h"
#include "tests/support/run_yv.h"

namespace {

constexpr int cells = 40;
constexpr double step = 9.0, jitter = 3.0, origin = 20.0;  // points

// The grid's corners, jittered from a fixed seed; each cell filled alone.
std::string jittered_grid(unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> shift(-jitter, jitter);
  std::vector<double> xs((cells + 1) * (cells + 1)), ys(xs.size());
  for (int j = 0; j <= cells; ++j)
    for (int i = 0; i <= cells; ++i) {
      xs[j * (cells + 1) + i] = origin + i * step + shift(rng);
      ys[j * (cells + 1) + i] = origin + j * step + shift(rng);
    }
  std::string doc = "%!PS\n0 setgray\n";
  char line[200];
  for (int j = 0; j < cells; ++j)
    for (int i = 0; i < cells; ++i) {
      int a = j * (cells + 1) + i, b = a + 1, c = a + cells + 2, d = a + cells + 1;
      std::snprintf(line, sizeof line,
                    "%.3f %.3f moveto %.3f %.3f lineto %.3f %.3f lineto %.3f %.3f lineto "
                    "closepath fill\n",
                    xs[a], ys[a], xs[b], ys[b], xs[c], ys[c], xs[d], ys[d]);
      doc += line;
    }
  return doc + "showpage\n";
}

TEST(SharedEdges, JitteredGridLeavesNoPixelUnpainted) {
  for (unsigned seed : {1u, 2u, 3u})
    for (int dpi : {50, 72, 150}) {
      std::string name = "grid_" + std::to_string(seed) + "_" + std::to_string(dpi);
      std::string doc = scratch_file(name + ".ps", jittered_grid(seed));
      std::string out = scratch_dir() + "/" + name + ".pgm";
      yv_run_result r = run_yv({"-q", "-sDEVICE=pgm", "-dDEVICERESOLUTION=" + std::to_string(dpi),
                                "-sOUTPUTFILE=" + out, doc});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      page_file f = read_page_file(out);
      ASSERT_EQ(f.error, "") << name;
      // Inside the jittered border every pixel is covered by some cell.
      const double px = dpi / 72.0;
      int lo = static_cast<int>((origin + jitter) * px) + 1;
      int hi = static_cast<int>((origin + cells * step - jitter) * px) - 1;
      int unpainted = 0;
      for (int y = f.height - hi; y < f.height - lo; ++y)
        for (int x = lo; x < hi; ++x) unpainted += f.rgb[3 * (y * f.width + x)] != 0;
      EXPECT_EQ(unpainted, 0) << name;
    }
}

}  // namespace
