// The charstring interpreter: decoding, the transform, requests, endchar.
// Charstrings are built here in plain form and enciphered with the Type 1
// cipher; the show machinery is a recorder of the two width declarations.
#include "raster/type1.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "graphics/line_params.h"
#include "graphics/path_build.h"
#include "interp/errors.h"
#include "interp/type1_cipher.h"
#include "tests/raster/paint_fixture.h"
#include "tests/support/run_yv.h"

namespace {

using bytes = std::vector<uint8_t>;

// Plain charstring text with lenIV leading bytes, enciphered on demand.
struct cs {
  // These four bytes stand where the cipher's leading bytes go; their number must equal the 4 that
  // SetUp puts in the font fields, or the interpreter would start at the wrong byte.
  bytes plain = bytes(4, 0);
  // Picks the shortest charstring form for v. One byte covers -107 to 107; two bytes reach 1131 on
  // either side of zero; the rest take 255 and four bytes, high byte first. For 500, 500 - 108 is
  // 392, giving 248 and 136; for -1131, 1023 gives 254 and 255.
  cs& n(int v) {
    if (v >= -107 && v <= 107) {
      plain.push_back(static_cast<uint8_t>(v + 139));
    } else if (v >= 108 && v <= 1131) {
      plain.push_back(static_cast<uint8_t>(247 + (v - 108) / 256));
      plain.push_back(static_cast<uint8_t>((v - 108) % 256));
    } else if (v <= -108 && v >= -1131) {
      plain.push_back(static_cast<uint8_t>(251 + (-v - 108) / 256));
      plain.push_back(static_cast<uint8_t>((-v - 108) % 256));
    } else {
      raw({255, uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
    }
    return *this;
  }
  cs& raw(std::initializer_list<uint8_t> b) {
    plain.insert(plain.end(), b);
    return *this;
  }
  cs& op(int c) { return raw({uint8_t(c)}); }
  cs& esc(int c) { return raw({12, uint8_t(c)}); }
  // The key is a fresh local because the cipher takes it by pointer; each charstring must begin
  // from the same starting key. The plain text is left alone, so a builder can be enciphered
  // again.
  bytes enc() const {
    bytes out(plain.size());
    uint16_t key = type1_charstring_key;
    yx_type1_encrypt(out.data(), plain.data(), static_cast<unsigned>(plain.size()), &key);
    return out;
  }
};

enum {
  hstem = 1,
  vstem = 3,
  vmoveto = 4,
  rlineto = 5,
  hlineto = 6,
  vlineto = 7,
  rrcurveto = 8,
  closepath = 9,
  callsubr = 10,
  ret = 11,
  hsbw = 13,
  endchar = 14,
  rmoveto = 21,
  hmoveto = 22
};
// Second bytes, which esc() sends after a 12. The numbers overlap the one-byte operators above, so
// op() and esc() are not interchangeable: 6 alone is hlineto, 12 6 is seac.
enum { seac = 6, sbw = 7, div_ = 12, callothersubr = 16, pop_ = 17, setcurrentpoint = 33 };

struct font_data {
  std::vector<bytes> subrs;
  std::deque<int32_t> pops;
};

// Hands out a pointer into the font's own storage, still enciphered. The list must not change
// while a charstring is being interpreted, since growing it would move the entries.
int test_subr(const yx_type1_fields* f, int index, yx_type1_bytes* out) {
  auto* d = static_cast<font_data*>(f->type1_data);
  if (index < 0 || index >= static_cast<int>(d->subrs.size())) return e_rangecheck;
  *out = {d->subrs[index].data(), static_cast<unsigned>(d->subrs[index].size())};
  return 0;
}

// Values leave from the front, so a test lists them in the order in which the charstring's pop
// operators will receive them. They are fixed-point numbers with 4096 to the unit, and an empty
// queue is an error.
int test_pop(const yx_type1_fields* f, int32_t* out) {
  auto* d = static_cast<font_data*>(f->type1_data);
  if (d->pops.empty()) return e_stackunderflow;
  *out = d->pops.front();
  d->pops.pop_front();
  return 0;
}

struct declared {
  int widths = 0, cachedevices = 0;
  double wx = 0, wy = 0, box[4] = {};
};
// The recording procedures are plain functions and the tests pass a null show job, so the results
// land in this global. SetUp must reset it, or counts would carry over from one test to the next.
declared decl;

int rec_charwidth(yv_show_job*, yv_state*, double wx, double wy) {
  ++decl.widths;
  decl.wx = wx;
  decl.wy = wy;
  return 0;
}
int rec_cachedevice(yv_show_job*, yv_state*, double wx, double wy, double llx, double lly,
                    double urx, double ury) {
  ++decl.cachedevices;
  decl.wx = wx;
  decl.wy = wy;
  decl.box[0] = llx, decl.box[1] = lly, decl.box[2] = urx, decl.box[3] = ury;
  return 0;
}
const yx_type1_show_procs recorder = {rec_charwidth, rec_cachedevice};

// Common ground for the interpreter tests. start() only prepares the state, run() also interprets
// up to the first stop, and a test that serves requests calls yx_type1_interpret again on the same
// state. A result of 0 means the glyph is finished, a positive one is a request to the caller, and
// a negative one is an error.
class Type1Test : public paint_test::PaintTest {
 protected:
  void SetUp() override {
    PaintTest::SetUp();
    decl = {};
    fields = {0, test_subr, test_pop, &data, 4};
  }
  // Replaces the whole matrix instead of adding to the device's default one, so y grows downwards
  // on the device unless yy is negative.
  void set_ctm(double xx, double xy, double yx, double yy, double tx, double ty) {
    yv_matrix m = yv_identity_matrix;
    mset(m.xx, xx), mset(m.xy, xy), mset(m.yx, yx), mset(m.yy, yy), mset(m.tx, tx), mset(m.ty, ty);
    ASSERT_EQ(yv_setmatrix(pgs, &m), 0);
  }
  // The enciphered bytes go into a member because the state goes on reading them in later
  // interpret calls; a local would be gone by then.
  int start(const cs& c, int charpath_mode = 0) {
    glyph = c.enc();
    return yx_type1_init(&st, nullptr, pgs, &recorder, charpath_mode, fields.paint_type,
                         {glyph.data(), static_cast<unsigned>(glyph.size())}, &fields);
  }
  int run(const cs& c, int charpath_mode = 0) {
    EXPECT_EQ(start(c, charpath_mode), 0);
    return yx_type1_interpret(&st, nullptr);
  }
  // Device points of the path's segments (start, line and curve end points).
  std::vector<fixed_point> points() {
    std::vector<fixed_point> out;
    for (yx_segment* s = pgs->path->first; s; s = s->next) out.push_back(s->pt);
    return out;
  }
  font_data data;
  yx_type1_fields fields;
  yx_type1_state st;
  bytes glyph;
};

// The first part checks what yx_type1_init alone computes, as start() interprets nothing; the
// second draws through the same matrix and checks the resulting points.
TEST_F(Type1Test, TransformCoefficientsAndDeltaFollowTheMatrix) {
  set_ctm(0.05, 0, 0, -0.05, 10, 190);
  ASSERT_EQ(start(cs().n(0).n(500).op(hsbw).esc(callothersubr)), 0);
  // The coefficient carries 24 fraction bits: 0.05 * 2^24 is 838860.8, cut to 838860. Shifting a
  // product down by 12 leaves the 12 fraction bits of a device coordinate, and the bias of 2048 is
  // half of the last place kept.
  EXPECT_EQ(st.xx, 838860);
  EXPECT_EQ(st.yy, -838860);
  EXPECT_EQ(st.skew, 0);
  EXPECT_EQ(st.shift, 12);
  EXPECT_EQ(st.bias, 2048);
  // Under charpath the outline is handed over and can be read back.
  ASSERT_EQ(yv_gsave(pgs), 0);
  fixed ox = pgs->ctm.tx_fixed, oy = pgs->ctm.ty_fixed;
  ASSERT_EQ(
      run(cs().n(0).n(500).op(hsbw).n(0).n(0).op(rmoveto).n(100).n(100).op(rlineto).op(endchar), 1),
      0);
  auto pts = points();
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0].x, ox);
  // 100 units at 0.05 are 5 pixels, or 5 * 4096 = 20480. With the values above, (100 * 838860 +
  // 2048) >> 12 gives exactly that.
  EXPECT_EQ(pts[1].x - pts[0].x, 20480);
  EXPECT_EQ(pts[1].y - pts[0].y, -20480);
  EXPECT_EQ(pts[0].y, oy);
  EXPECT_EQ(decl.widths, 1);
  EXPECT_EQ(decl.cachedevices, 0);
  EXPECT_DOUBLE_EQ(decl.wx, 500);
  EXPECT_EQ(pgs->saved->path->first, pgs->path->first);  // shared with the saved state
}

TEST_F(Type1Test, SkewedMatrixUsesCrossTerms) {
  // With xx and yy zero, a step of 10 along x must come out purely as 10 pixels along device y,
  // which only the cross terms can produce.
  set_ctm(0, 1, -1, 0, 100, 100);  // 90 degrees
  // Charpath mode also gives the outline to the saved graphics state, so a gsave has to come
  // before the run.
  ASSERT_EQ(yv_gsave(pgs), 0);
  ASSERT_EQ(
      run(cs().n(0).n(0).op(hsbw).n(0).n(0).op(rmoveto).n(10).n(0).op(rlineto).op(endchar), 1), 0);
  EXPECT_EQ(st.skew, 1);
  auto pts = points();
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[1].x - pts[0].x, 0);
  EXPECT_EQ(pts[1].y - pts[0].y, 10 * 4096);
}

