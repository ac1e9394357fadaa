// The operators of fonts whose outlines FreeType reads: the 35 standard
// names through their installed substitutes (.stdfont), other installed
// fonts by PostScript name (.systemfont) or by file (.ftfontfile), Type 42
// fonts with TrueType data inside the font dictionary (.buildtype42), and
// the character builder of them all (.ftbuildchar).
//
// A font's characters are built by its procedure {face scale slant
// .ftbuildchar}: the operator finds the glyph for the character code
// through Encoding and CharStrings, declares its width and box, appends the
// outline (font units times `scale` give character space, x shifted by
// slant times y for an oblique made from an upright face) to the path and
// fills it with the program's rasterizer.
//
// Widths. A standard font carries Metrics, the widths of Adobe's metrics
// for its name (1000 units to the em). A glyph whose substitute advance
// differs is scaled horizontally to that width, so text lands where its
// producer measured it. Other fonts use the face's own advances.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "graphics/font.h"
#include "graphics/lib_table.h"
#include "graphics/line_params.h"
#include "graphics/paint.h"
#include "graphics/path_build.h"
#include "graphics/show.h"
#include "graphics/state.h"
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
#include "ops/ft_font_dict.h"
#include "ops/gstate.h"
#include "platform/system_fonts.h"
#include "raster/color_render.h"
#include "raster/ft_outline.h"

namespace {

// Below this many pixels to the em, glyphs are filled with every pixel the
// outline comes within a quarter pixel of (as Type 1 characters are), so
// that thin unhinted strokes do not drop out; above it, by pixel centres,
// which keeps the shapes true.
constexpr double small_em_pixels = 40;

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

// A glyph name that states its Unicode value (uniXXXX, uXXXX to uXXXXXX,
// hexadecimal): that character's glyph in the face, or 0.
int32_t unicode_named_glyph(int face, const ref* name) {
  ref text;
  name_string(name, &text);
  const uint8_t* t = str_bytes(&text);
  const bool uni = text.size == 7 && !std::memcmp(t, "uni", 3);
  const unsigned skip = uni ? 3 : text.size >= 5 && t[0] == 'u' ? 1 : 0;
  if (!skip || text.size - skip > 6) return 0;
  uint32_t code = 0;
  for (unsigned i = skip; i < text.size; ++i) {
    const uint8_t c = t[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return 0;
    code = code * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(yx_ft_glyph_by_unicode(face, code));
}

// The glyph name of code in the font's Encoding (.notdef when it is not a
// name) and its glyph index: from CharStrings, or from the Unicode value a
// uniXXXX name gives, else .notdef's (or 0) (negative: no glyph).
int glyph_of_code(const ref* font, int face, int code, ref* name, int32_t* glyph) {
  const ref* enc = font_dict_get(font, &font_names.Encoding);
  if (!enc || !r_is_array_like(enc)) return e_invalidfont;
  if (array_get(enc, code, name) < 0 || !r_has_type(name, t_name)) *name = ft_names.notdef;
  const ref* cs = font_dict_get(font, &font_names.CharStrings);
  if (!cs || !r_has_type(cs, t_dict)) return e_invalidfont;
  ref* g;
  if (dict_lookup(cs, name, &g) > 0 || ((*glyph = unicode_named_glyph(face, name)) <= 0 &&
                                        dict_lookup(cs, &ft_names.notdef, &g) > 0)) {
    *glyph = r_has_type(g, t_integer) ? r_int(g) : 0;
    return 0;
  }
  if (*glyph < 0) *glyph = 0;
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
    YV_TRY(yv_lib.setlinewidth(pgs, stroke));
    return yv_lib.stroke(pgs);
  }
  return yv_lib.fill_with(pgs, em_pixels < small_em_pixels ? 1024 : 0);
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
  YV_TRY(glyph_of_code(font, face, r_int(op - 3) & 255, &name, &glyph));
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
  const int charpath_mode = yv_lib.show_charpath_mode(job);
  if (charpath_mode)
    YV_TRY(yv_lib.setcharwidth(job, pgs, width, 0));
  else
    YV_TRY(yv_lib.setcachedevice(job, pgs, width, 0, box[0], box[1], box[2], box[3]));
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

void ft_font_init() { ft_font_names_init(); }

}  // namespace

extern const op_def ft_font_ops[];
const op_def ft_font_ops[] = {
    {"1.buildtype42", zbuildtype42}, {"5.ftbuildchar", zftbuildchar}, {"2.ftfontfile", zftfontfile},
    {"1.stdfont", zstdfont},         {"1.systemfont", zsystemfont},   op_table_end(ft_font_init),
};
