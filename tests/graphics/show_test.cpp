// The show machinery and the character operators, run through the
// interpreter: a Type 3 font whose BuildChar draws boxes, shown into a
// 1-bit image device (identity matrix: one unit is one pixel, y down).
#include "graphics/show.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/font.h"
#include "graphics/paint.h"
#include "graphics/path_build.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "interp/name.h"
#include "interp/obj_text.h"
#include "interp/obj_util.h"
#include "interp/stacks.h"
#include "ops/font_ops.h"
#include "ops/gstate.h"
#include "raster/mem_device.h"
#include "tests/test_core.h"

namespace {

// What .buildfont records for PostScript-built characters.
int build_by_procedure(yv_show_job*, yv_state*, yv_font*, int, void*) { return 1; }

// A character built in C: the same box, counted.
int c_builds = 0;
int build_box_in_c(yv_show_job* job, yv_state* pgs, yv_font*, int, void*) {
  ++c_builds;
  YV_TRY(yv_setcachedevice(job, pgs, 10, 0, 0, 0, 8, 8));
  YV_TRY(yv_moveto(pgs, 0, 0));
  YV_TRY(yv_lineto(pgs, 8, 0));
  YV_TRY(yv_lineto(pgs, 8, 8));
  YV_TRY(yv_lineto(pgs, 0, 8));
  YV_TRY(yv_closepath(pgs));
  YV_TRY(yv_fill(pgs));
  return 0;
}

// A box font: every character is an 8 x 8 box at the origin with width 10;
// BuildChar counts its calls in `calls`. The body after setcachedevice is
// a parameter so that cases can vary what the procedure does.
constexpr const char* box_build =
    "{ exch pop /calls calls 1 add def ( ) dup 0 4 -1 roll put /codes exch codes exch concat def "
    "10 0 0 0 8 8 setcachedevice 0 0 moveto 8 0 lineto 8 8 lineto 0 8 lineto closepath fill }";

class ShowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_reset(true);
    ASSERT_EQ(graphics_init(), 0);
    dir = font_dir_alloc(alloc_get, alloc_free, 10, 25000, 20, 500, 100);
    ASSERT_NE(dir, nullptr);
    const char* prelude[] = {
        "/[ /mark load def /] { counttomark array astore exch pop } def",
        "/matrix { [1.0 0.0 0.0 1.0 0.0 0.0] } def",
        "/concat { exch dup length 2 index length add string dup dup 4 2 roll copy "
        "length 4 -1 roll putinterval } def",
        "/calls 0 def /codes () def",
        "{} settransfer /true 0 0 eq def /false 0 1 eq def",
        "/dev matrix 64 32 [1 setgray currentyvcolor 0 setgray currentyvcolor] "
        "makeimagedevice def dev setdevice 0 setgray",
    };
    for (const char* text : prelude) ASSERT_EQ(run(text), 0) << text;
    use_font(box_build);
  }

  // Makes a Type 3 font of a fresh dictionary and `build` and selects it
  // (what .buildfont and setfont do, done here directly).
  void use_font(const std::string& build) {
    ASSERT_EQ(run(("/FontDict 4 dict def FontDict " + build).c_str()), 0);
    ref* data = alloc_refs(5, "show_test font data");
    ASSERT_NE(data, nullptr);
    for (int i = 0; i < 5; ++i) make_null(data + i);
    data[fd_dict] = stk.osp[-1];
    data[fd_build_char] = stk.osp[0];
    stk.osp -= 2;
    auto* font = static_cast<yv_font*>(alloc_get(1, sizeof(yv_font), "show_test font"));
    ASSERT_NE(font, nullptr);
    std::memset(static_cast<void*>(font), 0, sizeof(yv_font));
    font->base_font = font;
    font->dir = dir;
    font->client_data = data;
    font->font_matrix = yv_identity_matrix;
    font->font_type = ft_user_defined;
    font->build_char = build_by_procedure;
    font->unique_id = -1;
    yv_setfont(current_graphics_state, font);
    graphics_refs.font_dict = data[fd_dict];
  }

  int run(const char* text) { return run_ps_text(text); }
  // The operand stack after running text, and the error name if any.
  std::string result(const char* text) { return run_ps_result(text); }
  int calls() { return atoi(result("calls").c_str()); }

  static std::vector<uint8_t> page() {
    auto* mdev = mem_device(current_graphics_state->device->device);
    std::vector<uint8_t> rows(mem_line_bytes(mdev) * mdev->common.height);
    mem_get_bits(mdev, 0, rows.data(), rows.size());
    return rows;
  }
  static int ink() {
    int n = 0;
    for (uint8_t b : page()) n += __builtin_popcount(b);
    return n;
  }

  yv_font_dir* dir = nullptr;
};

