/*
 * Keeps one heap buffer of whole rows between a page source and its reader: opening sizes it, row
 * requests are served from it or refill it, and closing frees it.
 */
#include "devices/page_rows.h"

#include <cstdlib>

#include "interp/errors.h"

namespace {

// Enough rows per refill that a source rendering bands is asked rarely,
// and never less than one row.
constexpr unsigned reader_buffer_bytes = 256 * 1024;

}  // namespace

unsigned page_rows_line_bytes(const page_rows* rows) {
  return (static_cast<unsigned>(rows->width) * static_cast<unsigned>(rows->depth) + 7) / 8;
}

int page_row_reader_open(page_row_reader* reader, const page_rows* rows) {
  unsigned line = page_rows_line_bytes(rows);
  if (line == 0) return e_rangecheck;
  // Rounds down to whole rows: 1,000-byte rows give 262 of them, 262,000 bytes, while a row above
  // 256 KiB gets a buffer for itself alone.
  unsigned size = line > reader_buffer_bytes ? line : reader_buffer_bytes / line * line;
  auto* buffer = static_cast<uint8_t*>(std::malloc(size));
  if (!buffer) return e_VMerror;
  *reader = {rows, buffer, size, line, 0, 0, 0};
  return 0;
}

const uint8_t* page_row_reader_row(page_row_reader* reader, int y) {
  if (y < reader->first || y >= reader->first + reader->count) {
    const page_rows* rows = reader->rows;
    reader->first = y;
    int n = rows->get_lines(rows->source, y, reader->buffer, reader->buffer_size);
    // A failed or empty read leaves count at 0, so a later request asks the source again.
    reader->count = n > 0 ? n : 0;
    if (n <= 0) {
      reader->error = n < 0 ? n : e_ioerror;
      return nullptr;
    }
  }
  return reader->buffer + static_cast<unsigned>(y - reader->first) * reader->line;
}

void page_row_reader_close(page_row_reader* reader) {
  std::free(reader->buffer);
  reader->buffer = nullptr;
}
