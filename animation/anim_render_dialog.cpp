// The animation render dialog (see anim_render_dialog.h). State: the dialog struct (copies, shown
// values, flags) and the controls of window 32, side by side at the top.
#include "animation/anim_render_dialog.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "animation/anim_create.h"
#include "animation/anim_list.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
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
#include "core/utf8.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "imagefiles/avi.h"
#include "imagefiles/movie_codec_window.h"
#include "imagefiles/qt_movie.h"
#include "jobs/batch_job.h"
#include "jobs/batch_window.h"
#include "library/browser.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "render/backdrop_lookup.h"
#include "render/render_dialog.h"
#include "scene/scene_document.h"

AnimDialogState anim_dlg;

namespace {
constexpr int window_number = 32;
constexpr int panel_editor = 36, panel_dialog = 55, tool_editor = 87;
constexpr int group_options = 12000, group_range = 10000;
constexpr int block_levels = 12, block_reflections = 13, block_refractions = 14, block_types = 15,
              block_sizes = 17;
constexpr int message_all_frames = 349, message_folder_title = 351, message_folder_prompt = 347,
              message_default_name = 399;
constexpr int warning_no_quicktime = 22;
constexpr int popup_type_item = 1020, popup_size_item = 1030;
constexpr int name_characters = 26;
// Doubling is refused from 2056 up, so the largest doubled side is 2 * 2055 = 4110. Halving is
// refused at 16 or less, so the smallest halved side is 17 / 2 = 8, which is still smallest_side.
constexpr int smallest_side = 8, largest_side = 99999, double_below = 2056, halve_above = 16;
constexpr double largest_rate = 1000;
// The type_ names are codes as kept in output_type, except type_fallback, which is used like
// popup_codec_index as a position in the type popup and goes through anim_output_type_from_popup
// first.
constexpr int type_uncompressed_tga = 3, type_bmp = 4, type_jpeg = 5, type_qt_plain = 6, type_qt_codec = 7,
              type_avi = 8, type_fallback = 2, popup_codec_index = 6;
constexpr int key_return = 13, key_escape = 27;
// Eight items, matching ui.statics and the loop in build_controls; the three must change together.
constexpr int static_items[] = {11, 21, 31, 41, 51, 143, 501, 502};

// Filled by build_controls and cleared again by anim_dlg_close, so every pointer is null while the
// dialog is closed. The all_label pointer is borrowed from a toggle entry and is therefore not in
// the close's destroy list.
struct Controls {
    Control *name, *type, *size, *width, *height, *rate, *first, *last;
    Control *level_down, *level_up, *refl_down, *refl_up, *refr_down, *refr_up;
    Control *level_label, *refl_label, *refr_label, *all_label;
    Control *folder, *twice, *half, *ok, *cancel, *render, *later;
    Control *statics[8];
} ui;

AnimDialogState &d = anim_dlg;

// The list ends at a null entry; a block without a list counts as 0.
int block_count(int block) {
    const char **list = msg_block(block);
    int n = 0;
    while (list && list[n])
        ++n;
    return n;
}

// An index outside the block gives an empty text, so the -1 that matching_size returns for an
// empty list can be passed straight in.
const char *block_entry(int block, int index) {
    const char **list = msg_block(block);
    return index >= 0 && index < block_count(block) ? list[index] : "";
}

void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text, CTL_NEVER);
}

// The result points into the control's own item, so the handlers copy it to a local buffer before
// they write to any control.
const char *field_text(Control *c) {
    ControlItem *item = c ? ctl_item_by_index(c, 0) : nullptr;
    return item ? item->text : "";
}

// A depth or level is shown by its name (entry value - 1 of its block).
std::string named_value(int block, int value) {
    int index = value - 1;
    if (index >= 0 && index < block_count(block))
        return block_entry(block, index);
    // A value without an entry is shown as its number: with 6 entries, value 7 gives index 6,
    // which is past the end, and the label reads 7.
    return std::to_string(value);
}

// The first n characters of a UTF-8 text, never cut inside a character.
void cut_characters(char *text, int n) {
    std::size_t at = 0;
    for (int k = 0; k < n && text[at]; ++k) {
        std::size_t next = at + 1;
        // Bytes of the form 10xxxxxx continue a UTF-8 character. For the two bytes C3 A9 the
        // second gives A9 & C0 = 80, so both count as one character.
        while (text[next] && ((unsigned char)text[next] & 0xC0) == 0x80)
            ++next;
        at = next;
    }
    text[utf8_cut(text, at)] = '\0';
}

// Must run before the change it protects. Typed sizes, rates and frame numbers, the range choice
// and the folder do not call it, so an undo takes them back together with the last change that
// did.
void keep_for_undo() { d.undo_copy = d.work; }

