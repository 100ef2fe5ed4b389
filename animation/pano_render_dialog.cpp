// The panorama render dialog (see pano_render_dialog.h). State: the dialog struct (copies, shown
// values, flags) and the controls of window 31, side by side at the top.
#include "animation/pano_render_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "animation/pano_render.h"
#include "animation/panorama.h"
#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/prefs_window.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/text_edit.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/strings.h"
#include "editors/camera_table.h"
#include "imagefiles/movie_codec_window.h"
#include "imagefiles/qt_movie.h"
#include "jobs/batch_job.h"
#include "jobs/batch_window.h"
#include "library/browser.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "render/render_dialog.h"
#include "render/render_progress.h"
#include "scene/scene_document.h"

// Edits the panorama render settings through window 31 on a working copy, so pano_render_settings
// stays untouched until pano_dlg_apply stores the result. Opening brings a copy into range, builds
// the controls and shows the values. The reactions check the input, save the previous copy for
// undo, change the working copy and mostly end in refresh, which writes the values back with
// notifications off. OK, render and render later all pass through pano_dlg_apply, which also
// closes the window, while cancel closes it without storing. The dialog struct and the control
// pointers are shared by all of this, and refresh does nothing unless the open flag is set.
PanoDialogState pano_dlg;

namespace {
constexpr int window_number = 31;
constexpr int panel_editor = 37, panel_dialog = 50, tool_editor = 37;
constexpr int group_options = 11000;
constexpr int block_sizes = 9, block_resolutions = 10, block_types = 11, block_levels = 12,
              block_reflections = 13, block_refractions = 14;
constexpr int message_folder_title = 346, message_folder_prompt = 347, message_default_name = 355;
constexpr int warning_no_quicktime = 24, warning_no_vr = 25;
constexpr int popup_type_item = 1020, popup_size_item = 1030, popup_resolution_item = 1050;
constexpr int name_characters = 26;
// Doubling is refused once either side has reached 2056, so its largest result is 2 * 2055 = 4110.
// Halving needs both sides above 16, and the smallest side it accepts, 17, gives 17 / 2 = 8, which
// is still smallest_side.
constexpr int smallest_side = 8, largest_side = 99999, double_below = 2056, halve_above = 16;
constexpr int type_bmp = 4, type_jpeg = 5, type_vr_codec = 6, type_vr_plain = 7, type_world = 8;
constexpr int key_return = 13, key_escape = 27, key_slash = '/';
constexpr int static_items[] = {11, 21, 31, 41, 51};

// The pointers are null while the window is closed: build_controls and pano_dlg_close both reset
// the whole record. The reactions shared by several controls find out which one called by
// comparing with these pointers.
struct Controls {
    Control *name, *type, *size, *width, *height, *resolution;
    Control *level_down, *level_up, *refl_down, *refl_up, *refr_down, *refr_up;
    Control *level_label, *refl_label, *refr_label;
    Control *folder, *twice, *half, *ok, *cancel, *render, *later, *spare;
    Control *statics[5];
} ui;

PanoDialogState &d = pano_dlg;

int block_count(int block) {
    const char **list = msg_block(block);
    int n = 0;
    while (list && list[n])
        ++n;
    return n;
}

const char *block_entry(int block, int index) {
    const char **list = msg_block(block);
    return index >= 0 && index < block_count(block) ? list[index] : "";
}

void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text, CTL_NEVER);
}

// The result points into the control's own item, so the reactions copy it into a local buffer
// before they write to any control.
const char *field_text(Control *c) {
    ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
    return item ? item->text : "";
}

// Values count from 1 and list entries from 0, so value 1 shows entry 0. A value past the end of
// the list is shown as its digits, for example "16" when the list has fewer than 16 names.
std::string named_value(int block, int value) {
    int index = value - 1;
    if (index >= 0 && index < block_count(block))
        return block_entry(block, index);
    return std::to_string(value);
}

// The first n characters of a UTF-8 text, never cut inside a character.
void cut_characters(char *text, int n) {
    std::size_t at = 0;
    for (int k = 0; k < n && text[at]; ++k) {
        ++at;
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so they are skipped together with
        // its first byte. A two-byte letter therefore counts as one character and the terminator
        // lands after both bytes.
        while (text[at] && ((unsigned char)text[at] & 0xC0) == 0x80)
            ++at;
    }
    text[at] = '\0';
}

