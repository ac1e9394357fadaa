// The interactive executive, driven through a pseudo-terminal as a person
// at the keyboard drives it: prompts, statements, errors and the end of input.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/run_yv.h"

namespace {

// A yv process on the slave side of a pseudo-terminal. Echo and output
// translation are off, so the master reads exactly what yv writes. TERM is
// "dumb" unless a test asks for a real terminal: the byte-exact prompts are
// checked without the line editor, which redraws the prompt as it edits.
class terminal_session {
 public:
  explicit terminal_session(const std::vector<std::string>& args, const char* term = "dumb",
                            const std::string& home = "") {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("TERM", term, 1);
      if (!home.empty()) setenv("HOME", home.c_str(), 1);
      if (std::string(term) == "dumb") {  // the line editor needs echo: only without it
        termios t;
        tcgetattr(0, &t);
        t.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
        tcsetattr(0, TCSANOW, &t);
      }
      std::vector<std::string> copies = args;
      std::vector<char*> argv;
      std::string program = YV_BINARY;
      argv.push_back(program.data());
      for (std::string& a : copies) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
  }
  ~terminal_session() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool started() const { return pid_ > 0; }

  void type(const std::string& text) {
    ssize_t n = write(master_, text.data(), text.size());
    (void)n;
  }
  // Ends the input as Control-D at the start of a line does.
  void end_input() { type(std::string(1, '\x04')); }
  void send_signal(int sig) { kill(pid_, sig); }

  // Reads until the output since the last call holds `until`; returns that
  // output up to and including it, keeping what follows for the next call
  // (all of it read so far if the text never came within ten seconds).
  std::string read_until(const std::string& until) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t found;
    while ((found = pending_.find(until)) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) break;
      pending_.append(buf, static_cast<size_t>(n));
    }
    size_t end = found == std::string::npos ? pending_.size() : found + until.size();
    std::string out = pending_.substr(0, end);
    pending_.erase(0, end);
    return out;
  }

  // Waits until the line editor has the terminal (canonical input off; the
  // master's terminal requests reach the slave). Keys typed before that are
  // taken by the terminal's own line discipline: Control-D there becomes a
  // NUL in the editor's line, after the prompt is already shown.
  bool await_editor() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    termios t;
    while (tcgetattr(master_, &t) == 0 && (t.c_lflag & ICANON)) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      usleep(1000);
    }
    return true;
  }
  // A line typed to the editor once it has the terminal.
  void type_edited(const std::string& text) {
    EXPECT_TRUE(await_editor()) << "the line editor takes the terminal";
    type(text);
  }
  // With the line editor: Control-D at the start of a line; the exit code, or -1.
  int end_edited_input() {
    type_edited(std::string(1, '\x04'));
    return wait_exit();
  }

  // The exit code, or -1 if the program did not end within `ticks` times
  // 50 ms (ten seconds by default).
  int wait_exit(int ticks = 200) {
    for (int i = 0; i < ticks; ++i) {
      int status;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
      // Keep draining so that the program cannot block on a full terminal.
      pollfd p{master_, POLLIN, 0};
      char buf[4096];
      if (poll(&p, 1, 50) > 0 && read(master_, buf, sizeof buf) <= 0) usleep(50000);
    }
    return -1;
  }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool exited_ = false;
  std::string pending_;
};

TEST(Executive, PromptComputationErrorAndEndOfInput) {
  terminal_session s({"-q"});
  ASSERT_TRUE(s.started());
  EXPECT_EQ(s.read_until("YV>"), "YV>");
  s.type("1 2 add\n");
  EXPECT_EQ(s.read_until("YV<1>"), "YV<1>");
  s.type("=\n");
  EXPECT_EQ(s.read_until("YV>"), "3\nYV>");
  s.type("1 foo 2\n");
  EXPECT_EQ(s.read_until("YV<1>"), "Error: /undefined in foo\nOperand stack:\n    1\nYV<1>");
  s.type("pop (still here) =\n");
  EXPECT_EQ(s.read_until("YV>"), "still here\nYV>");
  s.end_input();
  EXPECT_EQ(s.read_until("\n"), "\n");
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Executive, BannerComesFirstWithoutQuiet) {
  terminal_session s({});
  ASSERT_TRUE(s.started());
  std::string banner = s.read_until("YV>");
  // Without a display the default screen's one line comes first.
  if (banner.rfind("yv: cannot open the bgi screen", 0) == 0)
    banner.erase(0, banner.find('\n') + 1);
  EXPECT_EQ(banner.rfind("Yarvel ", 0), 0u) << banner;
  EXPECT_EQ(banner.find('\n'), banner.size() - 4) << "one line, then the prompt: " << banner;
  s.end_input();
  EXPECT_EQ(s.wait_exit(), 0);
}

