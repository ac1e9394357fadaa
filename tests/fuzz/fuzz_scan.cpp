// The scanner on arbitrary bytes: scan_token to the end of the input, read
// from a string or from a file through a small buffer so that tokens cross
// buffer ends. The first byte chooses: bit 0 packing, bits 1 to 6 the
// buffer size (0: a string stream).
//
// Expectations: every call consumes input or ends it; an object is one the
// scanner can make; a string or procedure lies inside the VM arena.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "interp/vm_arena.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

bool known_error(int code) {
  return code == e_syntaxerror || code == e_limitcheck || code == e_undefined || code == e_VMerror;
}

void check_object(const ref* r) {
  switch (r_type(r)) {
    case t_string:
    case t_array:
    case t_mixedarray:
    case t_shortarray:
      if (r->size) FUZZ_CHECK(vm_contains(vm_ptr(r->value)));
      break;
    case t_integer:
    case t_real:
    case t_name:
      break;
    default:
      // //name copies whatever value the name has.
      FUZZ_CHECK(r_type(r) <= t_inline_sub);
  }
}

// Bytes consumed so far.
long consumed(const stream* s, const uint8_t* start) {
  if (s->file) return s->file_position + (s->position + 1 - s->buffer);
  return s->position + 1 - start;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  fuzz_core_up(true);
  uint8_t mode = data[0];
  ++data;
  --size;
  make_bool(scan_packing_flag(), mode & 1);
  unsigned buffer_size = (mode >> 1) & 63;
  fuzz_push_string(data, size);
  ref text = *stk.osp--;
  uint8_t* start = vm_ptr(text.value);
  stream s;
  uint8_t buffer[64];
  FILE* f = nullptr;
  if (buffer_size && text.size) {
    f = fmemopen(start, text.size, "rb");
    FUZZ_CHECK(f);
    stream_open_file_read(&s, f, buffer, buffer_size);
  } else {
    stream_open_string_read(&s, start, text.size);
  }
  long before = consumed(&s, start);
  for (;;) {
    ref token;
    int code = scan_token(&s, f == nullptr, &token);
    long after = consumed(&s, start);
    FUZZ_CHECK(after <= text.size);
    if (code == 1) break;
    if (code == 0) {
      FUZZ_CHECK(after > before);
      check_object(&token);
    } else {
      FUZZ_CHECK(known_error(code));
      if (after == before) break;  // no way past this error
    }
    before = after;
  }
  if (f) std::fclose(f);
  return 0;
}
