// The command dispatcher (see commands.h). State: the quit, kept-quit and question-pending flags,
// the cancels of the modal windows that are up, the three preview options and the notice's
// reference time, and the record/play state, here at the top.
// The command table is one constexpr array of command ranges and their actions.
#include "app/commands.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "animation/anim_plan.h"
#include "animation/animation.h"
#include "animation/panorama.h"
#include "app/alert.h"
#include "app/batch_convert.h"
#include "app/expert_menus.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/respack.h"
#include "app/status.h"
#include "app/sysdialogs.h"
#include "app/tools_panels.h"
#include "app/viewer.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/strings.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "editors/lights.h"
#include "editors/lights_window.h"
#include "library/browser.h"
#include "library/shaderlib.h"
#include "preview/quickview.h"
#include "materials/clipboard.h"
#include "materials/custom_picker.h"
#include "materials/material.h"
#include "materials/material_panels.h"
#include "materials/matlist.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/zoom.h"
#include "render/rayscene.h"
#include "render/render_dialog.h"
#include "scene/document_commands.h"
#include "scene/scene_document.h"

int quit_requested;
int preview_options[3];
char record_play_last_file[32];

constexpr int modal_depth_max = 16; // modal windows up at once

static struct {
    int question_pending;
    int quit_kept;          // a quit arrived while command 999 was disabled
    int modal_depth;        // entries of modal_cancels; beyond the table they are not kept
    bool noticed;           // the option-change notice has been called before
    std::int64_t notice_ms; // the previous call's wall clock
    RecordPlayState record_play = RecordPlayState::idle;
    int record_play_flags = 5;
    void (*modal_cancels[modal_depth_max])(); // the cancel of each modal window up, latest last
} cmd;

constexpr int first_material_command = 800;
constexpr int last_material_command = 998;
constexpr int notice_interval_ms = 6000;
constexpr int warning_option_changed = 13;
constexpr int command_quit = 999;
constexpr int quit_question = 8;      // alert 8 of block 0
constexpr int quit_first_button = 12; // "Don't save"
constexpr int panel_lights = 6, panel_camera_palette = 35, panel_animation = 36;
constexpr const char *record_play_file = "memo.amf";

// ---- Preview options ------------------------------------------------------------------------------

void option_change_notice() {
    std::int64_t now = plat_clock_ms();
    bool show = !cmd.noticed || now - cmd.notice_ms >= notice_interval_ms;
    cmd.noticed = true;
    cmd.notice_ms = now;
    if (show)
        status_error_msg(warning_option_changed);
}

void option_change_notice_reset() { cmd.noticed = false; }

// Material flags that make an option's change visible on the current material: ray tracing
// shows on transparent or shadowless materials, transparency on transparent ones.
constexpr std::uint32_t option_material_flags[2] = {material_flag_transparent | material_flag_no_shadow,
                                                    material_flag_transparent};

// Commands 60 and 61.
static void shading_option(int command) {
    int k = command - 60;
    if (render_still_running && render_option_copy) {
        render_shadow_option_set(k, !preview_options[k]);
        return;
    }
    preview_options[k] = !preview_options[k];
    menu_update_preview_checks();
    if (!preview_set_up)
        return;
    option_change_notice();
    if (preview_rebuilding)
        return; // no marks while the preview is rebuilt: its reset marks every pixel
    preview_plane_c_fill();
    if (preview_options[k] && material_cur_preview_mask() &&
        (material_cur_flags() & option_material_flags[k]))
        preview_invalidate_current();
}

static void shadow_maps_option(int) {
    shadow_maps_enabled = !shadow_maps_enabled;
    if (!shadow_maps_enabled)
        light_free_shadow_maps();
    menu_update_preview_checks();
    if (preview_set_up)
        option_change_notice();
}

// ---- Quitting -------------------------------------------------------------------------------------

// When the alert cannot open (another dialog is up) the commands come back and nothing quits:
// leaving them disabled with no question pending would make quitting impossible.
void quit_request() {
    anim_stop = 1;
    if (render_still_running) {
        render_abort = 1;
        return;
    }
    if (cmd.question_pending)
        return;
    if (scene_root && scene_root->modified && scene_has_faces()) {
        menu_enable_all(0);
        if (dlg_alert(quit_question, quit_answer, 0, quit_first_button)) {
            plat_beep();
            cmd.question_pending = 1;
            return;
        }
        menu_update_all();
        plat_beep();
        return;
    }
    quit_requested = 1;
}

