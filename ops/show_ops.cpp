// The character operators: show and its variants, stringwidth, charpath,
// the width declarations of character procedures, and type1addpath.
//
// A show keeps a frame on the execution stack, bottom to top:
//
//   show mark     executable null, code 1 (exit and stop pass over it)
//   finishing op  run when the walk is over (stringwidth pushes its width)
//   procedure     null, or the kshow procedure
//   enumerator    string ref, attributes 0: value = the show_block in VM
//
// show_continue drives the library's show enumerator. When a character must
// be built by PostScript code (or the kshow procedure must run) it pushes
// itself and a copy of the procedure above the frame and returns 1; the
// interpreter runs the procedure and then show_continue again.
//
// The library builds each character one or two graphics-state levels above
// the show and pops them itself, without the interpreter's copies of the
// PostScript part of the state (font dictionary, transfer and spot
// procedures). Whatever a character procedure does to that part is
// therefore undone here when the character is over.
#include "graphics/font.h"
#include "graphics/image_outline.h"
#include "graphics/lib_table.h"
#include "graphics/show.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "ops/font_ops.h"
#include "ops/gstate.h"
#include "ops/op_stack.h"
#include "raster/type1.h"

namespace {

constexpr uint32_t show_mark_code = 1;
constexpr int frame_entries = 4;
constexpr int setup_entries = 6;  // the frame, the continuation and a procedure
constexpr uint16_t ta_enumerator = ta(t_string);

struct show_block {
  yv_show_job job;
  graphics_refs_record refs;  // the PostScript part when the character began
  uint16_t in_char;           // a character procedure of this show is running
};
static_assert(sizeof(show_block) < 65536, "the enumerator's size is a string ref size");

ref show_continue_op;
ref finish_show_op;
ref finish_stringwidth_op;

// ---- the frame -----------------------------------------------------------------------

bool is_show_frame(const ref* mark) {
  const ref* e = mark + (frame_entries - 1);
  return mark->type_attrs == ta_null_exec && mark->value == show_mark_code && e <= stk.esp &&
         e->type_attrs == ta_enumerator && e->size == sizeof(show_block) && e->value != 0 &&
         r_has_type(mark + 1, t_operator);
}

// The continuation can be reached by a program through execstack, so it
// trusts the entries below it only when they have the frame's shape.
show_block* frame_block() {
  ref* mark = stk.esp - (frame_entries - 1);
  if (mark < stk.esbot || !is_show_frame(mark)) return nullptr;
  return vm_ptr<show_block>(stk.esp->value);
}

// The innermost show in progress whose frame lies at or below `top`, or
// null.
show_block* find_show(ref* top = stk.esp) {
  for (ref* p = top; p >= stk.esbot; --p)
    if (is_show_frame(p)) return vm_ptr<show_block>((p + frame_entries - 1)->value);
  return nullptr;
}

// The show whose character procedure is running (the width declarations
// and type1addpath work only there).
show_block* find_char_show() {
  show_block* b = find_show();
  return b && b->in_char ? b : nullptr;
}

// A show inside a character procedure that draws into a cache entry paints
// directly, so that it cannot empty the cache under that entry.
void isolate_from_outer(show_block* b) {
  const show_block* outer = find_show(stk.esp - frame_entries);
  if (outer && outer->in_char && yv_lib.show_filling_cache(&outer->job))
    yv_lib.show_without_cache(&b->job);
}

int setup_show(const ref* str, const ref* finish, show_block** out) {
  if (!r_has_type(str, t_string)) return e_typecheck;
  if (!r_has_attr(str, a_read)) return e_invalidaccess;
  if (!es_room(setup_entries)) return e_execstackoverflow;
  auto* b = static_cast<show_block*>(alloc_get(1, sizeof(show_block), "setup_show"));
  if (!b) return e_VMerror;
  b->in_char = 0;
  ref e;
  make_tasv(&e, ta_null_exec, 0, show_mark_code);
  push_es(&e);
  push_es(finish);
  make_null(&e);
  push_es(&e);
  make_tasv(&e, ta_enumerator, sizeof(show_block), vm_off(b));
  push_es(&e);
  *out = b;
  return 1;
}

void free_show(show_block* b) {
  alloc_free(b, 1, sizeof(show_block), "free_show");
  stk.esp -= frame_entries;
}

// The PostScript part as it was when the character began; the chain of
// copies is the one in force (the procedure's own gsaves are balanced).
void restore_char_refs(const show_block* b) {
  graphics_refs_record* chain = graphics_refs.saved_refs;
  graphics_refs = b->refs;
  graphics_refs.saved_refs = chain;
}

// ---- the step ------------------------------------------------------------------------

int run_finish(ref* op, show_block* b) {
  const ref* finish = stk.esp - 2;
  int code = op_registry.procs[finish->value](op);
  free_show(b);
  return code < 0 ? code : 1;
}

// The font dictionary and the code for the character procedure, which runs
// above the continuation.
int run_build_char(ref* op, show_block* b) {
  if (!os_room(op, 2)) return e_stackoverflow;
  const ref* data = font_data(b->job.state->font);
  op[1] = graphics_refs.font_dict;
  make_int(op + 2, yv_lib.show_current_char(&b->job));
  stk.osp = op + 2;
  b->refs = graphics_refs;
  b->in_char = 1;
  push_es(&show_continue_op);
  push_es(&data[fd_build_char]);
  return 1;
}

int run_kshow(ref* op, show_block* b) {
  if (!os_room(op, 2)) return e_stackoverflow;
  int previous, next;
  yv_lib.show_kshow_chars(&b->job, &previous, &next);
  make_int(op + 1, previous);
  make_int(op + 2, next);
  stk.osp = op + 2;
  ref proc = *(stk.esp - 1);
  push_es(&show_continue_op);
  push_es(&proc);
  return 1;
}

int show_continue(ref* op) {
  show_block* b = frame_block();
  if (!b) return e_typecheck;
  const bool from_char = b->in_char;
  b->in_char = 0;
  int code = yv_lib.show_resume(&b->job);
  if (from_char) restore_char_refs(b);
  if (code == 0) return run_finish(op, b);
  if (code == 1)
    code = run_build_char(op, b);
  else if (code == 2)
    code = run_kshow(op, b);
  if (code < 0) free_show(b);
  return code;
}

int finish_show(ref*) { return 0; }

int finish_stringwidth(ref* op) {
  if (!os_room(op, 2)) return e_stackoverflow;
  float w[2];
  yv_lib.show_width(&vm_ptr<show_block>(stk.esp->value)->job, w);
  make_real(op + 1, w[0]);
  make_real(op + 2, w[1]);
  stk.osp = op + 2;
  return 0;
}

// The first step, run by the operator itself. When it fails the operands
// (still in their slots: nothing is pushed before a step's checks pass)
// come back, so the operator fails with the stack as it found it.
int first_step(ref* op, int operands) {
  stk.osp = op - operands;
  int code = show_continue(stk.osp);
  if (code < 0) stk.osp = op;
  return code;
}

// Sets up a show on `str`, starts the enumerator with `init` and runs the
// first step; the operands (op and the `operands` - 1 below it) are popped
// only when the start succeeds.
template <class Init>
int start_show(ref* op, int operands, const ref* str, const ref* finish, Init init) {
  show_block* b;
  YV_TRY(setup_show(str, finish, &b));
  int code = init(&b->job, current_graphics_state, str_bytes(str), str->size);
  if (code < 0) {
    free_show(b);
    return code;
  }
  isolate_from_outer(b);
  return first_step(op, operands);
}

int char_operand(const ref* r, int* out) {
  if (!r_has_type(r, t_integer)) return e_typecheck;
  if (r_int(r) < 0 || r_int(r) > 255) return e_rangecheck;
  *out = r_int(r);
  return 0;
}

// ---- type1addpath ----------------------------------------------------------------------

// The charstring of StandardEncoding code c in the font's CharStrings.
int seac_component(const ref* data, int c, yx_type1_bytes* out) {
  ref* encoding;
  if (dict_lookup(&stk.ds[0], &font_names.StandardEncoding, &encoding) <= 0) return e_undefined;
  ref glyph;
  YV_TRY(array_get(encoding, c, &glyph));
  ref* charstring;
  if (!r_has_type(&data[fd_char_strings], t_dict) ||
      dict_lookup(&data[fd_char_strings], &glyph, &charstring) <= 0)
    return e_undefined;
  if (!r_has_type(charstring, t_string)) return e_invalidfont;
  *out = {str_bytes(charstring), charstring->size};
  return 0;
}

// What a flex remembers between its start and its end.
struct flex_state {
  fixed_point start;
  uint8_t subpath_open;
};

// Values for the charstring's next pop commands, through the operand stack
// that the font's pop routine reads: pushed last, popped first.
int push_pop_results(const int32_t* values, int count) {
  if (!os_room(stk.osp, count)) return e_stackoverflow;
  for (int i = count - 1; i >= 0; --i) {
    ++stk.osp;
    if (values[i] % fixed_one == 0)
      make_int(stk.osp, values[i] / fixed_one);
    else
      make_real(stk.osp, static_cast<float>(values[i] / fixed_scale));
  }
  return 0;
}

// Other-subroutine n: flex (0 end, 1 start, 2 a point) and hint
// replacement (3). Flexes are drawn as one straight line.
int serve_othersubr(yx_type1_state* st, int n, flex_state* flex) {
  int32_t count;
  YV_TRY(yx_type1_pop_saved(st, &count));
  count /= fixed_one;
  if (n < 0 || n > 3 || count < 0 || count > type1_stack_size) return e_rangecheck;
  int32_t args[type1_stack_size];
  for (int i = count - 1; i >= 0; --i) YV_TRY(yx_type1_pop_saved(st, &args[i]));
  yx_path* path = st->state->path;
  switch (n) {
    case 0: {
      if (count != 3) return e_rangecheck;
      const fixed_point reached = path->current_point;
      YV_TRY(yx_path_add_point(path, flex->start.x, flex->start.y));
      path->subpath_open = flex->subpath_open;
      YV_TRY(yx_path_add_line(path, reached.x, reached.y));
      return push_pop_results(args + 1, 2);
    }
    case 1:
      *flex = {path->current_point, path->subpath_open};
      return 0;
    case 2:
      return 0;
    default: {
      const int32_t three = 3 * fixed_one;
      return push_pop_results(&three, 1);
    }
  }
}

int run_type1(yx_type1_state* st, const ref* data) {
  flex_state flex = {};
  const yx_type1_bytes* next = nullptr;
  yx_type1_bytes component;
  for (;;) {
    int code = yx_type1_interpret(st, next);
    if (code <= 0) return code;
    next = nullptr;
    if (code & 1) {
      YV_TRY(seac_component(data, (code - 1) / 2, &component));
      next = &component;
    } else {
      YV_TRY(serve_othersubr(st, code / 2 - 1, &flex));
    }
  }
}

}  // namespace

