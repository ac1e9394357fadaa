#include "tests/support/scratch.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

std::string process_dir;
pid_t process_owner = 0;

// Forked children that end with exit() must not remove their parent's files.
void remove_process_dir() {
  if (getpid() == process_owner && !process_dir.empty()) remove_tree(process_dir);
}

int remove_entry(const char* path, const struct stat*, int, FTW*) { return std::remove(path); }

std::string scratch_root() {
  for (const char* var : {"YV_TEST_SCRATCH", "TMPDIR"}) {
    const char* dir = std::getenv(var);
    if (dir && *dir) {
      mkdir(dir, 0755);  // a test started by hand may name one not made yet
      return dir;
    }
  }
  return "/tmp";
}

std::string make_unique_dir(const std::string& parent, const char* stem) {
  std::string tmpl = parent + "/" + stem + "XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror(tmpl.c_str());
    std::abort();  // no test can run without somewhere to write
  }
  return tmpl;
}

}  // namespace

bool remove_tree(const std::string& path) {
  return nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

std::string scratch_dir() {
  if (process_dir.empty()) {
    process_dir = make_unique_dir(scratch_root(), "yv_test_");
    process_owner = getpid();
    std::atexit(remove_process_dir);
  }
  return process_dir;
}

std::string scratch_file(const std::string& name, const std::string& text) {
  std::string path = scratch_dir() + "/" + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

std::string scratch_subdir() { return make_unique_dir(scratch_dir(), "d"); }
