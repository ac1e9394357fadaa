// image, imagemask and colorimage.
//
// The operators check their operands, prepare an image enumerator in VM and
// then leave the work to a loop on the execution stack. The loop frame,
// bottom to top:
//
//   boundary      executable null, code 0 (exit passes over it)
//   sources 0..3  the data sources; unused slots hold null
//   index         integer: value = source to run next, size = last source
//   enumerator    string ref, attributes 0: value = the yv_image_job
//
// Above it lie the continuation and a copy of the source being run. A
// string source is pushed as a literal, so the interpreter simply pushes it
// back onto the operand stack; a procedure runs and leaves its string there.
// Each time the continuation runs it hands that string to the enumerator
// and either runs the next source or takes the frame down.
//
// A frame taken off the execution stack by an error, stop or exit never
// reaches its end, yet its enumerator holds memory outside the VM (rows, an
// anti-aliased page's resampler) and the VM block itself: a document doing
// that in a loop would grow without bound, past the VM's ceiling. So every
// open enumerator is listed, and those whose frame has gone are given back
// when the next image starts, or by the restore that reclaims them.
#include "ops/image_ops.h"

#include "graphics/image.h"
#include "graphics/lib_table.h"
#include "graphics/matrix.h"
#include "graphics/state.h"
#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/save.h"
#include "interp/stacks.h"
#include "ops/gstate.h"
#include "ops/op_stack.h"

