/*
 * Turns objects into text, either into a caller's buffer or as diagnostics on stderr. obj_cvs
 * picks the text for an object's type and hands it to put_text, which checks it against the room
 * available. print_object describes a single object with its raw fields, while dump_refs lists a
 * range of them and calls obj_cvs for the value at the end of each line. Operator names come from
 * the operator table, and those of op_array operators from the name table by way of op_registry.
 */
#include "interp/obj_text.h"

#include <cstdio>
#include <cstring>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"

namespace {

// Indexed by type number, so the order must follow the type numbering. There are 18 entries, and
// dump_refs maps larger attribute words to the operator entry before it looks here.
const char* const type_abbrevs[] = {"arry", "bool", "dict", "file", "font", "int ",
                                    "mark", "name", "null", "oper", "real", "save",
                                    "str ", "mpry", "spry", "colr", "devc", "opry"};
// One letter for each bit of type_attrs, bit 0 first. The dots cover bits 7 to 11, which dump_refs
// passes over. A word with bits 0, 4 and 5 set prints as "m---rx-----".
const char attribute_letters[] = "mnswrxe.....????";

// Null for an op_array operator, whose name op_array_name finds, and for an index with no table
// entry. The first character of a table name is not part of the text and is skipped.
const char* operator_name(const ref* r) {
  if (r_btype(r) == t_oparray) return nullptr;
  const op_def* d = op_def_of(r->size);
  return d ? d->name + 1 : nullptr;
}

// The recorded name of an op_array operator.
const name_record* op_array_name(const ref* r) {
  // Op_array operators are numbered on from the ordinary ones: with an op_count of 300, size 302
  // gives entry 2. A size below op_count wraps to a huge unsigned number, so the one test below
  // rejects it as well.
  unsigned k = r->size - op_count();
  if (k >= op_registry.op_array_count) return nullptr;
  ref name;
  name_from_index(op_registry.op_array_names[k], &name);
  return name_rec(&name);
}

// The length is checked before anything is written, so on rangecheck both dest and *length keep
// their old contents.
int put_text(const void* text, unsigned n, uint8_t* dest, unsigned max, unsigned* length) {
  if (n > max) return e_rangecheck;
  std::memmove(dest, text, n);  // cvs may write into the string it converts
  *length = n;
  return 0;
}

// Names may be 65,535 bytes long: a diagnostic line shows the first 200.
void print_name_text(const name_record* n) {
  constexpr unsigned shown = 200;
  std::fwrite(name_text(n), 1, n->length > shown ? shown : n->length, stderr);
  if (n->length > shown) std::fputs("...", stderr);
}

}  // namespace

// Numbers are formatted in buf first, so that their length is known before dest is touched. The
// longest text built there is "operator_" with 8 hex digits, 17 characters.
int obj_cvs(const ref* r, uint8_t* dest, unsigned max, unsigned* length) {
  char buf[40];
  switch (r_btype(r)) {
    case t_boolean:
      return put_text(r_bool(r) ? "true" : "false", r_bool(r) ? 4 : 5, dest, max, length);
    case t_integer:
      return put_text(buf, std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(r_int(r))), dest,
                      max, length);
    case t_real:
      // %g keeps six significant digits and drops a trailing point: 1.0 becomes "1" and 1234567.0
      // becomes "1.23457e+06".
      return put_text(buf, std::snprintf(buf, sizeof buf, "%g", static_cast<double>(r_real(r))),
                      dest, max, length);
    case t_name: {
      const name_record* n = name_rec(r);
      return put_text(name_text(n), n->length, dest, max, length);
    }
    case t_string:
      return put_text(str_bytes(r), r->size, dest, max, length);
    case t_operator: {
      if (const char* name = operator_name(r))
        return put_text(name, static_cast<unsigned>(std::strlen(name)), dest, max, length);
      return put_text(
          buf, std::snprintf(buf, sizeof buf, "operator_%lx", static_cast<unsigned long>(r->value)),
          dest, max, length);
    }
    case t_oparray:
      if (const name_record* n = op_array_name(r))
        return put_text(name_text(n), n->length, dest, max, length);
      break;
    default:
      break;
  }
  // Reached by types with no text form and by an op_array operator with no recorded name.
  // dump_refs recognises this exact 15-byte text, so the two must change together.
  return put_text("--nostringval--", 15, dest, max, length);
}

