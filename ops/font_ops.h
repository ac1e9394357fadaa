// What the font operator families share with each other and with the show
// operators: the font directory, the font key names, and the font record's
// interpreter-side data block.
#pragma once

#include "graphics/font.h"
#include "interp/ref.h"

// The interpreter's one font directory, made at start-up.
extern yv_font_dir* font_directory;

struct font_names_state {
  // font family
  ref StandardEncoding, FontMatrix, FID;
  // font building
  ref FontType, FontBBox, Encoding, PaintType, UniqueID, BuildChar, Type1BuildChar, Private,
      CharStrings, Subrs, lenIV;
  // composite fonts
  ref EscChar, FDepVector, FMapType, PrefEnc, ShiftIn, ShiftOut, SubsVector, Type0BuildChar;
};
extern font_names_state font_names;

// A font record's client_data: five refs.
enum font_data_slot {
  fd_dict = 0,
  fd_build_char = 1,
  fd_encoding = 2,
  fd_char_strings = 3,
  fd_subrs = 4,
  font_data_size = 5,
};
inline ref* font_data(const yv_font* font) { return static_cast<ref*>(font->client_data); }

// typecheck: not a dictionary; invalidfont: no FID with a font record.
int font_of_dict(const ref* dict, yv_font** out);
// Stores FID = a font identifier of the record (dict_put's errors).
int define_fid(const ref* dict, yv_font* font);
// Restore: removes from the directory every font made after the save.
struct save_record;
void font_restore_cleanup(const save_record* save);
// Looks a key up in one dictionary: its value slot, or null.
ref* font_dict_get(const ref* dict, const ref* key);

// A font whose characters build_char builds, checked and recorded as a
// FontType 3 font is but with the procedure given (fonts in other formats
// whose characters an operator draws).
int buildfont_with_procedure(const ref* dict, const ref* build_char, yv_font** out);
// The show whose character procedure is running, or null.
yv_show_job* current_char_show_job();
