// The render settings dialog base (see ui_render.h). State: the three shared text lists and the
// live dialogs (in construction order), which the window callbacks and the panel routing search.
#include "jobs/ui_render.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "app/control_draw.h"
#include "app/control_items.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/text_edit.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/strings.h"
#include "imagefiles/movie_codec_window.h"
#include "imagefiles/qt_movie.h"
#include "jobs/parallel_view.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "jobs/ui_controls.h"
#include "jobs/ui_render_heliodon.h"
#include "library/browser.h"
#include "preview/preview_keys.h"
#include "render/camera.h"

// All dialogs of this base use this one group number, so deleting it removes the toggles of
// whichever dialog is open. Members 0 to 2 double as depth groups (antialiasing, ray tracing,
// transparency); 3 is shadows, 4 the alpha channel and 5 the locked proportions.
constexpr int toggle_group = 7000;
constexpr int object_view_toggles = 9000; // the object-view dialog's own group
constexpr int command_panel_undo = 20;
constexpr int panel_heliodon = 32, panel_object_render = 39, panel_parallel_render = 43;
constexpr int panel_object_editor = 38, panel_parallel_editor = 42;
constexpr int tool_object_editor = 38, tool_parallel_editor = 35;
constexpr int item_name = 10, item_format = 20, item_size = 30, item_width = 40, item_height = 42;
constexpr int item_ok = 130, item_render = 120, item_later = 121, item_close = 140, item_folder = 170;
constexpr int item_double = 171, item_halve = 172, item_proportions = 110, item_popup = 1000;
constexpr int label_items[5] = {11, 21, 31, 41, 51};
// Two buttons per depth group, in the order of depth_limits: an even index steps down, an odd one
// steps up.
constexpr int depth_button_items[6] = {160, 161, 162, 163, 164, 165};
constexpr int depth_text_items[3] = {180, 181, 182};
constexpr int depth_limits[3] = {3, 6, 16}; // antialiasing level, reflections, refractions
constexpr int name_characters = 26, size_characters = 5;
// Tested against the size before the step, so 8191 still doubles to 16382 and 17 still halves to
// 8.
constexpr int size_double_limit = 8192, size_halve_limit = 16;
constexpr int warning_no_movies = 22;
constexpr int message_folder_title = 350, message_folder_prompt = 347;
constexpr int format_bmp = 4, format_jpeg = 5;
constexpr int key_return = 13, key_escape = 27;

static struct {
    const char **depth_names[3]; // blocks 12, 13, 14
    std::vector<UIRender *> dialogs;
} ui_render;

void ui_render_set_messages_1(const char **texts) { ui_render.depth_names[0] = texts; }
void ui_render_set_messages_2(const char **texts) { ui_render.depth_names[1] = texts; }
void ui_render_set_messages_3(const char **texts) { ui_render.depth_names[2] = texts; }

// Values count from 1: value 1 gives the first text. The walk stops at the list's null end, so 0,
// a value past the end, an unknown group or a list not yet set gives an empty string.
const char *ui_render_depth_name(int group, int value) {
    const char **list = group >= 0 && group < 3 ? ui_render.depth_names[group] : nullptr;
    for (int i = 0; list && list[i]; ++i)
        if (i == value - 1)
            return list[i];
    return "";
}

static int alpha_allowed(int format) { return format != format_bmp && format != format_jpeg; }

static void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text, CTL_NEVER);
}

// Hands out the item's own text, not a copy; both users copy or parse it at once. A missing
// control or item reads as empty.
static const char *field_text(Control *c) {
    ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
    return item ? item->text : "";
}

// Empty or unreadable text counts as 0, which the size code takes as "no size given".
static int field_int(Control *c) {
    char text[CTL_ITEM_TEXT_SIZE];
    str_copy_bounded(text, field_text(c), sizeof text);
    int v = 0;
    return str_to_int(text, &v) ? v : 0;
}

// ---- life ----

UIRender::UIRender(int window_number, int panel) : window(window_number), panel_id(panel) {
    ui_render.dialogs.push_back(this);
}

