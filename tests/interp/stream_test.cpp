/*
 * Exercises the byte streams over strings, files, single lines and encrypted sources. The tests
 * open a stream with the function for its kind, move bytes through shared calls such as
 * stream_getc and stream_putc, and reach seek, available, flush and close through the stream's
 * procs table. End of data and refusal both show up as -1. File tests work in a temporary
 * directory that their fixture creates and empties. The decrypting tests first build ciphertext
 * with the matching cipher, then read it back through buffers of several sizes.
 */
#include "interp/stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "interp/errors.h"
#include "interp/type1_cipher.h"

namespace {

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// The result stays an int until it has been compared, so that byte 0xFF is not mistaken for the -1
// that marks the end.
std::string read_all(stream* s) {
  std::string out;
  for (int c; (c = stream_getc(s)) >= 0;) out += static_cast<char>(c);
  return out;
}

// ---- string streams ---------------------------------------------------------------

TEST(StringStream, YieldsItsBytesThenEndForever) {
  // Reaching the end is not closing: repeated reads keep giving -1 while the stream still counts
  // as open.
  auto text = bytes_of("abc");
  stream s;
  stream_open_string_read(&s, text.data(), 3);
  EXPECT_EQ(stream_getc(&s), 'a');
  EXPECT_EQ(stream_getc(&s), 'b');
  EXPECT_EQ(stream_getc(&s), 'c');
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stream_getc(&s), -1);
  EXPECT_TRUE(stream_is_open(&s));
}

TEST(StringStream, EmptyStringIsAnOpenStreamAtItsEnd) {
  // Gives the stream a valid address although its length is zero.
  uint8_t none = 0;
  stream s;
  stream_open_string_read(&s, &none, 0);
  EXPECT_TRUE(stream_is_open(&s));
  EXPECT_EQ(stream_getc(&s), -1);
  // At the end available gives -1, not 0.
  EXPECT_EQ(s.procs->available(&s), -1);
}

TEST(StringStream, UnreadGivesTheByteBack) {
  auto text = bytes_of("ab");
  stream s;
  stream_open_string_read(&s, text.data(), 2);
  EXPECT_EQ(stream_unread(&s, 'z'), -1);  // nothing read yet: at the buffer start
  EXPECT_EQ(stream_getc(&s), 'a');
  EXPECT_EQ(stream_unread(&s, 'a'), 0);
  EXPECT_EQ(stream_getc(&s), 'a');
  EXPECT_EQ(stream_getc(&s), 'b');
}

// Available counts from the current position, so after seeking to 3 in a five-byte string it is 2.
// Seeking to the length itself is allowed and lands at the end; one further, or below zero, is
// refused. A later seek to 0 makes the whole string readable again.
TEST(StringStream, SeekAndAvailable) {
  auto text = bytes_of("hello");
  stream s;
  stream_open_string_read(&s, text.data(), 5);
  EXPECT_EQ(s.procs->available(&s), 5);
  EXPECT_EQ(s.procs->seek(&s, 3), 0);
  EXPECT_EQ(s.procs->available(&s), 2);
  EXPECT_EQ(stream_getc(&s), 'l');
  EXPECT_EQ(s.procs->seek(&s, 5), 0);
  EXPECT_EQ(stream_getc(&s), -1);
  EXPECT_EQ(s.procs->seek(&s, 6), -1);
  EXPECT_EQ(s.procs->seek(&s, -1), -1);
  EXPECT_EQ(s.procs->seek(&s, 0), 0);
  EXPECT_EQ(read_all(&s), "hello");
}

