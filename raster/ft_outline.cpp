// FreeType faces and their glyph outlines; see ft_outline.h.
#include "raster/ft_outline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cstdlib>
#include <cstring>
#include <iterator>

#include "interp/errors.h"
#include "platform/loaded_library.h"

namespace {

// FreeType is loaded with the first face, not at start-up.
#define FREETYPE_FUNCTIONS(X) \
  X(Done_Face)                \
  X(Done_FreeType)            \
  X(Get_Char_Index)           \
  X(Get_Glyph_Name)           \
  X(Get_Name_Index)           \
  X(Get_Postscript_Name)      \
  X(Init_FreeType)            \
  X(Load_Glyph)               \
  X(New_Face)                 \
  X(New_Memory_Face)          \
  X(Outline_Decompose)        \
  X(Outline_Get_CBox)         \
  X(Select_Charmap)
// Taking the type from FreeType's own declaration keeps each pointer's signature in step with the
// header without linking against the library.
#define FREETYPE_POINTER(f) decltype(&::FT_##f) f;
// Pairs an exported name with the pointer to fill in: Done_Face becomes {"FT_Done_Face",
// &ft.Done_Face}. A function added to the list above therefore gets both its pointer and its
// symbol entry.
#define FREETYPE_SYMBOL(f) {"FT_" #f, &ft.f},
// These pointers are usable only after ensure_library has returned true.
struct {
  FREETYPE_FUNCTIONS(FREETYPE_POINTER)
} ft;
const yp_library_symbol freetype_symbols[] = {FREETYPE_FUNCTIONS(FREETYPE_SYMBOL)};

// One open face together with the storage it depends on. Exactly one of path and data is set, and
// the two open functions use that to tell file faces from memory faces.
struct face_slot {
  FT_Face face;
  char* path;  // file faces: the file name; null for memory faces
  int face_index;
  uint8_t* data;  // memory faces: the bytes FreeType reads
  size_t length;
  uint64_t checksum;  // memory faces: FNV-1a of the bytes
  yx_ft_face_info info;
};

FT_Library library;
// Remembers a failed load, so later opens fail at once instead of trying the library again.
bool library_failed;
// Slots below face_count are in use. None is removed or moved before exit, which is what keeps the
// indexes held by fonts valid.
face_slot faces[yx_ft_face_limit];
unsigned face_count;

// Faces go before the library they belong to, and a memory face's bytes only after Done_Face,
// since FreeType reads them in place.
void release_all() {
  for (unsigned i = 0; i < face_count; ++i) {
    ft.Done_Face(faces[i].face);
    std::free(faces[i].path);
    std::free(faces[i].data);
  }
  face_count = 0;
  if (library) ft.Done_FreeType(library);
  library = nullptr;
}

bool ensure_library() {
  if (library) return true;
  if (library_failed) return false;
  if (!yp_library_load("libfreetype.so.6", freetype_symbols, std::size(freetype_symbols)) ||
      ft.Init_FreeType(&library) != 0) {
    library_failed = true;
    library = nullptr;
    return false;
  }
  // Reached only once the library is up, so a run that opens no new face registers no exit
  // handler.
  std::atexit(release_all);
  return true;
}

uint64_t fnv1a(const uint8_t* data, size_t length) {
  uint64_t h = 1469598103934665603ull;
  for (size_t i = 0; i < length; ++i) h = (h ^ data[i]) * 1099511628211ull;
  return h;
}

// Takes over face, path and data: they end up in the table, or are all released when the face is
// refused. The caller must already have checked that a slot is free.
int add_face(FT_Face face, char* path, int face_index, uint8_t* data, size_t length,
             uint64_t checksum, int* out) {
  // Outlines only: bitmap-only faces and faces without a scalable outline
  // have nothing this program can draw.
  if (!FT_IS_SCALABLE(face) || face->units_per_EM == 0) {
    ft.Done_Face(face);
    std::free(path);
    std::free(data);
    return e_invalidfont;
  }
  face_slot& s = faces[face_count];
  s = {face, path, face_index, data, length, checksum, {}};
  yx_ft_face_info& info = s.info;
  info.units_per_em = face->units_per_EM;
  info.bbox[0] = static_cast<int>(face->bbox.xMin);
  info.bbox[1] = static_cast<int>(face->bbox.yMin);
  info.bbox[2] = static_cast<int>(face->bbox.xMax);
  info.bbox[3] = static_cast<int>(face->bbox.yMax);
  info.glyph_count = static_cast<unsigned>(face->num_glyphs);
  info.has_glyph_names = FT_HAS_GLYPH_NAMES(face);
  info.fixed_pitch = FT_IS_FIXED_WIDTH(face);
  info.italic = face->style_flags & FT_STYLE_FLAG_ITALIC;
  info.bold = face->style_flags & FT_STYLE_FLAG_BOLD;
  // Both name strings belong to FreeType and live as long as the face, so they are not copied or
  // freed here.
  info.family = face->family_name;
  info.postscript_name = ft.Get_Postscript_Name(face);
  *out = static_cast<int>(face_count++);
  return 0;
}

// The sign is tested before the cast, and an index at or past face_count gives null, so callers
// need only one check.
FT_Face face_of(int face) {
  return face >= 0 && static_cast<unsigned>(face) < face_count ? faces[face].face : nullptr;
}

// ---- outline to path -------------------------------------------------------------

struct outline_sink {
  const double* m;
  yx_path* path;
  // End of the previous segment in fixed units; sink_conic needs it because FreeType passes only
  // the control point and the new end.
  fixed_point last;
  bool open;  // a contour has been started
  int error;
};

// Maps a point in font units to pixels, then scales by 4096 and truncates. With m[0] = 0.5, m[2] =
// 0 and m[4] = 5, x = 20 gives 15 pixels, stored as 61440. The range test comes before the cast,
// which would be undefined for a value that does not fit.
int to_fixed(const outline_sink* s, const FT_Vector* v, fixed_point* out) {
  const double x = static_cast<double>(v->x), y = static_cast<double>(v->y);
  const double dx = (s->m[0] * x + s->m[2] * y + s->m[4]) * fixed_scale;
  const double dy = (s->m[1] * x + s->m[3] * y + s->m[5]) * fixed_scale;
  if (!fixed_fits(dx) || !fixed_fits(dy)) return e_limitcheck;
  *out = {static_cast<fixed>(dx), static_cast<fixed>(dy)};
  return 0;
}

// FreeType wants 0 to go on; the path's error is kept in the sink.
int sink_result(outline_sink* s, int code) {
  if (code < 0) s->error = code;
  return code < 0 ? 1 : 0;
}

int sink_move(const FT_Vector* to, void* user) {
  auto* s = static_cast<outline_sink*>(user);
  fixed_point p;
  int code = to_fixed(s, to, &p);
  // FreeType reports where a contour starts but not where it ends, so each move closes the contour
  // before it. The last one is closed by yx_ft_append_outline.
  if (code == 0 && s->open) code = yx_path_close_subpath(s->path);
  if (code == 0) code = yx_path_add_point(s->path, p.x, p.y);
  s->last = p;
  s->open = true;
  return sink_result(s, code);
}

int sink_line(const FT_Vector* to, void* user) {
  auto* s = static_cast<outline_sink*>(user);
  fixed_point p;
  int code = to_fixed(s, to, &p);
  if (code == 0) code = yx_path_add_line(s->path, p.x, p.y);
  s->last = p;
  return sink_result(s, code);
}

int sink_cubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  auto* s = static_cast<outline_sink*>(user);
  fixed_point p1, p2, p3;
  int code = to_fixed(s, c1, &p1);
  if (code == 0) code = to_fixed(s, c2, &p2);
  if (code == 0) code = to_fixed(s, to, &p3);
  if (code == 0) code = yx_path_add_curve(s->path, p1.x, p1.y, p2.x, p2.y, p3.x, p3.y);
  s->last = p3;
  return sink_result(s, code);
}

