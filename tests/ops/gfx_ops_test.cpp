// The graphics-state, matrix, path and clip operators, run through the
// interpreter on a fresh core with the initial graphics state.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "graphics/clip.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "interp/obj_util.h"
#include "interp/stacks.h"
#include "ops/gstate.h"
#include "tests/test_core.h"

namespace {

// Each test starts from a reset core and a newly initialized graphics state. The library's states
// and the interpreter's refs that go with them are kept in two separate linked chains, and the two
// depth functions let tests check that they grow and shrink together.
class GraphicsOps : public ::testing::Test {
 protected:
  void SetUp() override {
    core_reset(true);
    ASSERT_EQ(graphics_init(), 0);
    // What the initialization file provides and these cases use.
    ASSERT_EQ(run("/[ /mark load def /] { counttomark array astore exch pop } def "
                  "/matrix { [1.0 0.0 0.0 1.0 0.0 0.0] } def"),
              0);
  }
  // Runs text; the error no handler took, or 0.
  int run(const char* text) { return run_ps_text(text); }
  // Gives the operands left by the program, bottom first, followed by ERR and the code if it
  // failed, as in "1 (a) ERR-20".
  std::string result(const char* text) { return run_ps_result(text); }
  // Counts the states saved below the current one; the current state itself is not included.
  static int chain_depth() {
    int n = 0;
    for (yv_state* p = current_graphics_state->saved; p; p = p->saved) ++n;
    return n;
  }
  // The same count for the refs chain, to be compared with chain_depth().
  static int refs_depth() {
    int n = 0;
    for (graphics_refs_record* r = graphics_refs.saved_refs; r; r = r->saved_refs) ++n;
    return n;
  }
};

struct ps_case {
  const char* program;
  const char* expected;
};

TEST_F(GraphicsOps, MatrixOperators) {
  // The initial matrix is [1 0 0 -1 0 0], with y reversed, so translating by 10 20 gives an offset
  // of 10 -20. A matrix operand is changed instead of the current matrix. With [2 0 0 3 1 1],
  // itransform turns 4 6 into (4-1)/2 and (6-1)/3, while idtransform ignores the offset and gives
  // 2 and 2.
  const ps_case cases[] = {
      {"10 20 translate matrix currentmatrix", "[1.0 0.0 0.0 -1.0 10.0 -20.0]"},
      {"10 20 6 array translate matrix currentmatrix",
       "[1.0 0.0 0.0 1.0 10.0 20.0] [1.0 0.0 0.0 -1.0 0.0 0.0]"},
      {"10 20 [1 2 3 4 5] translate", "10 20 [1 2 3 4 5] ERR-20"},
      {"2 3 matrix scale", "[2.0 0.0 0.0 3.0 0.0 0.0]"},
      {"2 3 scale 90 rotate matrix currentmatrix", "[0.0 -3.0 -2.0 0.0 0.0 0.0]"},
      {"1 2 matrix transform", "1.0 2.0"},
      {"1 2 transform", "1.0 -2.0"},
      {"1 2 dtransform 5 5 idtransform", "1.0 -2.0 5.0 -5.0"},
      {"4 6 [2 0 0 3 1 1] itransform 4 6 [2 0 0 3 1 1] idtransform", "1.5 1.66667 2.0 2.0"},
      {"1 2 [1 0 0 1 0] transform", "1 2 [1 0 0 1 0] ERR-15"},
      {"1 (a) transform", "1 (a) ERR-20"},
      {"[0 0 0 0 0 0] matrix invertmatrix", "[0 0 0 0 0 0] [1.0 0.0 0.0 1.0 0.0 0.0] ERR-23"},
      {"[2 0 0 4 10 20] matrix invertmatrix", "[0.5 0.0 0.0 0.25 -5.0 -5.0]"},
      {"[1 0 0 1 5 0] [2 0 0 2 0 0] matrix concatmatrix", "[2.0 0.0 0.0 2.0 10.0 0.0]"},
      {"[2 0 0 2 0 0] concat [1 0 0 1 5 5] concat matrix currentmatrix",
       "[2.0 0.0 0.0 -2.0 10.0 -10.0]"},
      {"[1 2 3 4 5 6] setmatrix matrix currentmatrix", "[1.0 2.0 3.0 4.0 5.0 6.0]"},
      {"[1 2 3 4 5 6] readonly setmatrix 7 matrix readonly currentmatrix",
       "7 [1.0 0.0 0.0 1.0 0.0 0.0] ERR-7"},
      {"[1 2 3] setmatrix", "[1 2 3] ERR-15"},
  };
  for (const auto& c : cases) {
    // Operands and matrix changes left by one case would show up in the result of the next, so the
    // core is set up again for each.
    SetUp();
    EXPECT_EQ(result(c.program), c.expected) << c.program;
  }
}

TEST_F(GraphicsOps, WrittenMatricesHoldRealsWithTheSaveBitOfTheLevel) {
  ASSERT_EQ(run("/m matrix def m currentmatrix 90 m rotate pop"), 0);
  // Both operators leave m on the stack and the program pops only one of them.
  stk.osp = stk.osbot - 1;
  ASSERT_EQ(run("m"), 0);
  const ref* e = array_elements(stk.osp);
  // Compares the whole attribute word, so any bit beyond the plain real type fails.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(e[i].type_attrs, ta_real) << i;
  EXPECT_NE(r_real(&e[0]), 0.0f);  // the rotation matrix is not exact
  EXPECT_LT(std::abs(r_real(&e[0])), 1e-6);
}

TEST_F(GraphicsOps, GraphicsStateOperators) {
  // Some values out of range are refused and others adjusted: setlinecap 3 is an error that leaves
  // its operand, while setflat turns 0 into 0.2 and 1000 into 100. The grestoreall case undoes two
  // gsaves at once.
  const ps_case cases[] = {
      {"gsave 2 setlinewidth grestore currentlinewidth", "1.0"},
      {"3 setlinecap", "3 ERR-15"},
      {"1.5 setlinecap", "1.5 ERR-20"},
      {"2 setlinecap 1 setlinejoin currentlinecap currentlinejoin", "2 1"},
      {"[3 5] 10 setdash currentdash", "[3.0 5.0] 10.0"},
      {"[] 0 setdash currentdash", "[] 0.0"},
      {"[3 -1] 0 setdash", "[3 -1] 0 ERR-15"},
      {"[3 (a)] 0 setdash", "[3 (a)] 0 ERR-20"},
      {"[3] (x) setdash", "[3] (x) ERR-20"},
      {"0 setflat currentflat 1000 setflat currentflat", "0.2 100.0"},
      {"0.5 setmiterlimit currentmiterlimit", "0.5 ERR-15"},
      {"3 setmiterlimit currentmiterlimit", "3.0"},
      {"5 setlinewidth gsave gsave 9 setlinewidth grestoreall currentlinewidth", "5.0"},
      {"5 setlinewidth initgraphics currentlinewidth", "1.0"},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(result(c.program), c.expected) << c.program;
  }
}

TEST_F(GraphicsOps, RefsChainStaysAsDeepAsTheLibraryChain) {
  // Starts with a grestore that has no gsave before it and later has more grestores than gsaves,
  // where the two chains could most easily get out of step.
  const char* steps[] = {"grestore",    "gsave",    "gsave",    "gsave", "grestore",
                         "grestoreall", "grestore", "grestore", "gsave"};
  for (const char* s : steps) {
    ASSERT_EQ(run(s), 0) << s;
    EXPECT_EQ(refs_depth(), chain_depth()) << "after " << s;
  }
  // The procedures kept beside the state come back with it.
  make_int(&graphics_refs.gray_transfer, 1);
  // The integers merely mark the slot: 1 is saved, 2 overwrites the current value, and grestore
  // must bring back the 1.
  ASSERT_EQ(run("gsave"), 0);
  make_int(&graphics_refs.gray_transfer, 2);
  ASSERT_EQ(run("grestore"), 0);
  EXPECT_EQ(r_int(&graphics_refs.gray_transfer), 1);
}

TEST_F(GraphicsOps, SaveSetsTheStateAsideAndRestoreBringsItBack) {
  // The gsave comes before the path is built, so the saved state has line width 2 but no current
  // point; the last check depends on this.
  ASSERT_EQ(run("2 setlinewidth gsave 0 0 moveto 5 5 lineto"), 0);
  make_int(&graphics_refs.gray_transfer, 7);
  int depth = chain_depth();
  graphics_saved_state saved;
  ASSERT_EQ(graphics_set_aside(&saved), 0);
  // Setting aside takes both chains away, so what follows sees no earlier gsave.
  EXPECT_EQ(chain_depth(), 0);
  EXPECT_EQ(refs_depth(), 0);
  // Puts a state with width 2 and the one-line path at the bottom of the new chain, for
  // grestoreall to return to.
  ASSERT_EQ(graphics_gsave(), 0);
  // grestoreall goes no further back than the state of the save.
  EXPECT_EQ(result("3 setlinewidth 9 9 lineto gsave 4 setlinewidth grestoreall currentlinewidth"),
            "2.0");
  // The lineto to 5 5 alone is counted, not the moveto; the line to 9 9 is gone.
  EXPECT_EQ(current_graphics_state->path->segment_count, 1);
  make_int(&graphics_refs.gray_transfer, 8);
  // Leaves an open gsave and a longer path behind, all of which bringing the old state back must
  // discard.
  ASSERT_EQ(run("7 7 lineto gsave 8 8 lineto"), 0);
  graphics_bring_back(&saved);
  EXPECT_EQ(chain_depth(), depth);
  EXPECT_EQ(refs_depth(), depth);
  EXPECT_EQ(r_int(&graphics_refs.gray_transfer), 7);
  EXPECT_EQ(result("currentlinewidth currentpoint"), "2.0 5.0 5.0");
  EXPECT_EQ(current_graphics_state->path->segment_count, 1);
  // Shows that the chain came back usable and not merely with the right depth.
  EXPECT_EQ(result("grestore currentlinewidth currentpoint"), "2.0 ERR-14");  // the gsave before
}

TEST_F(GraphicsOps, PathOperators) {
  // arcto pushes its two tangent points: radius 2 at the corner 10 0 gives 8 0 and 10 2, and for
  // points on one line both fall on the corner. rcurveto counts all its offsets from the starting
  // point, so 7 8 becomes 8 9. The box of a curve takes in its control points: the height is 10,
  // though this curve rises only to 7.5.
  const ps_case cases[] = {
      {"10 20 moveto currentpoint", "10.0 20.0"},
      {"currentpoint", "ERR-14"},
      {"1 1 lineto", "1 1 ERR-14"},
      {"1 1 rmoveto", "1 1 ERR-14"},
      {"0 0 moveto 10 0 10 10 2 arcto", "8.0 0.0 10.0 2.0"},
      {"0 0 moveto 5 5 10 10 3 arcto", "5.0 5.0 5.0 5.0"},
      {"0 0 moveto 10 0 10 10 2 arct currentpoint", "10.0 2.0"},
      {"0 0 10 0 90 arc currentpoint", "0.0 10.0"},
      {"0 0 10 90 0 arcn currentpoint", "10.0 0.0"},
      {"0 0 -1 0 90 arc", "0 0 -1 0 90 ERR-15"},
      {"1 2 moveto 3 4 5 6 7 8 curveto 1 1 1 1 1 1 rcurveto currentpoint", "8.0 9.0"},
      {"1 1 moveto 2 2 rlineto 1 0 rmoveto currentpoint", "4.0 3.0"},
      {"0 0 moveto 10 0 lineto closepath currentpoint newpath", "0.0 0.0"},
      {"0 0 moveto 3 4 lineto pathbbox", "0.0 0.0 3.0 4.0"},
      {"pathbbox", "ERR-14"},
      {"0 0 moveto 0 10 10 10 10 0 curveto pathbbox", "0.0 0.0 10.0 10.0"},
      {"1e6 0 moveto", "1e+06 0 ERR-13"},
      {"0 0 moveto reversepath currentpoint", "ERR-21"},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(result(c.program), c.expected) << c.program;
  }
}

TEST_F(GraphicsOps, Pathforall) {
  // Coordinates are pushed before each procedure runs, so procedures that do not pop them leave
  // them in the result. An empty path runs none of the procedures and is no error.
  const ps_case cases[] = {
      {"{(m)} {(l)} {(c)} {(z)} pathforall", ""},
      {"0 0 moveto 1 1 lineto closepath {(m)} {(l)} {(c)} {(z)} pathforall",
       "0.0 0.0 (m) 1.0 1.0 (l) (z)"},
      {"0 0 moveto 1 2 3 4 5 6 curveto {} {} {(c)} {} pathforall",
       "0.0 0.0 1.0 2.0 3.0 4.0 5.0 6.0 (c)"},
      {"0 0 moveto 1 1 lineto 2 2 lineto {pop pop} {exit} {} {} pathforall (after)",
       "1.0 1.0 (after)"},
      // The procedures may change the path; the enumeration goes on over the path as it was.
      {"0 0 moveto 1 1 lineto 2 2 lineto {pop pop newpath} {(l)} {} {} pathforall",
       "1.0 1.0 (l) 2.0 2.0 (l)"},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(result(c.program), c.expected) << c.program;
    // Must hold for the case left through exit as well as for those that run to the end.
    EXPECT_EQ(es_count(), 0) << c.program;  // the loop's frame is gone
  }
  // Three procedures where the operator takes four.
  EXPECT_NE(result("{} {} {} pathforall").find("ERR-17"), std::string::npos);
}

TEST_F(GraphicsOps, ClipOperators) {
  // The first two shapes overlap from x 5 to 10, which is the box expected of the clipped result.
  // In the last case a remaining curve would leave a (c), so the lone (m) shows that flattenpath
  // turned the arc into lines.
  const ps_case cases[] = {
      {"0 0 moveto 10 0 lineto 10 10 lineto clip newpath clippath pathbbox", "0.0 0.0 10.0 10.0"},
      // The second clip cuts the first (it used to replace it).
      {"0 0 moveto 10 0 lineto 10 10 lineto clip newpath 5 0 moveto 20 0 lineto "
       "20 20 lineto 5 20 lineto clip newpath clippath pathbbox",
       "5.0 0.0 10.0 10.0"},
      // Disjoint clips leave nothing: clippath gives an empty path.
      {"0 0 moveto 10 0 lineto 10 10 lineto clip newpath 50 50 moveto 60 60 lineto "
       "50 60 lineto clip newpath clippath pathbbox",
       "ERR-14"},
      {"0 0 10 0 360 arc eoclip initclip clippath pathbbox", "0.0 -0.0 0.0 -0.0"},  // y = -0 / -1
      {"0 0 10 0 90 arc flattenpath {pop pop (m)} {pop pop} {(c)} {} pathforall", "(m)"},
  };
  for (const auto& c : cases) {
    SetUp();
    // The null device's clip is a point, which clip now intersects with:
    // every case starts from a page-sized clip instead.
    constexpr fixed page = 1000 * 4096;
    // The square extends to both sides of the origin because y is reversed: a shape from 0 to 10
    // in user space lies between 0 and -10 on the device.
    ASSERT_EQ(yv_clip_to_rect(current_graphics_state, -page, -page, page, page), 0);
    EXPECT_EQ(result(c.program), c.expected) << c.program;
  }
}

}  // namespace