// For the outline operators of other font formats.
yv_show_job* current_char_show_job() {
  show_block* b = find_char_show();
  return b ? &b->job : nullptr;
}

// ---- the operators ---------------------------------------------------------------------

int zshow(ref* op) { return start_show(op, 1, op, &finish_show_op, yv_lib.show_init); }

int zashow(ref* op) {
  float a[2];
  YV_TRY(real_params(op - 1, 2, a));
  return start_show(op, 3, op, &finish_show_op,
                    [&](yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length) {
                      return yv_lib.ashow_init(job, pgs, a[0], a[1], text, length);
                    });
}

int zwidthshow(ref* op) {
  int ch;
  float c[2];
  YV_TRY(char_operand(op - 1, &ch));
  YV_TRY(real_params(op - 2, 2, c));
  return start_show(op, 4, op, &finish_show_op,
                    [&](yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length) {
                      return yv_lib.widthshow_init(job, pgs, c[0], c[1], ch, text, length);
                    });
}

int zawidthshow(ref* op) {
  int ch;
  float c[2], a[2];
  YV_TRY(char_operand(op - 3, &ch));
  YV_TRY(real_params(op - 4, 2, c));
  YV_TRY(real_params(op - 1, 2, a));
  return start_show(op, 6, op, &finish_show_op,
                    [&](yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length) {
                      return yv_lib.awidthshow_init(job, pgs, c[0], c[1], ch, a[0], a[1], text,
                                                    length);
                    });
}

