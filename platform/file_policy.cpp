#include "platform/file_policy.h"

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct policy_state {
  bool restricted = true;
  std::vector<std::string> read_files;  // resolved paths
  std::vector<std::string> read_dirs;
  std::vector<std::string> write_dirs;
};
policy_state policy;

bool resolve(const char* name, std::string* out) {
  char* path = realpath(name, nullptr);
  if (!path) return false;
  *out = path;
  std::free(path);
  return true;
}

// The directory entry a name stands for: its parent resolved, its last
// component as written. Names that end in "." or ".." have none.
bool resolve_entry(const char* name, std::string* out) {
  std::string s(name);
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  size_t slash = s.find_last_of('/');
  std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : s.substr(0, slash);
  std::string base = slash == std::string::npos ? s : s.substr(slash + 1);
  if (base.empty() || base == "." || base == "..") return false;
  std::string dir;
  if (!resolve(parent.c_str(), &dir)) return false;
  *out = dir == "/" ? "/" + base : dir + "/" + base;
  return true;
}

// The file an open reaches: the name resolved, or, for a name that does
// not exist at all, the entry it would create. A name that exists but does
// not resolve (a dangling or looping link) reaches nothing allowed: writing
// through it would create the link's target wherever that is.
bool resolve_target(const char* name, std::string* out) {
  if (resolve(name, out)) return true;
  struct stat st;
  if (lstat(name, &st) == 0) return false;
  return resolve_entry(name, out);
}

bool is_under(const std::string& path, const std::string& dir) {
  if (dir == "/") return path.size() > 1 && path[0] == '/';
  return path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
         path[dir.size()] == '/';
}

bool under_any(const std::string& path, const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs)
    if (is_under(path, d)) return true;
  return false;
}

void add_resolved(const char* name, std::vector<std::string>* list) {
  std::string path;
  if (resolve(name, &path)) list->push_back(path);
}

}  // namespace

void file_policy_set_restricted(bool restricted) { policy.restricted = restricted; }
bool file_policy_restricted() { return policy.restricted; }

// A named file that does not exist is kept as the entry it would be, so
// that running it reports a missing file and not a refusal.
void file_policy_allow_read_file(const char* name) {
  std::string path;
  if (resolve_target(name, &path)) policy.read_files.push_back(path);
}
void file_policy_allow_read_dir(const char* dir) { add_resolved(dir, &policy.read_dirs); }
void file_policy_allow_write_dir(const char* dir) { add_resolved(dir, &policy.write_dirs); }

void file_policy_allow_dirs(const char* list, file_policy_access access) {
  std::string text(list);
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(";:", start);
    if (end == std::string::npos) end = text.size();
    std::string dir = text.substr(start, end - start);
    if (!dir.empty()) {
      if (access == file_write)
        file_policy_allow_write_dir(dir.c_str());
      else
        file_policy_allow_read_dir(dir.c_str());
    }
    start = end + 1;
  }
}

void file_policy_reset() { policy = policy_state{}; }

bool file_policy_may_open(const char* name, file_policy_access access) {
  if (!policy.restricted) return true;
  std::string path;
  if (!resolve_target(name, &path)) return false;
  if (under_any(path, policy.write_dirs)) return true;
  if (access == file_write) return false;
  for (const std::string& f : policy.read_files)
    if (path == f) return true;
  return under_any(path, policy.read_dirs);
}

bool file_policy_may_look_up_as_given(const char* name) {
  if (!policy.restricted) return true;
  std::string path;
  if (!resolve_target(name, &path)) return false;
  for (const std::string& f : policy.read_files)
    if (path == f) return true;
  return false;
}

bool file_policy_may_change(const char* name) {
  if (!policy.restricted) return true;
  std::string path;
  return resolve_entry(name, &path) && under_any(path, policy.write_dirs);
}

bool file_policy_may_list(const char* dir, unsigned length) {
  if (!policy.restricted) return true;
  std::string name = length ? std::string(dir, length) : std::string(".");
  std::string path;
  if (!resolve(name.c_str(), &path)) return false;
  for (const std::string& d : policy.write_dirs)
    if (path == d || is_under(path, d)) return true;
  return false;
}
