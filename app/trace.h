// The debugging switches: -T (call tracing through the linker map) and -Z.
#pragma once

// Handles -T and -Z; false for any other switch.
bool trace_switch(const char* arg);
