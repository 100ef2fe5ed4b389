// The shader parameter panel (see shader_panel.h). State: `panel` below.
#include "materials/shader_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <vector>

#include "app/controls.h"
#include "app/dial.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "app/tools_panels.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/msg.h"
#include "materials/colour_panel.h"
#include "materials/custom_picker.h"
#include "materials/material_panels.h"
#include "materials/material_table.h"
#include "materials/edit_node.h"
#include "materials/picker.h"
#include "materials/shader_file.h"
#include "materials/shader_network.h"
#include "materials/texmap.h"
#include "materials/texture.h"
#include "library/browser.h"
#include "platform/display.h"
#include "preview/picking.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "preview/preview_keys.h"

namespace {

// The value current_panel_id holds while this panel is open; shader_panel_close clears it only if
// it still holds this number.
constexpr int panel_id = 60;
// Interface 9999 selects window 199, which is placed from the description's own rectangle.
// Interface 98 opens no window here: shader_panel_enter hands it to matpanel_open.
constexpr int generic_interface = 9999, generic_window = 199, colour_value_interface = 98;
// The controls take their pictures, colours and fonts from this window's items, whichever window
// the panel itself is using.
constexpr int looks_window = 199;
constexpr int last_window = 255; // interface windows are numbered below 256
constexpr int look_slider_v = 1, look_slider_h = 2, look_chip = 3, look_texts = 4, look_threshold = 5;
// The picker's items are moved as one block; the first one is the reference point for the shift.
constexpr int picker_first_item = 9000, picker_last_item = 9049;

// A non-null desc means the panel is open, and desc and window are set and cleared together. The
// items belong to the description; the panel only lends them controls through widget and
// label_widget.
struct {
    ShaderDesc *desc = nullptr;
    int window = -1;
    // First colour item that received a control in build_controls; it is pressed once the whole
    // panel is built.
    ShaderDescItem *initial_chip = nullptr;
    // Records that place_picker_block pushed a picker kind, so that closing pops exactly one, and
    // none when the block was not placed.
    int kind_pushed = 0;
    // Set while shader_panel_close runs, so that close_for_reload does nothing if closing the
    // window calls it.
    int closing = 0;
    // Outlives the close: close_for_reload stores it and reopen compares it with the current
    // material's description.
    ShaderDesc *reopen_desc = nullptr;
    // The controls point straight at these pixels. A list never moves its elements, so adding a
    // picture leaves the earlier addresses valid until the panel closes.
    std::list<std::vector<std::uint32_t>> pictures; // the texture pictures' pixels
} panel;

// The look of window 199's item k and its image of that state: pixels and size, or null.
std::uint32_t *look_image(int k, int state, int *w, int *h) {
    int look = -1;
    std::uint32_t *pixels = nullptr;
    *w = *h = 0;
    // The pixels come back only when both sizes are positive, so callers need to test nothing but
    // the pointer.
    if (!itf_item_widget_look(looks_window, k, &look) || look < 0 ||
        !itf_widget_look_image(look, state, &pixels, w, h) || *w <= 0 || *h <= 0)
        return nullptr;
    return pixels;
}

// The look's first colour for a state, or -1 without a look. Thumbs and dials use it as their
// transparent colour, and shader_chip_tint replaces it with the chip's colour.
int look_placeholder(int k, int state) {
    int look = -1;
    return itf_item_widget_look(looks_window, k, &look) && look >= 0 ? itf_widget_look_colour1(look, state) : -1;
}

// The rectangle is x, y, width, height, and may touch the window's far edges. The sums are made in
// 64 bits because the numbers come from a shader file: x 2147483647 with width 1 would overflow 32
// bits and could seem to fit.
bool rect_fits(const std::int32_t r[4], int ww, int wh) {
    return r[0] >= 0 && r[1] >= 0 && r[2] > 0 && r[3] > 0 && (std::int64_t)r[0] + r[2] <= ww &&
           (std::int64_t)r[1] + r[3] <= wh;
}

// State 2 supplies the track picture, state 1 the fill and, for sliders only, state 3 the thumb. A
// missing picture leaves its slot as it was.
void set_images(Control *c, int k, bool all) {
    int w = 0, h = 0;
    if (std::uint32_t *p = look_image(k, 2, &w, &h))
        ctl_set_image(c, p, w, h, CTL_IMAGE_TRACK);
    if (std::uint32_t *p = look_image(k, 1, &w, &h))
        ctl_set_image(c, p, w, h, CTL_IMAGE_FILL);
    if (all)
        if (std::uint32_t *p = look_image(k, 3, &w, &h)) {
            ctl_set_image(c, p, w, h, CTL_IMAGE_THUMB);
            ctl_set_image_transparent(c, look_placeholder(k, 3));
        }
}

ShaderDescItem *item_of(Control *c) {
    // Items without a control have a null widget, so a null control would otherwise match the
    // first of them.
    if (!c)
        return nullptr; // a release away from its control
    for (ShaderDescItem *it = panel.desc ? panel.desc->items : nullptr; it; it = it->next)
        if (it->widget == c)
            return it;
    return nullptr;
}

// The common end of the edits. The caller must have stored the new value in the item first, since
// the push reads it from there; the item then becomes the one a refresh starts with.
void edited(ShaderDescItem *item) {
    shader_item_changed(item);
    shader_panel_set_last_edited(item);
}

// Called by the picker for a new colour, which goes to the chip chosen last. It is ignored during
// a refresh, when the panel itself is setting colours, and while no chip is chosen.
void on_picker(const ColourRGB255 &c) {
    ShaderDescItem *item = shader_panel_picker_item();
    if (!item || panel_refreshing)
        return;
    item->data.rgb[0] = c.red;
    item->data.rgb[1] = c.green;
    item->data.rgb[2] = c.blue;
    shader_chip_tint(item);
    edited(item);
}

// Makes the chips behave as one radio group whose chosen member owns the picker. Choosing a chip
// only loads its colour into the picker and pushes nothing to the nodes.
void on_chip(Control *c) {
    ShaderDescItem *item = item_of(c);
    if (!item)
        return;
    if (item->kind != shader_kind::colour)
        fatal_error("pastille associate error");
    // Releasing a chip, or pressing the one already chosen, changes nothing.
    if (!ctl_is_pressed(c) || item == shader_panel_picker_item())
        return;
    if (ShaderDescItem *previous = shader_panel_picker_item(); previous && previous->widget)
        ctl_set_state_bit(previous->widget, CTL_PRESSED, 0, 1);
    // The chip becomes the picker's item before its colour is loaded, so a call of on_picker from
    // here on writes to this chip and not to the previous one.
    shader_panel_set_picker_item(item);
    shader_panel_set_last_edited(item);
    picker_set_colour({item->data.rgb[0], item->data.rgb[1], item->data.rgb[2]}, CTL_NEVER);
}

void on_slider(Control *c) {
    ShaderDescItem *item = item_of(c);
    if (!item)
        return;
    if (item->kind != shader_kind::slider)
        fatal_error("scroll associate error");
    const ShaderDescRange &r = item->data.range;
    double v = c->kind == CTL_VERTICAL_SLIDER ? ctl_get_y(c) : ctl_get_x(c);
    // Within the tolerance the exact snap value is stored. With a range of -1 to 2 the tolerance
    // is about 0.033, so 0.03 becomes 0 while 0.04 stays.
    if (r.snap_flag && std::fabs(v - r.snap_value) < r.snap_tolerance)
        v = r.snap_value;
    item->value = v;
    edited(item);
}

// Snapping of a bounded value: to 0 inside a range across 0, to 1 inside one across 1 within 0..2.
void slider_snap(ShaderDescItem *item) {
    ShaderDescRange &r = item->data.range;
    if (r.min > r.max)
        std::swap(r.min, r.max); // a file may give the bounds in the other order
    // One ninetieth of the range, taken after the swap so that it cannot be negative: -1 to 2
    // gives 3 / 90, about 0.033.
    r.snap_tolerance = (r.max - r.min) / 90;
    r.snap_flag = 1;
    // Zero has precedence: -0.5 to 1.5 contains both values and snaps to 0, whereas 0.5 to 1.5
    // snaps to 1. A range such as 0 to 1 has neither strictly inside and does not snap.
    if (r.min < 0 && 0 < r.max)
        r.snap_value = 0;
    else if (0 < r.min && r.min < 1 && 1 < r.max && r.max < 2)
        r.snap_value = 1;
    else
        r.snap_flag = 0;
}

// The chip stands at the item's corner but has the size of the look's picture; without that
// picture there is no chip. build_controls then ties it to the item, tints it and shows it.
Control *build_chip(WindowRecord *w, ShaderDescItem *item) {
    int iw = 0, ih = 0;
    if (!look_image(look_chip, 2, &iw, &ih))
        return nullptr;
    Control *c = ctl_create(CTL_CHECK_BUTTON, w, item->rect[0], item->rect[1], iw, ih);
    if (!c)
        return nullptr;
    set_images(c, look_chip, false);
    ctl_set_radio_flag(c, 1);
    ctl_on_change(c, callback_plain(on_chip));
    return c;
}

Control *build_slider(WindowRecord *w, ShaderDescItem *item) {
    // A rectangle at least as high as it is wide gives a vertical slider, so a square one does
    // too.
    int k = item->rect[3] >= item->rect[2] ? look_slider_v : look_slider_h;
    int iw = 0, ih = 0;
    if (!look_image(k, 2, &iw, &ih))
        return nullptr;
    // The slider has its picture's size and is centred across the rectangle: a 16 pixel picture in
    // a width of 40 starts 12 pixels in. It is not centred in height.
    Control *c = ctl_create(k == look_slider_v ? CTL_VERTICAL_SLIDER : CTL_HORIZONTAL_SLIDER, w,
                            item->rect[0] + (item->rect[2] - iw) / 2, item->rect[1], iw, ih);
    if (!c)
        return nullptr;
    set_images(c, k, true);
    int look = -1, steps = 0;
    if (itf_item_widget_look(looks_window, k, &look) && look >= 0 && itf_widget_look_value(look, &steps))
        ctl_set_margin(c, steps);
    ctl_set_page(c, 8);
    ctl_set_snap_outside(c, 1);
    ctl_show_thumb(c, 1);
    // This must come before the ranges are set, because it also puts the file's bounds in
    // ascending order.
    slider_snap(item);
    const ShaderDescRange &r = item->data.range;
    // A value that is not finite is shown at the minimum; the item itself keeps what it had.
    double v = std::isfinite(item->value) ? item->value : r.min;
    ctl_set_ranges(c, r.min, r.max, r.min, r.max, CTL_NEVER);
    ctl_set_values(c, v, v, CTL_WHEN_CHANGED, CTL_NEVER);
    // Installed after the first position is set, so setting up the slider cannot reach on_slider
    // and push a value.
    ctl_on_change(c, callback_plain(on_slider));
    return c;
}

// A lamp and not an input: it is lit when the value reaches the threshold, equality included, and
// is disabled. build_controls leaves this kind disabled as well.
Control *build_threshold(WindowRecord *w, ShaderDescItem *item) {
    int iw = 0, ih = 0;
    if (!look_image(look_threshold, 2, &iw, &ih))
        return nullptr;
    Control *c = ctl_create(CTL_LABEL, w, item->rect[0], item->rect[1], iw, ih);
    if (c) {
        set_images(c, look_threshold, false);
        ctl_set_state_bit(c, CTL_PRESSED, item->value >= item->data.threshold, 0);
        ctl_enable(c, 0);
    }
    return c;
}

// Shows the item's name in look 4's style, in the full rectangle the description gives.
Control *build_label(WindowRecord *w, ShaderDescItem *item) {
    Control *c = ctl_create(CTL_LABEL, w, item->rect[0], item->rect[1], item->rect[2], item->rect[3]);
    if (c)
        itf_widget_set_styled_text(looks_window, c, look_texts, item->name, 0, 0, 0);
    return c;
}

// ---- Flip buttons and check boxes (kinds 14, 16 and 6) --------------------------------------------

constexpr int look_check = 6, look_flip = 9;
constexpr int flip_labelled_style = 9;
constexpr int msg_flip_label = 1171;

// Serves flip buttons and check boxes. build_flip installs it for both the change and the action,
// so one click may call it twice; comparing with the stored value makes the second call do
// nothing.
void on_flip(Control *c) {
    ShaderDescItem *item = item_of(c);
    if (!item)
        return;
    if (item->kind != shader_kind::on_off && item->kind != shader_kind::flip && item->kind != shader_kind::flip_b)
        fatal_error("flip associate error");
    double v = ctl_is_pressed(c) ? 1.0 : 0.0;
    if (item->value == v)
        return; // already there: nothing propagates
    item->value = v;
    edited(item);
}

// Leaves 0 in the item while the nodes keep their value. The next on_flip compares against this 0,
// so a pressed box pushes 1 and a released one pushes nothing.
void on_check_action(Control *c) {
    if (ShaderDescItem *item = item_of(c))
        item->value = 0.0; // without propagation
}

// The pixels of an item's picture, or null: a path that names a file outside the family and
// user folders (absolute, or holding "..") is not loaded.
std::uint32_t *item_picture(const char *path, int *w, int *h) {
    if (!shader_picture_path_allowed(path))
        return nullptr;
    // A picture already defined under this path is reused; otherwise the path serves as both its
    // name and its file.
    SubImage *p = simage_find(path);
    if (!p)
        p = simage_define_file(path, path, -1, -1, 0);
    std::uint32_t *pixels = p ? simage_get_pixels(p, w, h) : nullptr;
    return pixels && *w > 0 && *h > 0 ? pixels : nullptr;
}

// The text beside a flip button of style 9: look 4's colours and font, as wide as the text and as
// high as the button, 5 pixels right of the button's first picture.
Control *build_flip_label(WindowRecord *w, const ShaderDescItem *item, const Control *button, int picture_w) {
    const char *text = msg_text(msg_flip_label);
    FontEntry *font = nullptr;
    // Without a text or a font the button simply goes without a label.
    if (!text || !*text || !itf_item_font(looks_window, look_texts, &font) || !font)
        return nullptr;
    Control *label = ctl_create(CTL_LABEL, w, item->rect[0] + picture_w + 5, item->rect[1],
                                gr_text_width(text, font) + 2, button->h);
    if (label) {
        itf_widget_set_styled_text(looks_window, label, look_texts, text, 0, 0, 0);
        // Shown here because build_controls shows only the control kept in widget, while this one
        // goes to label_widget.
        ctl_show(label, 1);
    }
    return label;
}

Control *build_flip(WindowRecord *w, ShaderDescItem *item) {
    int w2 = 0, h2 = 0, w1 = 0, h1 = 0;
    std::uint32_t *p2 = item_picture(item->picture2, &w2, &h2), *p1 = item_picture(item->picture1, &w1, &h1);
    // Each picture falls back to the look on its own, so a file may supply just one of the two.
    if (!p2)
        p2 = look_image(look_flip, 2, &w2, &h2);
    if (!p1)
        p1 = look_image(look_flip, 1, &w1, &h1);
    // The button is large enough for the rectangle and both pictures: a 20 by 20 rectangle with
    // pictures of 24 by 16 and 18 by 22 gives 24 by 22.
    int bw = std::max({(int)item->rect[2], w1, w2}), bh = std::max({(int)item->rect[3], h1, h2});
    Control *c = ctl_create(CTL_CHECK_BUTTON, w, item->rect[0], item->rect[1], bw, bh);
    if (!c)
        return nullptr;
    if (p2)
        ctl_set_image(c, p2, w2, h2, CTL_IMAGE_TRACK);
    if (p1)
        ctl_set_image(c, p1, w1, h1, CTL_IMAGE_FILL);
    // Only a value of exactly 1 shows as pressed; 0.5 shows as released. The callbacks are
    // installed after this, so the initial state pushes nothing.
    ctl_set_state_bit(c, CTL_PRESSED, item->value == 1.0, 0);
    ctl_on_change(c, callback_plain(on_flip));
    ctl_on_action(c, callback_plain(on_flip));
    if (item->style == flip_labelled_style)
        item->label_widget = build_flip_label(w, item, c, p1 ? w1 : w2);
    return c;
}

Control *build_check(WindowRecord *w, ShaderDescItem *item) {
    int iw = 0, ih = 0;
    // Only style 8 of this kind gets a check box; items of other styles have no control but remain
    // in the network.
    if (item->style != 8 || !look_image(look_check, 2, &iw, &ih))
        return nullptr;
    Control *c = ctl_create(CTL_CHECK_BUTTON, w, item->rect[0], item->rect[1], iw, ih);
    if (!c)
        return nullptr;
    set_images(c, look_check, false);
    ctl_set_radio_flag(c, 1);
    ctl_set_state_bit(c, CTL_PRESSED, item->value == 1.0, 0);
    ctl_on_change(c, callback_plain(on_flip));
    ctl_on_action(c, callback_plain(on_check_action));
    return c;
}

// ---- Dials (kind 9) and texture pictures (kind 7) ------------------------------------------------

constexpr int look_dial = 7, look_dial_style = 10;
constexpr double degrees_to_radians = 0.017453293;

// Stores the angle twice: whole degrees for drawing the hand, and the full value, in radians or
// degrees, for the network.
void on_dial(Control *c) {
    ShaderDescItem *item = item_of(c);
    if (!item)
        return;
    if (item->kind != shader_kind::angle)
        fatal_error("scroll associate error");
    double angle = dial_angle_from_pointer(c); // snapped to 15 degrees with Ctrl
    // The cast drops the fraction, so 44.7 is drawn at 44 while the item's value keeps the 0.7.
    item->data.degrees = (std::int32_t)angle;
    // With param_b equal to 1 the network receives radians: 90 degrees become about 1.5708.
    item->value = item->param_b == 1 ? angle * degrees_to_radians : angle;
    // The redraw follows the new degrees because dial_after draws the hand from them.
    ctl_erase(c);
    ctl_redraw(c);
    edited(item);
}

void dial_after(Control *c) {
    if (ShaderDescItem *item = item_of(c))
        dial_draw_over(c, item->data.degrees, true, dial_look_of(looks_window, look_dial, look_dial_style));
}

Control *build_dial(WindowRecord *w, ShaderDescItem *item) {
    int iw = 0, ih = 0;
    std::uint32_t *pixels = look_image(look_dial, 2, &iw, &ih);
    if (!pixels)
        return nullptr;
    Control *c = ctl_create(CTL_CIRCULAR_PAD, w, item->rect[0], item->rect[1], iw, ih);
    if (!c)
        return nullptr;
    ctl_set_image(c, pixels, iw, ih, CTL_IMAGE_TRACK);
    ctl_set_image_transparent(c, look_placeholder(look_dial, 2));
    // The pad's own thumb stays hidden, since dial_after draws the hand over the picture.
    ctl_show_thumb(c, 0);
    // Both axes run from -1 to 1 with the position at 0, 0, which is the middle of the dial.
    ctl_set_ranges(c, -1.0, 1.0, -1.0, 1.0, CTL_NEVER);
    ctl_set_values(c, 0.0, 0.0, CTL_NEVER, CTL_NEVER);
    ctl_on_change(c, callback_plain(on_dial));
    ctl_on_draw_after(c, callback_plain(dial_after));
    return c;
}

// A texture picture keeps a copy of the texture's preview: the preview cache replaces its
// entries while the panel is open.
Control *build_texture_picture(WindowRecord *w, ShaderDescItem *item) {
    const char *name = item->data.texture;
    // The name fills a fixed array read from a file, so it must be ended by a zero within that
    // array before it is used as a string.
    if (!name[0] || std::memchr(name, 0, sizeof item->data.texture) == nullptr)
        return nullptr;
    int index = texture_find(name);
    // An unknown texture gives -1 without asking the cache; the preview is requested at the size
    // of the item's rectangle.
    int entry = index >= 0 ? texture_preview_get(texture_record(index), item->rect[2], item->rect[3]) : -1;
    if (entry < 0 || !texture_preview_cache[entry].pixels)
        return nullptr;
    const TexturePreviewEntry &e = texture_preview_cache[entry];
    Control *c = ctl_create(CTL_LABEL, w, item->rect[0], item->rect[1], item->rect[2], item->rect[3]);
    if (!c)
        return nullptr;
    // Copied only once the control exists, so a failed creation leaves no picture behind. The
    // control then receives the address of the copy, which is kept until after the control is
    // destroyed.
    panel.pictures.emplace_back(e.pixels, e.pixels + (std::size_t)e.width * e.height);
    ctl_set_image(c, panel.pictures.back().data(), e.width, e.height, CTL_IMAGE_TRACK);
    return c;
}

// ---- Curves (kind 10) ---------------------------------------------------------------------------

constexpr int look_curve = 8;
// State of the drag in progress, shared by all curves of the panel. It lives outside the items
// because a stroke arrives as many separate calls.
struct {
    // When 1, the next call of shader_curve_stroke records a new anchor and clears it.
    int new_stroke = 1;
    // The entry where the stroke began; with Ctrl the curve is bent around it wherever the pointer
    // goes.
    int anchor_index = 0;
    // The value at the start of the stroke, which Shift holds for the entries drawn after it.
    double anchor_value = 0;
} stroke;

// Uses the first two of the look's six colours, or black on white when the look has none.
void curve_colours(tes_color *curve, tes_color *erase) {
    tes_color c[6];
    if (itf_item_colours(looks_window, look_curve, &c[0], &c[1], &c[2], &c[3], &c[4], &c[5])) {
        *curve = c[0];
        *erase = c[1];
    } else {
        *curve = tes_color(0, 0, 0);
        *erase = tes_color(255, 255, 255);
    }
}

// Draws entries a to b of the curve in the colour: the first point a move, the others lines; one
// entry is a single point.
void curve_piece(const ShaderDescItem *item, int a, int b, const tes_color &colour) {
    const Control *c = item->widget;
    const ShaderDescTable &t = item->data.table;
    if (!c || t.count <= 0)
        return;
    // Clamping lets a caller pass an entry's two neighbours without testing the ends: around entry
    // 0, the range -1 to 1 becomes 0 to 1.
    a = std::clamp(a, 0, t.count - 1);
    b = std::clamp(b, 0, t.count - 1);
    win_set_current(c->window);
    gr_set_color(colour);
    int x = 0, y = 0;
    shader_curve_point(item, a, &x, &y);
    if (a == b) {
        gr_set_pixel(x, y, colour.tes_color_to_int());
        return;
    }
    gr_move_to(x, y);
    for (int k = a + 1; k <= b; ++k) {
        shader_curve_point(item, k, &x, &y);
        gr_line_to(x, y);
    }
}

// Erasing redraws the same line in the background colour, so it must be done before the entries
// change; otherwise the old line would stay on the screen.
void curve_whole(const ShaderDescItem *item, bool erase) {
    tes_color curve, background;
    curve_colours(&curve, &background);
    curve_piece(item, 0, item->data.table.count - 1, erase ? background : curve);
}

void curve_draw_after(Control *c) {
    if (ShaderDescItem *item = item_of(c))
        curve_whole(item, false);
}

// Ends the stroke as well as the capture, so that the next press takes an anchor of its own.
void curve_release(Control *) {
    ctl_set_capture(PointerCallback{});
    ctl_set_hover(nullptr);
    shader_curve_stroke_end();
}

// Runs for each change of the pad. Positions lie in 0 to 1 on both axes, as build_curve set the
// ranges, and the keys are read anew each time, so a stroke can change mode midway.
void on_curve(Control *c) {
    ShaderDescItem *item = item_of(c);
    if (!item)
        return;
    ctl_set_capture(callback_plain(curve_release));
    shader_curve_stroke(item, ctl_get_x(c), ctl_get_y(c), key_control_down(), key_shift_down());
}

Control *build_curve(WindowRecord *w, ShaderDescItem *item) {
    if (item->data.table.count <= 0 || !item->data.table.entries)
        return nullptr; // an empty table has no curve to edit
    int iw = 0, ih = 0;
    std::uint32_t *pixels = look_image(look_curve, 2, &iw, &ih);
    // Without a picture the pad takes the item's rectangle and is filled with the background
    // colour, the same one that erases the curve.
    if (!pixels)
        iw = item->rect[2], ih = item->rect[3];
    Control *c = ctl_create(CTL_SQUARE_PAD, w, item->rect[0], item->rect[1], iw, ih);
    if (!c)
        return nullptr;
    if (pixels)
        ctl_set_image(c, pixels, iw, ih, CTL_IMAGE_TRACK);
    itf_widget_apply_cadre(looks_window, look_curve, c);
    tes_color curve, background;
    curve_colours(&curve, &background);
    ctl_set_colour(c, background);
    ctl_set_ranges(c, 0, 1, 0, 1, CTL_NEVER);
    ctl_on_change(c, callback_plain(on_curve));
    ctl_on_draw_after(c, callback_plain(curve_draw_after));
    return c;
}

// Picks the builder by the item's kind. A null result, for a kind without a control or a builder
// that gave up, is normal: the item only takes part in the network.
Control *build_control(WindowRecord *w, ShaderDescItem *item) {
    switch (item->kind) {
    case shader_kind::table: return build_curve(w, item);
    case shader_kind::angle: return build_dial(w, item);
    case shader_kind::texture: return build_texture_picture(w, item);
    case shader_kind::flip:
    case shader_kind::flip_b: return build_flip(w, item);
    case shader_kind::on_off: return build_check(w, item);
    case shader_kind::colour: return build_chip(w, item);
    case shader_kind::slider: return build_slider(w, item);
    case shader_kind::threshold: return build_threshold(w, item);
    case shader_kind::label: return build_label(w, item);
    default: return nullptr;
    }
}

void place_picker_block(const ShaderDesc *desc, int ww, int wh) {
    const std::int32_t *r = desc->picker_rect;
    int x0 = 0, y0 = 0;
    // The picker is left out when its rectangle does not fit or the window has no item 9000; the
    // chips are still built.
    if (!rect_fits(r, ww, wh) || !itf_item_position(panel.window, picker_first_item, &x0, &y0))
        return;
    // The shift is measured from where the block stands now: item 9000 at 10, 10 and a rectangle
    // at 200, 40 move each item by 190, 30. If the block is already in place the shift is 0, so
    // reopening does not move it further.
    int dx = r[0] - x0, dy = r[1] - y0;
    for (int id = picker_first_item; id <= picker_last_item; ++id) {
        int x = 0, y = 0;
        if (itf_item_position(panel.window, id, &x, &y))
            itf_item_set_position(panel.window, id, x + dx, y + dy);
    }
    // A material with a custom picker makes it current before the custom kind, 1, is pushed; other
    // materials use kind 0.
    CustomPicker *custom = material_cur_picker();
    if (custom)
        cpk_set_current(custom);
    picker_push_kind(custom ? 1 : 0);
    panel.kind_pushed = 1;
    picker_set_window(panel.window);
    picker_set_callback(on_picker);
    picker_open();
    // Starts from the edited surface's diffuse colour. No chip is chosen yet, so on_picker would
    // ignore a call made here.
    if (const std::int32_t *d = edit_surface_diffuse())
        picker_set_colour({d[0], d[1], d[2]}, CTL_NEVER);
}

void build_controls() {
    int ww = 0, wh = 0;
    itf_window_described_size(panel.window, &ww, &wh);
    place_picker_block(panel.desc, ww, wh);
    WindowRecord *w = itf_window_handle(panel.window);
    for (ShaderDescItem *it = panel.desc->items; it; it = it->next) {
        // An item whose rectangle does not fit gets no control, but its value still travels
        // through the network.
        if (!rect_fits(it->rect, ww, wh))
            continue;
        Control *c = build_control(w, it);
        if (!c)
            continue;
        ctl_enable(c, it->kind != shader_kind::threshold);
        // Set before the tint, which does nothing for an item without a control; item_of also
        // finds the item through this pointer.
        it->widget = c;
        if (it->kind == shader_kind::colour) {
            shader_chip_tint(it);
            if (!panel.initial_chip)
                panel.initial_chip = it;
        }
        ctl_show(c, 1);
    }
}

int window_key(WindowRecord *window, int key) { return key_hook_passthrough(window, key); }
// Handles a window closed by something other than shader_panel_close: the panel is taken down with
// it and its description remembered for reopen.
void close_for_reload(WindowRecord *) {
    if (!panel.closing) {
        // Saved first, because shader_panel_close clears panel.desc.
        panel.reopen_desc = panel.desc;
        shader_panel_close();
    }
}
void close_box(WindowRecord *) { tool_default(); }
void reopen(int) {
    // The panel returns only if the current material still has the same description. The
    // remembered pointer is compared and not followed, as the description may be gone by then.
    if (panel.reopen_desc && panel.reopen_desc == material_cur_shader_ui())
        shader_panel_enter();
}

// Window 199 takes the description's rectangle, no larger than the screen.
void place_generic(const ShaderDesc *desc) {
    PlatScreen screen = plat_screen();
    const std::int32_t *r = desc->window_rect;
    // The size comes from a file, so it is held between 1 and the screen. The inner maximum keeps
    // the upper bound from falling below the lower one, which std::clamp requires.
    int w = std::clamp<int>(r[2], 1, std::max(1, screen.width));
    int h = std::clamp<int>(r[3], 1, std::max(1, screen.height));
    itf_window_set_pos(generic_window, std::max(0, r[0]), std::max(0, r[1]));
    itf_window_resize(generic_window, w, h);
    itf_window_set_size_wh(generic_window, w, h);
}

} // namespace