TEST_F(ShowTest, ShowPaintsEachCharacterAndBuildsRepeatedOnesOnce) {
  EXPECT_EQ(result("5 5 moveto (AAB) show currentpoint"), "35.0 5.0");
  EXPECT_EQ(ink(), 3 * 64);
  EXPECT_EQ(calls(), 2);
  EXPECT_EQ(result("codes"), "(AB)");
  EXPECT_EQ(dir->chars_used, 2);
  EXPECT_EQ(result("0 20 moveto (BA) show currentpoint calls"), "20.0 20.0 2");
  EXPECT_EQ(ink(), 5 * 64);
}

TEST_F(ShowTest, BuildCharGetsTheFontDictionaryAndEachCode) {
  use_font(
      "{ exch FontDict eq { ( ) dup 0 4 -1 roll put /codes exch codes exch concat def } "
      "{ pop } ifelse "
      "10 0 setcharwidth }");
  EXPECT_EQ(result("0 0 moveto (abc) show codes currentpoint"), "(abc) 30.0 0.0");
}

TEST_F(ShowTest, CachedCopiesMatchDirectPaintingAtFractionalPositions) {
  const char* program =
      "3.3 4.6 moveto (AB) show 20.5 12.5 moveto (BA) show 40.7 20.2 moveto (AA) show "
      "-3.5 -2.5 moveto (B) show";
  ASSERT_EQ(result(program), "");
  const std::vector<uint8_t> cached = page();
  EXPECT_EQ(calls(), 2);
  ASSERT_EQ(result("erasepage /calls 0 def"), "");
  // Nothing is cached now: every character is painted directly.
  yx_cache_clear(dir);
  dir->cache_upper = 0;
  ASSERT_EQ(result(program), "");
  EXPECT_EQ(calls(), 7);
  EXPECT_EQ(page(), cached);
  EXPECT_EQ(ink(), 6 * 64 + 5 * 6 - 2);  // the cut box overlaps the first one by 2 pixels
}

TEST_F(ShowTest, CharactersBuiltInCNeedNoInterpreter) {
  current_graphics_state->font->build_char = build_box_in_c;
  c_builds = 0;
  yv_show_job job;
  ASSERT_EQ(yv_moveto(current_graphics_state, 2, 3), 0);
  ASSERT_EQ(yv_show_init_text(&job, current_graphics_state, "ABAB"), 0);
  EXPECT_EQ(yv_show_resume(&job), 0);
  EXPECT_EQ(c_builds, 2);
  EXPECT_EQ(ink(), 4 * 64);
  EXPECT_EQ(result("currentpoint"), "42.0 3.0");
  ASSERT_EQ(yv_stringwidth_init_text(&job, current_graphics_state, "BBA"), 0);
  EXPECT_EQ(yv_show_resume(&job), 0);
  float w[2];
  yv_show_width(&job, w);
  EXPECT_EQ(w[0], 30.0f);
  EXPECT_EQ(c_builds, 2);
}

TEST_F(ShowTest, CachedCopiesAreCutToTheDevice) {
  // Origin (58, 28): 6 columns and 4 rows of the box are on the device; the
  // second character lies wholly beyond its right edge.
  ASSERT_EQ(result("0 0 moveto (AB) show erasepage 58.2 27.7 moveto (AB) show calls"), "2");
  EXPECT_EQ(ink(), 6 * 4);
}

TEST_F(ShowTest, StringwidthMeasuresWithoutPaintingAndUsesTheCache) {
  EXPECT_EQ(result("(AAB) stringwidth"), "30.0 0.0");
  EXPECT_EQ(result("() stringwidth"), "0.0 0.0");
  EXPECT_EQ(ink(), 0);
  EXPECT_EQ(calls(), 2);
  // Every character is cached now: measuring runs no procedure.
  EXPECT_EQ(result("(BABA) stringwidth calls"), "40.0 0.0 2");
  // stringwidth leaves the state as it was: no current point, same level.
  const uint16_t level = current_graphics_state->level;
  EXPECT_EQ(result("(AB) stringwidth pop pop currentpoint"), "ERR-14");
  EXPECT_EQ(current_graphics_state->level, level);
}

