// The billboard dialog (see billboard_dialog.h): window 70's controls, what they show and give,
// and the manager's hand-over. State: the manager's dialog pointer and the dialog's controls.
#include "library/billboard_dialog.h"

#include <algorithm>
#include <cmath>

#include <stdexcept>

#include "app/commands.h"
#include "app/control_draw.h"
#include "app/controls.h"
#include "app/dial.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/winproc.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "library/billboard.h"
#include "library/billboard_manager.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/texture.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_keys.h"
#include "scene/scene_document.h"

// Panel, window and menu command are numbered apart: the panel number is compared with
// current_panel_id, the window number finds the items, and the command number carries the menu's
// check mark.
constexpr int panel_billboard = 70;
constexpr int window_billboard = 70;
constexpr int command_billboards = 52;
constexpr int toggles_camera = 37000, toggles_map = 2000;
constexpr int item_delete = 1, item_picture = 4, item_indicator = 7, item_dial = 22, item_dial_label = 23,
              item_label = 24;
constexpr int undo_photo = 0, undo_turn = 1, undo_delete = 2;
// The bits for the two map toggles: value 1 of the toggles_map group stands for 4 and value 2 for
// 8, both when the toggles are shown and when on_map writes them back.
constexpr int map_flag_first = 4, map_flag_second = 8;

// Looked up afresh at each use, since the scene and its dialog can go between two callbacks; both
// helpers answer null when there is no scene or no manager.
static tes_bb_mgr *manager() { return scene_root ? scene_root->billboards : nullptr; }
static UIBillboard *dialog() { return manager() ? manager()->dialog : nullptr; }

[[noreturn]] static void open_failed() {
    throw std::runtime_error("UIBillboard::Open:erreur lors de la creation de l'itf");
}

// ---- The dialog ---------------------------------------------------------------------------------

UIBillboard::UIBillboard(int window, billboard *b) : CITFWindow(window), bb_(b) {
    // A constructor that throws never gets its destructor run, so the controls built before the
    // failure are taken down here and the error goes on to tes_bb_mgr_open_dialog.
    try {
        open_controls();
    } catch (...) {
        tear_down();
        throw;
    }
}

UIBillboard::~UIBillboard() { tear_down(); }

// Builds the controls in window 70. A missing picture, delete button or slider ends the opening
// with an exception, while the indicator and the dial may be missing and are tested before later
// use.
void UIBillboard::open_controls() {
    constexpr int n = window_billboard;
    picture_ = itf_create_item_widget(n, item_picture, CTL_SQUARE_PAD, nullptr);
    int w = 0, h = 0;
    if (!picture_ || !itf_item_size(n, item_picture, &w, &h))
        open_failed();
    ctl_show(picture_, 1); // built hidden, like every item widget
    delete_ = itf_dialog_button(n, item_delete, on_delete);
    if (!delete_)
        open_failed();
    // The upper ends 2.3, 2, 1 and 1 of the four sliders are the limits that the bb_dialog_
    // conversions clamp to. Changing one here without its conversion would leave part of the
    // slider dead or out of reach.
    light_ = itf_create_value_group(n, 5, 30, 6, nullptr, 0, 2.3, 0, callback_plain(on_light));
    indicator_ = itf_create_item_widget(n, item_indicator, CTL_PUSH_BUTTON, nullptr);
    // Disabled because it only displays: it is latched through set_indicator when the light slider
    // is in its reflection range.
    if (indicator_)
        ctl_enable(indicator_, 0);
    exponent_ = itf_create_value_group(n, 8, 31, 9, nullptr, 0, 2, 0, callback_plain(on_exponent));
    luminosity_ = itf_create_value_group(n, 10, 32, 11, nullptr, 0, 1, 0, callback_plain(on_luminosity));
    scale_ = itf_create_value_group(n, 12, 33, 13, nullptr, 0, 1, 0, callback_plain(on_scale));
    if (!light_->slider || !exponent_->slider || !luminosity_->slider || !scale_->slider)
        open_failed();
    // Value 1 means turning toward the camera and value 2 means standing still; refresh_values and
    // on_camera rely on this numbering.
    toggle_create(toggles_camera, 1, n, 34, 20, 1106, callback_plain(on_camera));
    toggle_create(toggles_camera, 2, n, 35, 21, 1107, callback_plain(on_camera));
    toggle_link_group(toggles_camera);
    // The result is kept so that tear_down destroys the dial only if this dialog created one.
    dial_ = dial_create(n, item_dial, item_dial_label, callback_plain(on_dial)) != 0;
    label_ = itf_dialog_label(n, item_label, "");
    toggle_create(toggles_map, 1, n, 26, 25, 1108, callback_plain(on_map));
    toggle_create(toggles_map, 2, n, 28, 27, 1109, callback_plain(on_map));
}

