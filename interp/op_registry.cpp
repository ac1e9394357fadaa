/*
 * Turns the program's operator tables into the registry that maps operator indices to procedures,
 * and fills the dictionary at stk.ds[0] with its first entries. core_objects_init creates that
 * dictionary, so it must run before op_init, which defines each operator there through
 * sysdict_define. op_families_init remembers the tables and runs their init procedures; op_init
 * later walks the same tables to number the operators. Internal operators take a separate index
 * range from op_internal_base up.
 */
#include "interp/op_registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/stacks.h"

op_registry_state op_registry;
core_names_state core_names;

namespace {

// The loop runs these in place; they get types t_inline_add to t_inline_sub
// in this order.
const char* const inlined_operators[] = {"add", "dup", "exch", "get", "ifelse",
                                         "le",  "pop", "put",  "sub"};
// This compares counts only (26 - 18 + 1 = 9), so the order of the names must be kept in step with
// the enum by hand.
static_assert(std::size(inlined_operators) == t_inline_sub - t_inline_add + 1);

// A name's position here becomes its index in the ErrorNames array. One row too many will not
// compile, but one too few leaves a null pointer that core_objects_init would pass to name_enter.
const char* const error_names[error_name_count] = {"unknownerror",
                                                   "dictfull",
                                                   "dictstackoverflow",
                                                   "dictstackunderflow",
                                                   "execstackoverflow",
                                                   "interrupt",
                                                   "invalidaccess",
                                                   "invalidexit",
                                                   "invalidfileaccess",
                                                   "invalidfont",
                                                   "invalidrestore",
                                                   "ioerror",
                                                   "limitcheck",
                                                   "nocurrentpoint",
                                                   "rangecheck",
                                                   "stackoverflow",
                                                   "stackunderflow",
                                                   "syntaxerror",
                                                   "timeout",
                                                   "typecheck",
                                                   "undefined",
                                                   "undefinedfilename",
                                                   "undefinedresult",
                                                   "unmatchedmark",
                                                   "VMerror"};

fatal_exit_hook exit_hook = nullptr;

const op_def* table_end(const op_def* table) {
  while (table->name) ++table;
  return table;
}

// The name comes without its count digit. For "dup", k is 1, so the result is (18 + 1) * 0x80 +
// 0x40 = 0x9C0; a name outside the list gets the plain operator type, 0x4C0.
uint16_t operator_type_attrs(const char* name) {
  for (unsigned k = 0; k < std::size(inlined_operators); ++k)
    if (name[0] == inlined_operators[k][0] && std::strcmp(name, inlined_operators[k]) == 0)
      return static_cast<uint16_t>((t_inline_add + k) * 0x80 + a_executable);
  return ta_operator;
}

}  // namespace

[[noreturn]] void fatal_exit(int code) {
  if (exit_hook) exit_hook(code);
  std::exit(code);
}
void set_fatal_exit_hook(fatal_exit_hook hook) { exit_hook = hook; }

// The init procedure travels in the proc field under a cast. op_families_init must cast it back to
// op_init_proc before the call, as calling it through the wrong type is undefined.
op_def op_table_end(op_init_proc init) { return {nullptr, reinterpret_cast<op_proc>(init)}; }

ref op_register_internal(op_proc proc, const char* debug_name) {
  unsigned k = op_registry.internal_count++;
  // With k from 0 to 1023 the indices run from 1024 to 2047, the end of procs. Nothing here
  // depends on builtin_count, so registration also works before op_init.
  if (op_internal_base + k >= op_proc_capacity) {
    std::fprintf(stderr, "%s(%d): too many internal operators\n", "iinit", __LINE__);
    fatal_exit(1);
  }
  op_registry.procs[op_internal_base + k] = proc;
  op_registry.internal_names[k] = debug_name;
  ref r;
  make_tasv(&r, ta_operator, 0, op_internal_base + k);
  return r;
}

