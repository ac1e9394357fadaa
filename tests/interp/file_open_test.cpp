/*
 * Exercises the opening, listing and closing of file streams: disk files, decrypting files laid
 * over them, library search, special percent names and the current file on the execution stack.
 * For each test the fixture resets the core before it starts the file streams, makes a temporary
 * directory, and afterwards removes whatever paths_ lists. Tests take the ref an open call fills
 * in, turn it into a stream pointer with stream_of, and compare that with the shared state in
 * file_streams, above all the open-file list.
 */
#include "interp/file_open.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/stacks.h"
#include "interp/type1_cipher.h"
#include "interp/vm_arena.h"
#include "tests/test_core.h"

namespace {

class FileOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    core_reset();
    file_stream_init();
    // mkdtemp replaces the X's in place, so the name has to be a writable array, and dir_ is
    // copied from it only after the call.
    char templ[] = "/tmp/yv_file_XXXXXX";
    ASSERT_NE(mkdtemp(templ), nullptr);
    dir_ = templ;
  }
  // The search path goes first: the tests build it from local arrays and strings, which no longer
  // exist when this runs.
  void TearDown() override {
    lib_set_search_path(nullptr);
    // Newest first, so that a directory is already empty when its turn comes; neither remove nor
    // rmdir deletes one that still has entries.
    for (auto it = paths_.rbegin(); it != paths_.rend(); ++it) std::remove(it->c_str());
    rmdir(dir_.c_str());
  }
  // Makes one level only, so the parent must exist. Recording the path after its parent's gives
  // TearDown the order it relies on.
  std::string make_dir(const std::string& name) {
    std::string path = dir_ + "/" + name;
    mkdir(path.c_str(), 0700);
    paths_.push_back(path);
    return path;
  }
  // Takes a path relative to dir_, whose directories must already exist. Binary mode and the
  // explicit size write the content byte for byte, embedded NULs included.
  std::string make_file(const std::string& relative, const std::string& content) {
    std::string path = dir_ + "/" + relative;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    paths_.push_back(path);
    return path;
  }
  // Passes the length separately, so a name with a NUL inside reaches file_open whole.
  int open(const std::string& name, const char* mode, ref* out) {
    return file_open(name.data(), static_cast<unsigned>(name.size()), mode, out);
  }
  // The ref holds a VM offset rather than a pointer. It is meaningful only after an open that
  // returned 0.
  static stream* stream_of(const ref& f) { return vm_ptr<stream>(f.value); }
  // Any negative result ends the loop, so an error looks the same as the end of the data here.
  static std::string read_all(stream* s) {
    std::string out;
    for (int c; (c = stream_getc(s)) >= 0;) out += static_cast<char>(c);
    return out;
  }

  std::string dir_;
  // In order of creation, parents before their contents.
  std::vector<std::string> paths_;
};

TEST_F(FileOpen, OpensReadsAndClosesADiskFile) {
  std::string path = make_file("data", "contents");
  ref f;
  ASSERT_EQ(open(path, "r", &f), 0);
  EXPECT_EQ(f.type_attrs, ta(t_file, a_readonly));
  stream* s = stream_of(f);
  EXPECT_EQ(s->open_state, file_kind_disk);
  EXPECT_EQ(s->buffer_size, file_buffer_size);
  EXPECT_TRUE(vm_contains(s));
  EXPECT_EQ(file_streams.open_file_list, s);
  EXPECT_EQ(read_all(s), "contents");
  EXPECT_EQ(file_close(s), 0);
  EXPECT_EQ(file_streams.open_file_list, nullptr);
  EXPECT_FALSE(stream_is_open(s));
  EXPECT_EQ(stream_getc(s), -1);  // a closed record stays safe to read
}

TEST_F(FileOpen, WritesADiskFile) {
  std::string path = dir_ + "/written";
  // Listed by hand, because it is file_open and not make_file that creates this file.
  paths_.push_back(path);
  ref f;
  ASSERT_EQ(open(path, "w", &f), 0);
  EXPECT_EQ(f.type_attrs, ta(t_file, a_write | a_execute));
  stream* s = stream_of(f);
  for (char c : std::string("hello")) stream_putc(s, c);
  // The close has to come before the file is read back, since buffered bytes need not have reached
  // the disk until then.
  ASSERT_EQ(file_close(s), 0);
  ref r;
  ASSERT_EQ(open(path, "r", &r), 0);
  EXPECT_EQ(read_all(stream_of(r)), "hello");
  file_close(stream_of(r));
}

