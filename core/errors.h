// Error reporting: showing the shared message buffer to the user, the one-shot fatal error, and
// the error log "-Tes-Errors.txt" in the user's data folder, where texts go while no window can
// be shown. State: the fatal flag and the interface-is-up flag, both in errors.cpp. Called from
// every subsystem, from start-up (before any window exists) to shutdown.
#pragma once

// Set by the application run after the font check, cleared at the very end of shutdown. While it
// is clear every error goes to the error log.
extern int error_interface_up;

// Shows msg_buffer (an empty buffer becomes "Unknown error !") in the error window of
// app/error_window.cpp; with quit not 0 the program ends afterwards through app_quit.
void error_show(int quit);
// The road for a text that no window can show: the error log, then the quit when asked for.
void error_show_in_log(int quit);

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
