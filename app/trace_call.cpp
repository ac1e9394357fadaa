/*
 * Prints a traced call as two lines on stdout, one before the call and one after it. With a
 * format, next_conversion cuts out one conversion at a time, and printf gets it alone with an
 * argument cast to the type it reads. trace_format_fits must have accepted the format for the same
 * argument kinds beforehand, since trace_print_call does not check again. Without a format the
 * arguments' bytes are printed as 16-bit hexadecimal words.
 */
#include "app/trace_call.h"

#include <cctype>
#include <cstdio>

namespace {

// One conversion of a printf format: format[begin, end) is "%...c".
struct conversion {
  size_t begin, end;
  char letter;
  std::string length;  // "", "hh", "h", "l", "ll", "q", "j", "z", "t", "L"
  bool usable;         // a form this module can hand exactly one argument to
};

// strchr also finds the terminating zero of set, so a zero c has to be ruled out first.
bool is_one_of(char c, const char* set) { return c && std::strchr(set, c); }

// The next conversion at or after from (skipping "%%"), or false.
bool next_conversion(const std::string& f, size_t from, conversion* out) {
  // Stepping over both characters of "%%" keeps the second from starting a conversion: in "%%d"
  // the search goes on at the d and finds none.
  for (size_t at = f.find('%', from); at != std::string::npos; at = f.find('%', at)) {
    if (at + 1 < f.size() && f[at + 1] == '%') {
      at += 2;
      continue;
    }
    size_t i = at + 1;
    bool usable = true;
    while (i < f.size() && is_one_of(f[i], "-+ #0'")) ++i;
    while (i < f.size() && (std::isdigit(static_cast<unsigned char>(f[i])) || f[i] == '*')) {
      usable &= f[i] != '*';  // a width or precision argument of its own
      ++i;
    }
    if (i < f.size() && f[i] == '.') {
      ++i;
      while (i < f.size() && (std::isdigit(static_cast<unsigned char>(f[i])) || f[i] == '*')) {
        usable &= f[i] != '*';
        ++i;
      }
    }
    size_t length_at = i;
    while (i < f.size() && is_one_of(f[i], "hlqjztL")) ++i;
    std::string length = f.substr(length_at, i - length_at);
    // A format that ends inside a conversion, such as "%5", gives letter 0 and so usable false,
    // which fits refuses.
    char letter = i < f.size() ? f[i] : '\0';
    *out = {at, i < f.size() ? i + 1 : i, letter, length, usable && letter};
    return true;
  }
  return false;
}

bool is_integer_letter(char c) { return is_one_of(c, "diouxXc"); }
bool is_real_letter(char c) { return is_one_of(c, "fFeEgGaA"); }

// The letter c is tested ahead of the other integer letters because it takes no length and no
// pointer. A pointer may be shown by an integer conversion, so %lx fits one.
bool fits(const conversion& c, trace_kind kind) {
  if (!c.usable) return false;
  const std::string& l = c.length;
  if (c.letter == 'c') return kind == trace_kind::integer && l.empty();
  if (is_integer_letter(c.letter))
    return (kind == trace_kind::integer || kind == trace_kind::pointer) &&
           (l.empty() || l == "hh" || l == "h" || l == "l" || l == "ll" || l == "q" || l == "j" ||
            l == "z" || l == "t");
  if (is_real_letter(c.letter))
    return kind == trace_kind::real && (l.empty() || l == "l" || l == "L");
  if (c.letter == 'p')
    return (kind == trace_kind::pointer || kind == trace_kind::text) && l.empty();
  if (c.letter == 's') return kind == trace_kind::text && l.empty();
  return false;  // %n and anything unknown
}

// Prints one conversion with its argument, converted to the type it reads.
void print_conversion(const std::string& directive, const conversion& c, const trace_argument& a) {
  const char* s = directive.c_str();
  const std::string& l = c.length;
  if (is_integer_letter(c.letter)) {
    long long v = a.kind == trace_kind::integer
                      ? a.integer
                      : static_cast<long long>(reinterpret_cast<uintptr_t>(a.pointer));
    bool is_signed = c.letter == 'd' || c.letter == 'i' || c.letter == 'c';
    // A variadic argument must have exactly the type the directive reads, hence a cast for each
    // length. "hh" and "h" share the last branch: such arguments travel as int, and printf narrows
    // them itself.
    if (l == "l")
      is_signed ? std::printf(s, static_cast<long>(v))
                : std::printf(s, static_cast<unsigned long>(v));
    else if (l == "ll" || l == "q")
      is_signed ? std::printf(s, v) : std::printf(s, static_cast<unsigned long long>(v));
    else if (l == "j")
      is_signed ? std::printf(s, static_cast<intmax_t>(v))
                : std::printf(s, static_cast<uintmax_t>(v));
    else if (l == "z" || l == "t")
      is_signed ? std::printf(s, static_cast<ptrdiff_t>(v))
                : std::printf(s, static_cast<size_t>(v));
    else
      is_signed ? std::printf(s, static_cast<int>(v)) : std::printf(s, static_cast<unsigned>(v));
  } else if (is_real_letter(c.letter)) {
    l == "L" ? std::printf(s, static_cast<long double>(a.real)) : std::printf(s, a.real);
  } else if (c.letter == 'p') {
    std::printf(s, a.pointer);
  } else {
    // A null pointer for %s is undefined in printf, so a text stands in for it.
    std::printf(s, a.pointer ? static_cast<const char*>(a.pointer) : "(null)");
  }
}

// Text of the format outside conversions, "%%" as "%".
void print_text(const std::string& f, size_t begin, size_t end) {
  for (size_t i = begin; i < end; ++i) {
    std::putchar(f[i]);
    if (f[i] == '%' && i + 1 < end && f[i + 1] == '%') ++i;
  }
}

void print_formatted(const std::string& f, const trace_argument* args, size_t count) {
  size_t at = 0;
  conversion c;
  // For "x=%d, %5.2f" the first round prints "x=" and then "%d" with args[0], leaving at on the
  // comma; the second prints ", " and "%5.2f" with args[1]. Arguments beyond the last conversion
  // are not printed.
  for (size_t n = 0; n < count && next_conversion(f, at, &c); ++n) {
    print_text(f, at, c.begin);
    print_conversion(f.substr(c.begin, c.end - c.begin), c, args[n]);
    at = c.end;
  }
  print_text(f, at, f.size());
}

// The low byte comes first, so bytes 34 12 print as 1234; an odd last byte forms a word alone.
void print_words(const unsigned char* bytes, size_t size) {
  for (size_t i = 0; i < size; i += 2)
    std::printf("%5x", bytes[i] | (i + 1 < size ? bytes[i + 1] << 8 : 0));
}

}  // namespace