int clamp_int(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// Every change first copies the working copy into the undo copy.
void keep_for_undo() { d.undo_copy = d.work; }

int shown_type(int type) { return type < 0 ? 0 : type > type_world ? type_world : type; }

// Finds the preset by parsing the list texts, so the sizes are defined in the message block alone.
// The last entry is left out of the search because it is the answer for a size that no preset has.
// An empty list gives -1, which block_entry turns into an empty text.
int matching_size(int width, int height) {
    for (int i = 0; i + 1 < d.size_count; ++i) {
        int w = 0, h = 0;
        if (parse_two_ints(block_entry(block_sizes, i), &w, &h) && w == width && h == height)
            return i;
    }
    return d.size_count > 0 ? d.size_count - 1 : -1;
}

// Keeps the dialog's own writes to its controls from coming back as user input, for the length of
// a scope. The two notify flags return to their earlier values, but dialog_update_guard is simply
// set to 0, so an inner scope would lift the guard of an outer one: do not nest them.
class QuietControls {
  public:
    QuietControls() : notify_(ctl_notify_enabled), items_(ctl_item_notify_enabled) {
        dialog_update_guard = 1;
        ctl_notify_enabled = ctl_item_notify_enabled = 0;
    }
    ~QuietControls() {
        ctl_notify_enabled = notify_;
        ctl_item_notify_enabled = items_;
        dialog_update_guard = 0;
    }
    QuietControls(const QuietControls &) = delete;
    QuietControls &operator=(const QuietControls &) = delete;

  private:
    int notify_, items_;
};

void show_pair(Control *down, Control *up, Control *label, int on, const std::string &text) {
    for (Control *c : {down, up, label}) {
        ctl_enable(c, on);
        ctl_show(c, on);
    }
    if (on)
        set_text(label, text.c_str());
}

void show_sizes() {
    set_text(ui.width, std::to_string(d.work.width).c_str());
    set_text(ui.height, std::to_string(d.work.height).c_str());
    set_text(ui.size, block_entry(block_sizes, matching_size(d.work.width, d.work.height)));
}

// Shows the whole working copy again. It has to run under QuietControls, because setting the
// toggles and fields would otherwise reach on_option and on_side, which would overwrite the undo
// copy.
void refresh() {
    if (!d.open)
        return;
    QuietControls quiet;
    PanoRenderSettings &w = d.work;
    set_text(ui.name, w.name);
    int type = shown_type(w.output_type);
    set_text(ui.type, block_entry(block_types, type));
    set_text(ui.resolution, block_entry(block_resolutions, w.resolution));
    // The shown values follow the settings only while their option is on. Switching an option off
    // thus leaves its last level remembered: antialiasing 3 becomes 0 in the settings, level_shown
    // stays 3, and on_option restores 3 when the option is switched on again.
    if (w.antialiasing != 0)
        d.level_shown = w.antialiasing;
    if (w.ray_tracing)
        d.reflection_shown = w.reflection_depth;
    if (w.transparency)
        d.refraction_shown = w.refraction_depth;
    show_pair(ui.level_down, ui.level_up, ui.level_label, w.antialiasing != 0, named_value(block_levels, d.level_shown));
    show_pair(ui.refl_down, ui.refl_up, ui.refl_label, w.ray_tracing != 0,
              named_value(block_reflections, d.reflection_shown));
    show_pair(ui.refr_down, ui.refr_up, ui.refr_label, w.transparency != 0,
              named_value(block_refractions, d.refraction_shown));
    show_sizes();
    // The order here is the toggle numbering 0 to 5, which must agree with the cases in on_option
    // and with the items 60, 70 up to 110 in build_controls. Toggle 6, the kept ratio, is set
    // apart because it belongs to the dialog and not to the settings.
    int values[6] = {w.antialiasing != 0, w.ray_tracing, w.transparency, w.shadows, w.alpha, w.render_all};
    for (int k = 0; k < 6; ++k)
        toggle_set(group_options, k, values[k] != 0, 0);
    toggle_set(group_options, 6, d.keep_ratio, 0);
    // Alpha cannot be chosen for these three types: pano_output_types gives them the same writer
    // keyword with and without alpha. The stored alpha value is not cleared, so it shows again
    // after a change to another type.
    toggle_enable(group_options, 4, type != type_bmp && type != type_jpeg && type != type_world);
}

// ---- Reactions ----------------------------------------------------------------------------------

void on_name(Control *c, int) {
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", field_text(c));
    // A nonzero result means that the name was refused. The last accepted name then goes back into
    // the field, and neither the working copy nor the undo copy changes.
    if (filename_check_and_warn(text, 1)) {
        QuietControls quiet;
        set_text(ui.name, d.work.name);
        return;
    }
    keep_for_undo();
    cut_characters(text, name_characters);
    std::snprintf(d.work.name, sizeof d.work.name, "%s", text);
}

void on_type(Control *button) {
    if (!button)
        return;
    ctl_unpress(button);
    if (!qt_available())
        status_error_msg(warning_no_quicktime);
    else if (!qt_vr_available())
        status_error_msg(warning_no_vr);
    // Works out the enabled flags again just before the list is shown, so that they match whether
    // QuickTime VR is available now and not when the dialog was opened.
    pano_dlg_alloc();
    const char *names[16];
    int enabled[16];
    int count = d.type_count < 16 ? d.type_count : 16;
    for (int i = 0; i < count; ++i) {
        names[i] = block_entry(block_types, i);
        enabled[i] = d.type_enabled[i];
    }
    int chosen = ctl_popup_list(window_number, popup_type_item, count, names, nullptr, enabled,
                                shown_type(d.work.output_type));
    if (chosen >= 0 && chosen < count && enabled[chosen])
        pano_dlg_type_choose(chosen);
}

void on_size_popup(Control *button) {
    if (!button)
        return;
    ctl_unpress(button);
    std::vector<const char *> names;
    for (int i = 0; i < d.size_count; ++i)
        names.push_back(block_entry(block_sizes, i));
    int chosen = ctl_popup_list(window_number, popup_size_item, (int)names.size(), names.data(), nullptr, nullptr,
                                matching_size(d.work.width, d.work.height));
    if (chosen >= 0)
        pano_dlg_size_preset(chosen);
}

void on_resolution(Control *button) {
    if (!button)
        return;
    ctl_unpress(button);
    std::vector<const char *> names;
    for (int i = 0; i < d.resolution_count; ++i)
        names.push_back(block_entry(block_resolutions, i));
    int chosen = ctl_popup_list(window_number, popup_resolution_item, (int)names.size(), names.data(), nullptr,
                                nullptr, d.work.resolution);
    if (chosen >= 0)
        pano_dlg_resolution_choose(chosen);
}

// Serves both side fields. Text that is not a number from 1 to 99999 is ignored and stays in the
// field until on_side_end shows the stored size again. With the ratio kept, the other side is
// derived and truncated: at aspect 2, width 801 gives 400.5, stored as 400. The aspect itself is
// not recomputed in that case, so rounding does not build up while digits are typed. Without the
// ratio, the new sides define the aspect that a later tick of the box will keep.
void on_side(Control *c, int) {
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", field_text(c));
    int v = 0;
    if (!str_to_int(text, &v) || v < 1 || v > largest_side)
        return;
    keep_for_undo();
    PanoRenderSettings &w = d.work;
    QuietControls quiet;
    if (c == ui.width) {
        w.width = v;
        if (d.keep_ratio)
            w.height = clamp_int((int)std::trunc(v / d.aspect), 1, largest_side);
        else
            d.aspect = (double)w.width / w.height;
    } else {
        w.height = v;
        if (d.keep_ratio)
            w.width = clamp_int((int)std::trunc(v * d.aspect), 1, largest_side);
        else
            d.aspect = (double)w.width / w.height;
    }
    // Only the opposite field is rewritten, which leaves the text being typed in this one alone.
    set_text(c == ui.width ? ui.height : ui.width, std::to_string(c == ui.width ? w.height : w.width).c_str());
    set_text(ui.size, block_entry(block_sizes, matching_size(w.width, w.height)));
}

void on_side_end(Control *, int) {
    if (!d.open)
        return;
    QuietControls quiet;
    show_sizes();
}

void on_option(int value, int on) {
    // The guard is set while QuietControls is active, so a toggle set by refresh is not taken for
    // a click.
    if (dialog_update_guard)
        return;
    keep_for_undo();
    PanoRenderSettings &w = d.work;
    switch (value) {
    // Zero stands for no antialiasing, so the level itself has to come back from level_shown. The
    // two depths have their own on and off flags and keep their value while off.
    case 0: w.antialiasing = on ? (d.level_shown >= 1 ? d.level_shown : 1) : 0; break;
    case 1:
        w.ray_tracing = on;
        if (on)
            w.reflection_depth = d.reflection_shown;
        break;
    case 2:
        w.transparency = on;
        if (on)
            w.refraction_depth = d.refraction_shown;
        break;
    case 3: w.shadows = on; break;
    case 4: w.alpha = on; break;
    case 5: w.render_all = on; break;
    case 6: d.keep_ratio = on; break;
    default: break;
    }
    refresh();
}

// Moves a level by one and keeps the setting and its shown value equal. A step out of the range
// only beeps and comes before keep_for_undo, so it does not use up the single undo level. For
// example, reflections at 6 refuse a step up.
void step(int *value, int *shown, int delta, int low, int high) {
    int next = *shown + delta;
    if (next < low || next > high) {
        ui_beep();
        return;
    }
    keep_for_undo();
    *value = *shown = next;
    refresh();
}

void on_step(Control *c) {
    PanoRenderSettings &w = d.work;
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
    d.work.folder_volume = volume;
    std::snprintf(d.work.folder, sizeof d.work.folder, "%s", path);
}

void on_double(Control *) {
    PanoRenderSettings &w = d.work;
    if (w.width >= double_below || w.height >= double_below) {
        ui_beep();
        return;
    }
    keep_for_undo();
    w.width *= 2;
    w.height *= 2;
    refresh();
}

void on_half(Control *) {
    PanoRenderSettings &w = d.work;
    if (w.width <= halve_above || w.height <= halve_above) {
        ui_beep();
        return;
    }
    keep_for_undo();
    w.width /= 2;
    w.height /= 2;
    refresh();
}

void on_ok(Control *) { pano_dlg_apply(); }
void on_cancel(Control *) { pano_dlg_cancel(); }
void on_render(Control *) { pano_dlg_render(); }
void on_later(Control *) { pano_dlg_render_later(); }
void on_spare(Control *) {}

// ---- Building -----------------------------------------------------------------------------------

Control *button(int item, void (*action)(Control *), bool on_press = false) {
    return itf_dialog_button(window_number, item, action, on_press);
}

Control *label(int item) { return itf_dialog_label(window_number, item); }

// A label whose text the dialog sets.
Control *value_label(int item) { return itf_dialog_label(window_number, item, ""); }

Control *field(int item, int limit, void (*change)(Control *, int), void (*end)(Control *, int)) {
    return itf_dialog_field(window_number, item, limit, change, end);
}

void build_controls() {
    ui = Controls{};
    ui.name = field(10, 0, on_name, nullptr);
    ui.type = button(20, on_type, true);
    ui.size = button(30, on_size_popup, true);
    ui.width = field(40, 6, on_side, on_side_end);
    ui.height = field(42, 6, on_side, on_side_end);
    ui.resolution = button(50, on_resolution, true);
    for (int k = 0; k < 6; ++k) {
        int message = -1;
        itf_item_value(window_number, 60 + 10 * k, &message);
        // Each option takes two window items, 60 and 61 for the first, 70 and 71 for the next,
        // while k is the value that on_option receives.
        toggle_create(group_options, k, window_number, 60 + 10 * k, 61 + 10 * k, message, callback_plain(on_option));
    }
    // Keep the ratio: the check box of item 150, which has no label of its own.
    toggle_create(group_options, 6, window_number, -1, 150, -1, callback_plain(on_option));
    ui.level_down = button(160, on_step);
    ui.level_up = button(161, on_step);
    ui.refl_down = button(162, on_step);
    ui.refl_up = button(163, on_step);
    ui.refr_down = button(164, on_step);
    ui.refr_up = button(165, on_step);
    ui.level_label = value_label(180);
    ui.refl_label = value_label(181);
    ui.refr_label = value_label(182);
    ui.folder = button(170, on_folder);
    ui.twice = button(171, on_double);
    ui.half = button(172, on_half);
    ui.render = button(120, on_render);
    ui.later = button(121, on_later);
    ui.spare = button(122, on_spare);
    ui.ok = button(130, on_ok);
    ui.cancel = button(140, on_cancel);
    for (int i = 0; i < 5; ++i)
        ui.statics[i] = label(static_items[i]);
    // can_render and the dialog struct must be set before this point, as pano_dlg_open does.
    // Queuing also needs a scene with faces, whereas rendering now does not.
    ctl_enable(ui.render, d.can_render);
    ctl_enable(ui.later, d.can_render && scene_has_faces());
}

int dialog_key(WindowRecord *, int key) {
    if (key == key_return) {
        pano_dlg_apply();
        return 1;
    }
    if (key == key_escape) {
        pano_dlg_cancel();
        return 1;
    }
    // Return, escape and slash are used up here. Other keys go on to key_sequence_hook, whose
    // result is passed back.
    if (key == key_slash) {
        ui_beep();
        return 1;
    }
    return key_sequence_hook(key);
}

void close_box(WindowRecord *) { pano_dlg_cancel(); }
// Closes without selecting a tool, unlike the close box, which goes through pano_dlg_cancel.
void close_for_reload(WindowRecord *) { pano_dlg_close(); }
void reopen(int n) {
    if (n == window_number)
        pano_dlg_open(1);
}

void focus_name() {
    ControlItem *item = ui.name ? ctl_item_by_index(ui.name, 0) : nullptr;
    if (!item)
        return;
    win_activate(itf_window_handle(window_number));
    ctl_text_begin_edit(ui.name, item, 0);
    ctl_text_select_all();
}

// The order matters: the values are settled first, then the name gets the extension of the settled
// type, and the undo copy is taken last, so an undo before any change alters nothing. Settling
// also keeps both sides at 8 or more, so the aspect never divides by zero.
void take_working_copy() {
    d.work = pano_render_settings;
    pano_dlg_settle(&d.work);
    pano_name_set_extension(d.work.name, d.work.output_type);
    d.undo_copy = d.work;
    d.level_shown = d.work.antialiasing > 0 ? d.work.antialiasing : 1;
    d.reflection_shown = d.work.reflection_depth;
    d.refraction_shown = d.work.refraction_depth;
    d.aspect = (double)d.work.width / d.work.height;
}

// The view camera and the current camera record, put back however the render ends.
class ViewKept {
  public:
    // The copy holds the whole camera, but the destructor puts back just the eye, view direction,
    // target, up vector, roll and field of view. Other camera members keep what the render left in
    // them.
    ViewKept() : view_(camera), current_(current_camera) {}
    ~ViewKept() {
        std::memcpy(camera.eye, view_.eye, sizeof camera.eye);
        std::memcpy(camera.view_direction, view_.view_direction, sizeof camera.view_direction);
        std::memcpy(camera.target, view_.target, sizeof camera.target);
        std::memcpy(camera.up, view_.up, sizeof camera.up);
        camera.roll = view_.roll;
        camera.field_of_view = view_.field_of_view;
        current_camera = current_;
    }
    ViewKept(const ViewKept &) = delete;
    ViewKept &operator=(const ViewKept &) = delete;

  private:
    decltype(camera) view_;
    CameraRecord *current_;
};
} // namespace

