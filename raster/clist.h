// The command-list device: records a page as compact rectangle commands,
// sorted by horizontal band, in a memory buffer that is written to a
// scratch file whenever it fills; then replays the page band by band into
// a memory device laid over the same buffer and hands out scan lines.
//
// Buffer while recording:
//
//   buffer -> +--------------------+  tile_area_size bytes: the last tile sent
//             | tile area          |
//             +--------------------+  bands (aligned)
//             | band records       |  band_count records
//             +--------------------+  data_start
//             | data blocks ...    |  per band a chain of blocks of commands
//             +--------------------+  data_end = buffer + buffer_size
//
// While replaying, the band bitmap (band_height rows of the band device and
// their row table) takes over the band records and the data area; the tile
// area holds the tile of the band being replayed.
//
// Scratch file: a sequence of sections, one per flush. Each section is a
// 32-bit little-endian header (bits 0-30: the bytes of data; bit 31: the
// section is the first of a page), band_count + 1 32-bit offsets of each
// band's data from the start of the data (the last equals the total), then
// per band its commands followed by the end code 0xC0. A page boundary
// resets the per-band state on both sides, so every page's commands are
// coded against the initial state.
//
// Commands (opcode high nibble; multi-byte values 16-bit little-endian;
// a biased byte holds value + 128):
//   0x00 c32 / 0x01 / 0x02+c   color0 := c / no colour / c in 0..13
//   0x10 c32 / 0x11 / 0x12+c   color1 likewise
//   0x20 raster width height bits   the tile (raster * height bytes)
//   0x30 px py                 the tile phase
//   0x40 x y w h               fill (rect absolute) with color1
//   0x50 dx dy dw dh           fill, four biased differences
//   0x51..0x5F dx dy dw        fill, three biased bytes; dh = nibble - 8
//   0x60..0x6F b               fill, dw = nibble - 8, dx = b >> 4 - 8,
//                              dy = (b & 15) - 8, dh = 0
//   0x70..0x9F                 the same three codings for a tiled rectangle
//   0xA0 x y w h sx raster rows   copy 1-bit rows with color0 / color1
//   0xB0 x y w h sx raster rows   copy device pixels
//   0xC0                       end of the band's data in this section
//   0xE0 x y w runs            coverage row: w pixels of row y from x get
//                              color1 in proportion to alpha / 255
//   0xE1 dx dy w8 runs         the same, x and y as biased differences
//                              from the last coverage row, w in one byte
// A coverage row's alpha values follow as runs until w are given:
//   0x00..0x7F                 c + 1 values, as they are
//   0x80..0xFE v               c - 0x7D (3..129) times the value v
//   0xFF n16 v                 n times the value v
// Coverage rows keep their own position (cover_x, cover_y), so that the
// fills between them (the wholly covered middle of a row) are coded
// against the last fill as before. A coverage row holds at most
// yx_clist_coverage_piece values: wider rows are several.
// Rectangles are page rows and lie within the page; a copy's rows are
// re-packed to start within the first byte, and no command exceeds the
// reader's buffer (copies) or the tile area (tiles): the writer splits
// what is larger.
#pragma once

#include <cstdint>
#include <cstdio>

#include "raster/device.h"
#include "raster/mem_device.h"

struct yx_clist_block {
  yx_clist_block* next;
  uint32_t size;  // command bytes in this block; they follow the header
};

// The state a band's commands are coded against (the writer's and the
// reader's copy agree command by command).
struct yx_clist_band {
  yx_color_value color0, color1;
  yx_tile tile;  // last tile sent to this band; bits null when none
  int phase_x, phase_y;
  int rect[4];           // x, y, w, h of the last rectangle
  int cover_x, cover_y;  // where the last coverage row began
  uint32_t byte_count;   // command bytes held in the buffer, plus 1 for the end code
  uint16_t index;
  yx_clist_block* head;
  yx_clist_block* tail;
};