void quit_answer(int answer) {
    if (answer == 0)
        quit_requested = 1;
    else if (answer == 2 && document_save(0))
        quit_requested = 1;
    cmd.question_pending = 0;
    menu_update_all();
}

int quit_question_pending() { return cmd.question_pending; }

// A quit (the close box, SIGTERM, Ctrl+Q) that arrives while its command is disabled, in the
// first moments of start-up or under a modal window, is kept rather than lost; the event pump
// carries it out as soon as the command is enabled again.
void quit_kept_carry_out() {
    if (!cmd.quit_kept || !cmd_is_enabled(command_quit))
        return;
    cmd.quit_kept = 0;
    cmd_dispatch(command_quit);
}

int quit_kept() { return cmd.quit_kept; }

// The top window's cancel; it may close the window, which then removes its own entry.
static void modal_cancel_top() {
    int top = cmd.modal_depth < modal_depth_max ? cmd.modal_depth : modal_depth_max;
    if (top > 0 && cmd.modal_cancels[top - 1])
        cmd.modal_cancels[top - 1]();
}

void modal_cancel_push(void (*cancel)()) {
    if (cmd.modal_depth < modal_depth_max)
        cmd.modal_cancels[cmd.modal_depth] = cancel;
    ++cmd.modal_depth;
    if (cmd.quit_kept && !cmd.question_pending)
        modal_cancel_top();
}

int modal_cancel_depth() { return cmd.modal_depth; }

void modal_cancel_remove(void (*cancel)()) {
    int top = cmd.modal_depth < modal_depth_max ? cmd.modal_depth : modal_depth_max;
    int at = top - 1;
    while (at >= 0 && cmd.modal_cancels[at] != cancel)
        --at;
    if (at < 0) {
        if (cmd.modal_depth > modal_depth_max)
            --cmd.modal_depth; // an entry beyond the table
        return;
    }
    for (int k = at; k + 1 < top; ++k)
        cmd.modal_cancels[k] = cmd.modal_cancels[k + 1];
    --cmd.modal_depth;
    if (cmd.quit_kept && !cmd.question_pending)
        modal_cancel_top();
}

void quit_reset() {
    cmd.question_pending = 0;
    cmd.quit_kept = 0;
    quit_requested = 0;
}

// ---- Record and play ------------------------------------------------------------------------------

RecordPlayState record_play_state() { return cmd.record_play; }
int record_play_flags() { return cmd.record_play_flags; }

void record_play_menu_update() {
    for (int bit = 0; bit < 4; ++bit)
        menu_enable(115 + bit, (cmd.record_play_flags >> bit) & 1);
}

void record_play_set_flags(int flags) {
    cmd.record_play_flags = flags;
    record_play_menu_update();
}

void record_play_reset() {
    cmd.record_play = RecordPlayState::idle;
    cmd.record_play_flags = 5;
    record_play_last_file[0] = 0;
}

// Nothing is recorded or played: the hooks only receive their file.
static void record_hook(const char *file) {
    str_copy_bounded(record_play_last_file, file, sizeof record_play_last_file);
}
static void play_hook(const char *file, void (*end)()) {
    str_copy_bounded(record_play_last_file, file, sizeof record_play_last_file);
    (void)end;
}

void record_play_end() {
    cmd.record_play = RecordPlayState::idle;
    record_play_set_flags(5);
}

static void record_play_command(int command) {
    RecordPlayState state = cmd.record_play;
    if (command == 115 && state == RecordPlayState::idle) {
        cmd.record_play = RecordPlayState::recording;
        record_hook(record_play_file);
        record_play_set_flags(2);
    } else if (command == 116 && state == RecordPlayState::recording) {
        dirs_chdir_app();
        cmd.record_play = RecordPlayState::idle;
        record_play_set_flags(5);
    } else if (command == 117 && state == RecordPlayState::idle) {
        dirs_chdir_app();
        cmd.record_play = RecordPlayState::playing;
        record_play_set_flags(8);
        play_hook(record_play_file, record_play_end);
    } else if (command == 118 && state == RecordPlayState::playing) {
        cmd.record_play = RecordPlayState::idle;
        record_play_set_flags(5);
    }
}

// ---- Command 156 ----------------------------------------------------------------------------------

static void set_output_from_mode(const CameraModeRender &mode) {
    const char *base = mode.base_name;
    const char *dot = std::strrchr(base, '.');
    int stem = dot ? (int)(dot - base) : (int)std::strlen(base);
    std::snprintf(still_render_settings.output_name, sizeof still_render_settings.output_name, "%.*s%04d%s",
                  stem, base, mode.next_frame % 10000, dot ? dot : "");
    still_render_settings.ray_tracing = mode.ray_tracing;
    still_render_settings.transparency = mode.transparency;
    still_render_settings.shadows = mode.shadows;
}

