// The Type 1 charstring interpreter.
//
// Transform: the linear part of the ctm becomes four integer coefficients
// with a common scale 2^s chosen so the largest has 20 significant bits; a
// character-space delta d maps through coefficient k to the fixed delta
// (d * k + bias) >> shift, each term rounded by itself, halves upward. The
// products are formed in 64 bits, so large deltas do not overflow.
//
// Operands are value x 4096; a command takes the integer part of an entry
// (bits 12 to 27 as a signed 16-bit number, which rounds toward minus
// infinity). A run works on local copies of the stack, the current string and
// the point, and writes back only what a request needs: the operand stack
// into saved_stack, the string positions into call_stack, the point into the
// path's current_point.
#include "raster/type1.h"

#include <cmath>

#include "graphics/line_params.h"
#include "graphics/paint.h"
#include "graphics/path_build.h"
#include "graphics/state.h"
#include "interp/errors.h"
#include "interp/type1_cipher.h"
#include "raster/color_render.h"
#include "raster/path.h"

namespace {

inline int int_part(int32_t v) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) >> 12));
}

// Set-up of the integer coefficients from the ctm.
void transform_setup(yx_type1_state* pcis, const yv_matrix& m) {
  const ref* slots[4] = {&m.xx, &m.xy, &m.yx, &m.yy};
  int e_max = -10000;
  bool any = false;
  for (const ref* s : slots) {
    if (m_is_zero(*s)) continue;
    int e;
    std::frexp(static_cast<double>(mv(*s)), &e);
    if (e > e_max) e_max = e;
    any = true;
  }
  pcis->skew = !m_is_zero(m.xy) || !m_is_zero(m.yx);
  pcis->xx = pcis->xy = pcis->yx = pcis->yy = 0;
  pcis->shift = 0;
  pcis->bias = 0;
  if (!any) return;
  int s = 20 - e_max;
  auto coeff = [s](const ref& slot) {
    return m_is_zero(slot) ? 0 : static_cast<int32_t>(std::ldexp(static_cast<double>(mv(slot)), s));
  };
  pcis->xx = coeff(m.xx);
  pcis->yy = coeff(m.yy);
  if (pcis->skew) {
    pcis->xy = coeff(m.xy);
    pcis->yx = coeff(m.yx);
  }
  int shift = s - 12;
  if (shift > 0) {
    // Beyond 52 bits every product of a 16-bit delta rounds to 0 anyway.
    if (shift > 52) shift = 52;
    pcis->shift = static_cast<uint16_t>(shift);
    pcis->bias = int64_t{1} << (shift - 1);
  } else {
    int32_t* cs[4] = {&pcis->xx, &pcis->xy, &pcis->yx, &pcis->yy};
    for (int32_t* c : cs) *c = static_cast<int32_t>(static_cast<int64_t>(*c) << (12 - s));
  }
}

// One run's working copies.
struct run {
  yx_type1_state* pcis;
  yx_path* path;
  int32_t xx, xy, yx, yy;
  int64_t bias;
  unsigned shift;
  bool skew;
  fixed ox, oy, cx, cy;
  int32_t stack[type1_stack_size];
  int sp;  // entries in use
  const uint8_t* pos;
  const uint8_t* end;
  uint16_t key;

  fixed map(int d, int32_t k) const { return static_cast<fixed>((int64_t{d} * k + bias) >> shift); }
  void move(fixed* x, fixed* y, int dx, int dy) const {
    *x += map(dx, xx);
    *y += map(dy, yy);
    if (skew) {
      *y += map(dx, xy);
      *x += map(dy, yx);
    }
  }
  void move(int dx, int dy) { move(&cx, &cy, dx, dy); }

  int next(uint8_t* out) {
    if (pos >= end) return e_invalidfont;
    uint8_t c = *pos++;
    *out = static_cast<uint8_t>(c ^ (key >> 8));
    key = type1_next_key(c, key);
    return 0;
  }
  int skip(unsigned n) {
    uint8_t discard;
    for (; n > 0; --n) YV_TRY(next(&discard));
    return 0;
  }
  int push(int32_t v) {
    if (sp == type1_stack_size) return e_limitcheck;
    stack[sp++] = v;
    return 0;
  }
  int arg(int i) const { return int_part(stack[i]); }

