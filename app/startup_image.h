// A start from an image of the initialized VM.
//
// When the program is built, tools/make_image.cpp brings the interpreter up
// as `yv -q` does and runs the initialization file up to its
// "% yv-start-here" line, the point from which the file reads the switches
// and sets up the device. What that changed in the arena (runs of bytes:
// refs hold offsets, so the bytes do not depend on where the arena lies)
// and the state it left outside the arena make up the image, a generated
// source. A start that comes to the same point the same way (the same
// bring-up, the same library files) copies the image in and runs the file
// from that line on. Words of the arena that the first part of the file
// left alone keep what this process's bring-up put there, the native
// pointers of the standard streams among them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "interp/alloc.h"
#include "interp/ref.h"
#include "interp/stacks.h"
#include "interp/stream.h"

// What the image holds besides the arena's bytes; offsets and values only.
struct startup_image_state {
  uint32_t bring_up_top;  // the arena top when the initialization file had been opened
  uint32_t init_file;     // the offset of that file's stream record
  uint32_t init_buffer;   // and of its buffer
  uint32_t arena_top;
  uint64_t arena_requests;
  alloc_image alloc;
  uint32_t dict_stack_epoch;
  unsigned op_array_count;
  ref error_object;
  unsigned ds_count;
  ref ds[ds_usable];
};

struct startup_image {
  const uint8_t* state;  // a startup_image_state's bytes; null: no image
  size_t state_size;
  const uint32_t* runs;  // each run of changed arena bytes: its offset, its length
  unsigned run_count;
  const uint8_t* bytes;  // the runs' bytes, one after another
  // The arena offsets of the procedure pointers of the closed stream
  // records the first part left (the library files it ran), set to this
  // process's own.
  const uint32_t* closed_streams;
  unsigned closed_stream_count;
};
extern const startup_image yv_startup_image;

// The maker's side, just after the first part of the file has run, given
// the arena top and the file's record and buffer as they were when it was
// opened: false when the state has no such form (a save active, freed
// arena blocks, the buffer free for reuse).
bool startup_image_take_state(uint32_t bring_up_top, const stream* init_file, const uint8_t* buffer,
                              startup_image_state* out);

// The program's side, with the initialization file just opened as
// init_file: when the image applies, puts it in place and moves the file
// to its start-here line. False, with nothing changed, when it does not.
bool startup_image_load(const startup_image& image, stream* init_file);
