// FreeType faces and their glyph outlines as the program's paths.
//
// A face is opened once, from a font file (system fonts) or from bytes in
// memory (the TrueType data of a Type 42 font), and kept in a table until
// the program ends; fonts refer to it by its index in the table. Opening
// the same file or the same bytes again gives the same index.
//
// A glyph's outline is read unhinted and unscaled, in font units, and
// mapped through a matrix from font units to device pixels into fixed
// coordinates; each contour becomes a closed subpath, quadratic pieces
// becoming cubic curves. The rasterizer then fills it like any other path.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raster/path.h"

constexpr unsigned yx_ft_face_limit = 256;

struct yx_ft_face_info {
  int units_per_em;
  int bbox[4];  // font units
  unsigned glyph_count;
  bool has_glyph_names;
  bool fixed_pitch;
  bool italic, bold;
  const char* family;           // null when the face has none
  const char* postscript_name;  // null when the face has none
};

// 0 and the face's index; invalidfont when FreeType cannot read it,
// limitcheck when the table is full.
int yx_ft_open_file(const char* path, int face_index, int* out);
// As above for bytes in memory; the table keeps its own copy.
int yx_ft_open_memory(const uint8_t* data, size_t length, int* out);
// Null for an index that is not an open face.
const yx_ft_face_info* yx_ft_info(int face);

// Glyph index of a glyph name (from the face's names) or of a Unicode
// value (from its character map); 0, the missing glyph, when absent.
unsigned yx_ft_glyph_by_name(int face, const char* name);
unsigned yx_ft_glyph_by_unicode(int face, uint32_t code);
// The glyph's name, written into out (size bytes); false when the face
// has no names or the glyph has none.
bool yx_ft_glyph_name(int face, unsigned glyph, char* out, unsigned size);

struct yx_ft_glyph_metrics {
  int advance;  // font units
  int bbox[4];  // control box, font units; all 0 for an empty glyph
};
// invalidfont when the glyph cannot be loaded (bad index, damaged data).
int yx_ft_metrics(int face, unsigned glyph, yx_ft_glyph_metrics* out);

// Appends the glyph's outline to path. m maps font units to device pixels
// (x' = m[0] x + m[2] y + m[4], y' = m[1] x + m[3] y + m[5]). limitcheck
// when a point falls outside the fixed range; the path's own errors.
int yx_ft_append_outline(int face, unsigned glyph, const double m[6], yx_path* path);
