// The debugging switches: -T (call tracing of internal functions found by
// name in the program's symbol table) and -Z.
#pragma once

// Handles -T and -Z; false for any other switch.
bool trace_switch(const char* arg);
// Intercepts the functions that -T named before the operators were
// registered; the main program calls it once they are.
void trace_install_pending();
// Prints the call stack from the caller outward (a debugging entry point).
void print_backtrace();
