// Font operators: scaled fonts, the current font and the character-cache
// parameters; the font directory and the clean-up of fonts at restore.
#include "ops/font_ops.h"

#include <cstdio>

#include "graphics/font.h"
#include "graphics/lib_table.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/save.h"
#include "interp/stacks.h"
#include "ops/gstate.h"
#include "ops/op_stack.h"

// Null until font_ops_init has run, which font_restore_cleanup tests for; the operators here use
// it unchecked, so they must not run before then.
yv_font_dir* font_directory = nullptr;
font_names_state font_names;

namespace {

// Pairs each name's text with the ref that receives the interned name; the null pair ends the
// list.
const name_init_entry font_name_list[] = {
    {"StandardEncoding", &font_names.StandardEncoding},
    {"FontMatrix", &font_names.FontMatrix},
    {"FID", &font_names.FID},
    {nullptr, nullptr},
};

// A fresh read-only copy of the font dictionary for the new record, with
// its own FontMatrix array and FID.
int make_font_dict(const ref* font_dict, yv_font* font, ref* out) {
  // The copied entries already include an FID, since font_of_dict found one, so define_fid
  // replaces it with one naming the new record.
  ref d;
  YV_TRY(dict_create(dict_maxlength(font_dict), &d));
  YV_TRY(dict_copy_entries(font_dict, &d));
  ref* elements = alloc_refs(6, "make_font");
  if (!elements) return e_VMerror;
  // The six matrix members are refs lying in a row from xx, so they can be indexed as an array.
  const ref* m = &font->font_matrix.xx;
  for (int i = 0; i < 6; ++i) make_real(&elements[i], r_real(&m[i]), save_bits.stored_bit);
  ref matrix;
  make_tasv(&matrix, ta_array, 6, vm_off(elements));
  YV_TRY(dict_put(&d, &font_names.FontMatrix, &matrix));
  YV_TRY(define_fid(&d, font));
  // Only the access bits change here, and only after both puts are done; the other bits of the
  // word are kept.
  uint16_t* access = dict_access_word(&d);
  *access = static_cast<uint16_t>((*access & ~a_access) | a_readonly);
  *out = d;
  return 0;
}

// font matrix -> font': op[-1] the font, m the matrix already read.
int make_font(ref* op, const yv_matrix* m) {
  yv_font* font;
  YV_TRY(font_of_dict(op - 1, &font));
  yv_font* scaled;
  yv_font* evicted;
  // The scaled record comes first because its dictionary needs its matrix and offset. The operands
  // stay untouched until both exist, so an error leaves the stack as it was.
  int code = yv_lib.makefont(font_directory, font, m, &scaled, &evicted);
  if (code < 0) return code;
  ref d;
  YV_TRY(make_font_dict(op - 1, scaled, &d));
  op[-1] = d;
  stk.osp = op - 1;
  return 0;
}

int zmakefont(ref* op) {
  yv_matrix m = yv_identity_matrix;
  YV_TRY(read_matrix(op, &m.xx));
  return make_font(op, &m);
}

int zscalefont(ref* op) {
  float s;
  YV_TRY(real_param(op, &s));
  // The same factor goes in for both axes, so 12 scalefont acts like makefont with [12 0 0 12 0
  // 0].
  yv_matrix m = yv_identity_matrix;
  YV_TRY(yv_lib.make_scaling(s, s, &m));
  return make_font(op, &m);
}

int zsetfont(ref* op) {
  yv_font* font;
  YV_TRY(font_of_dict(op, &font));
  // The dictionary is recorded only once setfont has succeeded, so after an error currentfont
  // still returns the previous one.
  YV_TRY(yv_lib.setfont(current_graphics_state, font));
  graphics_refs.font_dict = *op;
  stk.osp = op - 1;
  return 0;
}

int zcurrentfont(ref* op) { return push_ref(op, &graphics_refs.font_dict); }

int zcachestatus(ref* op) {
  if (!os_room(op, 7)) return e_stackoverflow;
  unsigned v[7];
  yv_lib.cachestatus(font_directory, v);
  for (int i = 0; i < 7; ++i) make_int(op + 1 + i, static_cast<int32_t>(v[i]));
  stk.osp = op + 7;
  return 0;
}

// Accepts integers from 0 to 65535: 65536 or -1 gives a rangecheck, and a real such as 10.0 a
// typecheck.
int cache_value(const ref* r, unsigned* out) {
  if (!r_has_type(r, t_integer)) return e_typecheck;
  if (r_int(r) < 0 || r_int(r) > 65535) return e_rangecheck;
  *out = static_cast<unsigned>(r_int(r));
  return 0;
}

int zsetcachelimit(ref* op) {
  unsigned n;
  YV_TRY(cache_value(op, &n));
  yv_lib.setcachelimit(font_directory, n);
  stk.osp = op - 1;
  return 0;
}

// mark [lower] upper: the values are set before the mark is looked for.
int zsetcacheparams(ref* op) {
  // Filled from the top of the stack down: for mark 100 200, values[0] is 200 (upper) and
  // values[1] is 100 (lower). A lone value sets just the cache limit, and operands below the top
  // two are ignored.
  unsigned values[2];
  int n = 0;
  for (ref* p = op; n < 2 && p >= stk.osbot && !r_has_type(p, t_mark); --p, ++n)
    YV_TRY(cache_value(p, &values[n]));
  if (n == 1) yv_lib.setcachelimit(font_directory, values[0]);
  if (n == 2) yv_lib.setcacheparams(font_directory, values[1], values[0]);
  for (ref* p = op; p >= stk.osbot; --p)
    if (r_has_type(p, t_mark)) {
      stk.osp = p - 1;
      return 0;
    }
  return e_unmatchedmark;
}

int zcurrentcacheparams(ref* op) {
  if (!os_room(op, 3)) return e_stackoverflow;
  unsigned lower, upper;
  yv_lib.currentcacheparams(font_directory, &lower, &upper);
  // Pushes the mark as well, so the result can be handed straight back to setcacheparams.
  make_mark(op + 1);
  make_int(op + 2, static_cast<int32_t>(lower));
  make_int(op + 3, static_cast<int32_t>(upper));
  stk.osp = op + 3;
  return 0;
}

// Removes the first record found that is newer than the save (or whose
// base font is); 0 when there is none.
bool remove_one_newer(const save_record* save) {
  // Returns after one removal because the record just removed may be f itself, whose link can't be
  // followed any more; the caller scans again from the head.
  for (yv_font* f = font_directory->scaled_head; f; f = f->next_scaled) {
    if (alloc_is_newer(f, save)) {
      yv_lib.font_remove(font_directory, f);
      return true;
    }
    if (alloc_is_newer(f->base_font, save)) {
      yv_lib.font_remove(font_directory, f->base_font);
      return true;
    }
  }
  return false;
}

void font_ops_init() {
  intern_names(font_name_list);
  font_directory = font_dir_alloc(alloc_get, alloc_free, font_dir_scaled_limit, font_dir_bitmap_max,
                                  font_dir_pairs_max, font_dir_chars_max, font_dir_cache_upper);
  if (!font_directory) {
    std::fprintf(stderr, "%s(%d): ", "zfont", __LINE__);
    std::fprintf(stderr, "font_ops_init: out of memory\n");
    fatal_exit(1);
  }
  alloc_add_restore_hook(font_restore_cleanup);
}

}  // namespace

