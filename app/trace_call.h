// One traced call: the call line with the caller and the arguments, the
// call itself, the return line with the result. Every wrapper that -T puts
// in a table slot (an operator procedure, a graphics-library entry point) is
// an instantiation of traced_call for the slot's own function type, so no
// wrapper is written by hand.
//
// Arguments are kept as their bytes (printed as 16-bit words) and as a
// value of their kind, to which a FORMAT is applied one conversion at a
// time, each conversion given exactly the type it reads: a format is checked
// against the argument kinds when the trace is installed, so that no
// conversion can read an argument it does not fit (%s of a number) or one
// that is not there.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

struct trace_record {
  std::string name;    // as printed: the symbol searched for
  std::string format;  // printf format of the arguments, or empty
  unsigned result_size = 0;
  unsigned long calls = 0;
};

enum class trace_kind : uint8_t { integer, real, pointer, text };

struct trace_argument {
  trace_kind kind;
  uint8_t size;  // bytes of the argument
  unsigned char bytes[8];
  long long integer;  // integer kind, sign- or zero-extended
  double real;
  const void* pointer;  // pointer and text kinds
};

template <typename T>
constexpr trace_kind trace_kind_of() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_floating_point_v<U>)
    return trace_kind::real;
  else if constexpr (std::is_same_v<U, const char*> || std::is_same_v<U, char*>)
    return trace_kind::text;
  else if constexpr (std::is_pointer_v<U> || std::is_null_pointer_v<U>)
    return trace_kind::pointer;
  else
    return trace_kind::integer;
}

template <typename T>
trace_argument trace_argument_of(T value) {
  static_assert(std::is_scalar_v<T> && sizeof(T) <= 8, "a traced argument is a scalar");
  trace_argument a{};
  a.kind = trace_kind_of<T>();
  a.size = sizeof value;
  std::memcpy(a.bytes, &value, sizeof value);
  if constexpr (std::is_floating_point_v<T>)
    a.real = value;
  else if constexpr (std::is_pointer_v<T>)
    a.pointer = reinterpret_cast<const void*>(value);
  else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
    a.integer = static_cast<long long>(value);
  return a;
}

// Whether format has no more conversions than there are arguments and each
// fits its argument's kind; "%%" and plain text always fit.
bool trace_format_fits(const std::string& format, const trace_kind* kinds, size_t count);

void trace_print_call(const trace_record& t, const void* caller, const trace_argument* args,
                      size_t count);
// result: the returned value's bytes (size of them), or null for none.
void trace_print_return(const trace_record& t, const void* result, size_t size);

template <typename R, typename... A>
R traced_call(trace_record& t, R (*original)(A...), const void* caller, A... args) {
  ++t.calls;
  const std::array<trace_argument, sizeof...(A)> values = {trace_argument_of(args)...};
  trace_print_call(t, caller, values.data(), values.size());
  if constexpr (std::is_void_v<R>) {
    original(args...);
    trace_print_return(t, nullptr, 0);
  } else {
    R result = original(args...);
    trace_print_return(t, &result, sizeof result);
    return result;
  }
}

// The kinds of a function type's arguments, for trace_format_fits.
template <typename F>
struct trace_signature;
template <typename R, typename... A>
struct trace_signature<R (*)(A...)> {
  static constexpr std::array<trace_kind, sizeof...(A)> kinds = {trace_kind_of<A>()...};
};
