// PostScript error codes: code -k names entry k of ErrorNames.
#pragma once

enum ps_error : int {
  e_unknownerror = -1,
  e_dictfull = -2,
  e_dictstackoverflow = -3,
  e_dictstackunderflow = -4,
  e_execstackoverflow = -5,
  e_interrupt = -6,
  e_invalidaccess = -7,
  e_invalidexit = -8,
  e_invalidfileaccess = -9,
  e_invalidfont = -10,
  e_invalidrestore = -11,
  e_ioerror = -12,
  e_limitcheck = -13,
  e_nocurrentpoint = -14,
  e_rangecheck = -15,
  e_stackoverflow = -16,
  e_stackunderflow = -17,
  e_syntaxerror = -18,
  e_timeout = -19,
  e_typecheck = -20,
  e_undefined = -21,
  e_undefinedfilename = -22,
  e_undefinedresult = -23,
  e_unmatchedmark = -24,
  e_VMerror = -25,
};
constexpr int error_name_count = 25;
// Not an error: leave the interpreter.
constexpr int e_leave_interpreter = -100;

// Returns early from the enclosing function when a status is an error.
#define YV_TRY(expr)                           \
  do {                                         \
    int yv_try_code_ = (expr);                 \
    if (yv_try_code_ < 0) return yv_try_code_; \
  } while (0)

// Ends the program through the main program's single exit path once it is
// installed; a plain exit before that.
[[noreturn]] void fatal_exit(int code);
using fatal_exit_hook = void (*)(int code);
void set_fatal_exit_hook(fatal_exit_hook hook);