int zkshow(ref* op) {
  const ref proc = op[-1];
  if (!r_is_array_like(&proc)) return e_typecheck;
  if (!r_has_attr(&proc, a_executable | a_execute)) return e_invalidaccess;
  show_block* b;
  YV_TRY(setup_show(op, &finish_show_op, &b));
  int code = yv_lib.kshow_init(&b->job, current_graphics_state, str_bytes(op), op->size);
  if (code < 0) {
    free_show(b);
    return code;
  }
  *(stk.esp - 1) = proc;
  isolate_from_outer(b);
  return first_step(op, 2);
}

int zstringwidth(ref* op) {
  return start_show(op, 1, op, &finish_stringwidth_op, yv_lib.stringwidth_init);
}

int zcharpath(ref* op) {
  if (!r_has_type(op, t_boolean)) return e_typecheck;
  const bool stroke = r_bool(op);
  return start_show(op, 2, op - 1, &finish_show_op,
                    [&](yv_show_job* job, yv_state* pgs, const uint8_t* text, unsigned length) {
                      return yv_lib.charpath_init(job, pgs, stroke, text, length);
                    });
}

// wx wy llx lly urx ury, or wx wy [llx lly urx ury].
int zsetcachedevice(ref* op) {
  show_block* b = find_char_show();
  if (!b) return e_undefined;
  float v[6];
  int popped = 6;
  int code = real_params(op, 6, v);
  if (code < 0) {
    if (!r_has_type(op, t_array) || op->size != 4 || real_params(op - 1, 2, v) < 0) return code;
    const ref* box = array_elements(op);
    for (int i = 0; i < 4; ++i)
      if (real_param(box + i, v + 2 + i) < 0) return code;
    popped = 3;
  }
  YV_TRY(
      yv_lib.setcachedevice(&b->job, current_graphics_state, v[0], v[1], v[2], v[3], v[4], v[5]));
  stk.osp = op - popped;
  return 0;
}

