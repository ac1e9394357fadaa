#include "interp/file_open.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/save.h"
#include "interp/scan_prescanned.h"
#include "interp/stacks.h"
#include "interp/vm_arena.h"

file_streams_state file_streams;

namespace {

file_streams_state& fs = file_streams;
const file_system* os;  // installed by the program before any file is opened
line_reader_proc line_reader;
input_wait_proc input_wait;

// Stream records live outside the save levels and are never given back: a
// file ref may outlive its file (closefile, or a restore that closed it), and
// must then still find a closed record, not reclaimed memory.
stream* new_record(const char* client) {
  auto* s = static_cast<stream*>(vm_arena_alloc(1, sizeof(stream), client));
  if (s) stream_set_closed(s);
  return s;
}

// Only for a record no ref has seen yet.
void drop_record(stream* s, const char* client) { vm_arena_free(s, 1, sizeof(stream), client); }

void link_open(stream* s) {
  s->prev_open = nullptr;
  s->next_open = fs.open_file_list;
  if (fs.open_file_list) fs.open_file_list->prev_open = s;
  fs.open_file_list = s;
}

void unlink_open(stream* s) {
  if (s->prev_open)
    s->prev_open->next_open = s->next_open;
  else if (fs.open_file_list == s)
    fs.open_file_list = s->next_open;
  if (s->next_open) s->next_open->prev_open = s->prev_open;
  s->prev_open = s->next_open = nullptr;
}

// The name as a C text in the buffer; a NUL inside it could only name some
// other file, so such a name exists nowhere. 0 with the file, or the error.
int open_named(const char* name, unsigned length, const char* mode, uint8_t* buffer, FILE** out) {
  if (std::memchr(name, '\0', length)) return e_undefinedfilename;
  std::memcpy(buffer, name, length);
  buffer[length] = '\0';
  const char* text = reinterpret_cast<const char*>(buffer);
  const char* os_mode = mode[0] == 'w' ? "wb" : "rb";
  if (!os->may_open(text, os_mode)) return e_invalidfileaccess;
  *out = os->open(text, os_mode);
  return *out ? 0 : e_undefinedfilename;
}

// ---- special file names ----------------------------------------------------------

enum special_kind { special_stdin, special_stdout, special_stderr, special_lineedit };

struct special_file {
  const char* name;
  char access;
  special_kind kind;
};

const special_file special_file_table[] = {
    {"%stdin", 'r', special_stdin},
    {"%stdout", 'w', special_stdout},
    {"%stderr", 'w', special_stderr},
    {"%lineedit", 'r', special_lineedit},
    {"%statementedit", 'r', special_lineedit},
};

const special_file* find_special(const char* name, unsigned length) {
  for (const special_file& f : special_file_table)
    if (std::strlen(f.name) == length && std::memcmp(f.name, name, length) == 0) return &f;
  return nullptr;
}

int open_lineedit(ref* out) {
  stream* s = new_record("file_open(stream)");
  if (!s) return e_VMerror;
  unsigned count = 0;
  int code = 0;
  if (line_reader) {
    code = line_reader(fs.lineedit_buffer, lineedit_buffer_size, &count);
    if (code >= 0) stream_open_edited_line(s, fs.lineedit_buffer, count);
  } else {
    if (input_wait && fs.std_in->position >= fs.std_in->limit) input_wait();
    code = stream_open_lineedit(s, fs.std_in, fs.lineedit_buffer, lineedit_buffer_size);
  }
  if (code < 0) {
    drop_record(s, "file_open(stream)");
    return code;
  }
  make_file_ref(s, out);
  return 0;
}

// ---- library search path -----------------------------------------------------------

// How the search tries a path (not terminated): 0 when it is the file, and
// the search ends; else the error.
using path_attempt = int (*)(const char* path, unsigned length, void* context);

// Tries dir + separator + name; limitcheck when the result is too long.
int try_in_directory(const char* dir, unsigned dir_length, const char* name, unsigned length,
                     path_attempt attempt, void* context) {
  char path[file_name_max + 1];
  const char* sep = os->dir_separator(dir, dir_length);
  unsigned sep_length = static_cast<unsigned>(std::strlen(sep));
  unsigned total = dir_length + sep_length + length;
  if (total > file_name_max) return e_limitcheck;
  std::memcpy(path, dir, dir_length);
  std::memcpy(path + dir_length, sep, sep_length);
  std::memcpy(path + dir_length + sep_length, name, length);
  return attempt(path, total, context);
}

bool is_path_separator(char c) { return c == ';' || c == ':'; }

// Every directory of one entry in turn; code keeps the last attempt's error.
int try_entry(const char* entry, const char* name, unsigned length, path_attempt attempt,
              void* context, int* code) {
  const char* dir = entry;
  for (;;) {
    const char* end = dir;
    while (*end && !is_path_separator(*end)) ++end;
    *code = try_in_directory(dir, static_cast<unsigned>(end - dir), name, length, attempt, context);
    if (*code == 0) return 0;
    if (!*end) return *code;
    dir = end + 1;
  }
}

// ---- disk-file records ------------------------------------------------------------

// A disk-file record with its buffer; VMerror leaves nothing allocated.
int new_disk_record(stream** out) {
  stream* s = new_record("file_open(stream)");
  if (!s) return e_VMerror;
  auto* buffer = static_cast<uint8_t*>(alloc_get(file_buffer_size, 1, "file_open(buffer)"));
  if (!buffer) {
    drop_record(s, "file_open(stream)");
    return e_VMerror;
  }
  s->buffer = buffer;
  *out = s;
  return 0;
}

void drop_disk_record(stream* s) {
  alloc_free(s->buffer, file_buffer_size, 1, "file_open(buffer)");
  drop_record(s, "file_open(stream)");
}

// Called once the record is a stream of its own kind: lists it as closable.
void register_disk_record(stream* s, ref* out) {
  s->open_state = file_kind_disk;
  link_open(s);
  make_file_ref(s, out);
}

}  // namespace

