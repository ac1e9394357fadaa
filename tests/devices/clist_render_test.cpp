// Whole PostScript pages rendered by a printer through the command list
// and by the same printer with the page bitmap in memory must be identical
// pixel for pixel: seeded random scenes of fills (both rules), strokes
// (caps, joins, dashes), text from an embedded Type 1 font, 1- and 8-bit
// images and halftoned grays, at 72 and 300 dpi, and a three-page
// document with a copypage. The interpreter runs in this process with its
// initialization file.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "app/op_tables.h"
#include "devices/output_stream.h"
#include "devices/pcl.h"
#include "devices/printer.h"
#include "graphics/device.h"
#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/file_open.h"
#include "interp/interp.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/gstate.h"
#include "tests/test_core.h"

namespace {

std::vector<std::vector<uint8_t>> printed;  // every page print_page was given

int capture_page(yx_printer_device* pdev, FILE*) {
  const unsigned line = prn_line_bytes(pdev);
  std::vector<uint8_t> page(size_t(line) * pdev->common.height);
  for (int y = 0; y < pdev->common.height;) {
    int n = prn_get_lines(pdev, y, page.data() + size_t(y) * line, line * 16);
    if (n <= 0) return n < 0 ? n : -1;
    y += n;
  }
  printed.push_back(page);
  return 0;
}

void define_system_name(const char* text, const ref* value) {
  ref key;
  name_enter(text, &key);
  ASSERT_GE(dict_put(&stk.ds[0], &key, value), 0);
}

std::string ink_report(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                       unsigned line) {
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (i == a.size()) return "same";
  return "first difference at row " + std::to_string(i / line) + ", byte " +
         std::to_string(i % line);
}

size_t ink(const std::vector<uint8_t>& page) {
  size_t n = 0;
  for (uint8_t b : page) n += __builtin_popcount(b);
  return n;
}

class ClistRender : public ::testing::Test {
 protected:
  void SetUp() override {
    core_reset(false);
    op_registry = op_registry_state{};
    ASSERT_EQ(graphics_init(), 0);
    op_families_init(yv_op_tables);
    stacks_init(1);
    op_init();
    ref v;
    make_bool(&v, false);
    define_system_name(".stdinterminal", &v);
    make_null(&v);
    define_system_name("QUIET", &v);
    static const std::string lib = std::string(YV_TEST_DIR) + "/../lib";
    static const std::string fixtures = std::string(YV_TEST_DIR) + "/fixtures";
    static const char* path[] = {lib.c_str(), fixtures.c_str(), nullptr};
    lib_set_search_path(path);
    ref file;
    ASSERT_GE(lib_file_open("yv_init.ps", 10, &file), 0);
    file.type_attrs |= a_executable | a_execute;
    ASSERT_EQ(interpret(&file, 1), 0);
    output_stream_set_name("/dev/null");
    ASSERT_EQ(run("(cmr10.pfa) findlibfile pop cvx exec"), 0);
    printed.clear();
  }
  void TearDown() override {
    for (yx_device* d : made) yv_closedevice(d);
    output_stream_set_name(nullptr);
  }

  static int run(const std::string& text) { return run_ps_text(text.c_str()); }

  // A letter-size printer at dpi with no margins; buffer_space decides
  // between the command list and a page bitmap.
  yx_device* printer(float dpi, uint32_t buffer_space) {
    auto* p = static_cast<yx_printer_device*>(
        alloc_get(1, sizeof(yx_printer_device), "clist_render_test printer"));
    *p = pcl_ljet2p_device;
    p->common.width = uint16_t(8.5 * dpi);
    p->common.height = uint16_t(11 * dpi);
    p->common.x_dpi = p->common.y_dpi = dpi;
    for (float& m : p->common.margins) m = 0;
    p->print_page = capture_page;
    p->buffer_space = buffer_space;
    made.push_back(&p->common);
    return &p->common;
  }

  // Runs the pages of a document on a device; every page it emits is
  // captured.
  std::vector<std::vector<uint8_t>> render(yx_device* dev, const std::vector<std::string>& texts) {
    printed.clear();
    EXPECT_EQ(yv_setdevice(current_graphics_state, dev), 0);
    EXPECT_EQ(run("initgraphics erasepage"), 0);
    for (const std::string& t : texts) EXPECT_EQ(run(t), 0) << t.substr(0, 200);
    return printed;
  }

