// A PNG file is the signature and three kinds of chunk: the header, the
// image data as one zlib stream split over IDAT chunks, and the end. The
// rows are filtered here and the stream compressed in pieces of rows on
// worker threads, each piece becoming one IDAT chunk: at 300 dpi a colour
// page is 25 MB of rows, and compressing them took nine tenths of the
// time of converting a page of text.
#include "devices/png_write.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "devices/parallel_deflate.h"
#include "interp/errors.h"

namespace {

constexpr uint8_t png_signature[8] = {137, 'P', 'N', 'G', 13, 10, 26, 10};
constexpr uint8_t filter_up = 2;
// A piece of about this many bytes of rows: small enough that a page makes
// several for the workers, large enough that each costs little to start.
constexpr size_t piece_bytes = 256 << 10;

struct png_file {
  FILE* file;
  bool failed;
};

void put(png_file* f, const void* data, size_t size) {
  if (!f->failed && size && std::fwrite(data, 1, size, f->file) != size) f->failed = true;
}

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24), p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8), p[3] = static_cast<uint8_t>(v);
}

// Length, type, data and the CRC of type and data.
void put_chunk(png_file* f, const char type[4], const uint8_t* data, size_t size) {
  uint8_t head[8];
  put_be32(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, type, 4);
  uLong crc = crc32_z(0, head + 4, 4);
  if (size) crc = crc32_z(crc, data, size);  // a null buffer would restart it
  uint8_t tail[4];
  put_be32(tail, static_cast<uint32_t>(crc));
  put(f, head, sizeof head);
  put(f, data, size);
  put(f, tail, sizeof tail);
}

bool idat_sink(void* context, const uint8_t* data, size_t size) {
  auto* f = static_cast<png_file*>(context);
  put_chunk(f, "IDAT", data, size);
  return !f->failed;
}

void put_header(png_file* f, const page_rows* rows) {
  uint8_t ihdr[13];
  put_be32(ihdr, static_cast<uint32_t>(rows->width));
  put_be32(ihdr + 4, static_cast<uint32_t>(rows->height));
  ihdr[8] = rows->depth == 1 ? 1 : 8;   // bits per sample
  ihdr[9] = rows->depth == 24 ? 2 : 0;  // RGB, or gray
  ihdr[10] = ihdr[11] = ihdr[12] = 0;   // deflate, adaptive filters, no interlace
  put(f, png_signature, sizeof png_signature);
  put_chunk(f, "IHDR", ihdr, sizeof ihdr);
}

// The Up filter: each byte less the byte above. Pages are mostly areas of
// one colour, row after row alike, so this turns most rows into zeros,
// which zlib's fastest level with run-length matching packs into almost
// nothing (trying the filters per row costs more than it saves: on the
// 300 dpi pages of bench/render_bench.py, Up 58 KB against Sub 750 KB and
// no filter 420 KB for the filled shapes, at the same speed). In PNG gray
// a 0 bit is black, and the page rows store black as 1: a 1-bit row is
// inverted, which turns the difference round.
void filter_row(uint8_t* out, const uint8_t* row, const uint8_t* above, unsigned n, bool invert) {
  out[0] = filter_up;
  ++out;
  if (invert)
    for (unsigned i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(above[i] - row[i]);
  else
    for (unsigned i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(row[i] - above[i]);
}

// Worker threads for a page of `pieces` pieces: none for one piece or on
// one processor.
unsigned workers_for(size_t pieces) {
  unsigned n = parallel_deflate_processors();
  if (pieces < 2 || n < 2) return 0;
  return pieces < n ? static_cast<unsigned>(pieces) : n;
}

// Filters the rows into pieces of piece_rows rows and hands them to the
// compressor.
int write_rows(parallel_deflate* z, page_row_reader* reader, const page_rows* rows, int piece_rows,
               uint8_t* above) {
  const unsigned line = reader->line;
  const size_t stride = size_t{line} + 1;
  const bool invert = rows->depth == 1;
  for (int y = 0; y < rows->height;) {
    const int n = rows->height - y < piece_rows ? rows->height - y : piece_rows;
    uint8_t* piece = parallel_deflate_buffer(z, n * stride);
    if (!piece) return e_VMerror;
    for (int k = 0; k < n; ++k, ++y) {
      const uint8_t* row = page_row_reader_row(reader, y);
      if (!row) return reader->error;
      filter_row(piece + k * stride, row, above, line, invert);
      std::memcpy(above, row, line);
    }
    parallel_deflate_submit(z, n * stride, y == rows->height);
  }
  return 0;
}

}  // namespace

int png_write_page(FILE* file, const page_rows* rows) {
  if (rows->depth != 1 && rows->depth != 8 && rows->depth != 24) return e_rangecheck;
  if (rows->width <= 0 || rows->height <= 0) return e_rangecheck;
  page_row_reader reader;
  YV_TRY(page_row_reader_open(&reader, rows));
  // The row above the first is zero in the file: all ones in a 1-bit row.
  auto* above = static_cast<uint8_t*>(std::malloc(reader.line));
  const size_t stride = size_t{reader.line} + 1;
  const int piece_rows = static_cast<int>(stride < piece_bytes ? piece_bytes / stride : 1);
  const size_t pieces = (static_cast<size_t>(rows->height) + piece_rows - 1) / piece_rows;
  png_file f{file, false};
  parallel_deflate* z =
      above ? parallel_deflate_open(workers_for(pieces), Z_BEST_SPEED, Z_RLE, idat_sink, &f)
            : nullptr;
  int code = e_VMerror;
  if (z) {
    std::memset(above, rows->depth == 1 ? 0xFF : 0, reader.line);
    put_header(&f, rows);
    code = write_rows(z, &reader, rows, piece_rows, above);
    int closed = parallel_deflate_close(z);
    if (code == 0) code = closed;
    if (code == 0) put_chunk(&f, "IEND", nullptr, 0);
    if (code == 0 && (f.failed || std::fflush(file) != 0)) code = e_ioerror;
  }
  std::free(above);
  page_row_reader_close(&reader);
  return code;
}
