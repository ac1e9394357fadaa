// The program's operator tables, null-ended, in registration order.
#pragma once

#include "interp/op_registry.h"

extern const op_def* const yv_op_tables[];
// The tables to register: yv_op_tables, followed by the Level 2 tables
// when level2 is true.
const op_def* const* yv_select_op_tables(bool level2);