// ---- Interface ----------------------------------------------------------------------------------

void pano_dlg_alloc() {
    // The counts come from the message blocks, so the lists can grow or shrink without a change
    // here. Types 0 and 1 are never enabled, 6 and 7 need QuickTime VR, and the remaining entries
    // are enabled.
    d.size_count = block_count(block_sizes);
    d.resolution_count = block_count(block_resolutions);
    d.type_count = block_count(block_types);
    int vr = qt_vr_available();
    for (int i = 0; i < 16; ++i)
        d.type_enabled[i] = i >= 2 && !((i == type_vr_codec || i == type_vr_plain) && !vr);
}

// Brings settings from outside into the ranges that the controls can show and step through. The
// name is terminated first, because the calls after that read it as a string.
void pano_dlg_settle(PanoRenderSettings *s) {
    s->name[sizeof s->name - 1] = '\0';
    filename_strip_forbidden(s->name);
    cut_characters(s->name, name_characters);
    // Stripping can leave nothing, and "." and ".." name folders and not files, so these three
    // cases get the default name.
    if (!s->name[0] || !std::strcmp(s->name, ".") || !std::strcmp(s->name, ".."))
        std::snprintf(s->name, sizeof s->name, "%s", msg_text(message_default_name));
    s->folder[sizeof s->folder - 1] = '\0';
    s->output_type = shown_type(s->output_type);
    s->width = clamp_int(s->width, smallest_side, largest_side);
    s->height = clamp_int(s->height, smallest_side, largest_side);
    s->antialiasing = clamp_int(s->antialiasing, 0, 3);
    s->reflection_depth = clamp_int(s->reflection_depth, 1, 6);
    s->refraction_depth = clamp_int(s->refraction_depth, 1, 16);
    // A resolution outside the three choices becomes the middle one, 1, instead of the nearest end
    // as with the other numbers.
    if (s->resolution < 0 || s->resolution > 2)
        s->resolution = 1;
    for (std::int32_t *flag : {&s->ray_tracing, &s->transparency, &s->shadows, &s->alpha, &s->render_all})
        *flag = *flag != 0;
}

