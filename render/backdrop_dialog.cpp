// The background panel (see backdrop_dialog.h). State: the controls, the saved colour B and
// exponent, the changed flag, the undo toggle, the snapshot and redo copies and the thumbnail.
#include "render/backdrop_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/controls.h"
#include "app/dial.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/prefs_window.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "materials/colour_panel.h"
#include "materials/material_table.h"
#include "preview/picking.h"
#include "materials/picker.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "render/backdrop.h"
#include "render/render_still.h"

// Carries values both ways between the panel's controls and backdrop_settings. A control's
// callback marks a change for the undo, writes its setting and asks for a new shading; a mode
// toggle goes through backdrop_mode_set, which swaps the visible controls, sets the mode flags and
// prepares the render. backdrop_dialog_load runs from the settings to the controls and, because it
// reuses that same mode switch, puts the settings back afterwards. Opening the panel has to save
// colour B and the exponent before that load and take the undo snapshot after it.
long backdrop_dialog_load_calls = 0;

namespace {
constexpr int panel_background = 5;
constexpr int window_number = 14;
constexpr int toggle_group = 10000;
constexpr int item_image_button = 100, item_thumbnail = 200, item_colour_a = 40, item_colour_b = 41;
constexpr int hint_picture = 12, hint_panorama = 14;
constexpr int chooser_title = 217;
constexpr int standard_kinds = 0;
constexpr int tool_material = 30;
constexpr int undo_command = 20;
constexpr int largest_side = 65535, smallest_side = 8;
constexpr double slider_min = 0, slider_max = 4;

// Everything the undo keeps: the settings but the panorama offset.
struct Kept {
    // The copy holds the offset too, but apply() keeps the current one, so an undo does not turn
    // the panorama back.
    BackdropSettings s;
};

struct {
    int open = 0;
    int changed = 0;
    int undo_toggle = 0;
    // Colour B from before mode 0 overwrote it with colour A, so that a later gradient gets its
    // second colour again.
    int saved_b[3] = {0, 100, 255};
    // The exponent mode 2 returns to after mode 1 has set the setting itself to 1.0.
    double saved_exponent = 1.0;
    Kept snapshot, redo;
    Control *image_button = nullptr, *thumbnail = nullptr;
    ItfValueGroup *exponent = nullptr;
    int dial = 0;
    std::vector<std::uint32_t> thumb;
} panel;

void re_shade() { material_changed(); }

// Setting the toggle makes the next restore an undo, even right after an earlier undo; the redo
// copy of that one is then overwritten.
void mark_change() {
    panel.undo_toggle = 1;
    panel.changed = 1;
    menu_enable(undo_command, 1);
}

void show_picture_controls(int on) {
    for (Control *c : {panel.image_button, panel.thumbnail}) {
        ctl_show(c, on);
        ctl_set_latched(c, 0);
    }
    ctl_enable(panel.image_button, on);
}

// The order of creation gives colour A index 0 and colour B index 1, which colour_entries_show and
// backdrop_colour_changed rely on. When entries exist already, nothing is done and the callback is
// not hooked either.
void colour_entries_create() {
    if (matpanel_entry_count() > 0)
        return;
    matpanel_entries_init(window_number, -1, -1, -1);
    std::int32_t a[3], b[3];
    for (int k = 0; k < 3; ++k)
        a[k] = backdrop_settings.colour_a[k], b[k] = backdrop_settings.colour_b[k];
    matpanel_entry_add(item_colour_a, -1, a);
    matpanel_entry_add(item_colour_b, -1, b);
    matpanel_on_colour = backdrop_colour_changed;
    matpanel_select(0); // the picker shows colour A
}

void colour_entries_show() {
    std::int32_t a[3], b[3];
    for (int k = 0; k < 3; ++k)
        a[k] = backdrop_settings.colour_a[k], b[k] = backdrop_settings.colour_b[k];
    matpanel_entry_set_colour(0, a);
    matpanel_entry_set_colour(1, b);
}

// The callback is unhooked first, so a colour reported during the teardown cannot reach the
// settings.
void colour_entries_remove() {
    matpanel_on_colour = nullptr;
    matpanel_entries_destroy();
}

// The label shows the exponent, not the slider position: 10.1 puts the slider at 2 - log10(10) = 1
// and reads 10.100.
void set_slider() {
    double e = backdrop_settings.exponent;
    itf_value_group_set_value(panel.exponent, backdrop_slider_of_exponent(e), CTL_NEVER);
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", e);
    itf_value_group_set_label(panel.exponent, text);
}

void set_dial() {
    // The dial is given whole degrees: 44.6 is shown as 45, while the setting is not rounded here.
    if (panel.dial)
        dial_set_angle((int)std::lround(backdrop_settings.rotation_angle));
}

void dial_on(int on) {
    if (panel.dial)
        dial_enable(on);
}

// Colour B comes back from its saved copy when mode 0 had made it colour A.
void colour_b_back() {
    BackdropSettings &s = backdrop_settings;
    // Equal colours are the sign that mode 0 was active. backdrop_prepare_render derives
    // single_colour from the same equality, so a gradient whose B still equalled A would fall back
    // to one colour.
    if (std::equal(s.colour_b, s.colour_b + 3, s.colour_a))
        std::copy(panel.saved_b, panel.saved_b + 3, s.colour_b);
    else
        std::copy(s.colour_b, s.colour_b + 3, panel.saved_b);
}

// The reset also drops the picture and its path, so a later picture mode starts without one and
// has to load again.
void colour_mode_flags() {
    BackdropSettings &s = backdrop_settings;
    s.image = s.panorama = s.mosaic = 0;
    backdrop_reset();
}

// The paths are compared before the reset because the reset clears the current one; the copy after
// it brings the path and the image flag back. With equal paths the loaded picture stays in use.
void apply(const BackdropSettings &from) {
    BackdropSettings &s = backdrop_settings;
    double offset = s.panorama_offset;
    bool other_path = std::strcmp(from.image_path, s.image_path) != 0;
    if (other_path)
        backdrop_reset(); // loaded again by the next render preparation
    s = from;
    s.panorama_offset = offset;
}

void on_mode(int value, int on) {
    // A call for a toggle going off is ignored, so one change of mode is not handled twice.
    if (!on)
        return;
    mark_change();
    backdrop_mode_set(value, 1);
    backdrop_fit_render_size();
    // Mode 0 has made B equal to A, and a gradient may have brought B back, so the entries are
    // read again from the settings.
    if (value <= 2)
        colour_entries_show();
}

void on_image_button(Control *c) {
    if (!c)
        return;
    mark_change();
    backdrop_choose_image(1);
    backdrop_fit_render_size();
}

void on_exponent(Control *slider) {
    if (!slider)
        return;
    mark_change();
    // Slider position 1 gives 10 + 0.1 = 10.1. The value is saved as well, so that mode 2 finds it
    // after a visit to the linear gradient.
    backdrop_settings.exponent = backdrop_exponent_of_slider(ctl_get_value(slider));
    panel.saved_exponent = backdrop_settings.exponent;
    set_slider();
    re_shade();
}

void on_dial(double angle) {
    mark_change();
    backdrop_settings.rotation_angle = angle;
    // The gradient shading reads the axis and not the angle, so the axis has to follow before the
    // new shading.
    backdrop_update_orientation();
    re_shade();
}

void close_box(WindowRecord *) { tool_default(); }
void close_for_reload(WindowRecord *) { backdrop_dialog_close(); }
void reopen(int) { backdrop_dialog_show(); }
int window_key(WindowRecord *, int key) { return key_sequence_hook(key); }

void build() {
    panel.image_button = itf_create_item_widget(window_number, item_image_button, CTL_PUSH_BUTTON, nullptr);
    if (panel.image_button) {
        ctl_set_release_on_up(panel.image_button, 1);
        ctl_set_text_over_image(panel.image_button, 1);
        ctl_on_action(panel.image_button, callback_plain(on_image_button));
    }
    panel.thumbnail = itf_create_item_widget(window_number, item_thumbnail, CTL_LABEL, "");
    show_picture_controls(0);
    panel.exponent = itf_create_value_group(window_number, 20, -1, 21, nullptr, slider_min, slider_max,
                                            backdrop_slider_of_exponent(1.0), callback_plain(on_exponent));
    panel.dial = dial_create(window_number, 90, 91, callback_plain(on_dial));
    // The toggle values 0 to 5 are the mode numbers, which lets on_mode pass its value straight to
    // backdrop_mode_set.
    for (int v = 0; v < 6; ++v) {
        int message = -1;
        itf_item_value(window_number, 11 + v, &message);
        toggle_create(toggle_group, v, window_number, 11 + v, 1 + v, message, callback_plain(on_mode));
    }
    toggle_link_group(toggle_group);
    picker_set_window(window_number);
    // Paired with the picker_pop_kind in backdrop_dialog_close.
    picker_push_kind(standard_kinds);
}
// The preview's change callback while the panel is open: with Ctrl the panorama turns with the
// pointer's column, else the face under the pointer makes its material current.
void on_preview_change(Control *) {
    int material = -1, column = 0;
    // A miss overrules whatever the pick wrote as material; the column is passed on regardless,
    // since turning the panorama needs no face.
    if (!pick_face_under_pointer(nullptr, &material, &column))
        material = -1;
    backdrop_preview_action(column, preview_width, key_control_down(), material);
}

} // namespace