int zsetcharwidth(ref* op) {
  show_block* b = find_char_show();
  if (!b) return e_undefined;
  float w[2];
  YV_TRY(real_params(op, 2, w));
  YV_TRY(yv_lib.setcharwidth(&b->job, current_graphics_state, w[0], w[1]));
  stk.osp = op - 2;
  return 0;
}

int ztype1addpath(ref* op) {
  show_block* b = find_char_show();
  if (!b) return e_undefined;
  if (!r_has_type(op, t_string)) return e_typecheck;
  yv_state* pgs = current_graphics_state;
  const yv_font* font = pgs->font;
  if (!font || font->font_type != ft_encrypted || !font->client_data) return e_invalidfont;
  if (op->size > font->type1.len_iv) {
    // Read from the library's table at each use, so that a trace of either
    // procedure sees the calls at endchar too.
    const yx_type1_show_procs show_procs = {yv_lib.setcharwidth, yv_lib.setcachedevice};
    yx_type1_state st;
    yx_type1_init(&st, &b->job, pgs, &show_procs, yv_lib.show_charpath_mode(&b->job),
                  font->type1.paint_type, {str_bytes(op), op->size}, &font->type1);
    // The charstring goes first, so that what pop commands leave unused
    // stays on the operand stack; an error puts the stack back as it was.
    const ref charstring = *op;
    stk.osp = op - 1;
    int code = run_type1(&st, font_data(font));
    if (code < 0) {
      stk.osp = op;
      *op = charstring;
    }
    return code < 0 ? code : 0;
  }
  stk.osp = op - 1;
  return 0;
}

// bitmap width height wx wy ox oy string -> substring
int ztype1imagepath(ref* op) {
  const ref* bitmap = op - 7;
  if (!r_has_type(bitmap, t_string) || !r_has_type(op - 6, t_integer) ||
      !r_has_type(op - 5, t_integer))
    return e_typecheck;
  float v[4];
  YV_TRY(real_params(op - 1, 4, v));
  if (!r_has_type(op, t_string)) return e_typecheck;
  if (!r_has_attr(op, a_write)) return e_invalidaccess;
  const int width = r_int(op - 6), height = r_int(op - 5);
  // The bitmap must hold width x height bits.
  if (width <= 0 || height <= 0 || width > 0xFFFF ||
      static_cast<int64_t>((width + 7) / 8) * height > bitmap->size)
    return e_rangecheck;
  int n = yv_lib.image_to_outline(current_graphics_state, str_bytes(bitmap), width, height, v[0],
                                  v[1], v[2], v[3], str_bytes(op), op->size);
  if (n < 0) return n;
  ref result = *op;
  result.size = static_cast<uint16_t>(n);
  op[-7] = result;
  stk.osp = op - 7;
  return 0;
}

namespace {

void show_ops_init() {
  show_continue_op = op_register_internal(show_continue, "show_continue");
  finish_show_op = op_register_internal(finish_show, "finish_show");
  finish_stringwidth_op = op_register_internal(finish_stringwidth, "finish_stringwidth");
}

}  // namespace

extern const op_def show_ops[] = {
    {"3ashow", zashow},
    {"6awidthshow", zawidthshow},
    {"2charpath", zcharpath},
    {"2kshow", zkshow},
    {"3setcachedevice", zsetcachedevice},
    {"2setcharwidth", zsetcharwidth},
    {"1show", zshow},
    {"1stringwidth", zstringwidth},
    {"1type1addpath", ztype1addpath},
    {"8type1imagepath", ztype1imagepath},
    {"4widthshow", zwidthshow},
    op_table_end(show_ops_init),
};
