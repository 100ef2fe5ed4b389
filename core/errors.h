// Error reporting: showing the shared message buffer to the user, and the error log
// "-Tes-Errors.txt" in the user's data folder, where texts go while no window can be shown.
#pragma once

// Shows msg_buffer (an empty buffer becomes "Unknown error !"); with quit not 0 the program ends
// afterwards.
void error_show(int quit);

// Appends the text and a line feed to the error log; a null text does nothing.
void error_log_append(const char *text);

// The full path of the error log.
const char *error_log_path();
