// make_image: the program's image of the initialized VM, as a C++ source
// the program is built with (see app/startup_image.h).
//
//   make_image OUTPUT.cpp
//
// Runs the program's own start-up as `yv -q` with standard input at its
// end, the library read in its pre-scanned form but the initialization file
// cut at its start-here line; then writes what that first part changed in
// the arena, as runs of 8-byte words, and the state it left outside it.
// The maker is built in the build directory, so that it finds the source
// tree's library first, as the program does; YV_LIB and the fault
// injection variables are ignored.
#include <sys/personality.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "app/prescanned_library.h"
#include "app/startup_image.h"
#include "app/yv_main.h"
#include "interp/file_open.h"
#include "interp/scan_prescanned.h"
#include "interp/vm_arena.h"

namespace {

const char* output_name;
// The library, the initialization file's tokens ending at its start-here line.
std::vector<scan_prescanned_file> library;
std::vector<uint8_t> first_part;
// The arena as the bring-up left it, and the file's record.
std::vector<uint8_t> arena_before;
const stream* init_file;
const uint8_t* init_buffer;

void cut_library() {
  for (const scan_prescanned_file* f = yv_prescanned_library; f->name; ++f) {
    library.push_back(*f);
    if (!f->start_here) continue;
    first_part.assign(f->tokens, f->tokens + f->start_here);
    first_part.push_back(prescan_end);
  }
  for (scan_prescanned_file& f : library)
    if (f.start_here) f.tokens = first_part.data();
  library.push_back({});
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "make_image: %s\n", what);
  std::exit(1);
}

void before() {
  arena_before.assign(vm_arena.base, vm_arena.base + vm_arena.top);
  init_file = file_streams.open_file_list;
  init_buffer = init_file->buffer;
  if (!init_file->prescanned_file || init_file->prescanned_file->tokens != first_part.data())
    fail("the initialization file found is not the one the program is built with");
}

uint64_t word_at(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, sizeof w);
  return w;
}

// Runs of the 8-byte words that differ from the bring-up's arena (zero
// beyond it), as offset and length pairs, with their bytes.
void changed_runs(std::vector<uint32_t>* runs, std::vector<uint8_t>* bytes) {
  const size_t top = vm_arena.top;
  auto changed = [&](size_t at) {
    uint64_t old = at + 8 <= arena_before.size() ? word_at(&arena_before[at]) : 0;
    return word_at(vm_arena.base + at) != old;
  };
  for (size_t at = 0; at < top; at += 8) {
    if (!changed(at)) continue;
    size_t end = at + 8;
    while (end < top && changed(end)) end += 8;
    runs->push_back(static_cast<uint32_t>(at));
    runs->push_back(static_cast<uint32_t>(end - at));
    bytes->insert(bytes->end(), vm_arena.base + at, vm_arena.base + end);
    at = end;
  }
}

template <class T>
void write_array(FILE* out, const char* type, const char* name, const T* values, size_t n,
                 int per_line) {
  std::fprintf(out, "alignas(8) const %s %s[] = {", type, name);
  for (size_t i = 0; i < n; ++i)
    std::fprintf(out, "%s%llu,", i % per_line ? "" : "\n    ",
                 static_cast<unsigned long long>(values[i]));
  std::fprintf(out, "\n};\n");
}

extern "C" char __executable_start[], _end[];

// Where native pointers can point: the arena, the program with its data,
// and every mapping of a file or of the heap (/proc/self/maps lines with a
// name; not the anonymous ones, such as a sanitizer's shadow memory, which
// cover most of the values of PostScript objects).
std::vector<std::pair<uint64_t, uint64_t>> pointer_ranges() {
  auto address = [](const void* p) { return reinterpret_cast<uint64_t>(p); };
  std::vector<std::pair<uint64_t, uint64_t>> ranges = {
      {address(vm_arena.base), address(vm_arena.base) + vm_arena.reserved},
      {address(__executable_start), address(_end)}};
  FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps) fail("cannot read /proc/self/maps");
  char line[512], name[512];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long long low, high;
    if (std::sscanf(line, "%llx-%llx %*s %*s %*s %*s %511s", &low, &high, name) == 3)
      ranges.emplace_back(low, high);
  }
  std::fclose(maps);
  return ranges;
}

