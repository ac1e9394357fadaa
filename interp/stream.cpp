// Stream kinds and their six procedures.
//
// Every stream keeps `position` on the byte last read or written and `limit`
// on the last valid (reading) or writable (writing) byte, so an empty buffer
// has position == limit == buffer - 1. The inline getc/putc of stream.h step
// through the buffer; the procedures here run only at its ends.
//
// Kinds: strings read or written in place (the string is the buffer; its
// length is limit - buffer + 1, and buffer_size only marks the stream open),
// system files read or written through a buffer (file_position is the file
// offset of the first buffer byte, -1 for the unseekable standard streams),
// the decrypting stream (reads a source stream, hexadecimal or binary, and
// deciphers it in its own buffer) and the closed state.
#include "interp/stream.h"

#include <cstring>

#include "interp/char_class.h"
#include "interp/errors.h"
#include "interp/type1_cipher.h"

namespace {

void set_empty(stream* s) { s->position = s->limit = s->buffer - 1; }
long buffered_bytes(const stream* s) { return s->limit - s->position; }
long consumed_bytes(const stream* s) { return s->position + 1 - s->buffer; }
bool seekable(const stream* s) { return s->file_position >= 0; }

// Every field but the buffer pointers, as a fresh stream of this kind has them.
void reset_fields(stream* s, const stream_procs* procs, unsigned size, uint8_t mode) {
  s->buffer_size = static_cast<uint16_t>(size);
  s->mode = mode;
  s->end_flag = 0;
  s->file_position = 0;
  s->procs = procs;
  s->source = nullptr;
  s->file = nullptr;
  s->open_state = 0;
  s->prev_open = s->next_open = nullptr;
  s->pending_nibble = -1;
  s->key = 0;
  s->encoding = -1;
  s->skip = 0;
  s->prescanned_next = nullptr;
  s->prescanned_file = nullptr;
}

void init_common(stream* s, const stream_procs* procs, uint8_t* buffer, unsigned size,
                 uint8_t mode) {
  s->buffer = buffer;
  reset_fields(s, procs, size, mode);
  set_empty(s);
}

long no_available(stream*) { return -1; }
int no_seek(stream*, long) { return -1; }
int no_op(stream*) { return 0; }
int no_transfer(stream*) { return -1; }

// ---- strings --------------------------------------------------------------------

long string_length(const stream* s) { return s->limit + 1 - s->buffer; }

long string_available(stream* s) {
  long n = buffered_bytes(s);
  return n > 0 ? n : -1;
}
int string_seek(stream* s, long p) {
  if (p < 0 || p > string_length(s)) return -1;
  s->position = s->buffer + p - 1;
  return 0;
}
int string_drain(stream* s) {
  s->end_flag = 1;
  return -1;
}

const stream_procs string_read_procs = {string_available, string_seek, no_op, no_op,
                                        no_transfer,      no_transfer};
const stream_procs string_write_procs = {no_available, string_seek, no_op,
                                         no_op,        no_transfer, string_drain};

void open_string(stream* s, const stream_procs* procs, uint8_t* bytes, unsigned length,
                 uint8_t mode) {
  init_common(s, procs, bytes, length ? length : 1, mode);
  s->limit = bytes + length - 1;
}

// ---- system files -----------------------------------------------------------------

long file_length(FILE* f) {
  long here = std::ftell(f);
  if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
  long end = std::ftell(f);
  if (std::fseek(f, here, SEEK_SET) != 0) return -1;
  return end < here ? here : end;
}

long file_read_available(stream* s) {
  long n = buffered_bytes(s);
  if (seekable(s)) {
    long length = file_length(s->file);
    long here = std::ftell(s->file);
    if (length >= 0 && here >= 0) n += length - here;
    return n > 0 ? n : -1;
  }
  if (n == 0 && std::feof(s->file)) return -1;
  return n;
}

int file_read_seek(stream* s, long p) {
  if (p < 0 || !seekable(s)) return -1;
  long in_buffer = s->limit + 1 - s->buffer;
  if (p >= s->file_position && p <= s->file_position + in_buffer) {
    s->position = s->buffer + (p - s->file_position) - 1;
    return 0;
  }
  if (std::fseek(s->file, p, SEEK_SET) != 0) return -1;
  set_empty(s);
  s->end_flag = 0;
  s->file_position = p;
  return 0;
}

int file_read_close(stream* s) {
  int code = s->file ? std::fclose(s->file) : 0;
  s->file = nullptr;
  return code == 0 ? 0 : -1;
}

// The new buffer starts where the old one ended, so the position is kept by
// counting rather than by asking the system on every fill.
int file_fill(stream* s) {
  if (seekable(s)) s->file_position += s->limit + 1 - s->buffer;
  set_empty(s);
  size_t n = std::fread(s->buffer, 1, s->buffer_size, s->file);
  if (std::feof(s->file)) s->end_flag = 1;
  if (n == 0 && std::ferror(s->file)) {
    std::clearerr(s->file);
    return -1;
  }
  return static_cast<int>(n);
}

int file_drain(stream* s) {
  size_t n = static_cast<size_t>(consumed_bytes(s));
  size_t written = n ? std::fwrite(s->buffer, 1, n, s->file) : 0;
  if (seekable(s)) s->file_position += static_cast<long>(written);
  s->position = s->buffer - 1;
  s->limit = s->buffer + s->buffer_size - 1;
  if (written < n) {
    s->end_flag = 1;
    return -1;
  }
  return 0;
}

int file_write_flush(stream* s) {
  int code = file_drain(s);
  if (std::fflush(s->file) != 0) code = -1;
  return code;
}

int file_write_close(stream* s) {
  int code = file_drain(s);
  if (std::fclose(s->file) != 0) code = -1;
  s->file = nullptr;
  return code;
}

const stream_procs file_read_procs = {file_read_available, file_read_seek, no_op,
                                      file_read_close,     file_fill,      no_transfer};
const stream_procs file_write_procs = {no_available,     no_seek,     file_write_flush,
                                       file_write_close, no_transfer, file_drain};

// Bypasses the buffer: what is buffered goes first, then the bytes themselves.
unsigned write_direct(stream* s, const uint8_t* src, unsigned count) {
  if (file_drain(s) < 0) return 0;
  size_t written = std::fwrite(src, 1, count, s->file);
  if (seekable(s)) s->file_position += static_cast<long>(written);
  if (written < count) s->end_flag = 1;
  return static_cast<unsigned>(written);
}

// ---- decrypting stream -------------------------------------------------------------

long decrypt_available(stream* s) {
  long own = buffered_bytes(s);
  long source = s->source->procs->available(s->source);
  if (source > 0) own += s->encoding == 1 ? source : source / 2;
  return own > 0 ? own : -1;
}

bool looks_hexadecimal(const uint8_t* b) {
  if (char_is_white(b[0])) return true;
  for (int i = 0; i < 4; ++i)
    if (char_hex_value(b[i]) < 0) return false;
  return true;
}

// Decodes the n hexadecimal characters at the buffer start in place (the
// decoded bytes never overtake the characters still to be read).
unsigned decode_hex_in_place(stream* s, unsigned n) {
  stream text;
  stream_open_string_read(&text, s->buffer, n);
  unsigned stored = 0;
  stream_read_hex(&text, s->buffer, n, &stored, &s->pending_nibble);
  return stored;
}

constexpr uint16_t decrypt_skipped = 4;  // leading plaintext bytes never delivered

// The leading bytes are dropped however the first fills happen to split
// them, so a short first read loses nothing that follows them.
int decrypt_fill(stream* s) {
  for (;;) {
    set_empty(s);
    unsigned n = stream_read_bytes(s->source, s->buffer, s->buffer_size);
    if (n == 0) {
      s->end_flag = 1;
      return -1;
    }
    if (s->encoding < 0) {
      if (n < decrypt_skipped) return -1;
      s->encoding = looks_hexadecimal(s->buffer) ? 0 : 1;
    }
    if (s->encoding == 0) n = decode_hex_in_place(s, n);
    yx_type1_decrypt(s->buffer, s->buffer, n, &s->key);
    unsigned drop = n < s->skip ? n : s->skip;
    s->skip = static_cast<uint16_t>(s->skip - drop);
    s->position += drop;
    n -= drop;
    if (n) return static_cast<int>(n);
  }
}

const stream_procs decrypt_procs = {decrypt_available, no_seek,    no_op, no_op,
                                    decrypt_fill,      no_transfer};

const stream_procs closed_procs = {no_available, no_seek,     no_transfer,
                                   no_transfer,  no_transfer, no_transfer};

}  // namespace