// Largest command the reader assembles in its buffer.
constexpr unsigned yx_clist_read_buffer_size = 2048;
// Most pixels of one coverage command: the reader decodes a command's
// alpha values into a row of this many. Their runs take at most one byte
// a value, one per 128 literals and one more: with the head, the largest
// coverage command is within the read buffer.
constexpr unsigned yx_clist_coverage_piece = 1024;
constexpr unsigned yx_clist_coverage_head = 7;  // the absolute form: opcode, x, y, w
constexpr unsigned yx_clist_coverage_command_max =
    yx_clist_coverage_head + yx_clist_coverage_piece + yx_clist_coverage_piece / 128 + 1;
static_assert(yx_clist_coverage_command_max <= yx_clist_read_buffer_size);

struct yx_clist_device {
  yx_device common;
  yx_device* target;  // its width, height and depth define the page
  uint8_t* buffer;
  uint32_t buffer_size;
  FILE* file;  // the scratch file, open for update
  yx_clist_band* bands;
  uint8_t* data_start;
  uint8_t* write_ptr;
  uint8_t* data_end;
  yx_clist_band* last_band;  // whose tail block can grow in place; null after a flush
  uint8_t* tile_area;
  uint32_t tile_area_size;  // (buffer_size / 20) * 4, at most 64 KiB
  int band_height, band_count;
  int loaded_first, loaded_end;  // rows the band device holds; -1 until a replay starts
  uint16_t band_invert_mask;     // invert_mask of a 1-bit band device (the target's convention)
  bool page_start;               // the next section begins a page
  int error;                     // sticky scratch-file error (e_ioerror) or 0
  yx_device_mem band_device;
};

inline yx_clist_device* clist_device(yx_device* dev) {
  return reinterpret_cast<yx_clist_device*>(dev);
}

// The prototype: name "command list"; copy it, then yx_clist_init.
extern const yx_clist_device yx_clist_prototype;

// Gives a copy of the prototype its target, buffer and scratch file, and
// takes the target's size and resolution. Then open it (yx_clist_open).
void yx_clist_init(yx_clist_device* cdev, yx_device* target, uint8_t* buffer, uint32_t buffer_size,
                   FILE* file);

// ---- device procedures -------------------------------------------------------------

// Empties the in-memory list and starts a page: 0, or -1 when the buffer
// cannot hold the band records, one row of the page or the largest command.
int yx_clist_open(yx_device* dev);
int yx_clist_fill_rect(yx_device* dev, int x, int y, int w, int h, yx_color_value color);
int yx_clist_tile_rect(yx_device* dev, const yx_tile* tile, int x, int y, int w, int h,
                       yx_color_value color0, yx_color_value color1, int phase_x, int phase_y);
int yx_clist_copy_mono(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                       int w, int h, yx_color_value color0, yx_color_value color1);
int yx_clist_copy_color(yx_device* dev, const uint8_t* data, int data_x, int raster, int x, int y,
                        int w, int h);
// Records an anti-aliased row (fill_coverage) on an 8- or 24-bit page, cut
// to the page; -1 for another depth, which has no coverage replay. Not in
// the list's own procedure table: a printer drawing through the list keeps
// the pixel rule, and an anti-aliased page device calls this itself.
int yx_clist_fill_coverage(yx_device* dev, int x, int y, int w, const uint8_t* alpha,
                           yx_color_value color);

// ---- read-out --------------------------------------------------------------------

// Flushes the list to the file and prepares the band device: 0, rangecheck
// for a target depth other than 1, 8, 24 or 32, or ioerror.
int yx_clist_begin_replay(yx_clist_device* cdev);
// Copies rows y, y + 1, ... of the page (unpadded, byte order, as
// mem_get_bits) into dest, as many as fit in size bytes and the page holds;
// starts the replay when none has been started. The number of rows, or
// ioerror when the scratch file cannot be read or holds a bad command.
int yx_clist_get_lines(yx_clist_device* cdev, int y, uint8_t* dest, uint32_t size);

// ---- shared by writer and reader --------------------------------------------------

// Writes the in-memory list to the scratch file as one section: 0 or ioerror.
int yx_clist_flush(yx_clist_device* cdev);
// The per-band state at a page start.
void yx_clist_reset_band(yx_clist_band* band);
// The bytes of the section header and offsets before a section's data.
inline long yx_clist_section_head(const yx_clist_device* cdev) {
  return 4L * (cdev->band_count + 2);
}
constexpr uint32_t yx_clist_page_flag = 0x80000000u;