// A type outside 0 .. 8 is shown as 7, the same replacement that anim_dlg_settle makes.
int shown_popup_index(int type) { return anim_popup_from_output_type(type < 0 || type > 8 ? 7 : type); }

// The last entry is left out of the search and returned when no preset fits: with 10 entries, 0 ..
// 8 are compared and 9 means a size of the user's own. An empty list gives -1.
int matching_size(int width, int height) {
    for (int i = 0; i + 1 < d.size_count; ++i) {
        int w = 0, h = 0;
        if (parse_two_ints(block_entry(block_sizes, i), &w, &h) && w == width && h == height)
            return i;
    }
    return d.size_count > 0 ? d.size_count - 1 : -1;
}

void show_size_preset() {
    d.size_index = matching_size(d.work.width, d.work.height);
    set_text(ui.size, block_entry(block_sizes, d.size_index));
}

void show_sizes() {
    set_text(ui.width, std::to_string(d.work.width).c_str());
    set_text(ui.height, std::to_string(d.work.height).c_str());
}

void show_rate() {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", d.work.fps);
    set_text(ui.rate, text);
}

// With every frame chosen the two fields are disabled but still show the stored range, which
// returns to use when the other toggle is set.
void show_range() {
    char text[256];
    std::snprintf(text, sizeof text, "%s (%d)", msg_text(message_all_frames), d.total);
    set_text(ui.all_label, text);
    set_text(ui.first, std::to_string(d.work.first_frame).c_str());
    set_text(ui.last, std::to_string(d.work.last_frame).c_str());
    ctl_enable(ui.first, !d.work.render_all);
    ctl_enable(ui.last, !d.work.render_all);
}

// An effect that is off hides its two step buttons and its label; the label's text is only written
// when it is visible.
void show_pair(Control *down, Control *up, Control *label, int on, const std::string &text) {
    for (Control *c : {down, up, label}) {
        ctl_enable(c, on);
        ctl_show(c, on);
    }
    if (on)
        set_text(label, text.c_str());
}

// The names come from the shown values, not from the settings, because antialiasing holds 0 while
// it is off.
void show_depths() {
    show_pair(ui.level_down, ui.level_up, ui.level_label, d.work.antialiasing != 0,
              named_value(block_levels, d.level_shown));
    show_pair(ui.refl_down, ui.refl_up, ui.refl_label, d.work.ray_tracing != 0,
              named_value(block_reflections, d.reflection_shown));
    show_pair(ui.refr_down, ui.refr_up, ui.refr_label, d.work.transparency != 0,
              named_value(block_refractions, d.refraction_shown));
}

// Both conditions are read when the controls are built; refresh does not look at them again.
bool render_allowed() { return d.can_render && scene_has_faces(); }

// ---- Ranges -------------------------------------------------------------------------------------

int clamp_int(int v, int low, int high) { return v < low ? low : v > high ? high : v; }

// The order matters: the last frame is compared with the first one after that has been corrected.
// With a total of 100, the range 120 .. 50 becomes 100 .. 100 and 20 .. 10 becomes 20 .. 100. A
// total of 0 gives 0 .. 0.
void clamp_range() {
    AnimRenderSettings &w = d.work;
    if (w.first_frame < 1)
        w.first_frame = 1;
    if (w.first_frame > d.total)
        w.first_frame = d.total;
    if (w.last_frame < w.first_frame || w.last_frame > d.total)
        w.last_frame = d.total;
}

// The total at the working copy's rate, with the driver's saturating frame count.
int working_total() {
    int total = 0;
    for (int i = 0; i < anim_count; ++i) {
        if (!(anim_table[i].flags & 2))
            continue;
        int n = anim_frame_count(&anim_table[i], d.work.fps);
        // The room left is compared before adding, so the sum cannot overflow. With a total of
        // 2147483000 there is room for 647 more, and an animation of 1000 frames makes the total
        // 0x7FFFFFFF.
        total = n > 0x7FFFFFFF - total ? 0x7FFFFFFF : total + n;
    }
    return total;
}

// ---- Refresh ------------------------------------------------------------------------------------

class QuietControls {
  public:
    // Held while the dialog itself writes to its controls, so that on_option and on_range do not
    // take these writes for user input. The two notify flags return to their earlier values, but
    // the guard simply drops to 0 at the end of a scope; the scopes here follow one another and
    // are not nested.
    QuietControls() : notify_(ctl_notify_enabled), items_(ctl_item_notify_enabled) {
        dialog_update_guard = 1;
        ctl_notify_enabled = ctl_item_notify_enabled = 0;
    }
    ~QuietControls() {
        ctl_notify_enabled = notify_;
        ctl_item_notify_enabled = items_;
        dialog_update_guard = 0;
    }
    // A copy would run the destructor a second time and lower the guard too early.
    QuietControls(const QuietControls &) = delete;
    QuietControls &operator=(const QuietControls &) = delete;