void pano_dlg_open(int can_render) {
    if (d.open) {
        current_panel_id = panel_dialog;
        return;
    }
    pano_dlg_alloc();
    // Has to be read before current_panel_id changes at the end of this function: it decides
    // whether closing returns to the panorama editor.
    d.from_editor = current_panel_id == panel_editor;
    if (d.from_editor) {
        d.editor_aspect = pano_editor_window_aspect();
        menu_check(tool_editor, 1);
    } else if (current_panel_id != panel_dialog && current_panel_id != 0) {
        panel_close();
    }
    browser_freeze();
    qt_frame_buffer_from_image(panel_dialog);
    // When the window cannot be opened, the frame buffer and the frozen browser are released in
    // reverse order, and open stays 0, so the other entry points that test it do nothing.
    if (!itf_window_open(window_number, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, reopen)) {
        qt_frame_buffer_release();
        browser_thaw();
        d.from_editor = 0;
        return;
    }
    itf_window_set_callback(window_number, dialog_key);
    // Set before the first refresh, which returns at once while open is 0. The working copy must
    // also exist before the controls are built and shown.
    d.open = 1;
    d.can_render = can_render;
    d.keep_ratio = 1;
    take_working_copy();
    build_controls();
    refresh();
    focus_name();
    current_panel_id = panel_dialog;
}

