// The type family: type, the attribute and access operators, and the
// conversions cvi cvr cvn cvs cvrs.
#include <cstring>

#include "interp/alloc.h"
#include "interp/char_class.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_text.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/scanner.h"
#include "interp/stacks.h"

namespace {

// Answers questions about an object's type and access, changes its attributes, and converts
// between numbers, names and text. Type queries index a table of names that the init hook at the
// end of the operator table fills, so the hook must run before the first query. Attribute
// operators all reach the bits through attribute_word, which hides the different place a
// dictionary keeps them. Conversions work on a local copy or check the room first, and the text
// they produce fills the start of a string the program supplies.
constexpr unsigned type_name_count = 18;
ref type_names[type_name_count];

// The position in type_names is the type number that ztype looks up, so the order must follow the
// type numbering. Two numbers may share a name, as 13 and 14 do.
const name_init_entry type_name_list[] = {
    {"arraytype", &type_names[0]},
    {"booleantype", &type_names[1]},
    {"dicttype", &type_names[2]},
    {"filetype", &type_names[3]},
    {"fonttype", &type_names[4]},
    {"integertype", &type_names[5]},
    {"marktype", &type_names[6]},
    {"nametype", &type_names[7]},
    {"nulltype", &type_names[8]},
    {"operatortype", &type_names[9]},
    {"realtype", &type_names[10]},
    {"savetype", &type_names[11]},
    {"stringtype", &type_names[12]},
    {"packedarraytype", &type_names[13]},
    {"packedarraytype", &type_names[14]},
    {"colortype", &type_names[15]},
    {"devicetype", &type_names[16]},
    {"operatortype", &type_names[17]},
    {nullptr, nullptr},
};

void type_ops_init() {
  intern_names(type_name_list);
  // intern_names fills the refs, so the executable attribute has to be set after it.
  for (ref& r : type_names) r.type_attrs = ta_name_exec;
}

// type, cvlit, cvx and xcheck take an object of any type, so no type test can stand in for this
// check; they make it before they touch the slot.
bool has_operand(const ref* op) { return op >= stk.operand_floor[1]; }

// ---- attributes and access ------------------------------------------------------------

// Where an object's access and executable bits live: the dictionary record
// for a dictionary, the ref itself for everything else.
uint16_t* attribute_word(ref* r) {
  // A change to a dictionary's word is seen through every ref to that dictionary. For other types
  // it affects this one ref, and a duplicate made earlier keeps its old bits.
  return r_has_type(r, t_dict) ? dict_access_word(r) : &r->type_attrs;
}

bool has_access_field(const ref* r) {
  switch (r_type(r)) {
    case t_array:
    case t_file:
    case t_string:
    case t_mixedarray:
    case t_shortarray:
    case t_dict:
      return true;
    default:
      return false;
  }
}

// Test mode: 1 when the object has the access (0 asks nothing), else 0.
// Modify mode: narrows the object's access to `access`, which may only
// remove bits.
int access_check(ref* r, uint16_t access, bool modify) {
  if (!has_access_field(r)) return e_typecheck;
  uint16_t* word = attribute_word(r);
  // With access 0 this is true for any word, which is how noaccess passes the test below and then
  // clears all the access bits.
  bool has = (*word & access) == access;
  if (!modify) return has ? 1 : 0;
  // Access can't be regained: asking for a bit the object has already lost is an error, and the
  // word stays as it was.
  if (!has) return e_invalidaccess;
  if (r_has_type(r, t_dict)) {
    ref* entries = &dict_rec(r)->entries;
    // The dictionary's record lies outside the operand slot, so its old state is logged before the
    // write below; logging afterwards would save the new value.
    if (alloc_must_log(entries)) alloc_save_change(entries, "access_check(modify)");
  }
  *word = static_cast<uint16_t>((*word & ~a_access) | access);
  return 0;
}

int set_executable(ref* op, bool on) {
  if (!has_operand(op)) return e_stackunderflow;
  uint16_t* word = attribute_word(op);
  *word = static_cast<uint16_t>(on ? *word | a_executable : *word & ~a_executable);
  return 0;
}

int test_access(ref* op, uint16_t access) {
  int code = access_check(op, access, false);
  if (code < 0) return code;
  make_bool(op, code == 1);
  return 0;
}

int ztype(ref* op) {
  if (!has_operand(op)) return e_stackunderflow;
  // Type numbers beyond the table are all reported as operators.
  unsigned t = r_btype(op);
  *op = type_names[t < type_name_count ? t : unsigned{t_operator}];
  return 0;
}

int zcvlit(ref* op) { return set_executable(op, false); }
int zcvx(ref* op) { return set_executable(op, true); }

int zxcheck(ref* op) {
  if (!has_operand(op)) return e_stackunderflow;
  make_bool(op, *attribute_word(op) & a_executable);
  return 0;
}

int zexecuteonly(ref* op) {
  if (!has_operand(op)) return e_stackunderflow;
  // access_check would accept a dictionary, so it is refused here.
  if (r_has_type(op, t_dict)) return e_typecheck;
  return access_check(op, a_execonly, true);
}

int znoaccess(ref* op) { return access_check(op, 0, true); }
int zreadonly(ref* op) { return access_check(op, a_readonly, true); }
int zrcheck(ref* op) { return test_access(op, a_read); }
int zwcheck(ref* op) { return test_access(op, a_write); }

// ---- conversions --------------------------------------------------------------------

// A string that is exactly one number; with the Level 2 readings, white
// space may surround it.
int parse_number(const ref* s, ref* out) {
  if (!r_readable(s)) return e_invalidaccess;
  const uint8_t* text = str_bytes(s);
  unsigned length = s->size;
  // The length tests end both loops on a string of nothing but white space, which reaches
  // scan_number with length 0.
  if (scan_level2_syntax) {
    while (length && char_is_white(*text)) ++text, --length;
    while (length && char_is_white(text[length - 1])) --length;
  }
  return scan_number(text, length, out);
}

// Reals truncated toward zero when they lie strictly inside the integer range.
int real_to_int(float v, int32_t* out) {
  double d = v;
  // Compared as doubles, because a float cannot hold -2147483649 and the lowest integer would be
  // refused. -2147483648.0 passes, 2147483648.0 does not, and the negated form also rejects a NaN.
  if (!(d > -2147483649.0 && d < 2147483648.0)) return e_rangecheck;
  *out = static_cast<int32_t>(d);
  return 0;
}

int zcvi(ref* op) {
  // The number is worked out in a copy, so a string that fails to parse or a real out of range
  // leaves the operand unchanged. (3.9) is first read as the real 3.9 and then cut to 3.
  ref n = *op;
  if (r_has_type(op, t_string))
    YV_TRY(parse_number(op, &n));
  else if (!r_is_number(op))
    return e_typecheck;
  if (r_has_type(&n, t_real)) {
    int32_t v;
    YV_TRY(real_to_int(r_real(&n), &v));
    make_int(&n, v);
  }
  make_int(op, r_int(&n));
  return 0;
}

int zcvr(ref* op) {
  ref n = *op;
  if (r_has_type(op, t_string))
    YV_TRY(parse_number(op, &n));
  else if (!r_is_number(op))
    return e_typecheck;
  // Integers beyond 24 bits may be rounded: 16777217 becomes 16777216.
  make_real(op, r_has_type(&n, t_integer) ? static_cast<float>(r_int(&n)) : r_real(&n));
  return 0;
}

int zcvn(ref* op) {
  if (!r_has_type(op, t_string)) return e_typecheck;
  if (!r_readable(op)) return e_invalidaccess;
  ref name;
  YV_TRY(name_from_string(op, &name));
  *op = name;
  return 0;
}

// The text of any object into the start of dest; the filled part in *out.
int text_into(const ref* any, const ref* dest, ref* out) {
  unsigned length;
  if (r_has_type(any, t_string)) {
    // The source may be the destination itself: move, do not copy.
    if (any->size > dest->size) return e_rangecheck;
    // The length is taken before out is written, because zcvs passes the same ref as any and out.
    length = any->size;
    if (length) std::memmove(str_bytes(dest), str_bytes(any), length);
  } else {
    YV_TRY(obj_cvs(any, str_bytes(dest), dest->size, &length));
  }
  *out = *dest;
  // The result is dest cut short: 25 written into a 10-byte string gives a ref of size 2 to the
  // same bytes.
  out->size = static_cast<uint16_t>(length);
  out->type_attrs |= a_marker;
  return 0;
}

int writable_string(const ref* r) {
  if (!r_has_type(r, t_string)) return e_typecheck;
  return r_writable(r) ? 0 : e_invalidaccess;
}

int zcvs(ref* op) {
  YV_TRY(writable_string(op));
  // Only a string source is tested for read access here; other objects go straight to obj_cvs.
  if (r_has_type(op - 1, t_string) && !r_readable(op - 1)) return e_invalidaccess;
  YV_TRY(text_into(op - 1, op, op - 1));
  stk.osp = op - 1;
  return 0;
}

// value written most significant digit first, read as unsigned 32 bits.
int radix_digits(uint32_t value, unsigned radix, const ref* dest, ref* out) {
  // Radix 2 is the longest case, with 32 digits for 32 bits.
  char digits[32];
  unsigned n = 0;
  // The body runs at least once, so zero gives the digit 0. Digits come out lowest first: 26 in
  // radix 16 yields A, then 1, and the loop below reverses them to 1A.
  do {
    digits[n++] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"[value % radix];
    value /= radix;
  } while (value);
  // Tested before the first byte is stored, so a string that is too short keeps its contents.
  if (n > dest->size) return e_rangecheck;
  uint8_t* bytes = str_bytes(dest);
  for (unsigned i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(digits[n - 1 - i]);
  *out = *dest;
  out->size = static_cast<uint16_t>(n);
  out->type_attrs |= a_marker;
  return 0;
}

int zcvrs(ref* op) {
  ref* num = op - 2;
  ref* radix = op - 1;
  if (!r_has_type(radix, t_integer)) return e_typecheck;
  int32_t base = r_int(radix);
  if (base < 2 || base > 36) return e_rangecheck;
  YV_TRY(writable_string(op));
  ref result;
  // Radix 10 keeps the sign and the fraction, as cvs does. Other radices cut a real to an integer
  // and read its bits as unsigned, so -1 in radix 16 gives FFFFFFFF.
  if (base == 10) {
    if (!r_is_number(num)) return e_typecheck;
    YV_TRY(text_into(num, op, &result));
  } else {
    int32_t v;
    if (r_has_type(num, t_integer))
      v = r_int(num);
    else if (r_has_type(num, t_real))
      YV_TRY(real_to_int(r_real(num), &v));
    else
      return e_typecheck;
    YV_TRY(radix_digits(static_cast<uint32_t>(v), static_cast<unsigned>(base), op, &result));
  }
  *num = result;
  stk.osp = op - 2;
  return 0;
}

}  // namespace

// The digit before each name is the number of operands that operator uses.
extern const op_def type_ops[] = {
    {"1cvi", zcvi},
    {"1cvlit", zcvlit},
    {"1cvn", zcvn},
    {"1cvr", zcvr},
    {"3cvrs", zcvrs},
    {"2cvs", zcvs},
    {"1cvx", zcvx},
    {"1executeonly", zexecuteonly},
    {"1noaccess", znoaccess},
    {"1rcheck", zrcheck},
    {"1readonly", zreadonly},
    {"1type", ztype},
    {"1wcheck", zwcheck},
    {"1xcheck", zxcheck},
    op_table_end(type_ops_init),
};
