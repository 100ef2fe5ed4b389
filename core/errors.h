// Error reporting: showing the shared message buffer to the user, the one-shot fatal error, and
// the error log "-Tes-Errors.txt" in the user's data folder, where texts go while no window can
// be shown. State: the error window's state, the fatal flag and the interface-is-up flag, all in
// errors.cpp. Called from every subsystem, from start-up (before any window exists) to shutdown.
#pragma once

struct Control;

// The error window (interface window 50), shown by error_show (error_window.cpp).
struct ErrorWindowState {
    int open = 0;                 // 1 while window 50 is shown
    int ready = 1;                // 0 while error_show runs its window (re-entry guard)
    Control *ok_button = nullptr; // item 10
    Control *lines[6] = {};       // the wrapped lines of the text, items 0 to 5
};

extern ErrorWindowState error_window;

// Set by the application run after the font check, cleared at the very end of shutdown. While it
// is clear every error goes to the error log.
extern int error_interface_up;

// Shows msg_buffer (an empty buffer becomes "Unknown error !"); with quit not 0 the program ends
// afterwards through app_quit.
void error_show(int quit);
// The road for a text that no window can show: the error log, then the quit when asked for.
void error_show_in_log(int quit);

// The closing road of the error window (only while it is open) and its three handlers: the close
// request, the OK button's release, and the keys (Return and Escape close; others go to the
// preview's key hook).
struct WindowRecord;
void error_window_close();
void error_window_on_close(WindowRecord *window);
void error_window_on_ok(Control *control);
int error_window_on_key(WindowRecord *window, int key);

// Appends the text to the error log and ends the program through app_quit, the first time it is
// called; every later call returns at once.
void fatal_error(const char *text);

// Appends the text and a line feed to the error log; a null text does nothing. A log that cannot
// be opened loses the text silently.
void error_log_append(const char *text);

// Prints into a 2048-byte buffer and appends the result like error_log_append. The format always
// comes from the program's own code, so the compiler checks it.
void error_log_printf(const char *format, ...) __attribute__((format(printf, 1, 2)));

// The full path of the error log.
const char *error_log_path();