TEST_F(FileOpen, NameErrors) {
  ref f;
  EXPECT_EQ(open(dir_ + "/nonexistent.ps", "r", &f), e_undefinedfilename);
  // 512 characters are refused for their length alone; 511 pass that check and fail only because
  // no such file can be opened.
  EXPECT_EQ(open(std::string(512, 'x'), "r", &f), e_limitcheck);
  EXPECT_EQ(open(std::string(511, 'x'), "r", &f), e_undefinedfilename);
  // A NUL would cut the name short and open another file.
  std::string path = make_file("real", "x");
  EXPECT_EQ(open(path + std::string(1, '\0') + "junk", "r", &f), e_undefinedfilename);
  // None of the failed openings may leave a record on the list.
  EXPECT_EQ(file_streams.open_file_list, nullptr);
}

TEST_F(FileOpen, OpenFileListIsNewestFirstAndClosedRecordsAreNotReused) {
  std::string path = make_file("shared", "abc");
  ref a, b, c;
  ASSERT_EQ(open(path, "r", &a), 0);
  ASSERT_EQ(open(path, "r", &b), 0);
  ASSERT_EQ(open(path, "r", &c), 0);
  stream *sa = stream_of(a), *sb = stream_of(b), *sc = stream_of(c);
  EXPECT_EQ(file_streams.open_file_list, sc);
  EXPECT_EQ(sc->next_open, sb);
  EXPECT_EQ(sb->next_open, sa);
  ASSERT_EQ(file_close(sb), 0);  // from the middle
  // Taking out the middle record must join its neighbours in both directions, or a later close
  // would follow a link to sb.
  EXPECT_EQ(sc->next_open, sa);
  EXPECT_EQ(sa->prev_open, sc);
  ref d;
  ASSERT_EQ(open(path, "r", &d), 0);
  // If the record of b were used again for d, the old ref b would suddenly refer to the newly
  // opened file.
  EXPECT_NE(stream_of(d), sb);
  EXPECT_FALSE(stream_is_open(sb));
  for (ref* r : {&a, &c, &d}) file_close(stream_of(*r));
  EXPECT_EQ(file_streams.open_file_list, nullptr);
}

// A null name gives an open record with a normal buffer but nothing behind it, so the very first
// read reports the end.
TEST_F(FileOpen, RecordWithoutAFile) {
  ref f;
  ASSERT_EQ(file_open(nullptr, 0, "r", &f), 0);
  stream* s = stream_of(f);
  EXPECT_TRUE(stream_is_open(s));
  EXPECT_EQ(s->buffer_size, file_buffer_size);
  EXPECT_EQ(stream_getc(s), -1);
  EXPECT_EQ(file_close(s), 0);
}

TEST_F(FileOpen, DecryptingFileReadsThroughItsSourceAndStaysListed) {
  // The first four bytes are filler that decryption drops, which is why the text expected below
  // starts at "currentdict".
  std::string plain = std::string("\xF1\x07zz").append("currentdict end");
  std::string cipher(plain.size(), '\0');
  // The cipher routine takes the key by address, so it gets a copy; decryption starts again from
  // the constant.
  uint16_t key = type1_eexec_key;
  yx_type1_encrypt(reinterpret_cast<uint8_t*>(cipher.data()),
                   reinterpret_cast<const uint8_t*>(plain.data()),
                   static_cast<unsigned>(plain.size()), &key);
  // Type 1 encrypted data may also come as hexadecimal digits, so a cipher text starting with two
  // of them could be taken for that form.
  ASSERT_FALSE(std::isxdigit(static_cast<uint8_t>(cipher[0])) &&
               std::isxdigit(static_cast<uint8_t>(cipher[1])));  // binary data
  std::string path = make_file("font", cipher);
  ref source, f;
  ASSERT_EQ(open(path, "r", &source), 0);
  ASSERT_EQ(file_open_decrypt(stream_of(source), type1_eexec_key, &f), 0);
  EXPECT_EQ(f.type_attrs, ta(t_file, a_readonly));
  stream* s = stream_of(f);
  EXPECT_EQ(s->open_state, file_kind_disk);
  EXPECT_EQ(file_streams.open_file_list, s);
  // The decrypting stream is a list entry of its own in front of its source, and both stay open.
  EXPECT_EQ(s->next_open, stream_of(source));
  EXPECT_EQ(read_all(s), "currentdict end");
  EXPECT_EQ(file_close(s), 0);
  // Closing the decrypting stream leaves its source open and again at the head of the list, so the
  // source needs its own close.
  EXPECT_EQ(file_streams.open_file_list, stream_of(source));
  EXPECT_EQ(stream_of(source)->prev_open, nullptr);
  file_close(stream_of(source));
}