// Each number ends up on the stack under a count of 0 and othersubr 0.
TEST_F(Type1Test, NumberEncodings) {
  struct row {
    std::initializer_list<uint8_t> raw;
    int expect;  // value, or an error code when `error`
    bool error;
  } rows[] = {
      {{139}, 0, false},
      {{247, 0}, 108, false},
      {{251, 0}, -108, false},
      {{250, 255}, 1131, false},
      {{255, 0, 0, 0x7F, 0xFF}, 32767, false},
      {{255, 0xFF, 0xFF, 0x80, 0x00}, -32768, false},
      {{255, 0, 0, 0x80, 0x00}, e_rangecheck, true},
  };
  for (const row& r : rows) {
    cs c;
    // The callothersubr stops the interpreter with the tested number still unread, which makes it
    // visible from outside. The 0 on top selects the procedure, and the 0 below it is the argument
    // count.
    c.raw(r.raw).n(0).n(0).esc(callothersubr);
    int code = run(c);
    if (r.error) {
      EXPECT_EQ(code, r.expect);
      continue;
    }
    // A request for other subroutine n is reported as 2 * (n + 1), hence 2 for n = 0.
    ASSERT_EQ(code, 2);
    int32_t v;
    ASSERT_EQ(yx_type1_pop_saved(&st, &v), 0);
    EXPECT_EQ(v, 0);  // the argument count
    ASSERT_EQ(yx_type1_pop_saved(&st, &v), 0);
    EXPECT_EQ(v, r.expect * 4096);
    // The saved values must be used up now; one more pop reports underflow, which shows that the
    // number was pushed once.
    EXPECT_EQ(yx_type1_pop_saved(&st, &v), e_stackunderflow);
  }
}

