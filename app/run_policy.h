// What the command line decides about running documents nobody has read:
// restricted file access (platform/file_policy.h) and the switches that
// widen or lift it, the VM ceiling, and the exit status of a run in which a
// document failed.
//
//   -dUNRESTRICTED      lifts restricted mode from here on
//   -sREADPATH=DIR;DIR  directories a document may read
//   -sWRITEPATH=DIR;DIR directories a document may write, delete, rename
//                       and list in (and read)
//   -dMAXVM=BYTES       the VM ceiling (default 1 GiB, at most 4 GiB);
//                       read before anything else, as the VM is reserved
//                       once
#pragma once

#include <cstddef>

// Exit statuses of the program.
constexpr int yv_exit_ok = 0;
constexpr int yv_exit_startup = 1;          // usage, bad switch, start-up failure
constexpr int yv_exit_unhandled = 2;        // an error no PostScript handler took
constexpr int yv_exit_document_failed = 3;  // a file could not be run or ended in an error

// The -dMAXVM= value among the arguments before "--" (the last one counts),
// or vm_default_ceiling. A value that is not a whole number of bytes ends
// the program with status 1.
size_t run_policy_vm_ceiling(int argc, char** argv);

// -dname[=token] and -sname=string: takes what concerns this module. The
// name is defined in systemdict as usual all the same, but redefining it
// there later changes nothing.
void run_policy_define(const char* name, size_t length);
void run_policy_string(const char* name, size_t length, const char* value);

// True once a document run failed (set by the initialization file's
// execute through the .runfailed operator).
bool run_policy_document_failed();
