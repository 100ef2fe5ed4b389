// The still-render dialog (see render_dialog.h). State: the working and undo copies, the dialog
// state, the controls of window 12 and the record of the last render.
#include "render/render_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "animation/animation.h"
#include "animation/panorama.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/prefs_window.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "app/window_table.h"
#include "core/strings.h"
#include "editors/camera_table.h"
#include "jobs/batch_queue.h"
#include "library/browser.h"
#include "preview/quickview.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "render/render_progress.h"
#include "scene/scene_document.h"

// Set to 1 while refresh writes the controls and back to 0 at its end, so it marks text and toggle
// changes that come from the program and not from the user.
int dialog_update_guard;
int render_option_copy;
// Written by render_still_view just before the driver starts: the run count, the settings and the
// view values that the run begins with.
RenderStillRecord render_still_record;
// render_still_view starts the render through this pointer, so another driver with the same
// signature can be put in place of render_still.
void (*render_still_driver)(int, void (*)(), int, int) = render_still;
RenderDialogState render_dialog;
// The reactions edit this copy only. still_settings keeps its old values until render_dialog_apply
// copies this over, so a cancel has nothing to restore.
StillRenderSettings render_dialog_work;
StillRenderSettings render_dialog_undo_copy;

namespace {
constexpr int panel_still_render = 20;
constexpr int panel_camera_palette = 35;
constexpr int tool_camera = 36;
constexpr int window_number = 12;
constexpr int toggle_group = 7000;
constexpr int block_presets = 4, block_types = 6, block_levels = 12, block_reflections = 13,
              block_refractions = 14;
constexpr int message_default_name = 193, message_folder_title = 350, message_folder_prompt = 347;
constexpr int warning_no_queue = 26;
constexpr int type_bmp = 4, type_jpeg = 5, type_vuri = 6, type_tiff = 7, type_fallback = 2;
constexpr int largest_side = 65535; // the largest side a Targa file holds
// The side fields accept values from 1 up, because a number being typed passes through small
// values: 640 starts as 6. The minimum of 8 is enforced only in render_dialog_apply.
constexpr int smallest_applied_side = 8;
constexpr int key_return = 13, key_escape = 27;
constexpr int static_items[] = {11, 21, 31, 41, 122};
constexpr int popup_type_item = 1006, popup_preset_item = 1004;

// The controls of window 12.
struct Controls {
    Control *name, *type, *preset, *width, *height;
    Control *level_down, *level_up, *refl_down, *refl_up, *refr_down, *refr_up;
    Control *level_label, *refl_label, *refr_label;
    Control *folder, *twice, *half, *apply, *render, *later, *cancel;
    Control *statics[5];
} ui;

// The catalogue list ends with a null pointer, so the entries are counted by walking it. A missing
// list counts as 0.
int block_count(int block) {
    const char **list = msg_block(block);
    int n = 0;
    while (list && list[n])
        ++n;
    return n;
}

// An index outside the block, -1 included, gives an empty string, so callers may pass the result
// of matching_preset or a fixed range of indices without testing it.
const char *block_entry(int block, int index) {
    const char **list = msg_block(block);
    return index >= 0 && index < block_count(block) ? list[index] : "";
}

// A type the driver has no writer for is shown and treated as the fallback type, as the
// driver's own writer lookup does, so that the type button never indexes past block 6.
int shown_type(int type) { return type >= 0 && type <= 8 ? type : type_fallback; }

void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text, CTL_NEVER);
}

const char *field_text(Control *c) {
    ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
    return item ? item->text : "";
}

// A depth or level is shown by its name while it has one, else as a number.
std::string named_value(int block, int value, int first) {
    int index = value - first;
    if (index >= 0 && index < block_count(block))
        return block_entry(block, index);
    return std::to_string(value);
}

