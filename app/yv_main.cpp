// The command-line front end: walks the arguments left to right, defines
// names from switches, brings the interpreter up at the latest moment, runs
// each file through the initialization file's procedures and reports errors
// that no PostScript handler took. Every way out goes through yv_exit.
#include "app/yv_main.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app/line_editor.h"
#include "app/op_tables.h"
#include "app/prescanned_library.h"
#include "app/run_policy.h"
#include "app/startup_image.h"
#include "app/trace.h"
#include "app/vm_checkpoint.h"
#include "devices/output_stream.h"
#include "devices/page_image.h"
#include "devices/screen.h"
#include "graphics/device.h"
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
#include "ops/filter_ops.h"
#include "ops/gstate.h"
#include "platform/file_policy.h"
#include "platform/platform.h"

namespace {

const char* const init_file_name = "yv_init.ps";

const char usage_head[] =
    "Usage: yv [switches] [file1.ps file2.ps ...]\n"
    "   or  yv [switches] [file1.ps ...] -- filen.ps arg1 arg2 ...\n"
    "The latter passes arg1 ... to the program in filen.ps.\n"
    "Available devices:";
const char usage_tail[] =
    "\nSwitches:\n"
    "    -d<name>[=<token>]   define name as token, or null if no token given\n"
    "    -D<name>[=<token>]   same as -d\n"
    "    -g<width>x<height>   set width and height (`geometry') for device\n"
    "    -I<prefix>           add prefix to search path\n"
    "    -q                   `quiet' mode, suppress most messages\n"
    "    -s<name>=<string>    define name as string\n"
    "    -S<name>=<string>    same as -s\n"
    "    -sDEVICE=<devname>   select initial device\n"
    "`-' alone as a file name means read from stdin non-interactively.\n"
    "For more information, please read the use.doc file.\n";

// A definition from -d, -s or -q.
struct switch_definition {
  std::string name;
  char letter;     // d, D, s or S
  bool has_value;  // -dname=token; -s always has one
  std::string value_text;
};

struct main_state {
  std::vector<std::string> include_prefixes;  // -I, in order
  std::string env_lib;                        // YV_LIB, if set
  bool has_env_lib = false;
  std::vector<const char*> search_path;  // null-ended, rebuilt after -I
  unsigned chunk_size = default_chunk_size;
  bool stdin_run = false;
  bool file_given = false;  // a file argument was run
  bool core_ready = false;
  bool interp_ready = false;
  bool device_named = false;  // -sDEVICE or -dDEVICE
  bool quiet = false;
  bool file_seen = false;
  const scan_prescanned_file* library = yv_prescanned_library;
  const yv_image_hooks* image_hooks = nullptr;  // the image maker's, at build time
  // A switch before the bring-up that the image of the initialized VM was
  // not made with (-dSTRICT, -g, -M, a trace, a fault injected): the
  // initialization file runs whole.
  bool bring_up_varied = false;
  // The -d, -s and -q definitions given before the first file, in order,
  // which the initialization file has entered at its start-here line.
  std::vector<switch_definition> deferred;
  bool switches_entered = false;
};
main_state m;

// The built-in default: the source tree's lib/ for a program run from its
// build tree; otherwise the installed lib/, found from the program's own
// place (BINDIR/../DATADIR/yarvel/lib), so an installation works under any
// prefix it was installed to.
std::string default_lib_dir() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) {
    exe[n] = 0;
    std::string dir(exe);
    dir.erase(dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
    if (dir == YV_BUILD_DIR) return YV_SOURCE_LIB_DIR;
    return dir + "/" + YV_LIB_FROM_BIN;
  }
  return YV_INSTALLED_LIB_DIR;
}

void rebuild_search_path() {
  static std::string default_entry = default_lib_dir();
  m.search_path.clear();
  for (const std::string& p : m.include_prefixes) m.search_path.push_back(p.c_str());
  if (m.has_env_lib) m.search_path.push_back(m.env_lib.c_str());
  m.search_path.push_back(default_entry.c_str());
  for (const char* entry : m.search_path) file_policy_allow_dirs(entry, file_read);
  m.search_path.push_back(nullptr);
  lib_set_search_path(m.search_path.data());
}