// A procedure or string left open at the end of a line continues on the next
// line, without a prompt in between.
TEST(Executive, OpenProcedureOrStringContinuesOnTheNextLine) {
  terminal_session s({"-q"});
  ASSERT_TRUE(s.started());
  s.read_until("YV>");
  s.type("/sq {  % a comment with a } brace\n");
  s.type("dup mul } def 7 sq =\n");
  EXPECT_EQ(s.read_until("YV>"), "49\nYV>");
  s.type("(two (nested\n");
  s.type("lines\\))) ==\n");
  EXPECT_EQ(s.read_until("YV>"), "(two \\(nested\\nlines\\)\\))\nYV>");
  s.type("<41\n42> =\n");
  EXPECT_EQ(s.read_until("YV>"), "AB\nYV>");
  s.end_input();
  EXPECT_EQ(s.wait_exit(), 0);
}

// Errors that the executive itself meets: a line too long for the line
// buffer, an unbalanced brace, and an execution-stack overflow, which cuts
// the executive away; each is reported and the next statement runs.
TEST(Executive, RecoversFromErrorsAroundStatements) {
  terminal_session s({"-q"});
  ASSERT_TRUE(s.started());
  s.read_until("YV>");
  s.type(std::string(200, '1') + "\n");
  EXPECT_EQ(s.read_until("YV>"), "Error: /rangecheck in --file--\nOperand stack:\nYV>");
  s.type("}\n");
  std::string unbalanced = s.read_until("YV>");
  EXPECT_EQ(unbalanced.rfind("Error: /syntaxerror in ", 0), 0u) << unbalanced;
  s.type("/p {p 1} def p\n");
  std::string overflow = s.read_until("YV<1>");
  EXPECT_EQ(overflow.rfind("Error: /execstackoverflow in {p 1}\n", 0), 0u)
      << overflow.substr(0, 200);
  s.type("clear 6 7 mul =\n");
  EXPECT_EQ(s.read_until("YV>"), "42\nYV>");
  s.end_input();
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Executive, QuitEndsTheProgram) {
  terminal_session s({"-q"});
  ASSERT_TRUE(s.started());
  s.read_until("YV>");
  s.type("1 2 quit\n");
  EXPECT_EQ(s.wait_exit(), 0);
}

// With a real terminal the line editor takes the keys: arrows move within
// the line, the up arrow brings back the last statement, and what was typed
// is kept in ~/.yv_history for the next session. The terminal echoes and
// ends output lines with "\r\n" here, as a person's terminal does.
TEST(Executive, LineEditingAndHistory) {
  std::string home = scratch_dir();
  std::string history = home + "/.yv_history";
  std::remove(history.c_str());
  {
    terminal_session s({"-q"}, "xterm", home);
    ASSERT_TRUE(s.started());
    s.read_until("\rYV>");
    s.type_edited("(abc) =\x1b[D\x1b[D\x1b[DX\r");  // three lefts: before " =", then X
    std::string out = s.read_until("abcX\r\n");
    EXPECT_NE(out.find("abcX\r\n"), std::string::npos) << out;
    s.read_until("\rYV>");
    s.type_edited("\x1b[A\r");  // the last statement again
    EXPECT_NE(s.read_until("abcX\r\n").find("abcX\r\n"), std::string::npos);
    s.read_until("\rYV>");  // the editor has the terminal again
    EXPECT_EQ(s.end_edited_input(), 0);
  }
  std::FILE* f = std::fopen(history.c_str(), "r");
  ASSERT_NE(f, nullptr) << "the history file is written";
  char text[256] = {};
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  EXPECT_NE(std::string(text, n).find("(abcX)"), std::string::npos) << text;
  terminal_session again({"-q"}, "xterm", home);
  again.read_until("\rYV>");
  again.type_edited("\x1b[A\r");  // the history of the earlier session
  EXPECT_NE(again.read_until("abcX\r\n").find("abcX\r\n"), std::string::npos);
  again.read_until("\rYV>");
  EXPECT_EQ(again.end_edited_input(), 0);
}

// A window open while the prompt waits is still served: closing it ends
// the program, with the line editor and without it. SDL turns SIGTERM into
// the same request as the window's close button, which is how a test
// without a display can press it.
TEST(Executive, AWindowClosedWhileThePromptWaitsEndsTheProgram) {
  for (const char* term : {"xterm", "dumb"}) {
    const bool edited = std::string(term) != "dumb";
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    terminal_session s({"-q", "-sDEVICE=vga"}, term);
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(s.started());
    const std::string prompt = edited ? "\rYV>" : "YV>";
    s.read_until(prompt);
    const std::string line = "0 0 moveto 300 300 lineto stroke\r";  // a page the window waits on
    if (edited)
      s.type_edited(line);
    else
      s.type(line);
    s.read_until(prompt);
    s.send_signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0) << term;
  }
}

}  // namespace