TEST(StringStream, WritingStopsWhenTheStringIsFull) {
  // One byte more than the stream is told about, so that a write past its end would show up in
  // dest[3].
  uint8_t dest[4] = {};
  stream s;
  stream_open_string_write(&s, dest, 3);
  EXPECT_EQ(stream_putc(&s, 'x'), 'x');
  // One of the three places is already taken by x, so y and z fit and the count returned is 2, not
  // 3.
  EXPECT_EQ(stream_write_bytes(&s, reinterpret_cast<const uint8_t*>("yzw"), 3), 2u);
  EXPECT_EQ(stream_putc(&s, 'v'), -1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(dest), 3), "xyz");
  EXPECT_EQ(dest[3], 0);
  EXPECT_EQ(s.procs->seek(&s, 1), 0);
  EXPECT_EQ(s.procs->seek(&s, 4), -1);
}

// A request for more than is left gives a short count, here 2 of 10, and not an error.
TEST(StringStream, ReadBytesStopsAtTheEnd) {
  auto text = bytes_of("abcdef");
  stream s;
  stream_open_string_read(&s, text.data(), 6);
  uint8_t out[10];
  EXPECT_EQ(stream_read_bytes(&s, out, 4), 4u);
  EXPECT_EQ(stream_read_bytes(&s, out, 10), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 2), "ef");
}

// Characters that are not hex digits are skipped, so 4 and 1 pair up across the space to give
// 0x41. The last 4 has no partner: the call returns 1 for the end of input and hands the digit
// back in pending. The next call, on a new source, joins it with 2 to make 0x42, returns 0 because
// its one-byte request is filled, and resets pending to -1.
TEST(StringStream, HexReadingKeepsAnOddDigitPending) {
  auto text = bytes_of("4 1x4");
  stream s;
  stream_open_string_read(&s, text.data(), 5);
  uint8_t out[4];
  unsigned stored = 0;
  int16_t pending = -1;
  EXPECT_EQ(stream_read_hex(&s, out, 4, &stored, &pending), 1);
  EXPECT_EQ(stored, 1u);
  EXPECT_EQ(out[0], 0x41);
  EXPECT_EQ(pending, 4);
  auto more = bytes_of("2");
  stream_open_string_read(&s, more.data(), 1);
  EXPECT_EQ(stream_read_hex(&s, out, 1, &stored, &pending), 0);
  EXPECT_EQ(out[0], 0x42);
  EXPECT_EQ(pending, -1);
}

// ---- lines -------------------------------------------------------------------------

TEST(ReadLine, EachOfCrLfAndCrLfEndsOneLine) {
  // The return value tells the two endings apart: 1 when a line end was found, 0 when the input
  // ran out. The text before the end of input is still delivered, so last must not be thrown away
  // on a 0.
  auto text = bytes_of("abc\r\ndef\rg\nlast");
  stream s;
  stream_open_string_read(&s, text.data(), static_cast<unsigned>(text.size()));
  uint8_t line[5];
  unsigned n;
  const char* expected[] = {"abc", "def", "g"};
  for (const char* e : expected) {
    ASSERT_EQ(read_line(line, 5, &n, &s), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(line), n), e);
  }
  EXPECT_EQ(read_line(line, 5, &n, &s), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(line), n), "last");
}

// Five characters do not fit in a line buffer of size 5, although four do, as the previous test
// shows with last.
TEST(ReadLine, ALineAsLongAsTheBufferIsARangecheck) {
  auto text = bytes_of("abcde\n");
  stream s;
  stream_open_string_read(&s, text.data(), 6);
  uint8_t line[5];
  unsigned n;
  EXPECT_EQ(read_line(line, 5, &n, &s), e_rangecheck);
}

// Opening pulls one line out of the input and leaves the rest there, so the second open continues
// with the next line. The line end is not part of what is served. Once the input is used up,
// opening still succeeds and yields an empty stream.
TEST(LineEdit, ReadsOneLineAndServesItAsAString) {
  auto text = bytes_of("first line\nsecond\n");
  stream input, line_stream;
  stream_open_string_read(&input, text.data(), static_cast<unsigned>(text.size()));
  uint8_t line[160];
  ASSERT_EQ(stream_open_lineedit(&line_stream, &input, line, sizeof line), 0);
  EXPECT_EQ(line_stream.open_state, -1);
  EXPECT_EQ(read_all(&line_stream), "first line");
  ASSERT_EQ(stream_open_lineedit(&line_stream, &input, line, sizeof line), 0);
  EXPECT_EQ(read_all(&line_stream), "second");
  ASSERT_EQ(stream_open_lineedit(&line_stream, &input, line, sizeof line), 0);
  EXPECT_TRUE(stream_is_open(&line_stream));  // an empty line is still an open stream
  EXPECT_EQ(stream_getc(&line_stream), -1);
}

