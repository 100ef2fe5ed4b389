// The status window: the status line and the memory indicator. Least real so far: no status
// window is drawn, so showing a text only keeps it (and sounds the beep it asks for), and the
// window is an open flag. State (status.cpp): the memory mode, the open flag and the record of
// what was shown. Called by the application run, the dispatcher and every module that reports
// in the status line.
#pragma once

struct WindowRecord;

void status_set_mode(int mode); // memory indicator mode 0 to 2
int status_mode();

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
