/*
 * Calls the file operators one at a time, as C++ procedures on the global interpreter stacks, and
 * checks the code they return, the operands they leave and the bytes on disk. The FileOps fixture
 * gives each test a reset core and a temporary directory; its helpers push operands, find an
 * operator by name through the operator tables and call it with the current stack top. Error codes
 * are negative, and several cases check that a failing operator leaves its operands where they
 * were. The filenameforall tests also play the interpreter loop by hand, moving the execution
 * stack pointer between calls.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "interp/errors.h"
#include "interp/file_open.h"
#include "interp/interp.h"
#include "interp/type1_cipher.h"
#include "ops/file_access.h"
#include "tests/ops/op_fixture.h"

// Tables that op() walks up to the entry whose name is null.
extern const op_def file_ops[];
extern const op_def file_io_ops[];
extern const op_def string_ops[];

namespace {

using namespace optest;

// A file that cannot be opened also gives "", so an empty result does not tell a missing file from
// an empty one.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The stacks are global, so each test resets the core first; all files live under dir, which goes
// away with the test.
class FileOps : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    core_reset(true);
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/yv_fileops_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  // The path reaches the shell unquoted, so the template above must stay free of spaces and shell
  // characters.
  void TearDown() override { std::system(("rm -rf " + dir).c_str()); }

  std::string path(const std::string& name) { return dir + "/" + name; }
  void write_file(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before an operator opens it.
    std::ofstream(path(name), std::ios::binary) << bytes;
  }
  // osp points at the top operand itself, so an empty stack has it one below osbot.
  void reset_stack() { stk.osp = stk.osbot - 1; }
  int op(const char* name) {
    // Table names carry one extra leading character, skipped by the + 1. The tables are tried in
    // this order, and the first entry that matches is called.
    for (const op_def* t : {file_ops, file_io_ops, string_ops})
      for (const op_def* d = t; d->name; ++d)
        if (std::strcmp(d->name + 1, name) == 0) return d->proc(stk.osp);
    ADD_FAILURE() << "no operator " << name;
    return -1;
  }
  // (name) (access) file; the error or 0 with the file on the stack.
  int open(const std::string& name, const char* access) {
    // The stack is not cleared first: callers that count operands must call reset_stack()
    // themselves.
    push_str(name);
    push_str(access);
    return op("file");
  }
  // Clears the stack before and after, so call it before pushing the other operands of an
  // operator. A failed open is recorded as a test failure, but a ref is still returned: whatever
  // was left on top.
  ref open_ok(const std::string& name, const char* access) {
    reset_stack();
    EXPECT_EQ(open(name, access), 0) << name;
    ref f = *top();
    reset_stack();
    return f;
  }
  // file (string of n bytes) readline/readstring/...: the text and the flag.
  int read_into(const char* opname, const ref& file, unsigned n, std::string* text, bool* flag) {
    // text and flag are set only when the operator returns 0. The stack is empty afterwards either
    // way, so results below these two cannot be examined through this helper.
    reset_stack();
    push(file);
    // The length of this string, not its content, sets how many bytes the operator may deliver.
    push_str(std::string(n, '.'));
    int code = op(opname);
    if (code == 0) {
      *text = text_of(top(1));
      *flag = r_bool(top());
    }
    reset_stack();
    return code;
  }
  // Unlike read_into, leaves the results or the refused operands on the stack for the caller to
  // look at.
  int with_file(const char* opname, const ref& file) {
    reset_stack();
    push(file);
    return op(opname);
  }
};

TEST_F(FileOps, WriteCloseReopenReadRenameDelete) {
  // The ref is an ordinary value and can be pushed again for each operator; what it refers to
  // keeps the position between calls.
  ref w = open_ok(path("a.txt"), "w");
  EXPECT_EQ(w.type_attrs & a_access, a_write | a_execute);
  push(w);
  push_str("hello ");
  ASSERT_EQ(op("writestring"), 0);
  push(w);
  push_int('!');
  ASSERT_EQ(op("write"), 0);
  push(w);
  // The two characters are written as the digits of their codes, 41 and 42, which gives the 4142
  // at the end of the file.
  push_str("AB");
  ASSERT_EQ(op("writehexstring"), 0);
  // Closed before the comparison, so that the check does not depend on how much had reached the
  // disk earlier.
  ASSERT_EQ(with_file("closefile", w), 0);
  EXPECT_EQ(depth(), 0);
  EXPECT_EQ(read_whole(path("a.txt")), "hello !4142");

  ref r = open_ok(path("a.txt"), "r");
  EXPECT_EQ(r.type_attrs & a_access, a_readonly);
  std::string text;
  bool flag;
  // Six of the eleven bytes fill the string, so the flag is true; the next call finds only five
  // for a string of ten and reports false along with them.
  ASSERT_EQ(read_into("readstring", r, 6, &text, &flag), 0);
  EXPECT_EQ(text, "hello ");
  EXPECT_TRUE(flag);
  ASSERT_EQ(read_into("readstring", r, 10, &text, &flag), 0);
  EXPECT_EQ(text, "!4142");
  EXPECT_FALSE(flag) << "the end came first";
  // At the end of the file only the false is pushed, with no byte under it.
  ASSERT_EQ(with_file("read", r), 0);
  EXPECT_FALSE(r_bool(top()));
  ASSERT_EQ(with_file("closefile", r), 0);

  push_str(path("a.txt"));
  push_str(path("b.txt"));
  ASSERT_EQ(op("renamefile"), 0);
  EXPECT_EQ(depth(), 0);
  EXPECT_EQ(read_whole(path("b.txt")), "hello !4142");
  push_str(path("a.txt"));
  EXPECT_EQ(op("deletefile"), e_ioerror) << "renamed away";
  reset_stack();
  push_str(path("b.txt"));
  ASSERT_EQ(op("deletefile"), 0);
  EXPECT_NE(access(path("b.txt").c_str(), F_OK), 0);
}

TEST_F(FileOps, FileOperandErrors) {
  // Covers a standard stream opened in the wrong direction, access strings other than a lone r or
  // w, names that lead nowhere and a name that is too long.
  struct {
    std::string name;
    const char* access;
    int expected;
  } cases[] = {
      {"%stdin", "w", e_invalidaccess},
      {"%stdout", "r", e_invalidaccess},
      {"x", "rw", e_invalidfileaccess},
      {"x", "a", e_invalidfileaccess},
      {"x", "", e_invalidfileaccess},
      {path("nonexistent.ps"), "r", e_undefinedfilename},
      {std::string(512, 'a'), "r", e_limitcheck},
      {path("missing_dir/x"), "w", e_undefinedfilename},
  };
  for (auto& c : cases) {
    reset_stack();
    EXPECT_EQ(open(c.name, c.access), c.expected) << c.name << " " << c.access;
    // Both the name and the access string must still be there after the error.
    EXPECT_EQ(depth(), 2);
  }
  reset_stack();
  push_int(1);
  push_str("r");
  EXPECT_EQ(op("file"), e_typecheck);
}

TEST_F(FileOps, NamesAreTakenWhole) {
  // A NUL inside a name must not open, delete or rename the shorter name.
  write_file("short", "x");
  // The NUL is added as a counted string, because a literal containing it would be cut there on
  // conversion to std::string.
  std::string with_nul = path("short") + std::string(1, '\0') + "tail";
  reset_stack();
  // Built by hand: string_from_text stops at the NUL.
  ref n = make_str(std::string(with_nul.size(), 'x'));
  // Overwrites the placeholder characters in place; the string already has the full length, NUL
  // and tail included.
  std::memcpy(str_bytes(&n), with_nul.data(), with_nul.size());
  push(n);
  push_str("r");
  EXPECT_EQ(op("file"), e_undefinedfilename);
  reset_stack();
  push(n);
  // The same error as for a file that does not exist, since the whole name matches nothing in the
  // directory.
  EXPECT_EQ(op("deletefile"), e_ioerror);
  reset_stack();
  push(n);
  push_str(path("other"));
  EXPECT_EQ(op("renamefile"), e_ioerror);
  EXPECT_EQ(read_whole(path("short")), "x") << "untouched";
  reset_stack();
  push_str(std::string(600, 'a'));
  EXPECT_EQ(op("deletefile"), e_limitcheck);
  reset_stack();
  // Here only the second name is too long, so the limit has to be checked on both operands.
  push_str("a");
  push_str(std::string(600, 'b'));
  EXPECT_EQ(op("renamefile"), e_limitcheck);
  EXPECT_EQ(depth(), 2);
}

TEST_F(FileOps, StandardStreams) {
  ref out = open_ok("%stdout", "w");
  EXPECT_EQ(with_file("closefile", out), e_invalidaccess);
  ref in = open_ok("%stdin", "r");
  EXPECT_EQ(with_file("fileposition", in), e_ioerror) << "no position on a pipe or terminal";
  // The refused closefile must have left the stream open.
  EXPECT_EQ(with_file("status", out), 0);
  EXPECT_TRUE(r_bool(top()));
}

TEST_F(FileOps, ClosedFilesAreRefusedEverywhere) {
  write_file("c.txt", "some text");
  ref r = open_ok(path("c.txt"), "r");
  ref w = open_ok(path("d.txt"), "w");
  ASSERT_EQ(with_file("closefile", r), 0);
  ASSERT_EQ(with_file("closefile", w), 0);
  // The reading and the writing file go through the same list, so the closed state is met by
  // operators of both directions.
  for (const ref& f : {r, w}) {
    ASSERT_EQ(with_file("status", f), 0);
    EXPECT_FALSE(r_bool(top()));
    for (const char* name :
         {"read", "token", "bytesavailable", "fileposition", "flushfile", "closefile"})
      EXPECT_EQ(with_file(name, f), e_invalidaccess) << name;
    std::string text;
    bool flag;
    // The writing operators take a file and a string too, so read_into serves for them; as they
    // must fail, text and flag are never set.
    for (const char* name :
         {"readstring", "readline", "readhexstring", "writestring", "writehexstring"})
      EXPECT_EQ(read_into(name, f, 3, &text, &flag), e_invalidaccess) << name;
    for (const char* name : {"write", "unread", "setfileposition"}) {
      reset_stack();
      push(f);
      // 65 fits in a byte, so write and unread have no reason to refuse the number itself.
      push_int(65);
      EXPECT_EQ(op(name), e_invalidaccess) << name;
    }
    reset_stack();
    push_int(55665);
    push(f);
    EXPECT_EQ(op("type1decryptfile"), e_invalidaccess);
  }
  // A new file does not take over the closed one's record.
  ref again = open_ok(path("c.txt"), "r");
  // If the value were used again, the old ref r would appear to be open and would act on the new
  // file.
  EXPECT_NE(again.value, r.value);
  ASSERT_EQ(with_file("status", r), 0);
  EXPECT_FALSE(r_bool(top()));
}

TEST_F(FileOps, CurrentfileOutsideAnyFileIsClosedAndLiteral) {
  // Nothing on the execution stack is a file here, yet the operator succeeds and gives a file
  // object that reports itself closed.
  ASSERT_EQ(op("currentfile"), 0);
  ref f = *top();
  EXPECT_TRUE(r_has_type(&f, t_file));
  EXPECT_FALSE(r_is_exec(&f));
  ASSERT_EQ(with_file("status", f), 0);
  EXPECT_FALSE(r_bool(top()));
}

TEST_F(FileOps, ClosefileOfTheExecutedFileStopsTheLoopReadingIt) {
  write_file("e.ps", "1 2 3");
  ref f = open_ok(path("e.ps"), "r");
  ref exec_file = f;
  // The entry on the execution stack is executable while f stays literal, so closefile has to
  // recognize the file by its value and not by its type bits.
  exec_file.type_attrs |= a_executable;
  *++stk.esp = exec_file;
  ASSERT_EQ(op("currentfile"), 0);
  EXPECT_EQ(top()->value, f.value);
  EXPECT_FALSE(r_is_exec(top()));
  ASSERT_EQ(with_file("closefile", f), 0);
  // The entry is not popped but replaced by an empty executable array, so the loop finds nothing
  // to run there instead of reading a closed file.
  EXPECT_EQ(stk.esp->type_attrs, ta(t_array, a_executable | a_execute));
  EXPECT_EQ(stk.esp->size, 0);
}

TEST_F(FileOps, ReadlineEndsAtCrLfAndCrLf) {
  // CR LF counts as one line end, giving abc; the lone CR ends def; the first LF ends ghi and the
  // second gives an empty line; jkl has no line end, so its flag is false.
  write_file("lines", "abc\r\ndef\rghi\n\njkl");
  ref f = open_ok(path("lines"), "r");
  std::vector<std::string> lines;
  std::vector<bool> flags;
  for (int i = 0; i < 5; ++i) {
    std::string text;
    bool flag;
    ASSERT_EQ(read_into("readline", f, 5, &text, &flag), 0);
    lines.push_back(text);
    flags.push_back(flag);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "def", "ghi", "", "jkl"}));
  EXPECT_EQ(flags, (std::vector<bool>{true, true, true, true, false}));

  // Five characters fill the string before the line end is seen, which is an error; the lines of
  // three above fitted the same length.
  write_file("five", "12345\nx");
  ref g = open_ok(path("five"), "r");
  std::string text;
  bool flag;
  EXPECT_EQ(read_into("readline", g, 5, &text, &flag), e_rangecheck)
      << "a line as long as the string";
}

TEST_F(FileOps, ReadhexstringFromStringsAndFiles) {
  // With a string as source there are three results: the unread rest, the bytes and the flag. A
  // file source gives only the last two.
  push_str("616263");
  push_str("xxx");
  ASSERT_EQ(op("readhexstring"), 0);
  ASSERT_EQ(depth(), 3);
  EXPECT_EQ(text_of(top(2)), "");
  EXPECT_EQ(text_of(top(1)), "abc");
  EXPECT_TRUE(r_bool(top()));

  reset_stack();
  // The space and the dash are skipped: 6 and 1 make a, 6 and 2 make b. Reading stops right after
  // that digit, since the string of two is full.
  push_str("6 1-62 x 6364");
  push_str("xx");
  ASSERT_EQ(op("readhexstring"), 0);
  EXPECT_EQ(text_of(top(1)), "ab");
  EXPECT_EQ(text_of(top(2)), " x 6364") << "the rest after the bytes consumed";
  EXPECT_TRUE(top(2)->type_attrs & a_marker);

  reset_stack();
  // 41 makes A, but the single 4 has no partner and yields no byte.
  push_str("41 4");
  push_str("xxx");
  ASSERT_EQ(op("readhexstring"), 0);
  EXPECT_EQ(text_of(top(1)), "A");
  EXPECT_FALSE(r_bool(top())) << "ran out before the string was full";

  // The first call stops after 4B; the second skips the newline, decodes 4c as L and then meets
  // the end.
  write_file("hex", "4a4B\n4c");
  ref f = open_ok(path("hex"), "r");
  std::string text;
  bool flag;
  ASSERT_EQ(read_into("readhexstring", f, 2, &text, &flag), 0);
  EXPECT_EQ(text, "JK");
  EXPECT_TRUE(flag);
  ASSERT_EQ(read_into("readhexstring", f, 4, &text, &flag), 0);
  EXPECT_EQ(text, "L");
  EXPECT_FALSE(flag);

  reset_stack();
  push_int(1);
  push_str("xx");
  EXPECT_EQ(op("readhexstring"), e_typecheck);
}

TEST_F(FileOps, BytesavailableAndPositions) {
  std::string bytes;
  // The byte at position p is p % 251. As 251 is prime, a read that is off by a power of two, such
  // as a buffer size, gives a different byte.
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i % 251);
  write_file("k", bytes);
  ref f = open_ok(path("k"), "r");
  std::string text;
  bool flag;
  ASSERT_EQ(read_into("readstring", f, 10, &text, &flag), 0);
  ASSERT_EQ(with_file("bytesavailable", f), 0);
  EXPECT_EQ(r_int(top()), 990);
  ASSERT_EQ(read_into("readstring", f, 600, &text, &flag), 0);
  ASSERT_EQ(with_file("fileposition", f), 0);
  EXPECT_EQ(r_int(top()), 610) << "past the first buffer";
  // Seeks back, forward, to the last byte and to the start; at 700 the byte must be 700 % 251 =
  // 198, and the position afterwards 701.
  for (int target : {100, 700, 999, 0}) {
    reset_stack();
    push(f);
    push_int(target);
    ASSERT_EQ(op("setfileposition"), 0) << target;
    ASSERT_EQ(with_file("read", f), 0);
    EXPECT_EQ(r_int(top(1)), target % 251) << target;
    ASSERT_EQ(with_file("fileposition", f), 0);
    EXPECT_EQ(r_int(top()), target + 1);
  }
  reset_stack();
  push(f);
  push_int(-1);
  EXPECT_EQ(op("setfileposition"), e_ioerror);
  // 2000 exceeds the file's 1000 bytes, so this reads to the end, where bytesavailable gives -1
  // and not 0.
  ASSERT_EQ(read_into("readstring", f, 2000, &text, &flag), 0);
  ASSERT_EQ(with_file("bytesavailable", f), 0);
  EXPECT_EQ(r_int(top()), -1) << "nothing left";

  ref w = open_ok(path("w"), "w");
  push(w);
  push_str("12345");
  ASSERT_EQ(op("writestring"), 0);
  ASSERT_EQ(with_file("fileposition", w), 0);
  EXPECT_EQ(r_int(top()), 5);
  EXPECT_EQ(with_file("bytesavailable", w), e_invalidaccess);
  reset_stack();
  push(w);
  push_int(0);
  EXPECT_EQ(op("setfileposition"), e_ioerror) << "a writing file cannot seek";
}

TEST_F(FileOps, ReadUnreadAndRoom) {
  write_file("u", "xy");
  ref f = open_ok(path("u"), "r");
  ASSERT_EQ(with_file("read", f), 0);
  EXPECT_EQ(r_int(top(1)), 'x');
  reset_stack();
  push(f);
  // The byte put back need not be the one that was read: q was never in the file, and it comes out
  // ahead of y.
  push_int('q');
  ASSERT_EQ(op("unread"), 0);
  ASSERT_EQ(with_file("read", f), 0);
  EXPECT_EQ(r_int(top(1)), 'q');
  reset_stack();
  push(f);
  push_int(256);
  EXPECT_EQ(op("unread"), e_rangecheck);
  // A byte read when there is no room to push it is not lost.
  reset_stack();
  while (stk.osp < stk.ostop - 1) push_int(0);
  // The file takes the last free place. read replaces it by a byte and a flag, one entry more than
  // there is room for.
  push(f);
  EXPECT_EQ(op("read"), e_stackoverflow);
  ASSERT_EQ(with_file("read", f), 0);
  EXPECT_EQ(r_int(top(1)), 'y');
}

TEST_F(FileOps, WriteChecks) {
  ref w = open_ok(path("w"), "w");
  push(w);
  push_int(256);
  EXPECT_EQ(op("write"), e_rangecheck);
  reset_stack();
  push(w);
  // A real is not converted, even when its value is a whole number.
  push_real(1);
  EXPECT_EQ(op("write"), e_typecheck);
  reset_stack();
  write_file("r", "");
  push(open_ok(path("r"), "r"));
  push_str("x");
  EXPECT_EQ(op("writestring"), e_invalidaccess) << "a reading file";
  reset_stack();
  push(w);
  // The string's attributes are changed where it lies on the stack: an execute-only string may not
  // be read, so its bytes cannot be written out.
  push_str("x")->type_attrs = ta(t_string, a_execonly);
  EXPECT_EQ(op("writestring"), e_invalidaccess);
}

TEST_F(FileOps, TokenOnFiles) {
  write_file("t", "/abc 12 {1 2} ");
  ref f = open_ok(path("t"), "r");
  std::vector<unsigned> types;
  for (;;) {
    reset_stack();
    push(f);
    // Taken from string_ops directly, whereas op() would use the first of its tables that has the
    // name.
    ASSERT_EQ(find_op(string_ops, "token")(stk.osp), 0);
    if (!r_bool(top())) break;
    // A whole procedure comes back as one array, so the text gives three tokens before the flag
    // turns false.
    types.push_back(r_type(top(1)));
  }
  EXPECT_EQ(types, (std::vector<unsigned>{t_name, t_integer, t_array}));
  write_file("bad", ")");
  reset_stack();
  push(open_ok(path("bad"), "r"));
  EXPECT_EQ(find_op(string_ops, "token")(stk.osp), e_syntaxerror);
}

TEST_F(FileOps, MiscellaneousChecks) {
  write_file("m", "x");
  ref f = open_ok(path("m"), "r");
  EXPECT_EQ(with_file("resetfile", f), e_undefined);
  reset_stack();
  push_int(1);
  EXPECT_EQ(op("echo"), e_typecheck);
  reset_stack();
  push_bool(true);
  EXPECT_EQ(op("echo"), 0);
  EXPECT_EQ(depth(), 0);
  push_int(1);
  EXPECT_EQ(op("status"), e_typecheck);
  reset_stack();
  push(f);
  ref dev;
  // This ref holds no device, so the reading file must be refused before the device is used.
  make_tasv(&dev, ta_device, 0, 0);
  push(dev);
  EXPECT_EQ(op("writeppmfile"), e_invalidaccess) << "a reading file";
  reset_stack();
  push(open_ok(path("ppm"), "w"));
  push_int(1);
  EXPECT_EQ(op("writeppmfile"), e_typecheck);
}

// ---- findlibfile ------------------------------------------------------------------

TEST_F(FileOps, FindlibfileThroughTheSearchPath) {
  mkdir(path("one").c_str(), 0755);
  mkdir(path("two").c_str(), 0755);
  std::ofstream(path("two/lib.ps")) << "% lib";
  // One entry may hold several directories separated by semicolons, with or without a final slash.
  // The search has to pass the nonexistent entry and the empty directory one before it finds
  // lib.ps in two.
  std::string entry = path("one") + ";" + path("two") + "/";
  const char* entries[] = {"/nonexistent_yv_dir", entry.c_str(), nullptr};
  lib_set_search_path(entries);
  push_str("lib.ps");
  ASSERT_EQ(op("findlibfile"), 0);
  ASSERT_EQ(depth(), 2);
  EXPECT_TRUE(r_bool(top()));
  EXPECT_TRUE(r_has_type(top(1), t_file));
  std::string text;
  bool flag;
  // The file is the bottom operand, so after the reset inside read_into it is pushed back to the
  // very slot it is referred to in.
  ASSERT_EQ(read_into("readstring", *top(1), 5, &text, &flag), 0);
  EXPECT_EQ(text, "% lib");

  // Not finding a file is no error: the name comes back under a false, even the one of 600
  // characters, a length at which deletefile gives e_limitcheck.
  for (const std::string& name :
       {std::string("/no/such/file.ps"), std::string("absent.ps"), std::string(600, 'n')}) {
    reset_stack();
    push_str(name);
    ASSERT_EQ(op("findlibfile"), 0) << name.substr(0, 20);
    ASSERT_EQ(depth(), 2);
    EXPECT_FALSE(r_bool(top()));
    EXPECT_EQ(text_of(top(1)), name);
  }
  reset_stack();
  push_str("%stdin");
  ASSERT_EQ(op("findlibfile"), 0);
  EXPECT_TRUE(r_bool(top()));
  reset_stack();
  // The file is wanted for reading, so the output stream is refused, as it is by the file operator
  // with r.
  push_str("%stdout");
  EXPECT_EQ(op("findlibfile"), e_invalidaccess);
  // The entries are local to this test, so the path is cleared before they go.
  lib_set_search_path(nullptr);
}

// ---- type1decryptfile ----------------------------------------------------------------

std::string encrypt(const std::string& plain, uint16_t key) {
  std::string data = "\x12\x34\x56\x78" + plain;  // four bytes that are never delivered
  std::string out(data.size(), '\0');
  // key is a by-value copy, so the cipher may update it through the pointer without touching the
  // caller's.
  yx_type1_encrypt(reinterpret_cast<uint8_t*>(out.data()),
                   reinterpret_cast<const uint8_t*>(data.data()),
                   static_cast<unsigned>(data.size()), &key);
  return out;
}

std::string hex(const std::string& bytes) {
  static const char d[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Without this conversion a byte above 127 could be negative and index before the digit table.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    out += d[c >> 4];
    out += d[c & 15];
    // A line break after each 32 bytes, that is 64 digits, makes the decrypting file skip white
    // space in the middle of the data.
    if (i % 32 == 31) out += '\n';
  }
  return out;
}

TEST_F(FileOps, Type1decryptfileReadsWhatWasEncrypted) {
  std::string plain;
  for (int i = 0; i < 1500; ++i) plain += static_cast<char>('a' + i % 26);
  for (bool as_hex : {false, true}) {
    std::string cipher = encrypt(plain, 55665);
    // Guards the test's own data: the key and the four leading bytes determine the first cipher
    // byte, so changing either may break this condition.
    ASSERT_FALSE(std::isxdigit(static_cast<unsigned char>(cipher[0])) ||
                 std::isspace(static_cast<unsigned char>(cipher[0])))
        << "the binary form must not look like hexadecimal text";
    write_file("enc", as_hex ? "\n" + hex(cipher) : cipher);
    ref f = open_ok(path("enc"), "r");
    reset_stack();
    push_int(55665);
    push(f);
    ASSERT_EQ(op("type1decryptfile"), 0);
    // The key and the source are replaced by the new file alone.
    ASSERT_EQ(depth(), 1);
    ref d = *top();
    EXPECT_EQ(d.type_attrs & a_access, a_readonly);
    std::string text;
    bool flag;
    // A string longer than the 1500 letters forces a read to the end, so the flag is false, and
    // the comparison shows that the four leading bytes are dropped.
    ASSERT_EQ(read_into("readstring", d, 2000, &text, &flag), 0);
    EXPECT_EQ(text, plain) << (as_hex ? "hex" : "binary");
    EXPECT_FALSE(flag);
    EXPECT_EQ(with_file("closefile", d), 0) << "a decrypting file is closable";
    EXPECT_EQ(with_file("status", f), 0);
    EXPECT_TRUE(r_bool(top())) << "its source stays open";
  }
}

TEST_F(FileOps, Type1decryptfileChecks) {
  write_file("enc", "xxxx");
  ref r = open_ok(path("enc"), "r");
  ref w = open_ok(path("out"), "w");
  // One more than the largest 16-bit key, 65535.
  push_int(65536);
  push(r);
  EXPECT_EQ(op("type1decryptfile"), e_rangecheck);
  reset_stack();
  push_int(1);
  push(w);
  EXPECT_EQ(op("type1decryptfile"), e_invalidaccess);
  reset_stack();
  push_int(1);
  push_int(2);
  EXPECT_EQ(op("type1decryptfile"), e_typecheck);
}

// ---- filenameforall ------------------------------------------------------------------

class Filenameforall : public FileOps {
 protected:
  // Runs filenameforall as the loop would, with a procedure that does
  // nothing: each time the procedure is on top it is dropped and the
  // continuation below it is called. Returns the names in order, or sets
  // *code to the error.
  std::vector<std::string> run(const std::string& pattern, unsigned scratch, int* code) {
    reset_stack();
    // The loop is over when the execution stack is back at this height; an error ends it too,
    // through a negative code.
    ref* es_before = stk.esp;
    push_str(pattern);
    ref body;
    make_tasv(&body, ta_proc, 0, 0);
    push(body);
    push_str(std::string(scratch, ' '));
    std::vector<std::string> names;
    *code = op("filenameforall");
    while (*code == 1) {
      while (stk.osp >= stk.osbot) {
        names.push_back(text_of(top()));
        --stk.osp;
      }
      if (stk.esp == es_before) break;
      // With a procedure waiting, the loop holds seven entries: the continuation is the sixth and
      // the procedure copy the seventh. Going down by two leaves the pointer at the fifth, so
      // esp[1] is the continuation.
      EXPECT_EQ(stk.esp, es_before + 7);
      stk.esp -= 2;  // the procedure copy ran; the continuation is called
      ref cont = stk.esp[1];
      *code = op_registry.procs[cont.value](stk.osp);
    }
    // Directories are read in no particular order, so the names are sorted for comparison.
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(Filenameforall, NamesCarryTheTemplatesDirectory) {
  for (const char* name : {"a.ps", "b.ps", "c.txt"}) write_file(name, "x");
  // Matches the template but is a directory, and must not be among the names.
  mkdir(path("sub.ps").c_str(), 0755);
  int code;
  std::vector<std::string> names = run(path("*.ps"), 200, &code);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(names, (std::vector<std::string>{path("a.ps"), path("b.ps")}));
  // The names open as they are given.
  for (const std::string& n : names) open_ok(n, "r");
}

TEST_F(Filenameforall, MatchesTheWholeTemplate) {
  // "a?" is used up after two characters, so abc is returned along with ab in spite of its third.
  write_file("ab", "x");
  write_file("abc", "x");
  int code;
  EXPECT_EQ(run(path("a?"), 200, &code), (std::vector<std::string>{path("ab"), path("abc")}))
      << "a match of the template's beginning suffices";
  EXPECT_EQ(run(path("x*"), 200, &code), (std::vector<std::string>{}));
  EXPECT_EQ(code, 1);
}

TEST_F(Filenameforall, ScratchTooShort) {
  write_file("long_name_here", "x");
  int code;
  // Just long enough for the directory and the fixed beginning of the template, but not for the
  // full name of the file.
  run(path("long*"), static_cast<unsigned>(path("long").size()), &code);
  EXPECT_EQ(code, e_rangecheck);
  run(path("long*"), 3, &code);
  EXPECT_EQ(code, e_rangecheck) << "not even the directory fits";
}

TEST_F(Filenameforall, OperandChecks) {
  ref body;
  make_tasv(&body, ta_proc, 0, 0);
  ref literal = body;
  // The same array without the executable attribute: refused for its access, while an integer is
  // refused for its type.
  literal.type_attrs = ta_array;
  ref one;
  make_int(&one, 1);
  ref tmpl = make_str(path("none*"));
  ref scratch = make_str(std::string(200, ' '));
  ref ro = scratch;
  ro.type_attrs = ta_string_ro;
  struct {
    ref tmpl, proc, scratch;
    int expected;
  } cases[] = {
      {tmpl, body, scratch, 1},          {tmpl, body, one, e_typecheck},
      {tmpl, body, ro, e_invalidaccess}, {tmpl, literal, scratch, e_invalidaccess},
      {tmpl, one, scratch, e_typecheck}, {one, body, scratch, e_typecheck},
  };
  for (auto& c : cases) {
    reset_stack();
    ref* es = stk.esp;
    push(c.tmpl);
    push(c.proc);
    push(c.scratch);
    int code = op("filenameforall");
    EXPECT_EQ(code, c.expected);
    // On an error both stacks must be as they were before the call.
    if (code < 0) {
      EXPECT_EQ(depth(), 3);
      EXPECT_EQ(stk.esp, es);
    } else {
      EXPECT_EQ(depth(), 0);
      EXPECT_EQ(stk.esp, es) << "no names: the loop ends at once";
    }
  }
  // Room for the loop's entries on the execution stack.
  reset_stack();
  // The nulls stop six entries below estop, one fewer than the seven a running loop takes.
  ref* es = stk.esp;
  while (stk.esp < stk.estop - 6) make_null(++stk.esp);
  push(tmpl);
  push(body);
  push(scratch);
  EXPECT_EQ(op("filenameforall"), e_execstackoverflow);
  stk.esp = es;
}

// The count includes the . and .. entries and the descriptor opendir itself uses, so it is useful
// only for comparing with another call.
unsigned open_descriptors() {
  unsigned n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++n;
    closedir(d);
  }
  return n;
}

TEST_F(Filenameforall, AbandonedLoopsAreReclaimed) {
  write_file("a", "x");
  write_file("b", "x");
  unsigned descriptors = open_descriptors();
  // Far more loops left by exit than there are enumeration slots; none
  // holds its directory open.
  for (int i = 0; i < 100; ++i) {
    reset_stack();
    ref* es = stk.esp;
    push_str(path("*"));
    ref body;
    make_tasv(&body, ta_proc, 0, 0);
    push(body);
    push_str(std::string(200, ' '));
    ASSERT_EQ(op("filenameforall"), 1) << i;
    // Drops the loop's entries as exit would, without calling the continuation, so the loop gets
    // no chance to clean up after itself.
    stk.esp = es;
    ASSERT_EQ(open_descriptors(), descriptors) << i;
  }
}

}  // namespace
