/*
 * Applies command-line switches to the file policy and the VM ceiling, and remembers document
 * failures. The ceiling comes from a separate pass over argv; defines and strings arrive one by
 * one. The failure flag is never cleared here, so a later success cannot hide an earlier failure.
 */
#include "app/run_policy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/yv_main.h"
#include "interp/op_registry.h"
#include "interp/vm_arena.h"
#include "platform/file_policy.h"

namespace {

bool document_failed = false;

// Comparing lengths first keeps memcmp within both strings; name needs no terminating null.
bool is_name(const char* name, size_t length, const char* expected) {
  return std::strlen(expected) == length && std::memcmp(name, expected, length) == 0;
}

[[noreturn]] void bad_ceiling(const char* arg) {
  std::printf("%s: MAXVM must be a number of bytes up to %zu\n", arg, vm_max_ceiling);
  yv_exit(yv_exit_startup);
}

// -> : the document being run has failed (an error ended its run, or it
// could not be opened).
int zrunfailed(ref*) {
  document_failed = true;
  return 0;
}

}  // namespace

size_t run_policy_vm_ceiling(int argc, char** argv) {
  static const char prefix[] = "MAXVM=";
  size_t ceiling = vm_default_ceiling;
  for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-' || (arg[1] != 'd' && arg[1] != 'D') ||
        std::strncmp(arg + 2, prefix, sizeof prefix - 1) != 0)
      continue;
    const char* digits = arg + 2 + sizeof prefix - 1;
    char* end;
    // strtoull reports overflow only through errno, so a stale value must be cleared first.
    errno = 0;
    unsigned long long n = std::strtoull(digits, &end, 10);
    // An empty value leaves end at digits, and "64k" leaves it at "k"; strtoull would accept a
    // leading minus and wrap it.
    if (end == digits || *end || errno || digits[0] == '-' || n > vm_max_ceiling) bad_ceiling(arg);
    ceiling = static_cast<size_t>(n);
  }
  return ceiling;
}

void run_policy_define(const char* name, size_t length) {
  if (is_name(name, length, "UNRESTRICTED")) file_policy_set_restricted(false);
}

void run_policy_string(const char* name, size_t length, const char* value) {
  if (is_name(name, length, "READPATH")) file_policy_allow_dirs(value, file_read);
  if (is_name(name, length, "WRITEPATH")) file_policy_allow_dirs(value, file_write);
}

bool run_policy_document_failed() { return document_failed; }

// Without extern, a namespace-scope const array has internal linkage and the operator table list
// could not link to it.
extern const op_def run_status_ops[] = {
    {"0.runfailed", zrunfailed},
    op_table_end(),
};