  private:
    int notify_, items_;
};

void show_type() {
    d.type_index = shown_popup_index(d.work.output_type);
    set_text(ui.type, block_entry(block_types, d.type_index));
    int type = d.work.output_type;
    // Toggle 4 is the alpha option. Only its enabled state changes for BMP and JPEG; the alpha
    // value in the working copy stays.
    toggle_enable(group_options, 4, type != type_bmp && type != type_jpeg);
}

void refresh() {
    if (!d.open)
        return;
    QuietControls quiet;
    AnimRenderSettings &w = d.work;
    set_text(ui.name, w.name);
    show_type();
    // A shown depth follows its setting only while the effect is on. Antialiasing at level 3 that
    // is switched off becomes 0 in the settings, but level_shown stays 3 and on_option puts it
    // back when the toggle is set again.
    if (w.antialiasing != 0)
        d.level_shown = w.antialiasing;
    if (w.ray_tracing)
        d.reflection_shown = w.reflection_depth;
    if (w.transparency)
        d.refraction_shown = w.refraction_depth;
    show_depths();
    show_size_preset();
    show_sizes();
    show_rate();
    // The order here is the toggle numbering that the cases of on_option rely on.
    int values[5] = {w.antialiasing != 0, w.ray_tracing, w.transparency, w.shadows, w.alpha};
    for (int k = 0; k < 5; ++k)
        toggle_set(group_options, k, values[k] != 0, 0);
    toggle_set(group_options, 5, d.keep_proportions, 0);
    toggle_set(group_range, 0, w.render_all != 0, 0);
    toggle_set(group_range, 1, w.render_all == 0, 0);
    show_range();
}

// ---- Reactions ----------------------------------------------------------------------------------

void on_name_press(Control *) { keep_for_undo(); }

// A forbidden character is refused with error 137 and the field shows the name again.
void on_name(Control *c, int) {
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", field_text(c));
    // A nonzero result means the name was refused; the working copy has not been touched yet, so
    // it still holds the last accepted name.
    if (filename_check_and_warn(text, 1)) {
        QuietControls quiet;
        set_text(ui.name, d.work.name);
        return;
    }
    // Only the stored name is cut to 26 characters; the text in the field is not rewritten while
    // the user types.
    cut_characters(text, name_characters);
    std::snprintf(d.work.name, sizeof d.work.name, "%s", text);
}

void on_type(Control *button) {
    if (!button)
        return;
    ctl_unpress(button);
    if (!qt_available())
        status_error_msg(warning_no_quicktime);
    // Filled again at each press, because the entries depend on whether QuickTime is available
    // now. The list still opens after the warning, with the QuickTime entries disabled.
    anim_dlg_type_enables();
    const char *names[16];
    int enabled[16];
    // 16 is the size of both local arrays and of d.type_enabled.
    int count = d.type_count < 16 ? d.type_count : 16;
    for (int i = 0; i < count; ++i) {
        names[i] = block_entry(block_types, i);
        enabled[i] = d.type_enabled[i];
    }
    int chosen = ctl_popup_list(window_number, popup_type_item, count, names, nullptr, enabled, d.type_index);
    // A negative result means nothing was chosen.
    if (chosen >= 0 && chosen < count && enabled[chosen])
        anim_dlg_type_choose(chosen);
}

void on_size_popup(Control *button) {
    if (!button)
        return;
    ctl_unpress(button);
    std::vector<const char *> names;
    for (int i = 0; i < d.size_count; ++i)
        names.push_back(block_entry(block_sizes, i));
    int chosen = ctl_popup_list(window_number, popup_size_item, (int)names.size(), names.data(), nullptr, nullptr,
                                d.size_index);
    if (chosen >= 0)
        anim_dlg_size_preset(chosen);
}

