// Each slot of yv_lib gets its own set of wrappers, instantiated from the
// slot's function type: wrapper<D> serves the slot's D-th trace and calls
// what the slot held before it (the function, or the previous trace's
// wrapper), so a second trace of a function wraps the first.
#include "app/trace_lib.h"

#include <utility>

#include "graphics/lib_table.h"

namespace {

constexpr unsigned traces_per_entry = 4;

template <auto Slot, typename F = std::remove_reference_t<decltype(yv_lib.*Slot)>>
struct lib_slot;

template <auto Slot, typename R, typename... A>
struct lib_slot<Slot, R (*)(A...)> {
  using function = R (*)(A...);
  // Made when a trace is installed, so that untraced slots cost no static
  // constructors or destructors.
  static inline trace_record* records[traces_per_entry];
  static inline function originals[traces_per_entry];
  static inline unsigned installed = 0;

  template <unsigned D>
  static R wrapper(A... args) {
    return traced_call(*records[D], originals[D], __builtin_return_address(0), args...);
  }

  template <unsigned... D>
  static function wrapper_of(unsigned d, std::integer_sequence<unsigned, D...>) {
    constexpr function wrappers[] = {wrapper<D>...};
    return wrappers[d];
  }

  static lib_trace_result install(uintptr_t address, const trace_record& record) {
    function entry = installed ? originals[0] : yv_lib.*Slot;
    if (reinterpret_cast<uintptr_t>(entry) != address) return lib_trace_result::not_an_entry;
    if (installed == traces_per_entry) return lib_trace_result::slot_full;
    const auto& kinds = trace_signature<function>::kinds;
    if (!trace_format_fits(record.format, kinds.data(), kinds.size()))
      return lib_trace_result::format_misfits;
    records[installed] = new trace_record(record);
    originals[installed] = yv_lib.*Slot;
    yv_lib.*Slot = wrapper_of(installed, std::make_integer_sequence<unsigned, traces_per_entry>{});
    ++installed;
    return lib_trace_result::installed;
  }
};

using installer = lib_trace_result (*)(uintptr_t, const trace_record&);

constexpr installer installers[] = {
#define YV_LIB_INSTALLER(name) lib_slot<&yv_library::name>::install,
    YV_LIB_ENTRIES(YV_LIB_INSTALLER)
#undef YV_LIB_INSTALLER
};

}  // namespace

lib_trace_result lib_trace_install(uintptr_t address, const trace_record& record) {
  for (installer install : installers) {
    lib_trace_result r = install(address, record);
    if (r != lib_trace_result::not_an_entry) return r;
  }
  return lib_trace_result::not_an_entry;
}