// Shared by the failed constructor and the destructor. It must cope with a half-built dialog and
// must not let an exception out, because one leaving a destructor ends the program.
void UIBillboard::tear_down() {
    if (torn_)
        return;
    // Raised before the first control goes, so that a call coming back in during the destruction
    // does nothing.
    torn_ = true;
    try {
        ctl_destroy(picture_);
        ctl_destroy(delete_);
        ctl_destroy(indicator_);
        ctl_destroy(label_);
        itf_destroy_value_group(&light_);
        itf_destroy_value_group(&exponent_);
        itf_destroy_value_group(&luminosity_);
        itf_destroy_value_group(&scale_);
        toggle_delete(toggles_map, -1);
        toggle_delete(toggles_camera, -1);
        if (dial_)
            dial_destroy();
        dial_ = false;
        itf_window_close(window_billboard);
        // With the panel number cleared, the next tes_bb_mgr_open_dialog builds a new window
        // instead of just refreshing.
        current_panel_id = 0;
        tes_bb_mgr_locate_current(0);
        preview_redraw();
    } catch (...) {
    }
}

// Closing the window or Escape: the manager forgets the dialog, which goes.
void UIBillboard::close() { tes_bb_mgr_close_dialog(); }

// Answers 1 when the key was used. The key sequence hook comes first and can take even Escape.
int UIBillboard::key(int k) {
    if (key_sequence_hook(k))
        return 1;
    if (k == 27) {
        // This deletes the manager's dialog, normally this very object, so no member may be
        // touched afterwards; the return follows at once.
        tes_bb_mgr_close_dialog();
        return 1;
    }
    return 0;
}

void UIBillboard::set_indicator(bool pressed) {
    if (indicator_)
        ctl_set_latched(indicator_, pressed ? 1 : 0);
}

// Shows the values of b, which also becomes the billboard that the callbacks edit. With null the
// controls keep what they show, but later edits find no billboard.
void UIBillboard::refresh_values(billboard *b) {
    // While this is up, on_camera ignores the toggles set below; otherwise showing a value could
    // count as an edit. It is lowered on both the normal and the failing way out.
    panel_refreshing = 1;
    bb_ = b;
    try {
        if (b) {
            int behaviour = b->get_behavior();
            if (behaviour == bb_behaviour_uniface) {
                for (int v = 1; v <= 2; ++v) {
                    toggle_enable(toggles_camera, v, 1);
                    toggle_show(toggles_camera, v, 1);
                }
                bool turns = b->is_uniface();
                toggle_set(toggles_camera, turns ? 1 : 2, 1, 0);
                // A billboard that follows the camera has its direction set by the view, so the
                // dial is usable only when it stands still.
                dial_enable(turns ? 0 : 1);
            } else if (behaviour == bb_behaviour_flat || behaviour == bb_behaviour_multifaces) {
                // Turning toward the camera belongs to the uniface behaviour alone, so both
                // choices are disabled and hidden for the other two.
                for (int v = 1; v <= 2; ++v) {
                    toggle_enable(toggles_camera, v, 0);
                    toggle_show(toggles_camera, v, 0);
                }
            } else {
                throw std::runtime_error("UIBillboard::refresh_values:comportement inconnu");
            }
            dial_set_angle(bb_dialog_dial_of_angle(b->get_angle()));
            int m = map_flags(b);
            toggle_set(toggles_map, 1, (m & map_flag_first) ? 1 : 0, 0);
            toggle_set(toggles_map, 2, (m & map_flag_second) ? 1 : 0, 0);
            bool pressed = false;
            itf_value_group_set_value(light_, bb_dialog_light_value(specular(b), reflection(b), &pressed), CTL_NEVER);
            set_indicator(pressed);
            itf_value_group_set_value(exponent_, bb_dialog_exponent_value(exponent(b)), CTL_NEVER);
            itf_value_group_set_value(luminosity_, bb_dialog_luminosity_value(luminosity(b)), CTL_NEVER);
            itf_value_group_set_value(scale_, bb_dialog_scale_value(b->scale()), CTL_NEVER);
            // A picture that cannot be drawn, for instance because there is no current map, must
            // not stop the remaining refresh.
            try {
                draw_picture();
            } catch (...) {
            }
            tes_bb_mgr_locate_current(1);
        }
    } catch (...) {
        panel_refreshing = 0;
        throw;
    }
    panel_refreshing = 0;
}