// 7 / 2 is 3.5 and is drawn as 3, while -7 / 2 is -3.5 and is drawn as -4. Truncation towards zero
// would give -3 and close the gap, so the negative case is the one that tells the two roundings
// apart.
TEST_F(Type1Test, DivResultIsFlooredWhenUsed) {
  set_ctm(1, 0, 0, 1, 50, 50);
  ASSERT_EQ(yv_gsave(pgs), 0);
  ASSERT_EQ(run(cs().n(0)
                    .n(0)
                    .op(hsbw)
                    .n(0)
                    .n(0)
                    .op(rmoveto)
                    .n(7)
                    .n(2)
                    .esc(div_)
                    .n(0)
                    .op(rlineto)
                    .n(-7)
                    .n(2)
                    .esc(div_)
                    .n(0)
                    .op(rlineto)
                    .op(endchar),
                1),
            0);
  auto pts = points();
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[1].x - pts[0].x, 3 * 4096);
  EXPECT_EQ(pts[2].x - pts[1].x, -4 * 4096);
}

// The hint operators sit in the middle of an outline. If they left their operands on the stack or
// moved the current point, the hlineto and vlineto that follow would end elsewhere.
TEST_F(Type1Test, HintsChangeNothingAndClosepathKeepsTheLastPoint) {
  set_ctm(1, 0, 0, 1, 0, 0);
  ASSERT_EQ(yv_gsave(pgs), 0);
  cs c;
  c.n(0)
      .n(0)
      .op(hsbw)
      .n(10)
      .n(20)
      .op(rmoveto)
      .n(5)
      .n(5)
      .op(hstem)
      .n(30)
      .op(hlineto)
      .n(1)
      .n(2)
      .op(vstem)
      .n(40)
      .op(vlineto)
      .esc(0)
      .op(closepath)
      .n(5)
      .n(0)
      .op(rlineto)
      .op(endchar);
  ASSERT_EQ(run(c, 1), 0);
  auto pts = points();
  // start (10,20), (40,20), (40,60), close back to (10,20); then a new
  // subpath from (40,60), the end of the last segment.
  ASSERT_EQ(pts.size(), 6u);
  EXPECT_EQ(pts[3].x, 10 * 4096);
  EXPECT_EQ(pgs->path->subpath_count, 2);
  EXPECT_EQ(pts[4].x, 40 * 4096);
  EXPECT_EQ(pts[4].y, 60 * 4096);
  EXPECT_EQ(pts[5].x, 45 * 4096);
}