// Interface n uses window n + 100: 5 gives 105, 155 gives 255 and 156 gives -1, as does a null
// description. The sum is made in 64 bits since a file could hold a number near the limit.
int shader_panel_window_of(const ShaderDesc *desc) {
    if (!desc)
        return -1;
    if (desc->interface == generic_interface)
        return generic_window;
    std::int64_t n = (std::int64_t)desc->interface + 100;
    return n >= 0 && n <= last_window ? (int)n : -1;
}

// Returns 1 once the window is open and filled, and 0 when there is no such window or it cannot be
// opened; in the second case desc and window are reset, so the panel counts as closed.
int shader_panel_open(ShaderDesc *desc) {
    int n = shader_panel_window_of(desc);
    if (n < 0 || (!itf_window_handle(n) && !itf_window_described_size(n, nullptr, nullptr)))
        return 0; // no such window in the description
    if (itf_window_handle(n))
        shader_panel_close();
    // Set before the window opens because build_controls and the callbacks work from these two
    // fields.
    panel.desc = desc;
    panel.window = n;
    if (desc->interface == generic_interface)
        place_generic(desc);
    shader_panel_set_picker_item(nullptr);
    texmap_bar_layout(n);
    if (!itf_window_open(n, itf_window_draw_callback, close_for_reload, close_box, nullptr, nullptr,
                         itf_window_moved_callback, reopen)) {
        panel.desc = nullptr;
        panel.window = -1;
        return 0;
    }
    itf_window_set_callback(n, window_key);
    panel.initial_chip = nullptr;
    build_controls();
    // Pressed only now, when each control is tied to its item and item_of can find the chip.
    if (panel.initial_chip && panel.initial_chip->widget)
        ctl_press(panel.initial_chip->widget);
    texmap_bar_create(n);
    texmap_bar_refresh();
    return 1;
}