// Position 0 gives 100.1, 2 gives 1.1 and 4 gives 0.11, so equal slider steps are equal ratios
// apart from the added 0.1.
double backdrop_exponent_of_slider(double v) { return std::pow(10.0, 2 - v) + 0.1; }

double backdrop_slider_of_exponent(double e) {
    if (!(e > 0.1))
        return slider_max; // log10 of e - 0.1 would be infinite or NaN
    // Exponents above 100.1 stop at the other end: 1000.1 would give 2 - 3 = -1 and becomes 0.
    return std::clamp(2 - std::log10(e - 0.1), slider_min, slider_max);
}

double backdrop_wrap_offset(double offset, double width) {
    if (!(width > 0) || !std::isfinite(offset))
        return offset;
    // floor makes negative offsets come out right: -30 with a width of 400 gives -30 + 400 = 370.
    double r = offset - width * std::floor(offset / width);
    // Rounding can land exactly on the width, as for a tiny negative offset where 400 - 1e-20 is
    // stored as 400; that counts as 0.
    return r >= width || r < 0 ? 0 : r;
}

std::vector<std::uint32_t> backdrop_thumbnail_pixels(int w, int h) {
    std::vector<std::uint32_t> out;
    const BackdropPicture &p = backdrop_picture;
    if (w < 1 || h < 1 || p.width < 1 || p.height < 1)
        return out;
    out.assign((std::size_t)w * (std::size_t)h, 0);
    // The full width is tried first, then the full height if the result is too tall. For a 100 x
    // 100 block, a 400 x 200 picture gives 100 x 50 starting at row (100 - 50 - 1) / 2 = 24, and a
    // 200 x 400 one gives 50 x 100. The products are 64-bit so that large sides do not overflow.
    int bw = w, bh = (int)((long long)w * p.height / p.width);
    if (bh > h) {
        bh = h;
        bw = (int)((long long)h * p.width / p.height);
    }
    // A very flat or narrow picture can round down to 0, which the divisions below could not take.
    bw = std::max(bw, 1), bh = std::max(bh, 1);
    int ox = bw < w ? (w - bw - 1) / 2 : 0, oy = bh < h ? (h - bh - 1) / 2 : 0;
    ox = std::max(ox, 0), oy = std::max(oy, 0);
    for (int y = 0; y < bh; ++y) {
        const unsigned char *row = backdrop_picture_row((int)((long long)y * p.height / bh));
        if (!row)
            continue;
        std::uint32_t *line = &out[(std::size_t)(oy + y) * (std::size_t)w + (std::size_t)ox];
        for (int x = 0; x < bw; ++x) {
            const unsigned char *px = row + 3 * ((long long)x * p.width / bw);
            line[x] = (std::uint32_t)px[0] << 16 | (std::uint32_t)px[1] << 8 | px[2];
        }
    }
    return out;
}

