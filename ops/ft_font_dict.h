// The font dictionaries of installed fonts (see ft_font_ops.cpp): what a
// Type 1 font has, with CharStrings mapping glyph names to glyph indices of
// a FreeType face and a BuildChar procedure {face scale slant .ftbuildchar}.
#pragma once

#include "interp/ref.h"
#include "ops/std_font_metrics.h"

struct ft_names_state {
  ref FontName, PaintType, FontInfo, Metrics, notdef, sfnts, FamilyName, FullName, ItalicAngle,
      isFixedPitch, Substitute, StrokeWidth, ftbuildchar;
};
extern ft_names_state ft_names;
void ft_font_names_init();

// The CharStrings value of .notdef in installed fonts: no ink (as in the
// fonts they stand for), not the face's missing-glyph box.
constexpr int32_t empty_glyph = -1;

struct font_spec {
  int face;
  const char* name;
  const std_font_metrics* std;  // null for other installed fonts
  const char* family;           // the substitute family
  double slant;
};

// The face of the first installed substitute family of a standard font
// (fills face, family and slant).
bool std_substitute(const std_font_metrics* std, font_spec* f);
// The dictionary of an installed face, ready for definefont.
int make_font_dict(const font_spec& f, ref* out);
// {face scale slant .ftbuildchar}
int build_procedure(int face, double scale, double slant, ref* out);
