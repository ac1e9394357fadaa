/*
 * Runs a program as a child process and gathers its output, exit status and peak memory. The
 * parent makes three pipes, spawns the child on them and closes the child's ends, then drain moves
 * data both ways under one deadline. Only after drain returns is the child reaped, so a program
 * that fills a pipe is not left waiting for a reader.
 */
#include "tests/support/run_yv.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace {

// A program still running after this long is stuck: it is killed and the
// test sees its death by signal.
constexpr int child_time_limit_ms = 20000;

// Monotonic, so setting the system clock cannot move a deadline; 1 s and 500000000 ns give 1500.
long long now_ms() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Feeds input to the child and collects its output until both pipes close.
void drain(pid_t pid, int out_fd, int err_fd, int in_fd, const std::string& input, std::string* out,
           std::string* err) {
  size_t written = 0;
  // With nothing to send, closing at once gives the child end of file on its standard input.
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  }
  long long deadline = now_ms() + child_time_limit_ms;
  char buf[8192];
  while (out_fd >= 0 || err_fd >= 0) {
    // Rebuilt each round from the descriptors still open; -1 marks a closed one, which is left
    // out.
    pollfd p[3];
    int n = 0;
    if (out_fd >= 0) p[n++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) p[n++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) p[n++] = {in_fd, POLLOUT, 0};
    // The limit covers the whole run, not each wait: after 19500 ms, poll may wait only 500 ms
    // more.
    long long left = deadline - now_ms();
    if (left <= 0 || poll(p, n, static_cast<int>(left)) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!p[i].revents) continue;
      if (p[i].fd == in_fd) {
        ssize_t w = write(in_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<size_t>(w);
        if (w <= 0 || written == input.size()) {
          close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      // A reference, so that setting fd to -1 below ends the loop's interest in that very pipe.
      int& fd = p[i].fd == out_fd ? out_fd : err_fd;
      ssize_t r = read(fd, buf, sizeof buf);
      if (r > 0) {
        (fd == out_fd ? out : err)->append(buf, static_cast<size_t>(r));
      } else {
        close(fd);
        fd = -1;
      }
    }
  }
  for (int fd : {out_fd, err_fd, in_fd})
    if (fd >= 0) close(fd);
}

}  // namespace

yv_run_result run_program(const std::string& program, const std::vector<std::string>& args,
                          const std::string& stdin_text) {
  std::signal(SIGPIPE, SIG_IGN);  // a child may exit before reading all its input
  int out_pipe[2], err_pipe[2], in_pipe[2];
  if (pipe(out_pipe) || pipe(err_pipe) || pipe(in_pipe)) return {-1, 0, "", "pipe failed"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  // The child must not keep in_pipe[1], or it would hold its own standard input open and never see
  // its end.
  for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
    posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<char*> argv;
  std::string name = program;
  argv.push_back(name.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // While the parent held a write end of the output pipes, drain would never read end of file from
  // them.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  yv_run_result result{-1, 0, "", ""};
  if (rc != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.err = "spawn failed";
    return result;
  }
  drain(pid, out_pipe[0], err_pipe[0], in_pipe[1], stdin_text, &result.out, &result.err);
  int status = 0;
  struct rusage usage {};
  // Reaps the child and takes its own resource usage; after drain's kill the result is exit_code
  // -1 and signal 9.
  wait4(pid, &status, 0, &usage);
  result.peak_rss_kib = usage.ru_maxrss;
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

yv_run_result run_yv(const std::vector<std::string>& args, const std::string& stdin_text) {
  return run_program(YV_BINARY, args, stdin_text);
}

std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
