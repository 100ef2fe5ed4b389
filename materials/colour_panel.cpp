// The colour and value panel (see colour_panel.h). State: the one entry list (`list`) and the
// material colour panel's record (`mat`), side by side below.
#include "materials/colour_panel.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/controls.h"
#include "app/event_turn.h"
#include "app/expert_menus.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/msg.h"
#include "core/strings.h"
#include "materials/edit_node.h"
#include "materials/picker.h"
#include "materials/proptree_view.h"
#include "materials/texmap.h"
#include "preview/preview_keys.h"

// Runs one list of colour entries with a shared slider, name and number field, and on top of it
// the material panel that edits the current surface. A press makes an entry current and points the
// picker and the shared controls at it; their answers update the entry and go out through the
// callbacks, which matpanel_open connects to the surface setters. While panel_refreshing is set
// these callbacks are held back, so that loading a surface into the controls does not write it
// back. The expert window is built from the list, the simple window from two sliders of its own
// and a direct picker callback.
ColourEntryCallback matpanel_on_colour = nullptr;
ColourValueCallback matpanel_on_value = nullptr;
ColourSelectCallback matpanel_on_select = nullptr;

namespace {

ColourPanel list;

// The material colour panel.
constexpr int panel_simple_expert[2] = {1, 31}; // panel id by form
constexpr int item_shine = 500, item_highlight = 501, item_indicator = 502;
constexpr int msg_refraction = 22, msg_specular = 23, msg_angle = 25;
// form and window are set together and are both -1 while the panel is closed. kind_pushed records
// that a picker_push_kind still has to be matched by a pop.
struct {
    int form = -1;
    int window = -1;
    int kind_pushed = 0;
    int closing = 0; // the reopen handling is suspended while the panel closes
    Control *shine = nullptr, *highlight = nullptr, *indicator = nullptr;
} mat;

bool valid(int index) { return index >= 0 && index < list.count; }

ColourRGB255 as_colour(const std::int32_t rgb[3]) { return ColourRGB255{rgb[0], rgb[1], rgb[2]}; }

// The swatch shows the entry's colour: a swatch with pictures has the look's placeholder colour
// of its images 2 and 1 replaced; one without pictures is filled with the colour.
void retint(ColourPanelEntry &e) {
    if (!e.swatch)
        return;
    // Packed as 0xRRGGBB: 255, 128, 0 gives 0xFF8000.
    int colour = (e.rgb[0] & 0xFF) << 16 | (e.rgb[1] & 0xFF) << 8 | (e.rgb[2] & 0xFF);
    bool pictures = false;
    for (int image : {CTL_IMAGE_TRACK, CTL_IMAGE_FILL}) {
        if (!ctl_get_image_pixels(e.swatch, image))
            continue;
        pictures = true;
        // Without a look or a placeholder colour the picture stays as it is, yet it still counts
        // as a picture, so the swatch is not filled over it.
        int from = e.look >= 0 ? itf_widget_look_colour1(e.look, image) : -1;
        if (from >= 0)
            ctl_set_image_replace(e.swatch, from, colour, image);
    }
    if (!pictures)
        ctl_set_colour(e.swatch, tes_color(colour));
    ctl_redraw(e.swatch);
}

// A null control matches nothing. Without that test it would match the first entry that lacks a
// swatch or a label.
int entry_of(const Control *c) {
    for (int i = 0; i < list.count; ++i)
        if (c && (list.entries[i].swatch == c || list.entries[i].label_widget == c))
            return i;
    return -1;
}

// Swatch and label act as one button, so both get the same pressed state whichever of them was
// hit.
void show_pressed(ColourPanelEntry &e, int on) {
    for (Control *c : {e.swatch, e.label_widget})
        if (c)
            ctl_set_state_bit(c, CTL_PRESSED, on, 1);
}

// CTL_NEVER keeps the program's own text from coming back through on_number as if it had been
// typed.
void write_field(double v) {
    if (!list.number)
        return;
    char text[64];
    std::snprintf(text, sizeof text, "%6.4f", v);
    ctl_set_item_text(list.number, 0, text, CTL_NEVER);
}

// A value the controls can show: not finite becomes the range minimum.
double showable(const ColourPanelEntry &e, double v) { return std::isfinite(v) ? v : e.min; }

// Bounds and value go through the same scale, so the slider itself works in positions, not values.
// A logarithmic range of 0 to 100 becomes 0 to about 2.004. The handler is not notified.
void slider_show(const ColourPanelEntry &e) {
    if (!list.slider)
        return;
    int log_scale = e.flags & colour_entry_log_scale;
    double lo = matpanel_slider_position(e.min, log_scale), hi = matpanel_slider_position(e.max, log_scale);
    double v = matpanel_slider_position(showable(e, e.value), log_scale);
    ctl_set_x(list.slider, lo, hi, v, CTL_NEVER);
    ctl_set_y(list.slider, lo, hi, v, CTL_NEVER);
}

bool callbacks_allowed() { return !panel_refreshing; }

// The shared slider moved (or was set with notification).
void on_slider(Control *c) {
    if (!valid(list.current))
        return;
    ColourPanelEntry &e = list.entries[list.current];
    // The slider item may be upright or flat, and its kind tells which axis carries the position.
    double v = c->kind == CTL_VERTICAL_SLIDER ? ctl_get_y(c) : ctl_get_x(c);
    // The inverse of matpanel_slider_position: position 2 gives 100 - 1 = 99.
    if (e.flags & colour_entry_log_scale)
        v = std::pow(10.0, v) - 1;
    if (v < e.min)
        v = e.min;
    if (v > e.max)
        v = e.max;
    // Snaps to the default when close, so that it can be hit by dragging: with a default of 1,
    // 1.006 becomes 1. A default of -1 below a range that starts at 0 is never within reach.
    if (std::fabs(v - e.default_value) < 0.01)
        v = e.default_value;
    // An unchanged value ends here, with no callback and no rewriting of the number field.
    if (v == e.value)
        return;
    // Stored before the callback, so a callback that asks for the entry's value gets the new one.
    e.value = v;
    if (matpanel_on_value && callbacks_allowed())
        matpanel_on_value(list.current, v);
    write_field(v);
}

// The slider takes x; true when its value changed.
bool slider_take(double x) {
    double before = ctl_get_x(list.slider);
    // Both axes are set because on_slider reads one or the other by the slider's kind. The
    // notification can run on_slider inside this call, so the entry's value may already differ on
    // return.
    ctl_set_values(list.slider, x, x, CTL_WHEN_CHANGED, CTL_WHEN_CHANGED);
    return ctl_get_x(list.slider) != before;
}

// A typed number is not stored here. It is turned into a slider position, and on_slider then does
// the clamping, the snap to the default, the callback and the rewriting of the field.
void on_number(Control *c, int) {
    if (!valid(list.current) || !list.slider)
        return;
    ColourPanelEntry &e = list.entries[list.current];
    ControlItem *item = ctl_item_by_index(c, 0);
    char text[256];
    std::snprintf(text, sizeof text, "%s", item ? item->text : "");
    double v = 0;
    // Text that is no number, or not a finite one, leaves the slider alone and starts the alarm.
    bool taken = str_to_double(text, &v) && std::isfinite(v);
    if (taken) {
        double x = matpanel_slider_position(v, e.flags & colour_entry_log_scale);
        double kept = e.value;
        slider_take(x);
        // Accepted when the entry's value moved, or when the slider stands exactly at the
        // requested position. The second case covers retyping the present value, which changes
        // nothing but is not an error.
        taken = e.value != kept || x == ctl_get_x(list.slider);
    }
    if (taken)
        input_alarm_stop();
    else
        input_alarm_start();
}

void on_number_double_click(Control *) {
    if (!valid(list.current))
        return;
    const ColourPanelEntry &e = list.entries[list.current];
    // A default at or below the minimum means the entry has none to return to, as with the -1
    // given for the 0 to 100 ranges in build_expert.
    if (e.default_value > e.min)
        matpanel_entry_set_value(list.current, e.default_value);
}

// The shared controls are built when an entry is first shown in a list that has values, and reused
// for later entries. A negative item means the panel has no such control; one that could not be
// created is tried again at the next showing.
void create_value_controls() {
    if (!list.slider && list.slider_item >= 0) {
        list.slider = itf_create_item_slider(list.window, list.slider_item);
        if (list.slider) {
            ctl_show_thumb(list.slider, 1);
            ctl_on_change(list.slider, callback_plain(on_slider));
            ctl_show(list.slider, 1);
        }
    }
    if (!list.number && list.number_item >= 0) {
        list.number = itf_create_item_widget(list.window, list.number_item, CTL_LIST, nullptr);
        if (list.number) {
            itf_widget_set_styled_text(list.window, list.number, list.number_item, " ", 0, 1, CTL_ITEM_EDITABLE);
            ctl_on_item_change(list.number, callback_plain(on_number));
            ctl_on_double_click(list.number, callback_plain(on_number_double_click));
            ctl_show(list.number, 1);
        }
    }
    if (!list.name && list.name_item >= 0) {
        list.name = itf_create_item_widget(list.window, list.name_item, CTL_LABEL, "");
        if (list.name)
            ctl_show(list.name, 1);
    }
}

void show_value_controls(const ColourPanelEntry &e) {
    create_value_controls();
    // An empty value name marks an entry with a colour but no value. Its name is blanked and the
    // slider and field are disabled, their old contents left in place.
    int on = e.value_name[0] != 0;
    if (list.name) {
        ctl_set_item_text(list.name, 0, on ? e.value_name : "", CTL_NEVER);
        ctl_enable(list.name, on);
    }
    for (Control *c : {list.slider, list.number})
        if (c)
            ctl_enable(c, on);
    if (on) {
        slider_show(e);
        write_field(showable(e, e.value));
    }
}

void picked(const ColourRGB255 &colour) {
    const std::int32_t rgb[3] = {colour.red, colour.green, colour.blue};
    matpanel_pick_colour(rgb);
}

// The handler of a swatch or label press.
void on_entry_press(Control *c) {
    int index = entry_of(c);
    if (index < 0)
        return;
    ColourPanelEntry &e = list.entries[index];
    // Done even for the entry that is already current: pressing it again must leave both its
    // swatch and its label down.
    show_pressed(e, 1);
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    if (ctl_hit_test(c, x, y))
        mouse_button_state_clear(); // the press is consumed
    if (index == list.current)
        return;
    // The radio behaviour across entries is kept by hand here, because one entry may consist of
    // two buttons.
    if (valid(list.current))
        show_pressed(list.entries[list.current], 0);
    // Changed before the picker and the value controls are set up, since their handlers act on
    // list.current.
    list.current = index;
    ctl_set_default_colour(itf_window_colour(list.window));
    picker_set_callback(picked);
    picker_open();
    picker_set_colour(as_colour(e.rgb), CTL_NEVER);
    if (list.has_values)
        show_value_controls(e);
    // Told last, when the new entry is current and its controls already show it.
    if (matpanel_on_select && callbacks_allowed())
        matpanel_on_select();
}

Control *entry_button(int item, const char *label) {
    if (item < 0)
        return nullptr;
    // A null text takes the item's own message; no text cell hides the swatch's colour.
    Control *c = itf_create_item_widget(list.window, item, CTL_CHECK_BUTTON, label && *label ? label : nullptr);
    if (!c)
        return nullptr;
    ctl_set_radio_flag(c, 1);
    ctl_on_change(c, callback_plain(on_entry_press));
    ctl_show(c, 1);
    return c;
}

// Also forgets the control pointers, so the controls have to be destroyed before this runs.
void clear_entries() {
    for (ColourPanelEntry &e : list.entries)
        e = ColourPanelEntry{};
}

} // namespace

