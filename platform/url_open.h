// The platform's URL opener: hands a web address to the desktop's browser through "xdg-open",
// started by posix_spawnp with a fixed argument list and its input and output on /dev/null (never
// through a shell, so nothing in the address is read as a command); it is not waited for, and a
// later event turn reaps it. The scheme is compared without regard to case. Only http and https addresses
// without blanks or control characters are handed over. A test seam records the argument lists instead of
// starting anything. State (url_open.cpp): the recording switch and the recorded lists. Called by the about
// box.
#pragma once

#include <string>
#include <vector>

// True when the address is one the opener hands over.
bool plat_url_acceptable(const char *url);
// 1 when the browser was started (or the call recorded), 0 when the address is refused or the
// program cannot be started.
int plat_open_url(const char *url);

// Reaps the started browsers that have ended; the event pump calls it.
void plat_url_reap();

// The seam: while recording, plat_open_url keeps each argument list and starts nothing.
void plat_url_set_recording(bool on);
const std::vector<std::vector<std::string>> &plat_url_recorded();
void plat_url_recorded_clear();
