// The parallel-view render dialog (see ui_render_parallel_view.h). State: the dialog object and
// the dialog's copies of the catalogue's lists, ended by a null entry.
#include "jobs/ui_render_parallel_view.h"

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/control_items.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/msg.h"
#include "core/strings.h"
#include "jobs/batch_window.h"
#include "jobs/parallel_view.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "jobs/ui_controls.h"

namespace {

// The window and panel numbers go to the UIRender constructor. The item numbers name places in
// window 45, where open() looks up each control of this dialog.
constexpr int window_parallel_render = 45, panel_parallel_render = 43;
constexpr int panel_parallel_editor = 42, command_parallel_editor = 35;
// Toggles are addressed by group and value. The render-all group has the single value 0. In the
// mode group value 0 means size by scale and value 1 means free size.
constexpr int render_all_group = 50000, mode_group = 51000;
constexpr int item_render_all_label = 200, item_render_all_button = 201;
constexpr int item_scale_presets = 210, item_resolution_presets = 220;
constexpr int item_by_scale_button = 211, item_by_scale_label = 212;
constexpr int item_free_button = 213, item_free_label = 214;
constexpr int item_scale = 230, item_scale_label = 231, item_resolution = 240, item_resolution_label = 241;
constexpr int item_popup_style = 1000;
constexpr int base_toggles = 7000, base_keep_proportions = 5;
constexpr int field_characters = 7;
// Entry of the format list -> format code: 0, 1, 3, 4, 5 keep theirs, 6 is TIFF, others 2.
constexpr int format_of_entry[] = {0, 1, 2, 3, 4, 5, 13};
// Must equal the number of entries in format_of_entry, because the lookups in both directions use
// it as their bound.
constexpr int entry_count = 7;

// Owns the pointer arrays that the dialog borrows through data(); the texts themselves are not
// copied. Replacing a vector can move its array, so the dialog's pointers must be taken again
// afterwards.
struct {
    std::vector<const char *> sizes, formats, scales, resolutions;
} lists;

// Counts up to the null entry, which is not included. A null list counts as 0.
int count_of(const char *const *texts) {
    int n = 0;
    while (texts && texts[n])
        ++n;
    return n;
}

UIRenderParallelView dialog;

// The cast is unchecked: the parameter must really be a tes_parallel_view_param, which holds for
// those made by new_parameter().
tes_parallel_view_param &as_parallel(RenderingParameter &p) { return static_cast<tes_parallel_view_param &>(p); }
const tes_parallel_view_param &as_parallel(const RenderingParameter &p) {
    return static_cast<const tes_parallel_view_param &>(p);
}

// A missing control or item reads as an empty text, so callers need no null test.
const char *text_of(Control *c) {
    ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
    return item ? item->text : "";
}

// The field's integer when it holds one above 0, else 0.
int positive_of(Control *c) {
    char text[CTL_ITEM_TEXT_SIZE];
    str_copy_bounded(text, text_of(c), sizeof text);
    int v = 0;
    return str_to_int(text, &v) && v > 0 ? v : 0;
}

// A null control is passed over, since open() may have given up the dialog's own controls.
void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text, CTL_NEVER);
}

// Selects the field and marks its text from 0 to its full length, so a text of three characters is
// marked 0 to 3.
void select_for_typing(Control *c) {
    if (!c)
        return;
    ctl_select_item(c, 0, 1);
    if (ControlItem *item = ctl_item_by_index(c, 0)) {
        item->sel_start = 0;
        item->sel_end = (std::int32_t)std::strlen(item->text);
    }
}

// The shown preset: the first whose value equals the field's, else the last one.
int matching_preset(const char *const *texts, int count, int value, int (*value_of)(const char *)) {
    // A value of 0 must not be searched for: entries without a number also parse to 0 and would
    // match. With the presets 1/50, 1/100 and a last entry without a number, 100 gives index 1 and
    // 75 gives index 2. An empty list gives -1, which callers test before using the index.
    if (value > 0)
        for (int i = 0; i < count; ++i)
            if (value_of(texts[i]) == value)
                return i;
    return count - 1;
}

} // namespace

// Reads the number after the first slash, so "1/200" gives 200. A null text, one without a slash
// or one with no number after it gives 0.
int ui_render_parallel_scale_of(const char *text) {
    const char *bar = text ? std::strchr(text, '/') : nullptr;
    int v = 0;
    return bar && std::sscanf(bar + 1, "%d", &v) == 1 ? v : 0;
}