// A quadratic piece is the cubic whose control points lie two thirds of
// the way from each end to the quadratic's control point.
int sink_conic(const FT_Vector* control, const FT_Vector* to, void* user) {
  auto* s = static_cast<outline_sink*>(user);
  fixed_point q, p3;
  int code = to_fixed(s, control, &q);
  if (code == 0) code = to_fixed(s, to, &p3);
  if (code < 0) return sink_result(s, code);
  const fixed_point p0 = s->last;
  // Two thirds of the way from a to b: from 0 to 300 gives 200, from 300 to 0 gives 100. The
  // difference is taken in 64 bits because two fixed values can lie further apart than 32 bits
  // hold.
  auto third = [](fixed a, fixed b) {
    return static_cast<fixed>(a + (static_cast<int64_t>(b) - a) * 2 / 3);
  };
  code = yx_path_add_curve(s->path, third(p0.x, q.x), third(p0.y, q.y), third(p3.x, q.x),
                           third(p3.y, q.y), p3.x, p3.y);
  s->last = p3;
  return sink_result(s, code);
}

// The two zeros are FreeType's shift and delta, so points reach the sinks in unchanged font units.
const FT_Outline_Funcs sink_funcs = {sink_move, sink_line, sink_conic, sink_cubic, 0, 0};

constexpr FT_Int32 outline_load_flags = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

// The outline lands in the face's single glyph slot, so it must be used before another glyph of
// the same face is loaded.
int load_outline(int face, unsigned glyph, FT_Face* out) {
  FT_Face f = face_of(face);
  if (!f || glyph >= static_cast<unsigned>(f->num_glyphs)) return e_invalidfont;
  if (ft.Load_Glyph(f, glyph, outline_load_flags) != 0) return e_invalidfont;
  if (f->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return e_invalidfont;
  *out = f;
  return 0;
}

}  // namespace