void pano_dlg_close() {
    if (!d.open)
        return;
    // Cleared before the controls are destroyed, so that a reaction arriving during the teardown
    // finds the dialog closed in refresh and on_side_end. A second call also returns at the test
    // above.
    d.open = 0;
    toggle_delete(group_options, -1);
    ctl_set_default_colour(itf_window_colour(window_number));
    Control **all[] = {&ui.name,       &ui.type,       &ui.size,        &ui.width,      &ui.height,
                       &ui.resolution, &ui.level_down, &ui.level_up,    &ui.refl_down,  &ui.refl_up,
                       &ui.refr_down,  &ui.refr_up,    &ui.level_label, &ui.refl_label, &ui.refr_label,
                       &ui.folder,     &ui.twice,      &ui.half,        &ui.ok,         &ui.cancel,
                       &ui.render,     &ui.later,      &ui.spare};
    for (Control **c : all)
        if (*c)
            ctl_destroy(*c);
    for (Control *&c : ui.statics)
        if (c)
            ctl_destroy(c);
    ui = Controls{};
    qt_frame_buffer_release();
    itf_window_close(window_number);
    if (d.from_editor) {
        d.from_editor = 0;
        current_panel_id = panel_editor;
        // Back over the editor, the editor panel stays only if its tool is still the current one.
        // The view is entered again when the editor window's aspect differs from the one noted at
        // opening.
        if (tool_current() != tool_editor)
            panel_close();
        else if (pano_editor_window_aspect() != d.editor_aspect)
            pano_quickview_reenter();
    } else {
        current_panel_id = 0;
    }
    browser_thaw();
}

