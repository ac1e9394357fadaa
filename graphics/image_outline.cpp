// Bitmap to Type 1 outline (see image_outline.h).
//
// The bitmap is copied into a grid of cells with a clear border, rows
// counting upwards (the bitmap's first row is the top grid row). Outlines
// run on a lattice of 4 units per pixel: every set cell whose lower
// neighbour is clear starts a contour on its bottom edge, traced with the
// set cells on the left-hand side, and every corner is bevelled: outer
// corners by one unit, inner corners by three. A contour ends when it comes
// back along the bottom edge it started from; cells are marked traced as
// their bottom edges are passed, so no contour is traced twice. Steps in
// one direction are merged before they are mapped through the inverse of
// the current matrix (scaled by 4 x height) and written as charstring
// moves and lines.
#include "graphics/image_outline.h"

#include <cmath>

#include "graphics/matrix.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "interp/lib_heap.h"

namespace {

constexpr const char* grid_client = "yvim2out cells";

struct direction {
  int px, py;  // the diagonal cell probed
  int vx, vy;  // the step
};
// 0 up, 1 right, 2 down, 3 left; entry 4 repeats entry 0.
constexpr direction directions[5] = {
    {-1, 1, 0, 1}, {1, 1, 1, 0}, {1, -1, 0, -1}, {-1, -1, -1, 0}, {-1, 1, 0, 1}};

struct cell_grid {
  uint8_t* cells;
  int columns, rows;
  uint8_t& at(int col, int row) { return cells[row * columns + col]; }
};

struct outline_writer {
  uint8_t* p;
  uint8_t* end;
  yv_matrix inverse;
  int gx, gy;  // current position, grid units
  int ox, oy;  // current position, output units
  int vx, vy;  // pending step direction
  int length;  // pending step length
};

// Rounded half up, as everywhere else (plain truncation of v + 0.5 would
// move every negative whole number by one), and kept to 16 bits.
int round16(double v) {
  double r = std::floor(v + 0.5);
  return static_cast<int>(r < -32767 ? -32767 : r > 32767 ? 32767 : r);
}

void map_point(const outline_writer& w, double x, double y, int* ox, int* oy) {
  yv_point d;
  yv_distance_transform(x, y, &w.inverse, &d);
  *ox = round16(d.x);
  *oy = round16(d.y);
}

int put_number(outline_writer& w, int v) {
  if (w.end - w.p < 5) return e_limitcheck;
  if (v >= -107 && v <= 107) {
    *w.p++ = static_cast<uint8_t>(v + 139);
  } else if (v >= 108 && v <= 1131) {
    *w.p++ = static_cast<uint8_t>(((v - 108) >> 8) + 247);
    *w.p++ = static_cast<uint8_t>((v - 108) & 255);
  } else if (v >= -1131 && v <= -108) {
    *w.p++ = static_cast<uint8_t>(((-v - 108) >> 8) + 251);
    *w.p++ = static_cast<uint8_t>((-v - 108) & 255);
  } else {
    const auto u = static_cast<uint32_t>(v);
    *w.p++ = 255;
    for (int shift = 24; shift >= 0; shift -= 8) *w.p++ = static_cast<uint8_t>(u >> shift);
  }
  return 0;
}

int put_command(outline_writer& w, uint8_t c) {
  if (w.p >= w.end) return e_limitcheck;
  *w.p++ = c;
  return 0;
}

// A move or line by (dx, dy) grid units.
int emit(outline_writer& w, int dx, int dy, bool move) {
  int ex, ey;
  map_point(w, w.gx + dx, w.gy + dy, &ex, &ey);
  const int x = ex - w.ox, y = ey - w.oy;
  if (!(x == 0 && y != 0)) YV_TRY(put_number(w, x));
  if (y != 0) YV_TRY(put_number(w, y));
  const uint8_t c = y == 0 ? (move ? 22 : 6) : x != 0 ? (move ? 21 : 5) : (move ? 4 : 7);
  YV_TRY(put_command(w, c));
  w.gx += dx;
  w.gy += dy;
  w.ox = ex;
  w.oy = ey;
  return 0;
}

// The pending step as a line; empty steps leave nothing.
int flush(outline_writer& w) {
  const int length = w.length;
  w.length = 0;
  if (length == 0) return 0;
  return emit(w, w.vx * length, w.vy * length, false);
}

int step(outline_writer& w, int vx, int vy, int length) {
  if (vx != w.vx || vy != w.vy) {
    YV_TRY(flush(w));
    w.vx = vx;
    w.vy = vy;
  }
  w.length += length;
  return 0;
}

int trace(cell_grid& g, outline_writer& w, int col, int row) {
  int d = 3, e = 3;
  // Each cell edge is passed at most once per direction.
  for (long guard = 16L * g.columns * g.rows; guard > 0; --guard) {
    uint8_t& here = g.at(col, row);
    if (d == 3) {
      if (here == 2) return flush(w);
      here = 2;
    }
    const direction& t = directions[d];
    if (g.at(col + t.px, row + t.py)) {
      YV_TRY(step(w, t.vx, t.vy, 1 - e));
      YV_TRY(step(w, t.px, t.py, 3));
      d = (d + 3) & 3;
      col += t.px;
      row += t.py;
      e = 3;
    } else if (g.at(col + t.vx, row + t.vy)) {
      YV_TRY(step(w, t.vx, t.vy, 4));
      col += t.vx;
      row += t.vy;
    } else {
      const direction& n = directions[d + 1];
      YV_TRY(step(w, t.vx, t.vy, 3 - e));
      YV_TRY(step(w, t.vx + n.vx, t.vy + n.vy, 1));
      d = (d + 1) & 3;
      e = 1;
    }
  }
  return e_limitcheck;
}

// Cells from the bitmap; the leftmost column holding a set pixel (width
// when there is none).
int fill_grid(cell_grid& g, const uint8_t* bitmap, int width, int height) {
  const int row_bytes = (width + 7) / 8;
  int leftmost = width;
  for (int k = 0; k < height; ++k)
    for (int c = 0; c < width; ++c)
      if ((bitmap[k * row_bytes + c / 8] >> (7 - c % 8)) & 1) {
        g.at(c + 1, height - k) = 1;
        if (c < leftmost) leftmost = c;
      }
  return leftmost;
}

int write_header(outline_writer& w, int leftmost, int height, double wx, double wy, double ox,
                 double oy) {
  int w_x, w_y, o_x, o_y, s_x, s_y;
  map_point(w, wx * 4, wy * 4, &w_x, &w_y);
  map_point(w, ox * 4, oy * 4, &o_x, &o_y);
  map_point(w, (leftmost - ox) * 4, 0, &s_x, &s_y);
  YV_TRY(put_number(w, s_x));
  if (w_y != 0 || s_y != 0) {
    YV_TRY(put_number(w, s_y));
    YV_TRY(put_number(w, w_x));
    YV_TRY(put_number(w, w_y));
    YV_TRY(put_command(w, 12));
    YV_TRY(put_command(w, 7));
  } else {
    YV_TRY(put_number(w, w_x));
    YV_TRY(put_command(w, 13));
  }
  w.ox = s_x + o_x;
  w.oy = s_y + round16(4.0 * height);
  w.gx = 4 * leftmost;
  w.gy = static_cast<int>(oy * 4);
  return 0;
}

int write_contours(cell_grid& g, outline_writer& w) {
  for (int index = g.columns * g.rows - 1; index >= g.columns; --index) {
    const int col = index % g.columns, row = index / g.columns;
    if (g.at(col, row) != 1 || g.at(col, row - 1) != 0) continue;
    YV_TRY(emit(w, 4 * col - 3 - w.gx, 4 * row - 4 - w.gy, true));
    YV_TRY(trace(g, w, col, row));
    YV_TRY(put_command(w, 9));
  }
  return put_command(w, 14);
}

}  // namespace