void make_operator_ref(ref* out, unsigned index) {
  if (index >= op_count()) {
    make_tasv(out, ta_oparray, static_cast<uint16_t>(index), 0);
    return;
  }
  make_tasv(out, operator_type_attrs(op_registry.by_index[index]->name + 1),
            static_cast<uint16_t>(index), index);
}

void sysdict_define(const char* text, const ref* value) {
  ref name;
  name_enter(text, &name);
  if (dict_put(&stk.ds[0], &name, value) < 0) {
    std::fprintf(stderr, "%s(%d): ", "iinit", __LINE__);
    std::fprintf(stderr, "dict_put failed!\n");
    fatal_exit(1);
  }
}

void intern_names(const name_init_entry* list) {
  for (; list->text; ++list) name_enter(list->text, list->dest);
}

int core_objects_init() {
  YV_TRY(dict_create(401, &stk.ds[0]));
  stk.ds[1] = stk.ds[0];
  ref v;
  make_mark(&v);
  sysdict_define("mark", &v);
  make_null(&v);
  sysdict_define("null", &v);
  name_enter("errordict", &core_names.errordict);
  name_enter("ErrorNames", &core_names.ErrorNames);
  ref* names_array = alloc_refs(error_name_count, "obj_init(ErrorNames)");
  if (!names_array) return e_VMerror;
  for (int i = 0; i < error_name_count; ++i) name_enter(error_names[i], &names_array[i]);
  make_tasv(&core_names.error_names_array, ta(t_array, a_readonly), error_name_count,
            vm_off(names_array));
  return dict_put(&stk.ds[0], &core_names.ErrorNames, &core_names.error_names_array);
}

void op_families_init(const op_def* const* tables) {
  op_registry.tables = tables;
  interp_init();
  for (const op_def* const* t = tables; *t; ++t) {
    auto init = reinterpret_cast<op_init_proc>(table_end(*t)->proc);
    if (init) init();
  }
}

void op_init() {
  unsigned index = 0;
  for (const op_def* const* t = op_registry.tables; *t; ++t) {
    for (const op_def* d = *t; d->name; ++d) {
      // Incremented before use, so index 0 is left free and 1023 is the last a built-in can take;
      // 1024 would run into the internal range.
      if (++index >= op_internal_base) {
        std::fprintf(stderr, "%s(%d): too many operators\n", "iinit", __LINE__);
        fatal_exit(1);
      }
      op_registry.procs[index] = d->proc;
      op_registry.arg_count[index] = static_cast<uint8_t>(d->name[0] - '0');
      op_registry.by_index[index] = d;
    }
  }
  // Must be set before the loop below: make_operator_ref compares with op_count(), and with a
  // count still at 0 it would turn each built-in into a t_oparray ref.
  op_registry.builtin_count = index;
  for (unsigned i = 1; i <= index; ++i) {
    ref op;
    make_operator_ref(&op, i);
    sysdict_define(op_registry.by_index[i]->name + 1, &op);
  }
  ref* table = alloc_refs(op_array_capacity, "op array table");
  op_registry.op_array_names =
      static_cast<uint16_t*>(alloc_get(op_array_capacity, sizeof(uint16_t), "op_array nx table"));
  if (!table || !op_registry.op_array_names) {
    std::fprintf(stderr, "%s(%d): ", "iinit", __LINE__);
    std::fprintf(stderr, "op_init: out of memory\n");
    fatal_exit(1);
  }
  refset_null(table, op_array_capacity);
  make_tasv(&op_registry.op_array_table, ta(t_array, a_readonly), op_array_capacity, vm_off(table));
  op_registry.op_array_count = 0;
}

// Index 0, which is the size in internal operator refs, gives null, and so do op_array indices.
const op_def* op_def_of(unsigned index) {
  return index >= 1 && index <= op_registry.builtin_count ? op_registry.by_index[index] : nullptr;
}

const ref* op_array_proc(unsigned index) {
  // The index must be at least op_count(), or the unsigned subtraction wraps. With 300 built-ins,
  // op_count() is 301 and index 301 is element 0.
  return vm_ptr<ref>(op_registry.op_array_table.value) + (index - op_count());
}
