// Line editing at the executive's prompt, through libedit, when a person
// types at a terminal: editing keys, history (kept in ~/.yv_history) and
// reverse search. Without a terminal nothing changes.
#pragma once

// Installs the line reader when standard input and output are terminals
// that can move the cursor (TERM set and not "dumb") and libedit is there.
// Otherwise, with standard input a terminal, the executive's wait for a
// line still serves a window.
void line_editor_start();
// Writes the history file; nothing when the editor was not started.
void line_editor_stop();