TEST_F(FileOpen, LibraryLookupWalksEveryDirectoryOfEveryEntry) {
  std::string one = make_dir("one"), two = make_dir("two"), three = make_dir("three");
  make_file("two/found.ps", "in two");
  make_file("three/other.ps", "in three");
  // One entry may name several directories, split by a semicolon or a colon. found.ps is only in
  // the second directory of the first entry; other.ps is reached past a directory that does not
  // exist, through one written with a trailing slash.
  std::string first_entry = one + ";" + two;
  std::string second_entry = "nowhere:" + three + "/";
  const char* path[] = {first_entry.c_str(), second_entry.c_str(), nullptr};
  lib_set_search_path(path);
  ref f;
  ASSERT_EQ(lib_file_open("found.ps", 8, &f), 0);
  EXPECT_EQ(read_all(stream_of(f)), "in two");
  file_close(stream_of(f));
  ASSERT_EQ(lib_file_open("other.ps", 8, &f), 0);
  EXPECT_EQ(read_all(stream_of(f)), "in three");
  file_close(stream_of(f));
  EXPECT_EQ(lib_file_open("absent.ps", 9, &f), e_undefinedfilename);
  // A name as given comes first; an absolute one is not searched for.
  std::string direct = make_file("direct.ps", "direct");
  ASSERT_EQ(lib_file_open(direct.c_str(), static_cast<unsigned>(direct.size()), &f), 0);
  file_close(stream_of(f));
  // Joined to the directory "two" this would name an existing file, so the error shows that the
  // directories were not tried.
  std::string absolute = "/found.ps";
  EXPECT_EQ(lib_file_open(absolute.c_str(), 9, &f), e_undefinedfilename);
}

TEST_F(FileOpen, LibraryLookupNeverTruncatesACombinedName) {
  // Nested directories, since one file name component is limited.
  std::string relative;
  for (char c : {'a', 'b', 'c'}) {
    relative += std::string(100, c);
    // Called before the slash is added, so each recorded path ends in a plain directory name.
    make_dir(relative);
    relative += "/";
  }
  std::string dir = dir_ + "/" + relative.substr(0, relative.size() - 1);
  // dir_ has 19 characters and the nested part 302, so dir has 19 + 1 + 302 = 322 and the file
  // name 509 - 322 = 187, short enough for one component.
  std::string long_name(509 - dir.size(), 'y');  // dir + "/" + name is 510 characters
  make_file(relative + long_name, "long");
  std::string entry = dir;
  const char* path[] = {entry.c_str(), nullptr};
  lib_set_search_path(path);
  ref f;
  ASSERT_EQ(lib_file_open(long_name.c_str(), static_cast<unsigned>(long_name.size()), &f), 0);
  file_close(stream_of(f));
  std::string too_long = long_name + "yy";  // 512 characters combined
  // The name alone has only 189 characters, so it is the combined length that is refused, and with
  // a limit error rather than as a file not found.
  EXPECT_EQ(lib_file_open(too_long.c_str(), static_cast<unsigned>(too_long.size()), &f),
            e_limitcheck);
}