TEST(ClosedStream, ReadsEndAndRefusesEverything) {
  stream s;
  // This call sets up the procs table as well, since available and seek are called through it
  // below on a stream that was never opened.
  stream_set_closed(&s);
  EXPECT_FALSE(stream_is_open(&s));
  EXPECT_EQ(stream_getc(&s), -1);
  EXPECT_EQ(stream_putc(&s, 'x'), -1);
  uint8_t b[4];
  EXPECT_EQ(stream_read_bytes(&s, b, 4), 0u);
  EXPECT_EQ(s.procs->available(&s), -1);
  EXPECT_EQ(s.procs->seek(&s, 0), -1);
}

// ---- files ---------------------------------------------------------------------------

class FileStream : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array is required because mkdtemp replaces the X characters in place with the
    // name it chose.
    char templ[] = "/tmp/yv_stream_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  void TearDown() override {
    // The files go first, because rmdir removes only an empty directory.
    for (const std::string& f : files_) std::remove(f.c_str());
    rmdir(dir_.c_str());
  }
  // Binary mode keeps the byte count exact, and the path is recorded so that TearDown deletes the
  // file.
  std::string make_file(const std::string& name, const std::string& content) {
    std::string path = dir_ + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    files_.push_back(path);
    return path;
  }
  std::string contents(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    std::string out;
    for (int c; (c = std::fgetc(f)) != EOF;) out += static_cast<char>(c);
    std::fclose(f);
    return out;
  }

  std::string dir_;
  // Tests that create an output file themselves must add its path here, or the directory cannot be
  // removed.
  std::vector<std::string> files_;
};

