// The preferences window (see prefs_window.h). State: the open panel's working values, its
// one-step undo copy, its controls and the proposed size it shows.
#include "app/prefs_window.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu_rules.h"
#include "app/prefs.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/units.h"
#include "library/browser.h"
#include "library/shaderlib.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "render/render_still.h"
#include "scene/import_host.h"

// Runs the preferences panel, which edits the tessellation precision, the preview size, the ray
// depths, the language, the unit with its precision and the user folder. Precision, size and
// depths wait in pw.work until prefs_ok, while language and unit take effect when picked. As long
// as the panel is open, the preview window shows the proposed size instead of the picture. A
// language change closes and reopens the panel through its two reload callbacks, with pw.work kept
// across. The browser freeze taken at opening is held through such a rebuild and given back once
// at the end.
constexpr int panel_preferences = 10;
constexpr int prefs_window_number = 19;
constexpr int precision_group = 3000;
constexpr int unit_first_message = 621;
constexpr int unit_max_names = 24;
constexpr int slow_preview_pixels = 46000; // a proposed size from here on is drawn in red
constexpr int hint_high_precision = 0;
constexpr int hint_slow_preview = 6;
constexpr int proposed_fill = 0xC9C9C9;
constexpr int key_return = 13, key_escape = 27;
// Tessellation quality by precision toggle, 0 to 2; take_working_values maps a quality back to an
// index.
constexpr int segments_of_index[] = {64, 256, 1024};

// What an undo restores.
struct PrefsWorking {
    int precision_index = 0;
    // Position of the size slider, 0 to 1, for a box of v * 512 + 128 pixels: 0 is 128, 0.5 is
    // 384, 1 is 640.
    double v = 0;
    int reflections = 0, refractions = 0;
    // current_values fills the language and unit fields for the undo copy; in pw.work they stay at
    // their defaults, since the live ones sit in the preferences and the unit module.
    LanguageRecord language;
    int unit = 0, unit_precision = 0;
};

static struct {
    bool open = false;
    bool size_shown = false;
    bool reopening = false; // rebuilt after a language load: the working values stay
    bool frozen = false;      // the library browser's freeze taken at opening is held
    bool keep_freeze = false; // closing only to be rebuilt
    PrefsWorking work;
    // Size of the preview window at opening, against which OK and Cancel decide whether the size
    // changed.
    int opening_w = 0, opening_h = 0;
    // Size of the still render, which gives the proposed size its proportions.
    int image_w = 0, image_h = 0;
    LanguageRecord opening_language;
    PrefsWorking undo;
    int last_field = -2; // nothing snapshotted yet
    int proposed_w = 0, proposed_h = 0;
    Control *labels[8] = {};
    ItfValueGroup *size = nullptr, *reflection = nullptr, *refraction = nullptr;
    Control *language = nullptr, *unit = nullptr, *down = nullptr, *up = nullptr, *folder = nullptr;
    Control *cancel = nullptr, *ok = nullptr;
    std::vector<std::string> unit_names;
} pw;

// ---- Sizing the preview ---------------------------------------------------------------------------

void preview_resize(int reopen, int restart, int width, int height) {
    quickview_resize(width, height);
    // Without reopen only the computed size changes, which is all the preferences load asks for.
    if (!reopen)
        return;
    preview_clamp_position(preview_width, preview_height);
    preview_window_open(preview_width, preview_height, 1);
    if (restart) {
        preview_restart_in_progress = 1;
        preview_restart(1);
        preview_restart_in_progress = 0;
    }
}

// Only the still render has settings of its own so far; the other render modes bring theirs with
// their dialogs.
void preview_size_from_mode(int reopen, int restart) {
    preview_resize(reopen, restart, still_settings.width, still_settings.height);
}

