/*
 * Checks the Type 1 cipher against fixed bytes and by a round trip, including the key that each
 * call hands back through its pointer.
 */
#include "interp/type1_cipher.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Type1Cipher, KnownBytesWithTheEexecKey) {
  const uint8_t plain[] = {0x00, 0x00, 0xFF, 'H', 'i'};
  // The two leading zeros encrypt differently because the key changes after each byte.
  const uint8_t expected[] = {0xD9, 0xD6, 0x90, 0xB7, 0x6B};
  uint8_t out[5];
  uint16_t key = type1_eexec_key;
  EXPECT_EQ(yx_type1_encrypt(out, plain, 5, &key), 0);
  EXPECT_EQ(std::memcmp(out, expected, 5), 0);
  EXPECT_EQ(key, 0x2369);
}

TEST(Type1Cipher, RoundTripInPlaceEndsWithTheSameKey) {
  uint8_t text[256];
  // Since 7 is odd, this runs through all 256 byte values exactly once.
  for (int i = 0; i < 256; ++i) text[i] = static_cast<uint8_t>(i * 7 + 3);
  uint8_t copy[256];
  std::memcpy(copy, text, sizeof text);
  uint16_t enc = type1_charstring_key, dec = type1_charstring_key;
  yx_type1_encrypt(text, text, 256, &enc);
  EXPECT_NE(std::memcmp(text, copy, 256), 0);
  // Decrypting in two calls continues the same key stream.
  yx_type1_decrypt(text, text, 100, &dec);
  yx_type1_decrypt(text + 100, text + 100, 156, &dec);
  EXPECT_EQ(std::memcmp(text, copy, 256), 0);
  EXPECT_EQ(enc, dec);
}

}  // namespace
