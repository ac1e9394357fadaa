/*
 * Enciphers or deciphers byte by byte, so data split across calls comes out as in one call.
 */
#include "interp/type1_cipher.h"

int yx_type1_encrypt(uint8_t* dest, const uint8_t* src, unsigned count, uint16_t* key) {
  uint16_t r = *key;
  for (unsigned i = 0; i < count; ++i) {
    auto cipher = static_cast<uint8_t>(src[i] ^ (r >> 8));
    dest[i] = cipher;
    r = type1_next_key(cipher, r);
  }
  *key = r;
  return 0;
}

int yx_type1_decrypt(uint8_t* dest, const uint8_t* src, unsigned count, uint16_t* key) {
  uint16_t r = *key;
  for (unsigned i = 0; i < count; ++i) {
    // Copied first because, when dest is src, the next line overwrites the byte the key step
    // needs.
    uint8_t cipher = src[i];
    dest[i] = static_cast<uint8_t>(cipher ^ (r >> 8));
    r = type1_next_key(cipher, r);
  }
  *key = r;
  return 0;
}