TEST_F(FileOpen, SpecialFileNames) {
  ref f;
  ASSERT_EQ(special_file_open("%stdin", 6, 'r', &f), 0);
  EXPECT_EQ(stream_of(f), file_streams.std_in);
  EXPECT_EQ(f.type_attrs, ta(t_file, a_readonly));
  EXPECT_EQ(file_streams.std_in->buffer_size, 1);
  ASSERT_EQ(special_file_open("%stdout", 7, 'w', &f), 0);
  EXPECT_EQ(stream_of(f), file_streams.std_out);
  EXPECT_EQ(f.type_attrs, ta(t_file, a_write | a_execute));
  EXPECT_EQ(file_streams.std_out->buffer_size, 128);
  ASSERT_EQ(special_file_open("%stderr", 7, 'w', &f), 0);
  EXPECT_EQ(stream_of(f), file_streams.std_err);
  // A special name that is known but asked for in the wrong direction is an error.
  EXPECT_EQ(special_file_open("%stdin", 6, 'w', &f), e_invalidaccess);
  EXPECT_EQ(special_file_open("%stdout", 7, 'r', &f), e_invalidaccess);
  EXPECT_EQ(special_file_open("%lineedit", 9, 'w', &f), e_invalidaccess);
  // A name that merely resembles a special one gives 1, which callers must tell apart from both
  // success and the error codes; the match covers the full length.
  EXPECT_EQ(special_file_open("%stdinx", 7, 'r', &f), 1);
  EXPECT_EQ(special_file_open("%std", 4, 'r', &f), 1);
  // Standard streams are never closed.
  EXPECT_EQ(file_close(file_streams.std_out), 0);
  EXPECT_TRUE(stream_is_open(file_streams.std_out));
  EXPECT_FALSE(stream_is_open(file_streams.invalid_file_stream));
}

TEST_F(FileOpen, LineEditReadsOneLineOfStandardInputPerOpening) {
  std::string text = "first\nsecond\n" + std::string(200, 'z') + "\n";
  auto* bytes = static_cast<uint8_t*>(alloc_get(static_cast<unsigned>(text.size()), 1, "test"));
  std::copy(text.begin(), text.end(), bytes);
  stream* fake_stdin = static_cast<stream*>(alloc_get(1, sizeof(stream), "test"));
  stream_open_string_read(fake_stdin, bytes, static_cast<unsigned>(text.size()));
  // Line-edit openings read from whatever std_in points to, so swapping the pointer feeds them
  // this text instead of the real standard input.
  file_streams.std_in = fake_stdin;
  ref a, b, c;
  ASSERT_EQ(special_file_open("%lineedit", 9, 'r', &a), 0);
  EXPECT_EQ(a.type_attrs, ta(t_file, a_readonly));
  EXPECT_EQ(stream_of(a)->open_state, file_kind_lineedit);
  // The newline ends the line but is not part of what is read.
  EXPECT_EQ(read_all(stream_of(a)), "first");
  ASSERT_EQ(special_file_open("%statementedit", 14, 'r', &b), 0);
  // The first opening took exactly one line, so the next one continues with the second, although a
  // has not been closed.
  EXPECT_EQ(read_all(stream_of(b)), "second");
  // The third line, 200 characters long, is too long for a line-edit stream and makes the opening
  // itself fail.
  EXPECT_EQ(special_file_open("%lineedit", 9, 'r', &c), e_rangecheck);
  EXPECT_EQ(file_close(stream_of(b)), 0);
  EXPECT_FALSE(stream_is_open(stream_of(b)));
  EXPECT_EQ(file_streams.open_file_list, nullptr);  // line-edit streams are not listed
}

TEST_F(FileOpen, CurrentFileIsTheTopmostExecutableFileOnTheExecutionStack) {
  EXPECT_EQ(find_current_file(), nullptr);
  std::string path = make_file("cf", "x");
  ref outer, inner;
  ASSERT_EQ(open(path, "r", &outer), 0);
  ASSERT_EQ(open(path, "r", &inner), 0);
  // Copied before the executable bit is set below, so it shares the stream of inner but stays
  // literal.
  ref literal_file = inner;
  inner.type_attrs |= a_executable;
  outer.type_attrs |= a_executable;
  *++stk.esp = outer;
  ref n;
  make_int(&n, 1);
  *++stk.esp = n;
  // The result is the stack slot, not the stream: the integer on top is passed over and the slot
  // of outer below it is found.
  EXPECT_EQ(find_current_file(), stk.esp - 1);
  *++stk.esp = inner;
  *++stk.esp = literal_file;  // a literal file is data, not the file being executed
  // The search stops at inner, one below the literal copy, and does not go on down to outer.
  EXPECT_EQ(find_current_file(), stk.esp - 1);
  file_close(stream_of(outer));
  file_close(stream_of(inner));
}

}  // namespace