// Each pair of operands is relative to the point before it, control points included. From (10, 10)
// the first curve runs through (11, 12) and (14, 16) to (19, 22).
TEST_F(Type1Test, CurvesFollowRunningPoints) {
  set_ctm(1, 0, 0, 1, 0, 0);
  ASSERT_EQ(yv_gsave(pgs), 0);
  cs c;
  c.n(0)
      .n(0)
      .op(hsbw)
      .n(10)
      .n(10)
      .op(rmoveto)
      .n(1)
      .n(2)
      .n(3)
      .n(4)
      .n(5)
      .n(6)
      .op(rrcurveto)
      .n(7)
      .n(8)
      .n(9)
      .n(10)
      .op(30)
      .n(11)
      .n(12)
      .n(13)
      .n(14)
      .op(31)
      .op(endchar);
  ASSERT_EQ(run(c, 1), 0);
  yx_segment* s = pgs->path->first->next;
  ASSERT_EQ(s->type, s_curve);
  auto* c1 = static_cast<yx_curve_segment*>(s);
  EXPECT_EQ(c1->p1.x, 11 * 4096);
  EXPECT_EQ(c1->p2.y, 16 * 4096);
  EXPECT_EQ(c1->pt.x, 19 * 4096);
  EXPECT_EQ(c1->pt.y, 22 * 4096);
  // The start tangent is vertical and the end tangent horizontal, so two deltas are implied zeros:
  // from (19, 22) through (19, 29) and (27, 38) to (37, 38).
  auto* c2 = static_cast<yx_curve_segment*>(s->next);  // vhcurveto 7 8 9 10
  EXPECT_EQ(c2->p1.x, 19 * 4096);
  EXPECT_EQ(c2->p1.y, 29 * 4096);
  EXPECT_EQ(c2->pt.x, 37 * 4096);
  EXPECT_EQ(c2->pt.y, 38 * 4096);
  // The mirror case, horizontal first: from (37, 38) through (48, 38) and (60, 51) to (60, 65).
  auto* c3 = static_cast<yx_curve_segment*>(s->next->next);  // hvcurveto 11 12 13 14
  EXPECT_EQ(c3->p1.y, 38 * 4096);
  EXPECT_EQ(c3->pt.x, 60 * 4096);
  EXPECT_EQ(c3->pt.y, 65 * 4096);
}

// Subroutine 1 calls subroutine 0 before drawing its own line, so the horizontal 20 comes first
// and the vertical 20 second. The fourth point is the closepath, which proves that control came
// back to the glyph from both levels.
TEST_F(Type1Test, SubroutinesCallAndReturn) {
  data.subrs.push_back(cs().n(20).op(hlineto).op(ret).enc());
  data.subrs.push_back(cs().n(0).op(callsubr).n(20).op(vlineto).op(ret).enc());  // nested
  set_ctm(1, 0, 0, 1, 0, 0);
  ASSERT_EQ(yv_gsave(pgs), 0);
  ASSERT_EQ(
      run(cs().n(0).n(0).op(hsbw).n(0).n(0).op(rmoveto).n(1).op(callsubr).op(closepath).op(endchar),
          1),
      0);
  auto pts = points();
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts[2].x, 20 * 4096);
  EXPECT_EQ(pts[2].y, 20 * 4096);
}

TEST_F(Type1Test, MalformedCharstringsFail) {
  data.subrs.push_back(cs().op(ret).enc());
  // Endless recursion has to stop at the interpreter's nesting limit with e_limitcheck instead of
  // running on.
  data.subrs.push_back(cs().n(1).op(callsubr).enc());  // subr 1 calls itself
  struct row {
    cs c;
    int expect;
  } rows[] = {
      {cs().n(0).n(0).op(hsbw).op(2), e_invalidfont},
      {cs().n(0).n(0).op(hsbw).esc(3), e_invalidfont},
      {cs().n(0).n(0).op(hsbw).n(5).op(callsubr), e_rangecheck},
      {cs().n(0).n(0).op(hsbw).n(1).op(callsubr), e_limitcheck},
      {cs().op(ret), e_invalidfont},             // return at the glyph's level
      {cs().n(0).n(0).op(hsbw), e_invalidfont},  // runs out of bytes
      {cs().n(1).op(rlineto), e_invalidfont},    // too few operands
      {cs().n(0).n(0).op(hsbw).n(5).n(5).op(rlineto), e_nocurrentpoint},
      {cs().n(-1).esc(callothersubr), e_rangecheck},
      {cs().n(1).n(0).esc(div_), e_undefinedresult},
  };
  for (row& r : rows) {
    // A current point left by an earlier row would let the rlineto without a moveto succeed, so
    // the path is emptied before each run.
    ASSERT_EQ(yv_newpath(pgs), 0);
    EXPECT_EQ(run(r.c), r.expect);
  }
  cs deep;
  // Type 1 allows 24 numbers on the operand stack, so the 25th must be refused.
  for (int i = 0; i < 25; ++i) deep.n(1);
  EXPECT_EQ(run(deep), e_limitcheck);
}

