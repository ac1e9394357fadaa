// The stream made of pieces compressed apart: whatever the pieces' sizes
// and the number of workers, it inflates to the data handed over, checksum
// included; a sink that fails stops the output.
#include "devices/parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "interp/errors.h"

namespace {

// Sink that keeps everything: each call adds its bytes to the string passed as context, and
// returning true lets the output go on.
bool append(void* context, const uint8_t* data, size_t size) {
  static_cast<std::string*>(context)->append(reinterpret_cast<const char*>(data), size);
  return true;
}

// Runs of zeros between bytes of noise, as filtered page rows look.
std::string page_like_data(size_t size, uint32_t seed) {
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) {
    // Unsigned arithmetic wraps, so a given seed yields the same bytes on every run.
    seed = seed * 1103515245u + 12345u;
    // Bits 16 to 18 pick about one byte in eight; its value comes from the top eight bits.
    if ((seed >> 16) % 8 == 0) data[i] = static_cast<char>(seed >> 24);
  }
  return data;
}

std::string inflated(const std::string& stream, size_t expected) {
  // The spare byte lets a stream that is one byte too long inflate and show up as a mismatch, and
  // keeps the buffer non-empty when nothing is expected.
  std::string out(expected + 1, '\0');
  uLongf size = out.size();
  int r = uncompress(reinterpret_cast<Bytef*>(out.data()), &size,
                     reinterpret_cast<const Bytef*>(stream.data()), stream.size());
  // The code is returned as text, so a failed comparison prints it.
  if (r != Z_OK) return "inflate error " + std::to_string(r);
  out.resize(size);
  return out;
}

TEST(ParallelDeflate, PiecesMakeOneStreamWhateverTheWorkers) {
  // Empty pieces stand first and last in the second set, so there the final flag arrives with no
  // data.
  const std::vector<std::vector<size_t>> piece_sets = {
      {10}, {0, 1, 70000, 0}, {300000, 5, 262144, 262145, 1}, std::vector<size_t>(40, 50000)};
  for (unsigned workers : {0u, 1u, 3u, 8u}) {
    // Restarting the seed here gives every worker count the same pieces.
    uint32_t seed = 7;
    for (const std::vector<size_t>& pieces : piece_sets) {
      std::string data, stream;
      parallel_deflate* z = parallel_deflate_open(workers, Z_BEST_SPEED, Z_RLE, append, &stream);
      ASSERT_NE(z, nullptr);
      for (size_t i = 0; i < pieces.size(); ++i) {
        std::string piece = page_like_data(pieces[i], ++seed);
        uint8_t* buffer = parallel_deflate_buffer(z, piece.size());
        ASSERT_NE(buffer, nullptr);
        std::memcpy(buffer, piece.data(), piece.size());
        parallel_deflate_submit(z, piece.size(), i + 1 == pieces.size());
        data += piece;
      }
      // The stream is read only after close has returned.
      EXPECT_EQ(parallel_deflate_close(z), 0);
      EXPECT_EQ(inflated(stream, data.size()), data)
          << workers << " workers, " << pieces.size() << " pieces";
    }
  }
}

struct failing_sink {
  int calls = 0;
};

// The first call succeeds and the second reports failure.
bool fail_second(void* context, const uint8_t*, size_t) {
  return ++static_cast<failing_sink*>(context)->calls < 2;
}

TEST(ParallelDeflate, AFailingSinkStopsTheOutputWithAnIoError) {
  for (unsigned workers : {0u, 4u}) {
    failing_sink sink;
    parallel_deflate* z = parallel_deflate_open(workers, Z_BEST_SPEED, Z_RLE, fail_second, &sink);
    ASSERT_NE(z, nullptr);
    for (int i = 0; i < 10; ++i) {
      std::string piece = page_like_data(10000, static_cast<uint32_t>(i));
      std::memcpy(parallel_deflate_buffer(z, piece.size()), piece.data(), piece.size());
      // Submitting goes on whatever the sink returned; the error is looked for at close.
      parallel_deflate_submit(z, piece.size(), i == 9);
    }
    EXPECT_EQ(parallel_deflate_close(z), e_ioerror);
    EXPECT_EQ(sink.calls, 2) << "nothing is written after the failure";
  }
}

}  // namespace