// The proposed size from v: fit into a × a, round, fit into the rounded box, round again.
static void proposed_size(double v, int *w, int *h) {
    int a = (int)(v * 512 + 128);
    int fw, fh, rw, rh;
    quickview_fit_size(pw.image_w, pw.image_h, a, a, &fw, &fh);
    quickview_round_size(fw, fh, &rw, &rh);
    // Rounding can pull the sides off the image's proportions, so the fit is repeated inside the
    // rounded box.
    quickview_fit_size(pw.image_w, pw.image_h, rw, rh, &fw, &fh);
    quickview_round_size(fw, fh, w, h);
}

static void preview_window_size(int *w, int *h) {
    *w = preview_width;
    *h = preview_height;
    if (preview_window_record)
        win_get_size(preview_window_record, w, h);
}

// ---- The proposed size ----------------------------------------------------------------------------

static void draw_proposed_size() {
    // Done before the window test: on_size and refresh_controls read proposed_w and proposed_h
    // even without a preview window.
    proposed_size(pw.work.v, &pw.proposed_w, &pw.proposed_h);
    if (!preview_window_record)
        return;
    int w = pw.proposed_w, h = pw.proposed_h;
    FontEntry *font = itf_font_get(0);
    char text[32];
    std::snprintf(text, sizeof text, "%d x %d", w, h);
    // Tries the text without blanks when the window is too narrow for it.
    if (gr_text_width(text, font) > w)
        std::snprintf(text, sizeof text, "%dx%d", w, h);
    WindowRecord *previous = win_current_port();
    int cw = 0, ch = 0;
    win_get_size(preview_window_record, &cw, &ch);
    // Only a real change resizes the window, because resizing queues another paint.
    if (cw != w || ch != h) {
        win_set_size(preview_window_record, w, h);
        // The paint that the new size queues draws the proposed size again, rather than the
        // default handling that would wipe it.
        if (win_layer.paint_default == preview_window_record)
            win_layer.paint_default = nullptr;
    }
    win_set_current(preview_window_record);
    gr_fill_copy(preview_window_record->handle, {0, 0, w + 32, h + 8}, proposed_fill);
    // 256 by 192 is 49152 pixels and red; 224 by 168 is 37632 and black.
    int colour = w * h >= slow_preview_pixels ? 0xFF0000 : 0x000000;
    gr_set_color(tes_color(colour));
    plat_set_text_colour(preview_window_record->handle, (std::uint32_t)colour);
    gr_move_to((w - gr_text_width(text, font)) / 2, h / 2);
    gr_draw_text_in_box(text, font, -1, -1, 2, 0);
    win_set_current(previous);
    pw.size_shown = true;
}

void prefs_refresh_preview_size() {
    if (pw.open)
        draw_proposed_size();
}

// A panel closed by another tool without ending leaves no proposed size behind.
bool prefs_window_shows_size() { return pw.size_shown && pw.open; }
bool prefs_window_is_open() { return pw.open; }

// ---- Texts of the controls ------------------------------------------------------------------------

static void set_text(Control *c, const char *text) {
    if (c)
        ctl_set_item_text(c, 0, text, CTL_NEVER);
}

static void read_unit_names() {
    pw.unit_names.clear();
    // The position in the list is the unit's code: unit 3 is message 624. The first empty message
    // ends the list.
    for (int i = 0; i < unit_max_names; ++i) {
        const char *name = msg_text(unit_first_message + i);
        if (!name || !name[0])
            break;
        pw.unit_names.push_back(name);
    }
}

static const char *unit_name(int unit) {
    return unit >= 0 && unit < (int)pw.unit_names.size() ? pw.unit_names[(std::size_t)unit].c_str() : "";
}

static void show_precision() {
    int p = units_get_second(), unit = units_get();
    if (pw.labels[7]) {
        int message = -1;
        itf_item_value(prefs_window_number, 7, &message);
        std::string text = std::string(message >= 0 ? msg_text(message) : "") + std::to_string(p);
        set_text(pw.labels[7], text.c_str());
    }
    // The buttons stop at 0 and 6, the range set_unit_precision accepts, and are both off for feet
    // and inches.
    ctl_enable(pw.down, p >= 1 && unit != unit_feet_inches);
    ctl_enable(pw.up, p <= 5 && unit != unit_feet_inches);
}

