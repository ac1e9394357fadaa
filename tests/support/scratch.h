// Scratch files for the tests. ctest hands each run one directory in
// YV_TEST_SCRATCH and removes it when the run ends; every test process makes
// its own directory inside it (so parallel tests never share a name) and
// removes that when it exits. Outside ctest the process directory goes under
// $TMPDIR, or /tmp.
#pragma once

#include <string>

// This process's scratch directory, made on first use.
std::string scratch_dir();

// Writes text to a file in scratch_dir() and returns its path.
std::string scratch_file(const std::string& name, const std::string& text);

// A fresh, empty directory inside scratch_dir(); its path.
std::string scratch_subdir();

// Removes a file or a directory with everything in it; false on a failure.
bool remove_tree(const std::string& path);