// Leaving the list matters: the window callbacks and the panel routing walk it and would otherwise
// reach a destroyed dialog.
UIRender::~UIRender() {
    delete undo_copy;
    auto &all = ui_render.dialogs;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
}

// Has to run before enter, which does nothing while undo_copy is null. The text lists end with a
// null pointer, and a null list counts as empty. A second call recounts them and replaces the undo
// copy.
void UIRender::init() {
    size_count = 0;
    while (size_texts && size_texts[size_count])
        ++size_count;
    format_count = 0;
    while (format_texts && format_texts[format_count])
        ++format_count;
    format_enabled.assign((std::size_t)format_count, 1);
    // Comes after the counts and the enabled flags are set, so what it changes in them is not
    // overwritten.
    prepare_lists();
    delete undo_copy;
    undo_copy = new_parameter();
}

void UIRender::enter(RenderingParameter &parameter) {
    if (!undo_copy)
        return;
    if (window_open_) {
        ui_beep();
        return;
    }
    menu_enable(command_panel_undo, 0);
    // Taken before current_panel_id is set to this dialog's panel, or the way back would be lost.
    set_return_panel(current_panel_id);
    entered_freeze_ = 0;
    // With no panel to go back to, the browser is frozen here. entered_freeze_ records this, so
    // that the failure path below and ui_render_close thaw just this freeze.
    if (return_panel < 0) {
        browser_freeze();
        entered_freeze_ = 1;
        panel_close();
    }
    ui_render_codec_preview_make();
    open();
    if (!window_open_) {
        // The window is described nowhere: nothing of the dialog stays behind.
        ui_render_codec_preview_free();
        if (entered_freeze_)
            browser_thaw();
        entered_freeze_ = 0;
        ui_beep();
        return;
    }
    // Set only once the window is open, so a failed open does not make this panel current.
    current_panel_id = panel_id;
    scene_modified_suspend();
    // Remembers that one resume is owed. apply or close, whichever comes first, pays it and clears
    // the flag, so the suspend is not undone twice.
    marking_suspended_ = 1;
    parameter_to_dialog(parameter);
    // The field is null when the common controls could not be built. Otherwise editing starts with
    // the whole name selected, so typing replaces it.
    if (ControlItem *item = name_field ? ctl_item_by_index(name_field, 0) : nullptr) {
        win_activate(itf_window_handle(window));
        ctl_text_begin_edit(name_field, item, 0);
        ctl_text_select_all();
    }
}

// ---- the window ----

UIRender *ui_render_of_window(int n) {
    for (UIRender *d : ui_render.dialogs)
        if (d->window == n && d->is_open())
            return d;
    return nullptr;
}

// The window callbacks get just the record, so the dialog is found by comparing it with the record
// of each open dialog's window.
static UIRender *dialog_of_record(WindowRecord *record) {
    for (UIRender *d : ui_render.dialogs)
        if (d->is_open() && itf_window_handle(d->window) == record)
            return d;
    return nullptr;
}

static void window_closing(WindowRecord *record) {
    if (UIRender *d = dialog_of_record(record))
        ui_render_return(d);
}

// Return writes the settings and leaves; Escape leaves without writing. Both give 1; other keys go
// on to the general key hook.
static int window_key(WindowRecord *record, int key) {
    UIRender *d = dialog_of_record(record);
    if (!d)
        return key_sequence_hook(key);
    if (key == key_return) {
        d->apply();
        return 1;
    }
    if (key == key_escape) {
        ui_render_return(d);
        return 1;
    }
    return key_sequence_hook(key);
}

// When the window can't be opened, window_open_ stays 0, which is how enter learns of the failure.
void UIRender::open() {
    if (!itf_window_open(window, itf_window_draw_callback, window_closing, window_closing, nullptr, nullptr,
                         itf_window_moved_callback, nullptr))
        return;
    window_open_ = 1;
    itf_window_set_callback(window, window_key);
    try {
        build_common_controls();
    } catch (const std::runtime_error &) {
        // A window described without every common item stays open, without controls.
        destroy_common_controls();
        // Toggles belong to the group, not to the control members, so those made before the
        // exception have to be deleted separately.
        toggle_delete(toggle_group, -1);
    }
}

