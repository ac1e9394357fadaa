// Reading library files in their pre-scanned form (see scan_prescanned.h).
#include "interp/scan_prescanned.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <string>

#include "interp/alloc.h"
#include "interp/errors.h"
#include "interp/name.h"
#include "interp/scan_build.h"
#include "interp/scanner.h"
#include "interp/stacks.h"

namespace {

// Replays a library file's token codes as objects in place of scanning its text. The installed
// list is searched by name, the open file is hashed against the entry found, and on a match the
// stream receives the entry and a cursor into its tokens. Each token call then starts at that
// cursor and stores it back, so the list must be set and the stream attached first. Names are
// resolved through the entry's name_refs, which fill up as tokens are read.
const scan_prescanned_file* prescanned_files;

uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t read32(const uint8_t* p) {
  // Each byte is widened before its shift; a plain int could overflow when p[3] is 0x80 or more.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

const scan_prescanned_file* find_file(const char* name, unsigned length) {
  // With either flag off no form is found, so scan_prescanned_same_text answers false as well.
  if (!prescanned_files || !scan_level2_syntax || !alloc_global_vm) return nullptr;
  for (const scan_prescanned_file* f = prescanned_files; f->name; ++f)
    if (std::strlen(f->name) == length && std::memcmp(f->name, name, length) == 0) return f;
  return nullptr;
}

// Whether the open file holds exactly the text f was made from; the file
// is put back at its start either way.
bool same_text(FILE* file, const scan_prescanned_file* f) {
  uint8_t piece[4096];
  scan_text_hash_state h = scan_text_hash_start();
  size_t total = 0, n;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) {
    scan_text_hash_add(&h, piece, n);
    total += n;
    // A short read is the end or an error. Full pieces are 4096 bytes, 128 times 32, so only the
    // last one can break the hash's multiple-of-32 rule.
    if (n < sizeof piece) break;
  }
  // The error flag has to be read before clearerr wipes it.
  bool same =
      !std::ferror(file) && total == f->text_length && scan_text_hash_value(&h) == f->text_hash;
  std::clearerr(file);
  // The seek stands first so that it runs even when the texts differ.
  return std::fseek(file, 0, SEEK_SET) == 0 && same;
}

// Enters the file's name k, on its first use.
[[gnu::noinline]] int enter_file_name(const scan_prescanned_file* f, unsigned k) {
  const uint8_t* text = f->names + f->name_at[k];
  return name_ref(text, f->name_at[k + 1] - f->name_at[k], &f->name_refs[k], name_copy);
}

// The name ref of the file's name k.
int file_name(const scan_prescanned_file* f, unsigned k, ref* out) {
  const ref* known = &f->name_refs[k];
  // A zero value marks a name not yet entered. Callers get a copy, so the attribute bits they add
  // stay out of the shared entry.
  if (!known->value) YV_TRY(enter_file_name(f, k));
  *out = *known;
  return 0;
}

// The immediate name's value; a name never entered cannot be defined.
int immediate_value(const scan_prescanned_file* f, unsigned k, ref* out) {
  ref* known = &f->name_refs[k];
  if (!known->value) {
    const uint8_t* text = f->names + f->name_at[k];
    if (name_ref(text, f->name_at[k + 1] - f->name_at[k], known, name_lookup) < 0) {
      // The entry must still read as not entered, so that a later plain use of the name enters it.
      known->value = 0;
      return e_undefined;
    }
  }
  return scan_immediate_value(known, out);
}

// One object at p other than a plain name (and not a procedure's opening or
// closing) into dst; bit is the current save bit.
int read_other(const scan_prescanned_file* f, const uint8_t*& p, ref* dst, uint16_t bit) {
  uint8_t code = *p++;
  switch (code) {
    case prescan_int:
      make_int(dst, static_cast<int32_t>(read32(p)), bit);
      p += 4;
      return 0;
    case prescan_real:
      make_real(dst, std::bit_cast<float>(read32(p)), bit);
      p += 4;
      return 0;
    case prescan_name_immediate: {
      unsigned k = read16(p);
      p += 2;
      if (!scan_keep_immediate) return immediate_value(f, k, dst);
      YV_TRY(file_name(f, k, dst));
      dst->type_attrs |= scan_immediate_mark | bit;
      return 0;
    }
    case prescan_string: {
      unsigned length = read16(p);
      // The cursor passes the bytes before the string is made, so they start at p - length: with
      // length 3, p moves by 5 and the text is its last 3 bytes.
      p += 2 + length;
      return scan_make_string(p - length, length, dst);
    }
    default:
      return e_syntaxerror;  // not made by the tool
  }
}

}  // namespace

// The list is kept by pointer, not copied, so it must outlive its use.
void scan_set_prescanned(const scan_prescanned_file* files) { prescanned_files = files; }

void scan_attach_prescanned(stream* s, const char* name, unsigned length) {
  const scan_prescanned_file* f = find_file(name, length);
  // On a mismatch prescanned_next is left alone, and that is the field scan_token tests to choose
  // between tokens and text.
  if (!f || !s->file || !same_text(s->file, f)) return;
  s->prescanned_file = f;
  s->prescanned_next = f->tokens;
}

bool scan_prescanned_same_text(FILE* file, const char* name) {
  const scan_prescanned_file* f = find_file(name, static_cast<unsigned>(std::strlen(name)));
  return f && same_text(file, f);
}