// Finds the preset whose two numbers equal the size. The loop leaves out the last entry, which is
// the answer when nothing matches: with 10 presets, indices 0 to 8 are compared and 9 is returned
// otherwise. An empty list gives -1.
int matching_preset(int width, int height) {
    for (int i = 0; i + 1 < render_dialog.preset_count; ++i) {
        int w = 0, h = 0;
        if (parse_two_ints(block_entry(block_presets, i), &w, &h) && w == width && h == height)
            return i;
    }
    return render_dialog.preset_count > 0 ? render_dialog.preset_count - 1 : -1;
}

void show_preset() { set_text(ui.preset, block_entry(block_presets, matching_preset(render_dialog_work.width, render_dialog_work.height))); }

void show_size() {
    set_text(ui.width, std::to_string(render_dialog_work.width).c_str());
    set_text(ui.height, std::to_string(render_dialog_work.height).c_str());
}

// A switched-off option both disables and hides its two step buttons and its label. The label's
// text is then left as it was, and is written again when the option comes back on.
void show_pair(Control *down, Control *up, Control *label, int on, const std::string &text) {
    for (Control *c : {down, up, label}) {
        ctl_enable(c, on);
        ctl_show(c, on);
    }
    if (on)
        set_text(label, text.c_str());
}

void show_depths() {
    const StillRenderSettings &w = render_dialog_work;
    show_pair(ui.level_down, ui.level_up, ui.level_label, w.antialiasing != 0,
              named_value(block_levels, w.antialiasing, 1));
    show_pair(ui.refl_down, ui.refl_up, ui.refl_label, w.ray_tracing != 0,
              named_value(block_reflections, w.reflection_depth, 1));
    show_pair(ui.refr_down, ui.refr_up, ui.refr_label, w.transparency != 0,
              named_value(block_refractions, w.refraction_depth, 1));
}

// The types refused here are the two for which on_type shows the no-queue warning, so the two
// tests have to change together.
int later_allowed() {
    int type = shown_type(render_dialog_work.output_type);
    return render_dialog.enable && scene_has_faces() && type != type_vuri && type != type_tiff;
}

// Shows the working copy with the controls' notifications held back.
void refresh() {
    if (!render_dialog.open)
        return;
    StillRenderSettings &w = render_dialog_work;
    // From here to the end of the function the controls are written by the program. With
    // notifications on, set_text could run on_name or on_side, which would overwrite the undo copy
    // and mark the scene modified without any user action.
    dialog_update_guard = 1;
    // The previous notification states are kept and put back, not simply set to 1, so a caller
    // that already holds notifications back still has them off afterwards.
    int kept_notify = ctl_notify_enabled, kept_items = ctl_item_notify_enabled;
    ctl_notify_enabled = ctl_item_notify_enabled = 0;
    set_text(ui.name, w.output_name);
    set_text(ui.type, block_entry(block_types, shown_type(w.output_type)));
    // The ratio is taken afresh from the whole-number sides at each refresh. A height of 0 gives
    // 1.0 in place of a division by zero.
    render_dialog.ratio = w.height > 0 ? (double)w.width / w.height : 1.0;
    show_size();
    // The shown levels follow the copy only while their option is on. Switched off, they keep the
    // last value, which on_toggle uses when the option is switched on again.
    if (w.antialiasing != 0)
        render_dialog.level_shown = w.antialiasing;
    if (w.ray_tracing)
        render_dialog.reflection_shown = w.reflection_depth;
    if (w.transparency)
        render_dialog.refraction_shown = w.refraction_depth;
    show_depths();
    show_preset();
    // The order is that of the toggle values 0 to 5 in on_toggle and of the items made in
    // build_controls. An entry moved here alone would show one option's state on another option's
    // toggle.
    int values[6] = {w.antialiasing != 0, w.ray_tracing, w.transparency, w.shadows, w.alpha,
                     w.render_selected_views};
    for (int k = 0; k < 6; ++k)
        toggle_set(toggle_group, k, values[k] != 0, 0);
    int type = shown_type(w.output_type);
    // Toggle 4, alpha, is disabled for BMP and JPEG. The alpha value in the working copy stays as
    // it is, so it shows again when another type is chosen.
    toggle_enable(toggle_group, 4, type != type_bmp && type != type_jpeg);
    toggle_set(toggle_group, 6, render_dialog.lock, 0);
    ctl_enable(ui.later, later_allowed());
    ctl_notify_enabled = kept_notify;
    ctl_item_notify_enabled = kept_items;
    dialog_update_guard = 0;
}

