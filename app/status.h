// The status window: the status line and the memory indicator. Least real so far: no status
// window is drawn, so showing a text only keeps it (and sounds the beep it asks for), and the
// window is an open flag. State (status.cpp): the memory mode, the open flag and the record of
// what was shown. Called by the application run, the dispatcher and every module that reports
// in the status line.
#pragma once

struct WindowRecord;

void status_set_mode(int mode); // memory indicator mode 0 to 2
int status_mode();
// Shows the memory indicator in the current mode. Least real: no indicator is drawn; the calls
// are counted for the callers' tests.
void status_show_memory();
extern long status_memory_shows;

// Shows the shared message buffer, in error colours when asked, with a beep when asked, and as a
// temporary text when asked.
void status_show_pending(int error, int beep, int temporary);
// Text n of block 2 (warnings) formatted into the message buffer, then shown as an error with a
// beep, temporarily.
void status_error_msg(int n);

void status_window_open(); // command 71
void status_window_close(WindowRecord *record);
int status_window_is_open();

struct StatusShown {
    long count;     // texts shown since the start
    char text[256]; // the last one
    int error, beep, temporary;
};
extern StatusShown status_shown;

// ---- The status line's text (least real) ------------------------------------------------------
// No status window is drawn yet: the line keeps the text it would show, whether it is shown in
// error colours, and how many texts were shown, for the callers' tests.

// Shows text (the default text when null or empty) in error or normal colours and makes it the
// current text.
void status_show_text(const char *text, int error);

struct StatusLine {
    char text[256]; // the current text
    int error;      // shown in error colours
    int temporary;  // the last pending message asked to be temporary
    long shows;     // texts shown since the start
    long error_shows;
};
const StatusLine &status_line();
void status_line_reset(); // empties the text and the counts (tests)
// Shows the default text. Least real: there is no text to restore yet.
void status_clear();