namespace {

constexpr int frame_entries = 7;  // boundary, four sources, index, enumerator
constexpr int setup_entries = 9;  // the frame, the continuation, a source copy
constexpr int max_sources = 4;
constexpr uint16_t ta_enumerator = ta(t_string);

ref image_continue_op;

// ---- the loop frame ----------------------------------------------------------------

ref* frame_index() { return stk.esp - 1; }
ref* frame_source(int i) { return stk.esp - 5 + i; }
yv_image_job* frame_job() { return vm_ptr<yv_image_job>(stk.esp->value); }

// The continuation can be reached by a program through execstack, so it
// trusts the entries below it only when they have the shape set-up made.
bool frame_ok() {
  if (stk.esp - (frame_entries - 1) < stk.esbot) return false;
  const ref* boundary = stk.esp - 6;
  const ref* index = frame_index();
  return boundary->type_attrs == ta_null_exec && boundary->value == 0 &&
         r_has_type(index, t_integer) && index->size < max_sources && r_int(index) >= 0 &&
         r_int(index) <= index->size && stk.esp->type_attrs == ta_enumerator &&
         stk.esp->size == yv_image_job_size && stk.esp->value != 0;
}

// Runs source `i`: the continuation, then a copy of the source above it.
void run_source(int i) {
  ref source = *frame_source(i);
  push_es(&image_continue_op);
  push_es(&source);
}

// ---- open enumerators ------------------------------------------------------------

// More than the execution stack can hold frames for.
constexpr unsigned max_open_images = 64;
yv_image_job* open_images[max_open_images];
unsigned open_image_count = 0;

void forget_image(unsigned i) { open_images[i] = open_images[--open_image_count]; }

bool on_execution_stack(const yv_image_job* job) {
  for (const ref* e = stk.esbot; e <= stk.esp; ++e)
    if (e->type_attrs == ta_enumerator && e->size == yv_image_job_size && e->value == vm_off(job))
      return true;
  return false;
}

void release_given_up_images() {
  for (unsigned i = 0; i < open_image_count;) {
    yv_image_job* job = open_images[i];
    if (on_execution_stack(job)) {
      ++i;
      continue;
    }
    yv_lib.image_release(job);
    alloc_free(job, 1, yv_image_job_size, "image (given up)");
    forget_image(i);
  }
}

// A restore refuses while the execution stack holds an enumerator newer
// than the save, so those are given up: their memory outside the VM goes
// now, the VM block with the restore.
void release_images_newer_than(const save_record* save) {
  for (unsigned i = 0; i < open_image_count;) {
    if (!alloc_is_newer(open_images[i], save)) {
      ++i;
      continue;
    }
    yv_lib.image_release(open_images[i]);
    forget_image(i);
  }
}

// Takes the frame down and gives the enumerator back.
void end_image(const char* client) {
  yv_image_job* job = frame_job();
  yv_lib.image_release(job);
  alloc_free(job, 1, yv_image_job_size, client);
  for (unsigned i = 0; i < open_image_count; ++i)
    if (open_images[i] == job) forget_image(i);
  stk.esp -= frame_entries;
}

int image_continue(ref* op) {
  if (!frame_ok()) return e_typecheck;
  if (!r_has_type(op, t_string)) {
    end_image("image_continue(quit)");
    return e_typecheck;
  }
  int code = op->size == 0 ? 1 : yv_lib.image_data(frame_job(), str_bytes(op), op->size);
  if (code < 0) {
    end_image("image_continue(quit)");
    return code;
  }
  if (code == 0) {
    ref* index = frame_index();
    int next = r_int(index) == index->size ? 0 : r_int(index) + 1;
    make_tasv(index, ta_integer, index->size, static_cast<uint32_t>(next));
    run_source(next);
  } else {
    end_image("image_continue(finished)");
  }
  stk.osp = op - 1;
  return 1;
}

// ---- set-up ---------------------------------------------------------------------------

int check_source(const ref* r) {
  if (r_has_type(r, t_string)) return 0;
  if (!r_is_array_like(r)) return e_typecheck;
  return r_has_attr(r, a_executable | a_execute) ? 0 : e_invalidaccess;
}

// A string source goes onto the execution stack as a literal, so that the
// interpreter delivers it rather than scanning it.
ref source_entry(const ref* r) {
  ref e = *r;
  if (r_has_type(r, t_string)) r_clear_attr(&e, a_executable);
  return e;
}

void push_frame(const ref* sources, int count, yv_image_job* job) {
  ++stk.esp;
  make_tasv(stk.esp, ta_null_exec, 0, 0);
  for (int i = 0; i < max_sources; ++i) {
    ++stk.esp;
    if (i < count)
      *stk.esp = source_entry(sources + i);
    else
      make_null(stk.esp);
  }
  ++stk.esp;
  make_tasv(stk.esp, ta_integer, static_cast<uint16_t>(count - 1), 0);
  ++stk.esp;
  make_tasv(stk.esp, ta_enumerator, static_cast<uint16_t>(yv_image_job_size), vm_off(job));
}

// Operands from `first`: width, height, bits or invert flag (already
// checked by the caller), matrix, the sources. component code 0 is a mask.
// 0 when the image has no rows (nothing to do), 1 with the loop pushed.
int image_setup(const ref* first, int bits_or_invert, int code) {
  if (!es_room(setup_entries)) return e_execstackoverflow;
  if (!r_has_type(first, t_integer) || !r_has_type(first + 1, t_integer)) return e_typecheck;
  const int count = code < 0 ? -code : 1;
  const ref* sources = first + 4;
  for (int i = 0; i < count; ++i) YV_TRY(check_source(sources + i));
  int width = r_int(first), height = r_int(first + 1);
  if (width <= 0 || height < 0) return e_undefinedresult;
  if (height == 0) return 0;
  yv_matrix m = yv_identity_matrix;
  YV_TRY(matrix_operand_read(first + 3, &m));
  release_given_up_images();
  if (open_image_count == max_open_images) return e_limitcheck;
  auto* job = static_cast<yv_image_job*>(alloc_get(1, yv_image_job_size, "image_setup"));
  if (!job) return e_VMerror;
  yv_state* pgs = current_graphics_state;
  int status = code == 0
                   ? yv_lib.imagemask_init(job, pgs, width, height, bits_or_invert != 0, &m, true)
                   : yv_lib.image_init(job, pgs, width, height, bits_or_invert, code, &m);
  if (status < 0) {
    alloc_free(job, 1, yv_image_job_size, "image_setup");
    return status;
  }
  open_images[open_image_count++] = job;
  push_frame(sources, count, job);
  run_source(0);
  return 1;
}

int bits_operand(const ref* r, int* bits) {
  if (!r_has_type(r, t_integer)) return e_typecheck;
  if (r_int(r) < 0 || r_int(r) > 8) return e_rangecheck;
  *bits = r_int(r);
  return 0;
}

// Runs set-up on the `operands` operands below and including op, popping
// them when it succeeds.
int setup_and_pop(ref* op, int operands, int bits_or_invert, int code) {
  int status = image_setup(op - (operands - 1), bits_or_invert, code);
  if (status >= 0) stk.osp = op - operands;
  return status;
}

}  // namespace

int zimage(ref* op) {
  int bits;
  YV_TRY(bits_operand(op - 2, &bits));
  return setup_and_pop(op, 5, bits, 1);
}

int zimagemask(ref* op) {
  if (!r_has_type(op - 2, t_boolean)) return e_typecheck;
  return setup_and_pop(op, 5, r_bool(op - 2), 0);
}

int zcolorimage(ref* op) {
  if (!r_has_type(op, t_integer) || !r_has_type(op - 1, t_boolean)) return e_typecheck;
  int count = r_int(op);
  if (count != 1 && count != 3 && count != 4) return e_rangecheck;
  // One component: image on the five operands below; when it succeeds it
  // pops from there, taking these two along.
  if (count == 1) return zimage(op - 2);
  const bool multi = r_bool(op - 1);
  const int sources = multi ? count : 1;
  const int operands = sources + 6;
  int bits;
  YV_TRY(bits_operand(op - 2 - sources - 1, &bits));
  return setup_and_pop(op, operands, bits, multi ? -count : count);
}

void image_ops_init() {
  image_continue_op = op_register_internal(image_continue, "image_continue");
  open_image_count = 0;
  alloc_add_restore_hook(release_images_newer_than);
}
