// A zlib stream compressed in pieces on worker threads.
//
// The data is handed over in pieces. Each piece is deflated on its own (no
// matches reach into the pieces before it) and ends on a byte boundary
// with a sync flush, the last one with the end of the stream, so that the
// pieces' outputs laid end to end, after the zlib header and before the
// Adler-32 of all the data (combined from the pieces' own), are one valid
// stream. Starting afresh costs little with run-length matching, which
// reaches back one byte only.
//
// Output reaches the sink in order, one call per piece (the first carries
// the header, the last the checksum), always on the caller's thread.
#pragma once

#include <cstddef>
#include <cstdint>

struct parallel_deflate;

// Takes the stream's bytes in order; false stops the output (a failed write).
using deflate_sink = bool (*)(void* context, const uint8_t* data, size_t size);

// The processors this process may run on (at least 1).
unsigned parallel_deflate_processors();

// Compresses with zlib's level and strategy on up to `workers` threads
// (0: on the caller's thread). Null when memory runs out.
parallel_deflate* parallel_deflate_open(unsigned workers, int level, int strategy,
                                        deflate_sink sink, void* context);
// The buffer for the next piece, of at least `size` bytes (size at most
// 1 GiB); null when memory runs out.
uint8_t* parallel_deflate_buffer(parallel_deflate* z, size_t size);
// Hands over the next piece, `size` bytes of the buffer; `last` ends the
// stream.
void parallel_deflate_submit(parallel_deflate* z, size_t size, bool last);
// Delivers what is left, stops the workers and frees everything: 0,
// VMerror (memory ran out), or ioerror (the sink stopped).
int parallel_deflate_close(parallel_deflate* z);
