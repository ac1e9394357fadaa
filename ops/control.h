// forall belongs to the generic family's table but runs on the control
// family's loop machinery.
#pragma once

#include "interp/ref.h"

int zforall(ref* op);