// Walks conversions and kinds in step. Testing n against count first keeps kinds[n] within the
// array; spare arguments are accepted.
bool trace_format_fits(const std::string& format, const trace_kind* kinds, size_t count) {
  size_t at = 0, n = 0;
  conversion c;
  for (; next_conversion(format, at, &c); at = c.end, ++n)
    if (n >= count || !fits(c, kinds[n])) return false;
  return true;
}

void trace_print_call(const trace_record& t, const void* caller, const trace_argument* args,
                      size_t count) {
  // The address is shown in two halves, 0x12345678 as 1234:5678; bits above the low 48 are dropped
  // by the cast.
  auto from = reinterpret_cast<uintptr_t>(caller);
  std::printf("%s called from %x:%x with ", t.name.c_str(), static_cast<unsigned>(from >> 16),
              static_cast<unsigned>(from & 0xffff));
  if (!t.format.empty())
    print_formatted(t.format, args, count);
  else
    for (size_t i = 0; i < count; ++i) print_words(args[i].bytes, args[i].size);
  std::printf("\n");
  // The line is flushed before the traced function runs, so it is not lost if that function
  // crashes.
  std::fflush(stdout);
}

void trace_print_return(const trace_record& t, const void* result, size_t size) {
  std::printf("%s returns", t.name.c_str());
  if (result && t.result_size) {
    // The result's bytes, zero-extended; never more than the result has.
    unsigned char bytes[16] = {};
    std::memcpy(bytes, result, size < sizeof bytes ? size : sizeof bytes);
    uint32_t low;
    std::memcpy(&low, bytes, sizeof low);
    if (t.result_size == 1)
      std::printf(" %x", low & 0xff);
    else if (t.result_size == 2)
      std::printf(" %x", low & 0xffff);
    else if (t.result_size <= 4)
      std::printf(" %lx", static_cast<unsigned long>(low));
    else {
      std::printf(" (struct)");
      // Bounded by the declared size, the real size and the 16 bytes copied: a 24-byte structure
      // shows its first eight words.
      size_t n = t.result_size < size ? t.result_size : size;
      print_words(bytes, n < sizeof bytes ? n : sizeof bytes);
    }
  }
  std::printf("\n");
  std::fflush(stdout);
}