// Reads the number at the start of the text, so "300 dpi" gives 300. A null text or one that
// starts with no number gives 0.
int ui_render_parallel_resolution_of(const char *text) {
    int v = 0;
    return text && std::sscanf(text, "%d", &v) == 1 ? v : 0;
}

UIRenderParallelView *ui_render_parallel_view_dialog() { return &dialog; }

UIRenderParallelView::UIRenderParallelView() : UIRender(window_parallel_render, panel_parallel_render) {}

void UIRenderParallelView::open() {
    UIRender::open();
    // The base class may leave the window closed, and then there is nothing to put the extra
    // controls in.
    if (!is_open())
        return;
    try {
        int message = -1;
        // The message number starts at -1 for each item, so a lookup that sets nothing does not
        // pass on the number of the item before.
        itf_item_value(window, item_render_all_label, &message);
        toggle_create(render_all_group, 0, window, item_render_all_label, item_render_all_button, message,
                      callback_method(this, &UIRenderParallelView::on_render_all));
        scale_button = itf_control_create_or_throw(window, item_scale_presets, CTL_PUSH_BUTTON, " ");
        ctl_on_action(scale_button, callback_method(this, &UIRenderParallelView::on_scale_presets));
        for (int value : {0, 1}) {
            int label = value ? item_free_label : item_by_scale_label;
            message = -1;
            itf_item_value(window, label, &message);
            toggle_create(mode_group, value, window, label, value ? item_free_button : item_by_scale_button, message,
                          callback_method(this, &UIRenderParallelView::on_mode));
            toggle_enable(mode_group, value, 1);
        }
        // The two mode toggles are linked only after both exist.
        toggle_link_group(mode_group);
        resolution_button = itf_control_create_or_throw(window, item_resolution_presets, CTL_PUSH_BUTTON, " ");
        ctl_on_action(resolution_button, callback_method(this, &UIRenderParallelView::on_resolution_presets));
        scale_label = itf_control_create_or_throw(window, item_scale_label, CTL_LABEL, nullptr);
        scale_field = itf_text_field_create(window, item_scale, 1, field_characters, CTL_ITEM_NUMERIC,
                                            callback_method(this, &UIRenderParallelView::on_scale));
        resolution_label = itf_control_create_or_throw(window, item_resolution_label, CTL_LABEL, nullptr);
        resolution_field = itf_text_field_create(window, item_resolution, 1, field_characters, CTL_ITEM_NUMERIC,
                                                 callback_method(this, &UIRenderParallelView::on_resolution));
    } catch (const std::runtime_error &) {
        // A window described without these items keeps the common controls only.
        close_own_controls();
        return;
    }
}

// Also runs from the catch in open(), when only some of the controls may have been built; null
// pointers are therefore passed over.
void UIRenderParallelView::close_own_controls() {
    toggle_delete(render_all_group, -1);
    toggle_delete(mode_group, -1);
    for (Control **c : {&scale_button, &resolution_button, &scale_label, &scale_field, &resolution_label,
                        &resolution_field})
        if (*c)
            ctl_destroy(*c);
}

// The argument on is the new state, so the undo copy is given the opposite, the state before the
// click: switching the toggle on stores 0.
void UIRenderParallelView::on_render_all(int value, int on) {
    save_undo();
    if (value == 0 && undo_copy)
        as_parallel(*undo_copy).set_render_all(on == 0 ? 1 : 0);
}

// Only the toggle being switched on is handled, so the call for one going off saves no second undo
// step. The former mode is the other one: choosing free size (value 1) records in the undo copy
// that the scale was in use.
void UIRenderParallelView::on_mode(int value, int on) {
    if (!on)
        return;
    save_undo();
    if (undo_copy)
        as_parallel(*undo_copy).set_use_scale(value == 1);
    show_mode(value);
}

// Enables one set of controls and disables the other: the size list, size fields, double and halve
// buttons and the proportions toggle for free size, the scale and resolution controls otherwise.
// Going to scale mode also computes the size at once, so the fields agree with the scale shown.
void UIRenderParallelView::show_mode(int free_size) {
    for (Control *c : {size_list, width_field, height_field, double_button, halve_button})
        if (c)
            ctl_enable(c, free_size);
    toggle_enable(base_toggles, base_keep_proportions, free_size);
    for (Control *c : {scale_button, scale_field, resolution_button, resolution_field})
        if (c)
            ctl_enable(c, !free_size);
    if (!free_size)
        recompute_size();
}

