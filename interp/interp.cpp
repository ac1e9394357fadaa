// The interpreter loop.
//
// The loop keeps the current object, the position in the current procedure
// (`ip`, the next element, and `ip_end`, which lies as many full refs beyond
// `ip` as there are elements after the current one) and the operand and
// execution tops in locals. While a procedure is current its own entry is
// the execution-stack top; its size and value are written back only when the
// loop must leave the procedure (an operator call, a nested procedure, a
// token, an error) so that it can be resumed from the entry later. When the
// procedure's last element is current (`ip == ip_end`) the entry is finished
// but still stacked: whatever lets other code see the execution stack, or
// pushes onto it, pops it first (LEAVE_PROC), so a last call holds no
// execution-stack entry, while pushes and the inlined operators pay nothing
// for it. With no procedure current both are null, except between the end
// of a procedure and the next resume, which sets them anew.
//
// Dispatch is one jump table on type_attrs >> 5 (type, executable, execute
// access); the commonest operators have types of their own (t_inline_add to
// t_inline_sub) and run in place without a procedure call, get and put only
// for an integer index into an array or string.
//
// An element of a procedure is fetched as a whole ref whatever it is, and
// dispatched on its first word through a table of 2048 entries (the word
// >> 5): a full ref's type_attrs lies below 0x4000 and indexes entries that
// repeat the table above, a packed element's word lies above and indexes
// entries that decode it by its kind and step back over the 6 bytes read
// past it. So a full element costs no
// test of its form. (The arena maps a few bytes past its end for the read
// at a last packed element.)
//
// The trusted entries of loop steps, which only the execution stack holds,
// have a resume entry of their own: the loop takes the step in place,
// without a call and without checking the frame (loop_steps.h). Anywhere
// else an operator with execute access is called like any other.
#include "interp/interp.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "interp/alloc.h"
#include "interp/arith.h"
#include "interp/compare.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/file_open.h"
#include "interp/loop_steps.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/packed_word.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"

interp_state interp;

// The handlers each end in a copy of the step to the next element (NEXT
// below); GCC would merge the copies back into one shared jump, whose
// target the processor then predicts far worse (array put/get 24.8 ns an
// iteration with one jump, 19.6 ns with a jump per handler).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-crossjumping")
#endif

namespace {

constexpr unsigned exec_no_x = 2;  // executable, no execute access
constexpr unsigned exec_x = 3;     // executable with execute access
constexpr unsigned dispatch_entries = 128;
constexpr unsigned word_entries = 2048;  // every 16-bit word >> 5

// The table index of a first word: word >> 5, every table having an entry
// for each 16-bit word. The empty asm keeps the zero extension apart from
// the shift, which GCC would otherwise do on the 16-bit register and follow
// with a mask: one instruction more at every dispatch.
inline unsigned word_index(uint16_t word) {
  unsigned w = word;
  asm("" : "+r"(w));
  return w >> 5;
}

constexpr unsigned dispatch_index(ref_type t, unsigned exec_bits) { return t * 4u + exec_bits; }

// r_is_proc by dispatch index: the three indices all lie below 64.
constexpr uint64_t proc_indices = uint64_t{1} << dispatch_index(t_array, exec_x) |
                                  uint64_t{1} << dispatch_index(t_mixedarray, exec_x) |
                                  uint64_t{1} << dispatch_index(t_shortarray, exec_x);
inline bool is_proc(const ref* r) {
  unsigned i = r->type_attrs >> 5;
  return i < 64 && (proc_indices >> i & 1);
}

// Whether r has type t and the access bit (read or write).
inline bool has_type_and_access(const ref* r, ref_type t, uint16_t access) {
  return (r->type_attrs & (type_mask | access)) == (ta(t) | access);
}

int leave_interpreter(ref*) { return e_leave_interpreter; }

// Work that the loop runs in place and that must go through the procedure
// table instead, so that a trace installed there sees it: bit t of an
// inlined operator type, bit t_operator for the loop steps. The dispatch
// tables are built again when this changes (interp_call_through_table).
uint32_t through_table = 0;
unsigned dispatch_generation = 1;

// The arena offset of a position inside a procedure, never null.
inline uint32_t ip_offset(const uint8_t* arena, const uint8_t* ip) {
  return static_cast<uint32_t>(ip - arena);
}

// The value of an executable name: a cached slot, else a search of the
// dictionary stack; null when it is undefined.
inline ref* name_value(uint8_t* arena, const ref* name) {
  ref* slot = dict_known_name_slot(arena, name);
  return slot ? slot : dict_find_name(name);
}

}  // namespace

