#include "app/startup_image.h"

#include <cstring>

#include "app/prescanned_library.h"
#include "interp/dict.h"
#include "interp/file_open.h"
#include "interp/interp.h"
#include "interp/op_registry.h"
#include "interp/scan_prescanned.h"
#include "interp/vm_arena.h"

namespace {

// Every library file but the one being opened read as the image's maker
// read it: in the pre-scanned form of its text.
bool library_files_unchanged(const scan_prescanned_file* init_form) {
  for (const scan_prescanned_file* f = yv_prescanned_library; f->name; ++f)
    if (f != init_form && !lib_file_has_prescanned_form(f->name)) return false;
  return true;
}

bool image_applies(const startup_image& image, const startup_image_state& st,
                   const stream* init_file) {
  return init_file->prescanned_file && init_file->prescanned_file->start_here &&
         vm_arena.top == st.bring_up_top && vm_off(init_file) == st.init_file &&
         vm_off(init_file->buffer) == st.init_buffer && st.arena_top <= vm_arena.reserved &&
         !vm_arena_has_free_blocks() && alloc_save_level() == 0 &&
         library_files_unchanged(init_file->prescanned_file) && image.run_count > 0;
}

void copy_runs(const startup_image& image) {
  const uint8_t* from = image.bytes;
  for (unsigned i = 0; i < image.run_count; ++i) {
    uint32_t offset = image.runs[2 * i], length = image.runs[2 * i + 1];
    std::memcpy(vm_arena.base + offset, from, length);
    from += length;
  }
}

void set_closed_streams(const startup_image& image) {
  const stream_procs* closed = file_streams.invalid_file_stream->procs;
  for (unsigned i = 0; i < image.closed_stream_count; ++i)
    std::memcpy(vm_arena.base + image.closed_streams[i], &closed, sizeof closed);
}

}  // namespace

bool startup_image_take_state(uint32_t bring_up_top, const stream* init_file, const uint8_t* buffer,
                              startup_image_state* out) {
  std::memset(out, 0, sizeof *out);
  if (vm_arena_has_free_blocks() || !alloc_image_save(&out->alloc)) return false;
  // The closed file's buffer, freed, must not be memory the allocator can
  // hand out again: a start from the image reads the file's rest through it.
  if (buffer < alloc_main.high_mark && buffer + file_buffer_size > alloc_main.low_mark)
    return false;
  out->bring_up_top = bring_up_top;
  out->init_file = vm_off(init_file);
  out->init_buffer = vm_off(buffer);
  out->arena_top = static_cast<uint32_t>(vm_arena.top);
  out->arena_requests = vm_arena.requests;
  out->dict_stack_epoch = dict_stack_epoch;
  out->op_array_count = op_registry.op_array_count;
  out->error_object = interp.error_object;
  out->ds_count = static_cast<unsigned>(ds_count());
  std::memcpy(out->ds, stk.ds, sizeof stk.ds);
  return os_count() == 0 && es_count() == 0;
}

bool startup_image_load(const startup_image& image, stream* init_file) {
  startup_image_state st;
  if (!image.state || image.state_size != sizeof st) return false;
  std::memcpy(&st, image.state, sizeof st);
  if (!image_applies(image, st, init_file)) return false;
  // The file's record as this process opened it; the image has it closed.
  const stream opened = *init_file;
  copy_runs(image);
  set_closed_streams(image);
  vm_arena.top = st.arena_top;
  vm_arena.requests = st.arena_requests;
  alloc_image_load(&st.alloc);
  dict_stack_epoch = st.dict_stack_epoch;
  op_registry.op_array_count = st.op_array_count;
  interp.error_object = st.error_object;
  std::memcpy(stk.ds, st.ds, sizeof stk.ds);
  stk.dsp = stk.dsbot + st.ds_count - 1;
  // Its buffer lies where the maker's did, which the image holds as freed
  // and never handed out again (see startup_image_take_state).
  *init_file = opened;
  return scan_prescanned_start_here(init_file);
}
