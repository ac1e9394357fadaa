// Fonts whose outlines FreeType reads: the 35 standard names through their
// installed substitutes, other installed fonts by PostScript name, and
// Type 42 fonts (TrueType data inside the font dictionary).
//
// Such a font is a dictionary with what a Type 1 font has (FontName,
// FontType, FontMatrix, FontBBox, Encoding, PaintType, FontInfo, Private,
// and CharStrings mapping each glyph name to a glyph index of the face), so
// documents can copy and re-encode it. Its characters are built by the
// procedure {face scale slant .ftbuildchar}: the operator finds the glyph
// for the character code through Encoding and CharStrings, declares its
// width and box, appends the outline (font units times `scale` give
// character space, x shifted by slant times y for an oblique made from an
// upright face) to the path and fills it with the program's rasterizer.
//
// Widths. A standard font carries Metrics, the widths of Adobe's metrics
// for its name (1000 units to the em). A glyph whose substitute advance
// differs is scaled horizontally to that width, so text lands where its
// producer measured it. Other fonts use the face's own advances.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics/font.h"
#include "graphics/line_params.h"
#include "graphics/paint.h"
#include "graphics/path_build.h"
#include "graphics/show.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/file_open.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "ops/file_access.h"
#include "ops/font_ops.h"
#include "ops/gstate.h"
#include "ops/std_font_metrics.h"
#include "platform/system_fonts.h"
#include "raster/color_render.h"
#include "raster/ft_outline.h"

