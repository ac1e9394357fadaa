// The font dictionaries of installed fonts; see ft_font_dict.h.
#include "ops/ft_font_dict.h"

#include <cmath>
#include <cstring>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/font_ops.h"
#include "platform/system_fonts.h"
#include "raster/ft_outline.h"

// Builds the PostScript dictionary through which an installed FreeType face serves as a font. A
// caller fills a font_spec, for a standard name with the help of std_substitute, and hands it to
// make_font_dict, which collects the encoding, glyph map, widths and BuildChar procedure. When a
// character is shown, .ftbuildchar reads Encoding, CharStrings and Metrics back out of that
// dictionary, while face, scale and slant reach it from the procedure. Type 42 fonts use
// build_procedure alone. The keys live in ft_names, so ft_font_names_init has to run before a
// dictionary is built.
ft_names_state ft_names;

namespace {

// The slant of an oblique made from an upright face: tan 12 degrees.
constexpr double synthetic_slant = 0.2126;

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
  // The access bits are cleared before read-only is set, so no write permission left from string
  // creation survives.
  s.type_attrs = static_cast<uint16_t>((s.type_attrs & ~a_access) | a_readonly);
  return put(dict, key, &s);
}

int make_array(unsigned n, bool executable, ref* out) {
  ref* elements = alloc_refs(n, "ft font array");
  if (!elements) return e_VMerror;
  // The slots are filled with null before the array is handed out, so a caller that stops half-way
  // leaves valid objects in it.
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
  // name_copy is passed because face_charstrings supplies a local buffer that it overwrites for
  // the next glyph.
  return name_ref(reinterpret_cast<const uint8_t*>(text), static_cast<unsigned>(std::strlen(text)),
                  out, name_copy);
}

