// A small PCL raster reader for the tests: follows the cursor moves and
// raster rows of a DeskJet/LaserJet stream and rebuilds the page bitmap
// (rows of (width + 7) / 8 bytes), decoding compressions 0, 2 and 3.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

struct pcl_page {
  std::vector<uint8_t> rows;
  bool ended = false;  // ESC &l0H seen
  // Empty when the whole stream was decoded; otherwise the reason and the byte offset where
  // reading stopped.
  std::string error;
};

inline pcl_page pcl_decode(const std::string& s, int width, int height) {
  pcl_page page;
  const size_t line = size_t(width + 7) / 8;
  // Rows that the cursor skips stay zero.
  page.rows.assign(line * height, 0);
  // Last row decoded in mode 3; cursor moves leave it unchanged.
  std::vector<uint8_t> seed(line, 0);
  int mode = 0, y = 0;
  size_t i = 0;
  auto fail = [&](const std::string& why) {
    page.error = why + " at byte " + std::to_string(i);
    return page;
  };
  while (i < s.size()) {
    if (s[i] != '\033') return fail("data outside a command");
    ++i;
    // ESC E has no group or value, so it is taken before the general form.
    if (i < s.size() && s[i] == 'E') {
      ++i;
      continue;
    }
    if (i + 1 >= s.size()) return fail("cut command");
    char family = s[i], group = s[i + 1];
    i += 2;
    // In "*p0x0Y" the lower-case x keeps the family and group, so the second value is read as *pY.
    for (;;) {  // value fields, the last one ends with an upper-case letter
      size_t v = i;
      while (i < s.size() && (s[i] == '+' || s[i] == '-' || (s[i] >= '0' && s[i] <= '9'))) ++i;
      if (i >= s.size()) return fail("cut value");
      long value = std::strtol(s.substr(v, i - v).c_str(), nullptr, 10);
      char p = s[i++];
      // Clearing bit 0x20 turns a lower-case letter into its capital, so both spellings match
      // below.
      char key = char(p & ~0x20);
      std::string cmd = std::string(1, family) + group + key;
      if (cmd == "*bM") mode = int(value);
      if (cmd == "*pY" || cmd == "*bY") y += int(value);
      if (cmd == "*bW") {
        // A negative count becomes huge as size_t and is refused here too.
        if (size_t(value) > s.size() - i) return fail("cut row");
        const uint8_t* d = reinterpret_cast<const uint8_t*>(s.data()) + i;
        // Data shorter than the line leaves zeros at its end.
        std::vector<uint8_t> row(line, 0);
        size_t n = size_t(value), k = 0, out = 0;
        if (mode == 0) {
          for (; k < n && out < line; ++k) row[out++] = d[k];
        } else if (mode == 2) {
          while (k < n) {
            // 0x02 copies three bytes, 0xFD (-3) repeats the next byte four times, and -128 does
            // nothing.
            int c = int8_t(d[k++]);
            if (c >= 0) {
              for (int j = 0; j <= c && k < n && out < line; ++j) row[out++] = d[k++];
            } else if (c != -128 && k < n) {
              for (int j = 0; j < 1 - c && out < line; ++j) row[out++] = d[k];
              ++k;
            }
          }
        } else if (mode == 3) {
          // Bytes no group touches keep the seed's value, so an empty row repeats it.
          row = seed;
          while (k < n) {
            unsigned c = d[k++];
            // 0x28 means two bytes after skipping eight.
            size_t count = (c >> 5) + 1, off = c & 31;
            // Extension bytes add up until one is not 255: 1F FF 15 gives 31 + 255 + 21 = 307.
            if (off == 31)
              for (unsigned more = 255; more == 255 && k < n;) off += (more = d[k++]);
            out += off;
            for (size_t j = 0; j < count && k < n; ++j, ++out)
              if (out < line) row[out] = d[k++];
          }
          seed = row;
        }
        if (y >= height) return fail("row below the page");
        for (size_t b = 0; b < line; ++b) page.rows[size_t(y) * line + b] = row[b];
        ++y;
        // Steps over the row data, which may contain any byte, including ESC.
        i += n;
      }
      if (cmd == "&lH") page.ended = true;
      if (p >= 'A' && p <= 'Z') break;
    }
  }
  return page;
}
