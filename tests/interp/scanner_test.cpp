/*
 * Checks the token scanner by feeding it short texts and comparing the objects it returns. The
 * helpers put a text in VM, open a string stream over it and call scan_token, which gives 0 with
 * an object, 1 at the end of input, or a negative error code. Tables cover numbers, strings and
 * slash forms, while tests that hold on to one stream check where a token stops and what the next
 * call sees. Procedures are checked against the operand stack, the packing flag and the save bits.
 * The last part scans one text from memory and from files with tiny buffers and expects equal
 * token lists.
 */
#include "interp/scanner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/packed.h"
#include "interp/stacks.h"
#include "tests/test_core.h"

namespace {

class Scanner : public ::testing::Test {
 protected:
  void SetUp() override { core_reset(); }

  // A string stream over a copy of text in VM.
  stream* over(const std::string& text) {
    // At least one byte is requested, so an empty text still yields a real address to open the
    // stream on.
    auto* bytes = static_cast<uint8_t*>(alloc_get(text.size() ? text.size() : 1, 1, "test"));
    std::memcpy(bytes, text.data(), text.size());
    stream_open_string_read(&s_, bytes, static_cast<unsigned>(text.size()));
    return &s_;
  }
  // Reopens s_ on a new text, so a stream obtained earlier from over() starts afresh and loses its
  // place.
  int scan(const std::string& text, ref* out) { return scan_token(over(text), false, out); }

  std::string name_of(const ref& r) {
    EXPECT_TRUE(r_has_type(&r, t_name));
    const name_record* n = name_rec(&r);
    return std::string(reinterpret_cast<const char*>(name_text(n)), n->length);
  }
  std::string string_of(const ref& r) {
    EXPECT_TRUE(r_has_type(&r, t_string));
    return std::string(reinterpret_cast<const char*>(str_bytes(&r)), r.size);
  }
  ref name(const char* text) {
    ref r;
    EXPECT_EQ(name_ref(reinterpret_cast<const uint8_t*>(text), std::strlen(text), &r, name_copy),
              0);
    return r;
  }

