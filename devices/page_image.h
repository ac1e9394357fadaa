// Page-image devices: every page written as a PNG, PPM, PGM or PBM file.
//
//   png       24-bit colour     ppm   24-bit colour
//   png-gray  8-bit gray        pgm   8-bit gray
//   png-mono  1 bit, halftoned  pbm   1 bit, halftoned
//
// Colour and gray pages are painted in their own depth, so their colours
// are true levels; only the 1-bit pages are halftoned. The resolution is
// the one set before the device opens (72 dpi unless set); a device that
// has no size yet becomes a US letter page at that resolution when it
// opens. Pages go to the output stream (devices/output_stream.h); without
// an output name, page N of document NAME.ps goes to NAME-N.EXT in the
// current directory. The stream and the page count belong to the run, not
// to one device: setpagedevice and -g make new devices, and their pages
// continue the numbering and the file rather than starting them again.
//
// A page is kept whole in memory while its bitmap fits the memory budget;
// a larger one is recorded in a command list (raster/clist.h) with a
// buffer of its own and a scratch file, and rendered band by band as it is
// written, so that a 1200 dpi colour page takes tens of megabytes rather
// than hundreds. The two modes differ in two places only, both chosen when
// the device opens:
//   painting  the record's procedure table: in memory the memory-device
//             procedures paint the page bitmap directly; banded, the four
//             rectangle procedures (and on anti-aliased pages
//             fill_coverage) record into the command list;
//   rows      the job's get_lines, through which the page writers read the
//             finished page top to bottom.
#pragma once

#include <cstdint>

#include "devices/output_stream.h"
#include "raster/clist.h"
#include "raster/mem_device.h"

struct page_image_format;
struct page_image_device;

// What an open device owns. It lives in system memory, not in the device
// record: a record in VM can be given back by restore while its device is
// open, and the job must still be finished at exit.
struct page_image_job {
  page_image_job* next;  // the open jobs, finished at exit
  uint8_t* bits;         // the page bitmap and its row table (memory mode)
  // Rows y, y + 1, ... of the finished page in byte order (see page_rows).
  int (*get_lines)(page_image_device* dev, int y, uint8_t* buffer, unsigned size);
  // Banded mode: the command list painted instead of the bitmap, with its
  // buffer and scratch file (null in memory mode).
  uint8_t* clist_buffer;
  FILE* scratch;
  yx_clist_device clist;
};

// The device record: a memory device (first, so that the memory-device
// procedures paint it as they are) with the page-image fields appended.
struct page_image_device {
  yx_device_mem page;
  const page_image_format* format;
  page_image_job* job;  // null until opened
};

// The six prototypes, in list order: png, png-gray, png-mono, ppm, pgm, pbm.
constexpr unsigned page_image_device_count = 6;
extern const page_image_device page_image_devices[page_image_device_count];

// The largest page bitmap (with its row table) kept in memory unless
// -dMAXBITMAP says otherwise, and the command list's buffer for larger
// pages: its bands are as tall as fit in it.
constexpr uint32_t page_image_memory_budget = 64u << 20;
constexpr uint32_t page_image_band_buffer = 32u << 20;

// ---- settings from the command line ---------------------------------------------

// Pixels per inch for devices opened from now on; the caller checks 1..2400.
void page_image_set_resolution(float dpi);
// The document the default output names come from (the first file
// argument): its base name without directory and extension.
void page_image_set_document_name(const char* path);
// Whether each written page is reported on standard error (not with -q).
void page_image_set_quiet(bool quiet);
// The largest page bitmap kept in memory, in bytes; larger pages are
// banded, and 0 bands every page.
void page_image_set_max_bitmap(uint32_t bytes);
// Anti-aliasing of the gray and colour pages opened from now on: fills,
// strokes and clips are painted with the exact area of each pixel they
// cover, blended over the page, their curves flattened the finer the
// larger `samples` (the quality); 0 keeps the pixel rule. The caller
// checks 0..16.
void page_image_set_antialias(int samples);

// Finishes every job still open (devices made by makedevice are not in the
// device list that is closed at exit) and closes the output stream. 0, or
// -1 when an output failed.
int page_image_close_all();
