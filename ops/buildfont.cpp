// .buildfont: checks a font dictionary and makes the font record the
// graphics library and the show operators use; and the routines through
// which the Type 1 interpreter reaches the font's Subrs and the operand
// stack. A writable dictionary gets a new record and FID; a read-only one
// must already carry an FID, whose record is used again.
#include <cstring>

#include "graphics/font.h"
#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "ops/font_ops.h"

namespace {

// Turns a font dictionary into a font record in stages. zbuildfont chooses a builder by FontType;
// the builder checks keys of its type, calls buildfont_font for the record (types 1 and 3 go
// through buildfont_bbox), then fills in the rest. The record's client_data is an array of refs
// holding the dictionary, the encoding and the build procedure, and for Type 1 also the Subrs that
// type1_subr reads back. The init functions must intern the key names before the lookups can work.
const name_init_entry buildfont_name_list[] = {
    {"FontType", &font_names.FontType},
    {"FontBBox", &font_names.FontBBox},
    {"Encoding", &font_names.Encoding},
    {"PaintType", &font_names.PaintType},
    {"UniqueID", &font_names.UniqueID},
    {"BuildChar", &font_names.BuildChar},
    {"Type1BuildChar", &font_names.Type1BuildChar},
    {"Private", &font_names.Private},
    {"CharStrings", &font_names.CharStrings},
    {"Subrs", &font_names.Subrs},
    {"lenIV", &font_names.lenIV},
    {nullptr, nullptr},
};

const name_init_entry composite_name_list[] = {
    {"EscChar", &font_names.EscChar},
    {"FDepVector", &font_names.FDepVector},
    {"FMapType", &font_names.FMapType},
    {"PrefEnc", &font_names.PrefEnc},
    {"ShiftIn", &font_names.ShiftIn},
    {"ShiftOut", &font_names.ShiftOut},
    {"SubsVector", &font_names.SubsVector},
    {"Type0BuildChar", &font_names.Type0BuildChar},
    {nullptr, nullptr},
};

// Every character not in the cache is built by PostScript code (the
// font's BuildChar, or Type1BuildChar / Type0BuildChar).
int build_char_by_procedure(yv_show_job*, yv_state*, yv_font*, int, void*) { return 1; }

// ---- Type 1 callbacks ------------------------------------------------------------

int type1_subr(const yx_type1_fields* type1, int index, yx_type1_bytes* out) {
  // type1_data is the font's ref array, stored there by buildfont1. A font without Subrs has an
  // empty string in this slot, which fails the array test below.
  const ref* subrs = &static_cast<ref*>(type1->type1_data)[fd_subrs];
  if (!r_is_array_like(subrs)) return e_rangecheck;  // the font has no Subrs
  ref element;
  YV_TRY(array_get(subrs, index, &element));
  if (!r_has_type(&element, t_string)) return e_typecheck;
  *out = {str_bytes(&element), element.size};
  return 0;
}

// Takes a number from the operand stack, where the show operators leave
// what a pop after an other-subroutine is to return.
int type1_pop(const yx_type1_fields*, int32_t* out) {
  ref* op = stk.osp;
  if (op < stk.osbot) return e_stackunderflow;
  double v;
  if (r_has_type(op, t_integer))
    v = r_int(op) * fixed_scale;
  else if (r_has_type(op, t_real))
    v = static_cast<double>(r_real(op)) * fixed_scale;
  else
    return e_typecheck;
  // Written as a negated test so that a NaN real fails as well. Both limits are themselves
  // excluded, and on failure the operand stays on the stack.
  if (!(v > INT32_MIN && v < INT32_MAX)) return e_rangecheck;
  *out = static_cast<int32_t>(v);
  stk.osp = op - 1;
  return 0;
}

// ---- checks ------------------------------------------------------------------------

bool int_in(const ref* r, int32_t lo, int32_t hi) {
  // A null r gives false, so callers can pass a lookup result directly and treat an absent key
  // like a bad one.
  return r && r_has_type(r, t_integer) && r_int(r) >= lo && r_int(r) <= hi;
}

// An optional integer key in lo..hi: its value, or `absent`.
int optional_int(const ref* dict, const ref* key, int32_t lo, int32_t hi, int32_t absent,
                 int32_t* out) {
  const ref* v = font_dict_get(dict, key);
  if (!v) {
    *out = absent;
    return 0;
  }
  // Only absence selects the default; a key that is present with a wrong type or range makes the
  // font invalid.
  if (!int_in(v, lo, hi)) return e_invalidfont;
  *out = r_int(v);
  return 0;
}

// EscChar, ShiftIn and ShiftOut: an integer 0..255, defined when absent.
int byte_key(const ref* dict, const ref* key, int32_t absent, uint8_t* out) {
  const ref* v = font_dict_get(dict, key);
  if (!v) {
    ref dflt;
    make_int(&dflt, absent);
    YV_TRY(dict_put(dict, key, &dflt));
    *out = static_cast<uint8_t>(absent);
    return 0;
  }
  if (!int_in(v, 0, 255)) return e_invalidfont;
  *out = static_cast<uint8_t>(r_int(v));
  return 0;
}

// The part every font type shares: FontMatrix, Encoding, the record and FID.
int buildfont_font(const ref* dict, yv_font** out) {
  const ref* fm = font_dict_get(dict, &font_names.FontMatrix);
  const ref* enc = font_dict_get(dict, &font_names.Encoding);
  if (!fm || !enc) return e_invalidfont;
  yv_matrix m = yv_identity_matrix;
  if (read_matrix(fm, &m.xx) < 0) return e_invalidfont;
  if (!r_is_array_like(enc)) return e_invalidfont;
  const ref* fid = font_dict_get(dict, &font_names.FID);
  // A read-only dictionary cannot be given an FID, so it must already hold one with a nonzero
  // value, from which the existing record is found.
  if (!(*dict_access_word(dict) & a_write)) {
    if (!fid || !r_has_type(fid, t_fontid) || fid->value == 0) return e_invalidfont;
    *out = vm_ptr<yv_font>(fid->value);
    return 0;
  }
  // A writable dictionary that already has an FID is refused, so building the same writable
  // dictionary twice fails the second time.
  if (fid) return e_invalidfont;
  auto* font = static_cast<yv_font*>(alloc_get(1, sizeof(yv_font), "buildfont(font)"));
  auto* data = static_cast<ref*>(alloc_get(font_data_size, sizeof(ref), "buildfont(data)"));
  if (!font || !data) return e_VMerror;
  // Zeroing leaves the type1 and composite parts empty for font types that do not fill them.
  std::memset(font, 0, sizeof *font);
  YV_TRY(define_fid(dict, font));
  // Slots that a font type does not set later, such as fd_subrs in a Type 3 font, stay null.
  for (int i = 0; i < font_data_size; ++i) make_null(&data[i]);
  data[fd_dict] = *dict;
  data[fd_encoding] = *enc;
  font->base_font = font;
  font->dir = font_directory;
  font->client_data = data;
  font->font_matrix = m;
  font->build_char = build_char_by_procedure;
  // -1 means no unique ID. Type 0 fonts keep it; buildfont_bbox replaces it for the types that
  // read UniqueID.
  font->unique_id = -1;
  *out = font;
  return 0;
}

// FontBBox and UniqueID (types 1 and 3), around the common part.
int buildfont_bbox(const ref* dict, yv_font** out) {
  const ref* bbox = font_dict_get(dict, &font_names.FontBBox);
  if (!bbox || !r_is_array_like(bbox) || bbox->size != 4) return e_invalidfont;
  // The box is collected locally because the record does not exist yet, and a bad element must
  // fail before an FID is put in the dictionary.
  float box[4];
  for (int i = 0; i < 4; ++i) {
    ref e;
    YV_TRY(array_get(bbox, i, &e));
    if (!r_is_number(&e)) return e_invalidfont;
    box[i] = static_cast<float>(r_number(&e));
  }
  int32_t uid;
  YV_TRY(optional_int(dict, &font_names.UniqueID, 0, 16777215, -1, &uid));
  YV_TRY(buildfont_font(dict, out));
  // This also runs when a read-only dictionary's record is used again, so its box and ID are
  // rewritten from the current keys.
  std::memcpy((*out)->font_bbox, box, sizeof box);
  (*out)->unique_id = uid;
  return 0;
}

int buildfont3(const ref* dict, yv_font** out) {
  const ref* proc = font_dict_get(dict, &font_names.BuildChar);
  if (!proc) return e_invalidfont;
  if (!r_is_array_like(proc)) return e_typecheck;
  if (!r_is_proc(proc)) return e_invalidaccess;
  // Copied before buildfont_bbox, which may add an FID to the dictionary, so the store below does
  // not depend on a pointer into it.
  ref build_char = *proc;
  YV_TRY(buildfont_bbox(dict, out));
  font_data(*out)[fd_build_char] = build_char;
  return 0;
}

int buildfont1(const ref* dict, yv_font** out) {
  int32_t paint_type;
  YV_TRY(optional_int(dict, &font_names.PaintType, 0, 2, 0, &paint_type));
  const ref* charstrings = font_dict_get(dict, &font_names.CharStrings);
  const ref* priv = font_dict_get(dict, &font_names.Private);
  if (!charstrings || !r_has_type(charstrings, t_dict)) return e_invalidfont;
  if (!priv || !r_has_type(priv, t_dict)) return e_invalidfont;
  ref subrs;
  const ref* s = font_dict_get(priv, &font_names.Subrs);
  if (s && !r_has_type(s, t_array)) return e_invalidfont;
  if (s)
    subrs = *s;
  else
    make_tasv(&subrs, ta_string_ro, 0, 0);
  int32_t len_iv;
  // lenIV is looked up in Private, not in the font dictionary, and is 4 when absent.
  YV_TRY(optional_int(priv, &font_names.lenIV, 0, 255, 4, &len_iv));
  ref cs = *charstrings;
  YV_TRY(buildfont_bbox(dict, out));
  yv_font* font = *out;
  ref* data = font_data(font);
  data[fd_char_strings] = cs;
  data[fd_subrs] = subrs;
  data[fd_build_char] = font_names.Type1BuildChar;
  font->type1 = {static_cast<int16_t>(paint_type), type1_subr, type1_pop, data,
                 static_cast<uint16_t>(len_iv)};
  // The ID is kept only if Private repeats it. With UniqueID 5000 in the font and 5001 or nothing
  // in Private, the record ends up with -1.
  if (font->unique_id >= 0) {
    const ref* puid = font_dict_get(priv, &font_names.UniqueID);
    if (!puid || !r_has_type(puid, t_integer) || r_int(puid) != font->unique_id)
      font->unique_id = -1;
  }
  return 0;
}

// The mapping parameters FMapType asks for.
int composite_mapping(const ref* dict, int fmap, yv_font_composite* c) {
  // The defaults are set for every mapping type, so the record holds usable values even where the
  // dictionary is not consulted.
  c->esc_char = 255, c->shift_in = 15, c->shift_out = 14;
  if (fmap == 3 || fmap == 7) return byte_key(dict, &font_names.EscChar, 255, &c->esc_char);
  if (fmap == 8) {
    YV_TRY(byte_key(dict, &font_names.ShiftIn, 15, &c->shift_in));
    return byte_key(dict, &font_names.ShiftOut, 14, &c->shift_out);
  }
  if (fmap != 6) return 0;
  const ref* sv = font_dict_get(dict, &font_names.SubsVector);
  if (!sv || !r_has_type(sv, t_string) || sv->size == 0) return e_invalidfont;
  // The first byte is the code width less one and the rest are range sizes of that width. For a
  // 5-byte string starting with 1, w + 1 is 2, the remaining 4 bytes divide evenly, and the result
  // is two ranges of two bytes.
  const uint8_t* b = str_bytes(sv);
  unsigned w = b[0];
  if (w > 3 || (sv->size - 1u) % (w + 1) != 0) return e_invalidfont;
  // The record keeps a pointer into the string instead of a copy, so the string's bytes must stay
  // in place as long as the font is used.
  c->subs_vector = b + 1;
  c->subs_width = static_cast<uint16_t>(w + 1);
  c->subs_count = static_cast<uint16_t>((sv->size - 1u) / (w + 1));
  return 0;
}

int buildfont0(const ref* dict, yv_font** out) {
  const ref* fmap = font_dict_get(dict, &font_names.FMapType);
  if (!int_in(fmap, 2, 8)) return e_invalidfont;
  const ref* fdep = font_dict_get(dict, &font_names.FDepVector);
  if (!fdep || !r_has_type(fdep, t_array)) return e_invalidfont;
  const ref* descendants = array_elements(fdep);
  // Each descendant must already have a font record, so descendant fonts have to be built before
  // the composite one. The records found here are discarded; this pass only checks.
  for (unsigned i = 0; i < fdep->size; ++i) {
    yv_font* f;
    if (!r_has_type(&descendants[i], t_dict) || font_of_dict(&descendants[i], &f) < 0)
      return e_invalidfont;
  }
  yv_font_composite c = {};
  c.fmap_type = static_cast<int16_t>(r_int(fmap));
  YV_TRY(composite_mapping(dict, c.fmap_type, &c));
  YV_TRY(buildfont_font(dict, out));
  if (!font_dict_get(dict, &font_names.PrefEnc)) {
    ref null;
    make_null(&null);
    YV_TRY(dict_put(dict, &font_names.PrefEnc, &null));
  }
  const ref* enc = &font_data(*out)[fd_encoding];
  unsigned n = enc->size;
  // An empty Encoding still asks for one element, so the allocator is not called with a count of
  // zero.
  auto* numbers =
      static_cast<uint16_t*>(alloc_get(n ? n : 1, sizeof(uint16_t), "buildfont0(Encoding)"));
  auto* fonts = static_cast<yv_font**>(
      alloc_get(fdep->size ? fdep->size : 1, sizeof(yv_font*), "buildfont0(FDepVector)"));
  if (!numbers || !fonts) return e_VMerror;
  for (unsigned i = 0; i < n; ++i) {
    ref e;
    YV_TRY(array_get(enc, static_cast<int32_t>(i), &e));
    // Encoding entries are indexes into FDepVector. With three descendants 0 to 2 are accepted;
    // with none the upper bound is -1 and every entry fails.
    if (!int_in(&e, 0, static_cast<int32_t>(fdep->size) - 1)) return e_invalidfont;
    numbers[i] = static_cast<uint16_t>(r_int(&e));
  }
  // The result can be ignored because the first loop has already found a record for each of these
  // dictionaries.
  for (unsigned i = 0; i < fdep->size; ++i) font_of_dict(&descendants[i], &fonts[i]);
  c.encoding = numbers;
  c.encoding_size = static_cast<uint16_t>(n);
  c.fdep_vector = fonts;
  c.fdep_size = fdep->size;
  (*out)->composite = c;
  font_data(*out)[fd_build_char] = font_names.Type0BuildChar;
  return 0;
}

int zbuildfont(ref* op) {
  if (!r_has_type(op, t_dict)) return e_typecheck;
  const ref* type = font_dict_get(op, &font_names.FontType);
  // A missing FontType fails in int_in, so r_int is reached only with an integer from 0 to 3; 2 is
  // then excluded, leaving 0, 1 and 3.
  if (!int_in(type, 0, 3) || r_int(type) == 2) return e_invalidfont;
  int font_type = r_int(type);
  yv_font* font;
  switch (font_type) {
    case 0:
      YV_TRY(buildfont0(op, &font));
      break;
    case 1:
      YV_TRY(buildfont1(op, &font));
      break;
    default:
      YV_TRY(buildfont3(op, &font));
      break;
  }
  // Set here for all three builders, since buildfont_font leaves it zero in a new record. The
  // operand is not popped, so the dictionary remains as the result.
  font->font_type = static_cast<int16_t>(font_type);
  return 0;
}

}  // namespace