constexpr std::uint32_t no_picture_grey = 0xA0A0A0;

// The interface's "rien.tga", stretched over the item, for a texture that is not loaded; the grey
// stays where the picture is missing.
void UIBillboard::fill_with_no_picture(int w, int h) {
    int rw = 0, rh = 0;
    SubImage *rien = simage_find("rien.tga");
    const std::uint32_t *pixels = rien ? simage_get_pixels(rien, &rw, &rh) : nullptr;
    if (!pixels || rw <= 0 || rh <= 0)
        return;
    // Nearest-pixel stretch: with an item 50 wide and an image 100 wide, x = 10 reads column 20.
    // As x stays below w, the column stays below rw, and likewise for the rows. The mask drops the
    // top byte.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            picture_pixels_[(std::size_t)y * w + x] = pixels[(std::size_t)(y * rh / h) * rw + x * rw / w] & 0xFFFFFF;
}

void UIBillboard::draw_picture() {
    // The material editor's map, else (the editor on another node) the billboard's first map.
    PropMapping *map = edit_map;
    if (!map && bb_) {
        PropNode *root = material_tree(tes_bb_mgr_index_of(bb_));
        if (root && root->kind == 'm')
            map = static_cast<PropMapping *>(root);
    }
    if (!map || !picture_)
        throw std::runtime_error("UIBillboard::draw_picture:il n'y a pas de texture courante a charger");
    int w = 0, h = 0;
    if (!itf_item_size(window_billboard, item_picture, &w, &h) || w <= 0 || h <= 0)
        return;
    // Filled with grey first, so the buffer has its full w * h pixels even when neither the
    // texture nor the substitute picture can be had.
    picture_pixels_.assign((std::size_t)w * h, no_picture_grey);
    int index = map->texture;
    bool shown = false;
    if (texture_record(index) && texture_ensure_loaded(index)) {
        Texture *t = texture_record(index); // the table may have moved while loading
        int e = texture_preview_get(t, w, h);
        // The copy below takes exactly w * h pixels, so a cached preview of another size is
        // refused rather than read past its end.
        shown = e >= 0 && texture_preview_cache[e].pixels && texture_preview_cache[e].width == w &&
                texture_preview_cache[e].height == h;
        if (shown)
            std::copy(texture_preview_cache[e].pixels, texture_preview_cache[e].pixels + (std::size_t)w * h,
                      picture_pixels_.begin());
    }
    if (!shown)
        fill_with_no_picture(w, h);
    ctl_set_image(picture_, picture_pixels_.data(), w, h, CTL_IMAGE_TRACK);
    ctl_redraw(picture_);
}

// ---- The callbacks ------------------------------------------------------------------------------

// The dialog's billboard for an edit of that kind, memorized first; null when none is shown.
static billboard *edited(int kind) {
    UIBillboard *d = dialog();
    if (!d || !d->shown())
        return nullptr;
    // Must come before the caller's change, so that what is memorized is the billboard as it was.
    tes_bb_mgr_memorize_for_undo(kind);
    return d->shown();
}

static void edited_done() {
    material_changed();
    scene_set_modified();
}

void UIBillboard::on_light(Control *c) {
    try {
        billboard *b = edited(undo_photo);
        if (!b || !c)
            return;
        // One slider drives two material values: both are worked out from its position and written
        // together, and the indicator follows the same result.
        int s = 0, r = 0;
        bool pressed = false;
        bb_dialog_light_levels(ctl_get_value(c), &s, &r, &pressed);
        set_specular(b, s);
        if (UIBillboard *d = dialog())
            d->set_indicator(pressed);
        set_reflection(b, r);
        edited_done();
    } catch (...) {
    }
}

void UIBillboard::on_exponent(Control *c) {
    try {
        if (billboard *b = edited(undo_photo); b && c) {
            set_exponent(b, bb_dialog_exponent_of(ctl_get_value(c)));
            edited_done();
        }
    } catch (...) {
    }
}

void UIBillboard::on_luminosity(Control *c) {
    try {
        if (billboard *b = edited(undo_photo); b && c) {
            set_luminosity(b, bb_dialog_luminosity_of(ctl_get_value(c)));
            edited_done();
        }
    } catch (...) {
    }
}