// Every reaction first keeps the working copy for the undo.
void keep_for_undo() { render_dialog_undo_copy = render_dialog_work; }

// ---- Reactions ------------------------------------------------------------------------------------

void on_name(Control *c, int) {
    keep_for_undo();
    std::snprintf(render_dialog_work.output_name, sizeof render_dialog_work.output_name, "%s", field_text(c));
    scene_set_modified();
}

void on_type(Control *button) {
    if (!button)
        return;
    ctl_unpress(button);
    const char *names[9];
    for (int i = 0; i < 9; ++i)
        names[i] = block_entry(block_types, i);
    // The popup gets at most 9 entries, the size of both names and type_enabled, even if the
    // catalogue's block is longer.
    int count = render_dialog.type_count < 9 ? render_dialog.type_count : 9;
    int chosen = ctl_popup_list(window_number, popup_type_item, count, names, nullptr, render_dialog.type_enabled,
                                shown_type(render_dialog_work.output_type));
    if (chosen < 0)
        return;
    keep_for_undo();
    // Entries 0 and 1 are disabled in the list by render_dialog_init. Should one be returned all
    // the same, it becomes the fallback type 2.
    if (chosen == 0 || chosen == 1)
        chosen = type_fallback;
    render_dialog_work.output_type = chosen;
    // The name's extension is brought in line with the type at once, and the refresh below then
    // shows the new name in its field.
    render_name_set_extension(0, 0, render_dialog_work.output_name, chosen);
    if (chosen == type_vuri || chosen == type_tiff)
        status_error_msg(warning_no_queue);
    scene_set_modified();
    refresh();
}

void on_preset(Control *button) {
    if (!button)
        return;
    ctl_unpress(button);
    std::vector<const char *> names;
    for (int i = 0; i < render_dialog.preset_count; ++i)
        names.push_back(block_entry(block_presets, i));
    int chosen = ctl_popup_list(window_number, popup_preset_item, (int)names.size(), names.data(), nullptr, nullptr,
                                matching_preset(render_dialog_work.width, render_dialog_work.height));
    if (chosen < 0)
        return;
    keep_for_undo();
    set_text(ui.preset, names[(std::size_t)chosen]);
    int w = 0, h = 0;
    // An entry that holds no two positive numbers leaves the size alone and only has its index
    // stored. One that does sets both sides and also switches the ratio lock on, so a side typed
    // next keeps the preset's proportions.
    if (parse_two_ints(names[(std::size_t)chosen], &w, &h) && w > 0 && h > 0) {
        render_dialog_work.width = w;
        render_dialog_work.height = h;
        render_dialog.ratio = (double)w / h;
        render_dialog.lock = 1;
        scene_set_modified();
        refresh();
    }
    render_dialog.preset = chosen;
}

// A typed side below 1 or above the largest a picture file holds is refused: a height of 0
// would make the ratio infinite, and the locked side would come from it.
int clamp_side(double v) { return v < 1 ? 1 : v > largest_side ? largest_side : (int)v; }

