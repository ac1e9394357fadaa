/*
 * Makes a uniquely named file, wraps its descriptor in a stream and drops the name.
 */
#include "devices/scratch_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

int prn_open_scratch(char* name, unsigned name_size, FILE** out) {
  *out = nullptr;
  const char* dir = std::getenv("TMPDIR");
  if (!dir || !*dir) dir = "/tmp";
  int n = std::snprintf(name, name_size, "%s/yv_clist_XXXXXX", dir);
  // snprintf returns the length it needed: n equal to name_size already means the last X was cut
  // off.
  if (n < 0 || static_cast<unsigned>(n) >= name_size) {
    std::fprintf(stderr, "yv: could not open the scratch file in %s: name too long.\n", dir);
    return -1;
  }
  int fd = mkostemp(name, O_CLOEXEC);
  FILE* f = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
  if (!f) {
    std::fprintf(stderr, "yv: could not open the scratch file %s: %s.\n", name,
                 std::strerror(errno));
    // Only fdopen failed here, so no stream owns fd; cleanup follows the message because it may
    // change errno.
    if (fd >= 0) {
      close(fd);
      unlink(name);
    }
    return -1;
  }
  unlink(name);
  *out = f;
  return 0;
}