void UIBillboard::on_map(int value, int on) {
    // The exceptions stop here, as in the other callbacks, so a failed edit leaves the dialog open
    // and skips the change notices.
    try {
        if (billboard *b = edited(undo_photo)) {
            set_map_flags(b, value == 1 ? map_flag_first : map_flag_second, false, on != 0);
            edited_done();
        }
    } catch (...) {
    }
}

// The end of a callback that raised the busy flag. The edit may have restarted the preview, whose
// tool suspension closes the panel and deletes the dialog that raised it: the flag is lowered on
// whichever dialog is open now, never through the old pointer.
void UIBillboard::not_busy() {
    if (UIBillboard *now = dialog())
        now->busy_ = false;
}

// The billboard changed shape: the real preview restarts around it.
static void reshaped() {
    if (tes_bb_mgr *mgr = manager())
        mgr->refresh_scene(0);
    scene_set_modified();
}

void UIBillboard::on_scale(Control *c) {
    UIBillboard *d = dialog();
    // The busy flag drops calls that arrive while an earlier scale, dial or camera edit is still
    // under way, for example from the refresh that the edit itself sets off.
    if (!d || d->busy_ || !c)
        return;
    d->busy_ = true;
    try {
        if (billboard *b = edited(undo_turn)) {
            b->modif_scale(bb_dialog_scale_of(ctl_get_value(c)));
            reshaped();
        }
    } catch (...) {
    }
    not_busy();
}

void UIBillboard::on_dial(double angle) {
    UIBillboard *d = dialog();
    if (!d || d->busy_)
        return;
    d->busy_ = true;
    try {
        if (billboard *b = edited(undo_turn)) {
            b->modif_angle((float)bb_dialog_angle_of_dial(angle, key_control_down()));
            reshaped();
        }
    } catch (...) {
    }
    not_busy();
}

void UIBillboard::on_camera(int value, int on) {
    UIBillboard *d = dialog();
    // Only the toggle being switched on counts; the one switched off with it would otherwise cause
    // a second, opposite edit.
    if (!d || d->busy_ || !on || panel_refreshing)
        return;
    d->busy_ = true;
    try {
        if (billboard *b = edited(undo_turn)) {
            dial_enable(value == 1 ? 0 : 1); // before the edit, which may close the dialog
            b->set_uniface(value == 1);
            reshaped();
        }
    } catch (...) {
    }
    not_busy();
}

void UIBillboard::on_delete(Control *) {
    try {
        billboard *b = edited(undo_delete);
        tes_bb_mgr *mgr = manager();
        if (!b || !mgr)
            return;
        mgr->delete_billboard(b, false);
        // The dialog may stay open without a billboard. Clearing its pointer keeps later callbacks
        // from editing the one just deleted.
        if (UIBillboard *d = dialog())
            d->bb_ = nullptr;
        mgr->refresh_scene(0);
        preview_default_handlers();
    } catch (...) {
    }
}

// ---- The manager's hand-over --------------------------------------------------------------------

void billboard_dialog_delete(UIBillboard *d) {
    try {
        // Null is accepted, since deleting a null pointer does nothing; tes_bb_mgr_open_dialog
        // relies on this when no dialog is left over.
        delete d;
    } catch (...) {
    }
}

void tes_bb_mgr_open_dialog() {
    try {
        tes_bb_mgr *mgr = manager();
        if (!mgr)
            return;
        // If the panel is already open, only the refresh below is done, so choosing another
        // billboard reuses the window.
        if (current_panel_id != panel_billboard) {
            preview_clear_handlers();
            panel_close();
            billboard_dialog_delete(mgr->dialog);
            // Cleared before the new dialog is built: if its constructor throws, the manager is
            // left with null and not with the deleted dialog.
            mgr->dialog = nullptr;
            mgr->dialog = new UIBillboard(window_billboard, tes_bb_mgr_current_billboard());
            current_panel_id = panel_billboard;
            menu_check(command_billboards, 1);
            menu_update_all();
            preview_default_handlers();
        }
        tes_bb_mgr_refresh_dialog();
    } catch (...) {
        // A window that would not open leaves no dialog, but the preview keeps its own mouse
        // handlers: without them no later press on the preview would pick or drag.
        preview_default_handlers();
    }
}