// The hook outlives a core brought up afresh (tests) without the font
// family: act only on a directory of the allocator in use.
void font_restore_cleanup(const save_record* save) {
  yv_font_dir* dir = font_directory;
  // vm_contains must come before the reads through dir, which may point into memory of an earlier
  // interpreter.
  if (!dir || !vm_contains(dir) || dir->alloc_proc != alloc_get || dir->free_proc != alloc_free)
    return;
  while (remove_one_newer(save)) {
  }
}

ref* font_dict_get(const ref* dict, const ref* key) {
  // Any lookup result but 1 becomes null, so callers can't tell an error from a missing key.
  ref* value;
  return dict_lookup(dict, key, &value) == 1 ? value : nullptr;
}

int font_of_dict(const ref* dict, yv_font** out) {
  if (!r_has_type(dict, t_dict)) return e_typecheck;
  ref* fid = font_dict_get(dict, &font_names.FID);
  // The FID holds the record's VM offset, as define_fid stores it; offset 0 counts as no font.
  if (!fid || !r_has_type(fid, t_fontid) || fid->value == 0) return e_invalidfont;
  *out = vm_ptr<yv_font>(fid->value);
  return 0;
}

int define_fid(const ref* dict, yv_font* font) {
  ref fid;
  make_tasv(&fid, static_cast<uint16_t>(ta(t_fontid) | save_bits.stored_bit), 0, vm_off(font));
  return dict_put(dict, &font_names.FID, &fid);
}

// A const object at namespace scope is local to its file unless first declared extern; this lets
// the registry link to the table.
extern const op_def font_ops[];
const op_def font_ops[] = {
    {"0currentfont", zcurrentfont},       {"2makefont", zmakefont},
    {"2scalefont", zscalefont},           {"1setfont", zsetfont},
    {"0cachestatus", zcachestatus},       {"1setcachelimit", zsetcachelimit},
    {"1setcacheparams", zsetcacheparams}, {"0currentcacheparams", zcurrentcacheparams},
    op_table_end(font_ops_init),
};