void backdrop_thumbnail_rebuild() {
    if (!panel.open || !panel.thumbnail)
        return;
    int w = 0, h = 0;
    itf_item_size(window_number, item_thumbnail, &w, &h);
    // The block is kept in the panel record, so the pointer given to the control outlives this
    // call, until the next rebuild or the close.
    panel.thumb = backdrop_thumbnail_pixels(w, h);
    if (!panel.thumb.empty())
        ctl_set_image(panel.thumbnail, panel.thumb.data(), w, h, CTL_IMAGE_TRACK);
    ctl_redraw_in_rect(panel.thumbnail->x, panel.thumbnail->y, panel.thumbnail->w, panel.thumbnail->h);
}

int backdrop_dialog_is_open() { return panel.open; }

void backdrop_dialog_show() {
    // The preparation and the dial read the start-up tables; a shell without the renderer's
    // set-up (the tools' default panel in a bare shell) fills them here.
    if (!RsqrtTable)
        rsqrt_table_init();
    if (!CosDegTable)
        trig_tables_init();
    // Taken before the load below, whose mode switch reads both.
    panel.saved_exponent = backdrop_settings.exponent;
    std::copy(backdrop_settings.colour_b, backdrop_settings.colour_b + 3, panel.saved_b);
    // An open panel is only refreshed: its controls stay and no new snapshot is taken, so the undo
    // still leads back to the earlier one.
    if (panel.open) {
        backdrop_dialog_load();
        return;
    }
    if (current_panel_id != panel_background)
        panel_close();
    if (!itf_window_open(window_number, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, reopen))
        return;
    itf_window_set_callback(window_number, window_key);
    // Set before the load, which does nothing for a closed panel.
    panel.open = 1;
    build();
    preview_clear_handlers();
    if (preview_pixel_control)
        ctl_on_change(preview_pixel_control, callback_plain(on_preview_change));
    current_panel_id = panel_background;
    backdrop_dialog_load();
    // colour_entries_create leaves the callback alone when entries exist already, so it is hooked
    // here in that case too.
    if (backdrop_mode() <= 2)
        matpanel_on_colour = backdrop_colour_changed;
    backdrop_snapshot();
}