// ---- byte access ---------------------------------------------------------------------

int stream_refill(stream* s) {
  if (s->end_flag) return -1;
  int n = s->procs->fill(s);
  if (n > 0) {
    s->limit = s->position + n;
    return *++s->position;
  }
  if (n == 0) s->end_flag = 1;
  return -1;
}

int stream_putc_slow(stream* s, int byte) {
  while (s->position >= s->limit) {
    int code = s->procs->drain(s);
    if (code < 0) return code;
  }
  return *++s->position = static_cast<uint8_t>(byte);
}

int stream_unread(stream* s, int byte) {
  if (s->mode != stream_mode_read || s->position < s->buffer) return -1;
  *s->position-- = static_cast<uint8_t>(byte);
  return 0;
}

unsigned stream_read_bytes(stream* s, uint8_t* dest, unsigned count) {
  unsigned done = 0;
  while (done < count) {
    long have = buffered_bytes(s);
    if (have > 0) {
      unsigned take = count - done < have ? count - done : static_cast<unsigned>(have);
      std::memcpy(dest + done, s->position + 1, take);
      s->position += take;
      done += take;
      continue;
    }
    int c = stream_refill(s);
    if (c < 0) {
      s->end_flag = 1;
      break;
    }
    dest[done++] = static_cast<uint8_t>(c);
  }
  return done;
}

