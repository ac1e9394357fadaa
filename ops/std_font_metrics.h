// The metrics of the 35 standard fonts (from Adobe's AFM files, by
// tools/afm_std_metrics.py) and the glyph-name to Unicode table through
// which their glyphs are found in substitute fonts. Glyph names are offsets
// into one text, std_glyph_names, so that the large tables hold no pointers
// (a pointer in a position-independent program is relocated, its page
// written, at every start).
#pragma once

#include <cstdint>

struct std_glyph_width {
  uint16_t name;   // std_glyph_name
  uint16_t width;  // 1000 units to the em
};

struct std_font_metrics {
  const char* name;
  const char* substitutes;  // families to try, in order, separated by ';'
  uint8_t bold, italic;
  int16_t bbox[4];
  float italic_angle;
  uint8_t fixed_pitch;
  const std_glyph_width* glyphs;
  uint16_t glyph_count;
  const uint16_t* encoding;  // 256 names (std_glyph_name); null: StandardEncoding
};

struct std_glyph_unicode {
  uint16_t name;  // std_glyph_name
  uint32_t code;
};

extern const char std_glyph_names[];
inline const char* std_glyph_name(uint16_t at) { return std_glyph_names + at; }

extern const std_font_metrics std_fonts[];
extern const unsigned std_font_count;
extern const std_glyph_unicode std_glyph_unicodes[];  // sorted by name
extern const unsigned std_glyph_unicode_count;
