// filter: decoding files over a file or a string.
//
// A filter is a listed file record (file_open without a name) whose fill
// procedure decodes from the source stream into the record's buffer. Each
// decoder reads its source byte by byte through the inline stream_getc, or
// hands the source's buffered bytes to zlib or libjpeg and then steps the
// source past what they consumed, so that nothing after the end-of-data mark
// is taken from the source: the PostScript after `currentfile ... filter`
// data goes on being read by the interpreter. The decoder's state lives in
// the library heap and is released when the filter is closed (closefile,
// the end of its data seen by the interpreter, or restore).
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

// jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>

#include "interp/char_class.h"
#include "interp/errors.h"
#include "interp/file_open.h"
#include "interp/lib_heap.h"
#include "interp/name.h"
#include "interp/op_registry.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "interp/vm_arena.h"
#include "ops/filter_ops.h"

namespace {

enum filter_kind { f_hex, f_a85, f_rle, f_lzw, f_flate, f_dct };

struct jpeg_state {
  jpeg_decompress_struct info;
  jpeg_error_mgr errors;
  jpeg_source_mgr source;
  std::jmp_buf failed;
  uint8_t* row;  // one decoded scan line
  unsigned row_size, row_left;
  bool started;
};

struct lzw_state {
  uint16_t prefix[4096];
  uint8_t suffix[4096];
  uint8_t first[4096];
  uint8_t out[4096];  // the string of the current code, last byte first
  unsigned out_left;
  int next_code, code_bits, previous;
  uint32_t bits;
  int bit_count;
  int early_change;
};

struct filter_state {
  filter_kind kind;
  stream* source;
  stream string_source;  // the source when it is a string
  bool done;
  union {
    lzw_state* lzw;
    z_stream* zs;
    jpeg_state* jpeg;
  };
  // run-length: bytes still to copy or repeat
  int run_left, run_byte;
};

// Filter states by stream record; a handful are open at any time.
constexpr unsigned max_filters = 256;
struct {
  stream* owner[max_filters];
  filter_state* state[max_filters];
} filters;

filter_state* state_of(stream* s) {
  for (unsigned i = 0; i < max_filters; ++i)
    if (filters.owner[i] == s) return filters.state[i];
  return nullptr;
}

// Each decoder fills out[0..room) and returns the count, 0 at the end of
// its data, or -1 on bad data (ioerror for the reader).

int hex_decode(filter_state* f, uint8_t* out, unsigned room) {
  unsigned n = 0;
  int high = -1;
  while (n < room) {
    int c = stream_getc(f->source);
    if (c < 0 || c == '>') {
      f->done = true;
      if (high >= 0) out[n++] = static_cast<uint8_t>(high << 4);
      break;
    }
    if (char_is_white(c)) continue;
    int v = char_hex_value(c);
    if (v < 0) return -1;
    if (high < 0) {
      high = v;
    } else {
      out[n++] = static_cast<uint8_t>(high << 4 | v);
      high = -1;
    }
  }
  if (high >= 0 && !f->done) {
    // An odd digit at the buffer end waits for its partner.
    int c;
    do c = stream_getc(f->source);
    while (c >= 0 && char_is_white(c));
    int v = c < 0 || c == '>' ? 0 : char_hex_value(c);
    if (v < 0) return -1;
    if (c < 0 || c == '>') f->done = true;
    out[n++] = static_cast<uint8_t>(high << 4 | v);
  }
  return static_cast<int>(n);
}

int a85_decode(filter_state* f, uint8_t* out, unsigned room) {
  unsigned n = 0;
  while (n + 4 <= room) {
    uint64_t v = 0;
    int k = 0;
    while (k < 5) {
      int c = stream_getc(f->source);
      if (c < 0 || c == '~') {
        if (c == '~') stream_getc(f->source);  // the '>' of "~>"
        f->done = true;
        break;
      }
      if (char_is_white(c)) continue;
      if (c == 'z' && k == 0) {
        k = 5;
        break;
      }
      if (c < '!' || c > 'u') return -1;
      v = v * 85 + static_cast<uint32_t>(c - '!');
      ++k;
    }
    if (v > 0xFFFFFFFFu) return -1;  // a group beyond 32 bits, such as "uuuuu"
    if (f->done) {
      if (k == 1) return -1;
      if (k == 0) break;
      for (int i = k; i < 5; ++i) v = v * 85 + 84;
      for (int i = 0; i < k - 1; ++i) out[n++] = static_cast<uint8_t>(v >> (24 - 8 * i));
      break;
    }
    for (int i = 0; i < 4; ++i) out[n++] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  return static_cast<int>(n);
}

int rle_decode(filter_state* f, uint8_t* out, unsigned room) {
  unsigned n = 0;
  while (n < room) {
    if (f->run_left > 0) {
      int c = f->run_byte >= 0 ? f->run_byte : stream_getc(f->source);
      if (c < 0) return -1;
      out[n++] = static_cast<uint8_t>(c);
      --f->run_left;
      continue;
    }
    int length = stream_getc(f->source);
    if (length < 0 || length == 128) {
      f->done = true;
      break;
    }
    if (length < 128) {
      f->run_left = length + 1;
      f->run_byte = -1;
    } else {
      f->run_left = 257 - length;
      f->run_byte = stream_getc(f->source);
      if (f->run_byte < 0) return -1;
    }
  }
  return static_cast<int>(n);
}

void lzw_reset(lzw_state* z) {
  z->next_code = 258;
  z->code_bits = 9;
  z->previous = -1;
}

int lzw_decode(filter_state* f, uint8_t* out, unsigned room) {
  lzw_state* z = f->lzw;
  unsigned n = 0;
  while (n < room) {
    if (z->out_left) {
      out[n++] = z->out[--z->out_left];
      continue;
    }
    while (z->bit_count < z->code_bits) {
      int c = stream_getc(f->source);
      if (c < 0) {
        f->done = true;
        return static_cast<int>(n);
      }
      z->bits = z->bits << 8 | static_cast<uint32_t>(c);
      z->bit_count += 8;
    }
    int code =
        static_cast<int>(z->bits >> (z->bit_count - z->code_bits)) & ((1 << z->code_bits) - 1);
    z->bit_count -= z->code_bits;
    if (code == 256) {
      lzw_reset(z);
      continue;
    }
    if (code == 257) {
      f->done = true;
      break;
    }
    if (code > z->next_code || (code == z->next_code && z->previous < 0)) return -1;
    int walk = code == z->next_code ? z->previous : code;
    unsigned len = 0;
    if (code == z->next_code) z->out[len++] = z->first[z->previous];
    while (walk >= 256) {
      z->out[len++] = z->suffix[walk];
      walk = z->prefix[walk];
    }
    z->out[len++] = static_cast<uint8_t>(walk);
    z->out_left = len;
    if (z->previous >= 0 && z->next_code < 4096) {
      z->prefix[z->next_code] = static_cast<uint16_t>(z->previous);
      z->suffix[z->next_code] = static_cast<uint8_t>(walk);
      z->first[z->next_code] = static_cast<uint8_t>(walk);
      ++z->next_code;
    }
    z->first[code] = static_cast<uint8_t>(walk);
    z->previous = code;
    if (z->next_code + z->early_change >= (1 << z->code_bits) && z->code_bits < 12) ++z->code_bits;
  }
  return static_cast<int>(n);
}

// The source's buffered bytes, refilled when none are left; 0 at its end.
unsigned source_bytes(stream* s, uint8_t** bytes) {
  if (s->position >= s->limit) {
    int c = stream_refill(s);
    if (c < 0) return 0;
    --s->position;
  }
  *bytes = s->position + 1;
  return static_cast<unsigned>(s->limit - s->position);
}

int flate_decode(filter_state* f, uint8_t* out, unsigned room) {
  z_stream* zs = f->zs;
  zs->next_out = out;
  zs->avail_out = room;
  while (zs->avail_out) {
    uint8_t* in;
    unsigned have = source_bytes(f->source, &in);
    if (!have) {
      f->done = true;
      break;
    }
    zs->next_in = in;
    zs->avail_in = have;
    int code = inflate(zs, Z_NO_FLUSH);
    f->source->position += have - zs->avail_in;
    if (code == Z_STREAM_END) {
      f->done = true;
      break;
    }
    if (code != Z_OK && code != Z_BUF_ERROR) return -1;
  }
  return static_cast<int>(room - zs->avail_out);
}

// libjpeg reads straight from the source's buffer.
void jpeg_no_op(j_decompress_ptr) {}
boolean jpeg_fill(j_decompress_ptr info) {
  auto* f = static_cast<filter_state*>(info->client_data);
  stream* s = f->source;
  s->position = s->limit;  // everything handed over is consumed
  uint8_t* in;
  unsigned have = source_bytes(s, &in);
  static const JOCTET eoi[2] = {0xFF, JPEG_EOI};
  if (!have) {
    f->jpeg->source.next_input_byte = eoi;
    f->jpeg->source.bytes_in_buffer = 2;
  } else {
    f->jpeg->source.next_input_byte = in;
    f->jpeg->source.bytes_in_buffer = have;
  }
  return TRUE;
}
void jpeg_skip(j_decompress_ptr info, long count) {
  jpeg_source_mgr* src = info->src;
  while (count > 0) {
    if (src->bytes_in_buffer == 0) jpeg_fill(info);
    long take = count < static_cast<long>(src->bytes_in_buffer)
                    ? count
                    : static_cast<long>(src->bytes_in_buffer);
    src->next_input_byte += take;
    src->bytes_in_buffer -= static_cast<size_t>(take);
    count -= take;
  }
}
void jpeg_failed(j_common_ptr info) {
  auto* f = static_cast<filter_state*>(info->client_data);
  std::longjmp(f->jpeg->failed, 1);
}

// The source position follows what libjpeg has taken from the buffer.
void jpeg_sync_source(filter_state* f) {
  stream* s = f->source;
  if (f->jpeg->source.bytes_in_buffer <= static_cast<size_t>(s->limit - s->position) &&
      f->jpeg->source.next_input_byte >= s->position + 1 &&
      f->jpeg->source.next_input_byte <= s->limit + 1)
    s->position = const_cast<uint8_t*>(f->jpeg->source.next_input_byte) - 1;
}

int dct_decode(filter_state* f, uint8_t* out, unsigned room) {
  jpeg_state* j = f->jpeg;
  if (setjmp(j->failed)) return -1;
  if (!j->started) {
    j->started = true;
    uint8_t* in;
    unsigned have = source_bytes(f->source, &in);
    j->source.next_input_byte = have ? in : nullptr;
    j->source.bytes_in_buffer = have;
    jpeg_read_header(&j->info, TRUE);
    jpeg_start_decompress(&j->info);
    j->row_size = j->info.output_width * static_cast<unsigned>(j->info.output_components);
    j->row = static_cast<uint8_t*>(yv_malloc(j->row_size, 1, "DCTDecode row"));
    if (!j->row) return -1;
    j->row_left = 0;
  }
  unsigned n = 0;
  while (n < room) {
    if (j->row_left) {
      unsigned take = room - n < j->row_left ? room - n : j->row_left;
      std::memcpy(out + n, j->row + (j->row_size - j->row_left), take);
      j->row_left -= take;
      n += take;
      continue;
    }
    if (j->info.output_scanline >= j->info.output_height) {
      jpeg_finish_decompress(&j->info);
      jpeg_sync_source(f);
      f->done = true;
      break;
    }
    JSAMPROW rows[1] = {j->row};
    jpeg_read_scanlines(&j->info, rows, 1);
    j->row_left = j->row_size;
  }
  jpeg_sync_source(f);
  return static_cast<int>(n);
}

int filter_close(stream* s);

// At the end of the data the decoder's state goes at once, so that filters
// read to their end hold no slot however many a document makes.
int filter_fill(stream* s) {
  filter_state* f = state_of(s);
  s->position = s->limit = s->buffer - 1;
  if (!f) return 0;
  if (f->done) {
    filter_close(s);
    return 0;
  }
  int n;
  switch (f->kind) {
    case f_hex:
      n = hex_decode(f, s->buffer, s->buffer_size);
      break;
    case f_a85:
      n = a85_decode(f, s->buffer, s->buffer_size);
      break;
    case f_rle:
      n = rle_decode(f, s->buffer, s->buffer_size);
      break;
    case f_lzw:
      n = lzw_decode(f, s->buffer, s->buffer_size);
      break;
    case f_flate:
      n = flate_decode(f, s->buffer, s->buffer_size);
      break;
    default:
      n = dct_decode(f, s->buffer, s->buffer_size);
      break;
  }
  if (n < 0) {
    filter_close(s);  // bad data ends the data
    return -1;
  }
  return n;
}

long filter_available(stream* s) {
  long n = s->limit - s->position;
  return n > 0 ? n : -1;
}
int filter_no_seek(stream*, long) { return -1; }
int filter_no_op(stream*) { return 0; }
int filter_no_transfer(stream*) { return -1; }

void release_state(filter_state* f) {
  if (f->kind == f_lzw) yv_free(f->lzw, 1, sizeof(lzw_state), "LZWDecode");
  if (f->kind == f_flate) {
    inflateEnd(f->zs);
    yv_free(f->zs, 1, sizeof(z_stream), "FlateDecode");
  }
  if (f->kind == f_dct) {
    jpeg_destroy_decompress(&f->jpeg->info);
    if (f->jpeg->row) yv_free(f->jpeg->row, f->jpeg->row_size, 1, "DCTDecode row");
    yv_free(f->jpeg, 1, sizeof(jpeg_state), "DCTDecode");
  }
  yv_free(f, 1, sizeof(filter_state), "filter");
}

int filter_close(stream* s) {
  for (unsigned i = 0; i < max_filters; ++i) {
    if (filters.owner[i] != s) continue;
    release_state(filters.state[i]);
    filters.owner[i] = nullptr;
    filters.state[i] = nullptr;
  }
  return 0;
}

const stream_procs filter_procs = {filter_available, filter_no_seek, filter_no_op,
                                   filter_close,     filter_fill,    filter_no_transfer};

struct filter_name {
  const char* text;
  filter_kind kind;
};
const filter_name filter_names[] = {
    {"ASCIIHexDecode", f_hex},  {"AHx", f_hex},  {"ASCII85Decode", f_a85}, {"A85", f_a85},
    {"RunLengthDecode", f_rle}, {"RL", f_rle},   {"LZWDecode", f_lzw},     {"LZW", f_lzw},
    {"FlateDecode", f_flate},   {"Fl", f_flate}, {"DCTDecode", f_dct},     {"DCT", f_dct},
};

int kind_of(const ref* name, filter_kind* out) {
  ref text;
  name_string(name, &text);
  for (const filter_name& n : filter_names) {
    if (std::strlen(n.text) == text.size &&
        std::memcmp(n.text, vm_ptr<uint8_t>(text.value), text.size) == 0) {
      *out = n.kind;
      return 0;
    }
  }
  return e_undefined;
}

// The decoder's own state; false when memory is short.
bool start_decoder(filter_state* f) {
  switch (f->kind) {
    case f_lzw:
      f->lzw = static_cast<lzw_state*>(yv_malloc(1, sizeof(lzw_state), "LZWDecode"));
      if (!f->lzw) return false;
      std::memset(f->lzw, 0, sizeof(lzw_state));
      lzw_reset(f->lzw);
      f->lzw->early_change = 1;
      return true;
    case f_flate:
      f->zs = static_cast<z_stream*>(yv_malloc(1, sizeof(z_stream), "FlateDecode"));
      if (!f->zs) return false;
      std::memset(f->zs, 0, sizeof(z_stream));
      if (inflateInit(f->zs) != Z_OK) {
        yv_free(f->zs, 1, sizeof(z_stream), "FlateDecode");
        return false;
      }
      return true;
    case f_dct: {
      f->jpeg = static_cast<jpeg_state*>(yv_malloc(1, sizeof(jpeg_state), "DCTDecode"));
      if (!f->jpeg) return false;
      jpeg_state* j = f->jpeg;
      std::memset(j, 0, sizeof(jpeg_state));
      j->info.err = jpeg_std_error(&j->errors);
      j->errors.error_exit = jpeg_failed;
      j->info.client_data = f;
      jpeg_create_decompress(&j->info);
      j->source.init_source = jpeg_no_op;
      j->source.fill_input_buffer = jpeg_fill;
      j->source.skip_input_data = jpeg_skip;
      j->source.resync_to_restart = jpeg_resync_to_restart;
      j->source.term_source = jpeg_no_op;
      j->info.src = &j->source;
      return true;
    }
    default:
      return true;
  }
}

// source [dict] name filter -> file. The source is a readable file or a
// string; a string source is read through a string stream of its own.
int zfilter(ref* op) {
  if (!r_has_type(op, t_name)) return e_typecheck;
  filter_kind kind;
  YV_TRY(kind_of(op, &kind));
  ref* src = op - 1;
  if (r_has_type(src, t_dict)) --src;
  if (src < stk.osbot) return e_stackunderflow;
  if (!r_has_type(src, t_file) && !r_has_type(src, t_string)) return e_typecheck;
  if (!(src->type_attrs & a_read)) return e_invalidaccess;
  unsigned slot = 0;
  while (slot < max_filters && filters.owner[slot]) ++slot;
  if (slot == max_filters) return e_limitcheck;
  auto* f = static_cast<filter_state*>(yv_malloc(1, sizeof(filter_state), "filter"));
  if (!f) return e_VMerror;
  std::memset(f, 0, sizeof(filter_state));
  f->kind = kind;
  if (r_has_type(src, t_string)) {
    stream_open_string_read(&f->string_source, vm_ptr<uint8_t>(src->value), src->size);
    f->source = &f->string_source;
  } else {
    f->source = vm_ptr<stream>(src->value);
  }
  if (!start_decoder(f)) {
    yv_free(f, 1, sizeof(filter_state), "filter");
    return e_VMerror;
  }
  ref result;
  int code = file_open(nullptr, 0, "r", &result);
  if (code < 0) {
    release_state(f);
    return code;
  }
  stream* s = vm_ptr<stream>(result.value);
  filters.owner[slot] = s;
  filters.state[slot] = f;
  s->procs = &filter_procs;
  s->position = s->limit = s->buffer - 1;
  s->end_flag = 0;
  s->file_position = -1;
  *src = result;
  src->type_attrs = static_cast<uint16_t>(src->type_attrs & ~a_write);
  stk.osp = src;
  return 0;
}

}  // namespace

void filter_release_all() {
  for (unsigned i = 0; i < max_filters; ++i)
    if (filters.owner[i]) filter_close(filters.owner[i]);
}

extern const op_def filter_ops[] = {
    {"2filter", zfilter},
    op_table_end(),
};
