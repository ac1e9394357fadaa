// The printer framework: the record and device procedures every printer
// shares. A driver supplies only print_page, which asks for scan lines
// (prn_get_lines) and writes printer commands to the output stream.
//
// The page is one bit per pixel, 1 for ink. A page bitmap smaller than
// buffer_space bytes is kept whole in memory; a larger one is recorded in a
// command list with a buffer of buffer_space bytes and a scratch file, and
// replayed band by band when the page is printed. Pages go to the
// -sOUTPUTFILE stream, numbered from 1 per device; without it to the
// system's print command (lp or lpr).
#pragma once

#include <cstdint>
#include <cstdio>

#include "devices/output_stream.h"
#include "raster/clist.h"
#include "raster/device.h"
#include "raster/mem_device.h"

struct yx_printer_device;
using prn_print_page_proc = int (*)(yx_printer_device* pdev, FILE* out);

struct yx_printer_device {
  yx_device common;
  prn_print_page_proc print_page;
  uint32_t buffer_space;       // page bitmaps this large or larger use the command list
  uint32_t clist_buffer_size;  // buffer_space in command-list mode, 0 with a page bitmap
  uint8_t* clist_buffer;
  char scratch_name[256];
  FILE* scratch_file;
  yx_clist_device clist_device;
  yx_device_mem page_device;  // the page bitmap in page-buffer mode
  uint8_t* page_bits;
  uint32_t page_bits_size;
  yx_device* target;  // &clist_device or &page_device: where painting goes
};

inline yx_printer_device* printer_device(yx_device* dev) {
  return reinterpret_cast<yx_printer_device*>(dev);
}

constexpr uint32_t prn_default_buffer_space = 20000;

// A printer prototype: black and white, the framework's procedures.
yx_printer_device prn_prototype(const char* name, uint16_t width, uint16_t height, float dpi,
                                const float margins[4], prn_print_page_proc print_page);

// The framework's procedures with a colour printer's own rgb_to_color and
// color_to_rgb. A colour printer's page has a byte per pixel (depth 8).
yx_device_proc_table prn_procs_with_colors(yx_color_value (*rgb_to_color)(yx_device*, uint16_t,
                                                                          uint16_t, uint16_t),
                                           int (*color_to_rgb)(yx_device*, yx_color_value,
                                                               uint16_t[3]));

// ---- device procedures -----------------------------------------------------------

// 0, VMerror, or ioerror when the scratch file cannot be made (with a
// message). Without -sOUTPUTFILE and without a print command the program
// stops here with a one-line message naming -sOUTPUTFILE.
int prn_open(yx_device* dev);
// Prints the page through print_page: 0, its error, or ioerror when the
// output cannot be opened or written (with a one-line message).
int prn_emit_page(yx_device* dev);
int prn_close(yx_device* dev);
// Finishes the printers' output (the one file or pipe of the run) at exit:
// 0, or -1 when it could not be written.
int prn_close_output();

// ---- for drivers -------------------------------------------------------------------

// Copies scan lines y, y + 1, ... (prn_line_bytes each, bits past the
// width cleared) into buffer, as many as fit and the page holds; the
// number of lines, or a negative error of the command-list replay.
int prn_get_lines(yx_printer_device* pdev, int y, uint8_t* buffer, unsigned size);
// (width * depth + 7) / 8: a bit per pixel, or a byte on a colour printer.
unsigned prn_line_bytes(const yx_printer_device* pdev);

// Transposes an 8 x 8 bit block: source rows src[0], src[a], ... src[7a];
// destination byte k (at dst[k * b]) is column k, bit 7 - j from row j.
void prn_transpose_8x8(const uint8_t* src, int a, uint8_t* dst, int b);

// The pipe into the system's print command ("|lp -o raw" or "|lpr -l"),
// or null when neither is on PATH.
const char* prn_print_command();