const ColourPanel &colour_panel() { return list; }

// ---- The entry list -------------------------------------------------------------------------------

void matpanel_entries_init(int window, int slider_item, int name_item, int number_item) {
    // This also clears the colour and value callbacks, so a caller has to assign its own after the
    // init, not before.
    matpanel_entries_destroy();
    list.window = window;
    list.slider_item = slider_item;
    list.name_item = name_item;
    list.number_item = number_item;
    clear_entries();
    list.current = -1;
    list.count = 0;
    list.has_values = 0;
}

// Returns the new entry's index, or -1 when the list is full. An item of -1 leaves out the swatch
// or the label.
int matpanel_entry_add(int swatch_item, int label_item, const char *label) {
    if (list.count < 0 || list.count >= colour_panel_max_entries)
        return -1;
    int index = list.count;
    ColourPanelEntry &e = list.entries[index];
    e = ColourPanelEntry{};
    e.swatch_item = swatch_item;
    e.label_item = label_item;
    if (label)
        std::snprintf(e.label, sizeof e.label, "%s", label);
    e.swatch = entry_button(swatch_item, nullptr);
    e.label_widget = entry_button(label_item, e.label);
    if (swatch_item >= 0 && !itf_item_widget_look(list.window, swatch_item, &e.look))
        e.look = -1;
    // Counted once its controls exist; until then entry_of and valid do not see the entry.
    list.count++;
    retint(e);
    return index;
}

