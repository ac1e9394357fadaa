// The operating-system services the interpreter needs beyond standard C
// input and output, here on POSIX: process set-up with the numeric-exception
// report, the clock, file-name rules and the enumeration of files that match
// a wildcard pattern.
//
// Layer: above interp/, which it may include (the file layer's table of
// system calls is filled here); nothing above it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "interp/file_open.h"

// Installs the numeric-exception (SIGFPE) handler: it reports what it can of
// the fault on standard error and ends the program with code 1.
void platform_init();

// The date as a day count and the time of day in milliseconds (local time).
void platform_time(long* days, long* milliseconds);
// The day count of a date: year * 365 + year / 4 + the days before the month
// + day, one less in January and February of a year divisible by 4.
long platform_day_count(int year, int month, int day);

// True when the name starts at the root ("/").
bool platform_is_absolute(const char* name, unsigned length);
// What goes between a directory and a file name: "" when the directory is
// empty or already ends with "/", "/" otherwise.
const char* platform_dir_separator(const char* directory, unsigned length);

// fopen, confined to the fuzz build's scratch directory in that build.
FILE* platform_fopen(const char* name, const char* mode);
// The file layer's view of this system: the file-access policy
// (file_policy.h), platform_fopen and the rules above.
extern const file_system platform_file_system;

// Deleting and renaming files for a document, under the file-access policy
// (a rename needs both names allowed): 0, -1 when the system fails, or
// platform_refused with nothing touched.
constexpr int platform_refused = -2;
int platform_remove(const char* name);
int platform_rename(const char* from, const char* to);
// May a document list the files of this directory (the empty name is the
// current one)?
bool platform_may_list(const char* dir, unsigned length);

// The value of an environment variable, or null.
const char* platform_getenv(const char* name);

using yp_allocate_proc = void* (*)(unsigned count, unsigned size, const char* client);
using yp_release_proc = void (*)(void* p, unsigned count, unsigned size, const char* client);

struct yp_file_enum;

// Starts listing the ordinary files that match pattern (a directory part up
// to the last "/", then a wildcard file part, matched with string_match).
// The directory is read and closed here, so an enumeration holds memory
// only. Null when memory is short.
yp_file_enum* yp_enumerate_files(const char* pattern, unsigned length, yp_allocate_proc allocate,
                                 yp_release_proc release);
// The next matching bare file name, copied into buffer (not terminated):
// its length; size + 1 (nothing copied) when it does not fit; -1 when there
// are no more, the enumeration having been closed.
int yp_enumerate_files_next(yp_file_enum* e, char* buffer, unsigned size);
void yp_enumerate_files_close(yp_file_enum* e);
