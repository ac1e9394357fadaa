// Replaying the command list: one band at a time, the band's commands of
// every section of the scratch file are decoded into the band device, which
// is laid over the writer's records in the same buffer.
//
// The reader keeps the per-band state the writer coded against and resets
// it where a section is marked as the first of a page. Commands pass
// through a fixed read buffer that always holds the whole command being
// decoded (the writer keeps every copy within it); tile bits go to the tile
// area. A file that ends early, cannot be read or holds a bad command gives
// ioerror: a page is never handed out silently wrong.
#include <algorithm>
#include <cstring>

#include "interp/errors.h"
#include "raster/clist.h"

namespace {

uint32_t get16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t get32(const uint8_t* p) { return get16(p) | (get16(p + 2) << 16); }

struct band_reader {
  yx_clist_device* cdev;
  yx_device* bdev;  // the band device
  int band;
  int y0;         // first page row of the band
  long section;   // file position of the section being read
  uint32_t left;  // band bytes of this section not yet in the buffer
  unsigned pos, len;
  yx_clist_band state;
  yx_tile tile;          // its bits are the tile area
  int phase_x, phase_y;  // effective phase: reduced, shifted to the band
  // Blends a coverage row into the band (null: the depth has none).
  decltype(yx_device_proc_table::fill_coverage) fill_coverage;
  uint8_t buf[yx_clist_read_buffer_size];
  uint8_t alpha[yx_clist_coverage_piece];
};

decltype(yx_device_proc_table::fill_coverage) coverage_of_depth(int depth) {
  return depth == 8 ? mem_gray8_fill_coverage : depth == 24 ? mem_true24_fill_coverage : nullptr;
}

bool read_at(FILE* f, long at, uint8_t* out, size_t n) {
  return std::fseek(f, at, SEEK_SET) == 0 && std::fread(out, 1, n, f) == n;
}

void reset_state(band_reader* r) {
  yx_clist_reset_band(&r->state);
  r->tile = {r->cdev->tile_area, 1, 1, 1};
  r->phase_x = r->phase_y = 0;
}

// Makes n unread bytes available at buf + pos.
int need(band_reader* r, unsigned n) {
  if (r->len - r->pos >= n) return 0;
  unsigned keep = r->len - r->pos;
  std::memmove(r->buf, r->buf + r->pos, keep);
  r->pos = 0;
  r->len = keep;
  uint32_t more = std::min<uint32_t>(r->left, sizeof r->buf - keep);
  if (std::fread(r->buf + keep, 1, more, r->cdev->file) != more) return e_ioerror;
  r->len += more;
  r->left -= more;
  return r->len >= n ? 0 : e_ioerror;
}

void update_phase(band_reader* r) {
  r->phase_x = r->state.phase_x % r->tile.width;
  r->phase_y = (r->state.phase_y + r->y0) % r->tile.height;
}

int read_tile(band_reader* r) {
  YV_TRY(need(r, 6));
  const uint8_t* p = r->buf + r->pos;
  yx_tile t = {r->cdev->tile_area, static_cast<uint16_t>(get16(p)),
               static_cast<uint16_t>(get16(p + 2)), static_cast<uint16_t>(get16(p + 4))};
  r->pos += 6;
  uint32_t bytes = uint32_t(t.raster) * t.height;
  if (bytes > r->cdev->tile_area_size || t.width == 0 || t.height == 0) return e_ioerror;
  for (uint32_t done = 0; done < bytes;) {
    YV_TRY(need(r, 1));
    uint32_t piece = std::min<uint32_t>(bytes - done, r->len - r->pos);
    std::memcpy(t.bits + done, r->buf + r->pos, piece);
    r->pos += piece;
    done += piece;
  }
  r->tile = t;
  update_phase(r);
  return 0;
}

int biased(uint8_t b) { return int(b) - 128; }

// Decodes one of the three rectangle codings; group 0 absolute, 1 biased
// bytes, 2 nibbles.
int read_rect(band_reader* r, unsigned group, unsigned nibble) {
  int* rect = r->state.rect;
  if (group == 0) {
    YV_TRY(need(r, 8));
    const uint8_t* p = r->buf + r->pos;
    for (int i = 0; i < 4; ++i) rect[i] = static_cast<int>(get16(p + 2 * i));
    r->pos += 8;
  } else if (group == 1) {
    unsigned n = nibble == 0 ? 4 : 3;
    YV_TRY(need(r, n));
    const uint8_t* p = r->buf + r->pos;
    for (unsigned i = 0; i < n; ++i) rect[i] += biased(p[i]);
    if (nibble != 0) rect[3] += static_cast<int>(nibble) - 8;
    r->pos += n;
  } else {
    YV_TRY(need(r, 1));
    uint8_t b = r->buf[r->pos++];
    rect[2] += static_cast<int>(nibble) - 8;
    rect[0] += (b >> 4) - 8;
    rect[1] += (b & 15) - 8;
  }
  return 0;
}

int read_color(band_reader* r, unsigned nibble, yx_color_value* c) {
  if (nibble == 0) {
    YV_TRY(need(r, 4));
    *c = get32(r->buf + r->pos);
    r->pos += 4;
  } else {
    *c = nibble == 1 ? yx_no_color : nibble - 2;
  }
  return 0;
}

int read_copy(band_reader* r, bool mono) {
  YV_TRY(need(r, 12));
  const uint8_t* p = r->buf + r->pos;
  int x = static_cast<int>(get16(p)), y = static_cast<int>(get16(p + 2));
  int w = static_cast<int>(get16(p + 4)), h = static_cast<int>(get16(p + 6));
  int sx = static_cast<int>(get16(p + 8)), raster = static_cast<int>(get16(p + 10));
  r->pos += 12;
  uint32_t bytes = uint32_t(raster) * h;
  if (bytes > sizeof r->buf) return e_ioerror;
  YV_TRY(need(r, bytes));
  const uint8_t* rows = r->buf + r->pos;
  r->pos += bytes;
  int* rect = r->state.rect;
  rect[0] = x;
  rect[1] = y;
  rect[2] = w;
  rect[3] = h;
  const yx_device_proc_table* procs = r->bdev->procs;
  if (mono)
    return procs->copy_mono_bits(r->bdev, rows, sx, raster, x, y - r->y0, w, h, r->state.color0,
                                 r->state.color1);
  return procs->copy_color_bits(r->bdev, rows, sx, raster, x, y - r->y0, w, h);
}

// An anti-aliased row, decoded from its runs and blended by the memory
// device of the page's depth (the band devices themselves paint by the
// pixel rule only).
int read_coverage(band_reader* r, bool relative) {
  int& x = r->state.cover_x;
  int& y = r->state.cover_y;
  unsigned w;
  if (relative) {
    YV_TRY(need(r, 3));
    const uint8_t* p = r->buf + r->pos;
    x += biased(p[0]);
    y += biased(p[1]);
    w = p[2];
    r->pos += 3;
  } else {
    YV_TRY(need(r, 6));
    const uint8_t* p = r->buf + r->pos;
    x = static_cast<int>(get16(p));
    y = static_cast<int>(get16(p + 2));
    w = get16(p + 4);
    r->pos += 6;
  }
  if (w == 0 || w > yx_clist_coverage_piece || !r->fill_coverage) return e_ioerror;
  for (unsigned k = 0; k < w;) {
    YV_TRY(need(r, 1));
    unsigned c = r->buf[r->pos++];
    unsigned n = c < 0x80 ? c + 1 : c < 0xFF ? c - 0x7D : 0;
    if (c == 0xFF) {
      YV_TRY(need(r, 2));
      n = get16(r->buf + r->pos);
      r->pos += 2;
    }
    if (n == 0 || n > w - k) return e_ioerror;
    if (c < 0x80) {
      YV_TRY(need(r, n));
      std::memcpy(r->alpha + k, r->buf + r->pos, n);
      r->pos += n;
    } else {
      YV_TRY(need(r, 1));
      std::memset(r->alpha + k, r->buf[r->pos++], n);
    }
    k += n;
  }
  return r->fill_coverage(r->bdev, x, y - r->y0, static_cast<int>(w), r->alpha, r->state.color1);
}

int bad_op(band_reader* r, unsigned op) {
  std::fprintf(stderr, "%s(%d): ", "yxclist", __LINE__);
  std::fprintf(stderr, "Bad op %02x band %d file pos %ld buf pos %u/%u\n", op, r->band,
               std::ftell(r->cdev->file), r->pos, r->len);
  return e_ioerror;
}

// The band's commands of the current section, up to its end code.
int decode(band_reader* r) {
  const yx_device_proc_table* procs = r->bdev->procs;
  for (;;) {
    YV_TRY(need(r, 1));
    unsigned op = r->buf[r->pos++];
    unsigned nibble = op & 15;
    int code = 0;
    switch (op >> 4) {
      case 0x0:
        code = read_color(r, nibble, &r->state.color0);
        break;
      case 0x1:
        code = read_color(r, nibble, &r->state.color1);
        break;
      case 0x2:
        code = read_tile(r);
        break;
      case 0x3:
        YV_TRY(need(r, 4));
        r->state.phase_x = static_cast<int>(get16(r->buf + r->pos));
        r->state.phase_y = static_cast<int>(get16(r->buf + r->pos + 2));
        r->pos += 4;
        update_phase(r);
        break;
      case 0x4:
      case 0x5:
      case 0x6: {
        YV_TRY(read_rect(r, (op >> 4) - 0x4, nibble));
        const int* q = r->state.rect;
        code = procs->fill_rect(r->bdev, q[0], q[1] - r->y0, q[2], q[3], r->state.color1);
        break;
      }
      case 0x7:
      case 0x8:
      case 0x9: {
        YV_TRY(read_rect(r, (op >> 4) - 0x7, nibble));
        const int* q = r->state.rect;
        code = procs->tile_rect(r->bdev, &r->tile, q[0], q[1] - r->y0, q[2], q[3], r->state.color0,
                                r->state.color1, r->phase_x, r->phase_y);
        break;
      }
      case 0xA:
      case 0xB:
        code = read_copy(r, op >> 4 == 0xA);
        break;
      case 0xC:
        return 0;
      case 0xE:
        if (nibble > 1) return bad_op(r, op);
        code = read_coverage(r, nibble == 1);
        break;
      default:
        return bad_op(r, op);
    }
    // The writer records nothing a memory device declines, so a refusal
    // means the file is not what was written.
    if (code < 0) return e_ioerror;
  }
}

int render_band(yx_clist_device* cdev, int band) {
  band_reader reader;
  band_reader* r = &reader;
  r->cdev = cdev;
  r->bdev = &cdev->band_device.common;
  r->band = band;
  r->y0 = band * cdev->band_height;
  r->fill_coverage = coverage_of_depth(cdev->target->depth);
  reset_state(r);
  FILE* f = cdev->file;
  const long head = yx_clist_section_head(cdev);
  int code = 0;
  for (long at = 0;;) {
    uint8_t word[12];
    if (std::fseek(f, at, SEEK_SET) != 0) {
      code = e_ioerror;
      break;
    }
    size_t got = std::fread(word, 1, 4, f);
    if (got == 0 && std::feof(f)) break;
    if (got != 4 || !read_at(f, at + 4 + 4L * band, word + 4, 8)) {
      code = e_ioerror;
      break;
    }
    uint32_t header = get32(word), total = header & ~yx_clist_page_flag;
    uint32_t first = get32(word + 4), end = get32(word + 8);
    if (first > end || end > total || std::fseek(f, at + head + first, SEEK_SET) != 0) {
      code = e_ioerror;
      break;
    }
    if (header & yx_clist_page_flag) reset_state(r);
    r->left = end - first;
    r->pos = r->len = 0;
    code = decode(r);
    if (code < 0) break;
    at += head + total;
  }
  return code;
}

}  // namespace