[[noreturn]] void fail_start(const char* message) {
  std::fputs(message, stdout);
  yv_exit(1);
}

void core_init() {
  if (m.core_ready) return;
  m.core_ready = true;
  file_set_system(&platform_file_system);
  scan_set_prescanned(m.library);
  yv_install_devices();
  if (!vm_arena_init()) {
    std::fprintf(stderr, "%s(%d): Out of memory!\n", "yv", __LINE__);
    yv_exit(1);
  }
  alloc_init(vm_arena_alloc, vm_arena_free, m.chunk_size);
  if (name_init() < 0 || core_objects_init() < 0) {
    std::fprintf(stderr, "%s(%d): Out of memory!\n", "yv", __LINE__);
    yv_exit(1);
  }
  scan_init();
}

// The top entries of a stack, and how many lie below them: a report stays
// short whatever a program left on its stacks.
constexpr long report_stack_entries = 50;

void dump_stack_top(const ref* bottom, const ref* top, const char* title) {
  long count = top - bottom + 1;
  if (count > report_stack_entries) {
    std::fprintf(stderr, "%s: %ld more entries below\n", title, count - report_stack_entries);
    bottom = top + 1 - report_stack_entries;
  }
  dump_refs(bottom, top + 1, title);
}

void print_error_report(int code) {
  stream_flush_stdout();
  std::fprintf(stderr, "\nUnexpected interpreter error %d!\nError object: ", code);
  print_object(&interp.error_object);
  std::fputc('\n', stderr);
  dump_stack_top(stk.osbot, stk.osp, "Operand stack");
  dump_stack_top(stk.esbot, stk.esp, "Execution stack");
}

// The operator .stdinterminal holds until the start-here line, and what it
// does.
int op_define_switches(ref*);
ref enter_switch_definitions();

void run_init_file() {
  ref file;
  if (lib_file_open(init_file_name, std::strlen(init_file_name), &file) < 0) {
    std::fprintf(stderr, "Can't find initialization file %s\n", init_file_name);
    yv_exit(1);
  }
  file.type_attrs |= a_executable | a_execute;
  stream* s = vm_ptr<stream>(file.value);
  if (m.image_hooks)
    m.image_hooks->before();
  else if (!s->prescanned_file && !scan_text_has_start_here(s->file))
    // A file read as text without the start-here line (the user's own) may
    // read the definitions anywhere; copies of the program's file enter them
    // at that line.
    enter_switch_definitions();
  else if (!m.bring_up_varied && scan_level2_syntax)
    startup_image_load(yv_startup_image, s);
  int code = interpret(&file, 1);
  if (code < 0) {
    print_error_report(code);
    yv_exit(1);
  }
  if (m.image_hooks) m.image_hooks->after();
}

void define_name(const char* name, size_t length, const ref* value);

// -dSTRICT (given before the first file) turns every Level 2 addition off:
// the dictionary brackets, the Level 2 operator tables, and with them the
// Level 2 procedures of the initialization file. This is the one place that
// reads the switch.
bool defined_in_systemdict(const std::string& name) {
  ref key;
  ref* value;
  return name_ref(reinterpret_cast<const uint8_t*>(name.data()), static_cast<unsigned>(name.size()),
                  &key, name_lookup) >= 0 &&
         dict_lookup(&stk.ds[0], &key, &value) > 0;
}

bool strict_requested() { return defined_in_systemdict("STRICT"); }

void interp_init_once() {
  if (m.interp_ready) return;
  core_init();
  m.interp_ready = true;
  if (graphics_init() < 0) {
    std::fprintf(stderr, "%s(%d): Out of memory!\n", "yv", __LINE__);
    yv_exit(1);
  }
  // A screen named on the command line says why it cannot open; the
  // default one only without -q.
  screen_config.report_failure = m.device_named || !m.quiet;
  screen_config.on_window_closed = yv_exit;
  line_editor_start();  // before the standard streams are set up
  bool level2 = !strict_requested();
  scan_level2_syntax = level2;
  dict_grow_when_full = level2;
  if (level2) alloc_enable_global_vm();
  op_families_init(yv_select_op_tables(level2));
  stacks_init(1);
  op_init();
  trace_install_pending();
  // The executive prompts only when a person types at it: .stdinterminal
  // says so once the file's start-here line has run the operator it holds
  // until then (op_define_switches), under a name the file has in any case.
  ref define_switches = op_register_internal(op_define_switches, ".defineswitches");
  define_name(".stdinterminal", 14, &define_switches);
  run_init_file();
  // A file with the start-here line but not the line that enters them.
  if (!m.switches_entered) enter_switch_definitions();
  alloc_seal_startup();
}