int yv_image_to_outline(yv_state* pgs, const uint8_t* bitmap, int width, int height, double wx,
                        double wy, double ox, double oy, uint8_t* out, unsigned out_size) {
  outline_writer w = {};
  w.p = out;
  w.end = out + out_size;
  yv_matrix scale = yv_identity_matrix, m = yv_identity_matrix;
  w.inverse = yv_identity_matrix;
  YV_TRY(yv_make_scaling(4.0 * height, 4.0 * height, &scale));
  YV_TRY(yv_matrix_multiply(&scale, &pgs->ctm, &m));
  YV_TRY(yv_matrix_invert(&m, &w.inverse));
  cell_grid g = {nullptr, width + 2, height + 2};
  const unsigned count = static_cast<unsigned>(g.columns) * static_cast<unsigned>(g.rows);
  g.cells = static_cast<uint8_t*>(yv_malloc(count, 1, grid_client));
  if (!g.cells) return e_VMerror;
  for (unsigned i = 0; i < count; ++i) g.cells[i] = 0;
  const int leftmost = fill_grid(g, bitmap, width, height);
  int code = write_header(w, leftmost, height, wx, wy, ox, oy);
  if (code >= 0) code = write_contours(g, w);
  yv_free(g.cells, count, 1, grid_client);
  return code < 0 ? code : static_cast<int>(w.p - out);
}