// Brings up the panel that suits the current material. It does nothing if that description is
// already shown, so repeated calls keep the controls and the picker's chip.
void shader_panel_enter() {
    if (!material_has_current())
        return;
    ShaderDesc *desc = material_cur_shader_ui();
    if (!desc || desc == panel.desc)
        return;
    if (desc->interface == colour_value_interface) {
        // Panel 31 is left open here; any other panel is closed before the material panel comes
        // up.
        if (current_panel_id != 31)
            panel_close();
        matpanel_open(1);
        return;
    }
    panel_close();
    if (!shader_panel_open(desc))
        return;
    window_title_update(itf_window_handle(panel.window));
    // Set after panel_close and a successful opening, so a failed opening does not claim the
    // number.
    current_panel_id = panel_id;
    menu_update_all();
    // Comes last: the controls were built from the values the items held, and this evaluates the
    // network and shows the current ones.
    shader_ui_refresh_widgets(desc);
}

// Undoes shader_panel_open and may be called when nothing is open. The controls go first, then the
// picker, the texture bar and the window, and the pixels the controls pointed at last.
void shader_panel_close() {
    if (!panel.desc)
        return;
    panel.closing = 1;
    for (ShaderDescItem *it = panel.desc->items; it; it = it->next) {
        ctl_destroy(it->widget);
        ctl_destroy(it->label_widget);
        // The description stays in use after the panel closes, so its items must not keep pointers
        // to destroyed controls.
        it->widget = it->label_widget = nullptr;
    }
    // The picker is closed only while it sits in this window; another panel may be using it.
    if (picker_window() == panel.window)
        picker_close();
    if (panel.kind_pushed) {
        picker_pop_kind();
        panel.kind_pushed = 0;
    }
    texmap_bar_remove();
    itf_window_close(panel.window);
    shader_panel_set_picker_item(nullptr);
    shader_panel_set_last_edited(nullptr);
    panel.pictures.clear();
    panel.desc = nullptr;
    panel.window = -1;
    panel.initial_chip = nullptr;
    panel.closing = 0;
    if (current_panel_id == panel_id)
        current_panel_id = 0;
}