// The letters repeat after 26, so a byte read from a wrong offset differs unless it is off by a
// multiple of 26.
std::string pattern(unsigned n) {
  std::string s;
  for (unsigned i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

// Available adds what is still in the file to what is in the buffer. It gives 1000 before any read
// although the buffer holds 512 at most, and 990 after ten bytes, whether or not they have been
// buffered.
TEST_F(FileStream, ReadsThroughItsBufferAndReportsWhatIsLeft) {
  std::string path = make_file("thousand", pattern(1000));
  FILE* f = std::fopen(path.c_str(), "rb");
  uint8_t buffer[512];
  stream s;
  stream_open_file_read(&s, f, buffer, sizeof buffer);
  EXPECT_EQ(s.procs->available(&s), 1000);
  uint8_t ten[10];
  ASSERT_EQ(stream_read_bytes(&s, ten, 10), 10u);
  EXPECT_EQ(s.procs->available(&s), 990);
  EXPECT_EQ(read_all(&s), pattern(1000).substr(10));
  EXPECT_EQ(s.procs->available(&s), -1);
  EXPECT_EQ(stream_getc(&s), -1);
  EXPECT_EQ(s.procs->close(&s), 0);
}

// A full buffer does not reveal that the file has ended; that takes one more fill which finds
// nothing. The end must then hold over repeated reads.
TEST_F(FileStream, EndOfAFileThatFillsTheBufferExactly) {
  std::string path = make_file("exact", "abcd");
  FILE* f = std::fopen(path.c_str(), "rb");
  uint8_t buffer[4];
  stream s;
  stream_open_file_read(&s, f, buffer, sizeof buffer);
  EXPECT_EQ(read_all(&s), "abcd");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(stream_getc(&s), -1);
  EXPECT_EQ(s.file_position, 4);
  s.procs->close(&s);
}

// Covers both ways of seeking: moving the position within the buffered range, and dropping the
// buffer to refill it from elsewhere.
TEST_F(FileStream, SeekInsideAndOutsideTheBuffer) {
  std::string text = pattern(1000);
  std::string path = make_file("seek", text);
  FILE* f = std::fopen(path.c_str(), "rb");
  uint8_t buffer[100];
  stream s;
  stream_open_file_read(&s, f, buffer, sizeof buffer);
  EXPECT_EQ(stream_getc(&s), text[0]);
  EXPECT_EQ(s.procs->seek(&s, 50), 0);  // within the first buffer
  EXPECT_EQ(stream_getc(&s), text[50]);
  EXPECT_EQ(s.procs->seek(&s, 777), 0);  // elsewhere: the buffer is dropped
  EXPECT_EQ(stream_getc(&s), text[777]);
  // This is the file offset at which the buffer starts, not that of the next byte to read, which
  // would already be 778.
  EXPECT_EQ(s.file_position, 777);
  EXPECT_EQ(read_all(&s), text.substr(778));
  EXPECT_EQ(s.procs->seek(&s, 10), 0);  // after the end: readable again
  EXPECT_EQ(stream_getc(&s), text[10]);
  EXPECT_EQ(s.procs->seek(&s, -5), -1);
  s.procs->close(&s);
}

// Ten bytes wait in the buffer when a block larger than the whole buffer arrives. They have to be
// written first to keep the order, and then the 600 go straight to the file, which makes 610. The
// final ! is buffered again and reaches the file through close.
TEST_F(FileStream, LargeWritesBypassTheBuffer) {
  std::string path = dir_ + "/out";
  files_.push_back(path);
  FILE* f = std::fopen(path.c_str(), "wb");
  uint8_t buffer[512];
  stream s;
  stream_open_file_write(&s, f, buffer, sizeof buffer);
  std::string head = "0123456789", big = pattern(600);
  ASSERT_EQ(stream_write_bytes(&s, reinterpret_cast<const uint8_t*>(head.data()), 10), 10u);
  EXPECT_EQ(s.position, buffer + 9);  // small writes stay in the buffer
  ASSERT_EQ(stream_write_bytes(&s, reinterpret_cast<const uint8_t*>(big.data()), 600), 600u);
  EXPECT_EQ(s.position + 1, buffer);  // drained, and the 600 bytes never entered it
  EXPECT_EQ(s.file_position, 610);
  EXPECT_EQ(std::ftell(f), 610);
  stream_putc(&s, '!');
  EXPECT_EQ(s.procs->close(&s), 0);
  EXPECT_EQ(contents(path), head + big + "!");
}

// Fifty bytes through an eight-byte buffer drain six times, which gives position 48 and leaves two
// bytes behind. Flush must push those out before contents() can see them through its own file
// handle. Seeking is refused on a file being written.
TEST_F(FileStream, SmallWritesDrainWhenTheBufferFills) {
  std::string path = dir_ + "/small";
  files_.push_back(path);
  FILE* f = std::fopen(path.c_str(), "wb");
  uint8_t buffer[8];
  stream s;
  stream_open_file_write(&s, f, buffer, sizeof buffer);
  std::string text = pattern(50);
  for (char c : text) stream_putc(&s, c);
  EXPECT_EQ(s.file_position, 48);
  EXPECT_EQ(s.procs->seek(&s, 0), -1);
  EXPECT_EQ(s.procs->flush(&s), 0);
  EXPECT_EQ(contents(path), text);
  EXPECT_EQ(s.procs->close(&s), 0);
}

// ---- decrypting stream ----------------------------------------------------------------

constexpr uint16_t eexec_key = 55665;
const std::string plain_payload = "/Private 8 dict dup begin % deciphered text\n";

std::string encrypt(const std::string& plain) {
  std::string out(plain.size(), '\0');
  // A local copy, because the cipher advances the key it is given and each call has to start from
  // the same value.
  uint16_t key = eexec_key;
  yx_type1_encrypt(reinterpret_cast<uint8_t*>(out.data()),
                   reinterpret_cast<const uint8_t*>(plain.data()),
                   static_cast<unsigned>(plain.size()), &key);
  return out;
}

// Scatters white space that the stream has to skip: a leading line feed, a space after every third
// byte and CR LF after every sixteenth. Where both fall together, as after byte 48, the line end
// wins.
std::string to_hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out = "\n";
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += digits[static_cast<uint8_t>(bytes[i]) >> 4];
    out += digits[static_cast<uint8_t>(bytes[i]) & 15];
    if (i % 16 == 15)
      out += "\r\n";
    else if (i % 3 == 2)
      out += ' ';
  }
  return out;
}