void on_side(Control *c, int) {
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", field_text(c));
    int v = 0;
    // Text that is not a number changes nothing, and the field may stay like that during typing.
    // on_side_end puts the kept value back when the field is left.
    if (!str_to_int(text, &v))
        return;
    StillRenderSettings &w = render_dialog_work;
    if (v < 1 || v > largest_side) {
        ui_beep();
        // The working copy still holds the last accepted side, which replaces the refused text in
        // the field that was typed into.
        set_text(c, std::to_string(c == ui.width ? w.width : w.height).c_str());
        return;
    }
    keep_for_undo();
    if (c == ui.width) {
        w.width = v;
        if (render_dialog.lock) {
            // Ratio is width over height, so the height is the width divided by it, cut to a whole
            // number. At 800 by 600 the ratio is 1.333; a typed width of 101 gives 75.75 and so a
            // height of 75.
            w.height = clamp_side(std::trunc(v / render_dialog.ratio));
            set_text(ui.height, std::to_string(w.height).c_str());
        } else {
            // With the lock off the other side stays, and the new proportions become the ratio
            // that a later lock would keep.
            render_dialog.ratio = (double)w.width / w.height;
        }
    } else {
        w.height = v;
        if (render_dialog.lock) {
            w.width = clamp_side(std::trunc(v * render_dialog.ratio));
            set_text(ui.width, std::to_string(w.width).c_str());
        } else {
            render_dialog.ratio = (double)w.width / w.height;
        }
    }
    scene_set_modified();
    // Only the preset is shown here, without a full refresh. That would derive the ratio again
    // from the cut sides: 101 by 75 gives 1.347 in place of 1.333, and the proportions would drift
    // with each digit typed.
    show_preset();
}

// Leaving a size field shows the value the copy holds.
void on_side_end(Control *, int) {
    if (render_dialog.open)
        show_size();
}

void on_toggle(int value, int on) {
    keep_for_undo();
    StillRenderSettings &w = render_dialog_work;
    switch (value) {
    // Antialiasing has no separate switch: 0 means off and the level itself means on. Level 2
    // switched off leaves level_shown at 2, so switching on again brings back 2, and never less
    // than 1.
    case 0: w.antialiasing = on ? (render_dialog.level_shown >= 1 ? render_dialog.level_shown : 1) : 0; break;
    case 1:
        // Ray tracing and transparency, unlike antialiasing, have a switch apart from their depth.
        // Switching off leaves the depth in the working copy, and switching on sets it to the one
        // last shown.
        w.ray_tracing = on;
        if (on)
            w.reflection_depth = render_dialog.reflection_shown;
        break;
    case 2:
        w.transparency = on;
        if (on)
            w.refraction_depth = render_dialog.refraction_shown;
        break;
    case 3: w.shadows = on; break;
    case 4: w.alpha = on; break;
    case 5: w.render_selected_views = on; break;
    case 6: render_dialog.lock = on; break;
    default: break;
    }
    scene_set_modified();
    refresh();
}

// Moves a level or depth by delta within low to high, both included. A step past an end, such as 3
// to 4 for antialiasing, beeps before the undo copy is touched. Value and shown value change
// together, so a later off and on returns to the stepped value.
void step(int *value, int *shown, int delta, int low, int high) {
    int next = *value + delta;
    if (next < low || next > high) {
        ui_beep();
        return;
    }
    keep_for_undo();
    *value = *shown = next;
    scene_set_modified();
    refresh();
}

void on_step(Control *c) {
    StillRenderSettings &w = render_dialog_work;
    RenderDialogState &d = render_dialog;
    if (c == ui.level_down || c == ui.level_up)
        step(&w.antialiasing, &d.level_shown, c == ui.level_up ? 1 : -1, 1, 3);
    else if (c == ui.refl_down || c == ui.refl_up)
        step(&w.reflection_depth, &d.reflection_shown, c == ui.refl_up ? 1 : -1, 1, 6);
    else if (c == ui.refr_down || c == ui.refr_up)
        step(&w.refraction_depth, &d.refraction_shown, c == ui.refr_up ? 1 : -1, 1, 16);
}

void on_folder(Control *) {
    int volume = 0;
    char path[256] = {};
    if (!dirs_choose_folder(&volume, path, message_folder_title, message_folder_prompt))
        return;
    keep_for_undo();
    render_dialog_work.output_volume = volume;
    std::snprintf(render_dialog_work.output_folder, sizeof render_dialog_work.output_folder, "%s", path);
    scene_set_modified();
}

