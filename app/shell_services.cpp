// Application shell services (see shell_services.h). State: the shared path buffer and the two
// configured paths, the busy state, the alarm's slot, the two suspension flags and the preview
// geometry, here at the top. The scene root itself lives in scene/scene_document.cpp.
#include "app/shell_services.h"

#include <cstring>
#include <string>

#include "app/draw.h"
#include "app/menu.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/memory.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "library/billboard_manager.h"
#include "materials/edit_node.h"
#include "materials/material.h"
#include "materials/material_table.h"
#include "platform/files.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "render/backdrop_dialog.h"
#include "scene/scene_document.h"

static struct {
    char path_buffer[256];
    std::string language_folder;  // empty: the application folder
    std::string preferences_base; // empty: <configuration folder>/custom
    std::string web_address;      // the maker's web site, a setting of the installation; empty as shipped
    BusyState busy;
    int alarm_slot = -1;
    int modified_suspended;
} shell;

int panel_refreshing = 0;
int render_settings_applied = 0;
int &render_settings_changed = render_settings_applied;
int &ui_update_in_progress = panel_refreshing;
int &material_changed_suspended = panel_refreshing;
int material_changed_calls = 0;
PreviewGeometry preview_geometry;

constexpr int alarm_tenths = 20;       // the alarm beeps 2 seconds after its start
constexpr int cursor_arrow = 0;        // kept by the first busy_begin
constexpr int cursor_busy_refresh = 6; // kept by busy_refresh
constexpr int command_shadow_maps = 62;
constexpr int billboard_edit_kind = 6;

// Panels whose edits can change every material's pixels.
constexpr int every_material_panels[] = {6, 10, 35, 36, 37, 38, 42};
constexpr int panel_background = 5;
constexpr int panel_fog = 8;
constexpr int panel_billboards = 70;

// ---- File names -----------------------------------------------------------------------------------

void shell_paths_set(const char *language_folder, const char *preferences_base) {
    shell.language_folder = language_folder ? language_folder : "";
    shell.preferences_base = preferences_base ? preferences_base : "";
}

void shell_web_address_set(const char *address) { shell.web_address = address ? address : ""; }
const char *shell_web_address() { return shell.web_address.c_str(); }

// Joins the parts into the shared buffer; a path too long for it is refused whole, since a cut
// path would name another file.
static const char *path_join(const std::string &folder, const std::string &name) {
    std::string path = folder;
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += name;
    if (path.size() >= sizeof shell.path_buffer)
        path.clear();
    std::memcpy(shell.path_buffer, path.c_str(), path.size() + 1);
    return shell.path_buffer;
}

static const char *language_path(int language, const char *extension) {
    std::string folder = shell.language_folder.empty() ? dirs_app_folder() : shell.language_folder;
    return path_join(folder, std::to_string(language) + extension);
}

static const char *preferences_path(const char *extension) {
    std::string base =
        shell.preferences_base.empty() ? plat_user_config_folder() + "/custom" : shell.preferences_base;
    return path_join("", base + extension);
}

const char *path_itf(int language) { return language_path(language, ".itf"); }
const char *path_mes(int language) { return language_path(language, ".mes"); }
const char *path_ovm(int language) { return language_path(language, ".ovm"); }
const char *path_mnu(int language) { return language_path(language, ".mnu"); }
const char *path_pal() { return preferences_path(".pal"); }
const char *path_prf() { return preferences_path(".prf"); }
const char *path_def() { return preferences_path(".def"); }
const char *path_cmd() { return preferences_path(".cmd"); }

// ---- Words ----------------------------------------------------------------------------------------

int keyword_lookup(const char *token, const KeywordRow *table) {
    if (!token || !table)
        return -1;
    const char *lower = str_lower(token);
    for (const KeywordRow *row = table; row->keyword; ++row) {
        if (std::strncmp(lower, row->keyword, std::strlen(row->keyword)) == 0)
            return row->code;
    }
    return -1;
}

int is_null_word(const char *text) {
    if (!text || !text[0])
        return 1;
    return str_compare_nocase(text, "null") == 0 || str_compare_nocase(text, "nil") == 0 ? 1 : 0;
}

// ---- Busy state -----------------------------------------------------------------------------------

// The visible busy cursor comes from ui_set_wait_cursor; these are the hooks where the kept
// cursor would be put back.
static void busy_cursor_restore(int) { shell.busy.restores++; }

static void busy_enter() {
    if (shell.busy.count == 0)
        shell.busy.kept_cursor = cursor_arrow;
    shell.busy.count++;
}

void busy_begin() { busy_enter(); }
void busy_begin_saved() { busy_enter(); }

void busy_end() {
    if (shell.busy.count <= 1) {
        busy_cursor_restore(shell.busy.kept_cursor);
        shell.busy.count = 0;
        return;
    }
    shell.busy.count--;
}