static void show_depth(ItfValueGroup *g, int v) { itf_value_group_set_label(g, std::to_string(v).c_str()); }

static void show_language_and_unit() {
    set_text(pw.language, prefs_current_language_name());
    set_text(pw.unit, unit_name(units_get()));
}

static void status_hint_or_clear(bool hint, int n) {
    if (!status_window_is_open())
        return;
    if (hint)
        status_info_msg(n);
    else
        status_clear();
}

// ---- Snapshot and undo ------------------------------------------------------------------------------

static PrefsWorking current_values() {
    // Starts from the working values and replaces the parts that took effect at once with their
    // live state.
    PrefsWorking w = pw.work;
    w.language = prefs_object().language;
    w.unit = units_get();
    w.unit_precision = units_get_second();
    return w;
}

void prefs_window_snapshot(int field) {
    if (!pw.open)
        return;
    // A run of changes to one field shares one snapshot, so undoing a long slider drag returns to
    // its start; a negative field always takes a new one. It must be called before the change it
    // guards.
    if (field != pw.last_field || field < 0) {
        pw.undo = current_values();
        pw.last_field = field;
    }
}

static void set_unit(int unit) {
    try {
        units_set(unit);
        prefs_object().unit = unit;
    } catch (const std::exception &) {
        // A unit the module refuses changes nothing.
    }
}

static void set_unit_precision(int p) {
    if (p < 0 || p > 6)
        return;
    units_set_second(p);
    prefs_object().precision = p;
}

static void refresh_controls() {
    itf_value_group_set_value(pw.refraction, pw.work.refractions, CTL_NEVER);
    show_depth(pw.refraction, pw.work.refractions);
    itf_value_group_set_value(pw.reflection, pw.work.reflections, CTL_NEVER);
    show_depth(pw.reflection, pw.work.reflections);
    // Comes before the slider is set, because it computes the size the slider is derived from. A
    // longer side of 384 puts the slider at 0.5, even if rounding left pw.work.v slightly
    // different.
    draw_proposed_size();
    int longer = std::max(pw.proposed_w, pw.proposed_h);
    itf_value_group_set_value(pw.size, (longer - 128) / 512.0, CTL_NEVER);
    toggle_set(precision_group, pw.work.precision_index, 1, 0);
    show_language_and_unit();
    show_precision();
}

void prefs_window_undo() {
    if (!pw.open || pw.last_field == -2)
        return;
    // Copied before the new snapshot overwrites pw.undo. That snapshot holds the state being left,
    // so a second undo goes forward again.
    PrefsWorking taken = pw.undo;
    prefs_window_snapshot(-1);
    pw.work.precision_index = taken.precision_index;
    pw.work.v = taken.v;
    pw.work.reflections = taken.reflections;
    pw.work.refractions = taken.refractions;
    bool other_language = taken.language.number != prefs_language_number();
    // Units and working values go in before the language, because a rebuild fills the new panel
    // from them.
    set_unit(taken.unit);
    set_unit_precision(taken.unit_precision);
    if (other_language)
        prefs_set_language_by_number(taken.language.number, 1); // may rebuild the panel
    if (pw.open)
        refresh_controls();
    if (status_window_is_open())
        status_clear();
}

// ---- Ending the panel -------------------------------------------------------------------------------

// The freeze of the opening is given back once, whichever road ends the panel (its buttons, its
// close box, or another tool closing it).
static void release_freeze() {
    if (!pw.frozen)
        return;
    // Cleared before the thaw, so a nested call finds nothing left to give back.
    pw.frozen = false;
    browser_thaw();
}