// A typed side is taken within 1 .. 99999; the kept-proportions side follows, at least 1.
void on_side(Control *c, int) {
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", field_text(c));
    int v = 0;
    // Unusable text leaves the working copy as it was; on_field_end then shows the last accepted
    // side again.
    if (!str_to_int(text, &v) || v < 1 || v > largest_side)
        return;
    AnimRenderSettings &w = d.work;
    QuietControls quiet;
    if (c == ui.width) {
        w.width = v;
        if (d.keep_proportions) {
            // With an aspect of 1.25, typing 800 passes through 8, 80 and 800 and gives heights of
            // 6, 64 and 640. The aspect itself is not recomputed here, so the truncation of the
            // early steps does not carry over into the later ones.
            w.height = clamp_int((int)std::trunc(v / d.aspect), 1, largest_side);
            set_text(ui.height, std::to_string(w.height).c_str());
        } else {
            // With free proportions the aspect follows each typed side, so that switching them on
            // later keeps the shape of that moment.
            d.aspect = (double)w.width / w.height;
        }
    } else {
        w.height = v;
        if (d.keep_proportions) {
            w.width = clamp_int((int)std::trunc(v * d.aspect), 1, largest_side);
            set_text(ui.width, std::to_string(w.width).c_str());
        } else {
            d.aspect = (double)w.width / w.height;
        }
    }
    show_size_preset();
}

// A rate below 1 becomes 1; the total follows at the working rate and the range is clamped to it.
void rate_changed(bool show) {
    // Written as a negated comparison so that a rate that is not a number also becomes 1.
    if (!(d.work.fps >= 1.0f))
        d.work.fps = 1.0f;
    // The total has to be new before clamp_range runs, since the range is limited by d.total.
    d.total = working_total();
    clamp_range();
    // The numbers are brought up to date even with the dialog closed; only the controls need it
    // open.
    if (!d.open)
        return;
    QuietControls quiet;
    if (show)
        show_rate();
    show_range();
}

// A rate that is not finite or above 1000 is refused with a beep and the shown one comes back.
void on_rate(Control *c, int) {
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", field_text(c));
    double v = 0;
    // Text that is not yet a number, such as an emptied field, leaves the rate alone without a
    // beep.
    if (!str_to_double(text, &v))
        return;
    if (!std::isfinite(v) || v > largest_rate) {
        ui_beep();
        QuietControls quiet;
        show_rate();
        return;
    }
    d.work.fps = (float)v;
    // The field keeps what is being typed; the raised rate shows when the field is left.
    rate_changed(false);
}

// Leaving a field shows what the working copy holds.
void on_field_end(Control *, int) {
    if (!d.open)
        return;
    QuietControls quiet;
    show_sizes();
    show_rate();
    show_range();
}

// Any positive number is stored, also one past the total. The upper limit is applied by
// clamp_range, at a rate change or when a range is rendered.
void on_first(Control *c, int) {
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", field_text(c));
    int v = 0;
    if (str_to_int(text, &v) && v > 0)
        d.work.first_frame = v;
}

// Only the upper limit is checked while typing: entering 150 stores 1 and 15 on the way, which may
// lie below the first frame. clamp_range settles the order of the two later.
void on_last(Control *c, int) {
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", field_text(c));
    int v = 0;
    if (str_to_int(text, &v) && v <= d.total)
        d.work.last_frame = v;
}

void on_option(int value, int on) {
    // refresh sets these toggles itself; without this test its writes could replace the undo copy.
    if (dialog_update_guard)
        return;
    keep_for_undo();
    AnimRenderSettings &w = d.work;
    switch (value) {
    // The setting holds both the switch and the level: 0 is off, and switching on takes the
    // remembered level, at least 1.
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
    // This flag lives outside the working copy, so an undo does not change it.
    case 5: d.keep_proportions = on; break;
    default: break;
    }
    refresh();
}

void on_range(int value, int on) {
    // Of the two range toggles, the one being switched off is ignored; the one switched on
    // decides, 0 for every frame and 1 for the range.
    if (dialog_update_guard || !on)
        return;
    d.work.render_all = value == 0;
    QuietControls quiet;
    show_range();
}

// Steps from the shown value and writes the result to both the setting and the shown value. Both
// limits are included: refraction at 16 plus 1 gives 17, which beeps and changes neither.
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

// The upper limits 3, 6 and 16 are those of anim_dlg_settle. Antialiasing steps down to 1 and not
// to 0, because switching it off belongs to its toggle; the buttons are hidden while it is off.
void on_step(Control *c) {
    AnimRenderSettings &w = d.work;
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
    // Leaving the chooser without a folder keeps the old one; volume and path are replaced
    // together.
    if (!dirs_choose_folder(&volume, path, message_folder_title, message_folder_prompt))
        return;
    d.work.folder_volume = volume;
    std::snprintf(d.work.folder, sizeof d.work.folder, "%s", path);
}

void on_double(Control *) {
    AnimRenderSettings &w = d.work;
    // Both sides must be below the limit, since doubling only one would change the proportions.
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
    AnimRenderSettings &w = d.work;
    if (w.width <= halve_above || w.height <= halve_above) {
        ui_beep();
        return;
    }
    keep_for_undo();
    // Odd sides lose their half: 45 becomes 22. The kept aspect is not recomputed from the
    // shortened sides.
    w.width /= 2;
    w.height /= 2;
    refresh();
}