void pano_dlg_refresh() {
    if (!d.open)
        return;
    // An exchange and not a plain restore, so a second call brings the undone change back.
    PanoRenderSettings taken = d.undo_copy;
    d.undo_copy = d.work;
    d.work = taken;
    refresh();
}

void pano_dlg_type_choose(int index) {
    keep_for_undo();
    PanoRenderSettings &w = d.work;
    // Entry 0 is stored as type 1; both have the same row in the output table.
    int type = index == 0 ? 1 : index;
    if (index == type_vr_codec) {
        MovieCodecSettings s{(std::uint32_t)w.codec, w.spatial_quality, w.depth, 0, 25.0, 0};
        if (movie_codec_window_run_qt(movie_codec_image, &s)) {
            w.codec = (std::int32_t)s.code;
            w.depth = s.depth;
            w.spatial_quality = s.quality;
        } else {
            // Leaving the codec window without accepting still chooses a movie, but type 7 in
            // place of 6, and the codec, depth and quality stay as they were.
            type = type_vr_plain;
        }
    }
    w.output_type = type;
    pano_name_set_extension(w.name, type);
    refresh();
}

// Entries that are not two numbers (the last, "Other") change nothing.
void pano_dlg_size_preset(int index) {
    int w = 0, h = 0;
    if (!parse_two_ints(block_entry(block_sizes, index), &w, &h) || w < 1 || h < 1 || w > largest_side ||
        h > largest_side) {
        // The last entry is meant to hold no size, so picking it is silent. Any other entry that
        // does not parse, or lies outside 1 to 99999, beeps.
        if (index != d.size_count - 1)
            ui_beep();
        return;
    }
    keep_for_undo();
    d.work.width = w;
    d.work.height = h;
    d.aspect = (double)w / h;
    // A preset also switches the kept ratio on, so a side typed next follows the preset's
    // proportions.
    d.keep_ratio = 1;
    refresh();
}