static void end_panel() {
    pw.size_shown = false;
    preview_suspended = 0;
    tool_default(); // closes the panel
    if (pw.open)
        prefs_window_close();
    menu_update_all();
    // Does nothing when prefs_window_close has already given the freeze back.
    release_freeze();
}

static bool size_changed() { return pw.proposed_w != pw.opening_w || pw.proposed_h != pw.opening_h; }

static void prefs_ok() {
    // Depths and box must reach the preview's variables before prefs_save, which reads them there.
    prefs_set_reflections(pw.work.reflections);
    prefs_set_refractions(pw.work.refractions);
    set_tessellation_quality(segments_of_index[pw.work.precision_index]);
    proposed_size(pw.work.v, &pw.proposed_w, &pw.proposed_h);
    bool changed = size_changed();
    // The box is a square on the longer side: 384 by 288 gives 384 by 384.
    if (changed)
        preview_box_width = preview_box_height = std::max(pw.proposed_w, pw.proposed_h);
    try {
        prefs_save();
    } catch (const std::exception &e) {
        // The store logged the value it could not write; the panel still ends.
        error_log_printf("The preferences could not be saved: %s", e.what());
    }
    end_panel();
    // With the size unchanged a redraw is enough to replace the proposed size; otherwise the
    // window is reopened and the preview restarted.
    if (!changed)
        preview_window_draw(preview_window_record);
    else
        preview_size_from_mode(1, 1);
}

static void prefs_cancel() {
    // The language took effect when it was picked, so cancelling applies the opening one again,
    // which may rebuild the panel before it ends.
    if (pw.opening_language.number != prefs_language_number()) {
        prefs_set_language_by_number(pw.opening_language.number, 1);
        show_language_and_unit();
    }
    proposed_size(pw.work.v, &pw.proposed_w, &pw.proposed_h);
    bool changed = size_changed();
    int w = pw.opening_w, h = pw.opening_h;
    end_panel();
    // draw_proposed_size resized the window itself, so its opening size is set back.
    if (changed && preview_window_record)
        win_set_size(preview_window_record, w, h);
    preview_window_draw(preview_window_record);
}

// ---- Control callbacks ------------------------------------------------------------------------------

static void on_size(Control *slider) {
    prefs_window_snapshot(1);
    pw.work.v = ctl_get_value(slider);
    draw_proposed_size();
    status_hint_or_clear(pw.proposed_w * pw.proposed_h > slow_preview_pixels, hint_slow_preview);
}

static void on_refraction(Control *slider) {
    prefs_window_snapshot(2);
    pw.work.refractions = (int)ctl_get_value(slider);
    show_depth(pw.refraction, pw.work.refractions);
}

static void on_reflection(Control *slider) {
    prefs_window_snapshot(3);
    pw.work.reflections = (int)ctl_get_value(slider);
    show_depth(pw.reflection, pw.work.reflections);
}

static void on_precision_toggle(int value, int on) {
    prefs_window_snapshot(5);
    // A toggle being switched off carries no choice.
    if (!on)
        return;
    pw.work.precision_index = value;
    status_hint_or_clear(value == 2, hint_high_precision);
}

static void on_language(Control *button) {
    if (!button)
        return;
    prefs_window_snapshot(4);
    ctl_unpress(button);
    const std::vector<LanguageRecord> &list = prefs_object().languages;
    std::vector<const char *> names;
    // A position in the list, which differs from the language number when a message file is
    // absent: with files 0, 1 and 3, number 3 sits at position 2.
    int current = -1;
    for (const LanguageRecord &l : list) {
        if (l.number == prefs_language_number())
            current = (int)names.size();
        names.push_back(l.name.c_str());
    }
    int chosen =
        ctl_popup_list(prefs_window_number, 1000, (int)names.size(), names.data(), nullptr, nullptr, current);
    if (chosen < 0 || chosen == current)
        return;
    prefs_set_language_by_number(list[(std::size_t)chosen].number, 1); // the panel is rebuilt
    // The unit names are messages, so they are read again in the new language.
    read_unit_names();
    show_language_and_unit();
}