[[noreturn]] void out_of_memory(int line) {
  std::fprintf(stderr, "%s(%d): Out of memory!\n", "yv", line);
  yv_exit(1);
}

// Runs an executable object; an error no handler took ends the program
// with 2.
void run_object(ref* obj) {
  int code = interpret(obj, 1);
  stream_flush_stdout();
  yv_flushpage(current_graphics_state);
  if (code != 0) {
    print_error_report(code);
    yv_exit(yv_exit_unhandled);
  }
}

void run_text(const char* text) {
  ref str;
  if (string_from_text(text, &str, "run_string") < 0) out_of_memory(__LINE__);
  str.type_attrs = ta(t_string, a_readonly | a_executable) | save_bits.stored_bit;
  run_object(&str);
}

// ---- documents named on the command line --------------------------------------------
// A file name reaches the interpreter as a string object, never as text to
// scan, so no name can run code of its own.

ref literal_string(const char* text) {
  ref r;
  if (string_from_text(text, &r, "file name") < 0) out_of_memory(__LINE__);
  r.type_attrs = ta(t_string, a_readonly) | save_bits.stored_bit;
  return r;
}

ref name_object(const char* text, bool executable) {
  ref r;
  name_enter(text, &r);
  if (executable) r.type_attrs |= a_executable;
  return r;
}

ref array_of(const std::vector<ref>& elements, uint16_t attrs) {
  ref* slots = alloc_refs(static_cast<unsigned>(elements.size()), "run_document");
  if (!slots) out_of_memory(__LINE__);
  for (size_t i = 0; i < elements.size(); ++i) slots[i] = elements[i];
  ref r;
  make_tasv(&r, ta(t_array, attrs) | save_bits.stored_bit, static_cast<uint16_t>(elements.size()),
            vm_off(slots));
  return r;
}

// Runs {body... (name) run} through execute, the way every document runs.
void run_document(std::vector<ref> body, const char* name) {
  m.file_given = true;
  file_policy_allow_read_file(name);
  body.push_back(literal_string(name));
  body.push_back(name_object("run", true));
  ref call = array_of({array_of(body, a_executable | a_readonly), name_object("execute", true)},
                      a_executable | a_readonly);
  run_object(&call);
}

void define_name(const char* name, size_t length, const ref* value) {
  ref key;
  if (name_ref(reinterpret_cast<const uint8_t*>(name), static_cast<unsigned>(length), &key,
               name_keep) < 0 ||
      dict_put(&stk.ds[0], &key, value) < 0) {
    std::fprintf(stderr, "%s(%d): ", "iinit", __LINE__);
    std::fprintf(stderr, "dict_put failed!\n");
    yv_exit(1);
  }
}

// -dDEVICERESOLUTION=DPI: the resolution of the page-image devices.
void set_device_resolution(const ref* value) {
  double dpi = r_is_number(value) ? r_number(value) : 0;
  if (!(dpi >= 1 && dpi <= 2400)) fail_start("-dDEVICERESOLUTION must be between 1 and 2400\n");
  page_image_set_resolution(static_cast<float>(dpi));
}

// -dMAXBITMAP=BYTES: the largest page-image bitmap kept whole in memory.
void set_max_bitmap(const ref* value) {
  if (!r_has_type(value, t_integer) || r_int(value) < 0)
    fail_start("-dMAXBITMAP must be a number of bytes\n");
  page_image_set_max_bitmap(static_cast<uint32_t>(r_int(value)));
}

