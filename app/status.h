// The status window: the status line and the memory indicator.
#pragma once

void status_set_mode(int mode); // memory indicator mode 0 to 2
int status_mode();

// ---- The status line (least real) -------------------------------------------------------------
// No status window is drawn yet: the line keeps the text it would show, whether it is shown in
// error colours, and how many texts were shown, for the callers' tests.

// Shows text (the default text when null or empty) in error or normal colours and makes it the
// current text.
void status_show_text(const char *text, int error);
// Shows the shared message buffer, in error colours and with a beep when asked. temporary: the
// previous text would come back after 4 seconds; it is only kept here.
void status_show_pending(int error_colours, int beep, int temporary);

struct StatusLine {
    char text[256]; // the current text
    int error;      // shown in error colours
    int temporary;  // the last pending message asked to be temporary
    long shows;     // texts shown since the start
    long error_shows;
};
const StatusLine &status_line();
void status_line_reset(); // empties the text and the counts (tests)
