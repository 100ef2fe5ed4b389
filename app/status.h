// The status window (interface window 8): a floating strip with the status text, where panels,
// editors and the render code put hints, results and errors, and the available physical memory
// coloured by the page provider's memory mode. An error text is shown for 4 seconds, then the text
// before it comes back. State (status_window.cpp): the two controls, the window record, the memory
// mode, the current text and the text to restore, the two timer slots and the colours read from
// the item styles. Called by the application run, the dispatcher (command 71), the page provider
// and every module that reports in the status line.
#pragma once

struct WindowRecord;

void status_window_open(); // command 71; its check mark follows the window
// Opens the window at start when its saved state says open, or when nothing is saved.
void status_window_open_if_enabled();
// Closes the window when the record is the status window's (null stands for it too).
void status_window_close(WindowRecord *record);
int status_window_is_open();

// Shows text (the version text when null or empty) in error or normal colours and makes it the
// current text; while the window is closed only the text is kept.
void status_show_text(const char *text, int error);
// Shows the shared message buffer, in error colours when asked, with a beep when asked; a
// temporary text is shown for 4 seconds, then the text before it comes back.
void status_show_pending(int error, int beep, int temporary);
void status_error_msg(int n); // text n of block 2, as a temporary error with a beep
void status_info_msg(int n);  // text n of block 1, as a lasting information
void status_clear();          // the default text; nothing left to restore
void status_reset();          // both texts emptied (the language changed)

void status_set_mode(int mode); // memory mode 0 to 2
int status_mode();
void status_show_memory();
// The memory figure for a byte count: whole megabytes as "%.1f" in the C locale ("512.0").
void status_memory_text(long long bytes, char *out, int size);

// ---- What the status line showed, for the callers' tests ------------------------------------------

struct StatusShown {
    long count;     // pending messages shown since the start
    char text[256]; // the last one
    int error, beep, temporary;
};
extern StatusShown status_shown;

struct StatusLine {
    char text[256]; // the current text
    int error;      // shown in error colours
    int temporary;  // the last pending message asked to be temporary
    long shows;     // texts shown since the start
    long error_shows;
};
const StatusLine &status_line();
void status_line_reset(); // empties the text and the counts (tests)

// The text to restore after a temporary message ("" none) and the two timer slots (-1 idle).
const char *status_restore_text();
int status_restore_timer();
int status_memory_timer();
