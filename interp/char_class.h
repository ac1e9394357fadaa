// The character classes of PostScript text that the scanner, the
// decrypting stream, the decoding filters and the number conversions share.
#pragma once

// White space: space, tab, line feed, form feed, carriage return, and the
// bytes 0, 11 and 26 that some producers leave between tokens.
inline bool char_is_white(int c) {
  return c == ' ' || c == '\f' || c == '\t' || c == '\n' || c == '\r' || c == 11 || c == 26 ||
         c == 0;
}

// The value of a hexadecimal digit, or -1.
inline int char_hex_value(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