// toggle_create gets item numbers, not a control, so the items are checked beforehand and a
// missing one ends the build through the exception that open catches.
static void require_item(int window, int item) {
    int w = 0, h = 0;
    if (!itf_item_size(window, item, &w, &h))
        throw std::runtime_error("itf error");
}

// Controls go straight into their members, so when a later item throws, destroy_common_controls
// can find those already built.
void UIRender::build_common_controls() {
    for (int k = 0; k < 5; ++k)
        labels[k] = itf_control_create_or_throw(window, label_items[k], CTL_LABEL, nullptr);
    name_field = itf_text_field_create(window, item_name, 1, name_characters + 1, 0,
                                       callback_method(this, &UIRender::on_name));
    // The undo is saved on the press, before typing starts, because on_name then overwrites the
    // stored name.
    ctl_on_press(name_field, callback_method(this, &UIRender::on_name_press));
    format_list = itf_text_field_create(window, item_format, 1, 0, 0, ControlIndexCallback{});
    // The format and size lists are text fields that can't be typed in; a press opens a popup
    // instead.
    ctl_set_item_editable(format_list, 0, 0);
    ctl_on_press(format_list, callback_method(this, &UIRender::on_format));
    size_list = itf_text_field_create(window, item_size, 1, 0, 0, ControlIndexCallback{});
    ctl_set_item_editable(size_list, 0, 0);
    ctl_on_press(size_list, callback_method(this, &UIRender::on_size_popup));
    width_field = itf_text_field_create(window, item_width, 1, size_characters + 1, CTL_ITEM_NUMERIC,
                                        callback_method(this, &UIRender::on_width));
    height_field = itf_text_field_create(window, item_height, 1, size_characters + 1, CTL_ITEM_NUMERIC,
                                         callback_method(this, &UIRender::on_height));
    ctl_on_press(width_field, callback_method(this, &UIRender::on_size_press));
    ctl_on_press(height_field, callback_method(this, &UIRender::on_size_press));
    // The action receives the pressed control, which lets the six depth buttons share on_step.
    auto make_button = [&](int item, void (UIRender::*action)(Control *)) {
        Control *c = itf_control_create_or_throw(window, item, CTL_PUSH_BUTTON, nullptr);
        ctl_set_release_on_up(c, 1);
        ctl_set_text_over_image(c, 1);
        ctl_on_action(c, callback_method(this, action));
        return c;
    };
    double_button = make_button(item_double, &UIRender::on_double);
    halve_button = make_button(item_halve, &UIRender::on_halve);
    // Toggle k takes two neighbouring items: k = 2 uses 80 and 81. The value of the second is
    // passed on as the message number, and -1 stays if the item has none.
    for (int k = 0; k < 5; ++k) {
        require_item(window, 60 + 10 * k);
        require_item(window, 61 + 10 * k);
        int message = -1;
        itf_item_value(window, 61 + 10 * k, &message);
        toggle_create(toggle_group, k, window, 61 + 10 * k, 60 + 10 * k, message,
                      callback_method(this, &UIRender::on_toggle));
    }
    require_item(window, item_proportions);
    toggle_create(toggle_group, 5, window, -1, item_proportions, -1, callback_method(this, &UIRender::on_toggle));
    ok_button = make_button(item_ok, &UIRender::on_ok);
    render_button = make_button(item_render, &UIRender::on_render);
    // Dialogs that can't queue keep no later button; the null tests in destroy_common_controls
    // allow for that.
    if (can_queue)
        later_button = make_button(item_later, &UIRender::on_later);
    close_button = make_button(item_close, &UIRender::on_close);
    folder_button = make_button(item_folder, &UIRender::on_folder);
    for (int k = 0; k < 6; ++k)
        depth_buttons[k] = make_button(depth_button_items[k], &UIRender::on_step);
    for (int k = 0; k < 3; ++k)
        depth_texts[k] = itf_control_create_or_throw(window, depth_text_items[k], CTL_LABEL, "");
}

