// Bitmap characters as Type 1 outlines: a 1-bit bitmap becomes an
// unenciphered charstring tracing the edges between set and clear pixels.
#pragma once

#include <cstdint>

struct yv_state;

// bitmap: height rows of (width + 7) / 8 bytes, the first row on top, most
// significant bit leftmost. wx, wy: the character width; ox, oy: the origin
// inside the bitmap (pixels). Writes the charstring into out and returns
// its length, or limitcheck (out is full), VMerror, undefinedresult (the
// current matrix is singular).
int yv_image_to_outline(yv_state* pgs, const uint8_t* bitmap, int width, int height, double wx,
                        double wy, double ox, double oy, uint8_t* out, unsigned out_size);
