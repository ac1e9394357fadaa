#include "devices/epson.h"

#include <cstring>
#include <initializer_list>

#include "interp/errors.h"
#include "interp/lib_heap.h"

namespace {

// By x dpi / 60, plus 5 for a 24-pin head. 0 to 3: ESC K, L, Y or Z; larger
// values: ESC * with the low 7 bits as the density, bit 7 set when the mode
// cannot print adjacent dots. 0xFF: no such mode.
const uint8_t mode_table[12] = {0xFF, 0x00, 0x01, 0xFF, 0x83, 0xFF,
                                0x20, 0x21, 0x27, 0xFF, 0xFF, 0xA8};
constexpr uint8_t no_mode = 0xFF;
constexpr uint8_t two_passes = 0x80;

// The 9-pin high mode: scan line j of a band goes to row interleave[j], so
// that rows 8p to 8p + 7 are every third line from line p.
const uint8_t interleave[24] = {0, 8,  16, 1, 9,  17, 2, 10, 18, 3, 11, 19,
                                4, 12, 20, 5, 13, 21, 6, 14, 22, 7, 15, 23};

// Reset, 10 characters per inch, left margin 0, right margin 255, CR.
const uint8_t setup[11] = {27, '@', 27, 'P', 27, 'l', 0, 27, 'Q', 255, '\r'};

const char buffers_client[] = "eps_print_page";

struct eps_job {
  FILE* out;
  uint8_t mode;
  size_t column_bytes;  // 3 for a 24-pin head, else 1
  size_t tab_bytes;     // column bytes in a tenth of an inch, a tab stop's width
};

bool all_zero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

void put_bytes(FILE* out, std::initializer_list<int> bytes) {
  for (int b : bytes) std::putc(b, out);
}

// One bit-image command for the columns in [s, s + n). Density pass 1
// prints the even columns, pass 2 the odd ones; pass 0 all of them.
void send_graphics(const eps_job& job, const uint8_t* s, size_t n, int k) {
  static const uint8_t blank[3] = {};
  const size_t o = job.column_bytes;
  const size_t w = n / o;
  if (job.mode <= 3) {
    put_bytes(job.out, {27, "KLYZ"[job.mode]});
  } else {
    put_bytes(job.out, {27, '*', job.mode & 0x7F});
  }
  put_bytes(job.out, {int(w & 255), int(w >> 8)});
  if (k == 0) {
    std::fwrite(s, 1, n, job.out);
    return;
  }
  for (size_t t = 0; t < w; ++t) std::fwrite((k + t) % 2 ? s + t * o : blank, 1, o, job.out);
}

// Sends one line of columns, skipping to a tab stop over a blank stretch
// when that saves more than 10 bytes; ends with CR.
void send_line(const eps_job& job, const uint8_t* cols, size_t n, int k) {
  const size_t o = job.column_bytes, f = job.tab_bytes;
  size_t gathered = 0;  // the first byte not yet sent
  size_t pos = 0;
  while (pos < n) {
    if (pos + 12 > n || !all_zero(cols + pos, 12)) {
      pos += o;
      continue;
    }
    size_t e = pos + 12;
    while (e + 3 <= n && all_zero(cols + e, 3)) e += 3;
    size_t stop = e / f, at = f * stop;
    // A tab stop past character column 255 cannot be set.
    if (pos + 10 < at && stop <= 255) {
      send_graphics(job, cols + gathered, pos - gathered, k);
      put_bytes(job.out, {27, 'D', int(stop), 0, '\t'});
      pos = gathered = at;
    } else {
      pos = e;
    }
  }
  send_graphics(job, cols + gathered, n - gathered, k);
  std::putc('\r', job.out);
}

// The column bytes of pass p of a band (rows of line_bytes bytes), top row
// in bit 7: a 24-pin column is three bytes, rows 0-7, 8-15 and 16-23; a
// 9-pin column one byte from rows 8p to 8p + 7. Returns the length up to
// the last column with ink.
size_t build_columns(const eps_job& job, const uint8_t* band, size_t line_bytes, int p,
                     uint8_t* cols) {
  const int a = static_cast<int>(line_bytes);
  for (size_t g = 0; g < line_bytes; ++g) {
    if (job.column_bytes == 3) {
      for (int r = 0; r < 3; ++r)
        prn_transpose_8x8(band + 8 * r * line_bytes + g, a, cols + 24 * g + r, 3);
    } else {
      prn_transpose_8x8(band + 8 * p * line_bytes + g, a, cols + 8 * g, 1);
    }
  }
  size_t n = line_bytes * 8 * job.column_bytes;
  while (n > 0 && all_zero(cols + n - job.column_bytes, job.column_bytes)) n -= job.column_bytes;
  return n;
}

// Pays the paper movement owed, in ESC J units of at most 255.
void move_paper(FILE* out, int& pending) {
  for (; pending > 255; pending -= 255) put_bytes(out, {27, 'J', 255});
  if (pending > 0) put_bytes(out, {27, 'J', pending});
  pending = 0;
}

int eps_print_page(yx_printer_device* pdev, FILE* out, bool high) {
  const yx_device& dev = pdev->common;
  const bool pins24 = !high && dev.y_dpi > 72;
  const int band_lines = pins24 || high ? 24 : 8;
  const size_t line_bytes = prn_line_bytes(pdev);
  unsigned index = static_cast<unsigned>(dev.x_dpi) / 60 + (pins24 ? 5 : 0);
  if (index >= sizeof mode_table || mode_table[index] == no_mode) return e_rangecheck;
  eps_job job = {out, mode_table[index], pins24 ? 3u : 1u, 0};
  job.tab_bytes = job.column_bytes * static_cast<size_t>(dev.x_dpi / 10);

  const size_t band_size = band_lines * line_bytes;
  const size_t work = (high ? 2 : 1) * band_size + job.column_bytes * line_bytes * 8;
  auto* mem = static_cast<uint8_t*>(yv_malloc(static_cast<unsigned>(work), 1, buffers_client));
  if (!mem) return e_VMerror;
  uint8_t* in = mem;
  uint8_t* mid = high ? in + band_size : in;  // the band rearranged for the high mode
  uint8_t* cols = in + (high ? 2 : 1) * band_size;

  std::fwrite(setup, 1, sizeof setup, out);
  int code = 0, pending = 0;
  for (int i = 0; i < dev.height;) {
    code = prn_get_lines(pdev, i, in, static_cast<unsigned>(line_bytes));
    if (code < 0) break;
    if (all_zero(in, line_bytes)) {
      pending += band_lines == 8 ? 3 : 1;
      ++i;
      continue;
    }
    move_paper(out, pending);
    std::memset(in + line_bytes, 0, band_size - line_bytes);  // lines past the page are blank
    code =
        prn_get_lines(pdev, i + 1, in + line_bytes, static_cast<unsigned>(band_size - line_bytes));
    if (code < 0) break;
    if (high)
      for (int j = 0; j < 24; ++j)
        std::memcpy(mid + interleave[j] * line_bytes, in + j * line_bytes, line_bytes);
    for (int p = 0; p < (high ? 3 : 1); ++p) {
      size_t n = build_columns(job, mid, line_bytes, p, cols);
      if (job.mode & two_passes) {
        send_line(job, cols, n, 1);
        send_line(job, cols, n, 2);
      } else {
        send_line(job, cols, n, 0);
      }
      put_bytes(out, {27, 'J', 1});
    }
    i += band_lines;
    pending = high ? 21 : 23;  // each band moves 24 units in all
    if (std::ferror(out)) {
      code = e_ioerror;  // the output cannot take the page: stop here
      break;
    }
  }
  if (code >= 0) {
    put_bytes(out, {'\f', 27, '@'});
    code = 0;
  }
  yv_free(mem, static_cast<unsigned>(work), 1, buffers_client);
  return code;
}

int print_normal(yx_printer_device* pdev, FILE* out) { return eps_print_page(pdev, out, false); }
int print_high(yx_printer_device* pdev, FILE* out) { return eps_print_page(pdev, out, true); }

const float eps_margins[4] = {0, 0, 0.5f, 0};

// 8.5 x 11 inches at x_dpi by y_dpi.
yx_printer_device eps_device(const char* name, int x_dpi, int y_dpi, prn_print_page_proc print) {
  yx_printer_device p =
      prn_prototype(name, static_cast<uint16_t>(x_dpi * 17 / 2), static_cast<uint16_t>(y_dpi * 11),
                    static_cast<float>(x_dpi), eps_margins, print);
  p.common.y_dpi = static_cast<float>(y_dpi);
  return p;
}

}  // namespace

eps_devices eps_make_devices(int low_dpi, int high_dpi) {
  return {
      eps_device("eps9", 240, low_dpi, print_normal),
      eps_device("eps9draft", 120, low_dpi, print_normal),
      eps_device("eps9high", 240, high_dpi, print_high),
      eps_device("eps24", 360, high_dpi, print_normal),
      eps_device("eps24draft", 180, high_dpi, print_normal),
  };
}