namespace {

struct ft_names_state {
  ref FontName, PaintType, FontInfo, Metrics, notdef, sfnts, FamilyName, FullName, ItalicAngle,
      isFixedPitch, Substitute, StrokeWidth;
};
ft_names_state ft_names;
ref ftbuildchar_name;

// The CharStrings value of .notdef in installed fonts: no ink (as in the
// fonts they stand for), not the face's missing-glyph box.
constexpr int32_t empty_glyph = -1;

// Below this many pixels to the em, glyphs are filled with every pixel the
// outline comes within a quarter pixel of (as Type 1 characters are), so
// that thin unhinted strokes do not drop out; above it, by pixel centres,
// which keeps the shapes true.
constexpr double small_em_pixels = 40;

// The slant of an oblique made from an upright face: tan 12 degrees.
constexpr double synthetic_slant = 0.2126;

// ---- building dictionaries ---------------------------------------------------------

int put(const ref* dict, const ref* key, const ref* value) { return dict_put(dict, key, value); }

int put_int(const ref* dict, const ref* key, int32_t v) {
  ref r;
  make_int(&r, v);
  return put(dict, key, &r);
}

int put_real(const ref* dict, const ref* key, double v) {
  ref r;
  make_real(&r, static_cast<float>(v));
  return put(dict, key, &r);
}

int put_text(const ref* dict, const ref* key, const char* text) {
  ref s;
  YV_TRY(string_from_text(text, &s, "ft font text"));
  s.type_attrs = static_cast<uint16_t>((s.type_attrs & ~a_access) | a_readonly);
  return put(dict, key, &s);
}

int make_array(unsigned n, bool executable, ref* out) {
  ref* elements = alloc_refs(n, "ft font array");
  if (!elements) return e_VMerror;
  for (unsigned i = 0; i < n; ++i) make_null(&elements[i]);
  make_tasv(out, static_cast<uint16_t>((executable ? ta_proc : ta_array) | save_bits.stored_bit),
            static_cast<uint16_t>(n), vm_off(elements));
  return 0;
}

int make_number_array(const double* v, unsigned n, ref* out) {
  YV_TRY(make_array(n, false, out));
  for (unsigned i = 0; i < n; ++i) make_real(&array_elements(out)[i], static_cast<float>(v[i]));
  return 0;
}

int glyph_name_ref(const char* text, ref* out) {
  return name_ref(reinterpret_cast<const uint8_t*>(text), static_cast<unsigned>(std::strlen(text)),
                  out, name_copy);
}

const std_glyph_unicode* unicode_of(const char* name) {
  unsigned lo = 0, hi = std_glyph_unicode_count;
  while (lo < hi) {
    unsigned mid = (lo + hi) / 2;
    int c = std::strcmp(std_glyph_unicodes[mid].name, name);
    if (c == 0) return &std_glyph_unicodes[mid];
    if (c < 0)
      lo = mid + 1;
    else
      hi = mid;
  }
  return nullptr;
}

// The face's glyph for a glyph name: by the face's own names, then through
// the name's Unicode value.
unsigned find_glyph(int face, const char* name) {
  unsigned g = yx_ft_glyph_by_name(face, name);
  if (g) return g;
  const std_glyph_unicode* u = unicode_of(name);
  return u ? yx_ft_glyph_by_unicode(face, u->code) : 0;
}

int add_charstring(const ref* charstrings, const char* name, int32_t glyph) {
  ref key;
  YV_TRY(glyph_name_ref(name, &key));
  return put_int(charstrings, &key, glyph);
}

// StandardEncoding of systemdict.
int standard_encoding(ref* out) {
  ref* enc;
  if (dict_lookup(&stk.ds[0], &font_names.StandardEncoding, &enc) <= 0) return e_undefined;
  *out = *enc;
  return 0;
}

struct font_spec {
  int face;
  const char* name;
  const std_font_metrics* std;  // null for other installed fonts
  const char* family;           // the substitute family
  double slant;
};

// The dictionary again with room for just its entries (and `spare` more):
// documents copy CharStrings with `dup length dict copy`, which needs as
// much room as the original has.
int fit_to_length(ref* d, unsigned spare = 0) {
  ref exact;
  YV_TRY(dict_create(dict_length(d) + spare, &exact));
  YV_TRY(dict_copy_entries(d, &exact));
  *d = exact;
  return 0;
}

// CharStrings of a standard font: its glyph names that the face has.
int std_charstrings(const font_spec& f, ref* out) {
  YV_TRY(dict_create(f.std->glyph_count + 1u, out));
  YV_TRY(add_charstring(out, ".notdef", empty_glyph));
  for (unsigned i = 0; i < f.std->glyph_count; ++i) {
    unsigned g = find_glyph(f.face, f.std->glyphs[i].name);
    if (g) YV_TRY(add_charstring(out, f.std->glyphs[i].name, static_cast<int32_t>(g)));
  }
  return fit_to_length(out);
}

// CharStrings of another installed font: the names of the glyph-name table
// that the face has, then the face's own names while there is room.
int face_charstrings(int face, ref* out) {
  constexpr unsigned room = 3000;
  YV_TRY(dict_create(room, out));
  YV_TRY(add_charstring(out, ".notdef", empty_glyph));
  unsigned used = 1;
  for (unsigned i = 0; i < std_glyph_unicode_count; ++i) {
    unsigned g = find_glyph(face, std_glyph_unicodes[i].name);
    if (!g) continue;
    YV_TRY(add_charstring(out, std_glyph_unicodes[i].name, static_cast<int32_t>(g)));
    ++used;
  }
  const yx_ft_face_info* info = yx_ft_info(face);
  char name[128];
  for (unsigned g = 1; g < info->glyph_count && used < room; ++g) {
    if (!yx_ft_glyph_name(face, g, name, sizeof name)) continue;
    ref key, *existing;
    YV_TRY(glyph_name_ref(name, &key));
    if (dict_lookup(out, &key, &existing) > 0) continue;
    YV_TRY(put_int(out, &key, static_cast<int32_t>(g)));
    ++used;
  }
  return fit_to_length(out);
}

int std_metrics(const std_font_metrics* std, ref* out) {
  YV_TRY(dict_create(std->glyph_count, out));
  for (unsigned i = 0; i < std->glyph_count; ++i) {
    ref key;
    name_enter(std->glyphs[i].name, &key);
    YV_TRY(put_int(out, &key, std->glyphs[i].width));
  }
  return 0;
}

int std_encoding(const std_font_metrics* std, ref* out) {
  if (!std || !std->encoding) return standard_encoding(out);
  YV_TRY(make_array(256, false, out));
  for (unsigned c = 0; c < 256; ++c) name_enter(std->encoding[c], &array_elements(out)[c]);
  out->type_attrs = static_cast<uint16_t>((out->type_attrs & ~a_access) | a_readonly);
  return 0;
}

int font_info(const font_spec& f, ref* out) {
  YV_TRY(dict_create(5, out));
  YV_TRY(put_text(out, &ft_names.FullName, f.name));
  YV_TRY(put_text(out, &ft_names.FamilyName, f.family));
  YV_TRY(put_text(out, &ft_names.Substitute, f.family));
  const yx_ft_face_info* info = yx_ft_info(f.face);
  YV_TRY(put_real(out, &ft_names.ItalicAngle, f.std ? f.std->italic_angle : 0.0));
  ref fixed_pitch;
  make_bool(&fixed_pitch, f.std ? f.std->fixed_pitch : info->fixed_pitch);
  return put(out, &ft_names.isFixedPitch, &fixed_pitch);
}

// {face scale slant .ftbuildchar}, the operator itself in the procedure.
int build_procedure(int face, double scale, double slant, ref* out) {
  ref* op;
  if (dict_lookup(&stk.ds[0], &ftbuildchar_name, &op) <= 0 || !r_has_type(op, t_operator))
    return e_undefined;
  const ref operator_ref = *op;
  YV_TRY(make_array(4, true, out));
  ref* e = array_elements(out);
  make_int(&e[0], face);
  make_real(&e[1], static_cast<float>(scale));
  make_real(&e[2], static_cast<float>(slant));
  e[3] = operator_ref;
  return 0;
}

// The font dictionary of an installed face, made read-only and built into
// a font (the caller's definefont enters it into FontDirectory).
int make_font_dict(const font_spec& f, ref* out) {
  const yx_ft_face_info* info = yx_ft_info(f.face);
  const double scale = 1000.0 / info->units_per_em;
  ref d, v;
  YV_TRY(dict_create(16, &d));
  ref key;
  name_enter(f.name, &key);
  YV_TRY(put(&d, &ft_names.FontName, &key));
  YV_TRY(put_int(&d, &font_names.FontType, 3));
  YV_TRY(put_int(&d, &ft_names.PaintType, 0));
  const double fm[6] = {0.001, 0, 0, 0.001, 0, 0};
  YV_TRY(make_number_array(fm, 6, &v));
  YV_TRY(put(&d, &font_names.FontMatrix, &v));
  double bbox[4];
  for (int i = 0; i < 4; ++i) bbox[i] = f.std ? f.std->bbox[i] : std::floor(info->bbox[i] * scale);
  YV_TRY(make_number_array(bbox, 4, &v));
  YV_TRY(put(&d, &font_names.FontBBox, &v));
  YV_TRY(std_encoding(f.std, &v));
  YV_TRY(put(&d, &font_names.Encoding, &v));
  YV_TRY(f.std ? std_charstrings(f, &v) : face_charstrings(f.face, &v));
  YV_TRY(put(&d, &font_names.CharStrings, &v));
  if (f.std) {
    YV_TRY(std_metrics(f.std, &v));
    YV_TRY(put(&d, &ft_names.Metrics, &v));
  }
  YV_TRY(font_info(f, &v));
  YV_TRY(put(&d, &ft_names.FontInfo, &v));
  YV_TRY(dict_create(0, &v));
  YV_TRY(put(&d, &font_names.Private, &v));
  YV_TRY(build_procedure(f.face, scale, f.slant, &v));
  YV_TRY(put(&d, &font_names.BuildChar, &v));
  YV_TRY(fit_to_length(&d, 1));  // and FID
  *out = d;
  return 0;
}

// name -> text in buf (names longer than the buffer are not font names).
bool name_text_of(const ref* r, char* buf, unsigned size) {
  ref s;
  if (r_has_type(r, t_name))
    name_string(r, &s);
  else if (r_has_type(r, t_string))
    s = *r;
  else
    return false;
  if (s.size == 0 || s.size >= size) return false;
  std::memcpy(buf, str_bytes(&s), s.size);
  buf[s.size] = 0;
  return true;
}

int push_result(ref* op, const ref* font) {
  if (font) {
    if (op + 1 > stk.ostop) return e_stackoverflow;
    op[0] = *font;
    make_bool(op + 1, true);
    stk.osp = op + 1;
  } else {
    make_bool(op, false);
  }
  return 0;
}

// The face of the first installed substitute family of a standard font.
bool std_substitute(const std_font_metrics* std, font_spec* f) {
  static char family[64];
  for (const char* p = std->substitutes; *p;) {
    const char* end = std::strchr(p, ';');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n < sizeof family) {
      std::memcpy(family, p, n);
      family[n] = 0;
      yp_font_file file;
      if (yp_find_font_by_family(family, std->bold, std->italic, &file) &&
          yx_ft_open_file(file.path, file.index, &f->face) == 0) {
        f->family = family;
        const yx_ft_face_info* info = yx_ft_info(f->face);
        f->slant = std->italic && !info->italic ? synthetic_slant : 0.0;
        return true;
      }
    }
    p += n;
    if (*p == ';') ++p;
  }
  return false;
}

