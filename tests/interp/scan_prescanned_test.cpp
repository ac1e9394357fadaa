// When a library file is read in its pre-scanned form: only the program's
// own initialization files, by name and exactly as their text is, under the
// Level 2 syntax with global VM.
#include "interp/scan_prescanned.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "app/prescanned_library.h"
#include "interp/alloc.h"
#include "interp/file_open.h"
#include "interp/scanner.h"
#include "interp/stream.h"
#include "interp/vm_arena.h"
#include "tests/support/run_yv.h"
#include "tests/test_core.h"

namespace {

const std::string lib_dir = std::string(YV_TEST_DIR) + "/../lib";

// The core with the program's pre-scanned forms, under the Level 2 syntax
// with global VM, as the program starts.
class ScanPrescanned : public ::testing::Test {
 protected:
  void SetUp() override {
    core_reset();
    file_stream_init();
    scan_set_prescanned(yv_prescanned_library);
    // The names an earlier test entered went with its core.
    for (const scan_prescanned_file* f = yv_prescanned_library; f->name; ++f)
      std::fill(f->name_refs, f->name_refs + f->name_count, ref{});
    scan_level2_syntax = true;
    alloc_enable_global_vm();
  }
  void TearDown() override {
    scan_set_prescanned(nullptr);
    scan_level2_syntax = false;
    scan_keep_immediate = false;
  }
};

// Opens path and offers it to the pre-scanned forms as `name`: whether the
// stream then reads the form.
bool reads_form(const std::string& path, const char* name) {
  ref file;
  EXPECT_EQ(file_open(path.c_str(), static_cast<unsigned>(path.size()), "r", &file), 0) << path;
  stream* s = vm_ptr<stream>(file.value);
  scan_attach_prescanned(s, name, static_cast<unsigned>(std::strlen(name)));
  if (s->prescanned_next) return true;
  // Read as text: from its first byte, the comparison notwithstanding.
  std::string text = file_contents(path), read(text.size() + 1, '\0');
  unsigned n = stream_read_bytes(s, reinterpret_cast<uint8_t*>(read.data()),
                                 static_cast<unsigned>(read.size()));
  EXPECT_EQ(read.substr(0, n), text) << path;
  return false;
}

TEST_F(ScanPrescanned, OnlyTheTextTheFormWasMadeFrom) {
  std::string init = file_contents(lib_dir + "/yv_init.ps");
  std::string changed = init;
  changed[changed.size() / 2] ^= 1;
  struct {
    std::string path;
    const char* name;
    bool reads_form;
  } cases[] = {
      {lib_dir + "/yv_init.ps", "yv_init.ps", true},
      {lib_dir + "/yv_level2.ps", "yv_level2.ps", true},
      {lib_dir + "/yv_level2.ps", "yv_init.ps", false},
      {scratch_file("one_byte_changed.ps", changed), "yv_init.ps", false},
      {scratch_file("one_byte_more.ps", init + " "), "yv_init.ps", false},
      {scratch_file("one_byte_less.ps", init.substr(1)), "yv_init.ps", false},
  };
  for (const auto& c : cases) EXPECT_EQ(reads_form(c.path, c.name), c.reads_form) << c.path;
  scan_level2_syntax = false;
  EXPECT_FALSE(reads_form(lib_dir + "/yv_init.ps", "yv_init.ps")) << "without Level 2 syntax";
}

// Deep equality of two scanned objects: the same ref, or for strings and
// procedures the same contents.
bool same_object(const ref* a, const ref* b) {
  if (a->type_attrs != b->type_attrs || a->size != b->size) return false;
  if (r_has_type(a, t_string))
    return a->size == 0 || std::memcmp(vm_ptr(a->value), vm_ptr(b->value), a->size) == 0;
  if (!r_has_type(a, t_array)) return a->value == b->value;
  for (unsigned i = 0; i < a->size; ++i)
    if (!same_object(&vm_ptr<ref>(a->value)[i], &vm_ptr<ref>(b->value)[i])) return false;
  return true;
}

// Reads both streams to their end, object for object: how many there were.
unsigned expect_same_objects(stream* from_form, stream* from_text, const char* name) {
  unsigned objects = 0;
  for (;; ++objects) {
    ref a, b;
    int code_a = scan_token(from_form, false, &a);
    int code_b = scan_token(from_text, false, &b);
    EXPECT_EQ(code_a, code_b) << name << " object " << objects;
    if (code_a != 0 || code_b != 0) break;
    EXPECT_TRUE(same_object(&a, &b)) << name << " object " << objects;
  }
  return objects;
}

stream* opened(const std::string& path) {
  ref file;
  EXPECT_EQ(file_open(path.c_str(), static_cast<unsigned>(path.size()), "r", &file), 0) << path;
  return vm_ptr<stream>(file.value);
}

stream* opened_with_form(const std::string& path, const char* name) {
  stream* s = opened(path);
  scan_attach_prescanned(s, name, static_cast<unsigned>(std::strlen(name)));
  EXPECT_NE(s->prescanned_next, nullptr) << name;
  return s;
}

// The form reads as the scanner reads the text, object for object, for
// each file the program carries (immediately evaluated names kept as names
// on both sides, as no definitions are made here).
TEST_F(ScanPrescanned, FormReadsAsTheText) {
  scan_keep_immediate = true;
  for (const scan_prescanned_file* f = yv_prescanned_library; f->name; ++f) {
    std::string path = lib_dir + "/" + f->name;
    unsigned objects = expect_same_objects(opened_with_form(path, f->name), opened(path), f->name);
    EXPECT_GT(objects, 200u) << f->name;  // the whole file was read, not a first token
  }
}

// From its start-here line on, the form reads as the text after that line;
// a file without the line stays where it is.
TEST_F(ScanPrescanned, FormStartsHereAsTheTextAfterTheLine) {
  scan_keep_immediate = true;
  const std::string line = scan_start_here_line;
  unsigned files_with_line = 0;
  for (const scan_prescanned_file* f = yv_prescanned_library; f->name; ++f) {
    std::string path = lib_dir + "/" + f->name;
    std::string text = file_contents(path);
    stream* form = opened_with_form(path, f->name);
    size_t at = text.find(line);
    if (at == std::string::npos) {
      const uint8_t* next = form->prescanned_next;
      EXPECT_FALSE(scan_prescanned_start_here(form)) << f->name;
      EXPECT_EQ(form->prescanned_next, next) << f->name;
      continue;
    }
    ++files_with_line;
    ASSERT_TRUE(scan_prescanned_start_here(form)) << f->name;
    std::string rest = scratch_file("rest.ps", text.substr(at));
    EXPECT_GT(expect_same_objects(form, opened(rest), f->name), 20u) << f->name;
  }
  EXPECT_EQ(files_with_line, 1u);
}

}  // namespace