int yx_clist_begin_replay(yx_clist_device* cdev) {
  yx_device* target = cdev->target;
  const yx_device_mem* prototype = mem_device_of_depth(target->depth);
  if (!prototype) return e_rangecheck;
  YV_TRY(yx_clist_flush(cdev));
  yx_device_mem& band = cdev->band_device;
  uint8_t* bits = band.bits;
  band = *prototype;
  band.bits = bits;
  band.common.width = target->width;
  band.common.height = static_cast<uint16_t>(cdev->band_height);
  YV_TRY(target->procs->initial_matrix(target, &band.initial_ctm));
  mem_bitmap_size(&band);
  band.invert_mask = cdev->band_invert_mask;
  cdev->loaded_first = cdev->loaded_end = 0;
  return 0;
}

int yx_clist_get_lines(yx_clist_device* cdev, int y, uint8_t* dest, uint32_t size) {
  if (cdev->loaded_first < 0) YV_TRY(yx_clist_begin_replay(cdev));
  yx_device_mem* band = &cdev->band_device;
  const int height = cdev->target->height;
  unsigned line = mem_line_bytes(band);
  if (y < 0 || y >= height || line == 0) return 0;
  int n = static_cast<int>(std::min<uint32_t>(size / line, static_cast<uint32_t>(height - y)));
  for (int done = 0; done < n;) {
    int row = y + done;
    if (row < cdev->loaded_first || row >= cdev->loaded_end) {
      int b = row / cdev->band_height;
      cdev->loaded_first = cdev->loaded_end = 0;
      band->common.procs->open(&band->common);
      int code = render_band(cdev, b);
      mem_unswap_bytes(band);
      if (code < 0) return code;
      cdev->loaded_first = b * cdev->band_height;
      cdev->loaded_end = cdev->loaded_first + cdev->band_height;
    }
    int rows = std::min(n - done, cdev->loaded_end - row);
    mem_get_bits(band, row - cdev->loaded_first, dest + size_t(done) * line,
                 static_cast<unsigned>(rows) * line);
    done += rows;
  }
  // The band bitmap starts from whatever the buffer held: bits past the
  // width of a 1-bit row are cleared so that the lines are the same on
  // every read.
  unsigned spare = (line * 8 - unsigned(cdev->target->width) * cdev->target->depth) & 7;
  if (spare) {
    uint8_t mask = static_cast<uint8_t>(0xFF << spare);
    for (int r = 0; r < n; ++r) dest[size_t(r) * line + line - 1] &= mask;
  }
  return n;
}
