// Where printed and converted pages go: the output stream that printers and
// page-image devices write through, passing every byte unchanged.
//
// The destination is the name given with -sOUTPUTFILE: a file, where "%d"
// (with an optional width and zero flag, as in "%03d") is replaced by the
// page number, giving one file per page; "-" for standard output; "|COMMAND"
// for a pipe into a command. Without %d every page goes to the one stream,
// which stays open until the device closes it. A file that fails while a
// page is written is removed, so no partial file is left behind.
#pragma once

#include <cstdio>

// The -sOUTPUTFILE name (copied), or null for none.
void output_stream_set_name(const char* name);
const char* output_stream_name();

struct output_stream {
  FILE* file;        // open while a page is being written
  bool per_page;     // the name holds %d: one file per page
  bool is_pipe;      // "|COMMAND"
  bool is_stdout;    // "-"
  bool failed;       // the page failed: a file is removed at close
  bool write_error;  // because the output could not be written (said at close)
  char path[1024];   // the file name of the current page, or the command of a pipe
};

// Opens (or keeps open) the stream for page number page (from 1). fallback
// is the name used without -sOUTPUTFILE (null: none, which fails). 0, or -1
// with a one-line message naming the output on standard error.
int output_stream_begin_page(output_stream* out, int page, const char* fallback);
// Ends the page: flushes, and closes a per-page file. 0, or -1 when the
// page failed: with a one-line message when the output could not be
// written (a page abandoned by its device has had its own); a failed file
// is removed.
int output_stream_end_page(output_stream* out);
// Closes whatever is still open (the single file or the pipe). 0 or -1.
int output_stream_close(output_stream* out);

// The name with its first %d (or %0Nd) replaced by page; false when the
// result does not fit.
bool output_stream_expand(const char* name, int page, char* out, unsigned size);