// Closes the panel if it shows this description. The address is compared and never followed, so a
// caller can pass a pointer of another type.
void shader_panel_close_if(const void *description) {
    if (description && description == panel.desc)
        shader_panel_close();
}

// Accepts a non-empty path that does not start with a slash and has no two dots in a row anywhere,
// so a name such as a..b is refused too.
bool shader_picture_path_allowed(const char *path) {
    return path && *path && path[0] != '/' && !std::strstr(path, "..");
}

// Gives the pixel of entry k inside the control, or returns 0 and leaves x and y alone. In a
// control 100 pixels wide, entry 2 of 5 is at 2 * 100 / 4 = 50; entry 4 comes to 100 and is held
// at 99.
int shader_curve_point(const ShaderDescItem *item, int k, int *x, int *y) {
    const Control *c = item ? item->widget : nullptr;
    const ShaderDescTable &t = item->data.table;
    if (!c || t.count <= 0 || k < 0 || k >= t.count)
        return 0;
    // One entry sits in the middle; equal bounds draw the curve at mid height.
    double fx = t.count > 1 ? (double)k * c->w / (t.count - 1) : c->w / 2.0;
    double range = t.max - t.min;
    // Rows grow downwards, so the fraction is reversed: 7.5 in a table of 0 to 10, in a control
    // 101 pixels high, lies at (1 - 0.75) * 100 = 25 from the top.
    double fy = range != 0 && std::isfinite(range) ? (1 - (t.entries[k] - t.min) / range) * (c->h - 1) : (c->h - 1) / 2.0;
    // An entry that is not finite is drawn at mid height, because converting such a number to int
    // is undefined.
    if (!std::isfinite(fy))
        fy = (c->h - 1) / 2.0;
    *x = std::clamp(c->x + (int)fx, c->x, c->x + c->w - 1);
    *y = std::clamp(c->y + (int)std::clamp(fy, -1.0, (double)c->h), c->y, c->y + c->h - 1);
    return 1;
}

