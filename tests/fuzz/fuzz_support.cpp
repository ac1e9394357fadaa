// Fuzz set-up. Every input gets a fresh interpreter, so a finding reproduces
// from its input alone.
//
// The VM arena is one mapping that AddressSanitizer knows nothing about, so
// the allocator is given system procedures that keep a poisoned red zone
// after every chunk and large object and poison what is given back (restore
// gives back whole chunks). With 1024-byte chunks every object of 256 bytes
// or more is a large object of its own: reading past its end, or into memory
// a restore reclaimed, is reported. Small objects inside a chunk are not
// watched. The VM is capped like a smaller arena, so a program that
// allocates without end meets VMerror instead of exhausting the machine.
#include "tests/fuzz/fuzz_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/op_tables.h"
#include "interp/alloc.h"
#include "interp/dict.h"
#include "interp/errors.h"
#include "interp/file_open.h"
#include "interp/interp.h"
#include "interp/lib_heap.h"
#include "interp/name.h"
#include "interp/obj_text.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/stream.h"
#include "interp/vm_arena.h"
#include "ops/gstate.h"
#include "platform/file_policy.h"
#include "platform/fuzz_sandbox.h"
#include "platform/platform.h"

// The loop's budget (interp.cpp, fuzz build): negative means no limit.
extern long interp_fuzz_budget;

namespace {

constexpr unsigned fuzz_chunk_size = 1024;
constexpr unsigned red_zone = 16;
constexpr size_t vm_cap = size_t{512} << 20;
constexpr char input_name[] = "input.ps";

size_t rounded16(size_t n) { return (n + 15) & ~size_t{15}; }

// The loop reads a whole ref at a procedure's last packed element, up to 6
// bytes past the procedure, which may end its block: memory the arena keeps
// readable. The red zone starts a ref past the block.
constexpr size_t loop_read_past = sizeof(ref);

void* watched_alloc(unsigned count, unsigned size, const char* client) {
  size_t n = static_cast<size_t>(count) * size;
  if (vm_arena.top + n + red_zone > vm_cap) return nullptr;  // as a full arena would
  auto* p = static_cast<uint8_t*>(vm_arena_alloc(static_cast<unsigned>(n + red_zone), 1, client));
  if (!p) return nullptr;
  ASAN_UNPOISON_MEMORY_REGION(p, n + loop_read_past);
  ASAN_POISON_MEMORY_REGION(p + n + loop_read_past, rounded16(n + red_zone) - n - loop_read_past);
  return p;
}

// The arena links a freed block through its first 4 bytes: those stay
// readable.
void watched_free(void* p, unsigned count, unsigned size, const char* client) {
  size_t n = static_cast<size_t>(count) * size;
  vm_arena_free(p, static_cast<unsigned>(n + red_zone), 1, client);
  ASAN_POISON_MEMORY_REGION(static_cast<uint8_t*>(p) + 8, rounded16(n + red_zone) - 8);
}

struct fuzz_state {
  bool initialized = false;
  std::string sandbox;
  const char* search_path[2] = {YV_FUZZ_LIB_DIR, nullptr};
  jmp_buf quit_point;
  bool quit_armed = false;
};
fuzz_state fz;

// quit (and any other way out of the program) ends the input instead.
[[noreturn]] void quit_hook(int) {
  if (fz.quit_armed) std::longjmp(fz.quit_point, 1);
  std::_Exit(0);
}

void empty_sandbox();

void remove_sandbox() {
  empty_sandbox();
  rmdir(fz.sandbox.c_str());
}

// Once per process: quiet standard streams, the scratch directory (gone at
// exit) and the file-access policy.
void process_init() {
  if (fz.initialized) return;
  fz.initialized = true;
  int null_fd = open("/dev/null", O_RDWR);
  if (null_fd >= 0) {
    dup2(null_fd, 0);
    if (!std::getenv("YV_FUZZ_VERBOSE")) dup2(null_fd, 1);
    close(null_fd);
  }
  char tmpl[] = "/tmp/yv_fuzz_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) fuzz_fail("cannot make the scratch directory");
  fz.sandbox = dir;
  std::atexit(remove_sandbox);
  // Restricted, as the program runs documents: the library may be read, the
  // scratch directory written.
  file_policy_reset();
  file_policy_allow_read_dir(YV_FUZZ_LIB_DIR);
  file_policy_allow_write_dir(dir);
  set_fatal_exit_hook(quit_hook);
}

void empty_sandbox() {
  DIR* d = opendir(fz.sandbox.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    unlink((fz.sandbox + "/" + e->d_name).c_str());
  }
  closedir(d);
}

void define_system_name(const char* text, const ref* value) {
  ref key;
  name_enter(text, &key);
  if (dict_put(&stk.ds[0], &key, value) < 0) fuzz_fail("systemdict is full");
}

void run_init_file() {
  ref file;
  lib_set_search_path(fz.search_path);
  if (lib_file_open("yv_init.ps", 10, &file) < 0) fuzz_fail("yv_init.ps not found");
  file.type_attrs |= a_executable | a_execute;
  int code = interpret(&file, 1);
  if (code < 0) {
    std::fprintf(stderr, "error %d, error object: ", code);
    print_object(&interp.error_object);
    std::fputc('\n', stderr);
    fuzz_fail("the initialization file failed");
  }
}

}  // namespace

