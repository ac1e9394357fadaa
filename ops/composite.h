// Shared by the operators on composite objects: the length limit of array
// and packedarray, and the interval copy of copy and putinterval.
#pragma once

#include "interp/ref.h"

constexpr unsigned max_array_length = 8190;

// Copies every element of src into dest from position index on: src must be
// of dest's type (or packed, into an array), readable, dest writable, and
// dest must have room. Stores into dest are logged for save under client.
int copy_interval(const ref* dest, unsigned index, const ref* src, const char* client);