void on_ok(Control *) { anim_dlg_ok(); }
void on_cancel(Control *) { anim_dlg_cancel(); }
void on_render(Control *) { anim_dlg_render(); }
void on_later(Control *) { anim_dlg_render_later(); }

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
    if (ui.name)
        ctl_on_press(ui.name, callback_plain(on_name_press));
    // The two popup buttons act on the press itself, and their handlers release them with
    // ctl_unpress before the list opens.
    ui.type = button(20, on_type, true);
    ui.size = button(30, on_size_popup, true);
    ui.width = field(40, 6, on_side, on_field_end);
    ui.height = field(42, 6, on_side, on_field_end);
    ui.rate = field(50, 8, on_rate, on_field_end);
    // Option k uses items 61 + 10k and 60 + 10k, so k = 2 takes 81 and 80. The message number
    // comes from the first of them and stays -1 if the lookup does not set it.
    for (int k = 0; k < 5; ++k) {
        int message = -1;
        itf_item_value(window_number, 61 + 10 * k, &message);
        toggle_create(group_options, k, window_number, 61 + 10 * k, 60 + 10 * k, message, callback_plain(on_option));
    }
    toggle_create(group_options, 5, window_number, -1, 150, -1, callback_plain(on_option));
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
    toggle_create(group_range, 0, window_number, 500, 600, -1, callback_plain(on_range));
    toggle_create(group_range, 1, window_number, -1, 601, -1, callback_plain(on_range));
    toggle_link_group(group_range);
    toggle_set_text_over_image(group_range, 0, 0); // the total changes: the label draws its background
    // The label is owned by the toggle; it is only kept here so that show_range can put the total
    // into it.
    const ToggleEntry *all = toggle_find(group_range, 0);
    ui.all_label = all ? all->label : nullptr;
    ui.first = field(503, 6, on_first, on_field_end);
    ui.last = field(504, 6, on_last, on_field_end);
    ui.ok = button(130, on_ok);
    ui.cancel = button(140, on_cancel);
    ui.render = button(142, on_render);
    ui.later = button(141, on_later);
    for (int i = 0; i < 8; ++i)
        ui.statics[i] = label(static_items[i]);
    ctl_enable(ui.render, render_allowed());
    ctl_enable(ui.later, render_allowed());
}

int dialog_key(WindowRecord *, int key) {
    // Return and Escape are handled before the hook and reported as used, so they close the dialog
    // even while a field is being edited.
    if (key == key_return) {
        anim_dlg_ok();
        return 1;
    }
    if (key == key_escape) {
        anim_dlg_cancel();
        return 1;
    }
    return key_sequence_hook(key); // the fields' typing goes through the hook
}

void close_box(WindowRecord *) { anim_dlg_cancel(); }
// A reload closes the dialog without selecting a tool, unlike the close box. reopen then goes
// through anim_dlg_open, which takes a fresh working copy from the stored settings.
void close_for_reload(WindowRecord *) { anim_dlg_close(); }
void reopen(int n) {
    if (n == window_number)
        anim_dlg_open(1);
}

void focus_name() {
    ControlItem *item = ui.name ? ctl_item_by_index(ui.name, 0) : nullptr;
    if (!item)
        return;
    win_activate(itf_window_handle(window_number));
    ctl_text_begin_edit(ui.name, item, 0);
    ctl_text_select_all();
}

void take_working_copy() {
    d.work = anim_render_settings;
    // Settled before anything is derived from the copy: the height is at least 8 afterwards, so
    // the aspect below never divides by 0.
    anim_dlg_settle(&d.work);
    AnimRenderSettings &w = d.work;
    d.total = anim_total_frames();
    // A range of 0 .. 0 counts as not set yet and becomes the whole animation.
    if (w.first_frame == 0 && w.last_frame == 0) {
        w.first_frame = 1;
        w.last_frame = d.total;
    }
    anim_output_name_fix(w.name, w.output_type);
    // Taken after the corrections, so that an undo right after opening does not bring back the
    // uncorrected values.
    d.undo_copy = w;
    // With antialiasing off the remembered level starts at 1, the value used when the toggle is
    // first set.
    d.level_shown = w.antialiasing > 0 ? w.antialiasing : 1;
    d.reflection_shown = w.reflection_depth;
    d.refraction_shown = w.refraction_depth;
    d.aspect = (double)w.width / w.height;
}

// ---- Applying -----------------------------------------------------------------------------------

struct SizeCheck {
    // Carries the comparison with the old settings past store_settings, which overwrites them, to
    // the close that has to update the preview.
    bool size_changed, ratio_changed;
};

