// The application preferences: the one AppPreferences object that keeps from one run to the next
// the preview's ray-tracing depths, the ray-casting grid's parameters, the interface language,
// the user and external library folders, the preview box and position, the display unit with its
// precision and the states of the interface windows. Loaded once at start-up from the preference
// store (pref_manager.h), written back at shutdown and when the preferences window confirms.
// Most values also live in the modules that use them; load copies them in and save copies them
// out. State (prefs.cpp): the holder's object. Called by the application run, the interface
// windows (window states), the preferences window and the modules that ask for the language.
#pragma once

#include <string>
#include <vector>

#include "app/pref_manager.h"
#include "core/dirs.h"

struct PrefsWindowState {
    int n;
    int x, y, w, h;
    char state; // '0' closed, '1' open, '2' moved and closed, '3' moved and open
};

struct AppPreferences {
    int reflections = 0, refractions = 0;
    int grid_depth = 0, grid_split = 0;
    int unit = 0, precision = 0;
    std::vector<LanguageRecord> languages;
    LanguageRecord language; // a copy of one entry of the list
    std::vector<PrefsWindowState> window_states;
    FolderRef user_folder{0, ""};
    FolderRef external_folder{0, ""};
    int box_width = 0, box_height = 0; // as last read
    int position_x = 0, position_y = 0;
    int load_state = 0; // 0 new, 1 loaded, 2 saved at least once
};

// The holder: the object is made on first use (module set-up makes it) and deleted at shutdown.
AppPreferences &prefs_object();
bool prefs_exists();
void prefs_holder_delete();

// Loads every value; runs only in load state 0 and sets it to 1. Raises when the language list or
// the store cannot be read.
void prefs_load();
// Writes every value; does nothing before a load, and sets the load state to 2.
void prefs_save();
int prefs_load_state();

// Hands every loaded window state to the interface windows; a missing object raises.
void prefs_window_states_to_table();
// Replaces the entry of window n or appends one.
void prefs_record_window_state(int n, const PrefsWindowState &state);
const std::vector<PrefsWindowState> &prefs_window_states();
void prefs_window_states_forget();

// The first entry with exactly that name (or the first of the list; an empty list raises
// std::out_of_range) becomes the current language; applied when apply is set.
void prefs_set_language_by_name(const char *name, int apply);
// The same by number; an unknown number changes nothing.
void prefs_set_language_by_number(int n, int apply);
void prefs_set_reflections(int v); // 0 to 6
void prefs_set_refractions(int v); // 0 to 16
void language_fonts_apply(const std::vector<LanguageFont> &fonts);
int prefs_language_number();
// The current language's name; valid until the language changes.
const char *prefs_current_language_name();
// Renames the current language without applying one (tests of the callers that read the name).
void prefs_set_current_language_name(const char *name);
// The name of the entry numbered n, or null when n is not below the number of entries or no
// entry has that number.
const char *prefs_language_name(int n);

// Keys of the store.
constexpr const char *pref_key_windows = "liste_itf";
constexpr const char *pref_key_window_prefix = "itf_numero_";
// The number of shading workers (0: every core the program may use).
constexpr const char *pref_key_render_workers = "render_workers";