void pano_dlg_resolution_choose(int index) {
    if (index < 0 || index > 2)
        return;
    keep_for_undo();
    d.work.resolution = index;
    refresh();
}

void pano_dlg_apply() {
    if (!d.open)
        return;
    PanoRenderSettings &w = d.work;
    // While typing, a side may be as small as 1, so the lower limit of 8 is enforced here before
    // the values are stored.
    if (w.width < smallest_side)
        w.width = smallest_side;
    if (w.height < smallest_side)
        w.height = smallest_side;
    bool size_changed = false, ratio_changed = false;
    // g refers to the live settings, so both comparisons must be made before the assignment below;
    // after it they would find no difference.
    const PanoRenderSettings &g = pano_render_settings;
    if (pano_render_mode.camera && camera_table.current == pano_render_mode.camera) {
        size_changed = w.width != g.width || w.height != g.height;
        // Cross products compare the ratios without dividing: 800 by 400 against 400 by 200 gives
        // 800 * 200 = 160000 and 400 * 400 = 160000, so the size has changed but the ratio has
        // not.
        ratio_changed = (double)w.width * g.height != (double)w.height * g.width;
    }
    pano_render_settings = w;
    scene_set_modified();
    if (d.from_editor) {
        // The editor tool is selected before closing because pano_dlg_close closes the panel when
        // another tool is current.
        tool_select(tool_editor);
        pano_dlg_close();
        pano_update_temp_view();
        pano_quickview_reenter(); // a new window size: the still settings' size is not the editor's
        return;
    }
    tool_default();
    pano_dlg_close();
    // A new ratio goes through preview_size_from_mode. A new size with the same ratio needs just
    // the backdrop and the preview's background renewed. Both flags stay false unless the panorama
    // camera is the current one.
    if (ratio_changed) {
        preview_size_from_mode(1, 1);
    } else if (size_changed) {
        backdrop_prepare_render();
        preview_invalidate_mask(preview_background_mask);
    }
}

void pano_dlg_render() {
    if (!d.open)
        return;
    // This stores the settings and closes the window, so from here on the values are read from
    // pano_render_settings and no control may be touched.
    pano_dlg_apply();
    batch_forget_running_name();
    pano_driver_state_reset();
    render_set_wait_after(1);
    // Declared after the dialog has closed and before the render starts, so it captures the view
    // that the user returns to when this function ends.
    ViewKept kept;
    render_panorama(pano_render_settings.render_all, 0, 0);
}

void pano_dlg_render_later() {
    if (!d.open)
        return;
    // Applied before queuing, so that the values shown in the dialog are the stored settings when
    // the job is made.
    pano_dlg_apply();
    batch_render_later_pano();
}

void pano_dlg_cancel() {
    // The working copy is simply abandoned. As in pano_dlg_apply, the tool is selected first,
    // since closing looks at the current tool.
    if (d.from_editor) {
        tool_select(tool_editor);
        pano_dlg_close();
        return;
    }
    tool_default();
    pano_dlg_close();
}
