// Installed fonts through fontconfig; see system_fonts.h.
#include "platform/system_fonts.h"

#include <fontconfig/fontconfig.h>
#include <strings.h>

#include <cstdlib>
#include <cstring>

namespace {

FcConfig* config;
bool config_failed;

void release_config() {
  if (config) FcConfigDestroy(config);
  config = nullptr;
}

FcConfig* current_config() {
  if (config || config_failed) return config;
  config = FcInitLoadConfigAndFonts();
  if (!config)
    config_failed = true;
  else
    std::atexit(release_config);
  return config;
}

bool copy_file(FcPattern* font, yp_font_file* out) {
  FcChar8* file;
  int index = 0;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return false;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  if (std::strlen(reinterpret_cast<const char*>(file)) >= sizeof out->path) return false;
  std::strcpy(out->path, reinterpret_cast<const char*>(file));
  out->index = index;
  return true;
}

bool int_is(FcPattern* font, const char* object, int wanted) {
  int v;
  return FcPatternGetInteger(font, object, 0, &v) == FcResultMatch && v == wanted;
}

}  // namespace

bool yp_find_font_by_postscript_name(const char* name, yp_font_file* out) {
  FcConfig* fc = current_config();
  if (!fc) return false;
  FcPattern* pattern = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_INDEX, FC_OUTLINE, nullptr);
  bool found = false;
  if (pattern && objects &&
      FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(name))) {
    FcFontSet* set = FcFontList(fc, pattern, objects);
    for (int i = 0; set && i < set->nfont && !found; ++i) {
      FcBool outline = FcFalse;
      FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline);
      found = outline && copy_file(set->fonts[i], out);
    }
    if (set) FcFontSetDestroy(set);
  }
  out->style_matched = found;
  if (objects) FcObjectSetDestroy(objects);
  if (pattern) FcPatternDestroy(pattern);
  return found;
}

bool yp_find_font_by_family(const char* family, bool bold, bool italic, yp_font_file* out) {
  FcConfig* fc = current_config();
  if (!fc) return false;
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  const int weight = bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR;
  const int slant = italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, weight);
  FcPatternAddInteger(pattern, FC_SLANT, slant);
  FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
  FcConfigSubstitute(fc, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* font = FcFontMatch(fc, pattern, &result);
  bool found = false;
  if (font) {
    FcChar8* got;
    if (FcPatternGetString(font, FC_FAMILY, 0, &got) == FcResultMatch &&
        !strcasecmp(reinterpret_cast<const char*>(got), family))
      found = copy_file(font, out);
    // An oblique face stands for an italic one.
    out->style_matched = int_is(font, FC_WEIGHT, weight) &&
                         (int_is(font, FC_SLANT, slant) || (italic && int_is(font, FC_SLANT, FC_SLANT_OBLIQUE)));
    FcPatternDestroy(font);
  }
  FcPatternDestroy(pattern);
  return found;
}
