// Scratch files for command lists: created safely in the temporary
// directory and gone from it at once.
//
// The file is made by mkstemp in TMPDIR (else /tmp) and unlinked right
// after it is opened, so that it disappears on every way out of the
// program, a crash or a kill included; the open stream stays usable until
// it is closed. It is not inherited by commands the program starts.
#pragma once

#include <cstdio>

// Opens a new scratch file for update in binary mode into *out; name
// receives the name it was created under (for messages). 0, or -1 after a
// one-line message on standard error.
int prn_open_scratch(char* name, unsigned name_size, FILE** out);