// Sizes raised to 8 first, so that the aspect never comes from a height of 0.
SizeCheck anim_dlg_size_check() {
    AnimRenderSettings &w = d.work;
    if (w.width < smallest_side)
        w.width = smallest_side;
    if (w.height < smallest_side)
        w.height = smallest_side;
    SizeCheck check{false, false};
    const AnimRenderSettings &g = anim_render_settings;
    // Sizes are compared only when the render camera is set and is the current one; otherwise both
    // results stay false and the preview is left alone.
    if (anim_render_mode.camera && camera_table.current == anim_render_mode.camera) {
        check.size_changed = w.width != g.width || w.height != g.height;
        // Multiplied crosswise to avoid a division. Going from 640 x 480 to 800 x 600 compares 800
        // * 480 with 600 * 640, both 384000: the size changed, the ratio did not.
        check.ratio_changed = (double)w.width * g.height != (double)w.height * g.width;
    }
    return check;
}

// An empty name cannot name a file, and the dot names stand for directories.
bool name_unusable(const char *name) { return !name[0] || !std::strcmp(name, ".") || !std::strcmp(name, ".."); }

// A name emptied in the field becomes the default name, never a bare extension.
void store_settings() {
    if (name_unusable(d.work.name))
        std::snprintf(d.work.name, sizeof d.work.name, "%s", msg_text(message_default_name));
    anim_output_name_fix(d.work.name, d.work.output_type);
    anim_render_settings = d.work;
    scene_set_modified();
}

// The AVI of a render: its size, rate and file, with the codec window.
int anim_dlg_avi_open() {
    // An AVI still open is closed first; size and rate are set before the file is created. A
    // result of 0 makes anim_dlg_render stop.
    avi_close();
    avi_set_frame_size(d.work.width, d.work.height);
    avi_set_rate(d.work.fps);
    char path[avi_path_bytes];
    std::snprintf(path, sizeof path, "%s/%s", d.work.folder, d.work.name);
    return avi_create(path);
}

// OK and Render later only choose the codec: the movie is made by the render itself.
void avi_codec_only() {
    if (d.work.output_type == type_avi)
        movie_codec_window_run_avi(&avi_options);
}

void close_by_context(const SizeCheck &check, bool select_editor) {
    if (d.from_editor) {
        anim_timing_changed(0);
        anim_show_frame_number();
        // Selected before the close, because anim_dlg_close looks at the current tool to decide
        // whether the animation mode stays open.
        if (select_editor)
            tool_select(tool_editor);
        anim_dlg_close();
        if (check.size_changed || check.ratio_changed)
            preview_size_from_mode(0, 0);
        return;
    }
    tool_default();
    anim_dlg_close();
    // A new ratio refits the preview; a new size with the same ratio only prepares the backdrop
    // and redraws the background.
    if (check.ratio_changed) {
        preview_size_from_mode(1, 1);
    } else if (check.size_changed) {
        backdrop_prepare_render();
        preview_invalidate_mask(preview_background_mask);
    }
}

void refit_quickview() {
    double ratio = (double)anim_render_settings.width / anim_render_settings.height;
    // Exact comparison works because both values are the same division: 640 / 480 and 800 / 600
    // round to the same double, so only a real change of shape rebuilds the view.
    if (ratio == d.editor_aspect)
        return;
    quickview_leave();
    quickview_enter(anim_render_settings.width, anim_render_settings.height);
    quickview_prepare_mode(QuickViewMode);
    quickview_redraw();
}
} // namespace

// ---- Interface ----------------------------------------------------------------------------------

void anim_dlg_type_enables() {
    d.type_count = block_count(block_types);
    int qt = qt_available();
    for (int i = 0; i < 16; ++i) {
        int code = anim_output_type_from_popup(i);
        // A negative code means the popup entry has no output type; it is tested first because the
        // code indexes the table.
        bool on = code >= 0 && !anim_output_types[code].popup_disabled;
        if (!qt && (i == 0 || i == 6 || i == 7))
            on = false;
        d.type_enabled[i] = on;
    }
}

void anim_dlg_alloc() {
    d.size_count = block_count(block_sizes);
    anim_dlg_type_enables();
}