int matpanel_entry_add(int swatch_item, int label_item, const std::int32_t rgb[3]) {
    // The cast picks the overload that takes a label, as a bare nullptr would fit both pointer
    // types. The colour is then set separately, which clamps it and tints the swatch.
    int index = matpanel_entry_add(swatch_item, label_item, static_cast<const char *>(nullptr));
    if (index >= 0)
        matpanel_entry_set_colour(index, rgb);
    return index;
}

// Gives an entry a named value with its range; the value itself is set separately. Define it
// before the entry is selected, because selection shows the value controls only once has_values is
// set.
void matpanel_entry_define_value(int index, const char *value_name, double min, double max, double default_value,
                                 int log_scale, int automatic_range) {
    if (!valid(index))
        return;
    ColourPanelEntry &e = list.entries[index];
    std::snprintf(e.value_name, sizeof e.value_name, "%s", value_name ? value_name : "");
    e.min = min;
    e.max = max;
    e.default_value = default_value;
    e.flags = (log_scale ? colour_entry_log_scale : 0) | (automatic_range ? colour_entry_automatic_range : 0);
    list.has_values = 1;
}

void matpanel_entry_set_colour(int index, const std::int32_t rgb[3]) {
    if (!valid(index))
        return;
    ColourPanelEntry &e = list.entries[index];
    // Clamped to 0..255, so -5 becomes 0 and 300 becomes 255.
    for (int k = 0; k < 3; ++k)
        e.rgb[k] = rgb[k] < 0 ? 0 : rgb[k] > 255 ? 255 : rgb[k];
    retint(e);
    // The picker follows when it is showing this entry. CTL_NEVER stops the change from returning
    // through matpanel_pick_colour.
    if (index == list.current && picker_is_open())
        picker_set_colour(as_colour(e.rgb), CTL_NEVER);
}

