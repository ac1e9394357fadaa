// The executive prints its own prompt ("YV>", "YV<2>") through %stdout and
// then reads a line. libedit must know that prompt to redraw the line, so
// standard output goes through a stream that remembers the text after the
// last line feed; the reader returns to the start of the line and hands
// that text to libedit as its prompt, which it prints over the one shown.
#include "app/line_editor.h"

#include <editline/readline.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "devices/screen.h"
#include "interp/errors.h"
#include "interp/file_open.h"
#include "platform/loaded_library.h"

namespace {

// libedit is loaded only when a person types at a terminal.
#define EDITLINE_SYMBOLS(X) \
  X(readline)               \
  X(add_history)            \
  X(using_history)          \
  X(stifle_history)         \
  X(read_history)           \
  X(write_history)          \
  X(history_truncate_file)  \
  X(rl_instream)            \
  X(rl_outstream)           \
  X(rl_event_hook)
#define EDITLINE_POINTER(f) decltype(&::f) f;
#define EDITLINE_SYMBOL(f) {#f, &editline.f},
struct {
  EDITLINE_SYMBOLS(EDITLINE_POINTER)
} editline;
const yp_library_symbol editline_symbols[] = {EDITLINE_SYMBOLS(EDITLINE_SYMBOL)};

constexpr int history_limit = 1000;
constexpr size_t prompt_limit = 200;

struct editor_state {
  bool started = false;
  std::string partial_line;  // what follows the last line feed written
  std::string history_file;
};
editor_state ed;

ssize_t tee_write(void*, const char* data, size_t size) {
  const char* last = static_cast<const char*>(memrchr(data, '\n', size));
  if (last)
    ed.partial_line.assign(last + 1, data + size);
  else
    ed.partial_line.append(data, size);
  if (ed.partial_line.size() > prompt_limit)
    ed.partial_line.erase(0, ed.partial_line.size() - prompt_limit);
  size_t done = 0;
  while (done < size) {
    ssize_t n = write(1, data + done, size - done);
    if (n <= 0) return done ? static_cast<ssize_t>(done) : -1;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(size);
}

// End of input (^D at an empty line): standard input is left at its end,
// so the executive sees what it sees at the end of a file.
void reach_end_of_input() {
  if (std::freopen("/dev/null", "r", stdin)) std::getc(stdin);
}

// Waits for a key at the terminal. With a window open the wait is cut into
// short ones, between which the window is redrawn and may be closed;
// without one it lasts until a key comes. True when a key (or a hang-up)
// is there.
bool wait_a_moment_for_key() {
  pollfd keys{0, POLLIN, 0};
  constexpr int window_check_ms = 50;
  return poll(&keys, 1, screen_take_events() ? window_check_ms : -1) > 0;
}

// libedit calls this whenever it finds no key waiting. A terminal that is
// readable with nothing to read has hung up (where the hang-up signal is
// ignored): without its hook libedit stops waiting and reads the end.
int wait_for_key() {
  if (!wait_a_moment_for_key()) return 0;
  int pending = 0;
  if (ioctl(0, FIONREAD, &pending) != 0 || pending == 0) *editline.rl_event_hook = nullptr;
  return 0;
}

// Without the line editor the executive reads the terminal itself; the
// wait before each line serves the window the same way.
void wait_for_line() {
  while (!wait_a_moment_for_key()) {
  }
}

int read_edited_line(uint8_t* line, unsigned size, unsigned* count) {
  std::fflush(stdout);
  std::string prompt = ed.partial_line;
  if (!prompt.empty() && write(1, "\r", 1) != 1) prompt.clear();
  *editline.rl_event_hook = wait_for_key;
  char* text = editline.readline(prompt.c_str());
  ed.partial_line.clear();
  if (!text) {
    reach_end_of_input();
    *count = 0;
    return 0;
  }
  if (*text) editline.add_history(text);
  size_t n = std::strlen(text);
  bool too_long = n >= size;
  if (too_long) n = size;
  std::memcpy(line, text, n);
  std::free(text);
  *count = static_cast<unsigned>(n);
  return too_long ? e_rangecheck : 0;
}

// What the executive drops after an over-long line ends at the line feed it
// reads next; the typed line is gone already, so one is given back.
int read_line_or_mark_end(uint8_t* line, unsigned size, unsigned* count) {
  int code = read_edited_line(line, size, count);
  if (code == e_rangecheck) std::ungetc('\n', stdin);
  return code;
}

}  // namespace

void line_editor_start() {
  if (ed.started || !isatty(0)) return;
  const char* term = std::getenv("TERM");
  if (!isatty(1) || !term || !*term || std::strcmp(term, "dumb") == 0 ||
      !yp_library_load("libedit.so.2", editline_symbols, std::size(editline_symbols))) {
    // Unbuffered, so that what the wait sees is all there is to read.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    file_set_input_wait(wait_for_line);
    return;
  }
  cookie_io_functions_t tee = {nullptr, tee_write, nullptr, nullptr};
  FILE* out = fopencookie(nullptr, "w", tee);
  if (!out) return;
  std::setvbuf(out, nullptr, _IOLBF, 0);
  std::fflush(stdout);
  *editline.rl_outstream = stdout;  // libedit edits only on a stream with a terminal behind it
  stdout = out;                     // the C library's streams may be assigned
  *editline.rl_instream = stdin;
  editline.using_history();
  editline.stifle_history(history_limit);
  if (const char* home = std::getenv("HOME")) {
    ed.history_file = std::string(home) + "/.yv_history";
    editline.read_history(ed.history_file.c_str());
  }
  file_set_line_reader(read_line_or_mark_end);
  ed.started = true;
}

void line_editor_stop() {
  if (!ed.started) return;
  ed.started = false;
  file_set_line_reader(nullptr);
  if (!ed.history_file.empty() && editline.write_history(ed.history_file.c_str()) == 0)
    editline.history_truncate_file(ed.history_file.c_str(), history_limit);
}