std::string decrypt_all(const std::string& source_text, unsigned buffer_size) {
  std::vector<uint8_t> text = bytes_of(source_text);
  stream source, s;
  stream_open_string_read(&source, text.data(), static_cast<unsigned>(text.size()));
  std::vector<uint8_t> buffer(buffer_size);
  stream_open_decrypt(&s, &source, buffer.data(), buffer_size, eexec_key);
  return read_all(&s);
}

// The stream decides between binary and hex from the start of the data. The four filler bytes are
// therefore chosen so that their ciphertext is not all hex digits and does not begin with a line
// feed, and the assertions check this before anything is decrypted. The filler must not appear in
// the output.
TEST(DecryptStream, BinaryDataSkipsTheFourLeadingBytes) {
  std::string cipher = encrypt("\xF1\x07zz" + plain_payload);
  bool all_hex = true;
  for (int i = 0; i < 4; ++i) all_hex = all_hex && std::isxdigit(static_cast<uint8_t>(cipher[i]));
  ASSERT_FALSE(all_hex);
  ASSERT_NE(cipher[0], '\n');
  for (unsigned size : {5u, 7u, 64u, 512u}) EXPECT_EQ(decrypt_all(cipher, size), plain_payload);
}

TEST(DecryptStream, HexTextStartingWithALineFeed) {
  std::string hex = to_hex(encrypt("abcd" + plain_payload));
  ASSERT_EQ(hex[0], '\n');
  // Small buffers split digit pairs across fills (the pending nibble).
  for (unsigned size : {5u, 9u, 33u, 512u}) EXPECT_EQ(decrypt_all(hex, size), plain_payload);
}

// Dropping the first character removes the leading line feed, so the hex form has to be recognised
// from the digits alone.
TEST(DecryptStream, HexWithoutLeadingWhiteSpace) {
  std::string hex = to_hex(encrypt("abcd" + plain_payload)).substr(1);
  EXPECT_EQ(decrypt_all(hex, 512), plain_payload);
}

TEST(DecryptStream, CannotSeekAndReportsWhatItHolds) {
  std::string cipher = encrypt("\xF1\x07zz" + plain_payload);
  std::vector<uint8_t> text = bytes_of(cipher);
  stream source, s;
  stream_open_string_read(&source, text.data(), static_cast<unsigned>(text.size()));
  uint8_t buffer[16];
  stream_open_decrypt(&s, &source, buffer, sizeof buffer, eexec_key);
  EXPECT_EQ(s.procs->seek(&s, 0), -1);
  EXPECT_EQ(stream_getc(&s), plain_payload[0]);
  // The count is in decrypted bytes and includes those still in the source: 44 in the payload less
  // the one read gives 43, although the buffer holds only 16.
  EXPECT_EQ(s.procs->available(&s), static_cast<long>(plain_payload.size()) - 1);
}

// Neither two bytes nor exactly four leave anything once the leading four are taken off, and both
// give an empty result.
TEST(DecryptStream, TooShortASourceDeliversNothing) {
  EXPECT_EQ(decrypt_all("\x01\x02", 16), "");
  EXPECT_EQ(decrypt_all(encrypt("\xF1\x07zz"), 16), "");
}

}  // namespace