void tes_bb_mgr_close_dialog() {
    try {
        tes_bb_mgr *mgr = manager();
        if (!mgr || !mgr->dialog)
            return;
        UIBillboard *d = mgr->dialog;
        // Forgotten before it is deleted, so that code run by the tear-down finds no dialog and a
        // nested close returns at once.
        mgr->dialog = nullptr;
        billboard_dialog_delete(d);
        preview_default_handlers();
    } catch (...) {
    }
}

void tes_bb_mgr_refresh_dialog() {
    try {
        if (UIBillboard *d = dialog())
            d->refresh_values(tes_bb_mgr_current_billboard());
    } catch (...) {
    }
}

// ---- What the dialog's controls show and give -------------------------------------------------


constexpr double light_max = 2.3, light_knee = 1.5;
constexpr double reflection_per_light = 1.4285714285714286; // 1 / 0.7: reflection 255 at 2.2
constexpr double reflection_slope = 178.5;                   // 255 * 0.7
constexpr double pi_half = 1.5707963267948966;

// NaN is caught first because std::clamp would hand it through, and converting it to int
// afterwards is undefined.
static double within(double v, double lo, double hi) { return std::isnan(v) ? lo : std::clamp(v, lo, hi); }

// Inverse of bb_dialog_light_levels. Without reflection the specular level alone sets the
// position; from reflection 1 on, specular is ignored, because the reflection already fixes the
// position.
double bb_dialog_light_value(int specular, int reflection, bool *pressed) {
    bool on = reflection >= 1;
    if (pressed)
        *pressed = on;
    if (!on)
        return within(std::asin(std::sqrt(within(specular / 255.0, 0, 1))), 0, pi_half);
    // Reflection 100 gives about 0.56 + 1.5 = 2.06. Values above 142 would pass the slider's end
    // and are shown at 2.3.
    return within(reflection / 255.0 * reflection_per_light + light_knee, 0, light_max);
}

// Specular follows the squared sine over the whole slider, and reflection starts above 1.5.
// Position 1 gives specular 180 and reflection 0; position 2 gives 210 and 89, since specular
// falls again beyond a quarter turn.
void bb_dialog_light_levels(double a, int *specular, int *reflection, bool *pressed) {
    a = within(a, 0, light_max);
    double s = std::sin(a);
    *specular = (int)(s * s * 255);
    bool on = a > light_knee;
    *reflection = on ? (int)((a - light_knee) * reflection_slope) : 0;
    if (pressed)
        *pressed = on;
}

double bb_dialog_exponent_value(double exponent) {
    // The slider is logarithmic: exponents 1, 10 and 100 sit at 0, 1 and 2. Zero and negative
    // exponents have no logarithm and are shown at 0.
    return exponent > 0 ? within(std::log10(exponent), 0, 2) : 0;
}
double bb_dialog_exponent_of(double x) { return std::pow(10.0, within(x, 0, 2)); }
double bb_dialog_luminosity_value(int luminosity) { return within(luminosity / 255.0, 0, 1); }
int bb_dialog_luminosity_of(double x) { return (int)(within(x, 0, 1) * 255); }
// The lower half of the slider covers scales 0.5 to 1 and the upper half 1 to 2, so scale 1 sits
// in the middle: 0.75 shows at 0.25 and 1.5 at 0.75.
double bb_dialog_scale_value(double s) { return within(s > 1 ? s * 0.5 : s - 0.5, 0, 1); }
double bb_dialog_scale_of(double x) {
    x = within(x, 0, 1);
    return x > 0.5 ? 2 * x : x + 0.5;
}

// The dial counts from north counter-clockwise; the billboard's angle from east.
int bb_dialog_angle_of_dial(double dial_degrees, bool snap) {
    // The quarter turn changes the zero direction: dial 0 gives 90 and dial 300 gives 390, wrapped
    // to 30. The clamp keeps NaN and huge values out of the int conversion.
    double a = std::fmod(within(dial_degrees, -1e6, 1e6) + 90.0, 360.0);
    if (a < 0)
        a += 360.0;
    // With snap, dial 20 becomes 110 and then 105, the nearest multiple of 15. Rounding can reach
    // 360, as from 359, so the remainder below brings it back to 0.
    int angle = snap ? (int)(std::lround(a / 15.0) * 15) : (int)a;
    return angle % 360;
}
int bb_dialog_dial_of_angle(double angle) {
    // The way back, in whole degrees: angle 90 shows at 0, and 30 gives -60, which C++ keeps
    // negative in the remainder, so a full turn is added to make 300.
    int a = ((int)within(angle, -1e6, 1e6) - 90) % 360;
    return a < 0 ? a + 360 : a;
}