// ---- operators ---------------------------------------------------------------------

// name -> font true | false: a standard font from its installed substitute.
int zstdfont(ref* op) {
  char name[64];
  if (!name_text_of(op, name, sizeof name)) return push_result(op, nullptr);
  for (unsigned i = 0; i < std_font_count; ++i) {
    if (std::strcmp(std_fonts[i].name, name)) continue;
    font_spec f = {-1, std_fonts[i].name, &std_fonts[i], nullptr, 0};
    if (!std_substitute(&std_fonts[i], &f)) break;
    ref font;
    YV_TRY(make_font_dict(f, &font));
    return push_result(op, &font);
  }
  return push_result(op, nullptr);
}

// name -> font true | false: the installed font of that PostScript name.
int zsystemfont(ref* op) {
  static char name[256];
  yp_font_file file;
  font_spec f = {-1, name, nullptr, nullptr, 0};
  if (!name_text_of(op, name, sizeof name) || !yp_find_font_by_postscript_name(name, &file) ||
      yx_ft_open_file(file.path, file.index, &f.face) < 0)
    return push_result(op, nullptr);
  const yx_ft_face_info* info = yx_ft_info(f.face);
  f.family = info->family ? info->family : name;
  ref font;
  YV_TRY(make_font_dict(f, &font));
  return push_result(op, &font);
}