TEST_F(Type1Test, OtherSubroutineRequestsAndPop) {
  set_ctm(1, 0, 0, 1, 0, 0);
  // The result encodes the procedure number: 2, 4, 6 and 8 for n from 0 to 3. The first value
  // popped is the argument count, 2 here, in fixed-point form.
  for (int n = 0; n <= 3; ++n) {
    EXPECT_EQ(run(cs().n(7).n(8).n(2).n(n).esc(callothersubr)), 2 * (n + 1));
    int32_t v;
    ASSERT_EQ(yx_type1_pop_saved(&st, &v), 0);
    EXPECT_EQ(v, 2 * 4096);
  }
  // The caller leaves values; the charstring takes them with pop, and goes
  // on from the path's current point as the caller left it.
  ASSERT_EQ(yv_gsave(pgs), 0);
  ASSERT_EQ(start(cs().n(0)
                      .n(0)
                      .op(hsbw)
                      .n(1)
                      .n(1)
                      .op(rmoveto)
                      .n(0)
                      .n(3)
                      .esc(callothersubr)
                      .esc(pop_)
                      .n(0)
                      .op(rlineto)
                      .esc(pop_)
                      .esc(pop_)
                      .op(rlineto)
                      .op(endchar),
                  1),
            0);
  // The charstring stops at other subroutine 3, reported as 2 * (3 + 1) = 8, having moved to (1,
  // 1).
  ASSERT_EQ(yx_type1_interpret(&st, nullptr), 8);
  int32_t v;
  ASSERT_EQ(yx_type1_pop_saved(&st, &v), 0);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(pgs->path->current_point.x, 1 * 4096);
  // The caller moves the current point to (5, 1). The first pop yields 4, so the line ends at (9,
  // 1); the next two yield 2 and 3, so the second ends at (11, 4). Had the interpreter kept its
  // own old point, the outline would begin at x = 1.
  ASSERT_EQ(yx_path_add_point(pgs->path, 5 * 4096, 1 * 4096), 0);
  data.pops = {4 * 4096, 2 * 4096, 3 * 4096};
  ASSERT_EQ(yx_type1_interpret(&st, nullptr), 0);
  auto pts = points();
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[0].x, 5 * 4096);
  EXPECT_EQ(pts[1].x, 9 * 4096);
  EXPECT_EQ(pts[2].x, 11 * 4096);
  EXPECT_EQ(pts[2].y, 4 * 4096);
}

// The interpreter asks for the parts one at a time, the accent before the base, and the caller
// passes each charstring to the next interpret call. These requests are odd, 2 * code + 1, so they
// cannot be mistaken for the even ones of callothersubr: 194 gives 389 and 101 gives 203.
TEST_F(Type1Test, AccentedCharacterRunsThreeCharstrings) {
  set_ctm(1, 0, 0, 1, 0, 0);
  ASSERT_EQ(yv_gsave(pgs), 0);
  // seac asb adx ady bchar achar: accent 'acute' (194) over 'e' (101).
  cs composite;
  composite.n(0).n(600).op(hsbw).n(10).n(110).n(300).n(101).n(194).esc(seac);
  bytes accent =
      cs().n(5).n(300).op(hsbw).n(0).n(0).op(rmoveto).n(10).op(hlineto).op(endchar).enc();
  bytes base =
      cs().n(20).n(444).op(hsbw).n(0).n(0).op(rmoveto).n(0).n(30).op(rlineto).op(endchar).enc();
  ASSERT_EQ(start(composite, 1), 0);
  ASSERT_EQ(yx_type1_interpret(&st, nullptr), 2 * 194 + 1);
  // Only a pointer and a length are passed, so the accent and base vectors must stay alive until
  // their charstrings have run.
  yx_type1_bytes b = {accent.data(), static_cast<unsigned>(accent.size())};
  ASSERT_EQ(yx_type1_interpret(&st, &b), 2 * 101 + 1);
  b = {base.data(), static_cast<unsigned>(base.size())};
  ASSERT_EQ(yx_type1_interpret(&st, &b), 0);
  EXPECT_DOUBLE_EQ(decl.wx, 444);  // the base character's width
  auto pts = points();
  ASSERT_EQ(pts.size(), 4u);
  EXPECT_EQ(pts[0].x, (110 - 10 + 5) * 4096);  // accent moved by adx - asb, then its sbx
  EXPECT_EQ(pts[0].y, 300 * 4096);
  EXPECT_EQ(pts[1].x, 115 * 4096);
  EXPECT_EQ(pts[2].x, 20 * 4096);  // base from the origin
  EXPECT_EQ(pts[3].y, 30 * 4096);
}