// -dANTIALIAS (quality 4) or -dANTIALIAS=N (1..16): anti-aliased page images.
void set_antialias(const ref* value) {
  if (r_has_type(value, t_null)) return page_image_set_antialias(4);
  if (!r_has_type(value, t_integer) || r_int(value) < 1 || r_int(value) > 16)
    fail_start("-dANTIALIAS must be a quality from 1 to 16\n");
  page_image_set_antialias(static_cast<int>(r_int(value)));
}

// Names of -d and -s that the program itself acts on, besides defining
// them; string_text is the string of -s, null for -d.
void note_setting(const std::string& name, const ref* value, const char* string_text) {
  if (name == "DEVICE") m.device_named = true;
  if (name == "NOPAUSE") screen_config.wait_for_key = false;
  if (name == "QUIET") page_image_set_quiet(true);
  if (string_text) {  // -s
    if (name == "OUTPUTFILE") output_stream_set_name(string_text);
    if (name == "SCREENFILE") screen_save_pages_to(string_text);
  } else {  // -d
    if (name == "DEVICERESOLUTION") set_device_resolution(value);
    if (name == "MAXBITMAP") set_max_bitmap(value);
    if (name == "ANTIALIAS") set_antialias(value);
  }
}

// The value a switch defines: -d's token (null without one), -s's string.
// A token that does not scan ends the program.
ref switch_value(const switch_definition& d) {
  ref value;
  make_null(&value);
  if (d.letter == 's' || d.letter == 'S') {
    if (string_from_text(d.value_text.c_str(), &value, "-s") < 0) {
      std::fprintf(stderr, "%s(%d): ", "yv", __LINE__);
      std::fprintf(stderr, "Out of memory!\n");
      yv_exit(1);
    }
    value.type_attrs = ta(t_string, a_readonly) | save_bits.stored_bit;
  } else if (d.has_value) {
    stream s;
    ref str;
    if (string_from_text(d.value_text.c_str(), &str, "-d") < 0) fail_start("Out of memory!\n");
    stream_open_string_read(&s, vm_ptr(str.value), str.size);
    if (scan_token(&s, true, &value) != 0) {
      std::printf("-%c%s= must be followed by a valid token", d.letter, d.name.c_str());
      yv_exit(1);
    }
  }
  return value;
}

// A -d token's value made ahead of its definition, for what the program
// acts on (note_setting) and for the error a token that does not scan
// gives, leaving the VM as it was: a number needs no VM; any other token is
// scanned and the VM put back. False when the VM cannot be put back.
bool trial_token_value(const switch_definition& d, ref* value) {
  const auto* text = reinterpret_cast<const uint8_t*>(d.value_text.data());
  if (scan_number(text, static_cast<unsigned>(d.value_text.size()), value) == 0) return true;
  vm_checkpoint before;
  if (!vm_checkpoint_take(&before)) return false;
  *value = switch_value(d);
  vm_checkpoint_restore(before);
  return true;
}

// A definition before the first file waits for the initialization file's
// start-here line, so that the bring-up is the one the start-up image was
// made from; -dSTRICT, which the bring-up itself reads, is made at once.
void define_from_switch(switch_definition d) {
  core_init();
  bool is_string = d.letter == 's' || d.letter == 'S';
  const char* string_text = is_string ? d.value_text.c_str() : nullptr;
  ref value;
  make_null(&value);
  if (!m.interp_ready && d.name != "STRICT" &&
      (is_string || !d.has_value || trial_token_value(d, &value))) {
    note_setting(d.name, &value, string_text);
    m.deferred.push_back(std::move(d));
    return;
  }
  if (!m.interp_ready) m.bring_up_varied = true;
  value = switch_value(d);
  note_setting(d.name, &value, string_text);
  define_name(d.name.data(), d.name.size(), &value);
}

