/*
 * Turns a rendered page into a set-up string, moves over blank lines and a counted data transfer
 * for each other line. The print functions differ only in the mode they pass on, which selects the
 * set-up string, the move command and the compressor. One allocation per page holds all the line
 * buffers; the seed row in it ties each delta-coded line to those before, so lines must be encoded
 * in page order.
 */
#include "devices/pcl.h"

#include <cstring>

#include "interp/errors.h"
#include "interp/lib_heap.h"

namespace {

// The values index setup, so both lists must keep the same order.
enum pcl_mode { mode_laserjet = 0, mode_ljet2p = 1, mode_ljet3 = 2, mode_deskjet = 3 };

const char* const setup[4] = {
    "\033E\033*rB\033*t300R\033*r0A\033&l0E\033*p0x0Y\033*b0M",
    "\033E\033*rB\033*t300R\033*r0f0A\033&l0E\033&l-185U\033*p0x0Y\033*b2M",
    "\033E\033*rB\033*t300R\033*r0f0A\033&l0E\033&l-185U\033*p0x0Y\033*b3M",
    "\033*rB\033*t300R\033*p0x0Y\033*r0A\033*b2M",
};

const char buffers_client[] = "pcl line buffers";

// Trimmed length of a line: without its trailing zero bytes.
size_t trimmed(const uint8_t* line, size_t n) {
  while (n > 0 && line[n - 1] == 0) --n;
  return n;
}

// The count less one takes the top three bits and the offset the low five, so k must be 1 to 8.
// For k = 3 and off = 300 the bytes are 0x5F, 255 and 14; an offset of exactly 31 still needs a
// closing 0.
void put_group(const uint8_t* bytes, size_t k, size_t off, uint8_t*& out) {
  *out++ = static_cast<uint8_t>((k - 1) << 5 | (off < 31 ? off : 31));
  if (off >= 31) {
    // The offset goes on in bytes of 255 until one below 255 ends it.
    for (off -= 31; off >= 255; off -= 255) *out++ = 255;
    *out++ = static_cast<uint8_t>(off);
  }
  std::memcpy(out, bytes, k);
  out += k;
}

int print_pcl_page(yx_printer_device* pdev, FILE* out, pcl_mode mode) {
  const size_t line_size = prn_line_bytes(pdev);
  // The compressed line gets the last 2 * line_size + 16 bytes, enough for the 2 * n + 8 that
  // delta coding may need.
  const size_t work = 4 * line_size + 16;  // line, seed row, compressed line
  auto* mem = static_cast<uint8_t*>(yv_malloc(static_cast<unsigned>(work), 1, buffers_client));
  if (!mem) return e_VMerror;
  std::memset(mem, 0, work);
  uint8_t* line = mem;
  uint8_t* seed = line + line_size;
  uint8_t* packed = seed + line_size;
  const char* skip = mode == mode_laserjet ? "\033*p+%dY" : "\033*b%dY";
  std::fputs(setup[mode], out);
  int code = 0;
  int y = 0, blank = 0;
  bool started = false;
  for (; y < pdev->common.height; ++y) {
    code = prn_get_lines(pdev, y, line, static_cast<unsigned>(line_size));
    if (code < 0) break;
    size_t n = trimmed(line, line_size);
    if (n == 0) {
      ++blank;
      continue;
    }
    if (blank > 0) std::fprintf(out, started ? skip : "\033*p+%dY", blank);
    blank = 0;
    started = true;
    const uint8_t* data = line;
    size_t size = n;
    if (mode == mode_ljet2p || mode == mode_deskjet) {
      size = pcl_compress_runs(line, n, packed);
      data = packed;
    } else if (mode == mode_ljet3) {
      // Takes the full line_size, not the trimmed n: a byte that held ink in the seed and is now
      // zero is a change too, and must be sent even past the last inked byte.
      size = pcl_compress_delta(line, seed, line_size, packed);
      data = packed;
    }
    std::fprintf(out, "\033*b%dW", static_cast<int>(size));
    std::fwrite(data, 1, size, out);
  }
  if (code >= 0) {
    if (!started && blank > 0) std::fprintf(out, "\033*p+%dY", blank);  // a blank page
    std::fputs("\033*rB\033&l0H", out);
    code = 0;
  }
  yv_free(mem, static_cast<unsigned>(work), 1, buffers_client);
  return code;
}

int print_laserjet(yx_printer_device* p, FILE* out) {
  return print_pcl_page(p, out, mode_laserjet);
}
int print_ljet2p(yx_printer_device* p, FILE* out) { return print_pcl_page(p, out, mode_ljet2p); }
int print_ljet3(yx_printer_device* p, FILE* out) { return print_pcl_page(p, out, mode_ljet3); }
int print_deskjet(yx_printer_device* p, FILE* out) { return print_pcl_page(p, out, mode_deskjet); }

const float deskjet_margins[4] = {0.25f, 0.25f, 0.25f, 0.25f};
const float laserjet_margins[4] = {0.05f, 0.25f, 0.55f, 0.25f};
const float ljet_margins[4] = {0.2f, 0.25f, 0.25f, 0.25f};

}  // namespace