// Works out the picture size from the scale field, the resolution field and the width of the
// current view, then writes it to the size fields. They keep their values when either number is
// missing or not above 0, or when no valid view is current.
void UIRenderParallelView::recompute_size() {
    int scale = positive_of(scale_field), resolution = positive_of(resolution_field);
    if (!scale || !resolution)
        return;
    int view = parallel_view_current_index();
    if (view < 0 || view >= parallel_view_count())
        return;
    // A temporary parameter carries the numbers to the size calculation, so the dialog's stored
    // parameters stay untouched.
    tes_parallel_view_param p;
    p.set_scale(scale);
    p.set_resolution(resolution);
    // An empty or zero size field counts as 1 here.
    int w = positive_of(width_field), h = positive_of(height_field);
    p.set_width(w > 0 ? w : 1);
    p.set_height(h > 0 ? h : 1);
    int width = 0, height = 0;
    try {
        parallel_view_scaled_size(p, parallel_view_width(view), &width, &height);
    } catch (const std::runtime_error &) {
        return; // a view too wide for any picture keeps the fields
    }
    set_size_fields(width, height);
}

// After typing, the size follows the field and the button shows the matching preset, or the last
// entry when none matches.
void UIRenderParallelView::on_scale(Control *, int) {
    recompute_size();
    scale_index = matching_preset(scale_texts, scale_count, positive_of(scale_field), ui_render_parallel_scale_of);
    if (scale_index >= 0)
        set_text(scale_button, scale_texts[scale_index]);
}

// Works like on_scale, with the presets read by their leading number.
void UIRenderParallelView::on_resolution(Control *, int) {
    recompute_size();
    resolution_index = matching_preset(resolution_texts, resolution_count, positive_of(resolution_field),
                                       ui_render_parallel_resolution_of);
    if (resolution_index >= 0)
        set_text(resolution_button, resolution_texts[resolution_index]);
}

void UIRenderParallelView::on_scale_presets(Control *control) {
    ctl_release(control);
    int chosen = ctl_popup_list(window, item_popup_style, scale_count, scale_texts, nullptr, nullptr, scale_index);
    // A negative result means nothing was picked. Picking the shown entry again changes nothing,
    // so a typed value behind the last entry survives.
    if (chosen < 0 || chosen == scale_index)
        return;
    scale_index = chosen;
    set_text(scale_button, scale_texts[chosen]);
    int value = ui_render_parallel_scale_of(scale_texts[chosen]);
    // An entry without a number leaves the field's value in place and marks it for typing; the
    // size is computed once on_scale runs.
    if (value <= 0) {
        select_for_typing(scale_field);
        return;
    }
    // The field must be set before recompute_size, which reads the scale back from it.
    set_text(scale_field, std::to_string(value).c_str());
    recompute_size();
}

void UIRenderParallelView::on_resolution_presets(Control *control) {
    ctl_release(control);
    int chosen = ctl_popup_list(window, item_popup_style, resolution_count, resolution_texts, nullptr, nullptr,
                                resolution_index);
    if (chosen < 0 || chosen == resolution_index)
        return;
    resolution_index = chosen;
    set_text(resolution_button, resolution_texts[chosen]);
    int value = ui_render_parallel_resolution_of(resolution_texts[chosen]);
    // As with the scale, an entry without a number hands over to typing in the field.
    if (value < 1) {
        select_for_typing(resolution_field);
        return;
    }
    set_text(resolution_field, std::to_string(value).c_str());
    recompute_size();
}

// Panel 42 is the only one the dialog returns to, and its menu command is checked again here; for
// others return_panel is -1.
void UIRenderParallelView::set_return_panel(int current_panel) {
    if (current_panel == panel_parallel_editor) {
        menu_check(command_parallel_editor, 1);
        return_panel = panel_parallel_editor;
    } else {
        return_panel = -1;
    }
}

void UIRenderParallelView::adjust_format_choice(int &index) {
    if (index == 0)
        index = 1;
}

// Entry 6 gives code 13, while an index outside the table, such as -1 or 7, falls back to code 2.
int UIRenderParallelView::format_of_item(int index) {
    return index >= 0 && index < entry_count && index != 2 ? format_of_entry[index] : 2;
}

