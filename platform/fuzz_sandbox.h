// The fuzz build's confinement of files: while a scratch directory is set,
// every disk file a program names lives in it. A name holding "/" (absolute,
// or reaching into another directory) and the names "." and ".." name no
// file at all, so the file operators report them as they report a file that
// does not exist. Other builds have none of this.
#pragma once

#ifdef YV_FUZZ

#include <cstdio>

constexpr unsigned fuzz_sandbox_path_max = 1024;

// dir: an existing directory, or null to lift the confinement.
void fuzz_sandbox_set(const char* dir);
// The directory, or null while files are not confined.
const char* fuzz_sandbox_dir();
// The path that stands for the terminated name: 1 with it in out; 0 when
// nothing is confined (use the name as it is); -1 when the name is refused.
int fuzz_sandbox_path(const char* name, char* out);

FILE* fuzz_sandbox_fopen(const char* name, const char* mode);
int fuzz_sandbox_remove(const char* name);
int fuzz_sandbox_rename(const char* from, const char* to);

#endif