void anim_dlg_settle(AnimRenderSettings *s) {
    // Terminated before any text function reads it, since a name from a document may fill the
    // whole buffer.
    s->name[sizeof s->name - 1] = '\0';
    filename_strip_forbidden(s->name);
    cut_characters(s->name, name_characters);
    // Checked after stripping and cutting, either of which may have changed the name; a name made
    // only of forbidden characters can end up empty.
    if (name_unusable(s->name))
        std::snprintf(s->name, sizeof s->name, "%s", msg_text(message_default_name));
    s->folder[sizeof s->folder - 1] = '\0';
    if (s->output_type < 0 || s->output_type > 8)
        s->output_type = type_qt_codec;
    s->width = clamp_int(s->width, smallest_side, largest_side);
    s->height = clamp_int(s->height, smallest_side, largest_side);
    // Has to come before the limits: a value that is not a number fails both comparisons below and
    // would pass through unchanged.
    if (!std::isfinite(s->fps))
        s->fps = 25;
    s->fps = s->fps < 1 ? 1 : s->fps > largest_rate ? (float)largest_rate : s->fps;
    // Antialiasing may be 0, which means off; the two depths start at 1 because they have separate
    // on and off flags.
    s->antialiasing = clamp_int(s->antialiasing, 0, 3);
    s->reflection_depth = clamp_int(s->reflection_depth, 1, 6);
    s->refraction_depth = clamp_int(s->refraction_depth, 1, 16);
    for (std::int32_t *flag : {&s->ray_tracing, &s->transparency, &s->shadows, &s->alpha})
        *flag = *flag != 0;
    s->render_all = s->render_all != 0;
}

int anim_dlg_open(int can_render) {
    if (d.open)
        return 1;
    anim_dlg_alloc(); // the lists follow the catalogue's language
    browser_freeze();
    // Read before current_panel_id is replaced further down; it decides where the close returns
    // to.
    d.from_editor = current_panel_id == panel_editor;
    if (d.from_editor) {
        // The stored settings are not settled at this point, so a height of 0 is replaced by 1 for
        // the division.
        d.editor_aspect = (double)anim_render_settings.width / (anim_render_settings.height ? anim_render_settings.height : 1);
        menu_check(tool_editor, 1);
    } else if (current_panel_id != panel_dialog && current_panel_id != 0) {
        panel_close();
    }
    qt_frame_buffer_from_image(current_panel_id == panel_dialog ? panel_dialog : 0);
    // Done before the working copy is taken, which counts the frames.
    if (anim_count == 0)
        anim_new_from_cameras(0);
    if (!itf_window_open(window_number, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, reopen)) {
        // A window that fails to open gives back what was taken above: the frame buffer, the
        // frozen browser and the editor flag.
        qt_frame_buffer_release();
        browser_thaw();
        d.from_editor = 0;
        return 0;
    }
    itf_window_set_callback(window_number, dialog_key);
    // Raised before refresh, which returns at once while the dialog is not open. The order below
    // is also fixed: refresh needs both the working copy and the controls.
    d.open = 1;
    d.can_render = can_render;
    d.keep_proportions = 1;
    take_working_copy();
    build_controls();
    refresh();
    focus_name();
    current_panel_id = panel_dialog;
    return 1;
}

void anim_dlg_close() {
    if (!d.open)
        return;
    // Lowered first, so that a field ending its edit during the teardown finds the dialog closed
    // and on_field_end does nothing.
    d.open = 0;
    toggle_delete(group_options, -1);
    toggle_delete(group_range, -1);
    ctl_set_default_colour(itf_window_colour(window_number));
    Control **all[] = {&ui.name,      &ui.type,       &ui.size,       &ui.width,     &ui.height,   &ui.rate,
                       &ui.first,     &ui.last,       &ui.level_down, &ui.level_up,  &ui.refl_down, &ui.refl_up,
                       &ui.refr_down, &ui.refr_up,    &ui.level_label, &ui.refl_label, &ui.refr_label,
                       &ui.folder,    &ui.twice,      &ui.half,       &ui.ok,        &ui.cancel,   &ui.render,
                       &ui.later};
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
        // The mode stays when its tool is current or a render is about to start, as the render
        // path closes without selecting the tool. Otherwise the user has moved on and the panel
        // closes too.
        if (tool_current() == tool_editor || d.closing_for_render)
            refit_quickview();
        else
            panel_close();
    } else {
        current_panel_id = 0;
    }
    // Matches the browser_freeze of anim_dlg_open.
    browser_thaw();
}

void anim_dlg_refresh() {
    if (!d.open)
        return;
    AnimRenderSettings taken = d.undo_copy;
    d.undo_copy = d.work;
    d.work = taken;
    anim_dlg_show_all();
}

void anim_dlg_show_all() { refresh(); }