// Enters the definitions that waited, then gives .stdinterminal its value,
// which it returns. Before, the definitions were made ahead of the bring-up,
// which then replaced any of the same name (an operator, a definition of
// the initialization file): such a one is left as it stands.
ref enter_switch_definitions() {
  std::vector<bool> replaced;
  for (const switch_definition& d : m.deferred) replaced.push_back(defined_in_systemdict(d.name));
  for (size_t i = 0; i < m.deferred.size(); ++i) {
    if (replaced[i]) continue;
    ref value = switch_value(m.deferred[i]);
    define_name(m.deferred[i].name.data(), m.deferred[i].name.size(), &value);
  }
  m.deferred.clear();
  m.switches_entered = true;
  ref interactive;
  make_bool(&interactive, isatty(0));
  define_name(".stdinterminal", 14, &interactive);
  return interactive;
}

// The value of .stdinterminal until the initialization file's start-here
// line runs it: enters the definitions and pushes .stdinterminal's value,
// as the name would.
int op_define_switches(ref* op) {
  if (op >= stk.ostop) return e_stackoverflow;
  op[1] = enter_switch_definitions();
  stk.osp = op + 1;
  return 0;
}

// -dname, -dname=token
void switch_define(const char* arg) {
  const char* text = arg + 2;
  const char* eq = std::strchr(text, '=');
  size_t name_length = eq ? static_cast<size_t>(eq - text) : std::strlen(text);
  if (name_length == 0) fail_start("Usage: -dname, -dname=token, -sname=string");
  run_policy_define(text, name_length);
  define_from_switch({std::string(text, name_length), arg[1], eq != nullptr, eq ? eq + 1 : ""});
}

// -sname=string
void switch_string(const char* arg) {
  const char* text = arg + 2;
  const char* eq = std::strchr(text, '=');
  if (!eq || eq == text) fail_start("Usage: -dname, -dname=token, -sname=string");
  run_policy_string(text, static_cast<size_t>(eq - text), eq + 1);
  define_from_switch({std::string(text, eq), arg[1], true, eq + 1});
}

void switch_geometry(const char* arg) {
  core_init();
  if (!m.interp_ready) m.bring_up_varied = true;
  long width, height;
  if (std::sscanf(arg + 2, "%ldx%ld", &width, &height) != 2 || width < INT32_MIN ||
      width > INT32_MAX || height < INT32_MIN || height > INT32_MAX)
    fail_start("-g must be followed by <width>x<height>\n");
  ref v;
  make_int(&v, static_cast<int32_t>(width));
  define_name("DEVICEWIDTH", 11, &v);
  make_int(&v, static_cast<int32_t>(height));
  define_name("DEVICEHEIGHT", 12, &v);
}

void switch_chunk_size(const char* arg) {
  char* end;
  long n = std::strtol(arg + 2, &end, 10);
  if (end == arg + 2 || *end || n < 1 || n > 63) fail_start("-M must be between 1 and 64");
  m.chunk_size = static_cast<unsigned>(n) * 1024;
  m.bring_up_varied = true;
}

[[noreturn]] void print_usage() {
  std::fputs(usage_head, stdout);
  for (const char* const* name = yv_device_names(); *name; ++name) std::printf(" %s", *name);
  std::fputs(usage_tail, stdout);
  yv_exit(0);
}

// The first file argument names the default page files.
void note_file_argument(const char* name) {
  if (!m.file_seen) page_image_set_document_name(name);
  m.file_seen = true;
}

// "--" file args...: runs the file with ARGUMENTS set, then ends the program.
[[noreturn]] void run_with_arguments(int argc, char** argv, int i) {
  if (i + 1 >= argc) {
    std::fputs("-- must be followed by a file name\n", stdout);
    yv_exit(1);
  }
  note_file_argument(argv[i + 1]);
  interp_init_once();
  std::vector<ref> arguments;
  for (int k = i + 2; k < argc; ++k) arguments.push_back(literal_string(argv[k]));
  run_document({name_object("userdict", true), name_object("ARGUMENTS", false),
                array_of(arguments, a_access), name_object("put", true)},
               argv[i + 1]);
  yv_exit(0);
}

void define_quiet() {
  m.quiet = true;
  define_from_switch({"QUIET", 'd', false, ""});
}

// --version: the banner line of the initialization file, alone.
[[noreturn]] void print_version() {
  define_quiet();
  interp_init_once();
  run_text("product print ( ) print version print (\n) print flush");
  yv_exit(0);
}

