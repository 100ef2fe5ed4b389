// The preferences object. Least real so far: only the window states that the interface windows
// hand over at the start of a save, kept as a list of {n, x, y, w, h, state character} in
// prefs.cpp. Called by itf_window_states_collect; the preferences file completes it.
#pragma once

#include <vector>

struct PrefsWindowState {
    int n;
    int x, y, w, h;
    char state; // '0' closed, '1' open, '2' moved and closed, '3' moved and open
};

// Replaces the entry of window n or appends one.
void prefs_record_window_state(int n, const PrefsWindowState &state);
// The recorded entries, in the order they were first recorded.
const std::vector<PrefsWindowState> &prefs_window_states();
void prefs_window_states_forget();

// The current interface language's name, as its message file's header gives it. Least real: the
// language list is not read yet, so this is the name last set ("English" at start).
const char *prefs_current_language_name();
void prefs_set_current_language_name(const char *name);
