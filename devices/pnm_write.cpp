/*
 * Writes a page as a short text header and then its raw rows, pulled one at a time from a
 * page_row_reader until the first error.
 */
#include "devices/pnm_write.h"

#include "interp/errors.h"

namespace {

// PBM's 1 is black, as in the page rows; PGM and PPM take the bytes as
// they are.
const char* header_format(int depth) {
  switch (depth) {
    case 1:
      return "P4\n%d %d\n";
    case 8:
      return "P5\n%d %d\n255\n";
    case 24:
      return "P6\n%d %d\n255\n";
    default:
      // Null makes pnm_write_page return rangecheck before it writes anything.
      return nullptr;
  }
}

}  // namespace

int pnm_write_page(FILE* file, const page_rows* rows) {
  const char* format = header_format(rows->depth);
  if (!format) return e_rangecheck;
  if (std::fprintf(file, format, rows->width, rows->height) < 0) return e_ioerror;
  page_row_reader reader;
  YV_TRY(page_row_reader_open(&reader, rows));
  int code = 0;
  for (int y = 0; y < rows->height && code == 0; ++y) {
    const uint8_t* row = page_row_reader_row(&reader, y);
    if (!row) {
      // A null row leaves its reason in the reader; setting code ends the loop, so the reader is
      // still closed below.
      code = reader.error;
    } else if (std::fwrite(row, 1, reader.line, file) != reader.line) {
      code = e_ioerror;
    }
  }
  page_row_reader_close(&reader);
  return code;
}