  // The current string's place, for a request or a call.
  void record_position() {
    yx_type1_call* c = &pcis->call_stack[pcis->depth - 1];
    c->position = pos;
    c->end = end;
    c->key = key;
  }
  void enter(const yx_type1_call& c) {
    pos = c.position;
    end = c.end;
    key = c.key;
  }
  void save_stack(int from, int count) {
    for (int i = 0; i < count; ++i) pcis->saved_stack[i] = stack[from + i];
    pcis->saved_count = static_cast<uint16_t>(count);
  }
};

int read_number(run* r, uint8_t v) {
  if (v <= 246) return r->push((v - 139) * 4096);
  uint8_t w;
  if (v <= 254) {
    YV_TRY(r->next(&w));
    int n = (v <= 250 ? (v - 247) : (v - 251)) * 256 + w + 108;
    return r->push((v <= 250 ? n : -n) * 4096);
  }
  uint32_t n = 0;
  for (int i = 0; i < 4; ++i) {
    YV_TRY(r->next(&w));
    n = (n << 8) | w;
  }
  int32_t value = static_cast<int32_t>(n);
  if (value < -32768 || value > 32767) return e_rangecheck;
  return r->push(value * 4096);
}

int add_move(run* r, int dx, int dy) {
  r->move(dx, dy);
  return yx_path_add_point(r->path, r->cx, r->cy);
}

int add_line(run* r, int dx, int dy) {
  r->move(dx, dy);
  return yx_path_add_line(r->path, r->cx, r->cy);
}

int add_curve(run* r, int dx1, int dy1, int dx2, int dy2, int dx3, int dy3) {
  fixed x1 = r->cx, y1 = r->cy;
  r->move(&x1, &y1, dx1, dy1);
  fixed x2 = x1, y2 = y1;
  r->move(&x2, &y2, dx2, dy2);
  r->cx = x2;
  r->cy = y2;
  r->move(dx3, dy3);
  return yx_path_add_curve(r->path, x1, y1, x2, y2, r->cx, r->cy);
}

int call_subr(run* r) {
  yx_type1_state* pcis = r->pcis;
  int n = r->arg(r->sp - 1);
  if (pcis->depth == type1_call_depth) return e_limitcheck;
  yx_type1_bytes bytes;
  YV_TRY(pcis->type1->subr_proc(pcis->type1, n, &bytes));
  --r->sp;
  r->record_position();
  yx_type1_call* c = &pcis->call_stack[pcis->depth++];
  *c = {bytes.data, bytes.data + bytes.length, type1_charstring_key};
  r->enter(*c);
  return r->skip(pcis->type1->len_iv);
}

int return_subr(run* r) {
  yx_type1_state* pcis = r->pcis;
  if (pcis->depth <= 1) return e_invalidfont;
  --pcis->depth;
  r->enter(pcis->call_stack[pcis->depth - 1]);
  return 0;
}

// Ends the run with the request code 2(n + 1).
int call_othersubr(run* r) {
  yx_type1_state* pcis = r->pcis;
  int n = r->arg(r->sp - 1);
  if (n < 0) return e_rangecheck;  // 2(n + 1) would read as a finished glyph
  r->path->current_point = {r->cx, r->cy};
  r->record_position();
  r->save_stack(0, r->sp - 1);
  pcis->skip_count = 0;
  return 2 * (n + 1);
}

// Point back at the glyph's (or accent's) start in the current entry.
void restart_entry(run* r, yx_type1_call* c) {
  c->key = type1_charstring_key;
  r->pcis->skip_count = r->pcis->type1->len_iv;
  r->pcis->saved_count = 0;
}

int seac(run* r) {
  yx_type1_state* pcis = r->pcis;
  pcis->seac_base = static_cast<int16_t>(r->arg(3) & 255);
  r->cx = r->ox;
  r->cy = r->oy;
  r->move(int_part(r->stack[1] - r->stack[0]), r->arg(2));
  r->path->current_point = {r->cx, r->cy};
  int achar = r->arg(4) & 255;
  restart_entry(r, &pcis->call_stack[pcis->depth - 1]);
  return 2 * achar + 1;
}

