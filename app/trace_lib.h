// Tracing the graphics library's entry points: a trace puts a wrapper in the
// entry point's slot of yv_lib (graphics/lib_table.h).
#pragma once

#include <cstdint>

#include "app/trace_call.h"

enum class lib_trace_result {
  not_an_entry,    // no slot of the table holds the function
  installed,       // the slot now calls the trace's wrapper
  slot_full,       // the function is traced as often as it can be
  format_misfits,  // the format does not fit the entry point's arguments
};

// Traces the entry point at address (a run-time address), if it is one.
lib_trace_result lib_trace_install(uintptr_t address, const trace_record& record);