// key file -> font true | false: a TrueType or OpenType font file from the
// library path (the font map's entries for such files). The file is read
// through the file layer, like every file a document names, and handed to
// FreeType in memory.
int zftfontfile(ref* op) {
  if (!r_has_type(op, t_string)) return e_typecheck;
  if (!r_has_type(op - 1, t_name)) return e_typecheck;
  ref file;
  if (lib_file_open(reinterpret_cast<const char*>(str_bytes(op)), op->size, &file) < 0) {
    stk.osp = op - 1;
    return push_result(op - 1, nullptr);  // not found: the next way is tried
  }
  // The whole file, in a buffer of the system heap (font files pass the
  // 64 KiB blocks of the library heap), given back once FreeType has its copy.
  stream* s = file_stream(&file);
  constexpr size_t limit = size_t{64} << 20;  // larger font files are refused
  size_t size = 0, used = 0;
  uint8_t* data = nullptr;
  int code = 0;
  do {
    if (size >= limit) {
      code = e_limitcheck;
      break;
    }
    size = size ? size * 2 : 1u << 16;
    auto* bigger = static_cast<uint8_t*>(std::realloc(data, size));
    if (!bigger) {
      code = e_VMerror;
      break;
    }
    data = bigger;
    used += stream_read_bytes(s, data + used, static_cast<unsigned>(size - used));
  } while (used == size);
  file_close(s);
  int face = -1;
  if (code == 0 && yx_ft_open_memory(data, used, &face) < 0) face = -1;
  std::free(data);
  if (code < 0) return code;
  char name[256];
  font_spec f = {face, name, nullptr, nullptr, 0};
  if (face < 0 || !name_text_of(op - 1, name, sizeof name)) {
    stk.osp = op - 1;
    return push_result(op - 1, nullptr);
  }
  const yx_ft_face_info* info = yx_ft_info(face);
  f.family = info->family ? info->family : name;
  ref font;
  YV_TRY(make_font_dict(f, &font));
  return push_result(op - 1, &font);
}