// sbw gives the side bearing and the width in both directions, so the outline starts at (3, 4)
// plus the origin (100, 100). setcurrentpoint takes a position in character space, not a step:
// (50, 60) becomes (150, 160), and the line ends one pixel to its right. It opens no new subpath,
// hence just two points.
TEST_F(Type1Test, SetcurrentpointAndSbw) {
  set_ctm(1, 0, 0, 1, 100, 100);
  ASSERT_EQ(yv_gsave(pgs), 0);
  ASSERT_EQ(run(cs().n(3)
                    .n(4)
                    .n(500)
                    .n(20)
                    .esc(sbw)
                    .n(0)
                    .n(0)
                    .op(rmoveto)
                    .n(50)
                    .n(60)
                    .esc(setcurrentpoint)
                    .n(1)
                    .n(0)
                    .op(rlineto)
                    .op(endchar),
                1),
            0);
  auto pts = points();
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0].x, 103 * 4096);
  EXPECT_EQ(pts[0].y, 104 * 4096);
  EXPECT_EQ(pts[1].x, 151 * 4096);
  EXPECT_EQ(pts[1].y, 160 * 4096);
  EXPECT_DOUBLE_EQ(decl.wy, 20);
}

// A 100 x 50 unit box at 0.5 scale: 50 x 25 pixels, plus the quarter-pixel
// widening of the fill on the right and top edges at most.
TEST_F(Type1Test, EndcharDeclaresTheBoxAndFills) {
  // The fractional origin puts the box's edges between pixel boundaries, so the fill has to deal
  // with partly covered pixels on its sides.
  set_ctm(0.5, 0, 0, 0.5, 20.3, 30.3);
  ASSERT_EQ(run(cs().n(10)
                    .n(120)
                    .op(hsbw)
                    .n(0)
                    .n(0)
                    .op(rmoveto)
                    .n(100)
                    .op(hlineto)
                    .n(50)
                    .op(vlineto)
                    .n(-100)
                    .op(hlineto)
                    .op(closepath)
                    .op(endchar)),
            0);
  // Outside charpath mode endchar declares a box along with the width and then paints. The box is
  // in character units, from the side bearing 10 to 10 + 100 = 110, not in the device's pixels.
  EXPECT_EQ(decl.cachedevices, 1);
  EXPECT_DOUBLE_EQ(decl.wx, 120);
  EXPECT_NEAR(decl.box[0], 10, 0.01);
  EXPECT_NEAR(decl.box[1], 0, 0.01);
  EXPECT_NEAR(decl.box[2], 110, 0.01);
  EXPECT_NEAR(decl.box[3], 50, 0.01);
  int ink = count_ink();
  EXPECT_GE(ink, 50 * 25);
  EXPECT_LE(ink, 51 * 26);
  EXPECT_FALSE(yx_path_has_segments(pgs->path));  // painted and emptied
}

TEST_F(Type1Test, PaintTypeTwoWidensTheBoxAndStrokes) {
  // This must be set before run(), because start() hands the paint type to yx_type1_init.
  fields.paint_type = 2;
  ASSERT_EQ(yv_setlinewidth(pgs, 0), 0);
  set_ctm(1, 0, 0, 1, 50, 50);
  ASSERT_EQ(run(cs().n(0)
                    .n(80)
                    .op(hsbw)
                    .n(0)
                    .n(0)
                    .op(rmoveto)
                    .n(40)
                    .op(hlineto)
                    .n(40)
                    .op(vlineto)
                    .op(closepath)
                    .op(endchar)),
            0);
  // The outline spans 0 to 40, and the declared box is one unit wider on each side even though the
  // line width is 0, leaving room for the pixels of a thin line.
  EXPECT_NEAR(decl.box[0], -1, 0.01);
  EXPECT_NEAR(decl.box[1], -1, 0.01);
  EXPECT_NEAR(decl.box[2], 41, 0.01);
  EXPECT_NEAR(decl.box[3], 41, 0.01);
  int ink = count_ink();
  EXPECT_GT(ink, 100);  // the outline of a 40 x 40 triangle, thin lines
  // The upper bound tells a stroke from a fill: a filled triangle with legs of 40 would cover
  // about 800 pixels.
  EXPECT_LT(ink, 400);
}