bool scan_text_has_start_here(FILE* file) {
  std::string text;
  char piece[4096];
  size_t n;
  while ((n = std::fread(piece, 1, sizeof piece, file)) > 0) text.append(piece, n);
  std::clearerr(file);
  // The whole text is gathered first, so a mark lying across two reads is still found.
  bool found = text.find(scan_start_here_line) != std::string::npos;
  return std::fseek(file, 0, SEEK_SET) == 0 && found;
}

bool scan_prescanned_start_here(stream* s) {
  const scan_prescanned_file* f = s->prescanned_file;
  if (!f || !f->start_here) return false;
  s->prescanned_next = f->tokens + f->start_here;
  return true;
}

// Returns 0 with an object, 1 at the end, or a negative error. Outside a procedure one object
// finishes the call; inside, objects go to builder slots until the outermost procedure closes.
int scan_prescanned_token(stream* s, ref* out) {
  const scan_prescanned_file* f = s->prescanned_file;
  const uint8_t* p = s->prescanned_next;
  proc_builder b{stk.osp, nullptr, 0};
  const uint16_t bit = save_bits.stored_bit;
  int code;
  for (;;) {
    const uint8_t c = *p;
    ref* dst = out;
    if (c >= prescan_short_name) {
      // Plain names, the most of the tokens, are taken before the switch.
      if (b.depth && (code = scan_take_slot(&b, &dst)) < 0) goto done;
      // Bytes 0xC1 0x05 give index 1 * 256 + 5 = 261, and the 0x40 bit in 0xC1 makes the name
      // executable.
      code = file_name(f, (c & 0x3Fu) << 8 | p[1], dst);
      p += 2;
      if (code < 0) goto done;
      dst->type_attrs |= (c & a_executable) | bit;
    } else {
      switch (c) {
        case prescan_end:
          // The cursor stays on the end code, so further calls report the end again.
          code = b.depth ? e_syntaxerror : 1;
          goto done;
        case prescan_proc_open:
          ++p;
          if ((code = scan_open_proc(&b)) < 0) goto done;
          continue;
        case prescan_proc_close:
          ++p;
          if ((code = scan_close_proc(&b)) < 0) goto done;
          // A nested procedure is already an element of its encloser; only the outermost is copied
          // out of its slot.
          if (b.depth) continue;
          *out = *b.top;
          goto done;
        case prescan_name_literal:
        case prescan_name_executable:
          if (b.depth && (code = scan_take_slot(&b, &dst)) < 0) goto done;
          code = file_name(f, read16(p + 1), dst);
          p += 3;
          if (code < 0) goto done;
          dst->type_attrs |= c == prescan_name_executable ? a_executable | bit : bit;
          break;
        default:
          if (b.depth && (code = scan_take_slot(&b, &dst)) < 0) goto done;
          if ((code = read_other(f, p, dst, bit)) < 0) goto done;
          break;
      }
    }
    if (!b.depth) goto done;
  }
done:
  // Every exit passes here, errors included, so the stream's cursor never lags behind what was
  // read.
  s->prescanned_next = p;
  return code;
}

namespace {

// The multiplier, the rotation and the starting lanes all shape the stored text_hash values; after
// a change to one, existing forms stop matching and their files are scanned as text.
constexpr uint64_t hash_multiplier = 0xFF51AFD7ED558CCDu;

uint64_t load64(const uint8_t* p) {
  uint64_t w;
  // The copy allows any alignment but takes the host's byte order, so hashes agree only between
  // hosts of the same order.
  std::memcpy(&w, p, sizeof w);
  return w;
}

uint64_t hash_step(uint64_t lane, uint64_t word) {
  return std::rotl((lane ^ word) * hash_multiplier, 29);
}

}  // namespace

scan_text_hash_state scan_text_hash_start() {
  return {{0x9E3779B97F4A7C15u, 0x243F6A8885A308D3u, 0x13198A2E03707344u, 0xA4093822299F31D0u}};
}

void scan_text_hash_add(scan_text_hash_state* state, const uint8_t* bytes, size_t length) {
  uint64_t a = state->lane[0], b = state->lane[1], c = state->lane[2], d = state->lane[3];
  size_t i = 0;
  // A last piece of 45 bytes puts 32 through the four lanes, 8 into a and 5 into b.
  for (; i + 32 <= length; i += 32) {
    a = hash_step(a, load64(bytes + i));
    b = hash_step(b, load64(bytes + i + 8));
    c = hash_step(c, load64(bytes + i + 16));
    d = hash_step(d, load64(bytes + i + 24));
  }
  // The last piece's tail, 8 bytes a step, then its last 1 to 7 bytes
  // with their count.
  for (; i + 8 <= length; i += 8) a = hash_step(a, load64(bytes + i));
  if (i < length) {
    uint64_t w = 0;
    std::memcpy(&w, bytes + i, length - i);
    // The count tells apart tails that differ only in trailing zero bytes, which load as the same
    // word.
    b = hash_step(b, w ^ (length - i) << 56);
  }
  *state = {{a, b, c, d}};
}

uint64_t scan_text_hash_value(const scan_text_hash_state* state) {
  uint64_t h = state->lane[0];
  for (unsigned k = 1; k < 4; ++k) h = hash_step(h, state->lane[k]);
  return h;
}