// The TrueType data of a Type 42 font: its sfnts strings joined, each
// odd-length string losing its last byte (a pad byte).
int type42_face(const ref* dict, int* face) {
  const ref* sfnts = font_dict_get(dict, &ft_names.sfnts);
  if (!sfnts || !r_has_type(sfnts, t_array) || sfnts->size == 0) return e_invalidfont;
  const ref* parts = array_elements(sfnts);
  size_t total = 0;
  for (unsigned i = 0; i < sfnts->size; ++i) {
    if (!r_has_type(&parts[i], t_string)) return e_invalidfont;
    total += parts[i].size & ~1u;
  }
  // The system heap: sfnts pass the 64 KiB blocks of the library heap.
  auto* data = static_cast<uint8_t*>(std::malloc(total ? total : 1));
  if (!data) return e_VMerror;
  size_t at = 0;
  for (unsigned i = 0; i < sfnts->size; ++i) {
    std::memcpy(data + at, str_bytes(&parts[i]), parts[i].size & ~1u);
    at += parts[i].size & ~1u;
  }
  int code = yx_ft_open_memory(data, total, face);
  std::free(data);
  return code;
}

// dict -> dict: builds a Type 42 font (definefont's step for FontType 42).
int zbuildtype42(ref* op) {
  if (!r_has_type(op, t_dict)) return e_typecheck;
  const ref* cs = font_dict_get(op, &font_names.CharStrings);
  if (!cs || !r_has_type(cs, t_dict)) return e_invalidfont;
  int face;
  YV_TRY(type42_face(op, &face));
  ref proc;
  YV_TRY(build_procedure(face, 1.0 / yx_ft_info(face)->units_per_em, 0, &proc));
  yv_font* font;
  return buildfont_with_procedure(op, &proc, &font);
}

// The glyph name of code in the font's Encoding (.notdef when it is not a
// name) and its glyph index in CharStrings (.notdef's, or 0, when absent;
// negative: no glyph).
int glyph_of_code(const ref* font, int code, ref* name, int32_t* glyph) {
  const ref* enc = font_dict_get(font, &font_names.Encoding);
  if (!enc || !r_is_array_like(enc)) return e_invalidfont;
  if (array_get(enc, code, name) < 0 || !r_has_type(name, t_name)) *name = ft_names.notdef;
  const ref* cs = font_dict_get(font, &font_names.CharStrings);
  if (!cs || !r_has_type(cs, t_dict)) return e_invalidfont;
  ref* g;
  if (dict_lookup(cs, name, &g) <= 0 && dict_lookup(cs, &ft_names.notdef, &g) <= 0) {
    *glyph = 0;
    return 0;
  }
  *glyph = r_has_type(g, t_integer) ? r_int(g) : 0;
  return 0;
}

// The width that Metrics gives the glyph name, in character space.
bool metrics_width(const ref* font, const ref* name, double* out) {
  const ref* metrics = font_dict_get(font, &ft_names.Metrics);
  ref* w;
  if (!metrics || !r_has_type(metrics, t_dict) || dict_lookup(metrics, name, &w) <= 0 ||
      !r_is_number(w))
    return false;
  *out = r_number(w);
  return true;
}

// PaintType 2 (a copy made to draw outlines): the StrokeWidth in character
// space, 0 when absent; -1 for glyphs that are filled.
double stroke_width(const ref* font) {
  const ref* pt = font_dict_get(font, &ft_names.PaintType);
  if (!pt || !r_has_type(pt, t_integer) || r_int(pt) != 2) return -1;
  const ref* w = font_dict_get(font, &ft_names.StrokeWidth);
  return w && r_is_number(w) && r_number(w) > 0 ? r_number(w) : 0;
}

// Paints the glyph's path: stroked for outline fonts, otherwise filled,
// small glyphs with the quarter-pixel rule.
int paint_glyph(yv_state* pgs, double stroke, double em_pixels) {
  yx_ht_load_tile(pgs->device_color, pgs);
  if (stroke >= 0) {
    YV_TRY(yv_setlinewidth(pgs, stroke));
    return yv_stroke(pgs);
  }
  return yv_fill_with(pgs, em_pixels < small_em_pixels ? 1024 : 0);
}

