// Disk files, the standard streams and the special file names: the stream
// records that the file operators hand out.
//
// A file ref's value is the arena offset of its stream record. Records of
// disk files are linked on open_file_list, newest first, until they are
// closed. A closed record is cleared (stream_set_closed) but never given
// back for reuse while the VM lives, so a file ref kept after closefile
// still finds a closed stream and not another file's record.
#pragma once

#include <cstdint>
#include <cstdio>

#include "interp/ref.h"
#include "interp/stream.h"

constexpr unsigned file_buffer_size = 512;
constexpr unsigned file_name_max = 511;
constexpr unsigned lineedit_buffer_size = 160;

// Open states (stream::open_state).
constexpr int16_t file_kind_standard = 0;
constexpr int16_t file_kind_disk = 1;
constexpr int16_t file_kind_lineedit = -1;

struct file_streams_state {
  stream* open_file_list;  // disk files, newest first
  stream* std_in;          // the three standard streams (records in VM)
  stream* std_out;
  stream* std_err;
  stream* invalid_file_stream;     // currentfile when no file is executed
  const char* const* search_path;  // null-ended, owned by the main program
  uint8_t stdin_buffer[1];         // unbuffered: nothing is read ahead
  uint8_t stdout_buffer[128];
  uint8_t stderr_buffer[128];
  uint8_t lineedit_buffer[lineedit_buffer_size];
};
extern file_streams_state file_streams;

// What the file layer asks of the operating system: whether a terminated
// name may be opened with "rb" or "wb" (the program's file-access policy),
// opening it, and the file-name rules. The program installs the platform's
// before the interpreter starts.
struct file_system {
  bool (*may_open)(const char* name, const char* mode);
  // Whether a library lookup tries a name that is not absolute as it is
  // given (in the current directory) before the search path.
  bool (*may_look_up_as_given)(const char* name, unsigned length);
  FILE* (*open)(const char* name, const char* mode);
  bool (*is_absolute)(const char* name, unsigned length);
  const char* (*dir_separator)(const char* directory, unsigned length);
};
void file_set_system(const file_system* system);

// Reads one line typed at a terminal into line (at most size bytes, no
// terminator): 0 with *count set, or rangecheck for a longer line. The
// program installs one when a person types at the executive; without one,
// %lineedit and %statementedit read standard input.
using line_reader_proc = int (*)(uint8_t* line, unsigned size, unsigned* count);
void file_set_line_reader(line_reader_proc reader);
// Without a line reader: called before %lineedit and %statementedit read a
// line while nothing read from standard input is held back, and returns
// when input is there (the program serves its window meanwhile).
using input_wait_proc = void (*)();
void file_set_input_wait(input_wait_proc wait);

// Sets up the standard streams and the invalid file, and empties the
// open-file list (the file family's init procedure calls it).
void file_stream_init();

// Opens a disk file with mode "r" or "w". A null name makes a listed
// reading record with a buffer and no file behind it, at its end of data.
// 0, limitcheck (name over 511 characters), VMerror, invalidfileaccess (the
// policy refuses the name; nothing is touched) or undefinedfilename.
int file_open(const char* name, unsigned length, const char* mode, ref* out);
// The record and buffer of file_open without a name, made a decrypting
// stream over source with the given key (type1decryptfile). Running a
// stream constructor on a listed record would unlink it; this does not.
// 0 or VMerror.
int file_open_decrypt(stream* source, uint16_t key, ref* out);
// Closes a stream according to its kind; standard streams stay open.
// 0 or ioerror (the file then stays open and listed).
int file_close(stream* s);

// The library search path: entries of directories separated by ";" or ":".
// The array must outlive its use; the main program rebuilds it after -I.
void lib_set_search_path(const char* const* entries);
// Opens name for reading as given (for a relative name, when the system
// allows that), or else (when it is not absolute) in each directory of the
// search path. 0 or the error of the last attempt.
int lib_file_open(const char* name, unsigned length, ref* out);
// Whether the file lib_file_open would open as name (a C text) has the
// text of the pre-scanned form the program carries for that name. Makes
// nothing in VM.
bool lib_file_has_prescanned_form(const char* name);

// "%stdin", "%stdout", "%stderr", "%lineedit", "%statementedit" opened with
// access 'r' or 'w': 0 with the file in out, 1 when name is not one of them,
// invalidaccess for the wrong access, rangecheck for an over-long line,
// VMerror.
int special_file_open(const char* name, unsigned length, char access, ref* out);

// The topmost executable file on the execution stack, or null.
ref* find_current_file();

// A file ref over s, with read or write access by the stream's direction.
void make_file_ref(stream* s, ref* out);

// Writes out what the %stdout and %stderr streams hold.
void stream_flush_stdout();