void on_double(Control *) {
    StillRenderSettings &w = render_dialog_work;
    // Both sides must be below 8192, so the largest result is 16382, well under the largest side
    // allowed.
    if (w.width >= 8192 || w.height >= 8192) {
        ui_beep();
        return;
    }
    keep_for_undo();
    w.width *= 2;
    w.height *= 2;
    scene_set_modified();
    refresh();
}

void on_half(Control *) {
    StillRenderSettings &w = render_dialog_work;
    // Both sides must be above 16, so the smallest result is 17 / 2 = 8, the same minimum that
    // render_dialog_apply enforces. Odd sides lose their half, so halving and then doubling 101
    // gives 100.
    if (w.width <= 16 || w.height <= 16) {
        ui_beep();
        return;
    }
    keep_for_undo();
    w.width /= 2;
    w.height /= 2;
    scene_set_modified();
    refresh();
}

void on_apply(Control *) { render_dialog_apply(); }
void on_render(Control *) { render_dialog_render(); }
void on_later(Control *) { render_dialog_render_later(); }
void on_cancel(Control *) { render_dialog_cancel(); }

// ---- Building ---------------------------------------------------------------------------------------

Control *button(int item, void (*action)(Control *), bool on_press = false) {
    return itf_dialog_button(window_number, item, action, on_press);
}

Control *label(int item) { return itf_dialog_label(window_number, item); }

Control *field(int item, void (*change)(Control *, int), void (*end)(Control *, int)) {
    return itf_dialog_field(window_number, item, 0, change, end);
}

void build_controls() {
    ui = Controls{};
    ui.name = field(10, on_name, nullptr);
    // The last argument makes the action run on the press and not on the release, which suits a
    // button that opens a popup. on_type and on_preset unpress the button themselves before they
    // show the list.
    ui.type = button(20, on_type, true);
    ui.preset = button(30, on_preset, true);
    ui.width = field(40, on_side, on_side_end);
    ui.height = field(42, on_side, on_side_end);
    for (int k = 0; k < 6; ++k) {
        int message = -1;
        // Each option has two window items ten apart from the next pair: option 0 uses 61 and 60,
        // option 5 uses 111 and 110. The message number stays -1 when the item supplies none.
        itf_item_value(window_number, 61 + 10 * k, &message);
        toggle_create(toggle_group, k, window_number, 61 + 10 * k, 60 + 10 * k, message, callback_plain(on_toggle));
    }
    toggle_create(toggle_group, 6, window_number, -1, 150, -1, callback_plain(on_toggle));
    ui.level_down = button(160, on_step);
    ui.level_up = button(161, on_step);
    ui.refl_down = button(162, on_step);
    ui.refl_up = button(163, on_step);
    ui.refr_down = button(164, on_step);
    ui.refr_up = button(165, on_step);
    ui.level_label = label(180);
    ui.refl_label = label(181);
    ui.refr_label = label(182);
    ui.folder = button(170, on_folder);
    ui.twice = button(171, on_double);
    ui.half = button(172, on_half);
    ui.apply = button(130, on_apply);
    ui.render = button(120, on_render);
    ui.later = button(121, on_later);
    ui.cancel = button(140, on_cancel);
    for (int i = 0; i < 5; ++i)
        ui.statics[i] = label(static_items[i]);
    ctl_enable(ui.render, render_dialog.enable);
    ctl_enable(ui.cancel, render_dialog.enable);
    // Only a first state: the refresh that follows in render_dialog_open narrows it with
    // later_allowed, which also looks at the scene and the type.
    ctl_enable(ui.later, render_dialog.enable);
}

int dialog_key(WindowRecord *, int key) {
    if (key == key_return) {
        render_dialog_apply();
        return 1;
    }
    if (key == key_escape) {
        render_dialog_cancel();
        return 1;
    }
    return key_sequence_hook(key);
}