namespace {

// Restore closes the files opened since the save, newest first; their
// buffers go back with the rest of the memory of those levels.
void close_files_since_save(const save_record* save) {
  while (fs.open_file_list && alloc_is_newer(fs.open_file_list->buffer, save)) {
    stream* s = fs.open_file_list;
    s->procs->close(s);
    unlink_open(s);
    stream_set_closed(s);
  }
}

}  // namespace

void file_stream_init() {
  alloc_add_restore_hook(close_files_since_save);
  fs.open_file_list = nullptr;
  fs.std_in = new_record("file_stream_init");
  fs.std_out = new_record("file_stream_init");
  fs.std_err = new_record("file_stream_init");
  fs.invalid_file_stream = new_record("file_stream_init");
  if (!fs.std_in || !fs.std_out || !fs.std_err || !fs.invalid_file_stream) {
    std::fprintf(stderr, "%s(%d): ", "zfile", __LINE__);
    std::fprintf(stderr, "file_stream_init: out of memory\n");
    fatal_exit(1);
  }
  stream_open_file_read(fs.std_in, stdin, fs.stdin_buffer, sizeof fs.stdin_buffer);
  stream_open_file_write(fs.std_out, stdout, fs.stdout_buffer, sizeof fs.stdout_buffer);
  stream_open_file_write(fs.std_err, stderr, fs.stderr_buffer, sizeof fs.stderr_buffer);
}

int file_open(const char* name, unsigned length, const char* mode, ref* out) {
  if (length > file_name_max) return e_limitcheck;
  stream* s;
  YV_TRY(new_disk_record(&s));
  uint8_t* buffer = s->buffer;
  if (!name) {
    stream_open_string_read(s, buffer, 0);
    s->buffer_size = file_buffer_size;
  } else {
    FILE* f = nullptr;
    int code = open_named(name, length, mode, buffer, &f);
    if (code < 0) {
      drop_disk_record(s);
      return code;
    }
    if (mode[0] == 'w')
      stream_open_file_write(s, f, buffer, file_buffer_size);
    else
      stream_open_file_read(s, f, buffer, file_buffer_size);
  }
  register_disk_record(s, out);
  return 0;
}

