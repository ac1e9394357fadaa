// The Type 1 charstring interpreter.
//
// A charstring is a small stack program, enciphered with the Type 1 cipher,
// whose numbers and path commands describe one glyph in character space. The
// interpreter deciphers each byte as it decodes it, maps every delta through
// integer coefficients made once per glyph from the current matrix, appends
// the outline to the state's path and, at endchar, declares the width and box
// to the show machinery and paints the outline (or, under charpath, hands it
// to the saved state's path).
//
// Requests it cannot serve itself end a run with a code: an accented
// character (seac) needs a component's charstring, an other-subroutine call
// needs the caller (flex, hint replacement). The caller serves it and runs
// the interpreter again, which resumes where it stopped; the operand stack
// and call chain wait in the record, the current point in the path.
//
// Every string the interpreter reads comes with its length: a charstring or
// subroutine that runs out of bytes ends the run with invalidfont instead of
// reading past its end.
#pragma once

#include <cstdint>

#include "raster/fixed.h"

struct yv_show_job;
struct yv_state;
struct yx_type1_fields;

// A string of charstring bytes.
struct yx_type1_bytes {
  const uint8_t* data;
  unsigned length;
};

// Fetches subroutine `index` (rangecheck: no such subroutine; typecheck: an
// element that is not a string).
using yx_type1_subr_proc = int (*)(const yx_type1_fields* type1, int index, yx_type1_bytes* out);
// Supplies the value for a pop command in the stack's own form (value x 4096).
using yx_type1_pop_proc = int (*)(const yx_type1_fields* type1, int32_t* out);

// The Type 1 part of a font record, in this order; handed to the callbacks.
struct yx_type1_fields {
  int16_t paint_type;
  yx_type1_subr_proc subr_proc;
  yx_type1_pop_proc pop_proc;
  void* type1_data;
  uint16_t len_iv;
};

// What the interpreter asks of the show machinery at endchar; the caller
// passes the show machinery's own yv_setcharwidth and yv_setcachedevice.
struct yx_type1_show_procs {
  int (*setcharwidth)(yv_show_job* penum, yv_state* pgs, double wx, double wy);
  int (*setcachedevice)(yv_show_job* penum, yv_state* pgs, double wx, double wy, double llx,
                        double lly, double urx, double ury);
};

constexpr int type1_stack_size = 24;
constexpr int type1_call_depth = 11;  // the glyph's charstring + 10 subroutine calls

struct yx_type1_call {
  const uint8_t* position;  // next byte
  const uint8_t* end;       // first byte past the string
  uint16_t key;             // cipher key at `position`
};

struct yx_type1_state {
  yv_show_job* enumerator;
  yv_state* state;
  const yx_type1_fields* type1;
  const yx_type1_show_procs* show;
  uint16_t charpath_mode;
  uint16_t paint_type;
  int32_t xx, xy, yx, yy;
  uint16_t skew;
  uint16_t shift;
  int64_t bias;  // wide: tiny matrices shift by more than 31
  int32_t saved_stack[type1_stack_size];
  uint16_t saved_count;
  yx_type1_call call_stack[type1_call_depth];
  uint16_t depth;
  uint16_t skip_count;
  int32_t sbx, sby, wx, wy;
  int16_t seac_base;
};

int yx_type1_init(yx_type1_state* pcis, yv_show_job* penum, yv_state* pgs,
                  const yx_type1_show_procs* show, int charpath_mode, int paint_type,
                  yx_type1_bytes charstring, const yx_type1_fields* type1);

// 0: glyph finished; negative: error; 2c + 1: the charstring of
// StandardEncoding code c is needed (pass it as `next`); 2(n + 1):
// other-subroutine n was called (take the arguments with
// yx_type1_pop_saved, run again with null). `next` is null except when
// answering a seac request.
int yx_type1_interpret(yx_type1_state* pcis, const yx_type1_bytes* next);

// Removes the top entry of the saved operand stack (value x 4096);
// stackunderflow when it is empty.
int yx_type1_pop_saved(yx_type1_state* pcis, int32_t* out);
// Puts a value back on the saved operand stack (what the caller leaves for
// the charstring after an other-subroutine); limitcheck when it is full.
int yx_type1_push_saved(yx_type1_state* pcis, int32_t value);