// 2550 by 3300 dots at 300 dpi is 8.5 by 11 inches.
const yx_printer_device pcl_deskjet_device =
    prn_prototype("deskjet", 2550, 3300, 300, deskjet_margins, print_deskjet);
const yx_printer_device pcl_laserjet_device =
    prn_prototype("laserjet", 2550, 3300, 300, laserjet_margins, print_laserjet);
const yx_printer_device pcl_ljet2p_device =
    prn_prototype("ljet2p", 2550, 3300, 300, ljet_margins, print_ljet2p);
const yx_printer_device pcl_ljet3_device =
    prn_prototype("ljet3", 2550, 3300, 300, ljet_margins, print_ljet3);

// Finds the next four equal bytes, writes what precedes them as literals, then the whole repeat: 1
// 2 7 7 7 7 7 becomes 01 01 02 FC 07.
size_t pcl_compress_runs(const uint8_t* in, size_t n, uint8_t* out) {
  uint8_t* start = out;
  size_t p = 0;
  while (p < n) {
    size_t q = p;
    while (q + 4 <= n && !(in[q] == in[q + 1] && in[q] == in[q + 2] && in[q] == in[q + 3])) ++q;
    if (q + 4 > n) q = n;  // no run: the rest is literal
    for (size_t left = q - p; left > 0;) {
      size_t k = left < 127 ? left : 127;
      *out++ = static_cast<uint8_t>(k - 1);
      std::memcpy(out, in + p, k);
      out += k;
      p += k;
      left -= k;
    }
    if (q == n) break;
    size_t e = q;
    while (e < n && in[e] == in[q]) ++e;
    for (size_t left = e - q; left > 0;) {
      // A repeat of 128 splits into 127 and 1; the leftover's control byte is 0, which reads
      // equally well as one literal byte.
      size_t k = left < 127 ? left : 127;
      *out++ = static_cast<uint8_t>(1 - static_cast<int>(k));
      *out++ = in[q];
      left -= k;
    }
    p = e;
  }
  return static_cast<size_t>(out - start);
}

size_t pcl_compress_delta(const uint8_t* line, uint8_t* seed, size_t n, uint8_t* out) {
  uint8_t* start = out;
  size_t next = 0;  // the position after the previous group
  size_t group = 0, k = 0;
  for (size_t i = 0; i < n; ++i) {
    if (line[i] == seed[i]) {
      if (k > 0) {
        put_group(line + group, k, group - next, out);
        next = group + k;
        k = 0;
      }
      continue;
    }
    seed[i] = line[i];
    if (k == 0) group = i;
    // Eight is the most the three count bits can hold. Changes at bytes 5 to 14 give a group of 8
    // at offset 5, then one of 2 at offset 0.
    if (++k == 8) {
      put_group(line + group, k, group - next, out);
      next = group + k;
      k = 0;
    }
  }
  if (k > 0) put_group(line + group, k, group - next, out);
  return static_cast<size_t>(out - start);
}