// ---- a real font: CMR10 from a document's embedded font program ----------------

// The private part of an eexec-enciphered font program, deciphered, with its
// four leading bytes dropped.
std::string eexec_section(const std::string& text) {
  size_t at = text.find("eexec");
  bytes cipher;
  for (size_t i = at + 5; i + 1 < text.size(); ++i) {
    if (isspace(static_cast<unsigned char>(text[i]))) continue;
    if (text.compare(i, 16, "0000000000000000") == 0) break;
    cipher.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    // The loop header advances by one and this by one more, so a digit pair is consumed whole
    // while white space costs a single step.
    ++i;
  }
  uint16_t key = type1_eexec_key;
  yx_type1_decrypt(cipher.data(), cipher.data(), static_cast<unsigned>(cipher.size()), &key);
  return std::string(cipher.begin() + 4, cipher.end());
}

// "/name len RD <bytes>" entries after `from`, for CharStrings; "dup i len RD
// <bytes>" for Subrs.
std::map<std::string, bytes> charstrings(const std::string& p) {
  std::map<std::string, bytes> out;
  size_t at = p.find("/CharStrings");
  // Skips the dictionary's own name and size, so that the first slash found afterwards belongs to
  // a glyph.
  at = p.find("begin", at);
  for (;;) {
    size_t slash = p.find('/', at);
    if (slash == std::string::npos || p.compare(slash, 4, "/end") == 0) break;
    char name[64];
    int len = 0, used = 0;
    if (sscanf(p.c_str() + slash, "/%63s %d RD %n", name, &len, &used) != 2) break;
    size_t start = slash + used;
    out[name] = bytes(p.begin() + start, p.begin() + start + len);
    // The search resumes behind the binary data, which may contain a slash of its own. The stated
    // length is the only reliable way past it.
    at = start + len;
  }
  return out;
}

std::vector<bytes> subrs(const std::string& p) {
  std::vector<bytes> out;
  size_t at = p.find("/Subrs");
  for (;;) {
    size_t dup = p.find("dup ", at);
    // The word dup also occurs later in the program, so an entry beyond the start of /CharStrings
    // is not a subroutine.
    if (dup == std::string::npos || dup > p.find("/CharStrings")) break;
    int index = 0, len = 0, used = 0;
    if (sscanf(p.c_str() + dup, "dup %d %d RD %n", &index, &len, &used) != 2) break;
    size_t start = dup + used;
    // Expects ascending numbers: a smaller index after a larger one would cut off entries already
    // read. Skipped numbers remain as empty entries.
    out.resize(index + 1);
    out[index] = bytes(p.begin() + start, p.begin() + start + len);
    at = start + len;
  }
  return out;
}

// Runs glyphs of a real font through the same recorder. Its subroutines go into the data member
// that test_subr reads, so callsubr works as in the hand-built cases.
class Cmr10Test : public Type1Test {
 protected:
  void SetUp() override {
    Type1Test::SetUp();
    std::string priv =
        eexec_section(file_contents(std::string(YV_TEST_DIR) + "/fixtures/cmr10.pfa"));
    glyphs = charstrings(priv);
    data.subrs = subrs(priv);
  }
  // Runs a glyph at 100 units per 1000 (0.1 pixel per unit), serving the
  // flex and hint-replacement requests as a caller would.
  int draw(const std::string& name, int charpath_mode) {
    const bytes& g = glyphs.at(name);
    EXPECT_EQ(yx_type1_init(&st, nullptr, pgs, &recorder, charpath_mode, 0,
                            {g.data(), static_cast<unsigned>(g.size())}, &fields),
              0);
    int code;
    while ((code = yx_type1_interpret(&st, nullptr)) > 0) {
      // An odd code asks for an accent's part; -1000 makes the caller's check for 0 fail.
      if (code % 2) return -1000;  // no accents expected here
      int32_t count, arg;
      EXPECT_EQ(yx_type1_pop_saved(&st, &count), 0);
      std::vector<int32_t> args;
      // The count arrives in fixed-point form like the other saved values, so 3 arguments come as
      // 12288.
      for (int i = 0; i < count / 4096; ++i) {
        EXPECT_EQ(yx_type1_pop_saved(&st, &arg), 0);
        args.push_back(arg);
      }
      // Undoes the 2 * (n + 1) encoding: 2 is procedure 0 and 8 is procedure 3. Procedures other
      // than these two get no values back.
      int n = code / 2 - 1;
      if (n == 0) {  // end of flex: the end point, x then y
        // The queue is first in, first out, so two pops leave x below y on the charstring's stack,
        // the order setcurrentpoint needs.
        data.pops.push_back(args[1]);
        data.pops.push_back(args[2]);
      } else if (n == 3) {
        // The charstring pops this number and calls the subroutine it names. By Type 1 convention
        // subroutine 3 does nothing but return, so hint replacement is skipped and the outline is
        // unaffected.
        data.pops.push_back(3 * 4096);
      }
    }
    return code;
  }
  std::map<std::string, bytes> glyphs;
};

