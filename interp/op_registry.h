// Operator tables and the operator registry.
//
// Each operator family ends its source file with a table of op_def entries
// closed by op_table_end(init). The first character of a name is the operand
// count as a digit; the loop uses it only to turn a typecheck on missing
// operands into stackunderflow.
//
// An operator ref has size = operator index and value = index into the one
// procedure table. Built-in operators take indices 1 to op_builtin_count();
// internal continuation procedures (loop steps and the like) are registered
// with op_register_internal and their refs have size 0.
#pragma once

#include "interp/ref.h"

using op_proc = int (*)(ref* op);
using op_init_proc = void (*)();

struct op_def {
  const char* name;  // count digit + PostScript name; null ends a table
  op_proc proc;      // in the end entry: the table's init procedure, or null
};

op_def op_table_end(op_init_proc init = nullptr);

constexpr unsigned op_proc_capacity = 2048;
constexpr unsigned op_internal_base = 1024;

struct op_registry_state {
  op_proc procs[op_proc_capacity];  // by ref value
  uint8_t arg_count[op_proc_capacity];
  const char* internal_names[op_proc_capacity - op_internal_base];
  const op_def* by_index[op_internal_base];  // built-in op_def by operator index
  unsigned builtin_count;                    // built-in operators registered
  unsigned internal_count;
  ref op_array_table;        // 100 procedures of makeoperator
  uint16_t* op_array_names;  // their name indices
  unsigned op_array_count;
  const op_def* const* tables;  // the program's operator tables, null-ended
};
extern op_registry_state op_registry;

constexpr unsigned op_array_capacity = 100;

// The number of built-in operators + 1: op_array indices start here.
inline unsigned op_count() { return op_registry.builtin_count + 1; }

// Registers an internal procedure; the ref to push on the execution stack.
ref op_register_internal(op_proc proc, const char* debug_name);
void make_operator_ref(ref* out, unsigned index);

// The program hands its operator tables, in registration order (operator
// indices follow it, row by row, from 1), to op_families_init, which runs
// each table's init procedure; op_init then registers the operators.
void op_families_init(const op_def* const* tables);
void op_init();
const op_def* op_def_of(unsigned index);
const ref* op_array_proc(unsigned index);
void intern_names(const struct name_init_entry* list);
void sysdict_define(const char* text, const ref* value);

// Fixed names of the interpreter, entered by core_objects_init.
struct core_names_state {
  ref errordict;
  ref ErrorNames;
  ref error_names_array;  // the ErrorNames array
};
extern core_names_state core_names;
int core_objects_init();

struct name_init_entry {
  const char* text;  // null ends the list
  ref* dest;
};