TEST_F(ShowTest, AdjustedVariantsSpaceCharacters) {
  const struct {
    const char* program;
    const char* expected;
  } cases[] = {
      {"0 0 moveto 1 2 (AB) ashow currentpoint", "22.0 4.0"},
      {"0 0 moveto 3 0 65 (ABA) widthshow currentpoint", "36.0 0.0"},
      {"0 0 moveto 3 1 32 (A A) widthshow currentpoint", "33.0 1.0"},
      {"0 0 moveto 3 1 66 1 0 (ABB) awidthshow currentpoint", "39.0 2.0"},
      {"0 0 moveto 0 0 256 (x) widthshow", "0 0 256 (x) ERR-15"},
      {"0 0 moveto 0 0 (x) (x) widthshow", "0 0 (x) (x) ERR-20"},
  };
  for (const auto& c : cases) EXPECT_EQ(result(c.program), c.expected) << c.program;
  // Spacing moves the characters as well as the end point.
  ASSERT_EQ(result("erasepage 0 0 moveto 2 0 (AAA) ashow"), "");
  EXPECT_EQ(ink(), 3 * 64);
}

TEST_F(ShowTest, KshowRunsItsProcedureBetweenCharacters) {
  EXPECT_EQ(result("0 0 moveto {} (ABC) kshow currentpoint"), "65 66 66 67 30.0 0.0");
  // The procedure may move the current point; the next character follows it.
  EXPECT_EQ(result("0 0 moveto { pop pop 5 0 rmoveto } (ABC) kshow currentpoint"), "40.0 0.0");
  EXPECT_EQ(result("0 0 moveto {} (A) kshow currentpoint"), "10.0 0.0");
  EXPECT_EQ(result("5 (x) kshow"), "5 (x) ERR-20");
  EXPECT_EQ(result("[1] (x) kshow"), "[1] (x) ERR-7");
}

TEST_F(ShowTest, CharpathThenFillPaintsWhatShowPaints) {
  ASSERT_EQ(result("3.3 4.6 moveto (AB) show 20.5 12.5 moveto (BA) show"), "");
  const std::vector<uint8_t> shown = page();
  ASSERT_EQ(result("erasepage newpath 3.3 4.6 moveto (AB) false charpath "
                   "20.5 12.5 moveto (BA) false charpath currentpoint fill"),
            "40.5 12.5");
  EXPECT_EQ(page(), shown);
  EXPECT_EQ(result("newpath 0 0 moveto (A) true charpath currentpoint"), "10.0 0.0");
  EXPECT_EQ(result("newpath (A) 1 charpath"), "(A) 1 ERR-20");
}

TEST_F(ShowTest, OnlyAxisAlignedMatricesUseTheCache) {
  ASSERT_EQ(result("gsave 30 30 translate 30 rotate 0 0 moveto (AAB) show grestore calls"), "3");
  EXPECT_EQ(dir->chars_used, 0);
  ASSERT_EQ(result("/calls 0 def erasepage gsave 10 2 translate 90 rotate 0 0 moveto (AAB) show "
                   "currentpoint grestore calls"),
            "30.0 0.0 2");
  EXPECT_EQ(dir->chars_used, 2);
  EXPECT_EQ(ink(), 64 * 3);
}

TEST_F(ShowTest, ProceduresThatBreakTheRulesAreCaught) {
  EXPECT_EQ(result("1 0 [0 0 1 1] setcachedevice"), "1 0 [0 0 1 1] ERR-21");
  EXPECT_EQ(result("1 0 setcharwidth"), "1 0 ERR-21");
  EXPECT_EQ(result("(x) type1addpath"), "(x) ERR-21");
  use_font("{ pop pop 10 0 [0 0 8 8] setcachedevice 10 0 0 0 8 8 setcachedevice }");
  EXPECT_EQ(result("0 0 moveto (A) show"), "10 0 0 0 8 8 ERR-21");
  use_font("{ pop pop }");
  EXPECT_EQ(result("0 0 moveto (A) show"), "ERR-10");
  use_font("{ pop pop gsave 10 0 setcharwidth }");
  EXPECT_EQ(result("0 0 moveto (A) show"), "ERR-10");
  EXPECT_EQ(result("newpath (A) show"), "(A) ERR-14");
}

TEST_F(ShowTest, ChangingTheMatrixBeforeSetcachedevicePaintsDirectly) {
  use_font(
      "{ pop pop /calls calls 1 add def 1 1 scale 10 0 0 0 8 8 setcachedevice "
      "0 0 moveto 8 0 lineto 8 8 lineto 0 8 lineto closepath fill }");
  EXPECT_EQ(result("0 0 moveto (AAA) show currentpoint calls"), "30.0 0.0 3");
  EXPECT_EQ(dir->chars_used, 0);
  EXPECT_EQ(ink(), 3 * 64);
}

TEST_F(ShowTest, ACharacterProcedureCannotChangeTheColourAfterSetcachedevice) {
  use_font("{ pop pop 10 0 0 0 8 8 setcachedevice 1 setgray }");
  EXPECT_EQ(result("0 0 moveto (A) show"), "1 ERR-21");
}

}  // namespace