// One step of a drag at x, y in 0 to 1. Plainly it sets the entry under the pointer, with Shift it
// sets that entry to the height of the stroke's start, and with Ctrl it bends the curve around the
// anchor.
void shader_curve_stroke(ShaderDescItem *item, double x, double y, int ctrl, int shift) {
    ShaderDescTable &t = item->data.table;
    if (item->kind != shader_kind::table || t.count <= 0 || !t.entries)
        return;
    // Rounds to the nearest entry: with 5 entries, x = 0.4 gives 1.6 + 0.5, hence entry 2.
    int i = t.count > 1 ? (int)(x * (t.count - 1) + 0.5) : 0;
    i = std::clamp(i, 0, t.count - 1);
    // Sorted because std::clamp needs its bounds in order and a table may have min above max. The
    // next line uses the unsorted pair, so y = 1 still means t.max.
    double lo = std::min(t.min, t.max), hi = std::max(t.min, t.max);
    double v = t.min + y * (t.max - t.min);
    // An anchor beyond the end, left from a longer table, is also replaced, so it can index the
    // entries below.
    if (stroke.new_stroke || stroke.anchor_index >= t.count) {
        stroke.anchor_index = i;
        stroke.anchor_value = v;
        stroke.new_stroke = 0;
    }
    if (ctrl) {
        curve_whole(item, true);
        // How far the anchor entry still is from the pointer. Each call adds only this remainder,
        // so the bend follows the drag.
        double d = v - t.entries[stroke.anchor_index];
        for (int k = 0; k <= 4; ++k) {
            // The share falls off with distance: 1, 0.96, 0.84, 0.64 and 0.36 for k from 0 to 4.
            double f = d * (1 - 0.04 * k * k);
            int after = stroke.anchor_index + k, before = stroke.anchor_index - k;
            if (after < t.count)
                t.entries[after] = std::clamp(t.entries[after] + f, lo, hi);
            // The anchor was already moved on the other side at k = 0, so it is skipped here.
            if (k > 0 && before >= 0)
                t.entries[before] = std::clamp(t.entries[before] + f, lo, hi);
        }
        curve_whole(item, false);
    } else {
        if (shift)
            v = stroke.anchor_value;
        tes_color curve, background;
        curve_colours(&curve, &background);
        // Changing one entry moves the line on both sides of it, so both pieces are erased before
        // the write and drawn again after it.
        curve_piece(item, i - 1, i + 1, background);
        t.entries[i] = std::clamp(v, lo, hi);
        curve_piece(item, i - 1, i + 1, curve);
    }
    item->value = v;
    edited(item);
}

