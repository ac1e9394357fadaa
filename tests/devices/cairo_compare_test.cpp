// Rendering checked against an independent renderer: the scenes of
// cairo_scenes.py drawn by yv and by cairo (python3-cairo, no antialiasing)
// and compared by the intersection over union of their ink.
//
// The threshold. Scenes are drawn at 2 device pixels per point and no shape
// is thinner than 12 points, so the ink is large against its outline. Two
// correct renderers without antialiasing differ only along the outline: by
// the rule that decides a pixel whose centre lies near an edge, and where a
// curve is flattened (yv flattens to within 1 device pixel, cairo to 0.1).
// A one-pixel band along every outline of the thinnest scene (the ring of
// arc_stroke) is under 4% of its ink, so correct drawing scores above 0.95
// (measured: 0.976 and above). Each scene also has a variant, the same
// geometry with the checked feature changed (the other fill rule, cap,
// join, arc direction, no dash, no rotation, ...); the test requires every
// variant to score below the threshold (measured: 0.90 and below), so that
// each of those faults would fail it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/devices/page_files.h"
#include "tests/support/run_yv.h"

namespace {

constexpr double threshold = 0.95;
constexpr int pixels = 400;  // 200 points at 144 dpi

// The first python3 that has cairo, or "".
std::string cairo_python() {
  for (const char* python : {"python3", "/usr/bin/python3"}) {
    std::string cmd = std::string(python) + " -c 'import cairo' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) == 0) return python;
  }
  return "";
}

std::vector<bool> ink(const page_file& f) {
  std::vector<bool> mask(f.rgb.size() / 3);
  for (size_t i = 0; i < mask.size(); ++i) mask[i] = f.rgb[3 * i + 1] < 128;
  return mask;
}

double intersection_over_union(const std::vector<bool>& a, const std::vector<bool>& b) {
  long both = 0, either = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  return either ? static_cast<double>(both) / either : 1.0;
}

TEST(CairoComparison, ScenesMatchCairoAndNotTheirVariants) {
  std::string python = cairo_python();
  if (python.empty()) GTEST_SKIP() << "python3-cairo is missing (apt-get install python3-cairo)";
  const std::string script = std::string(YV_TEST_DIR) + "/devices/cairo_scenes.py";
  const std::string dir = scratch_dir();
  const std::string list = dir + "/scenes.txt";
  ASSERT_EQ(std::system((python + " " + script + " list >" + list).c_str()), 0);
  std::ifstream names(list);
  std::string scene;
  int compared = 0;
  while (std::getline(names, scene)) {
    std::string base = dir + "/scene_" + scene;
    std::string cairo_cmd = python + " " + script + " cairo " + scene + " ";
    std::string size = " " + std::to_string(pixels) + " ";
    ASSERT_EQ(std::system((python + " " + script + " ps " + scene + " >" + base + ".ps").c_str()),
              0);
    ASSERT_EQ(std::system((cairo_cmd + "same" + size + base + "-cairo.png").c_str()), 0);
    ASSERT_EQ(std::system((cairo_cmd + "variant" + size + base + "-variant.png").c_str()), 0);
    yv_run_result r = run_yv({"-q", "-sDEVICE=png-gray", "-dDEVICERESOLUTION=144",
                              "-g" + std::to_string(pixels) + "x" + std::to_string(pixels),
                              "-sOUTPUTFILE=" + base + "-yv.png", base + ".ps"});
    ASSERT_EQ(r.exit_code, 0) << scene << r.err;
    page_file yv = read_page_file(base + "-yv.png");
    page_file cairo = read_page_file(base + "-cairo.png");
    page_file variant = read_page_file(base + "-variant.png");
    ASSERT_EQ(yv.error + cairo.error + variant.error, "") << scene;
    ASSERT_EQ(yv.width, cairo.width) << scene;
    std::vector<bool> ours = ink(yv);
    double same = intersection_over_union(ours, ink(cairo));
    double other = intersection_over_union(ours, ink(variant));
    EXPECT_GE(same, threshold) << scene;
    EXPECT_LT(other, threshold) << scene << ": the variant is not told apart";
    std::printf("%-14s IoU %.4f, variant %.4f\n", scene.c_str(), same, other);
    ++compared;
  }
  EXPECT_GE(compared, 20);
}

// Anti-aliased: a circle drawn by yv -dANTIALIAS and by cairo with its
// default antialiasing, compared level by level over the pixels that
// either draws in a gray (the outline; elsewhere both are plain black or
// white). Two circles: the disc scene, a 720-gon that both renderers cover
// alike (measured 0.35 levels on average), and the circle scene drawn with
// arc, against cairo drawing the four quarter-circle curves that arc makes
// followed closely by lines: this measures how far yv's flattening leaves
// the curve (measured 1.2 levels; 40 with the flatness of the pixel rule).
// cairo's own arc is no reference for this: its flattening leaves the
// circle by 4.5 levels, and the quarter curves with their 0.55 factor lie
// up to 0.12% of the radius inside the circle (18 levels here). The same
// shape one pixel smaller must not pass.
double mean_edge_difference(const page_file& a, const page_file& b) {
  long sum = 0, count = 0;
  for (size_t i = 1; i < a.rgb.size() && i < b.rgb.size(); i += 3) {
    int u = a.rgb[i], v = b.rgb[i];
    if ((u == 0 || u == 255) && (v == 0 || v == 255)) continue;
    sum += std::abs(u - v);
    ++count;
  }
  return count ? static_cast<double>(sum) / count : 255.0;
}

TEST(CairoComparison, AntialiasedCirclesMatchCairo) {
  std::string python = cairo_python();
  if (python.empty()) GTEST_SKIP() << "python3-cairo is missing (apt-get install python3-cairo)";
  const std::string script = std::string(YV_TEST_DIR) + "/devices/cairo_scenes.py";
  const std::string size = " " + std::to_string(pixels) + " ";
  const std::vector<std::string> render = {
      "-q", "-sDEVICE=png-gray", "-dANTIALIAS", "-dDEVICERESOLUTION=144",
      "-g" + std::to_string(pixels) + "x" + std::to_string(pixels)};
  for (const std::string scene : {"disc", "circle"}) {
    const std::string base = scratch_dir() + "/aa_" + scene;
    ASSERT_EQ(std::system((python + " " + script + " ps " + scene + " >" + base + ".ps").c_str()),
              0);
    const std::string mode = scene == "circle" ? " cairo-aa-quarters " : " cairo-aa ";
    ASSERT_EQ(
        std::system((python + " " + script + mode + scene + size + base + "-cairo.png").c_str()),
        0);
    std::string smaller = base + "-smaller.ps";
    ASSERT_EQ(std::system(("sed 's/^0 setgray$/0 setgray 101.3 98.7 translate 0.9938 dup scale "
                           "-101.3 -98.7 translate/' " +
                           base + ".ps >" + smaller)
                              .c_str()),
              0);
    for (const std::string& ps : {base + ".ps", smaller}) {
      std::vector<std::string> args = render;
      args.push_back("-sOUTPUTFILE=" + ps + ".png");
      args.push_back(ps);
      yv_run_result r = run_yv(args);
      ASSERT_EQ(r.exit_code, 0) << r.err;
    }
    page_file yv = read_page_file(base + ".ps.png");
    page_file cairo = read_page_file(base + "-cairo.png");
    page_file other = read_page_file(smaller + ".png");
    ASSERT_EQ(yv.error + cairo.error + other.error, "") << scene;
    ASSERT_EQ(yv.width, cairo.width) << scene;
    double same = mean_edge_difference(yv, cairo);
    double variant = mean_edge_difference(other, cairo);
    EXPECT_LE(same, 2.0) << scene;
    EXPECT_GT(variant, 2.0) << scene;
    std::printf("antialiased %s: %.2f levels on the outline, one pixel smaller %.2f\n",
                scene.c_str(), same, variant);
  }
}

}  // namespace
