// The error window (interface window 50) that error_show of core/errors.h shows, its closing
// road and handlers, and the word wrap that lays a text over the static items of an interface
// window. State: error_window (error_window.cpp). Called by error_show's callers through
// core/errors.h, and by the text input and alert windows for their prompts.
#pragma once

struct Control;
struct WindowRecord;

// The error window (interface window 50), shown by error_show.
struct ErrorWindowState {
    int open = 0;                 // 1 while window 50 is shown
    int ready = 1;                // 0 while error_show runs its window (re-entry guard)
    Control *ok_button = nullptr; // item 10
    Control *lines[6] = {};       // the wrapped lines of the text, items 0 to 5
};

extern ErrorWindowState error_window;

// The closing road of the error window (only while it is open) and its three handlers: the close
// request, the OK button's release, and the keys (Return and Escape close; others go to the
// preview's key hook).
void error_window_close();
void error_window_on_close(WindowRecord *window);
void error_window_on_ok(Control *control);
int error_window_on_key(WindowRecord *window, int key);

// Lays text over the static text items first_item to last_item of interface window `window`, one
// line a item, cut at blanks (between characters under "Japanese", or for a word wider than its
// item), never inside a UTF-8 sequence. Each line becomes a text control in its item's style,
// stored in controls[0], controls[1], ...; returns the number made. Text left over after the last
// item is not shown.
int msg_wrap_into_items(int window, int first_item, int last_item, const char *text, Control **controls);