void close_box(WindowRecord *) { render_dialog_cancel(); }
// Closes without the tool change that a cancel makes. reopen then opens the dialog anew, and
// take_working_copy fills it from still_settings, so edits that were not applied do not survive
// the reload.
void close_for_reload(WindowRecord *) { render_dialog_close(); }
void reopen(int) { render_dialog_open(1); }

void take_working_copy() {
    render_dialog_work = still_settings;
    StillRenderSettings &w = render_dialog_work;
    if (!w.output_name[0])
        std::snprintf(w.output_name, sizeof w.output_name, "%s", msg_text(message_default_name));
    if (w.output_type < 0)
        w.output_type = 0;
    render_name_set_extension(0, 0, w.output_name, shown_type(w.output_type));
    // Taken after the name and type are filled in, so an undo right after opening changes nothing.
    render_dialog_undo_copy = w;
    // Antialiasing that is off has level 0, which is no level to show, so the first switching on
    // gives level 1.
    render_dialog.level_shown = w.antialiasing > 0 ? w.antialiasing : 1;
    render_dialog.reflection_shown = w.reflection_depth;
    render_dialog.refraction_shown = w.refraction_depth;
}

void focus_name() {
    ControlItem *item = ui.name ? ctl_item_by_index(ui.name, 0) : nullptr;
    if (!item)
        return;
    win_activate(itf_window_handle(window_number));
    ctl_text_begin_edit(ui.name, item, 0);
    ctl_text_select_all();
}

// True for the camera that the animation or panorama render mode holds. render_dialog_apply then
// reports no change of size or ratio, and so leaves the preview's size alone.
bool is_job_mode_camera(const CameraRecord *record) {
    return record && (record == anim_render_mode.camera || record == pano_render_mode.camera);
}

// The view camera's values the render changes, put back however the render ends.
class ViewCameraKept {
  public:
    ViewCameraKept() {
        std::memcpy(eye_, camera.eye, sizeof eye_);
        std::memcpy(target_, camera.target, sizeof target_);
        std::memcpy(up_, camera.up, sizeof up_);
        std::memcpy(direction_, camera.view_direction, sizeof direction_);
        roll_ = camera.roll;
        fov_ = camera.field_of_view;
        current_ = current_camera;
    }
    // Running in the destructor, the values go back on each way out of the scope, an exception
    // included.
    ~ViewCameraKept() {
        std::memcpy(camera.eye, eye_, sizeof eye_);
        std::memcpy(camera.target, target_, sizeof target_);
        std::memcpy(camera.up, up_, sizeof up_);
        std::memcpy(camera.view_direction, direction_, sizeof direction_);
        camera.roll = roll_;
        camera.field_of_view = fov_;
        current_camera = current_;
    }
    ViewCameraKept(const ViewCameraKept &) = delete;
    ViewCameraKept &operator=(const ViewCameraKept &) = delete;

  private:
    double eye_[3], target_[3], up_[3], direction_[3], roll_, fov_;
    CameraRecord *current_;
};

// The palette's record saved whole, put back however the render ends.
class RecordKept {
  public:
    explicit RecordKept(CameraRecord *record) : record_(record) {
        if (record_)
            kept_ = *record_;
    }
    ~RecordKept() {
        // The pointer is kept, not an index, so the camera table must not move its records while
        // this object lives. A null record makes both ends do nothing.
        if (record_)
            *record_ = kept_;
    }
    RecordKept(const RecordKept &) = delete;
    RecordKept &operator=(const RecordKept &) = delete;

  private:
    CameraRecord *record_;
    CameraRecord kept_{};
};
} // namespace

// ---- Rendering ------------------------------------------------------------------------------------

