// A graphics state on the null device over a fresh core, and helpers that
// read paths back.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "graphics/device.h"
#include "graphics/gmem.h"
#include "graphics/path_build.h"
#include "graphics/state.h"
#include "tests/test_core.h"

namespace gfx_test {

inline void free_chain(yv_state* pgs) {
  while (pgs) {
    yv_state* saved = pgs->saved;
    yv_state_free(pgs);
    pgs = saved;
  }
}

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    core_reset();
    yv_gmem_forget();  // earlier tests may have released the heap under the pool
    ASSERT_EQ(yv_device_init(), 0);
    pgs = yv_state_alloc(yv_gmem_alloc, yv_gmem_free);
    ASSERT_NE(pgs, nullptr);
  }
  void TearDown() override { free_chain(pgs); }
  yv_state* pgs = nullptr;
};

struct path_element {
  int kind;
  std::vector<yv_point> pts;
};

// The current path as pathforall would report it.
inline std::vector<path_element> enumerate(yv_state* pgs) {
  std::vector<path_element> out;
  yv_path_enum e;
  if (yv_path_enum_init(pgs, &e) < 0) return out;
  yv_point pts[3];
  for (int kind; (kind = yv_path_enum_next(&e, pts)) > 0;) {
    int n = kind == pe_curveto ? 3 : kind == pe_closepath ? 0 : 1;
    out.push_back({kind, std::vector<yv_point>(pts, pts + n)});
  }
  yv_path_enum_release(&e);
  return out;
}

inline float entry(const ref& slot) { return mv(slot); }

}  // namespace gfx_test