// Renders the current camera record, or the first one, through the still render with the
// settings, the global camera and the record put back afterwards.
static void render_camera_view(int) {
    CameraRecord *record = camera_table.current;
    if (!record && camera_table.count > 0)
        record = &camera_table.records[0];
    if (!record)
        return;
    StillRenderSettings kept_settings = still_render_settings;
    CameraRecord kept_record = *record;
    camera_reset_up_keep_roll(record);
    if (record == anim_render_mode.camera) {
        set_output_from_mode(anim_render_mode);
    } else if (record == pano_render_mode.camera) {
        set_output_from_mode(pano_render_mode);
    } else {
        still_render_settings.ray_tracing = ray_tracing_enabled;
        still_render_settings.transparency = transparency_enabled;
        still_render_settings.shadows = shadow_maps_enabled;
    }
    // In the camera palette the render takes the quick view's lens (the record is put back below).
    if (camera_palette_is_open() && record == camera_table.current && quickview_data().tan_half_fov > 0)
        record->fov = 2 * std::atan(quickview_data().tan_half_fov) * 57.29577951308232;
    try {
        render_still_view(0, record); // puts the view camera back
    } catch (...) {
        still_render_settings = kept_settings;
        *record = kept_record;
        throw;
    }
    still_render_settings = kept_settings;
    *record = kept_record;
}

// ---- The command table ----------------------------------------------------------------------------

// The rules follow the document just read (Save as needs its faces).
static void open_document(int) {
    document_open_command();
    menu_update_all();
}
static void confirm_close(int) { document_confirm_close(); }
static void save(int) { document_save(0); }
static void save_as(int) {
    document_save(1);
    menu_update_all();
}
static void pick_save(int) { shader_pick_save(); }
static void family_from_scene(int) { family_create_from_scene(); }
static void import_settings(int) { document_import_settings_command(); }

static void open_with_settings(int) {
    bool opened = document_open_with_settings_command();
    menu_enable(4, 0);
    menu_enable(5, opened);
    menu_enable(3, opened);
    if (!opened)
        menu_enable(8, 0);
}

static void print_set_up(int) { print_setup(); }
static void print(int) { print_window(); }
static void select_tool(int command) { tool_select(command); }
static void undo(int) { panel_undo(); }
static void cut(int) { edit_cut(); }
static void copy(int) { edit_copy(); }
static void paste(int) { edit_paste(); }
static void copy_preview(int) { clipboard_copy_preview(); }

static void material_mode(int) {
    tool_enter_material_mode();
    tool_material_mode();
}

static void background_tool(int command) {
    tool_select(command);
    menu_enable(20, 0);
}

static bool view_editor_panel(int panel) {
    return panel == 35 || panel == 36 || panel == 37 || panel == 38 || panel == 42;
}

static void view_editor_tool(int command) {
    view_editor_switching = view_editor_panel(current_panel_id);
    tool_select(command);
    view_editor_switching = 0;
}

static void view_editor_tool_unless_checked(int command) {
    if (!cmd_is_checked(command))
        view_editor_tool(command);
}

static void zoom_tool(int) { zoom_tool_start(); }
static void zoom_back(int) { zoom_out(); }
static void full_view(int) { zoom_full_view_tool(); }

static void refresh_preview(int) {
    if (shadow_maps_enabled)
        light_build_all_shadow_maps();
    preview_restart(1);
}

static void texture_placement(int) { texmap_dialog_show(); }

static void library_browser(int) {
    dirs_request_user_folder();
    if (dirs_chdir_user() == 1)
        browser_open_unless_frozen();
}

static void material_palette(int) {
    if (matlist_window_is_open())
        matlist_window_hide();
    else
        matlist_window_show();
}

static void status_window(int) {
    if (status_window_is_open())
        status_window_close(nullptr);
    else
        status_window_open();
    menu_check(71, status_window_is_open());
}

// Through the lights window's plan button, whose look follows the gizmo.
static void light_gizmo(int) {
    if (current_panel_id == panel_lights)
        lights_window_plan_button();
}

static void camera_plan(int command) {
    if (current_panel_id != (command == 74 ? panel_camera_palette : panel_animation))
        return;
    if (command == 75) { // the animation mode has its own plan view
        if (anim_plan_view)
            anim_plan_close();
        else
            anim_plan_open();
        return;
    }
    if (camera_plan_is_open())
        camera_plan_close();
    else
        camera_plan_open();
}