// The words of the runs that hold a native pointer: the closed streams'
// procedures, which the program sets to its own. Any other word that
// points into the ranges above would be wrong in another process; a value
// of a PostScript object that happens to look like one stops the build too.
void closed_stream_slots(const std::vector<uint32_t>& runs, std::vector<uint32_t>* slots) {
  const auto closed = reinterpret_cast<uint64_t>(file_streams.invalid_file_stream->procs);
  const auto ranges = pointer_ranges();
  for (size_t i = 0; i < runs.size(); i += 2)
    for (uint32_t at = runs[i]; at < runs[i] + runs[i + 1]; at += 8) {
      uint64_t w = word_at(vm_arena.base + at);
      if (w == closed) {
        slots->push_back(at);
        continue;
      }
      for (const auto& [low, high] : ranges)
        if (w >= low && w < high) {
          std::fprintf(stderr, "make_image: a native pointer at arena offset %u\n", at);
          std::exit(1);
        }
    }
}

void after() {
  if (vm_arena.top % 8 || arena_before.size() % 8) fail("the arena top is not a multiple of 8");
  startup_image_state st;
  if (!startup_image_take_state(static_cast<uint32_t>(arena_before.size()), init_file, init_buffer,
                                &st))
    fail("the state after the initialization has no image form");
  std::vector<uint32_t> runs;
  std::vector<uint8_t> bytes;
  changed_runs(&runs, &bytes);
  std::vector<uint32_t> slots;
  closed_stream_slots(runs, &slots);
  // Their values differ from run to run; the image holds zeros there.
  for (uint32_t at : slots) std::memset(vm_arena.base + at, 0, 8);
  runs.clear();
  bytes.clear();
  changed_runs(&runs, &bytes);
  FILE* out = std::fopen(output_name, "w");
  if (!out) fail("cannot write the output");
  std::fprintf(out,
               "// Generated by make_image from the library files; not to be edited.\n"
               "#include \"app/startup_image.h\"\n\nnamespace {\n");
  auto* state_bytes = reinterpret_cast<const uint8_t*>(&st);
  write_array(out, "uint8_t", "state", state_bytes, sizeof st, 24);
  write_array(out, "uint32_t", "runs", runs.data(), runs.size(), 8);
  write_array(out, "uint8_t", "bytes", bytes.data(), bytes.size(), 24);
  slots.push_back(0);  // never an empty array
  write_array(out, "uint32_t", "closed_streams", slots.data(), slots.size(), 8);
  std::fprintf(out,
               "}  // namespace\n\nconst startup_image yv_startup_image = "
               "{state, sizeof state, runs, %zuu, bytes, closed_streams, %zuu};\n",
               runs.size() / 2, slots.size() - 1);
  if (std::fclose(out) != 0) fail("cannot write the output");
  std::exit(0);
}

const yv_image_hooks hooks = {before, after};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_image OUTPUT.cpp\n");
    return 1;
  }
  // The pointer check compares words with where things are mapped: with
  // the addresses randomized, a PostScript value could look like a pointer
  // in one build and not in the next. Without randomization the check
  // gives the same verdict at every build (where the system allows it).
  int persona = personality(0xffffffff);
  if (persona != -1 && !(persona & ADDR_NO_RANDOMIZE) &&
      personality(static_cast<unsigned long>(persona) | ADDR_NO_RANDOMIZE) != -1)
    execv("/proc/self/exe", argv);
  output_name = argv[1];
  if (!std::freopen("/dev/null", "r", stdin)) fail("cannot read /dev/null");
  for (const char* name : {"YV_LIB", "YV_CHUNK_SIZE", "YV_FAIL_VM", "YV_FAIL_HEAP"}) unsetenv(name);
  cut_library();
  char name[] = "yv", quiet[] = "-q";
  char* args[] = {name, quiet, nullptr};
  return yv_make_image(2, args, library.data(), &hooks);
}