void fuzz_fail(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

namespace {

// A fresh arena, allocator, name table, systemdict and scanner.
void core_up() {
  process_init();
  fuzz_interp_down();
  file_set_system(&platform_file_system);
  vm_arena_init();
  ASAN_UNPOISON_MEMORY_REGION(vm_arena.base, vm_arena.top);
  vm_arena_reset();
  alloc_init(watched_alloc, watched_free, fuzz_chunk_size);
  if (name_init() < 0 || core_objects_init() < 0) fuzz_fail("core start-up");
  scan_init();
  op_registry = op_registry_state{};
}

}  // namespace

void fuzz_core_up(bool with_operators) {
  core_up();
  if (with_operators) op_families_init(yv_op_tables);
  stacks_init(2);
  if (with_operators) op_init();
}

void fuzz_interp_up() {
  core_up();
  if (graphics_init() < 0) fuzz_fail("graphics start-up");
  op_families_init(yv_op_tables);
  stacks_init(1);
  op_init();
  ref v;
  make_bool(&v, false);
  define_system_name(".stdinterminal", &v);
  make_null(&v);
  define_system_name("QUIET", &v);
  interp_fuzz_budget = -1;
  run_init_file();
  empty_sandbox();
  fuzz_sandbox_set(fz.sandbox.c_str());
}

namespace {

// What systemdict holds under text, taken before the program runs: it may
// redefine the name, or remove it.
ref system_value(const char* text) {
  ref name;
  name_enter(text, &name);
  ref* value;
  if (dict_lookup(&stk.ds[0], &name, &value) != 1) fuzz_fail("systemdict entry missing");
  return *value;
}

// After the program: back to the stacks of start-up, then the restore of
// the save made before it. All the memory the program took must come back.
void check_restore(const ref* save, ref restore, uint32_t used_before) {
  stk.osp = stk.osbot - 1;
  stk.esp = stk.esbot - 1;
  stk.dsp = stk.dsbot + 1;
  *++stk.osp = *save;
  int code = interpret(&restore, 0);
  if (code != 0) std::fprintf(stderr, "restore after the program: error %d\n", code);
  FUZZ_CHECK(code == 0);
  uint32_t used, obtained;
  alloc_status(&used, &obtained);
  if (used != used_before)
    std::fprintf(stderr, "VM in use %u before the program, %u after\n", used_before, used);
  FUZZ_CHECK(used == used_before);
}

}  // namespace

int fuzz_run_program(const uint8_t* data, size_t size, long budget) {
  std::string path = fz.sandbox + "/" + input_name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data, 1, size, f) != size || std::fclose(f) != 0)
    fuzz_fail("cannot write the input file");
  uint32_t used_before, obtained;
  alloc_status(&used_before, &obtained);
  ref save_op = system_value("save"), restore_op = system_value("restore");
  FUZZ_CHECK(interpret(&save_op, 0) == 0);
  ref save = *stk.osp--;
  ref file;
  if (file_open(input_name, sizeof input_name - 1, "r", &file) < 0) fuzz_fail("input not opened");
  file.type_attrs |= a_executable | a_execute;
  *++stk.osp = file;
  ref execute;
  name_enter("execute", &execute);
  execute.type_attrs |= a_executable;
  interp_fuzz_budget = budget;
  int code = 0;
  fz.quit_armed = true;
  bool quit = setjmp(fz.quit_point) != 0;
  if (!quit) code = interpret(&execute, 1);
  fz.quit_armed = false;
  interp_fuzz_budget = -1;
  stream_flush_stdout();
  if (!quit) check_restore(&save, restore_op, used_before);  // quit may stop an operator half-way
  fuzz_interp_down();
  return code;
}

int fuzz_run_text(const char* text) {
  ref s;
  if (string_from_text(text, &s, "fuzz set-up") < 0) fuzz_fail("no VM for the set-up");
  s.type_attrs = ta(t_string, a_readonly | a_executable);
  return interpret(&s, 0);
}

void fuzz_interp_down() {
  if (!vm_arena.base) return;
  while (stream* s = file_streams.open_file_list) {
    s->procs->close(s);
    s->prev_open = nullptr;
    file_streams.open_file_list = s->next_open;
  }
  yv_free_all();
  fuzz_sandbox_set(nullptr);
}

int fuzz_call_operator(const char* name) {
  ref key;
  name_enter(name, &key);
  ref* value;
  if (dict_lookup(&stk.ds[0], &key, &value) != 1 || !r_has_type(value, t_operator))
    fuzz_fail("no such operator");
  return op_registry.procs[value->value](stk.osp);
}

void fuzz_push_string(const uint8_t* data, size_t size) {
  unsigned n = size > 65535 ? 65535 : static_cast<unsigned>(size);
  auto* bytes = static_cast<uint8_t*>(alloc_get(n ? n : 1, 1, "fuzz input"));
  if (!bytes) fuzz_fail("no VM for the input");
  if (n) std::memcpy(bytes, data, n);
  make_tasv(++stk.osp, ta_string, static_cast<uint16_t>(n), vm_off(bytes));
}
