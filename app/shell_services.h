// Application shell services: small operations that the shell offers every subsystem. The names
// of the per-language and per-installation files, the keyword lookup of the text-format readers,
// the null-word test, the busy-state nesting, the invalid-input alarm, the XOR box marker, the
// notification that a material changed (which decides the preview pixels to compute again), the
// document's modified flag with its suspension, the preview buffer geometry, the scene root's
// recreation and a few queries. State (shell_services.cpp): the shared path buffer with the
// language folder and preferences base path, the busy state, the alarm's timer slot, the two
// suspension flags and the preview geometry with its line buffer. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct WindowRecord;

// ---- File names ----------------------------------------------------------------------------------
// Each returns the one shared 256-byte path buffer, overwritten by the next call; a path that
// does not fit gives an empty text, which names no file. The folder is never used as a format:
// a "%" in it stays a character.

// The language folder (the application folder unless set) and the preferences base path, a path
// without extension (<configuration folder>/custom unless set). Null or empty gives the default.
void shell_paths_set(const char *language_folder, const char *preferences_base);

// The maker's web address, a setting of the installation beside the language folder; it ships
// empty. Null sets it empty.
void shell_web_address_set(const char *address);
const char *shell_web_address();

const char *path_itf(int language); // <language folder>/<n>.itf
const char *path_mes(int language);
const char *path_ovm(int language);
const char *path_mnu(int language);
const char *path_pal(); // <preferences base>.pal: the custom colour palette
const char *path_prf(); // ".prf", ".def" and ".cmd": nothing reads or writes them
const char *path_def();
const char *path_cmd();

// ---- Words ---------------------------------------------------------------------------------------

struct KeywordRow {
    const char *keyword; // lower case; null ends the table
    int code;
};
// The code of the first row whose keyword begins the lower-cased token, or -1. Tables list a
// longer keyword before a shorter one that begins it.
int keyword_lookup(const char *token, const KeywordRow *table);
// 1 for null, "", and "NULL" or "NIL" in any letter case.
int is_null_word(const char *text);

// ---- Busy state and the input alarm --------------------------------------------------------------

void busy_begin();
void busy_begin_saved();
void busy_end();
void busy_refresh();
void busy_reset();
struct BusyState {
    int count;
    int kept_cursor; // restored by the last busy_end
    long restores;   // how often it was restored
};
const BusyState &busy_state();

// One beep 2 seconds after the last start, unless stopped first.
void input_alarm_start();
void input_alarm_stop();
int input_alarm_slot(); // the pending alarm's timer slot, -1 none

// ---- Drawing and vectors -------------------------------------------------------------------------

// A rectangle of the preview's marker size centred on (x, y), drawn with gr_drag_rect.
void marker_draw_box(int x, int y);
// Each non-zero component becomes its reciprocal; both zeros stay as they are.
void vec3_invert(double &x, double &y, double &z);

// ---- Materials, panels and the document ----------------------------------------------------------

// The window's title becomes the current material's name with ":" and its shader's name when
// that is not empty: 1. Without a current material nothing changes and the result is the
// current index (-1); a null window gives 0.
int window_title_update(WindowRecord *window);

// Set by a panel while it refreshes its own controls: material changes are then ignored.
extern int panel_refreshing;
extern int &ui_update_in_progress;      // the same flag
extern int &material_changed_suspended; // the same flag, under the materials' name
extern int material_changed_calls;      // notifications that were not suspended (tests read it)
// After a material or setting edit: marks the preview pixels to compute again.
void material_changed();

void scene_set_modified(); // unless suspended

// Set by the still-render dialog's Apply, cleared by the document reset, read by the render-view
// set-up.
extern int render_settings_applied;
extern int &render_settings_changed; // the same flag, under the document reset's name
void scene_modified_suspend();
void scene_modified_resume();
int scene_modified_suspended();

// When the background panel (5) is current, reloads it from the settings.
void panel_backdrop_refresh();

// ---- Preview buffer geometry ---------------------------------------------------------------------

struct PreviewGeometry {
    int height;
    int pixel_count;
    int words_per_line; // 32 pixels a word
    int plane_words;
    int plane_bytes;
    int window_width, window_height;
    int last_column, last_line;
    int line_bytes;
    unsigned char *line_buffer; // line_bytes long
};
extern PreviewGeometry preview_geometry;
// Recomputes the geometry from the preview size and scale, replaces the line buffer and
// recreates the preview's line store.
void screen_buffer_geometry_update();

// ---- Queries and the scene root ------------------------------------------------------------------

// Destroys and deletes the scene root, then creates a new, empty one in scene_root.
void scene_recreate();
// True when a node is edited (edit_node) and its kind letter is the letter.
bool current_shader_is_kind(int letter);
long long mem_available_physical(); // bytes, as the system reports them