// Returns -1 for an unknown switch.
int handle_switch(const char* arg) {
  if (std::strcmp(arg, "--help") == 0) print_usage();
  if (std::strcmp(arg, "--version") == 0) print_version();
  switch (arg[1]) {
    case 0:
      m.stdin_run = true;
      interp_init_once();
      run_text("(%stdin) (r) file cvx execute");
      return 0;
    case '?':
    case 'h':
      print_usage();
    case 'I':
      m.include_prefixes.emplace_back(arg + 2);
      rebuild_search_path();
      return 0;
    case 'd':
    case 'D':
      switch_define(arg);
      return 0;
    case 's':
    case 'S':
      switch_string(arg);
      return 0;
    case 'M':
      switch_chunk_size(arg);
      return 0;
    case 'g':
      switch_geometry(arg);
      return 0;
    case 'q':
      define_quiet();
      return 0;
    default:
      return -1;
  }
}

void handle_file(const char* name) {
  note_file_argument(name);
  interp_init_once();
  run_document({}, name);
}

void exit_hook(int code) { yv_exit(code); }

// ---- fault injection (test builds) ----------------------------------------------
// YV_FAIL_VM=N: the Nth request of the VM to its arena fails, and every
// later one; YV_FAIL_HEAP=N: the Nth library-heap request fails.
// YV_CHUNK_SIZE=bytes: the VM's chunk size (as -M, in bytes and without its
// lower bound); with small chunks nearly every allocation is a request.
#ifdef YV_FAULT_INJECTION
void fault_injection_from_env() {
  for (const char* name : {"YV_CHUNK_SIZE", "YV_FAIL_VM", "YV_FAIL_HEAP"})
    if (std::getenv(name)) m.bring_up_varied = true;
  if (const char* n = std::getenv("YV_CHUNK_SIZE")) m.chunk_size = std::strtoul(n, nullptr, 10);
  if (const char* n = std::getenv("YV_FAIL_VM"))
    vm_arena.fail_after = std::strtoull(n, nullptr, 10);
  if (const char* n = std::getenv("YV_FAIL_HEAP"))
    yv_malloc_fail_after(std::strtoul(n, nullptr, 10));
}
#endif
// ---- end of fault injection -------------------------------------------------------

}  // namespace

[[noreturn]] void yv_exit(int code) {
  static bool exiting = false;
  if (!exiting) {
    exiting = true;
    if (m.core_ready) stream_flush_stdout();
    // A document that failed fails the run, however it ends.
    if (code == yv_exit_ok && run_policy_document_failed()) code = yv_exit_document_failed;
    if (code != 0) std::fflush(stderr);
    yv_close_devices();
    line_editor_stop();
    filter_release_all();
    yv_free_all();
  }
  std::fflush(stdout);
  std::exit(code);
}

int yv_make_image(int argc, char** argv, const scan_prescanned_file* library,
                  const yv_image_hooks* hooks) {
  m.library = library;
  m.image_hooks = hooks;
  return yv_main(argc, argv);
}

int yv_main(int argc, char** argv) {
#ifdef YV_FAULT_INJECTION
  fault_injection_from_env();
#endif
  platform_init();
  set_fatal_exit_hook(exit_hook);
  vm_arena_set_ceiling(run_policy_vm_ceiling(argc, argv));
  if (const char* lib = std::getenv("YV_LIB")) {
    m.env_lib = lib;
    m.has_env_lib = true;
  }
  rebuild_search_path();
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (arg[0] != '-') {
      handle_file(arg);
      continue;
    }
    if (std::strcmp(arg, "--") == 0) run_with_arguments(argc, argv, i);
    if (trace_switch(arg)) {
      if (!m.interp_ready) m.bring_up_varied = true;
      continue;
    }
    if (handle_switch(arg) < 0) std::printf("Unknown switch %s - ignoring\n", arg);
  }
  interp_init_once();
  // After files, standard input is read only when a person types at it:
  // a script's input or a pipe is not a document.
  if (!m.stdin_run && (!m.file_given || isatty(0))) run_text("start");
  yv_exit(0);
}