void UIRender::destroy_common_controls() {
    // Erasing is off while the controls go, then gets its former value back rather than a fixed 1,
    // so a caller that had turned it off finds it still off.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    Control **all[] = {&name_field,   &format_list,   &size_list,     &width_field,   &height_field,
                       &double_button, &halve_button, &ok_button,     &render_button, &later_button,
                       &close_button, &folder_button};
    for (Control **c : all)
        if (*c)
            ctl_destroy(*c);
    for (Control *&c : labels)
        if (c)
            ctl_destroy(c);
    for (Control *&c : depth_buttons)
        if (c)
            ctl_destroy(c);
    for (Control *&c : depth_texts)
        if (c)
            ctl_destroy(c);
    ctl_erase_enabled = erase;
}

// Writes nothing to the parameter: edits are lost unless apply ran first. It also leaves
// current_panel_id and return_panel alone, which are the business of ui_render_return and
// ui_render_close. Toggles and controls go before the window that holds them.
void UIRender::close() {
    menu_enable(command_panel_undo, 0);
    if (marking_suspended_) {
        scene_modified_resume();
        marking_suspended_ = 0;
    }
    toggle_delete(toggle_group, -1);
    destroy_common_controls();
    if (window_open_)
        itf_window_close(window);
    window_open_ = 0;
    ui_render_codec_preview_free();
}

// ---- dialog and parameter ----

void UIRender::show_depth(int group) {
    // The toggle with the group's own number governs it, so it must be set before this call. While
    // it is off, both step buttons are disabled and the text is hidden, but the stored level
    // stays.
    int on = toggle_is_on(toggle_group, group);
    for (int k = 0; k < 2; ++k)
        if (Control *c = depth_buttons[2 * group + k])
            ctl_enable(c, on);
    if (Control *text = depth_texts[group]) {
        // Group 1, switched by ray tracing, shows the reflections; group 2, switched by
        // transparency, shows the refractions.
        int value = group == 0 ? aa_level : group == 1 ? reflection_steps : refraction_steps;
        set_text(text, on ? ui_render_depth_name(group, value) : "");
        ctl_show(text, on);
        ctl_redraw(text);
    }
}

void UIRender::parameter_to_dialog(const RenderingParameter &p) {
    char output[32] = {};
    char path[256] = {};
    p.get_output(output, &folder.volume, path);
    str_copy_bounded(name, output, sizeof name);
    str_copy_bounded(folder.path, path, sizeof folder.path);
    set_text(name_field, name);
    format_index = item_of_format(p.format());
    if (format_index >= 0 && format_index < format_count)
        set_text(format_list, format_texts[format_index]);
    // Needs the new format_index, so it comes after it. The extension may change the name, hence
    // the second write to the field.
    parameter_name_set_extension(name, format_of_item(format_index), sizeof name);
    set_text(name_field, name);
    set_size_fields(p.width(), p.height());
    // Kept as a fraction for the locked proportions: 1280 by 1024 gives 1.25. A height of 0 would
    // divide by zero, so it gives 1.0.
    aspect = p.height() > 0 ? (double)p.width() / p.height() : 1.0;
    // A stored 0 means antialiasing is off. The level then starts at 1, so switching the toggle on
    // gives a valid step.
    aa_level = p.antialiasing() ? p.antialiasing() : 1;
    refraction_steps = p.refraction_depth();
    reflection_steps = p.reflection_depth();
    toggle_set(toggle_group, 0, p.antialiasing() != 0, 0);
    toggle_set(toggle_group, 1, p.ray_tracing() != 0, 0);
    toggle_set(toggle_group, 2, p.transparency() != 0, 0);
    toggle_set(toggle_group, 3, p.shadows() != 0, 0);
    // show_depth reads toggles 0 to 2 and the three levels, so these are set first.
    for (int group = 0; group < 3; ++group)
        show_depth(group);
    toggle_enable(toggle_group, 4, alpha_allowed(format_of_item(format_index)));
    alpha = p.alpha_channel();
    toggle_set(toggle_group, 4, alpha != 0, 0);
    p.codec(&codec_type, &codec_quality, &codec_depth);
    // The proportions lock is not part of the parameter; it lives in the dialog, and undo relies
    // on keep_proportions being shown here.
    toggle_set(toggle_group, 5, keep_proportions != 0, 0);
}

