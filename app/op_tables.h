// The program's operator tables, null-ended, in registration order.
#pragma once

#include "interp/op_registry.h"

extern const op_def* const yv_op_tables[];