void matpanel_current_set_colour(const std::int32_t rgb[3]) { matpanel_entry_set_colour(list.current, rgb); }

int matpanel_entry_colour(int index, std::int32_t rgb[3]) {
    if (!valid(index))
        return 0;
    for (int k = 0; k < 3; ++k)
        rgb[k] = list.entries[index].rgb[k];
    return 1;
}

int matpanel_current_colour(std::int32_t rgb[3]) { return matpanel_entry_colour(list.current, rgb); }

// The slider maximum for an automatic range: a power of ten above the value, at most 1e6. For 50
// the logarithm 1.7 truncates to 1 and gives 10^2 = 100; exactly 100 gives 1000.
double matpanel_range_bound(double value) {
    if (!(value > 0) || !std::isfinite(value))
        return 100; // zero, negative and unshowable values get the range of 0
    double l = std::log10(value);
    // Truncation goes toward zero, so negative logarithms are shifted down first. For 0.05, -1.3
    // becomes -2.2, truncates to -2 and gives 10^-1 = 0.1; without the shift the bound would be 1.
    if (l < 0)
        l -= 0.9;
    double exponent = std::trunc(l) + 1;
    return exponent >= 6 ? 1e6 : std::pow(10.0, exponent);
}

// Adding 1 before the logarithm lets a range start at 0: 0, 9 and 99 map to 0, 1 and 2. Values of
// -1 or less have no logarithm here and go to 0, as do values that are not finite.
double matpanel_slider_position(double value, int log_scale) {
    if (!std::isfinite(value))
        return 0;
    if (!log_scale)
        return value;
    return value <= -1 ? 0 : std::log10(value + 1);
}