// ---- fuzz build: a budget of executed objects ---------------------------------
// The fuzz build runs arbitrary programs, so `{} loop` must end: every step
// of the loop spends one unit, and an exhausted budget (0) fails every step
// with timeout, which interpret hands to no handler (so the loop leaves the
// stacks as they are). Negative: no limit.
#ifdef YV_FUZZ_BUDGET
long interp_fuzz_budget = -1;
#define FUZZ_BUDGET_STEP(object)                      \
  do {                                                \
    if (interp_fuzz_budget == 0) {                    \
      code = e_timeout;                               \
      interp.error_object = (object);                 \
      goto leave;                                     \
    }                                                 \
    if (interp_fuzz_budget > 0) --interp_fuzz_budget; \
  } while (0)
#else
#define FUZZ_BUDGET_STEP(object) \
  do {                           \
  } while (0)
#endif
// ---- end of the fuzz budget ------------------------------------------------------

int interp_loop(ref* obj) {
  // The dispatch table: one entry per (type, executable, execute access).
  // Anything not named is pushed.
  // Each table covers every 16-bit word. Bits 12 to 15 are set in no valid
  // ref, so beyond the first 128 only the fetch table (packed elements) and
  // the resume table's entry for the mark below the execution stack are
  // filled: the rest stay null and their pages untouched (a jump to one
  // faults). The tables lie together, so that one register holds the address
  // of all four.
  static struct {
    const void* fetch[word_entries];
    const void* plain[word_entries];
    const void* name[word_entries];
    const void* resume[word_entries];
    const void* step[loop_step_kinds];  // a trusted step entry by its kind
    bool repeat_in_place;               // whether proc_end may take a repeat step
  } tables;
  auto& dispatch = tables.plain;
  auto& name_dispatch = tables.name;
  auto& resume_dispatch = tables.resume;
  auto& fetch_dispatch = tables.fetch;
  static unsigned built_generation = 0;
  if (built_generation != dispatch_generation) {
    built_generation = dispatch_generation;
    std::fill(dispatch, dispatch + dispatch_entries, &&push);
    auto both = [](ref_type t, const void* label) {
      tables.plain[dispatch_index(t, exec_no_x)] = label;
      tables.plain[dispatch_index(t, exec_x)] = label;
    };
    both(t_name, &&exec_name);
    both(t_operator, &&call_operator);
    both(t_null, &&next);
    both(t_oparray, &&exec_oparray);
    both(t_inline_add, &&inline_add);
    both(t_inline_sub, &&inline_sub);
    both(t_inline_le, &&inline_le);
    both(t_inline_dup, &&inline_dup);
    both(t_inline_exch, &&inline_exch);
    both(t_inline_pop, &&inline_pop);
    both(t_inline_ifelse, &&inline_ifelse);
    both(t_inline_get, &&inline_get);
    both(t_inline_put, &&inline_put);
    for (ref_type t : {t_array, t_mixedarray, t_shortarray, t_string, t_file, t_dict})
      dispatch[dispatch_index(t, exec_no_x)] = &&no_access;
    dispatch[dispatch_index(t_file, exec_x)] = &&file_token;
    dispatch[dispatch_index(t_string, exec_x)] = &&string_token;
    for (unsigned t = t_inline_add; t <= t_inline_sub; ++t)
      if (through_table >> t & 1) both(static_cast<ref_type>(t), &&call_operator);
    // The value of an executable name goes through the same table, except
    // that a procedure is run rather than pushed and a further executable
    // name counts as a hop.
    for (unsigned i = 0; i < dispatch_entries; ++i) name_dispatch[i] = dispatch[i];
    for (ref_type t : {t_array, t_mixedarray, t_shortarray})
      name_dispatch[dispatch_index(t, exec_x)] = &&name_proc;
    name_dispatch[dispatch_index(t_name, exec_no_x)] = &&name_hop;
    name_dispatch[dispatch_index(t_name, exec_x)] = &&name_hop;
    // The execution-stack top: a procedure is stepped into, a loop step
    // taken, anything else popped and executed.
    std::fill(resume_dispatch, resume_dispatch + dispatch_entries, &&resume_entry);
    for (ref_type t : {t_array, t_mixedarray, t_shortarray})
      resume_dispatch[dispatch_index(t, exec_x)] = &&resume_proc;
    resume_dispatch[dispatch_index(t_operator, exec_x)] =
        through_table >> t_operator & 1 ? &&resume_entry : &&resume_step;
    resume_dispatch[es_empty_mark >> 5] = &&stack_empty;
    const void* const steps[loop_step_kinds] = {
        &&take_for_int,       &&take_for_real,      &&take_for_last,
        &&take_repeat,        &&take_loop,          &&take_forall_array,
        &&take_forall_string, &&take_forall_packed, &&take_forall_dict};
    std::copy(steps, steps + loop_step_kinds, tables.step);
    tables.repeat_in_place = !(through_table >> t_operator & 1);
    // A fetched element by its first word: below 0x4000 a full ref (bits 12
    // and 13, set only in no valid ref, ignored: the first 128 entries of the
    // plain table repeat), above it a packed element by its top three bits.
    for (unsigned i = 0; i < word_entries; ++i) {
      unsigned word_top = i >> 8;
      fetch_dispatch[i] = word_top < 2    ? dispatch[i & (dispatch_entries - 1)]
                          : word_top == 2 ? &&packed_operator
                          : word_top == 3 ? &&packed_integer
                          : word_top < 6  ? &&packed_literal_name
                                          : &&packed_executable_name;
      if (word_top < 2 && fetch_dispatch[i] == &&exec_name) fetch_dispatch[i] = &&exec_name_fetched;
    }
  }

  // The arena is reserved once and never moves: its base can stay in a
  // register, where stores through refs would otherwise make it reloaded.
  uint8_t* const arena = vm_arena.base;
  ref* osp = stk.osp;
  ref* esp = stk.esp;
  // The handlers compare with stk.ostop and stk.estop themselves: one
  // compare with a memory operand, where a copy that does not stay in a
  // register costs a load and a compare. The loop steps take this one.
  ref* const ostop = stk.ostop;
  ref cur;
  const uint8_t* ip = nullptr;      // next element of the current procedure
  const uint8_t* ip_end = nullptr;  // ip + a full ref for each element after cur
  int code;
  // The tables' address in a register (the empty asm keeps GCC from
  // computing it afresh at each of the many dispatches).
  const auto* table = &tables;
  asm("" : "+r"(table));

#define DISPATCH() goto * table->plain[word_index(cur.type_attrs)]
// The next element, in place at the end of each common handler, so that each
// has a jump of its own to the next element's handler: the element after an
// add is predicted apart from the element after a push.
#define NEXT()                       \
  do {                               \
    FUZZ_BUDGET_STEP(cur);           \
    if (ip == ip_end) goto proc_end; \
    FETCH();                         \
  } while (0)
// A packed element's handler steps back over what this reads past it.
#define FETCH()                                      \
  do {                                               \
    std::memcpy(&cur, ip, sizeof(ref));              \
    ip += sizeof(ref);                               \
    goto * table->fetch[word_index(cur.type_attrs)]; \
  } while (0)
// The execution top, or the empty position below the stack (es_empty_mark),
// which the table maps to the end of the loop.
#define RESUME() goto * table->resume[word_index(esp->type_attrs)]
// The current procedure's entry (the execution top) records where to go on,
// or is popped when its last element is current.
#define RECORD_POSITION()                                             \
  do {                                                                \
    if (ip != ip_end) {                                               \
      esp->size = static_cast<uint16_t>((ip_end - ip) / sizeof(ref)); \
      esp->value = ip_offset(arena, ip);                              \
    } else if (ip) {                                                  \
      --esp;                                                          \
      ip = ip_end = nullptr;                                          \
    }                                                                 \
  } while (0)
// Leaving the procedure: after this no procedure is current.
#define LEAVE_PROC()       \
  do {                     \
    RECORD_POSITION();     \
    ip = ip_end = nullptr; \
  } while (0)
#define FAIL(c, object)             \
  do {                              \
    code = (c);                     \
    interp.error_object = (object); \
    goto fail;                      \
  } while (0)

  if (esp >= stk.estop) {
    interp.error_object = *obj;
    return e_execstackoverflow;
  }
  *++esp = *obj;

resume:
  RESUME();
stack_empty:
  code = 0;
  goto leave;
resume_proc : {
  FUZZ_BUDGET_STEP(*obj);
  unsigned n = esp->size;
  if (n == 0) {
    --esp;
    goto resume;
  }
  ip = arena + esp->value;  // not null: n > 0
  ip_end = ip + n * sizeof(ref);
  goto fetch;
}
resume_entry:
  FUZZ_BUDGET_STEP(*obj);
  cur = *esp--;
  ip = ip_end = nullptr;
  DISPATCH();

next:
  FUZZ_BUDGET_STEP(cur);
  if (ip == ip_end) goto proc_end;
fetch:
  FETCH();

proc_end:             // the last element has run: its procedure's entry is finished
  if (!ip) RESUME();  // where every handler sets ip and ip_end anew
  // A procedure of a repeat's body ends, and the loop goes on: the step is
  // taken here, and the finished entry becomes the body's next run, which is
  // what the step would pop and stack again in the same place. (The finished
  // entry is the body's copy or a procedure the body called last; a body of
  // the same type and access is a procedure too.)
  if (esp[-1].type_attrs == ta_loop_step && esp[-1].size == step_repeat &&
      esp[-2].type_attrs == esp->type_attrs && esp[-2].size != 0 && r_int(esp - 3) > 0 &&
      table->repeat_in_place) {
    FUZZ_BUDGET_STEP(*obj);  // the budget of the step and of the body's run
    FUZZ_BUDGET_STEP(*obj);
    FUZZ_BUDGET_STEP(*obj);
    esp[-3].value = static_cast<uint32_t>(r_int(esp - 3) - 1);
    *esp = esp[-2];
    ip = arena + esp->value;  // not null: size > 0
    ip_end = ip + esp->size * sizeof(ref);
    FETCH();
  }
  --esp;
  RESUME();

// A packed element of 2 bytes steps back over the 6 read past it, and moves
// ip_end with it, which keeps the count of elements still to run.
#define PACKED_STEP_BACK()     \
  do {                         \
    ip -= sizeof(ref) - 2;     \
    ip_end -= sizeof(ref) - 2; \
  } while (0)
packed_operator:
  PACKED_STEP_BACK();
  packed_word_decode(cur.type_attrs, &cur);
  DISPATCH();

packed_integer:
  PACKED_STEP_BACK();
  make_int(&cur, static_cast<int32_t>(cur.type_attrs & 0x1FFF) - packed_int_bias);
  goto push;

packed_literal_name:
  PACKED_STEP_BACK();
  name_from_index(cur.type_attrs & 0x3FFF, &cur);
  goto push;

packed_executable_name:
  PACKED_STEP_BACK();
  name_from_index(cur.type_attrs & 0x3FFF, &cur);
  cur.type_attrs = ta_name_exec;
  goto exec_name;

push:
  if (osp >= stk.ostop) FAIL(e_stackoverflow, cur);
  *++osp = cur;
  NEXT();

// A known slot is read where it lies: one load from the arena base. A name
// just fetched has its record's offset read again from the procedure, which
// is one load where taking it from cur is a copy and a shift.
exec_name_fetched : {
  uint32_t record;
  std::memcpy(&record, ip - sizeof(ref) + offsetof(ref, value), sizeof record);
  if (const ref* known = dict_known_name_slot(arena, record)) [[likely]] {
    cur = *known;
    goto * table->name[word_index(cur.type_attrs)];
  }
  goto search_name;
}
exec_name:
  if (const ref* known = dict_known_name_slot(arena, &cur)) [[likely]] {
    cur = *known;
    goto * table->name[word_index(cur.type_attrs)];
  }
search_name : {
  ref name = cur;  // cur itself never has its address taken: it can stay in registers
  const ref* value = dict_find_name(&name);
  if (!value) FAIL(e_undefined, cur);
  cur = *value;
  goto * table->name[word_index(cur.type_attrs)];
}

name_hop : {
  // A name whose value is another executable name uses no stack, so a cycle
  // of such names (/a /a cvx def) would run forever: past as many hops as
  // the execution stack has entries it overflows the way a recursion would,
  // naming the name whose value was one more name (the first hop never
  // fails, so `named` is always set when it is reported).
  ref named;
  for (unsigned hops = 1;; ++hops) {
    if (hops > es_usable) FAIL(e_execstackoverflow, named);
    named = cur;
    const ref* value = name_value(arena, &named);
    if (!value) FAIL(e_undefined, cur);
    cur = *value;
    if (!r_has_type(&cur, t_name) || !r_is_exec(&cur)) break;
  }
  goto * table->name[word_index(cur.type_attrs)];
}

name_proc:
  LEAVE_PROC();
  if (esp >= stk.estop) FAIL(e_execstackoverflow, cur);
  *++esp = cur;
  goto resume;

call_operator:
  RECORD_POSITION();  // the procedure stays current: the operator may read the stack
  stk.osp = osp;
  stk.esp = esp;
  code = op_registry.procs[cur.value](osp);
  osp = stk.osp;
  if (code == 0) NEXT();
  esp = stk.esp;
  ip = ip_end = nullptr;
  if (code == 1) goto resume;
  if (code == e_typecheck) {
    unsigned n = op_registry.arg_count[cur.value];
    if (n && osp < operand_floor_of(static_cast<int>(n))) code = e_stackunderflow;
  }
  FAIL(code, cur);

no_access:
  FAIL(e_invalidaccess, cur);

exec_oparray:
  LEAVE_PROC();
  if (esp >= stk.estop) FAIL(e_execstackoverflow, cur);
  *++esp = *op_array_proc(cur.size);
  goto resume;

file_token : {
  stream* s = vm_ptr<stream>(cur.value);
  if (!stream_is_open(s) || s->mode != stream_mode_read) FAIL(e_invalidaccess, cur);
  stk.osp = osp;
  ref token;
  code = scan_token(s, false, &token);
  if (code == 1) {
    code = file_close(s);
    if (code < 0) FAIL(code, cur);
    NEXT();
  }
  if (code < 0) FAIL(code, cur);
  LEAVE_PROC();
  if (esp >= stk.estop) FAIL(e_execstackoverflow, cur);
  *++esp = cur;
  cur = token;
  DISPATCH();
}

string_token : {
  stream s;
  stream_open_string_read(&s, vm_ptr(cur.value), cur.size);
  stk.osp = osp;
  ref token;
  code = scan_token(&s, true, &token);
  if (code == 1) NEXT();
  if (code < 0) FAIL(code, cur);
  LEAVE_PROC();
  if (esp >= stk.estop) FAIL(e_execstackoverflow, cur);
  ++esp;
  make_tasv(esp, cur.type_attrs,
            static_cast<uint16_t>(vm_ptr(cur.value) + cur.size - (s.position + 1)),
            vm_off(s.position + 1));
  cur = token;
  DISPATCH();
}

// The common case of each inlined operator is marked likely: laid out
// straight, it reaches its NEXT without a taken jump, which costs time here
// beyond its instruction. In get and put the first test is marked on its
// own as well: the mark on the whole condition alone left put's common case
// out of line.
inline_add:
  if (arith_add_fits(osp - 1, osp)) [[likely]] {
    --osp;
    NEXT();
  }
  code = arith_add(osp - 1, osp);
  if (code < 0) FAIL(code, cur);
  --osp;
  NEXT();

inline_sub:
  if (arith_sub_fits(osp - 1, osp)) [[likely]] {
    --osp;
    NEXT();
  }
  code = arith_sub(osp - 1, osp);
  if (code < 0) FAIL(code, cur);
  --osp;
  NEXT();

inline_le:
  code = compare(osp - 1, osp, compare_lt | compare_eq);
  if (code < 0) FAIL(code, cur);
  --osp;
  NEXT();

inline_dup:
  if (osp < stk.osbot) FAIL(e_stackunderflow, cur);
  if (osp >= stk.ostop) FAIL(e_stackoverflow, cur);
  osp[1] = osp[0];
  ++osp;
  NEXT();

inline_exch : {
  if (osp < stk.osbot + 1) FAIL(e_stackunderflow, cur);
  ref t = osp[0];
  osp[0] = osp[-1];
  osp[-1] = t;
  NEXT();
}

inline_pop:
  if (osp < stk.osbot) FAIL(e_stackunderflow, cur);
  --osp;
  NEXT();

inline_ifelse : {
  if (!r_has_type(osp - 2, t_boolean)) FAIL(e_typecheck, cur);
  LEAVE_PROC();
  if (esp >= stk.estop) FAIL(e_execstackoverflow, cur);
  ref chosen = r_bool(osp - 2) ? osp[-1] : osp[0];
  osp -= 3;
  if (is_proc(&chosen)) {
    *++esp = chosen;
    goto resume;
  }
  cur = chosen;
  DISPATCH();
}

// get and put with an integer index into an array or string they may read
// or write run here; every other case, and every error, is the operator's.
inline_get:
  if (__builtin_expect(r_has_type(osp, t_integer), 1) && osp->value < osp[-1].size) [[likely]] {
    ref* container = osp - 1;
    const uint8_t* elements = arena + container->value;  // not null: size > 0
    if (has_type_and_access(container, t_array, a_read)) [[likely]] {
      std::memcpy(container, elements + osp->value * sizeof(ref), sizeof(ref));
      --osp;
      NEXT();
    }
    if (has_type_and_access(container, t_string, a_read)) {
      make_int(container, elements[osp->value]);
      --osp;
      NEXT();
    }
  }
  goto call_operator;

inline_put:
  if (__builtin_expect(r_has_type(osp - 1, t_integer), 1) && osp[-1].value < osp[-2].size)
      [[likely]] {
    const ref* container = osp - 2;
    uint8_t* elements = arena + container->value;  // not null: size > 0
    uint32_t slot_offset = container->value + osp[-1].value * static_cast<uint32_t>(sizeof(ref));
    ref* slot = reinterpret_cast<ref*>(arena + slot_offset);
    // A global array may not come to hold a local object: the operator
    // reports that. Only a slot in global memory needs the check.
    if (__builtin_expect(has_type_and_access(container, t_array, a_write), 1) &&
        (__builtin_expect(alloc_page_class_of[slot_offset >> 16] != page_global, 1) ||
         alloc_check_store(slot, osp) == 0)) [[likely]] {
      ref_store(slot, osp, "put");
      osp -= 3;
      NEXT();
    }
    if (has_type_and_access(container, t_string, a_write) && r_has_type(osp, t_integer) &&
        osp->value <= 255) {
      elements[osp[-1].value] = static_cast<uint8_t>(osp->value);
      osp -= 3;
      NEXT();
    }
  }
  goto call_operator;

// A trusted step entry, found only here. It is read in place: a step that
// goes on stacks the same entry where it lies. No procedure is current (ip
// and ip_end are left from the last one), so the exits that need the state
// set it.
resume_step : {
  FUZZ_BUDGET_STEP(*obj);
  const ref* step = esp--;
  if (step->size >= loop_step_kinds) [[unlikely]] {
    cur = *step;
    ip = ip_end = nullptr;
    goto call_operator;
  }
  FUZZ_BUDGET_STEP(es_entry_public(step));
  goto * table->step[step->size];
}
// Each kind has its own copy of the step, the kind known to the compiler, and
// its own jump to what comes next. The entry lies just above esp.
#define TAKE_STEP(label, kind)                         \
  label:                                               \
  code = loop_step_run(kind, osp, ostop, esp, esp[1]); \
  if (code >= 0) RESUME();                             \
  goto step_failed
  TAKE_STEP(take_for_int, step_for_int);
  TAKE_STEP(take_for_real, step_for_real);
  TAKE_STEP(take_for_last, step_for_last);
  TAKE_STEP(take_repeat, step_repeat);
  TAKE_STEP(take_loop, step_loop);
  TAKE_STEP(take_forall_array, step_forall_array);
  TAKE_STEP(take_forall_string, step_forall_string);
  TAKE_STEP(take_forall_packed, step_forall_packed);
  TAKE_STEP(take_forall_dict, step_forall_dict);
#undef TAKE_STEP
step_failed:
  ip = ip_end = nullptr;
  FAIL(code, es_entry_public(esp + 1));  // nothing changed: the entry is still there

fail:  // the position is recorded: a handler that returns goes on after cur
  LEAVE_PROC();
leave:
  stk.osp = osp;
  stk.esp = esp;
  return code;
#undef DISPATCH
#undef NEXT
#undef RECORD_POSITION
#undef LEAVE_PROC
#undef PACKED_STEP_BACK
#undef FAIL
#undef FUZZ_BUDGET_STEP
}