// Reads the controls and members without changing them, so save_undo and undo can use it to take a
// snapshot.
void UIRender::dialog_to_parameter(RenderingParameter &p) {
    int w = field_int(width_field), h = field_int(height_field);
    // An empty or zero field leaves the size the parameter already had.
    if (w > 0)
        p.set_width(w);
    if (h > 0)
        p.set_height(h);
    p.set_format(format_of_item(format_index));
    // Off is stored as 0, so the antialiasing level is not kept in the parameter, whereas the
    // reflection and refraction depths below are stored even when their toggles are off.
    p.set_antialiasing(toggle_is_on(toggle_group, 0) ? aa_level : 0);
    p.set_reflection_depth(reflection_steps);
    p.set_refraction_depth(refraction_steps);
    p.set_ray_tracing(toggle_is_on(toggle_group, 1));
    p.set_transparency(toggle_is_on(toggle_group, 2));
    p.set_shadows(toggle_is_on(toggle_group, 3));
    p.set_alpha_channel(toggle_is_on(toggle_group, 4));
    p.set_output(name, folder.volume, folder.path);
    p.set_codec(codec_type, codec_quality, codec_depth);
}

// The parameter is looked up through current_panel_id, so this must happen before ui_render_return
// changes the panel. Marking resumes before the write, so the change is no longer made under the
// suspension. The old size is noted first because size_changed needs both.
void UIRender::apply() {
    RenderingParameter *global = ui_render_current_parameter();
    if (marking_suspended_) {
        scene_modified_resume();
        marking_suspended_ = 0;
    }
    if (!global)
        return;
    int old_width = global->width(), old_height = global->height();
    dialog_to_parameter(*global);
    keep_proportions = toggle_is_on(toggle_group, 5);
    ui_render_return(this);
    size_changed(global->width(), global->height(), old_width, old_height);
}

// Handlers call this before they change anything. There is one level: a new snapshot replaces the
// last.
void UIRender::save_undo() {
    menu_enable(command_panel_undo, 1);
    if (undo_copy)
        dialog_to_parameter(*undo_copy);
    // The lock has no place in the parameter, so keep_proportions acts as its undo value, while
    // the toggle holds the present state.
    keep_proportions = toggle_is_on(toggle_group, 5);
}

// Swaps the dialog with the undo copy, so a second undo is a redo: with width 640 shown and 320
// saved, the first call shows 320 and saves 640, the next one reverses that.
void UIRender::undo() {
    if (!undo_copy)
        return;
    RenderingParameter *shown = new_parameter();
    dialog_to_parameter(*shown);
    // Read before parameter_to_dialog sets the toggle from keep_proportions; afterwards it becomes
    // the value the next undo returns to.
    int proportions = toggle_is_on(toggle_group, 5);
    parameter_to_dialog(*undo_copy);
    copy_parameter(*undo_copy, *shown);
    keep_proportions = proportions;
    delete shown;
}

// ---- the format ----

