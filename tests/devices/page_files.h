// Reading page files back in tests: PNG through libpng, PBM/PGM/PPM by hand.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct page_file {
  std::string kind;  // "png", "P4", "P5" or "P6"
  int width = 0, height = 0;
  int bit_depth = 0;   // PNG: from the header; PNM: 1 or 8
  bool color = false;  // the file holds colour (PNG RGB, P6)
  // Decoded pixels, 3 bytes each (red, green, blue), rows top to bottom.
  std::vector<uint8_t> rgb;
  std::string error;  // set when the data could not be read

  uint32_t pixel(int x, int y) const;  // 0xRRGGBB
  // Pixels equal to 0xRRGGBB within the rectangle (the whole page by default).
  long count(uint32_t color, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) const;
};

// Decodes the first image held in bytes; *used is set to the bytes it took
// (PNM images follow one another; a PNG takes all the bytes).
page_file decode_page_file(const std::string& bytes, size_t* used = nullptr);
page_file read_page_file(const std::string& path);
std::string read_bytes(const std::string& path);
