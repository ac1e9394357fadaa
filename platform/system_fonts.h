// Installed fonts, found through fontconfig.
//
// Both look-ups accept only an exact answer: fontconfig's matcher always
// proposes some font, so a proposal whose family (or PostScript name) is
// not the one asked for counts as not found, and the caller tries its next
// candidate.
#pragma once

struct yp_font_file {
  char path[1024];
  int index;           // face in a collection
  bool style_matched;  // weight and slant are those asked for
};

// The installed font whose PostScript name is `name`.
bool yp_find_font_by_postscript_name(const char* name, yp_font_file* out);
// The installed face of `family` closest to the style asked for.
bool yp_find_font_by_family(const char* family, bool bold, bool italic, yp_font_file* out);