  void compare(float dpi, const std::vector<std::string>& texts, size_t pages) {
    yx_device* banded = printer(dpi, prn_default_buffer_space);
    yx_device* whole = printer(dpi, 8u << 20);
    std::vector<std::vector<uint8_t>> a = render(banded, texts);
    ASSERT_NE(printer_device(banded)->clist_buffer_size, 0u);
    std::vector<std::vector<uint8_t>> b = render(whole, texts);
    ASSERT_EQ(printer_device(whole)->clist_buffer_size, 0u);
    ASSERT_EQ(a.size(), pages);
    ASSERT_EQ(b.size(), pages);
    unsigned line = prn_line_bytes(printer_device(banded));
    for (size_t p = 0; p < pages; ++p) {
      EXPECT_GT(ink(b[p]), 1000u) << "page " << p << " is nearly blank";
      EXPECT_EQ(ink_report(a[p], b[p], line), "same") << "page " << p + 1 << " at " << dpi;
    }
  }

  std::vector<yx_device*> made;
};

// A seeded random scene in default user space (a letter page in points).
class scene_maker {
 public:
  explicit scene_maker(unsigned seed) : rng(seed) {}
  // Each scene has its own screen, so halftone tiles of many sizes meet
  // the band boundaries.
  std::string scene(int items) {
    std::string s = num(real(25, 110)) + num(real(0, 90)) +
                    "{ dup mul exch dup mul add 1 exch sub } setscreen\n";
    for (int i = 0; i < items; ++i) s += item() + "\n";
    return s;
  }

 private:
  std::mt19937 rng;
  double real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(rng); }
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  std::string num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f ", v);
    return b;
  }
  std::string point() { return num(real(-20, 632)) + num(real(-20, 812)); }
  std::string gray() {
    switch (pick(4)) {
      case 0:
        return "0 setgray ";
      case 1:
        return "1 setgray ";
      default:
        return num(real(0.05, 0.95)) + "setgray ";  // halftoned
    }
  }
  std::string hex(int n) {
    std::string s = "<";
    for (int i = 0; i < n; ++i) {
      char b[3];
      std::snprintf(b, sizeof b, "%02x", pick(256));
      s += b;
    }
    return s + ">";
  }
  std::string item() {
    std::string s = "gsave " + gray();
    switch (pick(5)) {
      case 0: {  // a polygon, either rule
        s += point() + "moveto ";
        for (int k = pick(5) + 2; k > 0; --k) s += point() + "lineto ";
        s += pick(2) ? "closepath fill " : "closepath eofill ";
        break;
      }
      case 1: {  // a stroked path with a random cap, join, width and dash
        s += num(real(0, 25)) + "setlinewidth " + std::to_string(pick(3)) + " setlinecap " +
             std::to_string(pick(3)) + " setlinejoin ";
        if (pick(3) == 0) s += "[" + num(real(1, 30)) + num(real(1, 20)) + "] 0 setdash ";
        s += point() + "moveto ";
        for (int k = pick(4) + 1; k > 0; --k)
          s += pick(2) ? point() + "lineto " : point() + point() + point() + "curveto ";
        s += "stroke ";
        break;
      }
      case 2: {  // text, scaled and rotated
        const char* words[] = {"banded", "Replay", "of pages", "ao", "Yarvel"};
        s += "/CMR10 findfont " + num(real(6, 90)) + "scalefont setfont " + point() + "translate " +
             num(real(-180, 180)) + "rotate 0 0 moveto (" + words[pick(5)] + ") show ";
        break;
      }
      case 3: {  // a 1-bit or an 8-bit image
        int w = pick(12) + 2, h = pick(12) + 2, bits = pick(2) ? 1 : 8;
        int row = (w * bits + 7) / 8;
        s += point() + "translate " + num(real(-90, 90)) + "rotate " + num(real(10, 250)) +
             num(real(10, 250)) + "scale " + std::to_string(w) + " " + std::to_string(h) + " " +
             std::to_string(bits) + " [" + std::to_string(w) + " 0 0 " + std::to_string(-h) +
             " 0 " + std::to_string(h) + "] {" + hex(row * h) + "} image ";
        break;
      }
      default:  // a rectangle in a random transform
        s += point() + "translate " + num(real(0, 90)) + "rotate 0 0 moveto " + num(real(1, 300)) +
             "0 rlineto 0 " + num(real(1, 300)) + "rlineto " + num(real(-300, -1)) +
             "0 rlineto closepath fill ";
    }
    return s + "grestore";
  }
};

TEST_F(ClistRender, RandomScenesAt72And300Dpi) {
  for (float dpi : {72.0f, 300.0f}) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
      scene_maker m(seed * 101 + unsigned(dpi));
      compare(dpi, {m.scene(60), "showpage"}, 1);
      if (HasFailure()) return;
    }
  }
}

// Page 2 is drawn over page 1 (copypage), page 3 starts from white.
TEST_F(ClistRender, ThreePagesWithACopypage) {
  scene_maker m(77);
  compare(300, {m.scene(40), "copypage", m.scene(40), "showpage", m.scene(40), "showpage"}, 3);
}

}  // namespace