int finish_glyph(run* r) {
  yx_type1_state* pcis = r->pcis;
  yv_state* pgs = pcis->state;
  double wx = pcis->wx / fixed_scale, wy = pcis->wy / fixed_scale;
  YV_TRY(yx_path_add_point(r->path, pgs->ctm.tx_fixed, pgs->ctm.ty_fixed));
  if (pcis->charpath_mode) {
    YV_TRY(pcis->show->setcharwidth(pcis->enumerator, pgs, wx, wy));
    if (pgs->saved) yx_path_assign(pgs->path, pgs->saved->path);
    return 0;
  }
  float box[4];
  if (yv_pathbbox(pgs, box) < 0) box[0] = box[1] = box[2] = box[3] = 0;
  if (pcis->paint_type) {
    float w = static_cast<float>(yv_currentlinewidth(pgs));
    if (w == 0) w = 1;
    box[0] -= w, box[1] -= w, box[2] += w, box[3] += w;
  }
  YV_TRY(pcis->show->setcachedevice(pcis->enumerator, pgs, wx, wy, box[0], box[1], box[2], box[3]));
  // setcachedevice saves the state: the outline is now the current path of
  // the new level, not the record the run started with.
  r->path = pgs->path;
  yx_path_translate(r->path, pgs->ctm.tx_fixed - r->ox, pgs->ctm.ty_fixed - r->oy);
  yx_ht_load_tile(pgs->device_color, pgs);
  int code = pcis->paint_type ? yv_stroke(pgs) : yv_fill_with(pgs, 1024);
  return code < 0 ? code : 0;
}

int endchar(run* r) {
  yx_type1_state* pcis = r->pcis;
  if (pcis->seac_base < 0) return finish_glyph(r);
  int c = pcis->seac_base;
  pcis->seac_base = -1;
  r->path->current_point = {r->ox, r->oy};
  pcis->depth = 1;
  restart_entry(r, &pcis->call_stack[0]);
  return 2 * c + 1;
}

// Operands each command needs, by code; -1 marks an undefined command.
constexpr int8_t command_args[32] = {-1, 2,  -1, 2,  1,  2, 1, 1,  6,  0,  1,  0,  0,  2,  0, -1,
                                     -1, -1, -1, -1, -1, 2, 1, -1, -1, -1, -1, -1, -1, -1, 4, 4};

// Escape commands 0..33 (others undefined).
int escape_args(int code) {
  switch (code) {
    case 0:
    case 15:
      return 0;
    case 1:
    case 2:
      return 6;
    case 6:
      return 5;
    case 7:
      return 4;
    case 12:
    case 33:
      return 2;
    case 16:
      return 1;
    case 17:
      return 0;
    default:
      return -1;
  }
}

// 1: go on with the stack kept; 0: go on with the stack emptied; else the
// run's result.
constexpr int keep_stack = 1;
constexpr int run_on = 0;
constexpr int run_ends = 2;  // plus the result in *result

int do_escape(run* r, int* result) {
  uint8_t code;
  YV_TRY(r->next(&code));
  int need = escape_args(code);
  if (need < 0) return e_invalidfont;
  if (r->sp < need) return e_invalidfont;
  yx_type1_state* pcis = r->pcis;
  switch (code) {
    case 6:
      *result = seac(r);
      return run_ends;
    case 7:
      pcis->sbx = r->arg(0) * 4096;
      pcis->sby = r->arg(1) * 4096;
      pcis->wx = r->arg(2) * 4096;
      pcis->wy = r->arg(3) * 4096;
      r->move(r->arg(0), r->arg(1));
      return run_on;
    case 12: {
      int32_t den = r->stack[r->sp - 1];
      if (den == 0) return e_undefinedresult;
      double q = std::trunc(static_cast<double>(r->stack[r->sp - 2]) / den * fixed_scale);
      if (q < INT32_MIN || q > INT32_MAX) return e_rangecheck;
      r->stack[r->sp - 2] = static_cast<int32_t>(q);
      --r->sp;
      return keep_stack;
    }
    case 16:
      *result = call_othersubr(r);
      return *result < 0 ? *result : run_ends;
    case 17: {
      int32_t v;
      YV_TRY(pcis->type1->pop_proc(pcis->type1, &v));
      YV_TRY(r->push(v));
      return keep_stack;
    }
    case 33:
      r->cx = r->ox;
      r->cy = r->oy;
      r->move(r->arg(0), r->arg(1));
      return run_on;
    default:  // dotsection, vstem3, hstem3, 15
      return run_on;
  }
}