// The anchor's index and value stay behind unused until the next stroke overwrites them.
void shader_curve_stroke_end() { stroke.new_stroke = 1; }

void shader_panel_undo() {}
void shader_panel_menu_refresh() {}

// Null while no panel is open, as is shader_panel_description; shader_panel_window then gives -1.
const void *shader_description_current() { return panel.desc; }
const ShaderDesc *shader_panel_description() { return panel.desc; }
int shader_panel_window() { return panel.window; }

void shader_chip_tint(ShaderDescItem *item) {
    if (!item || !item->widget)
        return;
    // Packed with red highest, each part cut to 8 bits so that it cannot spill into its neighbour:
    // 255, 128, 0 gives 0xFF8000.
    int colour = (item->data.rgb[0] & 0xFF) << 16 | (item->data.rgb[1] & 0xFF) << 8 | (item->data.rgb[2] & 0xFF);
    for (int state : {2, 1}) {
        int from = look_placeholder(look_chip, state);
        // The look's placeholder colour is replaced in the track and fill pictures separately, so
        // the chip shows its colour both pressed and released. A state without a placeholder is
        // skipped.
        if (from >= 0)
            ctl_set_image_replace(item->widget, from, colour, state == 2 ? CTL_IMAGE_TRACK : CTL_IMAGE_FILL);
    }
    ctl_redraw(item->widget);
}

