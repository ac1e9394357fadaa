// Library files in a pre-scanned form.
//
// The initialization files are scanned when the program is built (the
// prescan tool runs this scanner over their text) and kept in the program
// as token codes: start-up then reads tokens without scanning text. The
// text stays the source of truth: a library file is read in its pre-scanned
// form only when it has the name and exactly the contents (length and hash)
// the form was made from, and only under the Level 2 syntax it was scanned
// with; any other file, or an edited one, is scanned as text.
//
// Reading a token makes the objects the scanner would make at that moment,
// through the same builder (scan_build.h): numbers and names carry the
// current save bit, procedures follow the packing flag and take their
// slots above the operand stack, strings are allocated as string literals
// are, immediately evaluated names are looked up on the dictionary stack,
// and names are entered on their first use, in the order the text has
// them. A file's names are entered once and kept in its name_refs, which
// stays right because names are permanent with global VM on; the files may
// share one table of names, so that a name they have in common is entered
// by the first file that uses it and found there by the others.
//
// Token codes, one byte each, then their operand (little-endian):
//   prescan_int, prescan_real       4 bytes: the value's bits
//   prescan_name_literal, _executable, _immediate
//                                   2 bytes: the index in the file's names
//   prescan_string                  2 bytes length, then the bytes
//   prescan_proc_open, _close       "{" and "}"
//   prescan_end                     end of the file
// A plain name among the file's first prescan_short_names, the most common
// token, takes two bytes: prescan_short_name, the name's executable bit
// (a_executable) and the index's top 6 bits, then its low 8 bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "interp/ref.h"
#include "interp/stream.h"

enum prescan_code : uint8_t {
  prescan_end = 0,
  prescan_int,
  prescan_real,
  prescan_name_literal,
  prescan_name_executable,
  prescan_name_immediate,
  prescan_string,
  prescan_proc_open,
  prescan_proc_close,
  prescan_short_name = 0x80,
};
constexpr unsigned prescan_short_names = 1u << 14;
static_assert(a_executable == 0x40, "a short name's second bit is its executable bit");

struct scan_prescanned_file {
  const char* name;  // as the library search is asked for it; null ends a list
  uint32_t text_length;
  uint64_t text_hash;       // scan_text_hash_value of the text
  const uint8_t* tokens;    // token codes, ending in prescan_end
  const uint8_t* names;     // the names' texts, one after another
  const uint32_t* name_at;  // name k is names[name_at[k], name_at[k + 1])
  unsigned name_count;
  ref* name_refs;  // name_count entries, each entered on first use
  // Where the tokens after the file's "% yv-start-here" line begin; 0
  // for a file without one.
  uint32_t start_here;
};

// The pre-scanned files the program carries, a list ended by a null name;
// null (the default) reads every file as text.
void scan_set_prescanned(const scan_prescanned_file* files);
// Called for a library file just opened for reading as `name`: when a
// pre-scanned form of exactly this text exists, the stream reads tokens from
// it. The file is read once through for the comparison and left at its start.
void scan_attach_prescanned(stream* s, const char* name, unsigned length);
// Whether the open file holds exactly the text of the pre-scanned form of
// that name (false when there is none); the file is left at its start.
bool scan_prescanned_same_text(FILE* file, const char* name);
// The line of an initialization file where a start from the program's
// image of the initialized VM begins (app/startup_image.h).
constexpr char scan_start_here_line[] = "\n% yv-start-here\n";
// Moves a stream with a pre-scanned form to its start-here line; false
// (and the stream as it was) when it has none.
bool scan_prescanned_start_here(stream* s);
// Whether the open file's text has the start-here line; the file is left
// at its start.
bool scan_text_has_start_here(FILE* file);
// One object from a stream with a pre-scanned form, as scan_token.
int scan_prescanned_token(stream* s, ref* out);

// A 64-bit hash of a text, fed in pieces whose lengths are multiples of 32
// bytes (the last piece any length). Four lanes take 8 bytes each a step:
// their multiplies do not wait on each other, so the text is hashed at
// memory speed rather than at a multiply's latency per word.
struct scan_text_hash_state {
  uint64_t lane[4];
};
scan_text_hash_state scan_text_hash_start();
void scan_text_hash_add(scan_text_hash_state* state, const uint8_t* bytes, size_t length);
uint64_t scan_text_hash_value(const scan_text_hash_state* state);

// For the prescan tool: an immediately evaluated name is kept as the name
// with this mark (literal names never carry the execute bit) instead of
// being looked up, by the scanner and the pre-scanned form alike.
extern bool scan_keep_immediate;
constexpr uint16_t scan_immediate_mark = a_execute;