void UIRender::choose_format(Control *control) {
    if (control)
        ctl_unpress(control);
    save_undo();
    // Just a warning: the popup still opens.
    if (!qt_available())
        status_error_msg(warning_no_movies);
    std::vector<int> enabled(format_enabled.begin(), format_enabled.end());
    int choice = ctl_popup_list(window, item_popup, format_count, format_texts, nullptr,
                                enabled.empty() ? nullptr : enabled.data(), format_index);
    // Gets the raw result, which may be negative, out of range or the format already shown, as the
    // tests come after it.
    adjust_format_choice(choice);
    if (choice < 0 || choice >= format_count || choice == format_index)
        return;
    format_index = choice;
    set_text(format_list, format_texts[choice]);
    int code = format_of_item(choice);
    parameter_name_set_extension(name, code, sizeof name);
    set_text(name_field, name);
    if (ControlItem *item = name_field ? ctl_item_by_index(name_field, 0) : nullptr) {
        ctl_text_begin_edit(name_field, item, 0);
        ctl_text_select_all();
    }
    toggle_enable(toggle_group, 4, alpha_allowed(code));
    // alpha itself is not cleared when the format rules the channel out, so the last choice is
    // there again when a format that allows it is picked.
    toggle_set(toggle_group, 4, alpha != 0, 0);
}

void UIRender::on_format(Control *control) { choose_format(control); }

// ---- the size ----

void UIRender::set_size_fields(int width, int height) {
    // The last list entry stands for a size that matches no other, so the search leaves it out.
    // Sizes of 0 or less keep the fields as they are but show that entry; an empty list gives -1
    // and shows nothing.
    int shown = size_count - 1;
    if (width > 0 && height > 0) {
        set_text(width_field, std::to_string(width).c_str());
        set_text(height_field, std::to_string(height).c_str());
        for (int i = 0; i + 1 < size_count; ++i) {
            int w = 0, h = 0;
            if (parse_two_ints(size_texts[i], &w, &h) && w == width && h == height) {
                shown = i;
                break;
            }
        }
    }
    if (shown >= 0) {
        size_index = shown;
        set_text(size_list, size_texts[shown]);
    }
}

void UIRender::read_size(int *width, int *height) const {
    *width = field_int(width_field);
    *height = field_int(height_field);
}

// With the lock on, the height follows, cut to a whole number: at an aspect of 1.25 a width of 640
// gives 512, and 641 also gives 512. aspect is not recomputed from the cut result, so repeated
// edits don't drift. With the lock off, the typed size sets a new aspect.
void UIRender::on_width(Control *, int) {
    int w = 0, h = 0;
    read_size(&w, &h);
    if (w > 0 && toggle_is_on(toggle_group, 5))
        h = (int)(w / aspect);
    else if (!toggle_is_on(toggle_group, 5) && h > 0)
        aspect = (double)w / h;
    set_size_fields(w, h);
}

// The reverse of on_width: at an aspect of 1.25 a height of 512 gives a width of 640.
void UIRender::on_height(Control *, int) {
    int w = 0, h = 0;
    read_size(&w, &h);
    if (h > 0 && toggle_is_on(toggle_group, 5))
        w = (int)(h * aspect);
    else if (!toggle_is_on(toggle_group, 5) && h > 0)
        aspect = (double)w / h;
    set_size_fields(w, h);
}

void UIRender::on_size_popup(Control *control) {
    if (control)
        ctl_unpress(control);
    int w = 0, h = 0;
    read_size(&w, &h);
    save_undo();
    int choice = ctl_popup_list(window, item_popup, size_count, size_texts, nullptr, nullptr, size_index);
    if (choice < 0 || choice >= size_count || choice == size_index)
        return;
    // An entry with two positive numbers is a fixed size: it sets the fields and the aspect and
    // turns the lock on.
    if (parse_two_ints(size_texts[choice], &w, &h) && w > 0 && h > 0) {
        aspect = (double)w / h;
        set_size_fields(w, h);
        toggle_set(toggle_group, 5, 1, 0);
        return;
    }
    // An entry without such numbers means a free size: the lock goes off and editing starts in the
    // width field.
    size_index = choice;
    set_text(size_list, size_texts[choice]);
    toggle_set(toggle_group, 5, 0, 0);
    if (ControlItem *item = width_field ? ctl_item_by_index(width_field, 0) : nullptr) {
        ctl_text_begin_edit(width_field, item, 0);
        ctl_text_select_all();
    }
}