unsigned stream_write_bytes(stream* s, const uint8_t* src, unsigned count) {
  if (s->end_flag) return 0;
  if (s->procs == &file_write_procs && count > s->buffer_size) return write_direct(s, src, count);
  unsigned done = 0;
  while (done < count && !s->end_flag) {
    long room = s->limit - s->position;
    if (room <= 0) {
      if (s->procs->drain(s) < 0) break;
      continue;
    }
    unsigned take = count - done < room ? count - done : static_cast<unsigned>(room);
    std::memcpy(s->position + 1, src + done, take);
    s->position += take;
    done += take;
  }
  return done;
}

int stream_read_hex(stream* s, uint8_t* dest, unsigned count, unsigned* stored,
                    int16_t* pending_nibble) {
  unsigned n = 0;
  int high = *pending_nibble;
  int code = 0;
  while (n < count) {
    int c = stream_getc(s);
    if (c < 0) {
      code = 1;
      break;
    }
    int v = char_hex_value(c);
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      dest[n++] = static_cast<uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  *pending_nibble = static_cast<int16_t>(high);
  *stored = n;
  return code;
}

// ---- constructors ------------------------------------------------------------------

void stream_open_string_read(stream* s, uint8_t* bytes, unsigned length) {
  open_string(s, &string_read_procs, bytes, length, stream_mode_read);
  s->end_flag = 1;
}

void stream_open_string_write(stream* s, uint8_t* bytes, unsigned length) {
  open_string(s, &string_write_procs, bytes, length, stream_mode_write);
}

void stream_open_file_read(stream* s, FILE* file, uint8_t* buffer, unsigned size) {
  init_common(s, &file_read_procs, buffer, size, stream_mode_read);
  s->file = file;
  s->file_position = file == stdin ? -1 : std::ftell(file);
}

void stream_open_file_write(stream* s, FILE* file, uint8_t* buffer, unsigned size) {
  init_common(s, &file_write_procs, buffer, size, stream_mode_write);
  s->limit = buffer + size - 1;
  s->file = file;
  if (file == stdout || file == stderr) s->file_position = -1;
}

void stream_open_decrypt(stream* s, stream* source, uint8_t* buffer, unsigned size, uint16_t key) {
  init_common(s, &decrypt_procs, buffer, size, stream_mode_read);
  s->source = source;
  s->key = key;
  s->skip = decrypt_skipped;
  s->file_position = -1;
}

void stream_set_closed(stream* s) {
  s->buffer = nullptr;
  s->position = s->limit = nullptr;
  reset_fields(s, &closed_procs, 0, stream_mode_read);
  s->end_flag = 1;
  s->file_position = -1;
}

// ---- lines --------------------------------------------------------------------------

int read_line(uint8_t* buffer, unsigned size, unsigned* count, stream* s) {
  unsigned n = 0;
  int code = 0;
  for (;;) {
    if (n == size) {
      code = e_rangecheck;
      break;
    }
    int c = stream_getc(s);
    if (c < 0) break;
    if (c == '\n') {
      code = 1;
      break;
    }
    if (c == '\r') {
      int next = stream_getc(s);
      if (next >= 0 && next != '\n') stream_unread(s, next);
      code = 1;
      break;
    }
    buffer[n++] = static_cast<uint8_t>(c);
  }
  *count = n;
  return code;
}

int stream_open_lineedit(stream* s, stream* input, uint8_t* line, unsigned size) {
  unsigned n = 0;
  int code = read_line(line, size, &n, input);
  if (code < 0) return code;
  stream_open_edited_line(s, line, n);
  return 0;
}

void stream_open_edited_line(stream* s, uint8_t* line, unsigned count) {
  stream_open_string_read(s, line, count);
  s->open_state = -1;
}