void matpanel_entry_set_value(int index, double value) {
    if (!valid(index))
        return;
    ColourPanelEntry &e = list.entries[index];
    // An automatic range is refitted to the value first, so slider_show below already works with
    // the new maximum; a fixed range caps the value instead.
    if (e.flags & colour_entry_automatic_range)
        e.max = matpanel_range_bound(value);
    else if (value > e.max)
        value = e.max;
    // For the entry on show the value travels through the slider, and on_slider stores it, runs
    // the callback and updates the field. CTL_ALWAYS asks for the notification even if the slider
    // already stands there. Other entries are just stored, without a callback.
    if (index == list.current && list.slider && e.value_name[0]) {
        slider_show(e);
        ctl_set_values(list.slider, matpanel_slider_position(value, e.flags & colour_entry_log_scale),
                       matpanel_slider_position(value, e.flags & colour_entry_log_scale), CTL_WHEN_CHANGED,
                       CTL_ALWAYS);
        return;
    }
    e.value = value;
}

double matpanel_entry_value(int index) { return valid(index) ? list.entries[index].value : 0; }

int matpanel_entry_count() { return list.count; }
Control *matpanel_entry_swatch(int index) { return valid(index) ? list.entries[index].swatch : nullptr; }

void matpanel_select(int index) {
    // An index outside the table's capacity means no particular entry: the present selection
    // stays, or entry 0 is taken if there is none. An index within the capacity but past the last
    // entry is ignored.
    if (index < 0 || index >= colour_panel_max_entries) {
        if (list.current >= 0)
            return;
        index = 0;
    }
    if (!valid(index))
        return;
    ColourPanelEntry &e = list.entries[index];
    Control *c = e.swatch ? e.swatch : e.label_widget;
    // A normal selection imitates a click and reaches on_entry_press through the button. A button
    // that is already down while its entry is not current would report no change, so the handler
    // is called directly.
    if (c && !ctl_is_pressed(c))
        ctl_press(c);
    else if (c && index != list.current)
        on_entry_press(c);
}

int matpanel_current_index() { return list.current; }

void matpanel_entries_destroy() {
    // The picker is closed only if it sits in this list's window; another panel may be using it
    // elsewhere.
    if (list.window >= 0 && picker_window() == list.window)
        picker_close();
    for (int i = 0; i < list.count; ++i) {
        ctl_destroy(list.entries[i].swatch);
        ctl_destroy(list.entries[i].label_widget);
    }
    ctl_destroy(list.slider);
    ctl_destroy(list.name);
    ctl_destroy(list.number);
    clear_entries();
    list.has_values = 0;
    list.current = -1;
    list.count = 0; // an add without init then writes entry 0, never before the list
    // The select callback is not cleared here; matpanel_close does that itself.
    matpanel_on_colour = nullptr;
    matpanel_on_value = nullptr;
}

void matpanel_pick_colour(const std::int32_t rgb[3]) {
    if (!valid(list.current))
        return;
    // The callback runs before the entry takes the colour, so it must use its argument: the list
    // still returns the old colour. During a refresh the callback is skipped but the entry is
    // still recoloured.
    if (matpanel_on_colour && callbacks_allowed())
        matpanel_on_colour(list.current, rgb);
    ColourPanelEntry &e = list.entries[list.current];
    for (int k = 0; k < 3; ++k)
        e.rgb[k] = rgb[k];
    retint(e);
}