TEST_F(Cmr10Test, GlyphOutlinesHaveTheirDesignBoxes) {
  // Catches a font file that was parsed only in part before the glyph lookups and subroutine calls
  // below depend on it.
  ASSERT_GT(glyphs.size(), 40u);
  ASSERT_GT(data.subrs.size(), 4u);
  set_ctm(0.1, 0, 0, 0.1, 20, 20);
  ASSERT_EQ(yv_gsave(pgs), 0);
  for (const char* name : {"a", "o", "E", "period"}) {
    // Without this the outlines would pile up in one path, and the box would cover the earlier
    // glyphs as well.
    ASSERT_EQ(yv_newpath(pgs), 0);
    ASSERT_EQ(draw(name, 1), 0) << name;
    float box[4];
    // The box comes back through the inverse matrix, in character units, so it can be compared
    // with design values even though the glyph is drawn at a tenth of that size.
    ASSERT_EQ(yv_pathbbox(pgs, box), 0);
    SCOPED_TRACE(name);
    if (std::string(name) == "o") {  // x-height 431 with overshoots
      EXPECT_DOUBLE_EQ(decl.wx, 500);
      EXPECT_NEAR(box[1], -11, 1);
      EXPECT_NEAR(box[3], 448, 1);
    }
    if (std::string(name) == "E") {  // stem at 33, cap height 680, on the baseline
      EXPECT_DOUBLE_EQ(decl.wx, 680);
      EXPECT_NEAR(box[0], 33, 1);
      EXPECT_NEAR(box[1], 0, 1);
      EXPECT_NEAR(box[3], 680, 1);
    }
    EXPECT_LT(box[0], box[2]);
    EXPECT_LE(box[2], 1009 + 1);  // inside FontBBox
    EXPECT_GE(box[1], -250 - 1);
  }
}

// Area of a flattened path by the shoelace formula, in square pixels.
double flat_area(const yx_path* path) {
  double twice = 0;
  fixed_point start{}, prev{};
  for (const yx_segment* s = path->first; s; s = s->next) {
    if (s->type == s_start) {
      start = prev = s->pt;
      continue;
    }
    twice += double(prev.x) * s->pt.y - double(s->pt.x) * prev.y;
    prev = s->pt;
    // If the subpath already ends at its start, this term is zero, so closed subpaths are not
    // counted twice.
    if (!s->next || s->next->type == s_start)  // implicit close
      twice += double(prev.x) * start.y - double(start.x) * prev.y;
  }
  // Each product holds two fixed-point factors, so the scale is divided out twice.
  return std::abs(twice) / 2 / (fixed_scale * fixed_scale);
}

// The filled glyph covers the area of its own outline.
TEST_F(Cmr10Test, FilledGlyphCoversItsOutlineArea) {
  // Set before the gsave, so the matrix survives the grestore below and both drawings have the
  // same size.
  set_ctm(0.2, 0, 0, 0.2, 20, 20);
  ASSERT_EQ(yv_gsave(pgs), 0);
  ASSERT_EQ(draw("e", 1), 0);
  yx_path flat;
  // The shoelace sum sees only end points, so curves must first become chords, here within 0.1 of
  // the true outline.
  ASSERT_EQ(yx_path_flatten(pgs->path, &flat, 0.1), 0);
  double area = flat_area(&flat);
  yx_path_release(&flat);
  ASSERT_EQ(yv_grestore(pgs), 0);
  ASSERT_EQ(yv_newpath(pgs), 0);
  // The same glyph again with charpath off, so endchar paints it and its pixels can be held
  // against the measured area. The 12 percent leaves room for the fill widening the edges.
  ASSERT_EQ(draw("e", 0), 0);
  EXPECT_GT(area, 500);  // an 'e' at 20 pixels per em
  EXPECT_NEAR(count_ink(), area, area * 0.12);
}

}  // namespace
