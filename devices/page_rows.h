// A finished page read out row by row: what the page-file writers take.
//
// The rows come through get_lines, so a writer does not care whether the
// page is a bitmap in memory or is rendered band by band: it asks for rows
// in order, a buffer of rows at a time.
#pragma once

#include <cstdint>

struct page_rows {
  int width, height;
  int depth;  // 1 (bit 1 is black), 8 (gray levels) or 24 (red, green, blue)
  // Copies rows y, y + 1, ... in byte order into buffer, as many whole rows
  // as fit in size bytes and the page holds; returns the number copied, or
  // a negative error (a banded page whose replay failed).
  int (*get_lines)(void* source, int y, uint8_t* buffer, unsigned size);
  void* source;
};

// Bytes of one row: (width * depth + 7) / 8.
unsigned page_rows_line_bytes(const page_rows* rows);

// Hands the rows out one at a time, top to bottom, refilling its buffer
// through get_lines.
struct page_row_reader {
  const page_rows* rows;
  uint8_t* buffer;
  unsigned buffer_size;
  unsigned line;  // bytes per row
  int first;      // page row of the buffer's first row
  int count;      // rows in the buffer
  int error;      // the source's error, or 0
};

// 0, rangecheck (an empty row) or VMerror.
int page_row_reader_open(page_row_reader* reader, const page_rows* rows);
// Row y, read in order from 0; null when the source gives no more rows
// (error then holds its error, or ioerror for rows that are missing).
const uint8_t* page_row_reader_row(page_row_reader* reader, int y);
void page_row_reader_close(page_row_reader* reader);
