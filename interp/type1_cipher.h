// The Type 1 font cipher (charstrings, eexec sections, type1encrypt and
// type1decrypt). The running key advances on the enciphered byte in both
// directions, so a call leaves in *key what the next call of the same stream
// starts from. Destination and source may be the same bytes.
#pragma once

#include <cstdint>

constexpr uint16_t type1_cipher_mult = 52845;
constexpr uint16_t type1_cipher_add = 22719;
constexpr uint16_t type1_charstring_key = 4330;
constexpr uint16_t type1_eexec_key = 55665;

int yx_type1_encrypt(uint8_t* dest, const uint8_t* src, unsigned count, uint16_t* key);
int yx_type1_decrypt(uint8_t* dest, const uint8_t* src, unsigned count, uint16_t* key);

// One step of the key over an enciphered byte.
inline uint16_t type1_next_key(uint8_t cipher, uint16_t key) {
  return static_cast<uint16_t>((uint32_t{cipher} + key) * type1_cipher_mult + type1_cipher_add);
}
