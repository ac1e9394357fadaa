// Decoding of the 2-byte packed elements (see ref.h for the word layout).
#pragma once

#include <cstring>

#include "interp/name.h"
#include "interp/op_registry.h"
#include "interp/ref.h"

inline uint16_t packed_word_at(const uint8_t* p) {
  uint16_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Decodes a word above 0x3FFF into a full ref.
inline void packed_word_decode(uint16_t w, ref* out) {
  if (w >= packed_lit_name) {
    name_from_index(w & 0x3FFF, out);
    if (w >= packed_exec_name) out->type_attrs = ta_name_exec;
  } else if (w >= packed_int) {
    make_int(out, static_cast<int32_t>(w & 0x1FFF) - packed_int_bias);
    out->size = 0;
  } else {
    unsigned index = w & 0x1FFF;
    if (index < op_count())
      make_tasv(out, ta_operator, static_cast<uint16_t>(index), index);
    else
      make_tasv(out, ta_oparray, static_cast<uint16_t>(index), 0);
  }
}

// Reads the element at p into out and returns the address of the next one.
inline const uint8_t* packed_element_read(const uint8_t* p, ref* out) {
  uint16_t w = packed_word_at(p);
  if (w >= packed_min_short) {
    packed_word_decode(w, out);
    return p + 2;
  }
  std::memcpy(out, p, sizeof(ref));
  return p + sizeof(ref);
}