void anim_dlg_type_choose(int index) {
    keep_for_undo();
    // The first two entries are never taken as they are; they lead to entry 2.
    if (index == 0 || index == 1)
        index = type_fallback;
    int code = anim_output_type_from_popup(index);
    // Choosing the codec entry opens the codec window; if that is not confirmed, the plain
    // QuickTime type is used.
    if (index == popup_codec_index && !anim_dlg_qt_compression(1))
        code = type_qt_plain;
    if (code < 0)
        return;
    d.work.output_type = code;
    // The codec window may have changed the rate, so the total and the range are brought in line
    // here.
    anim_dlg_fps_changed();
    anim_output_name_fix(d.work.name, code);
    QuietControls quiet;
    show_type();
    set_text(ui.name, d.work.name);
}

// Entries that are not two numbers beep and change nothing.
void anim_dlg_size_preset(int index) {
    int w = 0, h = 0;
    if (!parse_two_ints(block_entry(block_sizes, index), &w, &h) || w < 1 || h < 1 || w > largest_side ||
        h > largest_side) {
        // The last entry stands for a size without a preset, so choosing it does nothing and stays
        // silent; other unusable entries beep.
        if (index != d.size_count - 1)
            ui_beep();
        return;
    }
    keep_for_undo();
    d.work.width = w;
    d.work.height = h;
    d.aspect = (double)w / h;
    d.keep_proportions = 1;
    refresh();
}

void anim_dlg_fps_changed() { rate_changed(true); }

int anim_dlg_qt_compression(int with_rate) {
    AnimRenderSettings &w = d.work;
    // The window edits this local copy, so cancelling leaves the working copy unchanged.
    MovieCodecSettings s{w.codec, w.spatial_quality, w.depth, w.temporal_quality, w.fps, w.key_frame_rate};
    if (!movie_codec_window_run_qt(with_rate ? movie_codec_sequence : movie_codec_image, &s))
        return 0;
    w.codec = s.code;
    w.spatial_quality = s.quality;
    w.depth = s.depth;
    // Image mode leaves the rate, the temporal quality and the key frame interval alone. The frame
    // total is not recomputed here; anim_dlg_type_choose does that after the call.
    if (with_rate) {
        w.temporal_quality = s.temporal_quality;
        w.fps = (float)(s.fps < 1.0 ? 1.0 : s.fps);
        w.key_frame_rate = s.key_frame_interval;
        if (d.open) {
            QuietControls quiet;
            show_rate();
        }
    }
    return 1;
}

void anim_dlg_ok() {
    if (!d.open)
        return;
    // Compared before store_settings, after which old and new sizes would be equal.
    SizeCheck check = anim_dlg_size_check();
    store_settings();
    avi_codec_only();
    close_by_context(check, true);
}

void anim_dlg_render() {
    if (!d.open)
        return;
    SizeCheck check = anim_dlg_size_check();
    if (d.work.output_type == 0 || d.work.output_type == 1)
        d.work.output_type = type_uncompressed_tga;
    store_settings();
    // The current frame is remembered here and put back once the run has returned.
    int kept_frame = anim_frame_index;
    // If the AVI cannot be opened, the dialog stays open and no frame is rendered; the settings
    // are already stored by then.
    if (d.work.output_type == type_avi && !anim_dlg_avi_open())
        return;
    // Copied because the close clears d.from_editor.
    bool from_editor = d.from_editor != 0;
    d.closing_for_render = 1;
    close_by_context(check, false);
    d.closing_for_render = 0;
    batch_forget_running_name();
    // With every frame chosen, 0 and 0 are passed to the run.
    int first = 0, last = 0;
    if (!anim_render_settings.render_all) {
        // clamp_range works on the dialog's copy and total, so both are loaded again from the
        // stored settings, and the corrected range is written back to them.
        d.work = anim_render_settings;
        d.total = anim_total_frames();
        clamp_range();
        anim_render_settings.first_frame = first = d.work.first_frame;
        anim_render_settings.last_frame = last = d.work.last_frame;
    }
    anim_run_frames(0, nullptr, nullptr, 0, first, last, nullptr);
    if (from_editor) {
        tool_select(tool_editor);
        if (anim_plan_view)
            planview_redraw(anim_plan_view);
        anim_frame_index = kept_frame;
        anim_stop = 0;
        anim_stop_request = 1;
    }
}

void anim_dlg_render_later() {
    if (!d.open)
        return;
    SizeCheck check = anim_dlg_size_check();
    store_settings();
    avi_codec_only();
    // Settings are stored and the dialog is closed before the job is queued.
    close_by_context(check, true);
    batch_render_later_anim();
}

void anim_dlg_cancel() {
    if (d.from_editor) {
        // As in close_by_context, the tool is selected first so that the close keeps the animation
        // mode open. The working copy is not stored.
        tool_select(tool_editor);
        anim_dlg_close();
        return;
    }
    tool_default();
    anim_dlg_close();
}
