// Runs the built yv program as a child process for program-level tests.
#pragma once

#include <string>
#include <vector>

struct yv_run_result {
  int exit_code;  // -1 if the program died of a signal
  std::string out;
  std::string err;
};

// Runs yv with args; stdin_text is fed to its standard input.
yv_run_result run_yv(const std::vector<std::string>& args, const std::string& stdin_text = "");
// The same with another program (YV60_BINARY names the yv60 build).
yv_run_result run_program(const std::string& path, const std::vector<std::string>& args,
                          const std::string& stdin_text = "");

// Writes text to a fresh file in a scratch directory and returns its path.
std::string scratch_file(const std::string& name, const std::string& text);
std::string scratch_dir();
// The whole file (an output the program wrote), empty when it cannot be read.
std::string file_contents(const std::string& path);
