/*
 * Fills the entry-point table with the library's own functions.
 */
#include "graphics/lib_table.h"

// The build fails if this would need run-time initialization.
constinit yv_library yv_lib = {
#define YV_LIB_FUNCTION(name) &yv_##name,
    YV_LIB_ENTRIES(YV_LIB_FUNCTION)
#undef YV_LIB_FUNCTION
};
