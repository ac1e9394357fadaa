/*
 * Keeps the output name in one place and runs an output_stream through its life: begin a page, let
 * the caller write to the open file, end the page, close. Beginning picks standard output, a pipe
 * or a file from the name; ending checks for errors and closes a per-page or failed stream, while
 * a shared one stays open for the next page. Closing reports its result as 0 or -1 and leaves the
 * file pointer null, which is how the other calls know that nothing is open.
 */
#include "devices/output_stream.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string output_name;
bool has_output_name = false;

void report(const char* what, const char* name) { std::fprintf(stderr, "yv: %s %s\n", what, name); }

// Finds the first %d or %0Nd / %Nd: its start and length, or false.
bool find_page_field(const char* name, size_t* start, size_t* length) {
  for (const char* p = std::strchr(name, '%'); p; p = std::strchr(p + 1, '%')) {
    const char* q = p + 1;
    while (*q >= '0' && *q <= '9') ++q;
    // At most three digits, so the field is five characters at most and fits the 8-byte buffer of
    // output_stream_expand. A % that starts no field is passed over and the search goes on.
    if (*q == 'd' && q - p <= 4) {
      *start = static_cast<size_t>(p - name);
      *length = static_cast<size_t>(q + 1 - p);
      return true;
    }
  }
  return false;
}

int open_file(output_stream* out, int page, const char* name) {
  if (!output_stream_expand(name, page, out->path, sizeof out->path)) {
    report("output file name too long:", name);
    return -1;
  }
  out->file = std::fopen(out->path, "wb");
  if (!out->file) {
    report("cannot create the output file", out->path);
    return -1;
  }
  return 0;
}

int open_stream(output_stream* out, int page, const char* name) {
  out->is_stdout = std::strcmp(name, "-") == 0;
  out->is_pipe = name[0] == '|';
  size_t start, length;
  // A %d inside a pipe command is left as it is, since the command runs once for all pages.
  out->per_page = !out->is_stdout && !out->is_pipe && find_page_field(name, &start, &length);
  out->failed = out->write_error = false;
  if (out->is_stdout) {
    std::fflush(stdout);
    out->file = stdout;
    return 0;
  }
  if (out->is_pipe) {
    std::snprintf(out->path, sizeof out->path, "%s", name + 1);  // for messages
    std::fflush(nullptr);
    out->file = popen(name + 1, "w");
    if (!out->file) report("cannot start the output command", name + 1);
    return out->file ? 0 : -1;
  }
  return open_file(out, page, name);
}

// Closes the current file; a failed or short file is removed.
int finish_file(output_stream* out) {
  FILE* f = out->file;
  out->file = nullptr;
  if (out->is_stdout) {
    if (std::fflush(f) != 0) out->write_error = true;
    if (out->write_error) std::fprintf(stderr, "yv: cannot write the output to standard output\n");
    return out->failed || out->write_error ? -1 : 0;
  }
  if (out->is_pipe) {
    // Waits for the command to end; its non-zero status fails the output even when every write
    // succeeded.
    int status = pclose(f);
    if (status != 0 && !out->failed) {
      report("the output command failed:", out->path);
    } else if (out->write_error) {
      report("cannot write to the output command", out->path);
    }
    return status == 0 && !out->failed ? 0 : -1;
  }
  // Closing writes out what is still buffered, so it can be the first call to fail.
  if (std::fclose(f) != 0) out->write_error = true;
  bool ok = !out->failed && !out->write_error;
  if (!ok) {
    if (out->write_error) report("cannot write the output file", out->path);
    // Only a regular file is a partial page; a device such as /dev/full
    // or a named pipe is left alone.
    struct stat st;
    if (stat(out->path, &st) == 0 && S_ISREG(st.st_mode)) std::remove(out->path);
  }
  return ok ? 0 : -1;
}

}  // namespace

void output_stream_set_name(const char* name) {
  has_output_name = name != nullptr;
  output_name = name ? name : "";
}

const char* output_stream_name() { return has_output_name ? output_name.c_str() : nullptr; }

// With "out-%03d.png" and page 7, the field "%03d" starts at 4 and becomes "007", giving
// "out-007.png". Only the field serves as a format; any other % stays literal.
bool output_stream_expand(const char* name, int page, char* out, unsigned size) {
  size_t start, length;
  std::string result(name);
  if (find_page_field(name, &start, &length)) {
    char field[8], number[32];
    std::memcpy(field, name + start, length);
    field[length] = 0;
    std::snprintf(number, sizeof number, field, page);
    result.replace(start, length, number);
  }
  if (result.size() + 1 > size) return false;
  std::memcpy(out, result.c_str(), result.size() + 1);
  return true;
}

int output_stream_begin_page(output_stream* out, int page, const char* fallback) {
  if (out->file) return 0;  // the one stream of every page
  const char* name = has_output_name ? output_name.c_str() : fallback;
  if (!name) {
    std::fprintf(stderr, "yv: no output file: name one with -sOUTPUTFILE=NAME\n");
    return -1;
  }
  return open_stream(out, page, name);
}

int output_stream_end_page(output_stream* out) {
  if (!out->file) return -1;
  // ferror catches writes that failed earlier in the page, the flush those still buffered.
  if (std::ferror(out->file) || std::fflush(out->file) != 0) out->failed = out->write_error = true;
  if (out->per_page || out->failed) return finish_file(out);
  return 0;
}

int output_stream_close(output_stream* out) { return out->file ? finish_file(out) : 0; }