void backdrop_dialog_load() {
    backdrop_dialog_load_calls++;
    if (!panel.open)
        return;
    int mode = backdrop_mode();
    toggle_set(toggle_group, mode, 1, 0);
    if (mode <= 2) {
        colour_entries_create();
        colour_entries_show();
    }
    // Showing the settings changes none of them: the mode's controls are set, and what the
    // mode's switch would store is put back (a document's exponent of 0.1 or less stays too).
    BackdropSettings kept = backdrop_settings;
    // With a picture mode but no loaded picture, the switch would try to load the file and, on
    // failure, call this function again; the picture controls are just shown instead.
    if (mode <= 2 || backdrop_picture.width > 0)
        backdrop_mode_set(mode, 0);
    else
        show_picture_controls(1);
    backdrop_settings = kept;
    // Done after the settings are back, so that slider and dial show the document's values and not
    // those the switch stored.
    set_slider();
    set_dial();
}

void backdrop_dialog_close() {
    if (!panel.open)
        return;
    // Cleared first, so that a load or thumbnail rebuild requested during the teardown returns at
    // once.
    panel.open = 0;
    colour_entries_remove();
    toggle_delete(toggle_group, -1);
    itf_destroy_value_group(&panel.exponent);
    if (panel.dial)
        dial_destroy();
    panel.dial = 0;
    ctl_destroy(panel.image_button);
    ctl_destroy(panel.thumbnail);
    panel.thumb.clear();
    picker_pop_kind();
    itf_window_close(window_number);
    preview_default_handlers();
    current_panel_id = 0;
}

void backdrop_snapshot() {
    panel.snapshot.s = backdrop_settings;
    panel.undo_toggle = 1;
    panel.changed = 0;
}

int backdrop_changed() { return panel.changed; }

// Alternates between two copies. With exponent 10.1 in the snapshot and 50 now, the first call
// stores 50 for the redo and brings back 10.1; the second brings back 50. The load then prepares
// the controls before the new shading.
void backdrop_restore() {
    if (panel.undo_toggle) {
        panel.redo.s = backdrop_settings;
        apply(panel.snapshot.s);
    } else {
        apply(panel.redo.s);
    }
    panel.undo_toggle = !panel.undo_toggle;
    backdrop_dialog_load();
    re_shade();
}