// font code face scale slant ->
int zftbuildchar(ref* op) {
  yv_show_job* job = current_char_show_job();
  if (!job) return e_undefined;
  const ref* font = op - 4;
  if (!r_has_type(font, t_dict) || !r_has_type(op - 3, t_integer) || !r_has_type(op - 2, t_integer))
    return e_typecheck;
  float params[2];
  YV_TRY(real_params(op, 2, params));
  const double scale = params[0], slant = params[1];
  if (!std::isfinite(scale) || !std::isfinite(slant)) return e_rangecheck;
  const int face = r_int(op - 2);
  const yx_ft_face_info* info = yx_ft_info(face);
  if (!info) return e_invalidfont;
  ref name;
  int32_t glyph;
  YV_TRY(glyph_of_code(font, r_int(op - 3) & 255, &name, &glyph));
  yx_ft_glyph_metrics gm = {};
  if (glyph >= 0 && yx_ft_metrics(face, static_cast<unsigned>(glyph), &gm) < 0)
    YV_TRY(yx_ft_metrics(face, static_cast<unsigned>(glyph = 0), &gm));
  const double advance = gm.advance * scale;
  double width = advance, sx = 1;
  if (metrics_width(font, &name, &width) && advance > 0) sx = width / advance;

  // Font units to character space, then the box there.
  const double fx = scale * sx, fy = scale, fs = scale * slant;
  const double stroke = stroke_width(font);
  const double grow = stroke > 0 ? stroke : stroke == 0 ? 1 : 0;  // a stroke's reach
  double box[4] = {
      gm.bbox[0] * fx + std::fmin(gm.bbox[1] * fs, gm.bbox[3] * fs) - grow, gm.bbox[1] * fy - grow,
      gm.bbox[2] * fx + std::fmax(gm.bbox[1] * fs, gm.bbox[3] * fs) + grow, gm.bbox[3] * fy + grow};
  yv_state* pgs = current_graphics_state;
  const int charpath_mode = yv_show_charpath_mode(job);
  if (charpath_mode)
    YV_TRY(yv_setcharwidth(job, pgs, width, 0));
  else
    YV_TRY(yv_setcachedevice(job, pgs, width, 0, box[0], box[1], box[2], box[3]));
  // setcachedevice may have moved to a new state level: the ctm and path
  // are read after it.
  const yv_matrix_fixed& c = pgs->ctm;
  const double m[6] = {mv(c.xx) * fx,
                       mv(c.xy) * fx,
                       mv(c.xx) * fs + mv(c.yx) * fy,
                       mv(c.xy) * fs + mv(c.yy) * fy,
                       fixed_to_double(c.tx_fixed),
                       fixed_to_double(c.ty_fixed)};
  if (glyph >= 0) YV_TRY(yx_ft_append_outline(face, static_cast<unsigned>(glyph), m, pgs->path));
  stk.osp = op - 5;
  if (charpath_mode) {
    YV_TRY(yx_path_add_point(pgs->path, c.tx_fixed, c.ty_fixed));
    if (pgs->saved) yx_path_assign(pgs->path, pgs->saved->path);
    return 0;
  }
  const double em = std::sqrt(std::fabs(m[0] * m[3] - m[1] * m[2]) / sx) * info->units_per_em;
  int code = paint_glyph(pgs, stroke, em);
  return code < 0 ? code : 0;
}

const name_init_entry ft_name_list[] = {
    {"FontName", &ft_names.FontName},
    {"PaintType", &ft_names.PaintType},
    {"FontInfo", &ft_names.FontInfo},
    {"Metrics", &ft_names.Metrics},
    {".notdef", &ft_names.notdef},
    {"sfnts", &ft_names.sfnts},
    {"FamilyName", &ft_names.FamilyName},
    {"FullName", &ft_names.FullName},
    {"ItalicAngle", &ft_names.ItalicAngle},
    {"isFixedPitch", &ft_names.isFixedPitch},
    {"Substitute", &ft_names.Substitute},
    {"StrokeWidth", &ft_names.StrokeWidth},
    {".ftbuildchar", &ftbuildchar_name},
    {nullptr, nullptr},
};

void ft_font_init() {
  intern_names(ft_name_list);
}

}  // namespace

extern const op_def ft_font_ops[];
const op_def ft_font_ops[] = {
    {"1.buildtype42", zbuildtype42},
    {"5.ftbuildchar", zftbuildchar},
    {"2.ftfontfile", zftfontfile},
    {"1.stdfont", zstdfont},
    {"1.systemfont", zsystemfont},
    op_table_end(ft_font_init),
};