void UIRender::on_double(Control *) {
    save_undo();
    int w = 0, h = 0;
    read_size(&w, &h);
    // One side at the limit is enough to refuse, so the two sides are scaled together or not at
    // all, and aspect needs no update.
    if (w >= size_double_limit || h >= size_double_limit) {
        ui_beep();
        return;
    }
    set_size_fields(w * 2, h * 2);
}

void UIRender::on_halve(Control *) {
    save_undo();
    int w = 0, h = 0;
    read_size(&w, &h);
    if (w <= size_halve_limit || h <= size_halve_limit) {
        ui_beep();
        return;
    }
    // Odd sizes lose the half: 641 becomes 320. aspect keeps the ratio from before the cut.
    set_size_fields(w / 2, h / 2);
}

// ---- toggles, steps, name, folder, buttons ----

void UIRender::on_toggle(int value, int on) {
    // The toggle has already changed when this runs, so the snapshot holds the new state and the
    // switch below puts the old one back. Turning antialiasing on at level 2 saves 2, which is
    // then corrected to 0.
    save_undo();
    // The undo copy takes the state before the click.
    if (undo_copy) {
        switch (value) {
        case 0: undo_copy->set_antialiasing(on ? 0 : aa_level); break;
        case 1: undo_copy->set_ray_tracing(!on); break;
        case 2: undo_copy->set_transparency(!on); break;
        case 3: undo_copy->set_shadows(!on); break;
        case 4: undo_copy->set_alpha_channel(!on); break;
        case 5: keep_proportions = !on; break;
        default: break;
        }
    }
    if (value >= 0 && value <= 2)
        show_depth(value);
    // Follows clicks alone; a change of format reads it but doesn't write it.
    if (value == 4)
        alpha = on;
}

void UIRender::on_step(Control *control) {
    save_undo();
    for (int k = 0; k < 6; ++k) {
        if (control != depth_buttons[k])
            continue;
        int group = k / 2;
        int *value = group == 0 ? &aa_level : group == 1 ? &reflection_steps : &refraction_steps;
        // Button 3, for example, is group 1 and odd, so it raises the reflections by one.
        int next = *value + (k % 2 ? 1 : -1);
        // The lowest level is 1, since off is the toggle's task. A step past either end beeps and
        // leaves the level unchanged.
        if (next < 1 || next > depth_limits[group]) {
            ui_beep();
            return;
        }
        *value = next;
        show_depth(group);
        return;
    }
}

void UIRender::on_name(Control *control, int) { str_copy_bounded(name, field_text(control), sizeof name); }
void UIRender::on_name_press(Control *) { save_undo(); }
void UIRender::on_size_press(Control *) { save_undo(); }

// The undo is saved after the choice, so a cancelled chooser leaves both the undo copy and the
// folder untouched.
void UIRender::on_folder(Control *) {
    int volume = 0;
    char path[256] = {};
    if (!dirs_choose_folder(&volume, path, message_folder_title, message_folder_prompt))
        return;
    save_undo();
    folder.volume = volume;
    str_copy_bounded(folder.path, path, sizeof folder.path);
}

void UIRender::on_ok(Control *) { apply(); }
void UIRender::on_render(Control *) {
    apply();
    // apply has already written the settings and left the dialog, so the render uses the new
    // parameter. The camera state is kept for this one render.
    camera_state_keep(1);
    render_now();
    camera_state_keep(0);
}
void UIRender::on_later(Control *) {
    // The settings must be in the parameter before the job is queued.
    apply();
    queue_job();
}
void UIRender::on_close(Control *) { ui_render_return(this); }

// ---- routing ----

// The open dialog of the panel, else the first made for it.
static UIRender *dialog_of_panel(int id) {
    UIRender *first = nullptr;
    for (UIRender *d : ui_render.dialogs) {
        if (d->panel_id != id)
            continue;
        if (d->is_open())
            return d;
        if (!first)
            first = d;
    }
    return first;
}

