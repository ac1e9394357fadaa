/*
 * Keeps one directory in a static buffer and rewrites file names into it before they reach the C
 * library. The open, remove and rename wrappers all map their names through fuzz_sandbox_path, and
 * its code selects the path it built, the name as given, or a failure without a system call. An
 * empty buffer means that no directory is set.
 */
#include "platform/fuzz_sandbox.h"

#ifdef YV_FUZZ

#include <cstring>

namespace {

char sandbox[fuzz_sandbox_path_max];

bool refused(const char* name) {
  return std::strchr(name, '/') || std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

}  // namespace

void fuzz_sandbox_set(const char* dir) {
  sandbox[0] = 0;
  if (dir && std::strlen(dir) + 2 < sizeof sandbox) std::strcpy(sandbox, dir);
}

const char* fuzz_sandbox_dir() { return sandbox[0] ? sandbox : nullptr; }

int fuzz_sandbox_path(const char* name, char* out) {
  if (!sandbox[0]) return 0;
  if (refused(name)) return -1;
  size_t dir = std::strlen(sandbox);
  size_t length = std::strlen(name);
  // The sum counts the "/", and >= keeps a byte for the terminating zero: a 10-byte directory
  // takes names of up to 1012 bytes.
  if (dir + 1 + length >= fuzz_sandbox_path_max) return -1;
  std::memcpy(out, sandbox, dir);
  out[dir] = '/';
  std::memcpy(out + dir + 1, name, length + 1);
  return 1;
}

FILE* fuzz_sandbox_fopen(const char* name, const char* mode) {
  char path[fuzz_sandbox_path_max];
  int code = fuzz_sandbox_path(name, path);
  if (code < 0) return nullptr;
  return std::fopen(code ? path : name, mode);
}

int fuzz_sandbox_remove(const char* name) {
  char path[fuzz_sandbox_path_max];
  int code = fuzz_sandbox_path(name, path);
  if (code < 0) return -1;
  return std::remove(code ? path : name);
}

int fuzz_sandbox_rename(const char* from, const char* to) {
  char from_path[fuzz_sandbox_path_max], to_path[fuzz_sandbox_path_max];
  int from_code = fuzz_sandbox_path(from, from_path);
  int to_code = fuzz_sandbox_path(to, to_path);
  if (from_code < 0 || to_code < 0) return -1;
  return std::rename(from_code ? from_path : from, to_code ? to_path : to);
}

#endif