void render_still_view(int views, CameraRecord *record) {
    // Must come before camera_apply_to_view, or the record's values would be kept and restored as
    // if they were the user's view.
    ViewCameraKept kept;
    camera_apply_to_view(record);
    render_still_record.runs++;
    render_still_record.settings = still_settings;
    // The view is recorded after the record has been applied and before the driver runs, so these
    // are the values the render starts from.
    std::memcpy(render_still_record.eye, camera.eye, sizeof camera.eye);
    std::memcpy(render_still_record.target, camera.target, sizeof camera.target);
    std::memcpy(render_still_record.up, camera.up, sizeof camera.up);
    render_still_record.roll = camera.roll;
    render_still_record.fov = camera.field_of_view;
    render_out.resume = 0;
    render_set_wait_after(1);
    batch_forget_running_name();
    render_still_driver(0, nullptr, views, -1);
}

void render_dialog_init() {
    render_dialog.preset_count = block_count(block_presets);
    render_dialog.type_count = block_count(block_types);
    for (int i = 0; i < 9; ++i)
        render_dialog.type_enabled[i] = i >= 2;
}

void render_dialog_open(int enable) {
    if (render_dialog.open)
        return;
    render_dialog_init(); // the counts follow the catalogue's language
    // Each successful open holds one freeze that render_dialog_close ends. The failure path below
    // thaws by itself, since a close would return at its open test.
    browser_freeze();
    // Read before current_panel_id is replaced at the end. The close uses it to decide whether the
    // camera palette comes back.
    render_dialog.over_palette = current_panel_id == panel_camera_palette;
    if (render_dialog.over_palette) {
        render_dialog.opening_ratio = still_settings.height > 0 ? (double)still_settings.width / still_settings.height : 1;
        menu_check(tool_camera, 1);
    } else if (current_panel_id != panel_still_render) {
        panel_close();
    }
    if (!itf_window_open(window_number, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, reopen)) {
        browser_thaw();
        return;
    }
    itf_window_set_callback(window_number, dialog_key);
    // Has to be set before refresh, which returns at once while the dialog counts as closed. The
    // working copy must also be filled before refresh shows it.
    render_dialog.open = 1;
    render_dialog.enable = enable;
    take_working_copy();
    build_controls();
    refresh();
    focus_name();
    current_panel_id = panel_still_render;
}

void render_dialog_close() {
    if (!render_dialog.open)
        return;
    // Cleared first, so that a refresh or an on_side_end reached while the controls are being
    // destroyed returns without touching them.
    render_dialog.open = 0;
    toggle_delete(toggle_group, -1);
    ctl_set_default_colour(itf_window_colour(window_number));
    Control **all[] = {&ui.name,      &ui.type,      &ui.preset,   &ui.width,    &ui.height,   &ui.level_down,
                       &ui.level_up,  &ui.refl_down, &ui.refl_up,  &ui.refr_down, &ui.refr_up,  &ui.level_label,
                       &ui.refl_label, &ui.refr_label, &ui.folder, &ui.twice,    &ui.half,     &ui.apply,
                       &ui.render,    &ui.later,     &ui.cancel};
    for (Control **c : all)
        ctl_destroy(*c);
    for (Control *&c : ui.statics)
        ctl_destroy(c);
    itf_window_close(window_number);
    if (render_dialog.over_palette) {
        render_dialog.over_palette = 0;
        current_panel_id = panel_camera_palette;
        double ratio = still_settings.height > 0 ? (double)still_settings.width / still_settings.height : 1;
        // The callers that stay with the palette select the camera tool before they close. With
        // another tool current, the palette is closed too. Otherwise the preview is resized only
        // if the picture's proportions differ from those at opening.
        if (tool_current() != tool_camera)
            panel_close();
        else if (ratio != render_dialog.opening_ratio)
            preview_size_from_mode(1, 1);
    } else {
        current_panel_id = 0;
    }
    browser_thaw();
}

