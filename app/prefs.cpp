// The preferences object, least real (see prefs.h): the recorded window states.
#include "app/prefs.h"

#include "core/strings.h"

static std::vector<PrefsWindowState> prefs_states;

void prefs_record_window_state(int n, const PrefsWindowState &state) {
    PrefsWindowState entry = state;
    entry.n = n;
    for (PrefsWindowState &s : prefs_states)
        if (s.n == n) {
            s = entry;
            return;
        }
    prefs_states.push_back(entry);
}

const std::vector<PrefsWindowState> &prefs_window_states() { return prefs_states; }

void prefs_window_states_forget() { prefs_states.clear(); }

static char current_language_name[64] = "English";

const char *prefs_current_language_name() { return current_language_name; }

void prefs_set_current_language_name(const char *name) {
    str_copy_bounded(current_language_name, name ? name : "", sizeof current_language_name);
}