// ---- The panel of tool 52 ----------------------------------------------------------------------------
// Window 54 with its hint while shaders are dropped from the library: the browser stays frozen
// and the preview's own mouse handlers are off; Escape on the preview returns to the default tool.

namespace {

constexpr int list_panel_id = 57, list_window = 54;

// open tells whether window 54 really opened; closing makes list_forget ignore a close that
// shader_list_panel_close started itself.
struct {
    int open = 0;
    int closing = 0;
} list_panel;

// For a window closed from elsewhere: only the bookkeeping is reset. The browser stays frozen
// until shader_list_panel_close runs.
void list_forget(WindowRecord *) {
    if (list_panel.closing)
        return;
    list_panel.open = 0;
    if (current_panel_id == list_panel_id)
        current_panel_id = 0;
}
void list_leave(WindowRecord *) { tool_default(); }
void list_reopen(int) { shader_list_panel_open(); }
int list_key(WindowRecord *window, int key) { return key_hook_passthrough(window, key); }
// An empty handler that takes the place of the preview control's own, so mouse changes there do
// nothing.
void nothing_changed(Control *) {}

} // namespace

// The first call sets up the panel; a call while it is current only rebuilds the masks and
// switches the preview's handlers off again.
void shader_list_panel_open() {
    if (current_panel_id != list_panel_id) {
        // Inside the test, so repeated calls freeze the browser once, matching the one thaw in
        // shader_list_panel_close.
        browser_freeze();
        panel_close();
        if (itf_window_open(list_window, itf_window_draw_callback, list_forget, list_leave, nullptr, nullptr,
                            itf_window_moved_callback, list_reopen)) {
            itf_window_set_callback(list_window, list_key);
            list_panel.open = 1;
        }
        preview_set_key_callback(key_hook_escape_tool);
        // Set even if the window failed to open, since the browser is frozen and the key callback
        // installed either way.
        current_panel_id = list_panel_id;
    }
    preview_masks_union_build();
    preview_clear_handlers();
    if (preview_pixel_control)
        ctl_on_change(preview_pixel_control, callback_plain(nothing_changed));
}

// Releases the preview keys and the browser whether or not the window is open.
void shader_list_panel_close() {
    list_panel.closing = 1;
    if (list_panel.open)
        itf_window_close(list_window);
    list_panel.open = 0;
    list_panel.closing = 0;
    preview_set_key_callback(nullptr);
    browser_thaw();
    // Cleared only if this panel is still the current one, so another panel's number is kept.
    if (current_panel_id == list_panel_id)
        current_panel_id = 0;
}