void render_dialog_undo() {
    if (!render_dialog.open)
        return;
    StillRenderSettings taken = render_dialog_undo_copy;
    // The two copies change places, so a second undo brings back what the first one took away.
    render_dialog_undo_copy = render_dialog_work;
    render_dialog_work = taken;
    refresh();
}

void render_dialog_apply() {
    StillRenderSettings &w = render_dialog_work;
    if (w.width < smallest_applied_side)
        w.width = smallest_applied_side;
    if (w.height < smallest_applied_side)
        w.height = smallest_applied_side;
    bool size_changed = false, ratio_changed = false;
    if (!is_job_mode_camera(camera_table.current)) {
        size_changed = w.width != still_settings.width || w.height != still_settings.height;
        // The proportions are compared by cross products, which needs no division by a possibly
        // zero height. From 800 by 600 to 1600 by 1200 both products are 960000: the size changed,
        // the ratio did not. As doubles, 65535 times 65535 cannot overflow an int.
        ratio_changed = (double)w.width * still_settings.height != (double)w.height * still_settings.width;
    }
    // Must follow the comparisons above, which need the old settings, and precede the close, which
    // compares the new ratio with the opening one.
    still_settings = w;
    render_settings_applied = 1;
    if (render_dialog.over_palette) {
        tool_select(tool_camera);
        render_dialog_close();
        if (size_changed || ratio_changed)
            preview_size_from_mode(0, 0);
        return;
    }
    tool_default();
    render_dialog_close();
    if (ratio_changed) {
        preview_size_from_mode(1, 1);
    } else if (size_changed) {
        backdrop_prepare_render();
        preview_invalidate_mask(preview_background_mask);
    }
}

void render_dialog_render() {
    // Fetched before render_dialog_apply, because the close inside it clears over_palette.
    CameraRecord *palette_record = render_dialog.over_palette ? camera_table.current : nullptr;
    int views = render_dialog_work.render_selected_views;
    render_dialog_apply();
    {
        // Both keepers are made before the first change below. They are undone in reverse order,
        // the record first and then the view.
        ViewCameraKept kept_view;
        RecordKept kept_record(palette_record);
        if (palette_record) {
            // The roll is computed while the record still has its own up vector. The next line
            // resets that to the plain vertical, so the tilt is then carried by the roll alone.
            palette_record->roll = camera_compute_roll(*palette_record);
            palette_record->up[0] = 0, palette_record->up[1] = 1, palette_record->up[2] = 0;
            std::memcpy(camera.eye, palette_record->eye, sizeof camera.eye);
            std::memcpy(camera.target, palette_record->target, sizeof camera.target);
            camera.roll = palette_record->roll;
            // The field of view the quick view shows the record with (its tangent of half the
            // angle), which is what the user framed over the palette.
            camera.field_of_view = 2 * std::atan(quickview_data().tan_half_fov) * 57.295779515;
        }
        // For a single view the first record with flag bit 0 set is taken. If none has it, record
        // 0 stands in, which is why the count must be above 0.
        if (!views && camera_table.count > 0) {
            CameraRecord *record = &camera_table.records[0];
            for (int i = 0; i < camera_table.count; ++i)
                if (camera_table.records[i].flags & 1) {
                    record = &camera_table.records[i];
                    break;
                }
            current_camera = record;
            camera_apply_to_view(record);
        }
        // Without camera records the view camera renders as it stands.
        render_still_view(views);
    }
    // Placed after the inner block so that the user's camera and record are back before the
    // backdrop is prepared again.
    backdrop_prepare_render();
}

void render_dialog_render_later() {
    // Applying first puts the dialog's values into still_settings and closes the window before the
    // image is handed to the queue.
    render_dialog_apply();
    batch_render_later_image();
}

void render_dialog_cancel() {
    if (render_dialog.over_palette) {
        // The camera tool is selected before the close, which would otherwise find another tool
        // current and close the palette as well.
        tool_select(tool_camera);
        render_dialog_close();
        return;
    }
    tool_default();
    render_dialog_close();
}