// ---- The material colour panel --------------------------------------------------------------------

namespace {

// The index is the entry's position in build_expert, the same numbering that write_colour uses. On
// a null result load_values leaves the entry's colour alone.
const std::int32_t *surface_colour(int index) {
    switch (index) {
    case 0: return edit_surface_diffuse();
    case 1: return edit_surface_specular();
    case 2: return edit_surface_transmission();
    case 3: return edit_surface_reflection();
    case 4: return edit_surface_angle_colour();
    default: return nullptr;
    }
}

void grey(std::int32_t out[3], int v) { out[0] = out[1] = out[2] = v; }

void indicator_show(int on) {
    if (mat.indicator)
        ctl_set_state_bit(mat.indicator, CTL_PRESSED, on, 1);
}

// The shine and highlight sliders from the surface; nothing is written back by showing.
void simple_load() {
    const std::int32_t *spec = edit_surface_specular(), *refl = edit_surface_reflection();
    if (mat.highlight) {
        double e = edit_surface_spec_exponent();
        // The inverse of on_highlight: an exponent of 100 puts the slider at 2. Zero, negative and
        // non-finite exponents have no usable logarithm and go to 0.
        double v = e > 0 && std::isfinite(e) ? std::log10(e) : 0;
        ctl_set_values(mat.highlight, v, v, CTL_WHEN_CHANGED, CTL_NEVER);
    }
    if (mat.shine && spec && refl) {
        double a;
        // One slider stands for two colours, and this undoes on_shine. Any reflection puts it
        // above 1.5: 89 gives 1.5 + 89 / 178.5, about 2.0. Otherwise the position comes from the
        // specular grey: 89 gives asin(0.706), about 0.78. The first channel is enough because the
        // slider writes greys.
        if (refl[0] > 0) {
            a = 1.5 + refl[0] / 178.5;
            indicator_show(1);
        } else {
            double root = std::sqrt(spec[0] > 0 ? spec[0] / 178.5 : 0);
            // A specular above 178 would push the root past 1, where asin has no result, so it is
            // held at 1.5.
            a = root >= 1 ? 1.5 : std::asin(root);
            indicator_show(0);
        }
        ctl_set_values(mat.shine, a, a, CTL_WHEN_CHANGED, CTL_NEVER);
    }
}

void load_values() {
    for (int i = 0; i < 5; ++i)
        if (const std::int32_t *c = surface_colour(i))
            matpanel_entry_set_colour(i, c);
    // Entries 1, 2 and 4 are those given a value in build_expert.
    if (edit_surface) {
        matpanel_entry_set_value(1, edit_surface_spec_exponent());
        matpanel_entry_set_value(2, edit_surface_refraction());
        matpanel_entry_set_value(4, edit_surface_angle_exponent());
    }
    if (mat.window == 1) {
        simple_load();
        if (const std::int32_t *d = edit_surface_diffuse(); d && picker_is_open())
            picker_set_colour(as_colour(d), CTL_NEVER);
    }
}

void write_colour(int index, const std::int32_t rgb[3]) {
    switch (index) {
    case 0:
        edit_surface_set_diffuse(rgb);
        proptree_view_recolour(rgb);
        break;
    case 1:
        edit_surface_set_specular(rgb);
        // A specular colour picked while the exponent is 0 also raises the exponent to 6. Entry 1
        // is current at that moment, so with its slider present the value reaches the surface
        // through on_slider and write_value.
        if (edit_surface && edit_surface_spec_exponent() == 0)
            matpanel_entry_set_value(1, 6.0);
        break;
    case 2: edit_surface_set_transmission(rgb); break;
    case 3: edit_surface_set_reflection(rgb); break;
    case 4: edit_surface_set_angle_colour(rgb); break;
    default: break;
    }
}

void write_value(int index, double v) {
    switch (index) {
    case 1: edit_surface_set_spec_exponent(v); break;
    case 2: edit_surface_set_refraction(v); break;
    case 4: edit_surface_set_angle_exponent(v); break;
    default: break;
    }
}

// The selected entry is remembered in the edited node, from where matpanel_open restores it when
// the panel is shown again.
void write_select() {
    if (edit_node && matpanel_current_index() >= 0)
        edit_node->tag = matpanel_current_index();
}

// The simple form's picker answer: the diffuse colour.
void simple_picked(const ColourRGB255 &c) {
    if (panel_refreshing)
        return;
    const std::int32_t rgb[3] = {c.red, c.green, c.blue};
    edit_surface_set_diffuse(rgb);
    proptree_view_recolour(rgb);
}

void on_shine(Control *c) {
    if (panel_refreshing)
        return;
    double a = ctl_get_x(c);
    std::int32_t spec[3], refl[3];
    double s = std::sin(a);
    // Specular follows the squared sine: position 1 gives 0.708 x 178.5, truncated to 126.
    grey(spec, (int)(s * s * 178.5));
    edit_surface_set_specular(spec);
    // Above 1.5 reflection is added linearly, up to 89 at the slider's end of 2. Below it
    // reflection is written as 0, so moving back down removes it.
    if (a > 1.5) {
        grey(refl, (int)((a - 1.5) * 178.5));
        indicator_show(1);
    } else {
        grey(refl, 0);
        indicator_show(0);
    }
    edit_surface_set_reflection(refl);
}

void on_highlight(Control *c) {
    // The slider is logarithmic: its range of 0 to 2.3 covers exponents from 1 to about 200.
    if (!panel_refreshing)
        edit_surface_set_spec_exponent(std::pow(10.0, ctl_get_x(c)));
}

Control *simple_slider(int item, double max, ControlCallback cb) {
    Control *c = itf_create_item_slider(mat.window, item);
    if (!c)
        return nullptr;
    // Range and starting value are set before the handler is attached and without notification, so
    // building the slider writes nothing to the surface.
    ctl_set_ranges(c, 0, max, 0, max, CTL_NEVER);
    ctl_set_values(c, 1.0, 1.0, CTL_WHEN_CHANGED, CTL_NEVER);
    ctl_show_thumb(c, 1);
    ctl_on_change(c, cb);
    ctl_enable(c, mat.form == 0);
    ctl_show(c, 1);
    return c;
}

void build_simple() {
    mat.shine = simple_slider(item_shine, 2, callback_plain(on_shine));
    mat.indicator = itf_create_item_widget(mat.window, item_indicator, CTL_CHECK_BUTTON, nullptr);
    if (mat.indicator) {
        ctl_clear_image_grey(mat.indicator);
        // The indicator only displays whether there is reflection, so it takes no clicks.
        ctl_enable(mat.indicator, 0);
        ctl_show(mat.indicator, 1);
    }
    mat.highlight = simple_slider(item_highlight, 2.3, callback_plain(on_highlight));
    if (mat.form == 0) {
        // The flag keeps pushes and pops paired: matpanel_close pops only what was pushed here.
        if (!mat.kind_pushed) {
            picker_push_kind(0);
            mat.kind_pushed = 1;
        }
        picker_set_callback(simple_picked);
        picker_open();
    }
}

void build_expert() {
    matpanel_entries_init(mat.window, 200, 201, 202);
    // Pairs of swatch and label items. Their order fixes the entry indices that the load and write
    // functions switch on, so the two have to change together.
    constexpr int swatches[5][2] = {{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}};
    for (const auto &s : swatches)
        matpanel_entry_add(s[0], s[1], static_cast<const char *>(nullptr));
    matpanel_entry_define_value(1, msg_text(msg_specular), 0, 100, -1, 1, 0);
    matpanel_entry_define_value(2, msg_text(msg_refraction), 0, 2, 1, 0, 0);
    matpanel_entry_define_value(4, msg_text(msg_angle), 0, 100, -1, 1, 0);
}

int window_key(WindowRecord *window, int key) { return key_hook_passthrough(window, key); }
void close_for_reload(WindowRecord *) {
    // matpanel_close sets the flag around its own window close, so a close callback from there
    // does not start a second closing.
    if (!mat.closing)
        matpanel_close();
}
void close_box(WindowRecord *) { tool_default(); }
// Kept apart from mat.form, which is back at -1 by the time the window is to be reopened.
int reopen_form = 0;
void reopen(int) {
    if (!mat.closing)
        matpanel_open(reopen_form);
}

int build_window(int form, int window) {
    mat.form = form;
    mat.window = window;
    reopen_form = form;
    texmap_bar_layout(window);
    if (!itf_window_open(window, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, reopen)) {
        // A window that did not open leaves the panel marked as closed, so matpanel_close will do
        // nothing.
        mat.form = mat.window = -1;
        return 0;
    }
    itf_window_set_callback(window, window_key);
    // The picker has to know its window before the builders run, because build_simple may open it
    // at once.
    picker_set_window(window);
    if (window == 2)
        build_expert();
    else
        build_simple();
    texmap_bar_create(window);
    current_panel_id = panel_simple_expert[form];
    return 1;
}

} // namespace