// Binary search over the half-open range lo to hi, which needs std_glyph_unicodes sorted by name
// in strcmp order. Null means that the name is not in the table.
const std_glyph_unicode* unicode_of(const char* name) {
  unsigned lo = 0, hi = std_glyph_unicode_count;
  while (lo < hi) {
    unsigned mid = (lo + hi) / 2;
    int c = std::strcmp(std_glyph_name(std_glyph_unicodes[mid].name), name);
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
  // Index 0 counts as not found, here and in the callers, which then leave the name out.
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
  // Zero (absent) and negative (failed) lookups both become undefined. On success only the ref is
  // copied, so fonts share the elements of one array.
  if (dict_lookup(&stk.ds[0], &font_names.StandardEncoding, &enc) <= 0) return e_undefined;
  *out = *enc;
  return 0;
}

// The dictionary again with room for just its entries (and `spare` more):
// documents copy CharStrings with `dup length dict copy`, which needs as
// much room as the original has.
int fit_to_length(ref* d, unsigned spare = 0) {
  // The caller's ref is replaced only after both steps succeed. Other copies of the old ref would
  // still point to the roomy dictionary, so shrink before storing it anywhere.
  ref exact;
  YV_TRY(dict_create(dict_length(d) + spare, &exact));
  YV_TRY(dict_copy_entries(d, &exact));
  *d = exact;
  return 0;
}

// CharStrings of a standard font: its glyph names that the face has.
int std_charstrings(const font_spec& f, ref* out) {
  // One more than the glyph count, for the .notdef entry added first.
  YV_TRY(dict_create(f.std->glyph_count + 1u, out));
  YV_TRY(add_charstring(out, ".notdef", empty_glyph));
  for (unsigned i = 0; i < f.std->glyph_count; ++i) {
    unsigned g = find_glyph(f.face, std_glyph_name(f.std->glyphs[i].name));
    // A name the face lacks gets no entry, so glyph_of_code can fall back to .notdef, whose -1
    // draws nothing.
    if (g)
      YV_TRY(add_charstring(out, std_glyph_name(f.std->glyphs[i].name), static_cast<int32_t>(g)));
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
    unsigned g = find_glyph(face, std_glyph_name(std_glyph_unicodes[i].name));
    if (!g) continue;
    YV_TRY(
        add_charstring(out, std_glyph_name(std_glyph_unicodes[i].name), static_cast<int32_t>(g)));
    ++used;
  }
  const yx_ft_face_info* info = yx_ft_info(face);
  char name[128];
  // Starts at 1 because glyph 0 stands for a missing glyph, and stops once 3000 entries are in
  // use.
  for (unsigned g = 1; g < info->glyph_count && used < room; ++g) {
    if (!yx_ft_glyph_name(face, g, name, sizeof name)) continue;
    ref key, *existing;
    YV_TRY(glyph_name_ref(name, &key));
    // A name already entered keeps its first glyph, and skipping it keeps `used` equal to the
    // entries really added.
    if (dict_lookup(out, &key, &existing) > 0) continue;
    YV_TRY(put_int(out, &key, static_cast<int32_t>(g)));
    ++used;
  }
  return fit_to_length(out);
}

// Widths are in thousandths of an em, the unit in which .ftbuildchar compares them with the scaled
// advance of the face.
int std_metrics(const std_font_metrics* std, ref* out) {
  YV_TRY(dict_create(std->glyph_count, out));
  for (unsigned i = 0; i < std->glyph_count; ++i) {
    ref key;
    name_enter(std_glyph_name(std->glyphs[i].name), &key);
    YV_TRY(put_int(out, &key, std->glyphs[i].width));
  }
  return 0;
}

int std_encoding(const std_font_metrics* std, ref* out) {
  // Without metrics, or with metrics that name no encoding of their own, the font shares
  // StandardEncoding; otherwise it gets its own 256 names, one for each character code.
  if (!std || !std->encoding) return standard_encoding(out);
  YV_TRY(make_array(256, false, out));
  for (unsigned c = 0; c < 256; ++c)
    name_enter(std_glyph_name(std->encoding[c]), &array_elements(out)[c]);
  out->type_attrs = static_cast<uint16_t>((out->type_attrs & ~a_access) | a_readonly);
  return 0;
}

int font_info(const font_spec& f, ref* out) {
  // Room for exactly the five entries below; a further key needs a larger count.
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

}  // namespace

// {face scale slant .ftbuildchar}, the operator itself in the procedure.
int build_procedure(int face, double scale, double slant, ref* out) {
  ref* op;
  // Storing the operator object instead of its name means that a document redefining the name
  // cannot change how these fonts draw.
  if (dict_lookup(&stk.ds[0], &ft_names.ftbuildchar, &op) <= 0 || !r_has_type(op, t_operator))
    return e_undefined;
  const ref operator_ref = *op;
  YV_TRY(make_array(4, true, out));
  ref* e = array_elements(out);
  // The order is fixed by zftbuildchar, which finds slant on top of the stack, then scale, face,
  // code and font.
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
  // Font units to thousandths of an em: with 2048 units, scale is about 0.488, so an advance of
  // 1024 becomes 500, and the FontMatrix below turns that into 0.5.
  const double scale = 1000.0 / info->units_per_em;
  ref d, v;
  YV_TRY(dict_create(16, &d));
  ref key;
  name_enter(f.name, &key);
  YV_TRY(put(&d, &ft_names.FontName, &key));
  // Type 3 makes the interpreter draw characters by running BuildChar, although the other entries
  // resemble those of a Type 1 font.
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
  // Only standard fonts get Metrics. Without it zftbuildchar keeps the face's own advance and does
  // no horizontal scaling.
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
  // A standard font has 11 entries here and other fonts 10, so room for 12 or 11 is requested.
  YV_TRY(fit_to_length(&d, 1));  // and FID
  *out = d;
  return 0;
}

// The face of the first installed substitute family of a standard font.
bool std_substitute(const std_font_metrics* std, font_spec* f) {
  // Static because f->family points into it after the return. The next call overwrites it, so use
  // the spec before then.
  static char family[64];
  for (const char* p = std->substitutes; *p;) {
    const char* end = std::strchr(p, ';');
    size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // Leaves a byte for the terminator; a family name of 64 characters or more is passed over.
    if (n < sizeof family) {
      std::memcpy(family, p, n);
      family[n] = 0;
      yp_font_file file;
      // A family counts only if it is found and its file opens; otherwise the search goes on with
      // the next one.
      if (yp_find_font_by_family(family, std->bold, std->italic, &file) &&
          yx_ft_open_file(file.path, file.index, &f->face) == 0) {
        f->family = family;
        const yx_ft_face_info* info = yx_ft_info(f->face);
        // Slanted only when the standard font is italic and the face found is upright, so a true
        // italic is not slanted twice.
        f->slant = std->italic && !info->italic ? synthetic_slant : 0.0;
        return true;
      }
    }
    // For "A;BC" the first pass moves p by 1 to the semicolon and then past it to B; after BC it
    // rests on the terminator, which ends the loop.
    p += n;
    if (*p == ';') ++p;
  }
  return false;
}

namespace {

// The null pair at the end closes the list; new keys go before it.
const name_init_entry ft_name_list[] = {
    {"FontName", &ft_names.FontName},        {"PaintType", &ft_names.PaintType},
    {"FontInfo", &ft_names.FontInfo},        {"Metrics", &ft_names.Metrics},
    {".notdef", &ft_names.notdef},           {"sfnts", &ft_names.sfnts},
    {"FamilyName", &ft_names.FamilyName},    {"FullName", &ft_names.FullName},
    {"ItalicAngle", &ft_names.ItalicAngle},  {"isFixedPitch", &ft_names.isFixedPitch},
    {"Substitute", &ft_names.Substitute},    {"StrokeWidth", &ft_names.StrokeWidth},
    {".ftbuildchar", &ft_names.ftbuildchar}, {nullptr, nullptr},
};

}  // namespace

void ft_font_names_init() { intern_names(ft_name_list); }