void busy_refresh() {
    if (shell.busy.count > 0)
        shell.busy.kept_cursor = cursor_busy_refresh;
}

void busy_reset() {
    if (shell.busy.count > 0)
        shell.busy.kept_cursor = cursor_arrow;
}

const BusyState &busy_state() { return shell.busy; }

// ---- Input alarm ----------------------------------------------------------------------------------

// The slot is forgotten as it rings: once run, the one-shot slot may go to another owner, whose
// timer a later input_alarm_stop must not stop.
static void input_alarm_ring() {
    shell.alarm_slot = -1;
    ui_beep();
}

void input_alarm_start() {
    input_alarm_stop();
    shell.alarm_slot = timer_start(callback_plain(input_alarm_ring), alarm_tenths, 1);
}

void input_alarm_stop() {
    timer_stop(shell.alarm_slot);
    shell.alarm_slot = -1;
}

int input_alarm_slot() { return shell.alarm_slot; }

// ---- Drawing and vectors --------------------------------------------------------------------------

void marker_draw_box(int x, int y) {
    int w = preview_marker_width, h = preview_marker_height;
    gr_move_to(x - w / 2, y - h / 2);
    gr_drag_rect(w, h);
}

static void invert(double &v) {
    if (v != 0.0)
        v = 1.0 / v;
}

void vec3_invert(double &x, double &y, double &z) {
    invert(x);
    invert(y);
    invert(z);
}

// ---- Materials, panels and the document -----------------------------------------------------------

int window_title_update(WindowRecord *window) {
    if (!window)
        return 0;
    const char *name = material_cur_name();
    if (!name)
        return material_current_index();
    std::string title = name;
    const char *shader = material_cur_shader_name();
    if (shader && shader[0])
        title += std::string(":") + shader;
    title.resize(utf8_cut(title.c_str(), 255));
    win_set_text(window, title.c_str());
    return 1;
}

static bool is_every_material_panel(int panel) {
    for (int p : every_material_panels) {
        if (p == panel)
            return true;
    }
    return false;
}

static void mark_every_material() {
    for (int i = 0; i < material_table.count; ++i)
        preview_invalidate_mask(material_preview_mask(i));
}

// Any other panel: a transparent material that casts shadows changes the shadow maps, and so
// every pixel; otherwise only the current material's pixels.
static void mark_current_material() {
    std::uint32_t flags = material_flags(material_current_index());
    bool shadows_change = cmd_is_checked(command_shadow_maps) && (flags & material_flag_transparent) &&
                          !(flags & material_flag_no_shadow);
    if (shadows_change)
        preview_invalidate_all();
    else
        preview_invalidate_current();
    if (current_panel_id != panel_billboards && tes_bb_mgr_undo_kind_is_2())
        tes_bb_mgr_memorize_for_undo(billboard_edit_kind);
}

void material_changed() {
    if (panel_refreshing)
        return;
    material_changed_calls++;
    if (current_panel_id == panel_background) {
        preview_invalidate_mask(preview_background_mask);
        tes_bb_mgr_memorize_for_undo(billboard_edit_kind);
    } else if (is_every_material_panel(current_panel_id)) {
        mark_every_material();
    } else if (current_panel_id == panel_fog) {
        preview_invalidate_all();
    } else {
        mark_current_material();
    }
}

void scene_set_modified() {
    if (!shell.modified_suspended && scene_root)
        scene_root->modified = 1;
}

void scene_modified_suspend() { shell.modified_suspended = 1; }
void scene_modified_resume() { shell.modified_suspended = 0; }
int scene_modified_suspended() { return shell.modified_suspended; }

void panel_backdrop_refresh() {
    if (current_panel_id == panel_background)
        backdrop_dialog_load();
}

// ---- Preview buffer geometry ----------------------------------------------------------------------

void screen_buffer_geometry_update() {
    int w = preview_width, h = preview_height, s = preview_pixel_scale;
    PreviewGeometry &g = preview_geometry;
    g.height = h;
    g.pixel_count = w * h;
    g.words_per_line = w / 32;
    g.plane_words = h * (w / 32);
    g.plane_bytes = w * h / 8;
    g.window_width = w * s;
    g.window_height = h * s;
    g.last_column = w - 1;
    g.last_line = h - 1;
    g.line_bytes = 4 * w;
    mem_free(g.line_buffer);
    g.line_buffer = static_cast<unsigned char *>(mem_alloc((std::size_t)g.line_bytes));
    preview_store_free();
    preview_store_create();
}

// ---- Queries and the scene root -------------------------------------------------------------------

void scene_recreate() {
    delete scene_root;
    scene_root = nullptr;
    scene_root = new CSceneDocument;
}

// The node that shader editing is bound to answers.
bool current_shader_is_kind(int letter) { return edit_node_is(letter) != 0; }

long long mem_available_physical() { return plat_mem_available(); }