int matpanel_open(int form) {
    // Anything but 1 counts as form 0, the form that can be edited.
    form = form == 1 ? 1 : 0;
    int window = expert_mode ? 2 : 1;
    // When the same form is already up in the right window, nothing is rebuilt and only the values
    // are reloaded. A change of expert_mode asks for the other window and so forces a rebuild.
    if (current_panel_id != panel_simple_expert[form] || mat.form != form || mat.window != window) {
        panel_close();
        if (mat.form >= 0)
            matpanel_close();
        if (!build_window(form, window))
            return 0;
    }
    // The earlier value is put back afterwards, not 0, so a call made during a wider refresh does
    // not end that refresh.
    int kept = panel_refreshing;
    panel_refreshing = 1;
    matpanel_on_colour = nullptr;
    matpanel_on_value = nullptr;
    matpanel_on_select = nullptr;
    load_values();
    if (form == 0) {
        proptree_view_show(window);
        texscale_show(window);
    }
    // Runs while callbacks are held back, so restoring the selection does not write the tag again.
    // A tag outside 0 to 4 falls back to entry 0.
    if (mat.window == 2)
        matpanel_select(edit_node && edit_node->tag >= 0 && edit_node->tag < 5 ? edit_node->tag : 0);
    texmap_bar_refresh();
    panel_refreshing = kept;
    // Connected after loading, and just for form 0. In form 1 the list's callbacks stay null, so
    // its entries do not write to the surface.
    if (form == 0) {
        matpanel_on_colour = write_colour;
        matpanel_on_value = write_value;
        matpanel_on_select = write_select;
    }
    menu_update_all();
    window_title_update(itf_window_handle(window));
    return 1;
}

void matpanel_close() {
    if (mat.form < 0)
        return;
    mat.closing = 1;
    // Copied because the record is reset below while the window number is still needed.
    int window = mat.window;
    matpanel_entries_destroy();
    matpanel_on_select = nullptr;
    ctl_destroy(mat.shine);
    ctl_destroy(mat.highlight);
    ctl_destroy(mat.indicator);
    proptree_view_close();
    texscale_close();
    texmap_bar_remove();
    // Needed besides the check in matpanel_entries_destroy, which looks at the list's window; the
    // simple form opens the picker without a list.
    if (picker_window() == window)
        picker_close();
    itf_window_close(window);
    // Popped after the picker has been closed.
    if (mat.kind_pushed) {
        picker_pop_kind();
        mat.kind_pushed = 0;
    }
    mat.form = mat.window = -1;
    mat.closing = 0;
    current_panel_id = 0;
}

int matpanel_form() { return mat.form; }
int matpanel_window() { return mat.window; }
Control *matpanel_shine_slider() { return mat.shine; }
Control *matpanel_highlight_slider() { return mat.highlight; }
Control *matpanel_reflection_indicator() { return mat.indicator; }