int do_command(run* r, uint8_t code, int* result) {
  int need = command_args[code];
  if (need < 0) return e_invalidfont;
  if (r->sp < need) return e_invalidfont;
  yx_type1_state* pcis = r->pcis;
  switch (code) {
    case 1:
    case 3:
      return run_on;  // stem hints are not used
    case 4:
      YV_TRY(add_move(r, 0, r->arg(0)));
      return run_on;
    case 5:
      YV_TRY(add_line(r, r->arg(0), r->arg(1)));
      return run_on;
    case 6:
      YV_TRY(add_line(r, r->arg(0), 0));
      return run_on;
    case 7:
      YV_TRY(add_line(r, 0, r->arg(0)));
      return run_on;
    case 8:
      YV_TRY(add_curve(r, r->arg(0), r->arg(1), r->arg(2), r->arg(3), r->arg(4), r->arg(5)));
      return run_on;
    case 9:
      YV_TRY(yx_path_close_subpath(r->path));
      YV_TRY(yx_path_add_point(r->path, r->cx, r->cy));
      return run_on;
    case 10:
      YV_TRY(call_subr(r));
      return keep_stack;
    case 11:
      YV_TRY(return_subr(r));
      return keep_stack;
    case 12:
      return do_escape(r, result);
    case 13:
      pcis->sbx = r->arg(0) * 4096;
      pcis->wx = r->arg(1) * 4096;
      pcis->sby = pcis->wy = 0;
      r->move(r->arg(0), 0);
      return run_on;
    case 14:
      *result = endchar(r);
      return run_ends;
    case 21:
      YV_TRY(add_move(r, r->arg(0), r->arg(1)));
      return run_on;
    case 22:
      YV_TRY(add_move(r, r->arg(0), 0));
      return run_on;
    case 30:
      YV_TRY(add_curve(r, 0, r->arg(0), r->arg(1), r->arg(2), r->arg(3), 0));
      return run_on;
    default:  // 31
      YV_TRY(add_curve(r, r->arg(0), 0, r->arg(1), r->arg(2), 0, r->arg(3)));
      return run_on;
  }
}

void run_setup(run* r, yx_type1_state* pcis) {
  yv_state* pgs = pcis->state;
  r->pcis = pcis;
  r->path = pgs->path;
  r->xx = pcis->xx, r->xy = pcis->xy, r->yx = pcis->yx, r->yy = pcis->yy;
  r->bias = pcis->bias;
  r->shift = pcis->shift;
  r->skew = pcis->skew;
  r->ox = pgs->ctm.tx_fixed;
  r->oy = pgs->ctm.ty_fixed;
  r->cx = r->path->current_point.x;
  r->cy = r->path->current_point.y;
  r->sp = pcis->saved_count;
  for (int i = 0; i < r->sp; ++i) r->stack[i] = pcis->saved_stack[i];
}

}  // namespace

int yx_type1_init(yx_type1_state* pcis, yv_show_job* penum, yv_state* pgs,
                  const yx_type1_show_procs* show, int charpath_mode, int paint_type,
                  yx_type1_bytes charstring, const yx_type1_fields* type1) {
  pcis->enumerator = penum;
  pcis->state = pgs;
  pcis->type1 = type1;
  pcis->show = show;
  pcis->charpath_mode = static_cast<uint16_t>(charpath_mode);
  pcis->paint_type = static_cast<uint16_t>(paint_type);
  pcis->saved_count = 0;
  pcis->call_stack[0] = {charstring.data, charstring.data + charstring.length,
                         type1_charstring_key};
  pcis->depth = 1;
  pcis->skip_count = type1->len_iv;
  pcis->sbx = pcis->sby = pcis->wx = pcis->wy = 0;
  pcis->seac_base = -1;
  transform_setup(pcis, pgs->ctm);
  pgs->path->current_point = {pgs->ctm.tx_fixed, pgs->ctm.ty_fixed};
  return 0;
}

int yx_type1_interpret(yx_type1_state* pcis, const yx_type1_bytes* next) {
  run r;
  run_setup(&r, pcis);
  yx_type1_call* current = &pcis->call_stack[pcis->depth - 1];
  if (next) {
    current->position = next->data;
    current->end = next->data + next->length;
  }
  r.enter(*current);
  YV_TRY(r.skip(pcis->skip_count));
  for (;;) {
    uint8_t v;
    YV_TRY(r.next(&v));
    if (v >= 32) {
      YV_TRY(read_number(&r, v));
      continue;
    }
    int result = 0;
    int code = do_command(&r, v, &result);
    if (code < 0) return code;
    if (code == run_ends) return result;
    if (code == run_on) r.sp = 0;
  }
}

int yx_type1_pop_saved(yx_type1_state* pcis, int32_t* out) {
  if (pcis->saved_count == 0) return e_stackunderflow;
  *out = pcis->saved_stack[--pcis->saved_count];
  return 0;
}

int yx_type1_push_saved(yx_type1_state* pcis, int32_t value) {
  if (pcis->saved_count == type1_stack_size) return e_limitcheck;
  pcis->saved_stack[pcis->saved_count++] = value;
  return 0;
}
