// The POSIX platform layer.
//
// File enumeration lists the directory named by the pattern's directory part
// (everything up to its last "/", or the current directory) and hands back
// the bare names of the ordinary files whose names match the file part. The
// directory is read whole and closed when the enumeration starts: a loop
// that stops half-way (exit, stop, an error) holds no directory handle,
// only the memory of its names. The enumeration closes itself at the end.
#include "platform/platform.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "interp/obj_util.h"
#include "platform/file_policy.h"
#include "platform/fuzz_sandbox.h"

namespace {

// ---- numeric exception ---------------------------------------------------------
// The handler may only use async-signal-safe calls: write(2) and _exit(2).

void write_text(const char* text) {
  ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
  (void)ignored;
}

void write_hex(unsigned long v) {
  char digits[2 + 2 * sizeof v + 1];
  char* p = digits + sizeof digits;
  *--p = 0;
  do {
    *--p = "0123456789abcdef"[v & 15];
    v >>= 4;
  } while (v);
  *--p = 'x';
  *--p = '0';
  write_text(p);
}

const char* fpe_cause(int code) {
  switch (code) {
    case FPE_INTDIV:
      return "integer divide by zero";
    case FPE_INTOVF:
      return "integer overflow";
    case FPE_FLTDIV:
      return "floating-point divide by zero";
    case FPE_FLTOVF:
      return "floating-point overflow";
    case FPE_FLTUND:
      return "floating-point underflow";
    case FPE_FLTRES:
      return "floating-point inexact result";
    case FPE_FLTINV:
      return "invalid floating-point operation";
    case FPE_FLTSUB:
      return "subscript out of range";
    default:
      return "unknown cause";
  }
}

void numeric_exception(int, siginfo_t* info, void*) {
  write_text("Numeric exception:\n");
  write_text(fpe_cause(info->si_code));
  write_text(" at address ");
  write_hex(reinterpret_cast<unsigned long>(info->si_addr));
  write_text("\n");
  _exit(1);
}

// ---- file enumeration ----------------------------------------------------------

bool is_ordinary_file(DIR* dir, const dirent* entry) {
  if (entry->d_type == DT_REG) return true;
  if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) return false;
  struct stat st;
  return fstatat(dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Found names, in the order the directory gave them: each a length byte
// and the bytes, in blocks linked in order.
constexpr unsigned name_block_bytes = 4000;

struct name_block {
  name_block* next;
  unsigned used;
  uint8_t bytes[name_block_bytes];
};

struct yp_file_enum {
  name_block* first;
  name_block* last;
  name_block* reading;  // the block of the next name, or null at the end
  unsigned read_at;
  yp_allocate_proc allocate;
  yp_release_proc release;
};

void platform_init() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = numeric_exception;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  sigaction(SIGFPE, &action, nullptr);
}

long platform_day_count(int year, int month, int day) {
  static const int days_before_month[13] = {0,   0,   31,  59,  90,  120, 151,
                                            181, 212, 243, 273, 304, 334};
  long days = year * 365L + year / 4 + days_before_month[month] + day;
  if (month <= 2 && year % 4 == 0) --days;
  return days;
}

void platform_time(long* days, long* milliseconds) {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  tm local;
  localtime_r(&now.tv_sec, &local);
  *days = platform_day_count(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
  *milliseconds =
      ((local.tm_hour * 60L + local.tm_min) * 60 + local.tm_sec) * 1000L + now.tv_nsec / 1000000;
}

bool platform_is_absolute(const char* name, unsigned length) {
  return length > 0 && name[0] == '/';
}

const char* platform_dir_separator(const char* directory, unsigned length) {
  // An empty directory stands for the current one: joining it with "/"
  // would name a file at the root instead.
  if (length == 0 || directory[length - 1] == '/') return "";
  return "/";
}

FILE* platform_fopen(const char* name, const char* mode) {
#ifdef YV_FUZZ
  return fuzz_sandbox_fopen(name, mode);
#else
  return std::fopen(name, mode);
#endif
}

namespace {

file_policy_access access_of(const char* mode) { return mode[0] == 'r' ? file_read : file_write; }

// The fuzz build judges the scratch-directory path a name stands for; a
// name the confinement refuses opens nothing anyway.
bool may_open(const char* name, const char* mode) {
#ifdef YV_FUZZ
  char path[fuzz_sandbox_path_max];
  int code = fuzz_sandbox_path(name, path);
  if (code < 0) return true;
  if (code > 0) return file_policy_may_open(path, access_of(mode));
#endif
  return file_policy_may_open(name, access_of(mode));
}

bool may_look_up_as_given(const char* name, unsigned length) {
#ifdef YV_FUZZ
  if (fuzz_sandbox_dir()) return true;  // the scratch directory is all there is
#endif
  return file_policy_may_look_up_as_given(std::string(name, length).c_str());
}

bool may_change(const char* name) {
#ifdef YV_FUZZ
  char path[fuzz_sandbox_path_max];
  int code = fuzz_sandbox_path(name, path);
  if (code < 0) return true;
  if (code > 0) return file_policy_may_change(path);
#endif
  return file_policy_may_change(name);
}

}  // namespace

const file_system platform_file_system = {may_open, may_look_up_as_given, platform_fopen,
                                          platform_is_absolute, platform_dir_separator};

int platform_remove(const char* name) {
  if (!may_change(name)) return platform_refused;
#ifdef YV_FUZZ
  return fuzz_sandbox_remove(name) == 0 ? 0 : -1;
#else
  return std::remove(name) == 0 ? 0 : -1;
#endif
}

int platform_rename(const char* from, const char* to) {
  if (!may_change(from) || !may_change(to)) return platform_refused;
#ifdef YV_FUZZ
  return fuzz_sandbox_rename(from, to) == 0 ? 0 : -1;
#else
  return std::rename(from, to) == 0 ? 0 : -1;
#endif
}

bool platform_may_list(const char* dir, unsigned length) {
#ifdef YV_FUZZ
  // Confined listings read the scratch directory or nothing.
  if (const char* sandbox = fuzz_sandbox_dir())
    return length != 0 ||
           file_policy_may_list(sandbox, static_cast<unsigned>(std::strlen(sandbox)));
#endif
  return file_policy_may_list(dir, length);
}

const char* platform_getenv(const char* name) { return std::getenv(name); }

namespace {

DIR* open_pattern_directory(char* pattern, unsigned name_start) {
  DIR* dir;
  if (name_start == 0) {
    dir = opendir(".");
  } else {
    // Cut the pattern at its last "/" for the call ("/" alone names the root).
    unsigned cut = name_start > 1 ? name_start - 1 : name_start;
    char saved = pattern[cut];
    pattern[cut] = 0;
    dir = opendir(pattern);
    pattern[cut] = saved;
  }
#ifdef YV_FUZZ
  // Confined: the bare names of the scratch directory, nothing else.
  if (fuzz_sandbox_dir()) {
    if (dir) closedir(dir);
    dir = name_start == 0 ? opendir(fuzz_sandbox_dir()) : nullptr;
  }
#endif
  return dir;
}

bool keep_name(yp_file_enum* e, const char* name, unsigned length) {
  if (!e->last || e->last->used + 1 + length > name_block_bytes) {
    auto* b = static_cast<name_block*>(e->allocate(1, sizeof(name_block), "yp_enumerate_files"));
    if (!b) return false;
    b->next = nullptr;
    b->used = 0;
    (e->last ? e->last->next : e->first) = b;
    e->last = b;
  }
  name_block* b = e->last;
  b->bytes[b->used] = static_cast<uint8_t>(length);
  std::memcpy(b->bytes + b->used + 1, name, length);
  b->used += 1 + length;
  return true;
}

// Keeps the names of the directory's ordinary files that match file_part.
bool list_directory(yp_file_enum* e, DIR* dir, const uint8_t* file_part, unsigned length) {
  while (const dirent* entry = readdir(dir)) {
    unsigned n = static_cast<unsigned>(std::strlen(entry->d_name));
    if (n > 255 ||
        !string_match(reinterpret_cast<const uint8_t*>(entry->d_name), n, file_part, length) ||
        !is_ordinary_file(dir, entry))
      continue;
    if (!keep_name(e, entry->d_name, n)) return false;
  }
  return true;
}

}  // namespace

yp_file_enum* yp_enumerate_files(const char* pattern, unsigned length, yp_allocate_proc allocate,
                                 yp_release_proc release) {
  auto* e = static_cast<yp_file_enum*>(allocate(1, sizeof(yp_file_enum), "yp_enumerate_files"));
  if (!e) return nullptr;
  *e = {nullptr, nullptr, nullptr, 0, allocate, release};
  auto* copy = static_cast<char*>(allocate(length + 1, 1, "yp_enumerate_files(pattern)"));
  if (!copy) {
    yp_enumerate_files_close(e);
    return nullptr;
  }
  std::memcpy(copy, pattern, length);
  copy[length] = 0;
  unsigned start = length;
  while (start > 0 && copy[start - 1] != '/') --start;
  bool listed = true;
  if (DIR* dir = open_pattern_directory(copy, start)) {
    listed = list_directory(e, dir, reinterpret_cast<const uint8_t*>(copy + start), length - start);
    closedir(dir);
  }
  release(copy, length + 1, 1, "yp_enumerate_files(pattern)");
  if (!listed) {
    yp_enumerate_files_close(e);
    return nullptr;
  }
  e->reading = e->first;
  return e;
}

int yp_enumerate_files_next(yp_file_enum* e, char* buffer, unsigned size) {
  if (e->reading && e->read_at == e->reading->used) {
    e->reading = e->reading->next;
    e->read_at = 0;
  }
  if (!e->reading) {
    yp_enumerate_files_close(e);
    return -1;
  }
  const uint8_t* name = e->reading->bytes + e->read_at;
  unsigned n = name[0];
  if (n > size) return static_cast<int>(size + 1);
  std::memcpy(buffer, name + 1, n);
  e->read_at += 1 + n;
  return static_cast<int>(n);
}

void yp_enumerate_files_close(yp_file_enum* e) {
  for (name_block* b = e->first; b;) {
    name_block* next = b->next;
    e->release(b, 1, sizeof(name_block), "yp_enumerate_files_close");
    b = next;
  }
  e->release(e, 1, sizeof(yp_file_enum), "yp_enumerate_files_close");
}