int yx_ft_open_file(const char* path, int face_index, int* out) {
  // Names are compared as text, so two spellings of one file take two slots. A face already open
  // is found even when the table is full.
  for (unsigned i = 0; i < face_count; ++i)
    if (faces[i].path && faces[i].face_index == face_index && !std::strcmp(faces[i].path, path)) {
      *out = static_cast<int>(i);
      return 0;
    }
  if (!ensure_library()) return e_invalidfont;
  if (face_count == yx_ft_face_limit) return e_limitcheck;
  FT_Face face;
  if (ft.New_Face(library, path, face_index, &face) != 0) return e_invalidfont;
  char* copy = strdup(path);
  if (!copy) {
    ft.Done_Face(face);
    return e_VMerror;
  }
  return add_face(face, copy, face_index, nullptr, 0, 0, out);
}

int yx_ft_open_memory(const uint8_t* data, size_t length, int* out) {
  // The checksum only spares most byte comparisons; memcmp decides, so a collision cannot merge
  // two different fonts.
  const uint64_t checksum = fnv1a(data, length);
  for (unsigned i = 0; i < face_count; ++i)
    if (faces[i].data && faces[i].length == length && faces[i].checksum == checksum &&
        !std::memcmp(faces[i].data, data, length)) {
      *out = static_cast<int>(i);
      return 0;
    }
  if (!ensure_library()) return e_invalidfont;
  if (face_count == yx_ft_face_limit) return e_limitcheck;
  // malloc(0) may return null, which would be mistaken for lack of memory.
  auto* copy = static_cast<uint8_t*>(std::malloc(length ? length : 1));
  if (!copy) return e_VMerror;
  std::memcpy(copy, data, length);
  FT_Face face;
  if (ft.New_Memory_Face(library, copy, static_cast<FT_Long>(length), 0, &face) != 0) {
    std::free(copy);
    return e_invalidfont;
  }
  return add_face(face, nullptr, 0, copy, length, checksum, out);
}

const yx_ft_face_info* yx_ft_info(int face) { return face_of(face) ? &faces[face].info : nullptr; }

unsigned yx_ft_glyph_by_name(int face, const char* name) {
  FT_Face f = face_of(face);
  if (!f || !FT_HAS_GLYPH_NAMES(f)) return 0;
  return ft.Get_Name_Index(f, name);
}

unsigned yx_ft_glyph_by_unicode(int face, uint32_t code) {
  FT_Face f = face_of(face);
  if (!f) return 0;
  // A face without a Unicode character map yields 0, the missing glyph.
  if (ft.Select_Charmap(f, FT_ENCODING_UNICODE) != 0) return 0;
  return ft.Get_Char_Index(f, code);
}

bool yx_ft_glyph_name(int face, unsigned glyph, char* out, unsigned size) {
  FT_Face f = face_of(face);
  if (!f || !FT_HAS_GLYPH_NAMES(f) || size == 0) return false;
  if (ft.Get_Glyph_Name(f, glyph, out, size) != 0) return false;
  // An empty name counts as no name.
  return out[0] != 0;
}

int yx_ft_metrics(int face, unsigned glyph, yx_ft_glyph_metrics* out) {
  FT_Face f;
  YV_TRY(load_outline(face, glyph, &f));
  out->advance = static_cast<int>(f->glyph->metrics.horiAdvance);
  FT_BBox box;
  // The control box also encloses off-curve points, so it can be larger than the visible shape.
  ft.Outline_Get_CBox(&f->glyph->outline, &box);
  out->bbox[0] = static_cast<int>(box.xMin);
  out->bbox[1] = static_cast<int>(box.yMin);
  out->bbox[2] = static_cast<int>(box.xMax);
  out->bbox[3] = static_cast<int>(box.yMax);
  return 0;
}

int yx_ft_append_outline(int face, unsigned glyph, const double m[6], yx_path* path) {
  FT_Face f;
  YV_TRY(load_outline(face, glyph, &f));
  outline_sink sink = {m, path, {0, 0}, false, 0};
  // A callback that fails also makes the decomposition fail; invalidfont is kept for the case
  // where FreeType itself rejects the outline, and otherwise the path's own error is returned
  // below.
  if (ft.Outline_Decompose(&f->glyph->outline, &sink_funcs, &sink) != 0 && sink.error == 0)
    return e_invalidfont;
  if (sink.error < 0) return sink.error;
  // Closes the last contour. A glyph without contours, such as a space, leaves the path untouched
  // and succeeds.
  return sink.open ? yx_path_close_subpath(path) : 0;
}