int file_open_decrypt(stream* source, uint16_t key, ref* out) {
  stream* s;
  YV_TRY(new_disk_record(&s));
  stream_open_decrypt(s, source, s->buffer, file_buffer_size, key);
  register_disk_record(s, out);
  return 0;
}

int file_close(stream* s) {
  switch (s->open_state) {
    case file_kind_lineedit:
      s->procs->close(s);
      stream_set_closed(s);
      return 0;
    case file_kind_disk:
      if (s->procs->close(s) < 0) return e_ioerror;
      alloc_free(s->buffer, file_buffer_size, 1, "file_close(buffer)");
      unlink_open(s);
      stream_set_closed(s);
      return 0;
    default:
      return 0;
  }
}

void file_set_system(const file_system* system) { os = system; }

void file_set_line_reader(line_reader_proc reader) { line_reader = reader; }

void file_set_input_wait(input_wait_proc wait) { input_wait = wait; }

void lib_set_search_path(const char* const* entries) { fs.search_path = entries; }

namespace {

// The name as given (for a relative name, when the system allows that),
// or else (when it is not absolute) in each directory of the search path.
int search_library(const char* name, unsigned length, path_attempt attempt, void* context) {
  bool absolute = os->is_absolute(name, length);
  int code = absolute || os->may_look_up_as_given(name, length) ? attempt(name, length, context)
                                                                : e_undefinedfilename;
  if (code == 0 || absolute || !fs.search_path) return code;
  for (const char* const* entry = fs.search_path; *entry; ++entry)
    if (try_entry(*entry, name, length, attempt, context, &code) == 0) return 0;
  return code;
}

int open_for_reading(const char* path, unsigned length, void* out) {
  return file_open(path, length, "r", static_cast<ref*>(out));
}

// The attempt of lib_file_has_prescanned_form: 0 when the file opens, with
// the answer in *same.
int compare_with_prescanned(const char* path, unsigned length, void* same) {
  char text[file_name_max + 1];
  FILE* f = nullptr;
  YV_TRY(open_named(path, length, "r", reinterpret_cast<uint8_t*>(text), &f));
  auto* answer = static_cast<std::pair<const char*, bool>*>(same);
  answer->second = scan_prescanned_same_text(f, answer->first);
  std::fclose(f);
  return 0;
}

}  // namespace

int lib_file_open(const char* name, unsigned length, ref* out) {
  int code = search_library(name, length, open_for_reading, out);
  if (code == 0) scan_attach_prescanned(vm_ptr<stream>(out->value), name, length);
  return code;
}

bool lib_file_has_prescanned_form(const char* name) {
  std::pair<const char*, bool> same{name, false};
  return search_library(name, static_cast<unsigned>(std::strlen(name)), compare_with_prescanned,
                        &same) == 0 &&
         same.second;
}

int special_file_open(const char* name, unsigned length, char access, ref* out) {
  const special_file* f = find_special(name, length);
  if (!f) return 1;
  if (f->access != access) return e_invalidaccess;
  switch (f->kind) {
    case special_stdin:
      make_file_ref(fs.std_in, out);
      return 0;
    case special_stdout:
      make_file_ref(fs.std_out, out);
      return 0;
    case special_stderr:
      make_file_ref(fs.std_err, out);
      return 0;
    case special_lineedit:
      return open_lineedit(out);
  }
  return 1;
}

ref* find_current_file() {
  for (ref* e = stk.esp; e >= stk.esbot; --e)
    if (r_has_type(e, t_file) && r_is_exec(e)) return e;
  return nullptr;
}

void make_file_ref(stream* s, ref* out) {
  uint16_t access = s->mode == stream_mode_write ? a_write | a_execute : a_readonly;
  make_tasv(out, ta(t_file, access) | save_bits.stored_bit, 0, vm_off(s));
}

void stream_flush_stdout() {
  for (stream* s : {fs.std_out, fs.std_err})
    if (stream_is_open(s)) s->procs->flush(s);
}
