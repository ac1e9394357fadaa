// Buffered byte streams behind every file object: system files, the standard
// streams, strings read or written as files, and the decrypting stream that
// reads encrypted font data. The common read and write paths are inline
// pointer steps; one of six procedures runs only when the buffer is exhausted
// or full.
#pragma once

#include <cstdint>
#include <cstdio>

struct stream;
struct scan_prescanned_file;

struct stream_procs {
  long (*available)(stream* s);           // bytes available, -1 if none
  int (*seek)(stream* s, long position);  // 0, or -1 if not possible
  int (*flush)(stream* s);
  int (*close)(stream* s);
  int (*fill)(stream* s);   // > 0 count, 0 end, < 0 error
  int (*drain)(stream* s);  // 0, or -1 on a write error
};

struct stream {
  uint8_t* position;  // byte last read or written; the next is just after it
  uint8_t* limit;     // reading: last valid byte; writing: last writable byte
  uint8_t* buffer;
  uint16_t buffer_size;  // 0 marks a closed stream
  uint8_t mode;          // 0 reading, 1 writing
  uint8_t end_flag;      // reading: source exhausted; writing: write error
  long file_position;    // offset of the first buffer byte; -1 if not seekable
  const stream_procs* procs;
  stream* source;  // decrypting stream: where it reads from
  FILE* file;
  int16_t open_state;  // 1 closable (open-file list), 0 standard, -1 line-edit
  stream* prev_open;
  stream* next_open;
  int16_t pending_nibble;
  uint16_t key;
  int16_t encoding;  // decrypting: -1 unknown, 0 hexadecimal, 1 binary
  uint16_t skip;     // decrypting: leading plaintext bytes still to drop
  // A library file read in its pre-scanned form (scan_prescanned.h): the
  // code of its next token, null while the text is scanned.
  const uint8_t* prescanned_next;
  const scan_prescanned_file* prescanned_file;
};

constexpr uint8_t stream_mode_read = 0;
constexpr uint8_t stream_mode_write = 1;

int stream_refill(stream* s);
int stream_putc_slow(stream* s, int byte);

// Next byte, or -1 at end of data.
inline int stream_getc(stream* s) {
  if (s->position < s->limit) return *++s->position;
  return stream_refill(s);
}
inline int stream_putc(stream* s, int byte) {
  if (s->position < s->limit) return *++s->position = static_cast<uint8_t>(byte);
  return stream_putc_slow(s, byte);
}
inline bool stream_is_open(const stream* s) { return s && s->buffer_size != 0; }

int stream_unread(stream* s, int byte);
unsigned stream_read_bytes(stream* s, uint8_t* dest, unsigned count);
unsigned stream_write_bytes(stream* s, const uint8_t* src, unsigned count);
int stream_read_hex(stream* s, uint8_t* dest, unsigned count, unsigned* stored,
                    int16_t* pending_nibble);

void stream_open_string_read(stream* s, uint8_t* bytes, unsigned length);
void stream_open_string_write(stream* s, uint8_t* bytes, unsigned length);
void stream_open_file_read(stream* s, FILE* file, uint8_t* buffer, unsigned size);
void stream_open_file_write(stream* s, FILE* file, uint8_t* buffer, unsigned size);
void stream_open_decrypt(stream* s, stream* source, uint8_t* buffer, unsigned size, uint16_t key);

// Puts a record into the closed state: buffer size 0, no buffer, no file, and
// procedures that refuse everything, so that a stale reference to it reads
// end of data and reports itself closed instead of touching freed memory.
void stream_set_closed(stream* s);

// Reads one line from s into buffer, without its terminator (LF, CR or
// CR LF). 1: a terminator was read; 0: end of data came first; rangecheck
// when the buffer is full before a terminator was seen. *count = bytes stored.
int read_line(uint8_t* buffer, unsigned size, unsigned* count, stream* s);
// The line-edit stream: one line read from input into line (size bytes),
// then a reading string stream over it with open state -1. 0 or rangecheck.
int stream_open_lineedit(stream* s, stream* input, uint8_t* line, unsigned size);
// The same over a line that is already read (count bytes, no terminator).
void stream_open_edited_line(stream* s, uint8_t* line, unsigned count);
