// The steps of for, repeat, loop and forall.
//
// A loop lives on the execution stack as a frame: a loop mark, the loop's
// state entries and the body, top. Each step either pops the finished frame
// or stacks above it the step's entry and a copy of the body, which runs
// first; when the body completes, the entry calls the step again.
//
// The entry a step stacks is its trusted form (ta_loop_step). It exists only
// on the execution stack, above a frame of its kind: the loop operators and
// the steps push it, nothing changes the entries beneath it while it is
// there, and whatever hands execution-stack entries out gives the plain
// operator instead (es_entry_public). So the interpreter loop runs a trusted
// entry's step without checking the frame, while the operator, which a
// program can hold and execute anywhere, checks the frame first (control.cpp)
// and then takes the same step.
#pragma once

#include <cstdint>

#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/interp.h"
#include "interp/obj_util.h"
#include "interp/packed_word.h"

inline void make_step_entry(ref* r, loop_step_kind step, uint32_t op_index) {
  make_tasv(r, ta_loop_step, step, op_index);
}

// One step on a frame of kind `step` whose body is at esp, `self` being the
// step's trusted entry: 1 when the body is stacked to run again, 0 when the
// frame is popped, or stackoverflow with nothing changed.
[[gnu::always_inline]] inline int loop_step_run(unsigned step, ref*& osp, ref* ostop, ref*& esp,
                                                const ref& self) {
  const ref* next = &self;
  switch (step) {
    case step_for_int: {  // mark, control, increment, limit, body
      ref* control = esp - 3;
      int32_t value = r_int(control), increment = r_int(control + 1), limit = r_int(control + 2);
      if (increment < 0 ? value < limit : value > limit) goto for_done;
      if (osp >= ostop) return e_stackoverflow;
      *++osp = *control;
      int32_t after;
      if (__builtin_add_overflow(value, increment, &after))
        next = &interp.step_entries[step_for_last];  // past every limit
      else
        control->value = static_cast<uint32_t>(after);
      goto again;
    }
    case step_for_real: {
      ref* control = esp - 3;
      float value = r_real(control), increment = r_real(control + 1), limit = r_real(control + 2);
      if (increment < 0 ? value < limit : value > limit) goto for_done;
      if (osp >= ostop) return e_stackoverflow;
      *++osp = *control;
      make_real(control, static_cast<float>(static_cast<double>(value) + increment));
      goto again;
    }
    case step_for_last:
      goto for_done;
    case step_repeat: {  // mark, count, body
      ref* count = esp - 1;
      int32_t left = r_int(count) - 1;
      if (left < 0) {
        esp -= 3;
        return 0;
      }
      count->value = static_cast<uint32_t>(left);  // the frame's integer, as for's control
      goto again;
    }
    case step_loop:  // mark, body
      goto again;
    case step_forall_array: {  // mark, composite (the cursor), position, body
      ref* cursor = esp - 2;
      if (cursor->size == 0) goto forall_done;
      if (osp >= ostop) return e_stackoverflow;
      *++osp = *array_elements(cursor);
      --cursor->size;
      cursor->value += sizeof(ref);
      goto again;
    }
    case step_forall_string: {
      ref* cursor = esp - 2;
      if (cursor->size == 0) goto forall_done;
      if (osp >= ostop) return e_stackoverflow;
      make_int(++osp, *str_bytes(cursor));
      --cursor->size;
      cursor->value += 1;
      goto again;
    }
    case step_forall_packed: {
      ref* cursor = esp - 2;
      if (cursor->size == 0) goto forall_done;
      if (osp >= ostop) return e_stackoverflow;
      const uint8_t* after = packed_element_read(vm_ptr(cursor->value), osp + 1);
      ++osp;
      --cursor->size;
      cursor->value = vm_off(after);
      goto again;
    }
    case step_forall_dict: {  // the position is the slot last visited
      ref* dict = esp - 2;
      ref* position = esp - 1;
      if (osp + 2 > ostop) return e_stackoverflow;
      // A setmaxlength in the body may have shrunk the dictionary.
      int from = r_int(position);
      int slots = static_cast<int>(dict_pair_count(dict));
      if (from > slots || from < 0) from = slots;
      int found = dict_next(dict, from, osp + 1);
      if (found < 0) goto forall_done;
      osp += 2;
      make_int(position, found);
      goto again;
    }
    default:
      __builtin_unreachable();
  }
for_done:
  esp -= 5;
  return 0;
forall_done:
  esp -= 4;
  return 0;
again:
  // The loop's own step finds its entry in place there (the copy is then
  // left out when the entry stays the same).
  if (next != esp + 1) esp[1] = *next;
  esp[2] = esp[0];
  esp += 2;
  return 1;
}
