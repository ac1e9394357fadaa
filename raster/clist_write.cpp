// Recording into the command list.
//
// Every rectangle is first cut to the page, then split at band boundaries;
// each piece is coded as a difference from the previous command of its
// band. Colours, the tile phase and the tile are recorded only when they
// change for that band. A copy is split into pieces whose re-packed rows fit
// the reader's buffer, and a tile too large for the tile area is painted as
// copies of its pieces, so no command outgrows the data area.
//
// An anti-aliased row (fill_coverage) lies in one band. Its zero ends,
// which paint nothing, are left out, and its alpha values are run-length
// coded: rows are mostly runs (0 between a glyph's strokes, 255 inside
// them, one partial level along a horizontal edge) with a few literal
// values at slanted edges. Its place is a difference from the band's last
// coverage row when that fits in bytes (a fill's rows follow each other).
// A row wider than yx_clist_coverage_piece is recorded as several
// commands, which paint the same since every pixel is blended on its own.
//
// A fill in an opaque colour over the whole page hides everything recorded
// before it, so the scratch file is emptied and the page starts again
// there: a document's cost follows its pages, not their square, while a
// page emitted without erasing keeps its marks under the next one.
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "interp/errors.h"
#include "raster/clist.h"
#include "raster/draw.h"

namespace {

// ---- procedures forwarded to the target ------------------------------------------

int clist_initial_matrix(yx_device* dev, yv_matrix* out) {
  yx_device* target = clist_device(dev)->target;
  return target->procs->initial_matrix(target, out);
}

yx_color_value clist_rgb_to_color(yx_device* dev, uint16_t r, uint16_t g, uint16_t b) {
  yx_device* target = clist_device(dev)->target;
  return target->procs->rgb_to_color(target, r, g, b);
}

int clist_color_to_rgb(yx_device* dev, yx_color_value color, uint16_t rgb[3]) {
  yx_device* target = clist_device(dev)->target;
  return target->procs->color_to_rgb(target, color, rgb);
}

const yx_device_proc_table clist_procs = {
    yx_clist_open,        clist_initial_matrix, yx_default_flush,
    yx_default_emit_page, yx_default_flush,     clist_rgb_to_color,
    clist_color_to_rgb,   yx_clist_fill_rect,   yx_clist_tile_rect,
    yx_clist_copy_mono,   yx_clist_copy_color,  yx_default_stroke_line,
    yx_default_fill_trap, yx_default_tile_trap, nullptr,
};

constexpr unsigned copy_head = 13;  // opcode and six 16-bit values
constexpr unsigned copy_room = yx_clist_read_buffer_size - copy_head;
constexpr unsigned tile_head = 7;
constexpr unsigned reserve_slack = 10;

uintptr_t align_up(uintptr_t v, uintptr_t a) { return (v + a - 1) / a * a; }

void put16(uint8_t* p, int v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

bool write32(FILE* f, uint32_t v) {
  uint8_t b[4];
  put32(b, v);
  return std::fwrite(b, 1, 4, f) == 4;
}

// Empties the in-memory records; the band state is kept (within a page the
// reader carries it from section to section as well).
void empty_records(yx_clist_device* cdev) {
  for (int i = 0; i < cdev->band_count; ++i) {
    yx_clist_band& b = cdev->bands[i];
    b.byte_count = 1;
    b.head = b.tail = nullptr;
  }
  cdev->write_ptr = cdev->data_start;
  cdev->last_band = nullptr;
}

void start_page(yx_clist_device* cdev) {
  for (int i = 0; i < cdev->band_count; ++i) yx_clist_reset_band(&cdev->bands[i]);
  empty_records(cdev);
  cdev->page_start = true;
}

int flush(yx_clist_device* cdev) {
  if (cdev->error) return cdev->error;
  FILE* f = cdev->file;
  uint32_t total = 0;
  for (int i = 0; i < cdev->band_count; ++i) total += cdev->bands[i].byte_count;
  bool ok = write32(f, total | (cdev->page_start ? yx_clist_page_flag : 0));
  uint32_t offset = 0;
  for (int i = 0; ok && i <= cdev->band_count; ++i) {
    ok = write32(f, offset);
    if (i < cdev->band_count) offset += cdev->bands[i].byte_count;
  }
  static const uint8_t end_code = 0xC0;
  for (int i = 0; ok && i < cdev->band_count; ++i) {
    for (const yx_clist_block* blk = cdev->bands[i].head; ok && blk; blk = blk->next)
      ok = std::fwrite(blk + 1, 1, blk->size, f) == blk->size;
    ok = ok && std::fwrite(&end_code, 1, 1, f) == 1;
  }
  empty_records(cdev);
  cdev->page_start = false;
  if (!ok) cdev->error = e_ioerror;
  return cdev->error;
}

// Room for n command bytes at the end of the band's chain.
int reserve(yx_clist_device* cdev, yx_clist_band* band, unsigned n, uint8_t** out) {
  *out = nullptr;
  if (cdev->error) return cdev->error;
  for (int attempt = 0;; ++attempt) {
    uint8_t* p = cdev->write_ptr;
    if (cdev->last_band != band)
      p = reinterpret_cast<uint8_t*>(
              align_up(reinterpret_cast<uintptr_t>(p), alignof(yx_clist_block))) +
          sizeof(yx_clist_block);
    if (p + n + reserve_slack <= cdev->data_end) {
      if (cdev->last_band != band) {
        auto* blk = reinterpret_cast<yx_clist_block*>(p - sizeof(yx_clist_block));
        blk->next = nullptr;
        blk->size = 0;
        (band->tail ? band->tail->next : band->head) = blk;
        band->tail = blk;
        cdev->last_band = band;
      }
      band->tail->size += n;
      band->byte_count += n;
      cdev->write_ptr = p + n;
      *out = p;
      return 0;
    }
    // A command that does not fit an empty data area was not split as it
    // should have been; open makes sure this cannot happen.
    if (attempt > 0) return e_limitcheck;
    YV_TRY(flush(cdev));
  }
}

int put_color(yx_clist_device* cdev, yx_clist_band* band, uint8_t op, yx_color_value c) {
  uint8_t* p;
  if (c == yx_no_color || c <= 13) {
    YV_TRY(reserve(cdev, band, 1, &p));
    p[0] = static_cast<uint8_t>(c == yx_no_color ? op + 1 : op + c + 2);
  } else {
    YV_TRY(reserve(cdev, band, 5, &p));
    p[0] = op;
    put32(p + 1, c);
  }
  (op == 0 ? band->color0 : band->color1) = c;
  return 0;
}

int set_colors(yx_clist_device* cdev, yx_clist_band* band, yx_color_value c0, yx_color_value c1) {
  if (band->color0 != c0) YV_TRY(put_color(cdev, band, 0x00, c0));
  if (band->color1 != c1) YV_TRY(put_color(cdev, band, 0x10, c1));
  return 0;
}

bool in(int v, int lo, int hi) { return v >= lo && v <= hi; }

// op: 0x40 fill or 0x70 tile.
int put_rect(yx_clist_device* cdev, yx_clist_band* band, uint8_t op, int x, int y, int w, int h) {
  int dx = x - band->rect[0], dy = y - band->rect[1];
  int dw = w - band->rect[2], dh = h - band->rect[3];
  uint8_t* p;
  if (dh == 0 && in(dx, -8, 7) && in(dy, -8, 7) && in(dw, -8, 7)) {
    YV_TRY(reserve(cdev, band, 2, &p));
    p[0] = static_cast<uint8_t>(op + 0x20 + (dw + 8));
    p[1] = static_cast<uint8_t>((dx + 8) * 16 + (dy + 8));
  } else if (in(dx, -128, 127) && in(dy, -128, 127) && in(dw, -128, 127) && in(dh, -7, 7)) {
    YV_TRY(reserve(cdev, band, 4, &p));
    p[0] = static_cast<uint8_t>(op + 0x10 + (dh + 8));
    p[1] = static_cast<uint8_t>(dx + 128);
    p[2] = static_cast<uint8_t>(dy + 128);
    p[3] = static_cast<uint8_t>(dw + 128);
  } else if (in(dx, -128, 127) && in(dy, -128, 127) && in(dw, -128, 127) && in(dh, -128, 127)) {
    YV_TRY(reserve(cdev, band, 5, &p));
    p[0] = static_cast<uint8_t>(op + 0x10);
    p[1] = static_cast<uint8_t>(dx + 128);
    p[2] = static_cast<uint8_t>(dy + 128);
    p[3] = static_cast<uint8_t>(dw + 128);
    p[4] = static_cast<uint8_t>(dh + 128);
  } else {
    YV_TRY(reserve(cdev, band, 9, &p));
    p[0] = op;
    put16(p + 1, x);
    put16(p + 3, y);
    put16(p + 5, w);
    put16(p + 7, h);
  }
  band->rect[0] = x;
  band->rect[1] = y;
  band->rect[2] = w;
  band->rect[3] = h;
  return 0;
}

// Cuts a rectangle to the page; false when nothing is left. *dx and *dy
// receive how far its origin moved.
bool clip_to_page(const yx_clist_device* cdev, int* x, int* y, int* w, int* h, int* dx, int* dy) {
  int64_t x0 = std::max(*x, 0), y0 = std::max(*y, 0);
  int64_t x1 = std::min<int64_t>(int64_t(*x) + *w, cdev->target->width);
  int64_t y1 = std::min<int64_t>(int64_t(*y) + *h, cdev->target->height);
  if (x1 <= x0 || y1 <= y0) return false;
  *dx = static_cast<int>(x0 - *x);
  *dy = static_cast<int>(y0 - *y);
  *x = static_cast<int>(x0);
  *y = static_cast<int>(y0);
  *w = static_cast<int>(x1 - x0);
  *h = static_cast<int>(y1 - y0);
  return true;
}

// Rows of the band that holds row y, from y to the band's end or to end.
int band_piece(const yx_clist_device* cdev, int y, int end, yx_clist_band** band) {
  int b = y / cdev->band_height;
  *band = &cdev->bands[b];
  return std::min(cdev->band_height - y % cdev->band_height, end - y);
}

// What a 1-bit memory device refuses, the command list refuses too, so a
// page comes out the same through either.
bool bad_mono_color(const yx_clist_device* cdev, yx_color_value c) {
  return cdev->target->depth == 1 && c != yx_no_color && c > 1;
}

int restart_file(yx_clist_device* cdev) {
  if (cdev->error) return cdev->error;
  if (std::fflush(cdev->file) != 0 || ftruncate(fileno(cdev->file), 0) != 0 ||
      std::fseek(cdev->file, 0, SEEK_SET) != 0) {
    cdev->error = e_ioerror;
    return cdev->error;
  }
  start_page(cdev);
  return 0;
}

// One copy command: rows already re-packed are copied from src row by row.
int put_copy(yx_clist_device* cdev, yx_clist_band* band, uint8_t op, const uint8_t* src,
             int src_raster, int sx, unsigned row_bytes, int x, int y, int w, int h) {
  uint8_t* p;
  YV_TRY(reserve(cdev, band, copy_head + row_bytes * h, &p));
  p[0] = op;
  put16(p + 1, x);
  put16(p + 3, y);
  put16(p + 5, w);
  put16(p + 7, h);
  put16(p + 9, sx);
  put16(p + 11, static_cast<int>(row_bytes));
  p += copy_head;
  for (int r = 0; r < h; ++r, p += row_bytes, src += src_raster) std::memcpy(p, src, row_bytes);
  band->rect[0] = x;
  band->rect[1] = y;
  band->rect[2] = w;
  band->rect[3] = h;
  return 0;
}

// A copy of bits per pixel bpp: split into column pieces whose rows fit
// the reader's buffer, then into band pieces of as many rows as fit.
int record_copy(yx_clist_device* cdev, uint8_t op, const uint8_t* data, int data_x, int raster,
                int x, int y, int w, int h, unsigned bpp, yx_color_value c0, yx_color_value c1) {
  if (cdev->error) return cdev->error;
  int dx, dy;
  if (w <= 0 || h <= 0 || !clip_to_page(cdev, &x, &y, &w, &h, &dx, &dy)) return 0;
  data += static_cast<int64_t>(raster) * dy;
  int64_t first_bit = (static_cast<int64_t>(data_x) + dx) * bpp;
  const int max_cols = static_cast<int>((copy_room - 1) * 8 / bpp);
  for (int col = 0; col < w;) {
    int cols = std::min(w - col, max_cols);
    int64_t bit = first_bit + static_cast<int64_t>(col) * bpp;
    const uint8_t* src = data + bit / 8;
    int sx = static_cast<int>((bit % 8) / bpp);
    unsigned row_bytes = static_cast<unsigned>((bit % 8 + int64_t(cols) * bpp + 7) / 8);
    int max_rows = static_cast<int>(copy_room / row_bytes);
    for (int row = y; row < y + h;) {
      yx_clist_band* band;
      int rows = std::min(band_piece(cdev, row, y + h, &band), max_rows);
      if (op == 0xA0) YV_TRY(set_colors(cdev, band, c0, c1));
      YV_TRY(put_copy(cdev, band, op, src + static_cast<int64_t>(raster) * (row - y), raster, sx,
                      row_bytes, x + col, row, cols, rows));
      row += rows;
    }
    col += cols;
  }
  return 0;
}

bool same_tile(const yx_clist_device* cdev, const yx_tile* tile, const yx_clist_band* band) {
  const yx_tile& t = band->tile;
  return t.bits == tile->bits && t.raster == tile->raster && t.width == tile->width &&
         t.height == tile->height &&
         std::memcmp(cdev->tile_area, tile->bits, size_t(tile->raster) * tile->height) == 0;
}

int send_tile(yx_clist_device* cdev, yx_clist_band* band, const yx_tile* tile) {
  uint32_t bytes = uint32_t(tile->raster) * tile->height;
  uint8_t* p;
  YV_TRY(reserve(cdev, band, tile_head + bytes, &p));
  p[0] = 0x20;
  put16(p + 1, tile->raster);
  put16(p + 3, tile->width);
  put16(p + 5, tile->height);
  std::memcpy(p + tile_head, tile->bits, bytes);
  for (int i = 0; i < cdev->band_count; ++i) cdev->bands[i].tile.bits = nullptr;
  band->tile = *tile;
  std::memcpy(cdev->tile_area, tile->bits, bytes);
  return 0;
}

// Equal values from a[0] on, at most `limit`.
int run_length(const uint8_t* a, int limit) {
  int n = 1;
  while (n < limit && a[n] == a[0]) ++n;
  return n;
}

constexpr int min_run = 3;  // shorter runs are cheaper among literals
constexpr int short_run = 129;
constexpr int longest_literal = 128;

// The runs coding w alpha values (see clist.h) into out; its length.
unsigned code_alpha(const uint8_t* a, int w, uint8_t* out) {
  uint8_t* p = out;
  for (int k = 0; k < w;) {
    int run = run_length(a + k, w - k);
    if (run >= min_run) {
      if (run <= short_run) {
        *p++ = static_cast<uint8_t>(0x7D + run);
      } else {
        *p++ = 0xFF;
        put16(p, run);
        p += 2;
      }
      *p++ = a[k];
      k += run;
      continue;
    }
    // Literals up to the next run worth coding as one.
    int n = run;
    while (k + n < w && n < longest_literal) {
      int next = run_length(a + k + n, std::min(w - k - n, min_run));
      if (next >= min_run) break;
      n = std::min(n + next, longest_literal);
    }
    *p++ = static_cast<uint8_t>(n - 1);
    std::memcpy(p, a + k, static_cast<size_t>(n));
    p += n;
    k += n;
  }
  return static_cast<unsigned>(p - out);
}

}  // namespace

const yx_clist_device yx_clist_prototype = [] {
  yx_clist_device d{};
  d.common = {
      sizeof(yx_clist_device), &clist_procs, "command list", 0, 0, 1, 1, {0, 0, 0, 0}, 0, 1, 0, 0};
  d.loaded_first = d.loaded_end = -1;
  return d;
}();

void yx_clist_reset_band(yx_clist_band* band) {
  band->color0 = band->color1 = yx_no_color;
  band->tile = {nullptr, 0, 0, 0};
  band->phase_x = band->phase_y = 0;
  band->rect[0] = band->rect[1] = band->rect[2] = band->rect[3] = 0;
  band->cover_x = band->cover_y = 0;
}

void yx_clist_init(yx_clist_device* cdev, yx_device* target, uint8_t* buffer, uint32_t buffer_size,
                   FILE* file) {
  cdev->target = target;
  cdev->buffer = buffer;
  cdev->buffer_size = buffer_size;
  cdev->file = file;
  cdev->common.width = target->width;
  cdev->common.height = target->height;
  cdev->common.x_dpi = target->x_dpi;
  cdev->common.y_dpi = target->y_dpi;
  cdev->common.color_capable = target->color_capable;
  cdev->common.max_component = target->max_component;
  cdev->common.depth = target->depth;
  cdev->error = 0;
}

int yx_clist_open(yx_device* dev) {
  yx_clist_device* cdev = clist_device(dev);
  const yx_device* target = cdev->target;
  cdev->loaded_first = cdev->loaded_end = -1;
  cdev->tile_area = cdev->buffer;
  // A fifth of the buffer, but no more than 64 KiB: larger tiles are sent
  // as copies anyway, and a large buffer is better spent on taller bands.
  cdev->tile_area_size = std::min<uint32_t>(cdev->buffer_size / 20 * 4, 0x10000);
  // The band records and, while replaying, the band bitmap start here.
  uintptr_t bands = align_up(reinterpret_cast<uintptr_t>(cdev->buffer + cdev->tile_area_size),
                             alignof(yx_clist_band));
  cdev->data_end = cdev->buffer + cdev->buffer_size;
  if (bands >= reinterpret_cast<uintptr_t>(cdev->data_end)) return -1;
  uint64_t space = reinterpret_cast<uintptr_t>(cdev->data_end) - bands;
  uint64_t raster = (uint64_t(target->width) * target->depth + 31) / 32 * 4;
  uint64_t rows = space / (raster + sizeof(uint32_t));
  if (raster == 0 || raster > 0xFFFF || rows == 0 || target->height == 0) return -1;
  cdev->band_height = static_cast<int>(std::min<uint64_t>(rows, target->height));
  cdev->band_count = target->height / cdev->band_height + 1;
  uint64_t band_bytes = uint64_t(cdev->band_count) * sizeof(yx_clist_band);
  if (band_bytes > space / 2) return -1;
  cdev->bands = reinterpret_cast<yx_clist_band*>(bands);
  cdev->band_device.bits = reinterpret_cast<uint8_t*>(bands);
  cdev->data_start = reinterpret_cast<uint8_t*>(bands + band_bytes);
  // The largest command the writer makes must fit an empty data area.
  uint64_t largest =
      std::max<uint64_t>(yx_clist_read_buffer_size, tile_head + cdev->tile_area_size);
  if (cdev->data_start + largest + alignof(yx_clist_block) + sizeof(yx_clist_block) +
          reserve_slack >
      cdev->data_end)
    return -1;
  for (int i = 0; i < cdev->band_count; ++i) cdev->bands[i].index = static_cast<uint16_t>(i);
  start_page(cdev);
  return 0;
}

int yx_clist_fill_rect(yx_device* dev, int x, int y, int w, int h, yx_color_value color) {
  yx_clist_device* cdev = clist_device(dev);
  if (cdev->error) return cdev->error;
  int dx, dy;
  if (w <= 0 || h <= 0 || !clip_to_page(cdev, &x, &y, &w, &h, &dx, &dy)) return 0;
  if (bad_mono_color(cdev, color)) return -1;
  if (color == yx_no_color) return 0;
  if (x == 0 && y == 0 && w == cdev->target->width && h == cdev->target->height)
    YV_TRY(restart_file(cdev));
  for (int row = y; row < y + h;) {
    yx_clist_band* band;
    int rows = band_piece(cdev, row, y + h, &band);
    if (band->color1 != color) YV_TRY(put_color(cdev, band, 0x10, color));
    YV_TRY(put_rect(cdev, band, 0x40, x, row, w, rows));
    row += rows;
  }
  return 0;
}

int yx_clist_tile_rect(yx_device* dev, const yx_tile* tile, int x, int y, int w, int h,
                       yx_color_value color0, yx_color_value color1, int phase_x, int phase_y) {
  yx_clist_device* cdev = clist_device(dev);
  if (cdev->error) return cdev->error;
  if (w <= 0 || h <= 0 || tile->width == 0 || tile->height == 0) return 0;
  if (uint32_t(tile->raster) * tile->height > cdev->tile_area_size)
    return yx_tile_rect_default(dev, tile, x, y, w, h, color0, color1, phase_x, phase_y);
  if (bad_mono_color(cdev, color0) || bad_mono_color(cdev, color1)) return -1;
  int dx, dy;
  if (!clip_to_page(cdev, &x, &y, &w, &h, &dx, &dy)) return 0;
  // Reduced phases tile the same and stay within 16 bits.
  int px = ((phase_x % tile->width) + tile->width) % tile->width;
  int py = ((phase_y % tile->height) + tile->height) % tile->height;
  for (int row = y; row < y + h;) {
    yx_clist_band* band;
    int rows = band_piece(cdev, row, y + h, &band);
    YV_TRY(set_colors(cdev, band, color0, color1));
    if (band->phase_x != px || band->phase_y != py) {
      uint8_t* p;
      YV_TRY(reserve(cdev, band, 5, &p));
      p[0] = 0x30;
      put16(p + 1, px);
      put16(p + 3, py);
      band->phase_x = px;
      band->phase_y = py;
    }
    if (!same_tile(cdev, tile, band)) YV_TRY(send_tile(cdev, band, tile));
    YV_TRY(put_rect(cdev, band, 0x70, x, row, w, rows));
    row += rows;
  }
  return 0;
}

int yx_clist_copy_mono(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                       int w, int h, yx_color_value color0, yx_color_value color1) {
  yx_clist_device* cdev = clist_device(dev);
  if (color0 == yx_no_color && color1 == yx_no_color) return cdev->target->depth == 1 ? -1 : 0;
  if (bad_mono_color(cdev, color0) || bad_mono_color(cdev, color1)) return -1;
  return record_copy(cdev, 0xA0, data, data_x, raster, x, y, w, h, 1, color0, color1);
}

int yx_clist_copy_color(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                        int w, int h) {
  yx_clist_device* cdev = clist_device(dev);
  return record_copy(cdev, 0xB0, data, data_x, raster, x, y, w, h, cdev->target->depth, 0, 0);
}

int yx_clist_fill_coverage(yx_device* dev, int x, int y, int w, const uint8_t* alpha,
                           yx_color_value color) {
  yx_clist_device* cdev = clist_device(dev);
  if (cdev->error) return cdev->error;
  const int depth = cdev->target->depth;
  if (depth != 8 && depth != 24) return -1;
  if (y < 0 || y >= cdev->target->height || color == yx_no_color) return 0;
  int end = static_cast<int>(std::min<int64_t>(int64_t(x) + w, cdev->target->width));
  int first = std::max(x, 0);
  if (end <= first) return 0;
  alpha += first - x;
  x = first;
  for (; x < end && alpha[0] == 0; ++x) ++alpha;
  while (end > x && alpha[end - x - 1] == 0) --end;
  if (end <= x) return 0;
  yx_clist_band* band;
  band_piece(cdev, y, y + 1, &band);
  if (band->color1 != color) YV_TRY(put_color(cdev, band, 0x10, color));
  uint8_t coded[yx_clist_coverage_command_max];
  for (; x < end;) {
    int n = std::min(end - x, static_cast<int>(yx_clist_coverage_piece));
    int dx = x - band->cover_x, dy = y - band->cover_y;
    unsigned head = yx_clist_coverage_head;
    if (in(dx, -128, 127) && in(dy, -128, 127) && n <= 255) {
      head = 4;
      coded[0] = 0xE1;
      coded[1] = static_cast<uint8_t>(dx + 128);
      coded[2] = static_cast<uint8_t>(dy + 128);
      coded[3] = static_cast<uint8_t>(n);
    } else {
      coded[0] = 0xE0;
      put16(coded + 1, x);
      put16(coded + 3, y);
      put16(coded + 5, n);
    }
    unsigned bytes = head + code_alpha(alpha, n, coded + head);
    uint8_t* p;
    YV_TRY(reserve(cdev, band, bytes, &p));
    std::memcpy(p, coded, bytes);
    band->cover_x = x;
    band->cover_y = y;
    x += n;
    alpha += n;
  }
  return 0;
}

int yx_clist_flush(yx_clist_device* cdev) {
  YV_TRY(flush(cdev));
  if (std::fflush(cdev->file) != 0) cdev->error = e_ioerror;
  return cdev->error;
}