// ---- error handling around the loop ----------------------------------------

namespace {

// Turns the refs first..last into a literal array, execution-stack entries
// in their public form.
int make_stack_array(const ref* first, const ref* last, ref* out) {
  unsigned n = static_cast<unsigned>(last - first + 1);
  ref* elements = alloc_refs(n ? n : 1, "overflowed stack");
  if (!elements) return e_VMerror;
  for (unsigned i = 0; i < n; ++i) {
    ref entry = es_entry_public(first + i);
    refcpy_new(&elements[i], &entry, 1);
  }
  make_tasv(out, ta_array | save_bits.stored_bit, static_cast<uint16_t>(n), vm_off(elements));
  return 0;
}

// Recovers the stack that overflowed into an array on the operand stack.
int recover_overflow(int code, ref* leave_entry) {
  ref array;
  switch (code) {
    case e_stackoverflow:
      YV_TRY(make_stack_array(stk.osbot, stk.osp, &array));
      stk.osp = stk.osbot;
      *stk.osp = array;
      return code;
    case e_execstackoverflow:
      if (stk.osp + 2 > stk.ostop) return e_stackoverflow;
      YV_TRY(make_stack_array(stk.esbot, stk.esp, &array));
      stk.esp = leave_entry;
      break;
    case e_dictstackoverflow:
      if (stk.osp + 2 > stk.ostop) return e_stackoverflow;
      YV_TRY(make_stack_array(stk.dsbot, stk.dsp, &array));
      stk.dsp = stk.dsbot + 1;
      dict_stack_changed();
      break;
    default:
      return code;
  }
  *++stk.osp = array;
  return code;
}

// The errordict handler for an error code, or null.
const ref* error_handler(int code) {
  ref *errordict, *error_names;
  if (dict_lookup(&stk.ds[0], &core_names.errordict, &errordict) != 1) return nullptr;
  if (dict_lookup(&stk.ds[0], &core_names.ErrorNames, &error_names) != 1) return nullptr;
  if (!r_has_type(errordict, t_dict) || !r_has_type(error_names, t_array)) return nullptr;
  int k = -code;
  if (k < 1 || error_names->size < k) return nullptr;
  ref* handler;
  const ref* name = &vm_ptr<ref>(error_names->value)[k - 1];
  if (dict_lookup(errordict, name, &handler) != 1) return nullptr;
  return handler;
}

}  // namespace

