// The dictionary form of copy (dict1 dict2 -> dict2), reached through the
// generic copy operator.
#pragma once

#include "interp/ref.h"

int copy_dict(ref* op);