// Gives null unless a render panel is current. For the parallel views, the set's own dialog takes
// precedence over a search of the list.
UIRender *ui_render_current() {
    int id = current_panel_id;
    if (id != panel_heliodon && id != panel_object_render && id != panel_parallel_render)
        return nullptr;
    if (id == panel_parallel_render && parallel_view_set_render_dialog())
        return parallel_view_set_render_dialog();
    return dialog_of_panel(id);
}

// Returns the live object that belongs to the current panel, not a copy, so writes take effect at
// once. The caller must not delete it.
RenderingParameter *ui_render_current_parameter() {
    switch (current_panel_id) {
    case panel_heliodon: return &heliodon_parameter;
    case panel_object_render: return &view_object_parameter;
    case panel_parallel_render: return &parallel_view_set_parameter();
    default: return nullptr;
    }
}

// Changes the number alone; no panel or dialog is opened or closed.
void ui_render_set_current_panel(int id) { current_panel_id = id; }

// Leaves without writing the settings; apply writes them before it calls this. Coming from an
// editor, the tool is selected first and the panel number is set last, so it ends as the editor's
// whatever the tool change left there.
void ui_render_return(UIRender *dialog) {
    if (!dialog)
        return;
    int back = dialog->return_panel;
    if (back == panel_object_editor) {
        tool_select(tool_object_editor);
        dialog->close();
    } else if (back == panel_parallel_editor) {
        tool_select(tool_parallel_editor); // closes the dialog and opens the editor again
        // The dialog may already be closed by now; close guards the marking and the window with
        // flags, so neither is released twice.
        dialog->close();
    } else {
        tool_default();
        if (dialog->is_open()) // the panel was not the dialog's: it still goes
            ui_render_close(dialog->panel_id);
        return;
    }
    current_panel_id = back;
    dialog->return_panel = -1;
}

void ui_render_close(int id) {
    UIRender *dialog = nullptr;
    switch (id) {
    case panel_heliodon:
    case panel_object_render:
        dialog = dialog_of_panel(id);
        if (id == panel_object_render)
            toggle_delete(object_view_toggles, -1);
        else
            ui_render_heliodon_dialog()->close_own_controls(); // its own toggles and controls first
        break;
    case panel_parallel_render:
        // Until the parallel-view set builds its dialog, its opener makes panel 43 current with no
        // dialog behind it; the panel switch must still be able to leave that panel, so a missing
        // dialog closes nothing instead of throwing "ui_render_close : Null view".
        dialog = parallel_view_set_render_dialog();
        if (!dialog)
            dialog = dialog_of_panel(id);
        parallel_view_render_dialog_close(); // its own toggles and controls first
        break;
    default:
        // A panel that is not a render panel has no dialog here: its number is cleared and the
        // browser thawed without asking who froze it.
        current_panel_id = 0;
        browser_thaw();
        return;
    }
    int back = dialog ? dialog->return_panel : -1;
    // Only a freeze of this dialog's own enter is thawed: a panel opened without a dialog object
    // froze nothing, and a thaw of its own would end a render's freeze early.
    int froze = dialog && dialog->froze_browser();
    if (dialog && dialog->is_open())
        dialog->close();
    if (back > 0) {
        // The panel to return to is made current before panel_close runs; without one, the number
        // becomes 0 and the browser is thawed if this dialog froze it.
        current_panel_id = back;
        panel_close();
    } else {
        current_panel_id = 0;
        if (froze)
            browser_thaw();
    }
}

// Acts on whichever panel is current, so outside the render panels it takes the default case
// above.
void ui_render_close() { ui_render_close(current_panel_id); }

// ---- codec ----

void ui_render_codec_preview_make() { qt_frame_buffer_from_image(current_panel_id); }
// Called both when the window fails to open and from close, to match the preview made in enter.
void ui_render_codec_preview_free() { qt_frame_buffer_release(); }

int ui_render_codec_choose(int *type, int *quality, int *depth) {
    return qt_codec_settings_dialog(type, quality, depth);
}

int qt_capabilities_ok() { return 1; }
void qt_codec_preview_shutdown() { qt_frame_buffer_release(); }
