// The application preferences (see prefs.h). State: the holder's object.
#include "app/prefs.h"

#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "app/draw.h"
#include "app/itf_window.h"
#include "app/prefs_window.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/threads.h"
#include "core/units.h"
#include "editors/sun_place.h"
#include "library/shaderlib.h"
#include "preview/preview_size.h"
#include "render/raycast.h"
#include "scene/import_host.h"

// Keeps the single preferences object and moves its values between the store and the modules that
// use them. prefs_load builds the language list, opens the store, applies the language, then reads
// the other values and hands them to their modules. prefs_save goes the other way and takes the
// depths, grid, box, position and units from those modules, so a value changed there is kept.
// load_state ties the two together: a finished load is not repeated, and a save does nothing until
// a load has reached its end.
static AppPreferences *prefs_holder;

// Defaults of values that are missing from the store.
constexpr int default_reflections = 2;
constexpr int default_refractions = 6;
constexpr int default_grid_depth = 8;
constexpr int default_grid_split = 2;

AppPreferences &prefs_object() {
    // Nothing but prefs_holder_delete removes the object, so a call after it makes a new one with
    // default values and load state 0.
    if (!prefs_holder)
        prefs_holder = new AppPreferences;
    return *prefs_holder;
}

bool prefs_exists() { return prefs_holder != nullptr; }

void prefs_holder_delete() {
    delete prefs_holder;
    prefs_holder = nullptr;
}

int prefs_load_state() { return prefs_holder ? prefs_holder->load_state : 0; }

// ---- Languages ------------------------------------------------------------------------------------

// The steps of a language change that follow the catalogue.
static void language_apply(const LanguageRecord &language) {
    // Read before the steps below, so that the rescan gets the index that stood when the change
    // began.
    int library_index = shaderlib_language_index;
    plug_set_language(language.number);
    graphics_language_hook(language.tag);
    msg_load_language_and_redraw(language.number);
    sun_load_cities(1);
    sun_place_changed();
    if (shaderlib_has_families()) {
        shaderlib_rescan(library_index);
        shaderlib_refresh_shader_names();
    }
}

void prefs_set_language_by_name(const char *name, int apply) {
    AppPreferences &p = prefs_object();
    const LanguageRecord *chosen = nullptr;
    // A null name matches nothing and so ends on the first entry, like an unknown one.
    for (const LanguageRecord &l : p.languages)
        if (name && l.name == name) {
            chosen = &l;
            break;
        }
    if (!chosen)
        chosen = &p.languages.at(0);
    // Copied before the change is applied, so a module that asks for the language number during
    // language_apply already gets the new one.
    p.language = *chosen;
    if (apply)
        language_apply(p.language);
}

void prefs_set_language_by_number(int n, int apply) {
    AppPreferences &p = prefs_object();
    for (const LanguageRecord &l : p.languages)
        if (l.number == n) {
            p.language = l;
            if (apply)
                language_apply(p.language);
            return;
        }
}

void language_fonts_apply(const std::vector<LanguageFont> &fonts) {
    for (const LanguageFont &f : fonts)
        font_set_by_name(f.font_name.c_str(), f.face_name.c_str(), f.kind, f.height, f.width);
}

int prefs_language_number() { return prefs_object().language.number; }
const char *prefs_current_language_name() { return prefs_object().language.name.c_str(); }
void prefs_set_current_language_name(const char *name) { prefs_object().language.name = name ? name : ""; }

const char *prefs_language_name(int n) {
    AppPreferences &p = prefs_object();
    if (n < 0 || n >= (int)p.languages.size())
        return nullptr;
    for (const LanguageRecord &l : p.languages)
        if (l.number == n)
            return l.name.c_str();
    return nullptr;
}

// ---- Depths ---------------------------------------------------------------------------------------

static int clamp_reflections(int v) { return v > 5 ? 6 : v < 0 ? 0 : v; }
// Limits like the one above: 15 stays 15, 16 and 40 give 16, -3 gives 0.
static int clamp_refractions(int v) { return v > 15 ? 16 : v < 0 ? 0 : v; }

// Object and preview get the same limited value: 9 sets both to 6. prefs_save later writes the
// preview's variable, not the object's field.
void prefs_set_reflections(int v) {
    prefs_object().reflections = preview_reflection_depth = clamp_reflections(v);
}

void prefs_set_refractions(int v) {
    prefs_object().refractions = preview_refraction_depth = clamp_refractions(v);
}

// ---- Window states ----------------------------------------------------------------------------------

void prefs_record_window_state(int n, const PrefsWindowState &state) {
    // The argument decides the number, whatever state.n holds, which keeps at most one entry a
    // window.
    PrefsWindowState entry = state;
    entry.n = n;
    for (PrefsWindowState &s : prefs_object().window_states)
        if (s.n == n) {
            s = entry;
            return;
        }
    prefs_object().window_states.push_back(entry);
}

const std::vector<PrefsWindowState> &prefs_window_states() { return prefs_object().window_states; }

void prefs_window_states_forget() { prefs_object().window_states.clear(); }

