// Call tracing: -TNAME[:SIZE[:FORMAT]] prints a line each time the named
// internal function is called and when it returns; -Z is acknowledged only.
//
// Functions are found by name in the running program's own symbol table
// (the ELF .symtab of /proc/self/exe), which stands in for a linker map:
// the switch text with "T" replaced by "_" and folded to upper case is
// compared with "_" and each function's unqualified name, folded likewise.
// The relocation is the distance between main's run-time address and its
// address in the table.
//
// Interception goes through the tables the traceable functions are called
// through, so nothing is patched and nothing costs anything while no trace
// is installed: a graphics-library entry point through its slot of yv_lib
// (trace_lib.cpp), an operator procedure through op_registry.procs, where a
// trace takes one of a fixed set of wrappers (one instantiation per trace
// slot, which tells the wrapper whose record it serves) and the loop is told
// to stop running that procedure's work in place (interp_call_through_table).
// Traces of operators named before the interpreter is up wait in their slots
// until trace_install_pending runs.
#include "app/trace.h"

#include <cxxabi.h>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "app/trace_call.h"
#include "app/trace_lib.h"
#include "interp/interp.h"
#include "interp/op_registry.h"

int main(int argc, char** argv);

namespace {

const char* const map_file_name = "/proc/self/exe";
constexpr unsigned trace_slots = 16;

struct op_trace {
  trace_record record;
  op_proc original;  // null while the slot is free or pending
  uintptr_t address;
  bool pending;
};
op_trace traces[trace_slots];

struct symbol_table {
  bool loaded = false;
  bool readable = false;
  intptr_t relocation = 0;  // run-time address minus table address
  // (folded unqualified name, table address) of every function
  std::pair<std::string, uintptr_t>* functions = nullptr;
  size_t count = 0;
};
symbol_table symbols;

std::string folded(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// "ns::f(int)" -> "f"; names that do not demangle are taken as they are.
std::string unqualified_name(const char* mangled) {
  int status = 0;
  char* text = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && text ? text : mangled;
  std::free(text);
  const std::string anonymous = "(anonymous namespace)::";
  for (size_t at; (at = name.find(anonymous)) != std::string::npos;)
    name.erase(at, anonymous.size());
  size_t paren = name.find('(');
  if (paren != std::string::npos) name.erase(paren);
  size_t colons = name.rfind("::");
  if (colons != std::string::npos) name.erase(0, colons + 2);
  return name;
}

const Elf64_Shdr* find_symtab(const uint8_t* image, size_t size) {
  auto* header = reinterpret_cast<const Elf64_Ehdr*>(image);
  if (size < sizeof *header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
      header->e_ident[EI_CLASS] != ELFCLASS64 ||
      header->e_shoff + header->e_shnum * sizeof(Elf64_Shdr) > size)
    return nullptr;
  auto* sections = reinterpret_cast<const Elf64_Shdr*>(image + header->e_shoff);
  for (unsigned i = 0; i < header->e_shnum; ++i)
    if (sections[i].sh_type == SHT_SYMTAB && sections[i].sh_link < header->e_shnum)
      return &sections[i];
  return nullptr;
}

void collect_functions(const uint8_t* image, size_t size, const Elf64_Shdr* symtab) {
  auto* sections = reinterpret_cast<const Elf64_Shdr*>(
      image + reinterpret_cast<const Elf64_Ehdr*>(image)->e_shoff);
  const Elf64_Shdr& strtab = sections[symtab->sh_link];
  if (symtab->sh_offset + symtab->sh_size > size || strtab.sh_offset + strtab.sh_size > size)
    return;
  auto* syms = reinterpret_cast<const Elf64_Sym*>(image + symtab->sh_offset);
  size_t n = symtab->sh_size / sizeof(Elf64_Sym);
  const char* names = reinterpret_cast<const char*>(image + strtab.sh_offset);
  symbols.functions = new std::pair<std::string, uintptr_t>[n];
  bool has_main = false;
  for (size_t i = 0; i < n; ++i) {
    if (ELF64_ST_TYPE(syms[i].st_info) != STT_FUNC || syms[i].st_name >= strtab.sh_size) continue;
    const char* mangled = names + syms[i].st_name;
    // Parts and clones the compiler split off ("f.cold", "f.isra.0") carry
    // the function's name but are not where it is called.
    if (std::strchr(mangled, '.')) continue;
    if (std::strcmp(mangled, "main") == 0) {
      symbols.relocation =
          reinterpret_cast<intptr_t>(&main) - static_cast<intptr_t>(syms[i].st_value);
      has_main = true;
    }
    symbols.functions[symbols.count++] = {
        folded(std::string(1, '_').append(unqualified_name(mangled))), syms[i].st_value};
  }
  symbols.readable = has_main;
}

// Reads the table once; false when it cannot be read or has no main.
bool load_symbols() {
  if (symbols.loaded) return symbols.readable;
  symbols.loaded = true;
  int fd = open(map_file_name, O_RDONLY);
  if (fd < 0) return false;
  struct stat st;
  void* image =
      fstat(fd, &st) == 0 ? mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0) : MAP_FAILED;
  close(fd);
  if (image == MAP_FAILED) return false;
  auto* bytes = static_cast<const uint8_t*>(image);
  if (const Elf64_Shdr* symtab = find_symtab(bytes, st.st_size))
    collect_functions(bytes, st.st_size, symtab);
  munmap(image, st.st_size);
  return symbols.readable;
}

// The run-time address of the symbol, or 0.
uintptr_t find_symbol(const std::string& symbol) {
  for (size_t i = 0; i < symbols.count; ++i)
    if (symbols.functions[i].first == symbol)
      return static_cast<uintptr_t>(symbols.functions[i].second + symbols.relocation);
  return 0;
}

template <unsigned Slot>
int traced(ref* op) {
  op_trace& t = traces[Slot];
  return traced_call(t.record, t.original, __builtin_return_address(0), op);
}

template <unsigned... Slots>
constexpr op_proc wrapper_for(unsigned slot, std::integer_sequence<unsigned, Slots...>) {
  constexpr op_proc wrappers[] = {traced<Slots>...};
  return wrappers[slot];
}

op_proc wrapper_of(unsigned slot) {
  return wrapper_for(slot, std::make_integer_sequence<unsigned, trace_slots>{});
}

// True when the entry calls the function, directly or through the wrappers
// of earlier traces of it.
bool calls_function(op_proc entry, uintptr_t address) {
  if (reinterpret_cast<uintptr_t>(entry) == address) return true;
  for (unsigned slot = 0; slot < trace_slots; ++slot)
    if (traces[slot].original && entry == wrapper_of(slot) && traces[slot].address == address)
      return true;
  return false;
}

// Points every operator entry of the traced function at the slot's wrapper,
// which calls what the entry called before (an earlier trace stays linked);
// false when the function is no operator procedure.
bool intercept(unsigned slot) {
  op_trace& t = traces[slot];
  bool found = false;
  for (unsigned i = 1; i < op_proc_capacity; ++i) {
    if (!op_registry.procs[i] || !calls_function(op_registry.procs[i], t.address)) continue;
    t.original = op_registry.procs[i];
    op_registry.procs[i] = wrapper_of(slot);
    interp_call_through_table(i);
    found = true;
  }
  return found;
}

void install_trace(const char* arg) {
  if (!load_symbols()) {
    std::printf("Map file %s is apparently missing or malformed\n", map_file_name);
    return;
  }
  static bool main_reported = false;
  if (!main_reported) {
    std::printf("[T]main = %lx\n", reinterpret_cast<unsigned long>(&main));
    main_reported = true;
  }
  // NAME[:SIZE[:FORMAT]]
  std::string request(arg + 2), name = request, size, format;
  size_t colon = request.find(':');
  if (colon != std::string::npos) {
    name = request.substr(0, colon);
    size = request.substr(colon + 1);
    size_t second = size.find(':');
    if (second != std::string::npos) {
      format = size.substr(second + 1);
      size.erase(second);
    }
  }
  std::string symbol = folded(std::string(1, '_').append(name));
  uintptr_t address = find_symbol(symbol);
  trace_record record{symbol, format,
                      static_cast<unsigned>(std::strtoul(size.c_str(), nullptr, 10))};
  lib_trace_result in_lib =
      address ? lib_trace_install(address, record) : lib_trace_result::not_an_entry;
  if (in_lib == lib_trace_result::installed) return;
  // What is no entry point of the library may be an operator procedure.
  const auto& op_kinds = trace_signature<op_proc>::kinds;
  bool fits = in_lib == lib_trace_result::not_an_entry
                  ? trace_format_fits(format, op_kinds.data(), op_kinds.size())
                  : in_lib != lib_trace_result::format_misfits;
  if (address && !fits) {
    std::printf("%s: format %s does not fit the arguments\n", symbol.c_str(), format.c_str());
    return;
  }
  unsigned slot = 0;
  while (slot < trace_slots && (traces[slot].original || traces[slot].pending)) ++slot;
  if (!address || in_lib == lib_trace_result::slot_full || slot == trace_slots) {
    std::printf("%s not found\n", symbol.c_str());
    return;
  }
  traces[slot] = {record, nullptr, address, true};
  if (op_registry.builtin_count) trace_install_pending();
}

}  // namespace

bool trace_switch(const char* arg) {
  if (arg[1] == 'T') {
    install_trace(arg);
    return true;
  }
  if (arg[1] == 'Z') {
    std::printf("Not a debugging configuration, -Z switch ignored\n");
    return true;
  }
  return false;
}

void trace_install_pending() {
  for (unsigned slot = 0; slot < trace_slots; ++slot) {
    op_trace& t = traces[slot];
    if (!t.pending) continue;
    t.pending = false;
    if (!intercept(slot)) {
      std::printf("%s not found\n", t.record.name.c_str());
      t = op_trace{};
    }
  }
  std::fflush(stdout);
}

void print_backtrace() {
  void* frames[64];
  int n = backtrace(frames, 64);
  load_symbols();
  // Without frame pointers the frames' addresses are not kept: a frame is
  // shown by its depth from the caller outward.
  for (int i = 1; i < n; ++i) {
    auto ret = reinterpret_cast<unsigned long>(frames[i]);
    std::printf("frame %8lx called from %8lx (%8lx)\n", static_cast<unsigned long>(i), ret,
                ret - static_cast<unsigned long>(symbols.relocation));
  }
  std::fflush(stdout);
}