int backdrop_mode_set(int mode, int ask) {
    BackdropSettings &s = backdrop_settings;
    show_picture_controls(0);
    if (panel.open) {
        if (mode <= 2)
            colour_entries_create();
        else
            colour_entries_remove();
    }
    switch (mode) {
    case 0:
        itf_value_group_enable(panel.exponent, 0);
        dial_on(0);
        // Order matters: B is saved before A overwrites it.
        std::copy(s.colour_b, s.colour_b + 3, panel.saved_b);
        std::copy(s.colour_a, s.colour_a + 3, s.colour_b);
        colour_mode_flags();
        s.single_colour = 1;
        break;
    case 1:
        itf_value_group_enable(panel.exponent, 0);
        dial_on(1);
        colour_b_back();
        backdrop_update_orientation();
        // backdrop_gradient_colour takes exactly 1.0 as the linear gradient.
        s.exponent = 1.0;
        colour_mode_flags();
        s.single_colour = 0;
        break;
    case 2:
        // For the same reason 1.0 cannot serve here: a saved 1.0 becomes 10.0, while a saved 3.5
        // is used as it is.
        s.exponent = panel.saved_exponent == 1.0 ? 10.0 : panel.saved_exponent;
        itf_value_group_enable(panel.exponent, 1);
        dial_on(1);
        colour_b_back();
        backdrop_update_orientation();
        colour_mode_flags();
        set_slider();
        set_dial();
        s.single_colour = 0;
        break;
    default: {
        // A picture already loaded is reused by the three picture modes without asking. On failure
        // the load brings back the controls of the mode the settings are in, including colour
        // entries removed above.
        if (backdrop_picture.width <= 0 && !backdrop_choose_image(ask)) {
            backdrop_dialog_load();
            return 0;
        }
        itf_value_group_enable(panel.exponent, 0);
        itf_value_group_show(panel.exponent, 0);
        dial_on(0);
        s.single_colour = 0;
        s.image = 1;
        s.panorama = mode == 4;
        s.mosaic = mode == 5;
        show_picture_controls(1);
        backdrop_thumbnail_rebuild();
        if (mode == 4 && status_window_is_open())
            status_info_msg(hint_panorama);
        break;
    }
    }
    if (mode <= 2)
        itf_value_group_show(panel.exponent, 1);
    // The preparation comes first because the shading reads the sizes, mapping and scaled copy it
    // derives.
    backdrop_prepare_render();
    re_shade();
    return 1;
}

int backdrop_choose_image(int ask) {
    if (ask) {
        char folder[256] = {}, name[256] = {};
        int volume = 0;
        // A cancelled chooser returns before the reset, so the previous picture and path survive.
        if (!dirs_choose_file(folder, chooser_title, &volume, name)) {
            ui_beep();
            return 0;
        }
        // The reset clears the path, so it has to come before the new path is stored.
        backdrop_reset();
        std::string path = std::string(folder) + "/" + name;
        // A path longer than 255 characters is cut to fit and stays terminated.
        std::snprintf(backdrop_settings.image_path, sizeof backdrop_settings.image_path, "%s", path.c_str());
        if (status_window_is_open())
            status_info_msg(hint_picture);
    }
    if (!backdrop_load_image())
        return 0;
    backdrop_thumbnail_rebuild();
    preview_invalidate_all();
    return 1;
}

// The fitted side is held to what Apply would make of it.
void backdrop_fit_render_size() {
    if (backdrop_mode() != 3 || backdrop_picture.width <= 0 || backdrop_picture.height <= 0)
        return;
    double w = backdrop_picture.width, h = backdrop_picture.height;
    // The longer side of the picture decides which output side is kept. An 800 x 400 picture with
    // output width 640 gives height 320; a 400 x 800 one with output height 480 gives width 240.
    if (w >= h)
        still_settings.height = std::clamp((int)(still_settings.width / (w / h)), smallest_side, largest_side);
    else
        still_settings.width = std::clamp((int)(still_settings.height * w / h), smallest_side, largest_side);
    preview_size_from_mode(1, 1);
}

void backdrop_preview_action(int x, int width, int control, int face_material) {
    BackdropSettings &s = backdrop_settings;
    if (control && s.image) {
        // The step grows with the distance from the preview's centre: at x = 300 of 400 it is (300
        // - 200) * 2 / 400 = 0.5 picture columns, so an offset of 10 becomes 9.5. A click in the
        // centre changes nothing.
        if (width > 0)
            s.panorama_offset = backdrop_wrap_offset(s.panorama_offset - (x - width / 2.0) * 2 / width,
                                                     backdrop_picture.width_d);
        backdrop_panorama_prepare();
        if (still_settings.ray_tracing)
            preview_invalidate_all();
        else
            re_shade();
        return;
    }
    // The material is chosen only if the tool could be selected, and after it.
    if (face_material >= 0 && tool_select(tool_material))
        tool_select_material(face_material);
}

void backdrop_colour_changed(int index, const std::int32_t rgb[3]) {
    BackdropSettings &s = backdrop_settings;
    mark_change();
    int *target = index == 0 ? s.colour_a : s.colour_b;
    for (int k = 0; k < 3; ++k)
        target[k] = rgb[k];
    // Both colours have to stay equal here, or the next preparation would turn the single colour
    // into a gradient; the other entry is updated to match.
    if (s.single_colour) {
        for (int k = 0; k < 3; ++k)
            s.colour_a[k] = s.colour_b[k] = rgb[k];
        matpanel_entry_set_colour(index == 0 ? 1 : 0, rgb);
    }
    re_shade();
}
