// The interpreter's graphics state: the one library state every graphics
// operator works on, and the PostScript objects that belong with it.
#pragma once

#include "interp/ref.h"

struct yv_state;
struct yv_matrix;

// The interpreter's part of the graphics state. gsave pushes a copy and
// grestore brings it back, so the chain of copies is always as deep as the
// library's chain of saved states.
struct graphics_refs_record {
  graphics_refs_record* saved_refs;
  ref screen_procedure;
  ref red_transfer, green_transfer, blue_transfer, gray_transfer;
  ref font_dict;
  // The colour space set by setcolorspace and the operands of the last
  // setcolor in it (a pattern among them); a null space means the one the
  // library's colour was set in (setgray, setrgbcolor and the like reset it).
  ref color_space;
  ref color_values[5];
  uint16_t color_value_count;
};
constexpr unsigned max_color_values = 5;

// Back to the library's own colour space (colour setters, initgraphics).
void color_space_reset();

extern graphics_refs_record graphics_refs;
extern yv_state* current_graphics_state;

// Creates the initial graphics state on the null device and resets
// graphics_refs; run once at interpreter initialization, after the core and
// before the initialization file. 0, or VMerror. The graphics memory pool
// starts afresh; a state made by an earlier call is dropped, not freed
// (tests that bring the core up again may have released its memory with
// yv_free_all already).
int graphics_init();

// gsave and grestore of both parts, as the operators do them (for save,
// restore and the show machinery).
int graphics_gsave();
int graphics_grestore();

// What save sets aside: graphics_refs as it was, and the library record
// that keeps the state of the moment with the whole earlier chain.
struct graphics_saved_state {
  graphics_refs_record refs;
  yv_state* state;
};

// For save: a gsave whose copy becomes the new current state with an empty
// chain (and an empty chain of graphics_refs copies); the record that was
// current, with the earlier chain, goes into `out`. limitcheck when the
// gsave fails, with nothing changed. The caller then gsaves once more.
int graphics_set_aside(graphics_saved_state* out);
// For restore: the current state and its chain are released, and the state
// and graphics_refs that save set aside come back.
void graphics_bring_back(const graphics_saved_state* saved);

// Matrix operands. read: an array of six numbers into a library matrix
// (typecheck, rangecheck, invalidaccess). prepare: checks a writable
// six-element array, logs its slots for restore and resets it to the
// identity template. store: writes a library matrix's numbers into a
// prepared array.
int matrix_operand_read(const ref* r, yv_matrix* out);
int matrix_operand_prepare(ref* r);
void matrix_operand_store(ref* r, const yv_matrix* m);
