// libpng reports errors by longjmp to the setjmp in png_write_page. Only
// plain data lives between the two (the row reader is released on either
// path), so nothing needs unwinding. The file is written through our own
// write function, which remembers a failed write instead of raising one:
// the image is finished either way and the caller removes the file.
#include "devices/png_write.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>

#include "interp/errors.h"

namespace {

struct png_sink {
  FILE* file;
  bool failed;
};

void sink_write(png_structp png, png_bytep data, size_t length) {
  auto* sink = static_cast<png_sink*>(png_get_io_ptr(png));
  if (!sink->failed && std::fwrite(data, 1, length, sink->file) != length) sink->failed = true;
}

void sink_flush(png_structp png) {
  auto* sink = static_cast<png_sink*>(png_get_io_ptr(png));
  if (!sink->failed && std::fflush(sink->file) != 0) sink->failed = true;
}

// Our messages stay out of the page stream and the report: libpng's own
// warnings (none are expected for what we write) are dropped.
void quiet_warning(png_structp, png_const_charp) {}

int color_type_for(int depth) { return depth == 24 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY; }

// Pages are mostly areas of one colour, row after row alike: the Up filter
// turns a row like the one above into zeros, which zlib's fastest level
// with run-length matching packs into almost nothing. Trying the filters
// per row costs more than it saves (on the 300 dpi pages of
// bench/render_bench.py: Up 58 KB against Sub 750 KB and no filter 420 KB
// for the filled shapes, at the same speed).
void set_fast_compression(png_structp png) {
  png_set_compression_level(png, Z_BEST_SPEED);
  png_set_compression_strategy(png, Z_RLE);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
}

}  // namespace

int png_write_page(FILE* file, const page_rows* rows) {
  if (rows->depth != 1 && rows->depth != 8 && rows->depth != 24) return e_rangecheck;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, quiet_warning);
  if (!png) return e_VMerror;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return e_VMerror;
  }
  // Everything the error branch uses is set before setjmp.
  page_row_reader reader;
  int opened = page_row_reader_open(&reader, rows);
  if (opened < 0) {
    png_destroy_write_struct(&png, &info);
    return opened;
  }
  png_sink sink{file, false};
  if (setjmp(png_jmpbuf(png))) {
    page_row_reader_close(&reader);
    png_destroy_write_struct(&png, &info);
    return e_ioerror;
  }
  png_set_write_fn(png, &sink, sink_write, sink_flush);
  set_fast_compression(png);
  png_set_IHDR(png, info, static_cast<png_uint_32>(rows->width),
               static_cast<png_uint_32>(rows->height), rows->depth == 1 ? 1 : 8,
               color_type_for(rows->depth), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  // In PNG gray a 0 bit is black; the page rows store black as 1.
  if (rows->depth == 1) png_set_invert_mono(png);
  int code = 0;
  for (int y = 0; y < rows->height; ++y) {
    const uint8_t* row = page_row_reader_row(&reader, y);
    if (!row) {
      code = reader.error;
      break;
    }
    png_write_row(png, row);
  }
  if (code == 0) png_write_end(png, info);
  page_row_reader_close(&reader);
  png_destroy_write_struct(&png, &info);
  if (code == 0 && sink.failed) code = e_ioerror;
  return code;
}
