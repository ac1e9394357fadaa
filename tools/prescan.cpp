// prescan: the library files' pre-scanned form, as a C++ source the program
// is built with (see interp/scan_prescanned.h).
//
//   prescan OUTPUT.cpp NAME=FILE ...
//
// Each FILE is scanned with the interpreter's own scanner under the Level 2
// syntax, immediately evaluated names kept as names, and its tokens written
// as codes; NAME is the name the library search is asked for. A file whose
// text reads from the file being run (currentfile) cannot be read in a
// pre-scanned form and is left out: the program scans it as text.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/obj_util.h"
#include "interp/op_registry.h"
#include "interp/scan_prescanned.h"
#include "interp/scanner.h"
#include "interp/stacks.h"
#include "interp/vm_arena.h"

namespace {

// The names of all the files, in one table: a name the files share is
// entered once, by the first file to use it.
struct shared_names {
  std::vector<std::string> texts;
  std::map<std::string, unsigned> index;
};
shared_names names_of_files;

struct prescanned {
  std::vector<uint8_t> codes;
  bool reads_current_file = false;
  uint32_t start_here = 0;
};

void put16(prescanned* p, unsigned v) {
  p->codes.push_back(static_cast<uint8_t>(v));
  p->codes.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(prescanned* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p->codes.push_back(static_cast<uint8_t>(v >> 8 * i));
}

unsigned name_index(prescanned* p, const ref* name) {
  ref text;
  name_string(name, &text);
  std::string s(reinterpret_cast<const char*>(vm_ptr(text.value)), text.size);
  if (s == "currentfile") p->reads_current_file = true;
  shared_names& n = names_of_files;
  auto [at, added] = n.index.emplace(s, static_cast<unsigned>(n.texts.size()));
  if (added) n.texts.push_back(s);
  return at->second;
}

bool put_object(prescanned* p, const ref* r) {
  switch (r_type(r)) {
    case t_integer:
    case t_real:
      p->codes.push_back(r_has_type(r, t_integer) ? prescan_int : prescan_real);
      put32(p, r->value);
      return true;
    case t_name: {
      unsigned k = name_index(p, r);
      bool immediate = r->type_attrs & scan_immediate_mark;
      if (!immediate && k < prescan_short_names) {
        p->codes.push_back(
            static_cast<uint8_t>(prescan_short_name | (r->type_attrs & a_executable) | k >> 8));
        p->codes.push_back(static_cast<uint8_t>(k));
        return true;
      }
      p->codes.push_back(immediate      ? prescan_name_immediate
                         : r_is_exec(r) ? prescan_name_executable
                                        : prescan_name_literal);
      put16(p, k);
      return true;
    }
    case t_string:
      p->codes.push_back(prescan_string);
      put16(p, r->size);
      p->codes.insert(p->codes.end(), vm_ptr(r->value), vm_ptr(r->value) + r->size);
      return true;
    case t_array: {
      p->codes.push_back(prescan_proc_open);
      const ref* elements = vm_ptr<ref>(r->value);
      for (unsigned i = 0; i < r->size; ++i)
        if (!put_object(p, &elements[i])) return false;
      p->codes.push_back(prescan_proc_close);
      return true;
    }
    default:
      return false;
  }
}

bool read_file(const char* path, std::string* text) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  char piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, f)) > 0) text->append(piece, n);
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The tokens of text, appended to p's codes.
bool prescan_piece(const std::string& text, prescanned* p) {
  auto* bytes = static_cast<uint8_t*>(alloc_get(text.size() ? text.size() : 1, 1, "prescan"));
  if (!bytes) return false;
  std::memcpy(bytes, text.data(), text.size());
  stream s;
  stream_open_string_read(&s, bytes, static_cast<unsigned>(text.size()));
  for (;;) {
    ref token;
    int code = scan_token(&s, false, &token);
    if (code == 1) return true;
    if (code < 0 || !put_object(p, &token)) return false;
  }
}

