// Installed fonts through fontconfig; see system_fonts.h.
#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/loaded_library.h"

namespace {

// fontconfig is loaded with the first font looked for, not at start-up.
#define FONTCONFIG_FUNCTIONS(X) \
  X(ConfigDestroy)              \
  X(ConfigSubstitute)           \
  X(DefaultSubstitute)          \
  X(FontList)                   \
  X(FontMatch)                  \
  X(FontSetDestroy)             \
  X(InitLoadConfigAndFonts)     \
  X(ObjectSetBuild)             \
  X(ObjectSetDestroy)           \
  X(PatternAddBool)             \
  X(PatternAddInteger)          \
  X(PatternAddString)           \
  X(PatternCreate)              \
  X(PatternDestroy)             \
  X(PatternGetBool)             \
  X(PatternGetInteger)          \
  X(PatternGetString)
// The member's type comes from the fontconfig header. decltype does not evaluate its operand, so
// naming the function here creates no link-time need for the library. ConfigDestroy, for example,
// becomes fc.ConfigDestroy with the type of FcConfigDestroy.
#define FONTCONFIG_POINTER(f) decltype(&::Fc##f) f;
#define FONTCONFIG_SYMBOL(f) {"Fc" #f, &fc.f},
struct {
  FONTCONFIG_FUNCTIONS(FONTCONFIG_POINTER)
} fc;
const yp_library_symbol fontconfig_symbols[] = {FONTCONFIG_FUNCTIONS(FONTCONFIG_SYMBOL)};

FcConfig* config;
// Remembers a failed load, so that later lookups return at once and do not try the library again.
bool config_failed;

void release_config() {
  if (config) fc.ConfigDestroy(config);
  config = nullptr;
}

// Returns null when the library or its configuration cannot be loaded. The pointers in fc may be
// used only after this has returned a configuration, so both lookups call it first. The exit
// handler is registered once, since later calls return early.
FcConfig* current_config() {
  if (config || config_failed) return config;
  if (yp_library_load("libfontconfig.so.1", fontconfig_symbols, std::size(fontconfig_symbols)))
    config = fc.InitLoadConfigAndFonts();
  if (!config)
    config_failed = true;
  else
    std::atexit(release_config);
  return config;
}

// The file string belongs to the pattern, so it is copied out before the caller destroys the
// pattern. A path that does not fit with its terminator is refused, not cut short. The index stays
// 0 when the pattern has none.
bool copy_file(FcPattern* font, yp_font_file* out) {
  FcChar8* file;
  int index = 0;
  if (fc.PatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return false;
  fc.PatternGetInteger(font, FC_INDEX, 0, &index);
  if (std::strlen(reinterpret_cast<const char*>(file)) >= sizeof out->path) return false;
  std::strcpy(out->path, reinterpret_cast<const char*>(file));
  out->index = index;
  return true;
}

// A property that is absent or not an integer counts as a mismatch.
bool int_is(FcPattern* font, const char* object, int wanted) {
  int v;
  return fc.PatternGetInteger(font, object, 0, &v) == FcResultMatch && v == wanted;
}

}  // namespace

bool yp_find_font_by_postscript_name(const char* name, yp_font_file* out) {
  FcConfig* conf = current_config();
  if (!conf) return false;
  FcPattern* pattern = fc.PatternCreate();
  // The listed patterns carry only the properties named here, so each one read below must be in
  // this set.
  FcObjectSet* objects = fc.ObjectSetBuild(FC_FILE, FC_INDEX, FC_OUTLINE, nullptr);
  bool found = false;
  if (pattern && objects &&
      fc.PatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name))) {
    FcFontSet* set = fc.FontList(conf, pattern, objects);
    for (int i = 0; set && i < set->nfont && !found; ++i) {
      FcBool outline = FcFalse;
      fc.PatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline);
      // A bitmap font, or one whose path does not fit, is passed over and the loop tries the next.
      found = outline && copy_file(set->fonts[i], out);
    }
    if (set) fc.FontSetDestroy(set);
  }
  out->style_matched = found;
  if (objects) fc.ObjectSetDestroy(objects);
  if (pattern) fc.PatternDestroy(pattern);
  return found;
}

bool yp_find_font_by_family(const char* family, bool bold, bool italic, yp_font_file* out) {
  FcConfig* conf = current_config();
  if (!conf) return false;
  FcPattern* pattern = fc.PatternCreate();
  if (!pattern) return false;
  const int weight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  const int slant = italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
  fc.PatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  fc.PatternAddInteger(pattern, FC_WEIGHT, weight);
  fc.PatternAddInteger(pattern, FC_SLANT, slant);
  fc.PatternAddBool(pattern, FC_OUTLINE, FcTrue);
  // FontMatch expects both substitutions to have been applied to the pattern first.
  fc.ConfigSubstitute(conf, pattern, FcMatchPattern);
  fc.DefaultSubstitute(pattern);
  FcResult result;
  FcPattern* font = fc.FontMatch(conf, pattern, &result);
  bool found = false;
  if (font) {
    FcChar8* got;
    // FontMatch gives the nearest font even when the family is not installed, so the family it
    // returned is compared with the one asked for, ignoring case. A wrong style does not fail the
    // lookup: a regular face found for a bold request returns true with style_matched false.
    if (fc.PatternGetString(font, FC_FAMILY, 0, &got) == FcResultMatch &&
        !strcasecmp(reinterpret_cast<const char*>(got), family))
      found = copy_file(font, out);
    // An oblique face stands for an italic one.
    out->style_matched =
        int_is(font, FC_WEIGHT, weight) &&
        (int_is(font, FC_SLANT, slant) || (italic && int_is(font, FC_SLANT, FC_SLANT_OBLIQUE)));
    fc.PatternDestroy(font);
  }
  fc.PatternDestroy(pattern);
  return found;
}