// The reverse of format_of_item: code 13 gives entry 6, and a code not in the table, such as 8,
// gives entry 2.
int UIRenderParallelView::item_of_format(int code) {
    for (int i = 0; i < entry_count; ++i)
        if (format_of_entry[i] == code)
            return i;
    return 2;
}

// Switches off entries 0 and 1 and enables the others. The loop stops at the shorter of the two
// lengths, so flags beyond the table keep their values.
void UIRenderParallelView::prepare_lists() {
    for (int i = 0; i < (int)format_enabled.size() && i < entry_count; ++i)
        format_enabled[(std::size_t)i] = i == 0 || i == 1 ? 0 : 1;
}

// The base class stores the common settings first. An empty or non-positive scale or resolution
// field leaves the parameter's former number standing.
void UIRenderParallelView::dialog_to_parameter(RenderingParameter &p) {
    UIRender::dialog_to_parameter(p);
    tes_parallel_view_param &q = as_parallel(p);
    q.set_render_all(toggle_is_on(render_all_group, 0));
    q.set_use_scale(toggle_is_on(mode_group, 0));
    if (int scale = positive_of(scale_field))
        q.set_scale(scale);
    if (int resolution = positive_of(resolution_field))
        q.set_resolution(resolution);
}

// The order matters: show_mode comes last because in scale mode it recomputes the size from the
// scale and resolution fields, which must already hold this parameter's numbers.
void UIRenderParallelView::parameter_to_dialog(const RenderingParameter &p) {
    UIRender::parameter_to_dialog(p);
    const tes_parallel_view_param &q = as_parallel(p);
    toggle_set(render_all_group, 0, q.render_all() != 0, 3);
    set_text(scale_field, std::to_string(q.scale()).c_str());
    set_text(resolution_field, std::to_string(q.resolution()).c_str());
    scale_index = matching_preset(scale_texts, scale_count, q.scale(), ui_render_parallel_scale_of);
    if (scale_index >= 0)
        set_text(scale_button, scale_texts[scale_index]);
    resolution_index =
        matching_preset(resolution_texts, resolution_count, q.resolution(), ui_render_parallel_resolution_of);
    if (resolution_index >= 0)
        set_text(resolution_button, resolution_texts[resolution_index]);
    // Turns the flag into the toggle's value: with the scale in use free_size is 0, so toggle 0
    // goes on and toggle 1 goes off.
    int free_size = q.use_scale() ? 0 : 1;
    toggle_set(mode_group, free_size, 1, 3);
    toggle_set(mode_group, 1 - free_size, 0, 3);
    show_mode(free_size);
}

// Creates the concrete type that as_parallel relies on.
RenderingParameter *UIRenderParallelView::new_parameter() { return new tes_parallel_view_param(); }

// Assigns the whole derived object, so the scale, resolution and render-all settings are copied
// along with the common ones.
void UIRenderParallelView::copy_parameter(RenderingParameter &d, const RenderingParameter &s) {
    as_parallel(d) = as_parallel(s);
}

void UIRenderParallelView::queue_job() { batch_render_later_parallel(); }

void UIRenderParallelView::render_now() { parallel_view_render(nullptr, nullptr, -1, 0); }

void UIRenderParallelView::size_changed(int new_width, int new_height, int old_width, int old_height) {
    parallel_view_size_changed(new_width, new_height, old_width, old_height);
}

// The index which selects sizes (0), formats (1), scales (2) or resolutions (3); other values are
// ignored.
void ui_render_parallel_view_set_list(int which, const char **texts) {
    std::vector<const char *> *lists_of[] = {&lists.sizes, &lists.formats, &lists.scales, &lists.resolutions};
    if (which < 0 || which > 3)
        return;
    *lists_of[which] = msg_list_until_separator(texts);
    // The dialog's pointers and counts are refreshed after each change. An empty list becomes null
    // with count 0, which makes matching_preset return -1.
    dialog.size_texts = lists.sizes.empty() ? nullptr : lists.sizes.data();
    dialog.format_texts = lists.formats.empty() ? nullptr : lists.formats.data();
    dialog.scale_texts = lists.scales.empty() ? nullptr : lists.scales.data();
    dialog.scale_count = count_of(dialog.scale_texts);
    dialog.resolution_texts = lists.resolutions.empty() ? nullptr : lists.resolutions.data();
    dialog.resolution_count = count_of(dialog.resolution_texts);
}