static void on_unit(Control *button) {
    if (!button)
        return;
    prefs_window_snapshot(6);
    ctl_unpress(button);
    std::vector<const char *> names;
    for (const std::string &n : pw.unit_names)
        names.push_back(n.c_str());
    int current = units_get();
    int chosen =
        ctl_popup_list(prefs_window_number, 2000, (int)names.size(), names.data(), nullptr, nullptr, current);
    if (chosen < 0 || chosen == current)
        return;
    // Names are stored in unit order, so the position chosen is the unit's code.
    set_unit(chosen);
    show_language_and_unit();
    show_precision();
}

static void on_precision_step(Control *button) {
    if (!button)
        return;
    int p = units_get_second();
    // One callback serves both buttons: pw.down steps towards 0, the other towards 6, and each
    // stays put at its end.
    int next = button == pw.down ? (p > 0 ? p - 1 : p) : (p <= 5 ? p + 1 : p);
    if (next != p)
        set_unit_precision(next);
    show_precision();
}

static void on_user_folder(Control *button) {
    if (!button)
        return;
    // The folder is not among the undo values; the snapshot also resets last_field, so the next
    // change of a control starts a snapshot of its own.
    prefs_window_snapshot(-1);
    if (dirs_ask_user_folder() == 1)
        shaderlib_clear();
}

static void on_cancel(Control *button) {
    if (button)
        prefs_cancel();
}

static void on_ok(Control *button) {
    if (button)
        prefs_ok();
}

// ---- Opening and closing ----------------------------------------------------------------------------

static int prefs_key(WindowRecord *, int key) {
    if (key == key_return) {
        prefs_ok();
        return 1;
    }
    if (key == key_escape) {
        prefs_cancel();
        return 1;
    }
    return key_sequence_hook(key);
}

// Ends the panel without applying pw.work or saving.
static void prefs_close_box(WindowRecord *) { end_panel(); }
// The flag keeps prefs_window_close from thawing the browser between this close and the reopening.
static void prefs_close_for_reload(WindowRecord *) {
    pw.keep_freeze = true;
    prefs_window_close();
    pw.keep_freeze = false;
}
static void prefs_reopen(int) {
    // Makes prefs_window_open skip take_working_values, which would drop the edits and disarm the
    // undo.
    pw.reopening = true;
    prefs_window_open();
    pw.reopening = false;
}

static void take_working_values() {
    int w = 0, h = 0;
    preview_window_size(&w, &h);
    int longer = h > w ? h : w;
    // The inverse of the box in proposed_size: 384 gives 0.5, and a window under 128 or over 640
    // is held at the slider's end.
    pw.work.v = std::clamp((longer - 128) / 512.0, 0.0, 1.0);
    int q = get_tessellation_quality();
    // The next step up is taken: 64 or less gives 0, 100 gives 1, 1000 gives 2.
    pw.work.precision_index = q <= 64 ? 0 : q <= 256 ? 1 : q <= 1024 ? 2 : 0;
    pw.work.reflections = preview_reflection_depth;
    pw.work.refractions = preview_refraction_depth;
    pw.opening_w = w;
    pw.opening_h = h;
    pw.image_w = still_settings.width;
    pw.image_h = still_settings.height;
    pw.opening_language = prefs_object().language;
    pw.last_field = -2;
}

// A button with its item's message, or with an empty text cell that the panel fills. The popup
// buttons act on the press, so that the held button drives their list; the others on release.
static Control *button(int item, void (*action)(Control *), bool on_press = false) {
    return itf_dialog_button(prefs_window_number, item, action, on_press);
}