// A file's tokens; a file with the start-here line is scanned in two
// pieces, the line between them, and the codes of the second begin at
// start_here.
bool prescan(const std::string& text, prescanned* p) {
  size_t line = text.find(scan_start_here_line);
  if (line == std::string::npos) {
    if (!prescan_piece(text, p)) return false;
  } else {
    if (!prescan_piece(text.substr(0, line), p)) return false;
    p->start_here = static_cast<uint32_t>(p->codes.size());
    if (!prescan_piece(text.substr(line), p)) return false;
  }
  p->codes.push_back(prescan_end);
  return true;
}

void write_bytes(FILE* out, const char* what, const std::vector<uint8_t>& bytes) {
  std::fprintf(out, "const uint8_t %s[] = {", what);
  for (size_t i = 0; i < bytes.size(); ++i)
    std::fprintf(out, "%s%u,", i % 24 ? "" : "\n    ", bytes[i]);
  std::fprintf(out, "\n};\n");
}

void write_names(FILE* out) {
  std::vector<uint8_t> texts;
  std::vector<uint32_t> at{0};
  for (const std::string& n : names_of_files.texts) {
    texts.insert(texts.end(), n.begin(), n.end());
    at.push_back(static_cast<uint32_t>(texts.size()));
  }
  texts.push_back(0);  // never an empty array
  write_bytes(out, "names", texts);
  std::fprintf(out, "const uint32_t name_at[] = {");
  for (size_t i = 0; i < at.size(); ++i) std::fprintf(out, "%s%u,", i % 12 ? "" : "\n    ", at[i]);
  std::fprintf(out, "\n};\nref name_refs[%zu];\n", at.size() - 1 ? at.size() - 1 : 1);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: prescan OUTPUT.cpp NAME=FILE ...\n");
    return 1;
  }
  if (!vm_arena_init()) return 1;
  alloc_init(vm_arena_alloc, vm_arena_free, default_chunk_size);
  if (name_init() < 0 || core_objects_init() < 0) return 1;
  scan_init();
  stacks_init(1);
  scan_level2_syntax = true;
  scan_keep_immediate = true;

  struct entry {
    std::string name;
    std::string text;
    prescanned form;
  };
  std::vector<entry> files;
  for (int i = 2; i < argc; ++i) {
    const char* eq = std::strchr(argv[i], '=');
    entry e;
    if (!eq || !read_file(eq + 1, &e.text)) {
      std::fprintf(stderr, "prescan: cannot read %s\n", argv[i]);
      return 1;
    }
    e.name.assign(argv[i], static_cast<size_t>(eq - argv[i]));
    if (!prescan(e.text, &e.form)) {
      std::fprintf(stderr, "prescan: %s does not scan\n", eq + 1);
      return 1;
    }
    files.push_back(std::move(e));
  }

  FILE* out = std::fopen(argv[1], "w");
  if (!out) return 1;
  std::fprintf(out,
               "// Generated by prescan from the library files; not to be edited.\n"
               "#include \"app/prescanned_library.h\"\n\nnamespace {\n");
  for (unsigned k = 0; k < files.size(); ++k)
    if (!files[k].form.reads_current_file)
      write_bytes(out, ("tokens_" + std::to_string(k)).c_str(), files[k].form.codes);
  write_names(out);
  std::fprintf(out, "}  // namespace\n\nconst scan_prescanned_file yv_prescanned_library[] = {\n");
  for (unsigned k = 0; k < files.size(); ++k) {
    const entry& e = files[k];
    if (e.form.reads_current_file) {
      std::fprintf(out, "    // %s reads from currentfile: scanned as text\n", e.name.c_str());
      continue;
    }
    scan_text_hash_state h = scan_text_hash_start();
    scan_text_hash_add(&h, reinterpret_cast<const uint8_t*>(e.text.data()), e.text.size());
    uint64_t hash = scan_text_hash_value(&h);
    std::fprintf(
        out, "    {\"%s\", %zuu, 0x%016llxu, tokens_%u, names, name_at, %zuu, name_refs, %uu},\n",
        e.name.c_str(), e.text.size(), static_cast<unsigned long long>(hash), k,
        names_of_files.texts.size(), e.form.start_here);
  }
  std::fprintf(out, "    {},\n};\n");
  return std::fclose(out) == 0 ? 0 : 1;
}