// Starts with the raw attribute word in hex and writes no newline, which leaves the caller free to
// continue the line.
void print_object(const ref* r) {
  std::fprintf(stderr, "(%x)", r->type_attrs);
  unsigned long v = r->value;
  switch (r_type(r)) {
    case t_array:
      std::fprintf(stderr, "array(%u)0x%lx", r->size, v);
      break;
    case t_boolean:
      std::fprintf(stderr, "boolean %x", r->value & 0xFFFF);
      break;
    case t_dict:
      std::fprintf(stderr, "dict(%u/%u)0x%lx", dict_length(r), dict_maxlength(r), v);
      break;
    case t_file:
      std::fprintf(stderr, "file 0x%lx", v);
      break;
    case t_integer:
      std::fprintf(stderr, "int %ld", static_cast<long>(r_int(r)));
      break;
    case t_color:
      std::fprintf(stderr, "color 0x%lx", v);
      break;
    case t_device:
      std::fprintf(stderr, "device 0x%lx", v);
      break;
    case t_mark:
      std::fprintf(stderr, "mark");
      break;
    case t_null:
      std::fprintf(stderr, "null");
      break;
    case t_name: {
      const name_record* n = name_rec(r);
      std::fprintf(stderr, "name(0x%lx#%x)", v, n->index);
      print_name_text(n);
      break;
    }
    case t_operator:
      std::fprintf(stderr, "op(0x%x", r->size);
      // Index 0 is the leave-interpreter operator and is shown without a name.
      if (r->size != 0 && operator_name(r)) std::fprintf(stderr, ":%s", operator_name(r));
      std::fprintf(stderr, ")0x%lx", v);
      break;
    case t_real:
      std::fprintf(stderr, "real %f", static_cast<double>(r_real(r)));
      break;
    case t_string:
      std::fprintf(stderr, "string(%u)0x%lx", r->size, v);
      break;
    case t_mixedarray:
      std::fprintf(stderr, "mixed packedarray(%u)0x%lx", r->size, v);
      break;
    case t_shortarray:
      std::fprintf(stderr, "short packedarray(%u)0x%lx", r->size, v);
      break;
    case t_oparray:
      std::fprintf(stderr, "op_array(0x%x)", r->size);
      if (const name_record* n = op_array_name(r)) print_name_text(n);
      break;
    default:
      std::fprintf(stderr, "type 0x%x", r_type(r));
      break;
  }
}

// Covers first up to but not including end; an empty range prints nothing, not even the title.
void dump_refs(const ref* first, const ref* end, const char* title) {
  if (first < end)
    std::fprintf(stderr, "%s at 0x%lx:\n", title, reinterpret_cast<unsigned long>(first));
  for (const ref* r = first; r < end; ++r) {
    // Inlined operators and invalid words read as operators.
    unsigned t = r->type_attrs >= 0x900 ? unsigned{t_operator} : r_type(r);
    // The number is the entry's own type, while the abbreviation uses the mapped t, so the two can
    // differ for an inlined operator.
    std::fprintf(stderr, "..%04x: 0x%02x %s ",
                 static_cast<unsigned>(reinterpret_cast<uintptr_t>(r) & 0xFFFF), r_type(r),
                 type_abbrevs[t]);
    for (unsigned bit = 0; bit < 16; ++bit) {
      char letter = attribute_letters[bit];
      if (letter == '.') continue;
      std::fputc(r->type_attrs & (1u << bit) ? letter : '-', stderr);
    }
    std::fprintf(stderr, " 0x%04x 0x%08lx", r->size, static_cast<unsigned long>(r->value));
    uint8_t text[30];
    unsigned n;
    // The value is left out when it has no text form or is longer than the 30 bytes of text. The
    // return code must be tested first, because n is set only on success.
    if (obj_cvs(r, text, sizeof text, &n) == 0 &&
        !(n == 15 && !std::memcmp(text, "--nostringval--", 15)))
      std::fprintf(stderr, " = %.*s", static_cast<int>(n), reinterpret_cast<const char*>(text));
    std::fputc('\n', stderr);
  }
}

// Prints 16 bytes a line, each line led by its address; 20 bytes give a line of 16 and a line of
// 4.
void dump_memory(const uint8_t* first, const uint8_t* end, const char* title) {
  if (first < end) std::fprintf(stderr, "%s:\n", title);
  for (const uint8_t* line = first; line < end; line += 16) {
    std::fprintf(stderr, "%lx:", reinterpret_cast<unsigned long>(line));
    for (const uint8_t* b = line; b < end && b < line + 16; ++b) std::fprintf(stderr, " %02x", *b);
    std::fputc('\n', stderr);
  }
}