static ItfValueGroup *depth_group(int first_item, double maximum, int value, void (*change)(Control *)) {
    // Uses three items in a row: a first item of 40 takes 40, 41 and 42.
    ItfValueGroup *g = itf_create_value_group(prefs_window_number, first_item, first_item + 1, first_item + 2,
                                              "", 1, maximum, value, callback_plain(change));
    itf_value_group_set_steps(g, (int)maximum);
    return g;
}

static void build_controls() {
    for (int item = 1; item <= 7; ++item) {
        pw.labels[item] = itf_create_item_widget(prefs_window_number, item, CTL_LABEL, nullptr);
        ctl_set_text_over_image(pw.labels[item], 1);
        ctl_show(pw.labels[item], 1);
    }
    for (int v = 0; v < 3; ++v)
        toggle_create(precision_group, v, prefs_window_number, -1, 80 + v, -1,
                      callback_plain(on_precision_toggle));
    toggle_link_group(precision_group);
    pw.size = itf_create_value_group(prefs_window_number, 10, -1, -1, nullptr, 0, 1, pw.work.v,
                                     callback_plain(on_size));
    // The maxima 16 and 6 are the upper limits of prefs_set_refractions and prefs_set_reflections.
    pw.refraction = depth_group(40, 16, pw.work.refractions, on_refraction);
    pw.reflection = depth_group(30, 6, pw.work.reflections, on_reflection);
    pw.language = button(50, on_language, true);
    pw.unit = button(55, on_unit, true);
    pw.down = button(56, on_precision_step);
    pw.up = button(57, on_precision_step);
    pw.folder = button(60, on_user_folder);
    pw.cancel = button(70, on_cancel);
    pw.ok = button(71, on_ok);
}

void prefs_window_open() {
    if (pw.open)
        return;
    // Only a fresh opening takes the freeze and the working values; the preview window's size is
    // read here, before draw_proposed_size changes it.
    if (!pw.reopening) {
        if (!pw.frozen)
            browser_freeze();
        pw.frozen = true;
        take_working_values();
    }
    if (current_panel_id != panel_preferences)
        panel_close();
    if (!itf_window_open(prefs_window_number, itf_window_draw_callback, prefs_close_for_reload,
                         prefs_close_box, nullptr, nullptr, itf_window_moved_callback, prefs_reopen)) {
        // Also gives back a freeze kept for a rebuild that then fails.
        release_freeze();
        return;
    }
    itf_window_set_callback(prefs_window_number, prefs_key);
    // Controls erase to the window's background, which their pictures' key-colour edges show.
    ctl_set_default_colour(itf_window_colour(prefs_window_number));
    pw.open = true;
    // Read on every opening, rebuilds included, so the names follow the language.
    read_unit_names();
    build_controls();
    toggle_set(precision_group, pw.work.precision_index, 1, 0);
    draw_proposed_size();
    show_depth(pw.refraction, pw.work.refractions);
    show_depth(pw.reflection, pw.work.reflections);
    show_language_and_unit();
    show_precision();
    current_panel_id = panel_preferences;
    preview_suspended = 1;
    menu_modal_state();
}

void prefs_window_close() {
    if (!pw.open)
        return;
    // Cleared first, so a nested close returns at once and a refresh no longer draws the size.
    pw.open = false;
    // Controls are destroyed with erasing off, as the whole window goes right after; the earlier
    // setting is put back.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    ctl_set_default_colour(itf_window_colour(prefs_window_number));
    toggle_delete(precision_group, -1);
    itf_destroy_value_group(&pw.size);
    itf_destroy_value_group(&pw.refraction);
    itf_destroy_value_group(&pw.reflection);
    for (Control *&c : pw.labels)
        ctl_destroy(c);
    for (Control **c : {&pw.language, &pw.unit, &pw.down, &pw.up, &pw.folder, &pw.cancel, &pw.ok})
        ctl_destroy(*c);
    ctl_erase_enabled = erase;
    itf_window_close(prefs_window_number);
    current_panel_id = 0;
    if (!pw.keep_freeze)
        release_freeze();
}
