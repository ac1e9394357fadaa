// Composite (Type 0) fonts: the mapping of a shown string's bytes to
// characters of descendant fonts, for Type0BuildChar.
//
// The show machinery hands a composite font's string to Type0BuildChar one
// byte at a time. .type0char decodes the byte in the context of the bytes
// before it, by the font's FMapType: it either completes a character (font
// number and code), which Type0BuildChar then shows in the descendant font
// that Encoding and FDepVector give for the font number, or it is part of a
// code or an escape, which draws nothing and does not advance. The decoder
// keeps its state for the show in progress, so that a string is decoded in
// one pass; a byte that is not the one after the last decoded (a new show,
// or a show resumed after another) decodes the string from its start.
#include "graphics/font.h"
#include "graphics/show.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "ops/font_ops.h"
#include "ops/gstate.h"

namespace {

struct decoder {
  const yv_show_job* job;
  const uint8_t* text;
  unsigned next;     // index of the byte after the last decoded
  unsigned font;     // current font number (escape and shift mappings)
  unsigned pending;  // bytes of a code read so far
  uint32_t value;    // those bytes, big-endian
  unsigned escapes;  // escape bytes just read
};
decoder state;

void reset(const yv_show_job* job) { state = {job, job->text, 0, 0, 0, 0, 0}; }

// A range size of the SubsVector: its bytes big-endian, 0 meaning the
// whole code space of that width.
uint32_t subs_range(const yv_font_composite& c, unsigned i) {
  const uint8_t* r = c.subs_vector + i * c.subs_width;
  uint32_t v = 0;
  for (unsigned k = 0; k < c.subs_width; ++k) v = v << 8 | r[k];
  return v ? v : uint32_t{1} << (8 * c.subs_width);
}

// One byte: true with the font number and code when it completes a
// character.
bool decode(const yv_font_composite& c, uint8_t b, unsigned* font, unsigned* code) {
  switch (c.fmap_type) {
    case 2:  // 8/8: font number, then code
    case 5:  // 9/7: a 16-bit value, 9 bits of font number, 7 of code
      if (state.pending++ == 0) {
        state.value = b;
        return false;
      }
      state.pending = 0;
      if (c.fmap_type == 2) {
        *font = state.value, *code = b;
      } else {
        const uint32_t v = state.value << 8 | b;
        *font = v >> 7, *code = v & 0x7F;
      }
      return true;
    case 4:  // 1/7: the high bit is the font number
      *font = b >> 7, *code = b & 0x7F;
      return true;
    case 3:  // escape, then the new font number
    case 7:  // the same; two escapes add 256 to the number
      if (state.escapes == 1 && c.fmap_type == 7 && b == c.esc_char) {
        state.escapes = 2;
        return false;
      }
      if (state.escapes) {
        state.font = b + (state.escapes == 2 ? 256u : 0u);
        state.escapes = 0;
        return false;
      }
      if (b == c.esc_char) {
        state.escapes = 1;
        return false;
      }
      *font = state.font, *code = b;
      return true;
    case 8:  // shift in to font 0, shift out to font 1
      if (b == c.shift_in || b == c.shift_out) {
        state.font = b == c.shift_in ? 0 : 1;
        return false;
      }
      *font = state.font, *code = b;
      return true;
    default: {  // 6: codes of subs_width bytes, in ranges, one per font
      state.value = state.value << 8 | b;
      if (++state.pending < c.subs_width) return false;
      uint32_t v = state.value;
      state.pending = 0, state.value = 0;
      unsigned f = 0;
      while (f < c.subs_count && v >= subs_range(c, f)) v -= subs_range(c, f++);
      *font = f, *code = v;
      return true;
    }
  }
}

// font code -> false | descendant code charpath true
int ztype0char(ref* op) {
  yv_show_job* job = current_char_show_job();
  if (!job) return e_undefined;
  if (!r_has_type(op - 1, t_dict) || !r_has_type(op, t_integer)) return e_typecheck;
  const yv_font* font = current_graphics_state->font;
  if (!font || font->font_type != ft_composite) return e_invalidfont;
  const yv_font_composite& c = font->composite;
  const unsigned at = job->index - 1u;  // the byte being built
  if (state.job != job || state.text != job->text || state.next != at) {
    reset(job);
    unsigned f, k;
    for (unsigned i = 0; i < at; ++i) decode(c, job->text[i], &f, &k);
  }
  unsigned number, code;
  const bool complete = decode(c, job->text[at], &number, &code);
  state.next = at + 1;
  if (!complete) {
    make_bool(op - 1, false);
    stk.osp = op - 1;
    return 0;
  }
  if (number >= c.encoding_size || code > 255) return e_rangecheck;
  const unsigned index = c.encoding[number];
  if (index >= c.fdep_size) return e_invalidfont;
  if (op + 2 > stk.ostop) return e_stackoverflow;
  op[-1] = font_data(c.fdep_vector[index])[fd_dict];
  make_int(op, static_cast<int32_t>(code));
  make_bool(op + 1, job->charpath_mode != 0);
  make_bool(op + 2, true);
  stk.osp = op + 2;
  return 0;
}

}  // namespace

extern const op_def composite_font_ops[];
const op_def composite_font_ops[] = {
    {"2.type0char", ztype0char},
    op_table_end(nullptr),
};