void interp_init() { interp.leave_op = op_register_internal(leave_interpreter, "leave"); }

void interp_call_through_table(unsigned proc_index) {
  uint32_t before = through_table;
  if (proc_index >= 1 && proc_index <= op_registry.builtin_count) {
    ref op;
    make_operator_ref(&op, proc_index);
    unsigned t = r_type(&op);
    if (t >= t_inline_add && t <= t_inline_sub) through_table |= uint32_t{1} << t;
  }
  for (const ref& step : interp.step_entries)
    if (step.value == proc_index) through_table |= uint32_t{1} << t_operator;
  if (through_table != before) ++dispatch_generation;
}

int interpret(ref* obj, int handle_errors) {
  if (stk.esp >= stk.estop) {
    interp.error_object = *obj;
    return e_execstackoverflow;
  }
  *++stk.esp = interp.leave_op;
  ref* leave_entry = stk.esp;
  ref current = *obj;
  for (;;) {
    int code = interp_loop(&current);
    if (code == e_leave_interpreter) return 0;
    if (stk.osp < stk.osbot - 1) stk.osp = stk.osbot - 1;
#ifdef YV_FUZZ_BUDGET
    if (interp_fuzz_budget == 0) return code;  // a spent budget takes no handler
#endif
    if (!handle_errors) return code;
    // A stack that could not be recovered (no memory for its array, or no
    // room for it) is the caller's to report: a handler run on the stack as
    // it stands would overflow it again, each time pushing one more error
    // object beyond the spare entries.
    int recovered = recover_overflow(code, leave_entry);
    if (recovered != code) return recovered;
    // A handler that fails at once, such as one that runs an undefined
    // name for undefined, comes back here with one more error object on
    // the operand stack each time: when there is no room for the next, the
    // operand stack has overflowed.
    if (stk.osp >= stk.ostop) {
      code = e_stackoverflow;
      recovered = recover_overflow(code, leave_entry);
      if (recovered != code) return recovered;
    }
    const ref* handler = error_handler(code);
    if (!handler) return code;
    *++stk.osp = interp.error_object;
    current = *handler;
  }
}