static void accepted(int) {}
static void pick_save_as(int) { shader_pick_save_as(); }
static void shader_from_image(int) { shader_from_picked_image(); }
static void shader_list_tool(int) { tool_select(52); }
static void compile_picker(int) { cpk_compile_image(); }
static void convert_old_library(int) { shaderlib_convert_old_at_start(); }
static void rename_entry(int) { browser_rename_entry_ask(); }
static void import_library_list(int) { shaderlib_import_list(2); }
static void toggle_expert(int) { expert_mode_toggle(); }
static void unpack_resources(int) { respack_unpack(); }
static void build_resources(int) { respack_build(); }
static void slide_show(int) { slideshow_start(); }
static void display_image(int) { viewer_open_dialog(); }
static void batch_convert(int command) { batch_convert_images(command - 129); }

static void engine_memory(int) {
    int on = !rayscene_memory_mode();
    rayscene_memory_mode_set(on);
    menu_check(rayscene_memory_command, on);
}

static void quit(int) { quit_request(); }

struct CommandRow {
    int first, last;
    void (*action)(int command);
};

constexpr CommandRow command_table[] = {
    {1, 1, open_document},
    {3, 3, confirm_close},
    {4, 4, save},
    {5, 5, save_as},
    {6, 6, pick_save},
    {7, 7, family_from_scene},
    {8, 8, import_settings},
    {9, 9, open_with_settings},
    {11, 11, print_set_up},
    {12, 12, print},
    {14, 14, select_tool},
    {20, 20, undo},
    {21, 21, cut},
    {22, 22, copy},
    {23, 23, paste},
    {25, 25, copy_preview},
    {30, 30, material_mode},
    {31, 31, background_tool},
    {32, 34, select_tool},
    {35, 35, view_editor_tool_unless_checked},
    {36, 37, view_editor_tool},
    {38, 38, view_editor_tool_unless_checked},
    {40, 40, zoom_tool},
    {41, 41, zoom_back},
    {42, 42, full_view},
    {44, 44, refresh_preview},
    {50, 50, texture_placement},
    {51, 51, library_browser},
    {60, 61, shading_option},
    {62, 62, shadow_maps_option},
    {70, 70, material_palette},
    {71, 71, status_window},
    {73, 73, light_gizmo},
    {74, 75, camera_plan},
    {80, 81, select_tool},
    {82, 83, accepted},
    {84, 84, select_tool},
    {85, 85, accepted},
    {87, 87, view_editor_tool},
    {100, 100, pick_save_as},
    {101, 101, shader_from_image},
    {102, 102, shader_list_tool},
    {103, 103, compile_picker},
    {104, 104, select_tool},
    {105, 105, convert_old_library},
    {106, 106, rename_entry},
    {107, 107, import_library_list},
    {108, 108, toggle_expert},
    {109, 109, unpack_resources},
    {110, 110, build_resources},
    {115, 118, record_play_command},
    {120, 120, slide_show},
    {121, 121, display_image},
    {122, 122, accepted},
    {130, 135, batch_convert},
    {148, 150, select_tool},
    {155, 155, select_tool},
    {156, 156, render_camera_view},
    {160, 160, accepted},
    {165, 165, engine_memory},
    {999, 999, quit},
};

static const CommandRow *command_row(int command) {
    for (const CommandRow &row : command_table) {
        if (command >= row.first && command <= row.last)
            return &row;
    }
    return nullptr;
}

int cmd_in_table(int command) {
    if (command >= first_material_command && command <= last_material_command)
        return 1;
    return command_row(command) ? 1 : 0;
}

// Runs the command's action. A standard exception of an operation (the parallel-view undos throw
// one) is logged as the application run logs it, with a beep, and counts as handled: nothing
// above the dispatcher catches it.
static int dispatch_enabled(int command) {
    mapping_pick_cancel();
    if (command == current_tool)
        return 1;
    if (command >= first_material_command && command <= last_material_command) {
        matlist_make_current(command - first_material_command, 0);
        return 1;
    }
    const CommandRow *row = command_row(command);
    if (!row)
        return 0;
    row->action(command);
    return 1;
}

int cmd_dispatch(int command) {
    if (!cmd_is_enabled(command)) {
        if (command == command_quit && !cmd.question_pending) { // the quit question is that quit
            cmd.quit_kept = 1;
            modal_cancel_top(); // a modal window is cancelled first, as by Escape
        }
        return 0;
    }
    try {
        return dispatch_enabled(command);
    } catch (const std::exception &e) {
        error_log_printf("Exception : %s", e.what());
        plat_beep();
        return 1;
    }
}