void prefs_window_states_to_table() {
    if (!prefs_holder)
        throw std::exception();
    // The state is kept as a digit character; subtracting '0' turns '3' into the number 3.
    for (const PrefsWindowState &s : prefs_holder->window_states)
        itf_window_state_set(s.n, s.x, s.y, s.w, s.h, s.state - '0');
}

// The decimal numbers of a text split at tabs.
static std::vector<int> split_tabs(const std::string &text) {
    std::vector<int> numbers;
    std::size_t start = 0;
    // Every pass adds a number, so the result is never empty: "3\t12" gives 3 and 12, "" gives a
    // single 0, and a tab at the end adds a 0. A piece without digits counts as 0.
    for (;;) {
        std::size_t tab = text.find('\t', start);
        std::string piece = text.substr(start, tab == std::string::npos ? std::string::npos : tab - start);
        numbers.push_back((int)std::strtol(piece.c_str(), nullptr, 10));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return numbers;
}

static std::string window_key(int n, const char *suffix) {
    return std::string(pref_key_window_prefix) + std::to_string(n) + suffix;
}

static void load_window_states(const tessarine::pref_manager &store) {
    std::string list;
    try {
        list = store.get_string(pref_key_windows);
    } catch (...) {
        return;
    }
    for (int n : split_tabs(list)) {
        // An empty list text, as saved when no window had a state, splits into one 0 and stops
        // here.
        if (n < 1)
            break;
        // Each window has its own try: a record that is missing or malformed loses that window
        // only.
        try {
            std::vector<int> v = split_tabs(store.get_string(window_key(n, "").c_str()));
            if (v.size() != 4)
                throw std::runtime_error("Mauvais enregistrement des préférences d'itf");
            std::string stat = store.get_string(window_key(n, "_stat").c_str());
            // The text holds x, y, h, w in that order.
            PrefsWindowState s{n, v[0], v[1], v[3], v[2], stat.empty() ? '0' : stat[0]};
            prefs_record_window_state(n, s);
        } catch (...) {
            continue;
        }
    }
}

static void save_window_states(tessarine::pref_manager &store, AppPreferences &p) {
    try {
        itf_window_states_collect();
        std::string list;
        for (const PrefsWindowState &s : p.window_states) {
            // The loader stops at a number below 1, so such an entry cannot be listed. Raising
            // here skips the list's write, and the stored list stays as it was.
            if (s.n < 1)
                throw std::exception();
            // Height goes before width, the order load_window_states expects: a window at 10, 20,
            // 300 wide and 200 high gives "10\t20\t200\t300".
            std::string value = std::to_string(s.x) + "\t" + std::to_string(s.y) + "\t" +
                                std::to_string(s.h) + "\t" + std::to_string(s.w);
            store.set_string(window_key(s.n, "").c_str(), value.c_str());
            char stat[2] = {s.state, '\0'};
            store.set_string(window_key(s.n, "_stat").c_str(), stat);
            list += std::to_string(s.n) + "\t";
        }
        // Drops the tab after the last number, which would read back as an extra 0; an empty list
        // has nothing to drop.
        if (!list.empty())
            list.pop_back();
        // Written last, so the list names only windows whose two values went through.
        store.set_string(pref_key_windows, list.c_str());
    } catch (...) {
        // A failure of the window states ends this step only.
    }
}

// ---- Load and save ------------------------------------------------------------------------------------

// The integer value, or fallback when it cannot be read.
static int read_integer(const tessarine::pref_manager &store, const char *name, int fallback) {
    // The fallback covers a missing value or one with another type tag; an integer value whose
    // text is no number gives 0 instead.
    try {
        return store.get_integer(name);
    } catch (...) {
        return fallback;
    }
}

// A failed read leaves *value as the caller set it and is reported by the result, so callers can
// require two values with &&.
static bool read_integer_into(const tessarine::pref_manager &store, const char *name, int *value) {
    try {
        *value = store.get_integer(name);
        return true;
    } catch (...) {
        return false;
    }
}

static bool read_string_into(const tessarine::pref_manager &store, const char *name, std::string *value) {
    try {
        *value = store.get_string(name);
        return true;
    } catch (...) {
        return false;
    }
}

static void load_folders(const tessarine::pref_manager &store, AppPreferences &p) {
    std::string path;
    int volume = 0;
    // Path and volume count only as a pair; if either is missing the default folder is tried. A
    // pair that dirs_set_user_folder refuses leaves user_folder unchanged, without trying the
    // default.
    if (read_string_into(store, "shader_path", &path) && read_integer_into(store, "shader_volume", &volume)) {
        if (dirs_set_user_folder(volume, path.c_str())) {
            p.user_folder = dirs_folders.user;
        }
    } else if (shaderlib_default_user_folder()) {
        p.user_folder = dirs_folders.user; // the first run's copy of the program's library
    }
    if (read_string_into(store, "external_path", &path) &&
        read_integer_into(store, "external_volume", &volume)) {
        dirs_set_fallback_library(volume, path.c_str());
        p.external_folder = dirs_folders.external_library;
    }
}

// The box is kept as read; the preview's own box becomes square from the width.
static void load_preview_box(const tessarine::pref_manager &store, AppPreferences &p) {
    int w = 0, h = 0;
    if (!read_integer_into(store, "preview_w", &w) || !read_integer_into(store, "preview_h", &h))
        return;
    // Rounds down to a multiple of 32, then tests the range: 350 gives 320, 20 gives 0 and so the
    // default 320.
    w = w / 32 * 32;
    if (w < 32 || w > 640)
        w = 320;
    // The same in steps of 8: 245 gives 240, and 700 gives 696, which is over 640 and becomes 240.
    h = h / 8 * 8;
    if (h < 8 || h > 640)
        h = 240;
    p.box_width = w;
    p.box_height = h;
    preview_box_width = w;
    preview_box_height = w;
    // The zeros mean neither reopen nor restart: the preview size is recomputed and its window
    // left alone.
    preview_size_from_mode(0, 0);
}

static void load_preview_position(const tessarine::pref_manager &store, AppPreferences &p) {
    int y = 0, x = 0;
    if (!read_integer_into(store, "preview_y", &y) || !read_integer_into(store, "preview_x", &x))
        return;
    p.position_x = x;
    p.position_y = y;
    preview_set_position(x, y);
}

static void load_units(const tessarine::pref_manager &store, AppPreferences &p) {
    int unit = 0, precision = 0;
    if (read_integer_into(store, "unitee", &unit)) {
        try {
            // units_set raises on a code it refuses, so p.unit only takes an accepted one.
            units_set(unit);
            p.unit = unit;
        } catch (...) {
            // A code the unit module refuses is ignored.
        }
    }
    if (read_integer_into(store, "precision", &precision) && precision >= 0 && precision <= 6) {
        units_set_second(precision);
        p.precision = precision;
    }
}

void prefs_load() {
    AppPreferences &p = prefs_object();
    if (p.load_state == 1 || p.load_state == 2)
        return;
    p.languages = language_list_build();
    tessarine::pref_manager store(app_preferences_tag);
    std::string language;
    if (!read_string_into(store, "langue", &language))
        language = system_language_name();
    prefs_set_language_by_name(language.c_str(), 1);

    prefs_set_reflections(read_integer(store, "nb_reflexions", default_reflections));
    prefs_set_refractions(read_integer(store, "nb_refractions", default_refractions));
    int depth = read_integer(store, "profondeur_bsp", default_grid_depth);
    // Kept to 2 to 8: 1 gives 2 and 12 gives 8.
    p.grid_depth = depth < 2 ? 2 : depth > 8 ? 8 : depth;
    int split = read_integer(store, "bsp_split", default_grid_split);
    p.grid_split = split < 1 ? 1 : split > 100 ? 100 : split;
    raycast_grid_params_get()->depth = p.grid_depth;
    raycast_grid_params_get()->split = p.grid_split;
    // The shading worker count: 0 (every core) unless the user set one.
    Quenor::outils::shading_worker_preference_set(read_integer(store, pref_key_render_workers, 0));
    load_folders(store, p);
    load_preview_box(store, p);
    load_preview_position(store, p);
    load_units(store, p);
    load_window_states(store);
    // Set last: if anything above raises, the state stays 0 and prefs_save cannot overwrite the
    // stored values with half-loaded ones.
    p.load_state = 1;
}

void prefs_save() {
    AppPreferences &p = prefs_object();
    if (p.load_state != 1 && p.load_state != 2)
        return;
    p.load_state = 2;
    tessarine::pref_manager store(app_preferences_tag);
    // Failures in the window states end inside that call; a failed write from here on leaves this
    // function, and the values after it keep their stored text.
    save_window_states(store, p);
    store.set_integer("nb_reflexions", preview_reflection_depth);
    store.set_integer("nb_refractions", preview_refraction_depth);
    store.set_integer("profondeur_bsp", raycast_grid_params_get()->depth);
    store.set_integer("bsp_split", raycast_grid_params_get()->split);
    store.set_integer(pref_key_render_workers, Quenor::outils::shading_worker_preference());
    store.set_string("langue", p.language.name.c_str());
    // Volume and path are written together, as load_folders needs both. With no folder known, the
    // stored pair is left alone.
    if (dirs_folders.user_known) {
        store.set_integer("shader_volume", dirs_folders.user.volume);
        store.set_string("shader_path", dirs_folders.user.path);
    }
    if (dirs_folders.external_library_set) {
        store.set_integer("external_volume", dirs_folders.external_library.volume);
        store.set_string("external_path", dirs_folders.external_library.path);
    }
    int x = 0, y = 0;
    preview_get_position(&x, &y);
    store.set_integer("preview_x", x);
    store.set_integer("preview_y", y);
    // The live box, not box_width and box_height: after a load of 320 by 240 it is 320 by 320, and
    // unless changed since, that is what gets written.
    store.set_integer("preview_h", preview_box_height);
    store.set_integer("preview_w", preview_box_width);
    store.set_integer("unitee", units_get());
    store.set_integer("precision", units_get_second());
}