// Does the work of buildfont3 for a procedure supplied by the caller, without looking up or
// checking BuildChar. build_char is read after buildfont_bbox has possibly added an FID to dict,
// so it must still be valid then.
int buildfont_with_procedure(const ref* dict, const ref* build_char, yv_font** out) {
  YV_TRY(buildfont_bbox(dict, out));
  font_data(*out)[fd_build_char] = *build_char;
  (*out)->font_type = ft_user_defined;
  return 0;
}

namespace {

void buildfont_init() {
  intern_names(buildfont_name_list);
  // Set after interning, which fills in the ref. buildfont1 stores this name as the build
  // procedure, so it has to be executable.
  font_names.Type1BuildChar.type_attrs = ta_name_exec;
}

void composite_font_init() {
  intern_names(composite_name_list);
  font_names.Type0BuildChar.type_attrs = ta_name_exec;
}

}  // namespace

// A const object at namespace scope has internal linkage by default; this earlier extern
// declaration makes the table visible to other files.
extern const op_def font_setup_ops[];
// The table has no operators and exists to have composite_font_init run.
const op_def font_setup_ops[] = {
    op_table_end(composite_font_init),
};

extern const op_def buildfont_ops[];
const op_def buildfont_ops[] = {
    {"1.buildfont", zbuildfont},
    op_table_end(buildfont_init),
};