  stream s_;
};

// ---- numbers --------------------------------------------------------------------

enum expect_kind { k_int, k_real, k_name, k_error };
// For k_name the value is ignored, because the expected name is the text itself.
struct number_case {
  const char* text;
  expect_kind kind;
  double value;  // integer or real value, or the error code
};

// Pins the border between integer, real, name and error. 2147483647 is still an integer, but
// -2147483648 becomes a real although 32 bits could hold it. A text that stops being a number
// turns into a name, as 1x does, while a well-formed number that is too large is a limitcheck. An
// exponent without digits counts as zero, so 1e is 1.0. Radix digits fill 32 unsigned bits, so
// 16#FFFFFFFF reads back as -1, and a ninth digit in 16#100000000 overflows. Radix numbers take no
// sign and a base from 2 to 36.
const number_case number_cases[] = {
    {"123", k_int, 123},
    {"-0", k_int, 0},
    {"+17", k_int, 17},
    {"2147483647", k_int, 2147483647},
    {"2147483648", k_real, 2147483648.0},
    {"-2147483648", k_real, -2147483648.0},
    {"1.", k_real, 1.0},
    {".5", k_real, 0.5},
    {"-.5", k_real, -0.5},
    {"2.5", k_real, 2.5},
    {".", k_name, 0},
    {"+", k_name, 0},
    {"-", k_name, 0},
    {"-.", k_name, 0},
    {".e1", k_name, 0},
    {"1.x", k_name, 0},
    {"1x", k_name, 0},
    {"1.5x", k_name, 0},
    {"1e3", k_real, 1000.0},
    {"1E-3", k_real, 0.001},
    {"1.5e+2", k_real, 150.0},
    {"1e", k_real, 1.0},
    {"1ex", k_name, 0},
    {"1e1000", k_error, e_limitcheck},
    {"1e99999999999", k_error, e_limitcheck},
    {"1e999", k_error, e_limitcheck},  // beyond single precision
    {"1e-999", k_real, 0.0},
    {"0.1234567", k_real, 0.1234567},
    {"12345678901234567890", k_real, 12345678901234567890.0},
    {"3000000000.5", k_real, 3000000000.5},
    {"16#FF", k_int, 255},
    {"16#ff", k_int, 255},
    {"2#101", k_int, 5},
    {"36#Z", k_int, 35},
    {"16#FFFFFFFF", k_int, -1},
    {"8#", k_int, 0},
    {"37#1", k_name, 0},
    {"1#0", k_name, 0},
    {"-16#F", k_name, 0},
    {"16#1G", k_name, 0},
    {"16#100000000", k_error, e_limitcheck},
};

TEST_F(Scanner, NumberGrammar) {
  for (const number_case& c : number_cases) {
    SCOPED_TRACE(c.text);
    ref r;
    int code = scan(c.text, &r);
    switch (c.kind) {
      case k_int:
        ASSERT_EQ(code, 0);
        // Comparing the whole type_attrs word, not just the type, also proves that no stray
        // attribute or save bit is set.
        ASSERT_EQ(r.type_attrs, ta_integer);
        EXPECT_EQ(r_int(&r), static_cast<int32_t>(c.value));
        break;
      case k_real:
        ASSERT_EQ(code, 0);
        ASSERT_EQ(r.type_attrs, ta_real);
        // The expected double is rounded to single precision first, since a real holds a float;
        // 0.1234567 would not compare equal otherwise.
        EXPECT_EQ(r_real(&r), static_cast<float>(c.value));
        break;
      case k_name:
        ASSERT_EQ(code, 0);
        EXPECT_EQ(r.type_attrs, ta_name_exec);
        EXPECT_EQ(name_of(r), c.text);
        break;
      case k_error:
        EXPECT_EQ(code, static_cast<int>(c.value));
        break;
    }
  }
}

// scan_number has to use up exactly the given length. Where the scanner falls back to a name for
// 12a, this direct call reports a syntax error and leaves the fallback to its caller.
TEST_F(Scanner, NumberNeedsTheWholeText) {
  ref r;
  EXPECT_EQ(scan_number(reinterpret_cast<const uint8_t*>("12"), 2, &r), 0);
  EXPECT_EQ(r_int(&r), 12);
  EXPECT_EQ(scan_number(reinterpret_cast<const uint8_t*>("12a"), 3, &r), e_syntaxerror);
  EXPECT_EQ(scan_number(reinterpret_cast<const uint8_t*>(""), 0, &r), e_syntaxerror);
}

// ---- strings ----------------------------------------------------------------------

struct string_case {
  // The source text ends at its first NUL, but the expected bytes are a std::string so that they
  // can contain one, as the \0 case needs.
  const char* text;
  std::string bytes;
};

// An octal escape takes at most three digits, so \0012 is byte 1 followed by the character 2, and
// it keeps the low eight bits, so \777 (511) gives 0xFF. An unknown escape drops only the
// backslash. A backslash before a line end removes that line end, with CR LF counting as one. A
// bare CR or CR LF inside the string becomes a single LF, but LF CR is two line ends and gives
// two. Nested parentheses stay in the text as long as they balance.
TEST_F(Scanner, StringLiterals) {
  const string_case cases[] = {
      {"(abc)", "abc"},
      {"()", ""},
      {"(a(b)c)", "a(b)c"},
      {"(\\101)", "A"},
      {"(\\0012)", std::string("\x01", 1) + "2"},
      {"(\\0)", std::string(1, '\0')},
      {"(\\777)", "\xFF"},
      {"(\\n\\r\\t\\b\\f)", "\n\r\t\b\f"},
      {"(\\(\\)\\\\\\q)", "()\\q"},
      {"(ab\\\ncd)", "abcd"},
      {"(ab\\\r\ncd)", "abcd"},
      {"(ab\\\rcd)", "abcd"},
      {"(a\rb)", "a\nb"},
      {"(a\r\nb)", "a\nb"},
      {"(a\nb)", "a\nb"},
      {"(a\n\rb)", "a\n\nb"},
      {"(\\1)", "\x01"},
      {"(\\12)", "\n"},
      {"(%not a comment)", "%not a comment"},
      {"<41 42 4>", "AB@"},
      {"<41\n4a4B>", "AJK"},
      {"<>", ""},
      {"< 7 >", "p"},
  };
  for (const string_case& c : cases) {
    SCOPED_TRACE(c.text);
    ref r;
    ASSERT_EQ(scan(c.text, &r), 0);
    EXPECT_EQ(r.type_attrs, ta_string);
    EXPECT_EQ(string_of(r), c.bytes);
  }
}

// A missing last digit counts as zero in the low half, so a lone 4 becomes 0x40 and not 0x04.
TEST_F(Scanner, HexStringDigitsPairHighFirst) {
  ref r;
  ASSERT_EQ(scan("<41 42 4>", &r), 0);
  ASSERT_EQ(r.size, 3);
  EXPECT_EQ(str_bytes(&r)[2], 0x40);
}

// Two kinds of failure share one code: input that ends inside a string or procedure, including in
// the middle of an escape, and a closing delimiter that has no opener. A character that is not a
// hex digit, as in <4g>, fails too.
TEST_F(Scanner, SyntaxErrors) {
  for (const char* text :
       {"(abc", "(abc\\", "(\\1", "<4g>", "<41", ")", ">", "}", "{1 2", "{(a}", "{{}"}) {
    SCOPED_TRACE(text);
    ref r;
    EXPECT_EQ(scan(text, &r), e_syntaxerror);
  }
}

TEST_F(Scanner, LongStringGrowsItsBuffer) {
  std::string body(5000, 'x');
  // A different last byte shows that the tail survived the growth, which a run of equal bytes
  // could hide.
  body[4999] = 'y';
  ref r;
  ASSERT_EQ(scan(std::string("(").append(body).append(")"), &r), 0);
  EXPECT_EQ(string_of(r), body);
}

// ---- names ---------------------------------------------------------------------------

TEST_F(Scanner, NamesAndDelimiters) {
  // One stream is walked token by token. The brackets are delimiters that form executable names of
  // their own, so x between them comes out alone. The comment after ] ends at the line feed, and
  // the hyphen in one-two does not split the name.
  stream* s = over("abc/def[x]%comment\n//one-two {");
  ref r;
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(r.type_attrs, ta_name_exec);
  EXPECT_EQ(name_of(r), "abc");
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(r.type_attrs, ta_name_lit);
  EXPECT_EQ(name_of(r), "def");
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(r.type_attrs, ta_name_exec);
  EXPECT_EQ(name_of(r), "[");
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(name_of(r), "x");
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(r.type_attrs, ta_name_exec);
  EXPECT_EQ(name_of(r), "]");
  ASSERT_EQ(scan_token(s, false, &r), e_undefined);  // //one-two is not defined
}

// A slash directly before white space, a brace or the end of input gives the empty name, and the
// following token is scanned separately. A bracket after the slash becomes the name itself. What
// follows a slash is not tried as a number, so /12 and /-.5 are literal names.
TEST_F(Scanner, SlashForms) {
  struct slash_case {
    const char* text;
    const char* name;
    const char* rest;  // what the next token is, or null for end of input
  };
  const slash_case cases[] = {
      {"/ x", "", "x"},       {"/\r\nx", "", "x"}, {"/", "", nullptr},
      {"/[", "[", nullptr},   {"/]x", "]", "x"},   {"/{x}", "", nullptr},
      {"/12", "12", nullptr}, {"/a/b", "a", "b"},  {"/-.5 q", "-.5", "q"},
  };
  for (const slash_case& c : cases) {
    SCOPED_TRACE(c.text);
    stream* s = over(c.text);
    ref r;
    ASSERT_EQ(scan_token(s, false, &r), 0);
    EXPECT_EQ(r.type_attrs, ta_name_lit);
    EXPECT_EQ(name_of(r), c.name);
    int code = scan_token(s, false, &r);
    if (!c.rest) {
      if (code == 0)
        EXPECT_TRUE(r_has_type(&r, t_array));  // the "{x}" case
      else
        EXPECT_EQ(code, 1);
    } else {
      ASSERT_EQ(code, 0);
      EXPECT_EQ(name_of(r), c.rest);
    }
  }
}

// The scanner replaces //name by its value at scan time. One key lives in the bottom dictionary
// and the other in a dictionary pushed above it, so finding both proves that the search goes down
// past the top entry.
TEST_F(Scanner, ImmediateNamesSearchTheWholeDictionaryStack) {
  ref key = name("answer"), value, inner_key = name("inner"), inner_value;
  make_int(&value, 42);
  ASSERT_EQ(dict_put(&stk.ds[0], &key, &value), 0);
  ref inner;
  ASSERT_EQ(dict_create(5, &inner), 0);
  make_int(&inner_value, 7);
  ASSERT_EQ(dict_put(&inner, &inner_key, &inner_value), 0);
  *++stk.dsp = inner;

  ref r;
  ASSERT_EQ(scan("//answer", &r), 0);
  EXPECT_EQ(r.type_attrs, ta_integer);
  EXPECT_EQ(r_int(&r), 42);
  ASSERT_EQ(scan("//inner", &r), 0);
  EXPECT_EQ(r_int(&r), 7);
  // Taken after the successful lookups, so the later comparison sees only what the failed lookup
  // would have added.
  unsigned names_before = name_count();
  EXPECT_EQ(scan("//never-seen-before", &r), e_undefined);
  EXPECT_EQ(name_count(), names_before);  // an undefined immediate name enters nothing
  EXPECT_EQ(scan("// x", &r), e_undefined);
}

// The stream's position points at the last byte consumed, so position + 1 is the next one to be
// read. After abc both CR and LF are gone and d is next. After 12 the lone CR is consumed but x,
// not being a line feed, stays.
TEST_F(Scanner, WhiteSpaceTerminatorIsConsumedAndCrLfAsAPair) {
  stream* s = over("abc\r\ndef 12\rx");
  ref r;
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(*(s->position + 1), 'd');
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(*(s->position + 1), '1');
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(r_int(&r), 12);
  EXPECT_EQ(*(s->position + 1), 'x');
}

// Unlike white space, a delimiter that ends a token belongs to the next one. The ( after abc and
// the < after 12 must both remain in the stream, or the strings that follow would lose their
// openers.
TEST_F(Scanner, DelimiterAfterATokenIsLeftForTheNextCall) {
  stream* s = over("abc(x)12<41>");
  ref r;
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(name_of(r), "abc");
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(string_of(r), "x");
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(r_int(&r), 12);
  ASSERT_EQ(scan_token(s, false, &r), 0);
  EXPECT_EQ(string_of(r), "A");
  EXPECT_EQ(scan_token(s, false, &r), 1);
}

// Input holding nothing but white space or a comment is an end of input, code 1, and not an error.
// A comment ends at CR or form feed as well as at LF. Inside a procedure a brace in a comment does
// not count, so {%c} followed by 9} on the next line is a procedure with the single element 9.
TEST_F(Scanner, CommentsAndEndOfInput) {
  ref r;
  EXPECT_EQ(scan("% comment without newline", &r), 1);
  EXPECT_EQ(scan("", &r), 1);
  EXPECT_EQ(scan(" \t\r\n\f\v", &r), 1);
  EXPECT_EQ(scan(std::string("\0\x1a", 2), &r), 1);  // NUL and control-Z are white space
  ASSERT_EQ(scan("%a\r7", &r), 0);
  EXPECT_EQ(r_int(&r), 7);
  ASSERT_EQ(scan("%a\f8", &r), 0);
  EXPECT_EQ(r_int(&r), 8);
  ASSERT_EQ(scan("{%c}\n9}", &r), 0);
  ASSERT_EQ(r.size, 1);
}

// ---- procedures ------------------------------------------------------------------------

TEST_F(Scanner, NestedProcedures) {
  ref r;
  ASSERT_EQ(scan("{1 {2} 3}", &r), 0);
  EXPECT_EQ(r.type_attrs, ta_proc);
  ASSERT_EQ(r.size, 3);
  const ref* e = array_elements(&r);
  EXPECT_EQ(r_int(&e[0]), 1);
  EXPECT_EQ(e[1].type_attrs, ta_proc);
  ASSERT_EQ(e[1].size, 1);
  EXPECT_EQ(r_int(&array_elements(&e[1])[0]), 2);
  EXPECT_EQ(r_int(&e[2]), 3);

  ASSERT_EQ(scan("{}", &r), 0);
  EXPECT_EQ(r.type_attrs, ta_proc);
  EXPECT_EQ(r.size, 0);
  // The outer procedure has two elements: one wrapping {a} in a further level, and an empty one.
  // The sizes 1, 1 and 0 confirm that each closing brace ended the right level.
  ASSERT_EQ(scan("{{{a}}{}}", &r), 0);
  ASSERT_EQ(r.size, 2);
  const ref* outer = array_elements(&r);
  EXPECT_EQ(outer[0].size, 1);
  EXPECT_EQ(array_elements(&outer[0])[0].size, 1);
  EXPECT_EQ(outer[1].size, 0);
}

// Elements are gathered in the free part of the operand stack while a procedure is being read, so
// the pointer must come back to where it was with the entry below intact.
TEST_F(Scanner, ProceduresLeaveTheOperandStackAlone) {
  ref below;
  make_int(&below, 99);
  *++stk.osp = below;
  ref* top = stk.osp;
  ref r;
  ASSERT_EQ(scan("{1 2}", &r), 0);
  EXPECT_EQ(stk.osp, top);
  EXPECT_EQ(r_int(stk.osp), 99);
}

// With the packing flag on, the same text gives a read-only packed array. The outer one is mixed
// because of its nested procedure, while the inner one, holding just a small integer, fits the
// short form. Elements are fetched with array_get, since a packed array is not a plain row of
// refs.
TEST_F(Scanner, PackedProcedures) {
  make_bool(scan_packing_flag(), true);
  ref r;
  ASSERT_EQ(scan("{1 {2} 3}", &r), 0);
  EXPECT_TRUE(r_is_packed(&r));
  EXPECT_TRUE(r_has_type(&r, t_mixedarray));  // the inner procedure is a whole ref
  EXPECT_EQ(r.type_attrs & (a_executable | a_access), a_executable | a_readonly);
  ASSERT_EQ(r.size, 3);
  ref inner;
  ASSERT_EQ(array_get(&r, 1, &inner), 0);
  EXPECT_TRUE(r_has_type(&inner, t_shortarray));
  EXPECT_TRUE(r_is_exec(&inner));
  ref two;
  ASSERT_EQ(array_get(&inner, 0, &two), 0);
  EXPECT_EQ(r_int(&two), 2);
}

// The hundred integers make the limit depend on what is free, not on the total size of the stack.
// With 400 free slots room would be 399: that many elements fit and one more fails. Wrapping the
// procedure that just fitted in another pair of braces also fails, because the outer level needs a
// slot too.
TEST_F(Scanner, ProcedureLargerThanTheFreeOperandStackIsALimitcheck) {
  for (int i = 0; i < 100; ++i) make_int(++stk.osp, i);
  // One slot holds the procedure itself; the rest may hold elements.
  int room = static_cast<int>(stk.ostop - stk.osp) - 1;
  auto proc_of = [](int n) {
    std::string text = "{";
    for (int i = 0; i < n; ++i) text += "1 ";
    return text + "}";
  };
  ref r;
  ASSERT_EQ(scan(proc_of(room), &r), 0);
  EXPECT_EQ(r.size, room);
  EXPECT_EQ(scan(proc_of(room + 1), &r), e_limitcheck);
  EXPECT_EQ(scan(std::string("{").append(proc_of(room)).append("}"), &r), e_limitcheck);
}

// ---- save bits ---------------------------------------------------------------------

TEST_F(Scanner, ObjectsCarryTheCurrentSaveBit) {
  alloc_save_bits saved = save_bits;
  // From here on new objects are expected to carry a_recorded. The list runs through simple
  // values, names, strings and a procedure, because the scanner makes them along different paths
  // and each has to add the bit.
  save_bits = {0, a_recorded};
  for (const char* text : {"12", "1.5", "abc", "/abc", "(s)", "<41>", "{x}", "["}) {
    SCOPED_TRACE(text);
    ref r;
    ASSERT_EQ(scan(text, &r), 0);
    EXPECT_TRUE(r.type_attrs & a_recorded);
  }
  save_bits = saved;
}

// ---- tokens across the buffer ----------------------------------------------------

// Every object of a stream in a printable list, for comparing two scans.
class ScannerOverFiles : public Scanner {
 protected:
  // The end of input, code 1, adds nothing to the list, but a negative code is appended as text,
  // so two scans compare equal only if they also fail in the same way.
  std::vector<std::string> all_tokens(stream* s) {
    std::vector<std::string> out;
    ref r;
    int code;
    while ((code = scan_token(s, false, &r)) == 0) out.push_back(show(r));
    if (code < 0) out.push_back("error " + std::to_string(code));
    return out;
  }
  // A prefix letter keeps kinds apart, so the integer 12, the name /12 and the string (12) print
  // as i12, /12 and s12. Nine significant digits are enough to tell any two single-precision
  // values apart. Procedures recurse: {1 {2}} prints as {i1 {i2 } }.
  std::string show(const ref& r) {
    char buf[64];
    switch (r_type(&r)) {
      case t_integer:
        std::snprintf(buf, sizeof buf, "i%d", r_int(&r));
        return buf;
      case t_real:
        std::snprintf(buf, sizeof buf, "r%.9g", r_real(&r));
        return buf;
      case t_name:
        return std::string(r_is_exec(&r) ? "x" : "/").append(name_of(r));
      case t_string:
        return std::string("s").append(string_of(r));
      case t_array: {
        std::string text = "{";
        for (unsigned i = 0; i < r.size; ++i) text += show(array_elements(&r)[i]) + " ";
        return text + "}";
      }
      default:
        return "?";
    }
  }
};

// The string stream holds the whole text at once and so supplies the reference list. The files
// then go through buffers from 1 to 64 bytes, which split numbers, escapes, CR LF pairs and the //
// prefix at many different points. The 300-byte name is longer than the largest buffer and has to
// be pieced together over several fills.
TEST_F(ScannerOverFiles, TokensCrossingTheBufferEndAreCollectedWhole) {
  std::string long_name(300, 'n');
  const std::string text = "/alpha 12345 -7.25e1 (str\\051ing) " + long_name +
                           " {nested {proc} 16#7f} 2147483648 x\r\ny.z //" + "answer" +
                           " <4142> abc%comment\r\n" + "[end]";
  ref key = name("answer"), value;
  make_int(&value, 5);
  ASSERT_EQ(dict_put(&stk.ds[0], &key, &value), 0);
  std::vector<std::string> expected = all_tokens(over(text));
  // Guards the reference itself: had the scan stopped early with an error, the last entry would be
  // an error text and equal lists would prove little.
  ASSERT_EQ(expected.back(), "x]");
  for (unsigned size : {1u, 2u, 3u, 5u, 8u, 13u, 64u}) {
    SCOPED_TRACE(size);
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    std::vector<uint8_t> buffer(size);
    stream fs;
    stream_open_file_read(&fs, f, buffer.data(), size);
    EXPECT_EQ(all_tokens(&fs), expected);
    std::fclose(f);
  }
}

// A name that spans buffer fills must be collected elsewhere, and that space is bounded. At 512
// bytes a fill, 70000 bytes take 137 fills, and the scanner has to give up with an error before
// the name is complete.
TEST_F(ScannerOverFiles, TokenLongerThanTheScratchLimitIsALimitcheck) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::string huge(70000, 'q');
  std::fwrite(huge.data(), 1, huge.size(), f);
  std::rewind(f);
  uint8_t buffer[512];
  stream fs;
  stream_open_file_read(&fs, f, buffer, sizeof buffer);
  ref r;
  EXPECT_EQ(scan_token(&fs, false, &r), e_limitcheck);
  std::fclose(f);
}

}  // namespace
