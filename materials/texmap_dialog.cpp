// The texture placement dialog (see texmap_dialog.h). State: one record at the top: the saved map,
// the picture's fitted box, the list with its press and drag, the cursor and offset thumb the
// pointer brings over the picture, the projection button's composed faces, the controls and
// groups, and the two mute flags; the pending values it shares with the size dialog are
// texmap.cpp's. The projection pictures and the relief button's states are the looks of window
// 10's items 101 to 107 and 62.
#include "materials/texmap_dialog.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/control_items.h"
#include "app/controls.h"
#include "app/dial.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/subimage.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/clock.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "imagefiles/mif.h"
#include "materials/colour_panel.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/mipmap.h"
#include "materials/picker.h"
#include "materials/proptree.h"
#include "materials/texmap.h"
#include "materials/texsize_dialog.h"
#include "materials/texture.h"
#include "app/status.h"
#include "preview/marker.h"
#include "preview/preview_draw.h"
#include "preview/picking.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "platform/display.h"

namespace {

// The value current_panel_id holds while this dialog is the open panel. The show and close
// functions compare against it to tell whether another panel has taken over.
constexpr int panel_texture_placement = 4;
constexpr int window_number = 10;
constexpr int command_placement = 50;
constexpr int toggle_group = 2000;
constexpr int standard_kinds = 0;
constexpr int item_add = 1, item_delete = 2, item_list = 11, item_slider = 12, item_indicator = 22;
constexpr int item_relief = 62, item_labels[2] = {88, 89}, item_dial = 90, item_dial_label = 91;
constexpr int item_projection = 100, item_projection_popup = 1002, item_picture = 200;
constexpr int item_first_projection_picture = 101; // 101 to 107: the projections' pictures
constexpr int relief_state_set = 1, relief_state_none = 2; // the relief button's picture states
constexpr int swatch_items[3] = {4, 5, 14}; // key colour 1, key colour 2, map colour
constexpr int message_delete = 96, message_choose_picture = 217, block_projections = 8;
constexpr int error_folder = 0, error_quote = 1, error_unreadable = 9, error_missing = 14, error_no_face = 37;
constexpr int status_origin_hidden = 17;
constexpr int key_escape = 27;
constexpr int cursor_arrow = 0, cursor_offset = 18, cursor_pipette = 24;
constexpr int drag_across = 5, drag_down = 3; // pixels of a press on the current row that start a drag
constexpr long long drag_scroll_ms = 500;     // resting on an end row this long scrolls by one
constexpr int thumb_arm = 4;                  // the offset thumb's arms, pixels from its centre
// The shine slider carries two scales. Up to 1.5 it drives the specular colour alone; beyond that
// it also drives the reflection, by 178.5 per unit. At the slider's end, 2.3, the reflection is
// floor(0.8 * 178.5) = 142.
constexpr double shine_reflection_start = 1.5, shine_reflection_scale = 178.5;
// This is 255 / 178.5, the inverse of the scale above when the reflection is first divided by 255.
// It has to change together with shine_reflection_scale.
constexpr double shine_from_reflection = 1.4285714285714286;

// Toggle number -> flag; the button and label items of each toggle (-1 none).
struct ToggleRow {
    int number;
    MapFlags flag;
    int button, label;
};
// Rows are found by their number, not by their position. The numbers are also tested directly in
// on_toggle and show_projection, so renumbering a toggle means changing those as well.
constexpr ToggleRow toggle_rows[7] = {
    {1, map_flag_key_colour, 6, 7},  {2, map_flag_key_colour2, 8, -1}, {7, map_flag_key_range, 9, -1},
    {5, map_flag_repeat_u, 80, 81},  {6, map_flag_repeat_v, 82, 83},   {3, map_flag_u_as_stored, 84, 85},
    {4, map_flag_v_mirrored, 86, 87},
};

// Popup entry (1..7) -> projection, with the parallel-only flag for entries 5 and 6.
struct ProjectionRow {
    int projection;
    int parallel_only;
};
// Projection 8 fills two entries, told apart by the flag alone: entry 5 has it set, entry 6 has it
// clear. For the other projections the flag is not looked at.
constexpr ProjectionRow projection_rows[7] = {{1, 0}, {2, 0}, {4, 0}, {0x10, 0}, {8, 1}, {8, 0}, {0x20, 0}};
constexpr int projection_by_normal = 0x20;

// The value groups: slider, value text, range.
enum Group { g_grey, g_shine, g_exponent, g_transparency, g_scale, g_bump, g_gap, group_count };
struct GroupRow {
    int slider, value;
    double minimum, maximum;
};
// Rows stand in the order of the Group enum, which indexes both this table and dlg.groups. The
// exponent is shown as a base 10 logarithm (0 to 2 is 1 to 100), the scale as a base 3 logarithm
// (-1 to 1 is a third to three times), and the gap as a multiple of the saved gap.
constexpr GroupRow group_rows[group_count] = {{15, 16, 0, 1},  {20, 21, 0, 2.3},  {30, 31, 0, 2}, {40, 41, 0, 1},
                                              {50, 51, -1, 1}, {60, 61, -3, 3}, {70, 71, 0, 2}};

struct {
    // Set before the controls are built and cleared before they are destroyed. The refresh,
    // rebuild and delete entry points do nothing while it is false.
    bool open = false;
    bool mute_colour = false;  // the dialog itself changes the swatches
    bool mute_toggles = false; // the dialog itself sets the toggles and groups
    // Taken whenever a row is made current or the list is rebuilt, so texmap_restore goes back to
    // that moment and not to the opening of the dialog.
    PropMapping saved{};       // texmap_save's copy of a whole map node
    bool saved_valid = false;
    // The picture's fitted box, from the preview cache entry.
    int left = 0, top = 0, fit_width = 0, fit_height = 0;
    // Texture pixels per pixel of the fitted box; the pipette multiplies by them to find the texel
    // under the pointer.
    double step_x = 1, step_y = 1;
    // True while the picture control shows the map's texture, false while it shows the blank. The
    // box and step values are meaningful only while this is true, so the pick and pointer
    // functions test it first.
    bool picture_live = false;
    std::vector<std::uint32_t> blank; // "rien.tga" at the item's size, or grey
    // The list.
    std::vector<PropMapping *> rows;
    // Both are kept at 1 or more, because the list and slider code divides by the height and
    // counts with the visible rows.
    int visible = 1, row_height = 14;
    // Set by each list rebuild. The first press afterwards makes its row current even if it
    // already is, and cannot start a drag.
    bool first_click = true;
    // The row a drag would move, or -1 when the press was not on the row that was already current.
    // While it is -1, following and dropping do nothing.
    int press_row = -1, press_x = 0, press_y = 0;
    bool dragging = false;
    int drag_row = -1;          // the row under the pointer while dragging
    long long drag_since = 0;   // when the pointer reached it
    // The pointer over the picture and the preview.
    bool cursor_set = false;    // the dialog's cursor shows (24 or 18)
    bool thumb_shown = false;   // the offset thumb is drawn on the picture
    // The projection button's faces with the current projection's picture: normal and pressed.
    std::vector<std::uint32_t> projection_face[2];
    // The swatch entry selected at the last closing, selected again at the next opening.
    int entry_at_close = 0;
    Control *add = nullptr, *del = nullptr, *list = nullptr, *slider = nullptr, *indicator = nullptr;
    Control *relief = nullptr, *projection = nullptr, *picture = nullptr, *labels[2] = {};
    ItfValueGroup *groups[group_count] = {};
} dlg;

// ---- Small helpers ------------------------------------------------------------------------------

PropMapping *current_map() { return edit_map; }
// Null without a current map; otherwise whatever the texture table answers for the map's texture,
// which callers also test for null.
Texture *current_texture() { return edit_map ? texture_record(edit_map->texture) : nullptr; }

// Null for a number that is not in the table, which on_toggle treats as nothing to do.
const ToggleRow *toggle_row(int number) {
    for (const ToggleRow &r : toggle_rows)
        if (r.number == number)
            return &r;
    return nullptr;
}

// The popup entry (1..7) of the map's projection.
int projection_entry(const PropMapping *m) {
    // The first matching row wins. For example projection 0x10 gives entry 4, and projection 8
    // gives 5 or 6 depending on the parallel-only flag.
    for (int e = 0; e < 7; ++e) {
        const ProjectionRow &r = projection_rows[e];
        if (r.projection != m->projection)
            continue;
        // Both sides are turned into true or false before they are compared, so the flag's bit
        // value does not matter.
        if (r.projection == 8 && ((m->map_flags & map_flag_parallel_only) != 0) != (r.parallel_only != 0))
            continue;
        return e + 1;
    }
    // A projection value outside the table is shown as the first entry; the map itself is not
    // changed.
    return 1;
}

// A value the slider can show: finite and inside the group's range.
double shown(Group g, double v) {
    // A NaN would pass through std::clamp unchanged, so it is caught first. The 0 returned lies
    // inside the range of each group.
    if (!std::isfinite(v))
        return 0;
    return std::clamp(v, group_rows[g].minimum, group_rows[g].maximum);
}

// Shows a value on a group's slider and in its text. The clamping concerns the display alone: a
// stored exponent of 1000 has the logarithm 3 and shows as 2.00, while the map keeps 1000 until
// the slider is moved.
void set_group(Group g, double v) {
    ItfValueGroup *group = dlg.groups[g];
    if (!group)
        return;
    v = shown(g, v);
    itf_value_group_set_value(group, v, CTL_NEVER);
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", v);
    itf_value_group_set_label(group, text);
}

// Switches the controls that edit a map. The Add button and the list are left out, so a picture
// can still be added when the material has no map. Callers that need some controls off set those
// after this call.
void enable_all(bool on) {
    for (ItfValueGroup *g : dlg.groups)
        itf_value_group_enable(g, on);
    for (const ToggleRow &r : toggle_rows)
        toggle_enable(toggle_group, r.number, on);
    for (Control *c : {dlg.del, dlg.relief, dlg.projection, dlg.labels[0], dlg.labels[1], dlg.indicator})
        ctl_enable(c, on);
    dial_enable(on);
}

// ---- The shine, exponent, scale and gap as the controls show them ---------------------------------

double shine_of(const Surface &s) {
    // Inverse of the shine case in on_group, reading channel 0 for all three. Without reflection
    // it undoes sin squared: specular 64 gives asin(sqrt(64 / 255)), about 0.52. With reflection
    // 142 it gives 142 / 255 * 1.4286 + 1.5, about 2.30.
    if (s.reflection[0] < 1)
        return std::asin(std::sqrt(std::clamp(s.specular[0] / 255.0, 0.0, 1.0)));
    return s.reflection[0] / 255.0 * shine_from_reflection + shine_reflection_start;
}

// An exponent of 0 or less has no logarithm and shows as 0, the same as an exponent of 1.
double exponent_of(const Surface &s) { return s.spec_exponent > 0 ? std::log10(s.spec_exponent) : 0; }

// The power of 3 that leads from the saved size to the present one, measured along u. Saved 10 and
// now 30 gives 1; equal sizes give 0. A size that is not above 0 also gives 0, since the logarithm
// would be undefined.
double scale_of(const PropMapping *m) {
    if (!(m->size_u_saved > 0) || !(m->size_u > 0))
        return 0;
    double x = std::log(m->size_u / m->size_u_saved) / std::log(3.0);
    return std::isfinite(x) ? x : 0;
}

// The gap along u as a multiple of the saved one: saved 4 and now 2 gives 0.5. Without a saved gap
// it is 0, which avoids the division.
double gap_of(const PropMapping *m) { return m->gap_u_saved > 0 ? m->gap_u / m->gap_u_saved : 0; }

// ---- The picture ------------------------------------------------------------------------------------

void show_blank_picture() {
    if (!dlg.picture)
        return;
    int w = dlg.picture->w, h = dlg.picture->h;
    // The blank is built again only when the control's size no longer matches the buffer.
    if ((int)dlg.blank.size() != w * h) {
        // Grey is laid down first and stays if the picture cannot be had. The buffer gets at least
        // one element, so its data pointer is usable for a control of size zero.
        dlg.blank.assign((std::size_t)std::max(w * h, 1), 0x7F7F7F);
        int rw = 0, rh = 0;
        SubImage *rien = simage_find("rien.tga");
        const std::uint32_t *pixels = rien ? simage_get_pixels(rien, &rw, &rh) : nullptr;
        // Scales to the control by taking the nearest source pixel: with 64 source columns on 128
        // control columns, column 100 reads source column 50. The mask drops the top byte of the
        // pixel.
        if (pixels && rw > 0 && rh > 0)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    dlg.blank[(std::size_t)y * w + x] = pixels[(std::size_t)(y * rh / h) * rw + x * rw / w] & 0xFFFFFF;
    }
    ctl_set_image(dlg.picture, dlg.blank.data(), w, h, CTL_IMAGE_TRACK);
    dlg.picture_live = false;
}

void draw_picture() {
    if (!dlg.picture)
        return;
    Texture *t = current_texture();
    // The texture must be loaded before its preview can be made. Failure of either step, or no
    // texture, ends in -1 and the blank picture.
    int index = t && texture_ensure_loaded(current_map()->texture) ? texture_preview_get(t, dlg.picture->w, dlg.picture->h)
                                                                   : -1;
    if (index < 0) {
        show_blank_picture();
    } else {
        TexturePreviewEntry &e = texture_preview_cache[index];
        // The box and steps are taken over together with the pixels. Picking and the offset thumb
        // calculate from these copies, so they have to describe the picture that is on screen.
        dlg.left = e.left;
        dlg.top = e.top;
        dlg.fit_width = e.fit_width;
        dlg.fit_height = e.fit_height;
        dlg.step_x = e.step_x;
        dlg.step_y = e.step_y;
        ctl_set_image(dlg.picture, e.pixels, e.width, e.height, CTL_IMAGE_TRACK);
        dlg.picture_live = true;
    }
    ctl_redraw_in_rect(dlg.picture->x, dlg.picture->y, dlg.picture->w, dlg.picture->h);
}

// ---- Refresh ---------------------------------------------------------------------------------------

void show_swatches(const PropMapping *m) {
    static constexpr std::int32_t grey[3] = {127, 127, 127};
    // on_colour returns at once while this is set, so filling the swatches does not write colours
    // back into the map, and the grey shown without a map goes nowhere.
    dlg.mute_colour = true;
    matpanel_entry_set_colour(0, m ? m->key_colour : grey);
    matpanel_entry_set_colour(1, m ? m->key_colour2 : grey);
    matpanel_entry_set_colour(2, m ? m->map_colour : grey);
    dlg.mute_colour = false;
}

// ---- The pictures of the projection and relief buttons ----------------------------------------------

// The picture of a state (1 or 2) of the look of window 10's item; null without one.
SubImage *look_picture(int item, int state) {
    // An item without a look leaves this negative, and the result is then null.
    int look = -1;
    return itf_item_widget_look(window_number, item, &look) && look >= 0 ? itf_widget_look_state_image(look, state)
                                                                        : nullptr;
}

// Popup entry 1..7's picture: the normal picture (state 2) of the look of items 101 to 107.
SubImage *projection_picture(int entry) {
    return look_picture(item_first_projection_picture + entry - 1, CTL_IMAGE_TRACK);
}

// One face of the projection button: its look's picture of that state, fitted to the button's
// width by dropping middle columns (the bevels stay), with the projection's picture centred on it
// (one pixel down and right when pressed).
void compose_projection_face(int state, SubImage *picture, std::vector<std::uint32_t> &out) {
    Control *c = dlg.projection;
    int look = -1, fw = 0, fh = 0, pw = 0, ph = 0;
    std::uint32_t *face = nullptr;
    // Emptied first, so each early return leaves an empty face, which the caller takes as nothing
    // to show for that state.
    out.clear();
    if (!itf_item_widget_look(window_number, item_projection, &look) ||
        !itf_widget_look_image(look, state, &face, &fw, &fh) || !face || c->w <= 0)
        return;
    int w = c->w, h = fh;
    out.resize((std::size_t)w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The left half is read from the face's left edge and the right half from its right
            // edge. With a face 60 wide and a button 40 wide, columns 0 to 19 come from 0 to 19
            // and columns 20 to 39 from 40 to 59. The clamp covers a button wider than the face.
            int from = std::clamp(x < w / 2 ? x : fw - (w - x), 0, fw - 1);
            out[(std::size_t)y * w + x] = face[(std::size_t)y * fw + from];
        }
    const std::uint32_t *pixels = picture ? simage_get_pixels(picture, &pw, &ph) : nullptr;
    // Without a projection picture the plain face is kept as the result.
    if (!pixels)
        return;
    int shift = state == CTL_IMAGE_FILL ? 1 : 0, x0 = (w - pw) / 2 + shift, y0 = (h - ph) / 2 + shift;
    // The bounds clip a picture larger than the button. A negative x0 or y0 starts the loop that
    // many pixels inside the picture, so nothing is written outside the face.
    for (int y = std::max(0, -y0); y < ph && y0 + y < h; ++y)
        for (int x = std::max(0, -x0); x < pw && x0 + x < w; ++x)
            out[(std::size_t)(y0 + y) * w + x0 + x] = pixels[(std::size_t)y * pw + x];
}

// The projection button shows the picture of the map's popup entry on both of its faces.
void show_projection_picture(int entry) {
    Control *c = dlg.projection;
    int look = -1;
    if (!c || !itf_item_widget_look(window_number, item_projection, &look))
        return;
    SubImage *picture = projection_picture(entry);
    for (int which : {CTL_IMAGE_TRACK, CTL_IMAGE_FILL}) {
        std::vector<std::uint32_t> &face = dlg.projection_face[which == CTL_IMAGE_FILL ? 1 : 0];
        compose_projection_face(which, picture, face);
        if (face.empty())
            continue;
        // The height follows from the pixel count. The division is sound because a face is
        // non-empty only when the button's width is above 0.
        ctl_set_image(c, face.data(), c->w, (int)face.size() / c->w, which);
        ctl_set_image_key(c, itf_widget_look_colour2(look, which), which);
    }
    ctl_set_image_grey(c);
}

// The relief button: picture state 1 while the map has relief, else 2.
void show_relief(bool set) {
    SubImage *picture = dlg.relief ? look_picture(item_relief, set ? relief_state_set : relief_state_none) : nullptr;
    int w = 0, h = 0;
    std::uint32_t *pixels = picture ? simage_get_pixels(picture, &w, &h) : nullptr;
    if (!pixels)
        return;
    ctl_set_image(dlg.relief, pixels, w, h, CTL_IMAGE_TRACK);
    ctl_set_image_key(dlg.relief, picture->key_colour, CTL_IMAGE_TRACK);
    ctl_set_image_grey(dlg.relief);
}

// Projection 0x20 has no use for the angle, scale and repeat controls here, so they are disabled;
// any other projection enables them again. In a full refresh this must follow enable_all, which
// would otherwise switch them back on.
void show_projection(const PropMapping *m) {
    show_projection_picture(projection_entry(m));
    bool by_normal = m->projection == projection_by_normal;
    dial_enable(!by_normal);
    itf_value_group_enable(dlg.groups[g_scale], !by_normal);
    toggle_enable(toggle_group, 5, !by_normal);
    toggle_enable(toggle_group, 6, !by_normal);
}

// project_to_preview answers 1 for a point outside the picture.
void show_marker(const PropMapping *m) {
    int x = 0, y = 0;
    if (!project_to_preview(m->origin, &x, &y)) {
        // The projected point is in the preview picture's coordinates and the marker is placed in
        // window coordinates, so it is converted first.
        preview_to_window_xy(&x, &y);
        marker_start(0);
        marker_set_point(x, y);
    } else {
        marker_stop();
        status_error_msg(status_origin_hidden);
    }
}

// Brings the whole dialog in line with the current map. The steps run from general to particular:
// everything is enabled first, then single controls are disabled according to the map's flags and
// projection.
void refresh_controls() {
    PropMapping *m = current_map();
    // While this is set, on_group, on_dial and on_toggle return at once, so showing the map's
    // values cannot change the map. Each way out of the function has to clear it again.
    dlg.mute_toggles = true;
    if (!m) {
        enable_all(false);
        show_swatches(nullptr);
        dial_set_angle(0);
        show_blank_picture();
        dlg.mute_toggles = false;
        return;
    }
    enable_all(true);
    // The tag is the swatch entry last selected for this map, written by on_entry_selected. Values
    // outside 0 to 2 leave the selection as it is.
    if (m->tag >= 0 && m->tag < 3)
        matpanel_select(m->tag);
    show_swatches(m);
    const Surface &s = m->surface;
    set_group(g_grey, m->grey_blend);
    set_group(g_shine, shine_of(s));
    ctl_set_latched(dlg.indicator, s.reflection[0] >= 1);
    set_group(g_exponent, exponent_of(s));
    set_group(g_transparency, s.transmission[0] / 255.0);
    set_group(g_scale, scale_of(m));
    set_group(g_bump, m->bump);
    show_relief(m->bump != 0);
    set_group(g_gap, gap_of(m));
    // The gap lies between repeats, so its group is usable when at least one of the two repeat
    // flags is set.
    itf_value_group_enable(dlg.groups[g_gap], (m->map_flags & (map_flag_repeat_u | map_flag_repeat_v)) != 0);
    dial_set_angle((int)std::lround(m->angle));
    for (const ToggleRow &r : toggle_rows)
        toggle_set(toggle_group, r.number, (m->map_flags & r.flag) != 0, 0);
    show_projection(m);
    show_marker(m);
    draw_picture();
    // A map with the own flag cannot be deleted. This must come after enable_all, which has just
    // enabled the button; on_delete tests the flag again.
    ctl_enable(dlg.del, !(m->map_flags & map_flag_own));
    dlg.mute_toggles = false;
}

// ---- The list --------------------------------------------------------------------------------------

void list_rows_collect() {
    // The rows are plain pointers to nodes owned by the material's tree. After nodes are freed or
    // reordered they must be collected again before they are used.
    dlg.rows.clear();
    int count = 0;
    PropMapping **maps = nullptr;
    proptree_rows_enum(nullptr, nullptr, &count, &maps, 2);
    for (int i = 0; i < count; ++i)
        dlg.rows.push_back(maps[i]);
}

// The list row of the map being edited, or -1 when there is none or it is not among the collected
// rows.
int current_row() {
    for (std::size_t i = 0; i < dlg.rows.size(); ++i)
        if (dlg.rows[i] == edit_map)
            return (int)i;
    return -1;
}

void list_fill() {
    if (!dlg.list)
        return;
    ctl_items_free(dlg.list);
    FontEntry *font = nullptr;
    itf_item_font(window_number, item_list, &font);
    int line = itf_item_font_size(window_number, item_list);
    // The font size plus 2 pixels, or 14 when no size is known. The items are placed at multiples
    // of this height, and row_at depends on that to find them again.
    dlg.row_height = line > 0 ? line + 2 : 14;
    tes_color k[6];
    itf_item_colours(window_number, item_list, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]);
    for (std::size_t i = 0; i < dlg.rows.size(); ++i) {
        const Texture *t = texture_record(dlg.rows[i]->texture);
        ctl_add_item(dlg.list, t ? t->name : "", 0, (int)i * dlg.row_height, dlg.list->w, dlg.row_height, font, 0, 0,
                     k[0], k[1], k[2], k[3], k[4], k[5], 1);
    }
    // A list 100 pixels high with rows of 14 shows 7. The minimum of 1 covers a list lower than
    // one row.
    dlg.visible = std::max(1, dlg.list->h / dlg.row_height);
    int row = current_row();
    if (row >= 0)
        ctl_select_item(dlg.list, row, 1);
    // The slider is of use only when there are more rows than fit.
    ctl_enable(dlg.slider, (int)dlg.rows.size() > dlg.visible);
}

// Map row becomes the current map: the material keeps the row, editing follows, the dialog shows
// it and keeps it for cancelling.
void make_row_current(int row) {
    // A row out of range is ignored. This also covers the empty list, for which row_at answers 0.
    if (row < 0 || row >= (int)dlg.rows.size())
        return;
    int m = material_current_index();
    material_set_map_row(m, row);
    // The node is set before shader_select_node, and the refresh comes after both because it reads
    // the current map. The final save replaces the copy of the previously selected map, so a later
    // restore can no longer bring that one back.
    edit_node = dlg.rows[(std::size_t)row];
    shader_select_node();
    refresh_controls();
    texmap_save();
}

// The node at row `from` moves to position `to` of the chain of image maps at the top of the
// material's tree, positions counted after the node is taken out; a position past the chain's end
// puts it at the end (the child of the chain's last map). A node from inside a subtree leaves it
// with its child relinked, so nothing of the tree is lost.
void move_map(int from, int to) {
    int m = material_current_index();
    PropNode *root = material_tree(m);
    if (from < 0 || from >= (int)dlg.rows.size() || !root)
        return;
    PropMapping *node = dlg.rows[(std::size_t)from];
    // The top node has no parent to unlink it from, so its child becomes the new top.
    if (root == node) {
        root = node->child;
        material_set_tree(m, root);
    } else if (!proptree_unlink(root, node)) {
        return;
    }
    // Cleared before the node goes back in, so that it does not carry its old subtree along to the
    // new place.
    node->child = nullptr;
    // The walk follows the links rather than the nodes, so placing at the top needs no special
    // case. With the chain A, B, C, moving row 0 to 2 takes A out, steps over B and C, and gives
    // B, C, A.
    PropNode **link = &root;
    for (int k = 0; k < to && *link && (*link)->kind == 'm'; ++k)
        link = &static_cast<PropMapping *>(*link)->child;
    node->child = *link;
    *link = node;
    // Set again because placing at position 0 changes the top node.
    material_set_tree(m, root);
    // The list still has its old row count here, which the move does not alter, so the last valid
    // row is that count less one.
    material_set_map_row(m, std::min(to, (int)dlg.rows.size() - 1));
    shader_select_material(m);
    // Assigned after the material is selected, so the moved map ends up as the one being edited.
    // The rows are still in the old order now; callers rebuild the list afterwards.
    edit_node = node;
    shader_select_node();
    material_changed();
}

// The row at a height measured from the list's top, scroll included: with rows of 14 pixels and a
// scroll of 28, height 5 gives floor(33 / 14) = 2. Heights outside the rows give the nearest one,
// and an empty list gives 0.
int row_at(int y) {
    int row = (int)std::floor((double)(y + (dlg.list ? dlg.list->scroll : 0)) / dlg.row_height);
    return std::clamp(row, 0, std::max(0, (int)dlg.rows.size() - 1));
}

void drag_end();
void on_list_drop(Control *under);

void on_list_press(Control *c) {
    if (!c)
        return;
    PlatPoint p = pointer_in_window();
    dlg.press_x = p.x;
    dlg.press_y = p.y;
    int row = row_at(p.y - c->y);
    // Only a press on the row that is already current can become a drag. Moving another map
    // therefore takes one press to select it and a second one to drag it.
    dlg.press_row = row == current_row() && !dlg.first_click ? row : -1;
    dlg.dragging = false;
    dlg.drag_row = -1;
    if (dlg.press_row >= 0)
        ctl_set_capture(callback_plain(on_list_drop)); // the release, wherever it lands
    // Any other row becomes current on the press itself, without waiting for the release.
    if (row != current_row() || dlg.first_click) {
        dlg.first_click = false;
        make_row_current(row);
    }
}

// Scrolls the list by one row toward `first`, the slider following.
void scroll_list_to(int first) {
    if (dlg.list)
        ctl_scroll_to_with_bar(dlg.list, dlg.slider, first, CTL_NEVER);
}

// Every held turn over the list: a press on the current row that moved far enough is a drag,
// shown by the crosshair; resting on the first or last visible row scrolls by one.
void on_list_follow(Control *c) {
    if (!c || dlg.press_row < 0)
        return;
    PlatPoint p = pointer_in_window();
    if (!dlg.dragging) {
        // A shift of up to 5 pixels across together with up to 2 down still counts as a press; 6
        // across or 3 down begins the drag.
        if (std::abs(p.x - dlg.press_x) <= drag_across && std::abs(p.y - dlg.press_y) < drag_down)
            return;
        dlg.dragging = true;
        ui_set_cursor(cursor_crosshair);
    }
    int first = std::max(0, ctl_first_visible(c)), count = (int)dlg.rows.size();
    int row = std::clamp(first + (int)std::floor((double)(p.y - c->y) / dlg.row_height), 0, std::max(0, count - 1));
    long long now = clock_ms();
    // Reaching another row starts the resting time anew, so passing quickly over an end row does
    // not scroll.
    if (row != dlg.drag_row) {
        dlg.drag_row = row;
        dlg.drag_since = now;
        return;
    }
    // With 7 visible rows and the first at 2, the last is 8. After resting there for more than 500
    // ms the list starts at 3, the pointer is over row 9, and the time starts again, giving steady
    // scrolling.
    int last = first + dlg.visible - 1;
    bool up = row == first && first > 0, down = row == last && last < count - 1;
    if ((up || down) && now - dlg.drag_since > drag_scroll_ms) {
        scroll_list_to(up ? first - 1 : first + 1);
        dlg.drag_since = now;
    }
}

void drag_end() {
    // Gives up the capture and clears the drag state. Closing the dialog calls it too, with or
    // without a drag running; the cursor is reset only if the drag had changed it.
    ctl_set_capture(PointerCallback{});
    if (dlg.dragging)
        ui_set_cursor(cursor_arrow);
    dlg.dragging = false;
    dlg.press_row = -1;
    dlg.drag_row = -1;
}

// The release after a press on the current row: over the list after a drag, the map moves to the
// row under the pointer (rows beyond the last count as the last); the scroll goes back to the top.
void on_list_drop(Control *under) {
    // Read before drag_end, which clears both.
    int from = dlg.press_row;
    bool dragged = dlg.dragging;
    drag_end();
    Control *c = dlg.list;
    if (!c || from < 0)
        return;
    int to = row_at(pointer_in_window().y - c->y);
    // A plain press, a release outside the list or a drop on the starting row moves nothing; the
    // selection is put back on the current map.
    if (!dragged || under != c || to == from) {
        int row = current_row();
        if (row >= 0)
            ctl_list_select(c, row); // the selection followed the pointer
        return;
    }
    // The rows are out of order after the move, so the list has to be rebuilt before they are used
    // again.
    move_map(from, to);
    scroll_list_to(0);
    texmap_dialog_rebuild_list();
}

void on_list_double_click(Control *) {
    PropMapping *m = current_map();
    Texture *t = current_texture();
    if (!m || texsize_dialog_is_open())
        return;
    TexmapPending &p = texmap_pending;
    // The size dialog works on these pending values, so the map's present size and gaps are copied
    // there first. A map without a texture gives an empty name and no pixels.
    std::snprintf(p.name, sizeof p.name, "%s", t ? t->name : "");
    p.pixel_width = t ? t->width : 0;
    p.pixel_height = t ? t->height : 0;
    p.size_u = m->size_u;
    p.size_v = m->size_v;
    p.gap_u = m->gap_u;
    p.gap_v = m->gap_v;
    // Marks the values as a resize of the current map; 1 would add a new picture.
    p.new_picture = 0;
    texsize_dialog_open();
}

void on_slider(Control *slider) {
    int count = (int)dlg.rows.size();
    // Slider value 1 is the top of the list. With 10 rows and 7 visible there are 4 starting rows:
    // value 0.5 gives floor(0.5 * 4) = 2. Value 0 gives 4, one too many, which the clamp brings
    // back to 3.
    int first = (int)std::floor((1 - ctl_get_value(slider)) * (count - dlg.visible + 1));
    first = std::clamp(first, 0, std::max(0, count - dlg.visible));
    if (dlg.list)
        ctl_scroll_to(dlg.list, first);
}

// ---- Value handlers --------------------------------------------------------------------------------

void on_group(Control *slider) {
    // One handler serves all seven sliders. It finds the group by its slider, converts the
    // slider's value into the map's units, stores it and then updates the text.
    if (dlg.mute_toggles || !slider || !edit_map)
        return;
    int g = 0;
    while (g < group_count && (!dlg.groups[g] || dlg.groups[g]->slider != slider))
        ++g;
    if (g == group_count)
        return;
    double x = ctl_get_value(slider);
    PropMapping *m = edit_map;
    switch (g) {
    case g_shine: {
        // The specular level is sin squared of the slider: 0.5 gives floor(0.2298 * 255) = 58. The
        // same level goes to all three channels, which is why shine_of can read just one.
        std::int32_t spec = (std::int32_t)std::floor(std::pow(std::sin(x), 2) * 255);
        std::int32_t specular[3] = {spec, spec, spec};
        edit_surface_set_specular(specular);
        // At 2.0 this is floor(0.5 * 178.5) = 89. At or below 1.5 it is 0, which switches the
        // reflection off again.
        std::int32_t r = x > shine_reflection_start ? (std::int32_t)std::floor((x - shine_reflection_start) * shine_reflection_scale) : 0;
        std::int32_t reflection[3] = {r, r, r};
        edit_surface_set_reflection(reflection);
        ctl_set_latched(dlg.indicator, x > shine_reflection_start);
        break;
    }
    case g_exponent:
        // The slider holds the logarithm: 1.5 stands for an exponent of about 31.6.
        edit_surface_set_spec_exponent(std::pow(10.0, x));
        break;
    case g_transparency: {
        // 0.5 gives 127. Only the slider's end, 1, reaches 255; there the relief-only flag is set,
        // and any lower value clears it again.
        std::int32_t t = (std::int32_t)std::floor(x * 255);
        std::int32_t transmission[3] = {t, t, t};
        edit_surface_set_transmission(transmission);
        if (t == 255)
            edit_map_set_flags(map_flag_relief_only);
        else
            edit_map_clear_flags(map_flag_relief_only);
        break;
    }
    case g_scale: {
        // Worked out from the saved size and not the present one, so repeated slider moves do not
        // add up. A saved size of 10 at 0.5 becomes 10 * 3^0.5, about 17.3, and 0 returns to 10.
        // Both directions take the same factor, which keeps the proportions.
        double u = m->size_u_saved * std::pow(3.0, x), v = m->size_v_saved * std::pow(3.0, x);
        edit_map_set_size(&u, &v);
        break;
    }
    case g_gap: {
        // The slider multiplies the saved gap, and with both saved gaps at 0 any position would
        // give 0. The map's size is therefore set as the reference first, before the products
        // below are formed.
        if (m->gap_u_saved == 0 && m->gap_v_saved == 0)
            mapping_set_ref_gap(m->size_u, m->size_v);
        double u = m->gap_u_saved * x, v = m->gap_v_saved * x;
        edit_map_set_gap(&u, &v);
        break;
    }
    case g_bump:
        edit_map_set_bump(x);
        show_relief(x != 0);
        break;
    default: { // grey blend
        // The blend and the pure map colour are stored apart, and the diffuse colour is worked out
        // from both. Moving the slider back therefore recovers the original colour.
        m->grey_blend = x;
        std::int32_t diffuse[3];
        colour_blend_to_grey(m->map_colour, x, diffuse);
        edit_surface_set_diffuse(diffuse);
        break;
    }
    }
    set_group((Group)g, x);
}

void on_relief_reset(Control *c) {
    if (!c || !edit_map)
        return;
    edit_map_set_bump(0);
    set_group(g_bump, 0);
    show_relief(false);
}

void on_dial(double angle) {
    if (!dlg.mute_toggles && edit_map)
        edit_map_set_angle(angle);
}

void on_colour(int index, const std::int32_t rgb[3]) {
    if (dlg.mute_colour || !edit_map)
        return;
    // The index follows the order in which swatch_items are added: key colour 1, key colour 2, map
    // colour.
    if (index == 0)
        edit_map_set_key_colours(rgb, nullptr);
    else if (index == 1)
        edit_map_set_key_colours(nullptr, rgb);
    else {
        // The chosen colour is stored without the grey, then the diffuse colour is derived from it
        // with the present blend, as the grey slider does.
        for (int k = 0; k < 3; ++k)
            edit_map->map_colour[k] = rgb[k];
        std::int32_t diffuse[3];
        colour_blend_to_grey(rgb, edit_map->grey_blend, diffuse);
        edit_surface_set_diffuse(diffuse);
    }
}

void on_entry_selected() {
    // Kept with the map, so that refresh_controls can select the same swatch entry when this map
    // is shown again.
    if (edit_map)
        edit_map->tag = matpanel_current_index();
}

void on_toggle(int number, int on) {
    if (dlg.mute_toggles || !edit_map)
        return;
    const ToggleRow *r = toggle_row(number);
    if (!r)
        return;
    // The toggle's own flag is changed first, because the tests below look at the resulting flags.
    if (on)
        edit_map_set_flags(r->flag);
    else
        edit_map_clear_flags(r->flag);
    PropMapping *m = edit_map;
    // The toggles that follow are set here with their flags, the handler muted.
    dlg.mute_toggles = true;
    // The key range runs from key colour 1 to key colour 2, so switching it on switches both of
    // them on.
    if (number == 7 && on) {
        edit_map_set_flags(map_flag_key_colour | map_flag_key_colour2);
        toggle_set(toggle_group, 1, 1, 0);
        toggle_set(toggle_group, 2, 1, 0);
    } else if ((number == 1 || number == 2) &&
               (m->map_flags & (map_flag_key_colour | map_flag_key_colour2)) !=
                   (map_flag_key_colour | map_flag_key_colour2)) {
        // The range cannot stand with one key colour missing, so it ends as soon as either is
        // switched off.
        edit_map_clear_flags(map_flag_key_range);
        toggle_set(toggle_group, 7, 0, 0);
    } else if (number == 3) {
        // Changing the direction would make the offset jump to the other side of the picture.
        // Taking 1 minus the offset, such as 0.2 to 0.8, keeps it on the same point of the picture
        // as shown. The v toggle does the same.
        double u = 1 - m->offset_u;
        edit_map_set_offset(&u, nullptr);
    } else if (number == 4) {
        double v = 1 - m->offset_v;
        edit_map_set_offset(nullptr, &v);
    }
    dlg.mute_toggles = false;
    // With both repeats off there is nothing for the gap to separate.
    if (number == 5 || number == 6)
        itf_value_group_enable(dlg.groups[g_gap], (m->map_flags & (map_flag_repeat_u | map_flag_repeat_v)) != 0);
}

void on_projection(Control *c) {
    if (!c || !edit_map)
        return;
    const char **names = msg_block(block_projections);
    const char *texts[7];
    SubImage *pictures[7];
    for (int e = 0; e < 7; ++e) {
        // A name that is missing becomes an empty text, so the popup is given seven valid strings.
        texts[e] = names && names[e] ? names[e] : "";
        pictures[e] = projection_picture(e + 1);
    }
    // The popup counts from 0 and the entries from 1, hence the shift here and in the call below.
    // An answer outside 0 to 6 leaves the projection alone.
    int choice = ctl_popup_list(window_number, item_projection_popup, 7, texts, pictures, nullptr,
                                projection_entry(edit_map) - 1);
    if (choice >= 0 && choice < 7)
        texmap_dialog_choose_projection(choice + 1);
}

} // namespace

void texmap_dialog_choose_projection(int entry) {
    if (!edit_map || entry < 1 || entry > 7)
        return;
    const ProjectionRow &r = projection_rows[entry - 1];
    edit_map_set_projection(r.projection);
    // The parallel-only flag is touched for projection 8 alone. Choosing another projection leaves
    // it as it was, and projection_entry ignores it there.
    if (r.projection == 8) {
        if (r.parallel_only)
            edit_map_set_flags(map_flag_parallel_only);
        else
            edit_map_clear_flags(map_flag_parallel_only);
    }
    show_projection(edit_map);
}

namespace {

// ---- The picture: pipette and offset picker ---------------------------------------------------------

std::int32_t clamp255(int v) { return std::clamp(v, 0, 255); }

// Takes the texture's colour at a point of the fitted box. The caller must have checked that there
// is a current map and that picture_live is set, since the texture is used here without a test.
void pipette(int px, int py) {
    Texture *t = current_texture();
    // With a step of 4, box column 50 reads texture column 200. Rounding may reach past the last
    // pixel, so both coordinates are limited to the texture.
    int tx = std::min((int)(px * dlg.step_x), t->width - 1), ty = std::min((int)(py * dlg.step_y), t->height - 1);
    int rgb[4] = {0, 0, 0, 0};
    if (dlg.picture)
        texture_set_footprint(dlg.picture->w, dlg.picture->h); // the resolution the picture shows
    texture_sample(nullptr, t, std::max(tx, 0), std::max(ty, 0), rgb);
    std::int32_t sample[3] = {rgb[0], rgb[1], rgb[2]};
    int entry = matpanel_current_index();
    PropMapping *m = edit_map;
    if (m->map_flags & map_flag_key_range) {
        if (key_shift_down()) {
            std::int32_t low[3], high[3];
            for (int k = 0; k < 3; ++k) {
                low[k] = clamp255(sample[k] - 10);
                high[k] = clamp255(sample[k] + 10);
            }
            dlg.mute_colour = true;
            matpanel_entry_set_colour(0, low);
            matpanel_entry_set_colour(1, high);
            dlg.mute_colour = false;
            return;
        }
        // Alt widens the range just enough to take in the sample, channel by channel: a range of
        // 100 to 120 and a sample of 80 give 80 to 120. A sample already inside changes nothing.
        if (key_alt_down()) {
            std::int32_t low[3], high[3];
            for (int k = 0; k < 3; ++k) {
                low[k] = std::min(m->key_colour[k], sample[k]);
                high[k] = std::max(m->key_colour2[k], sample[k]);
            }
            edit_map_set_key_colours(low, high);
            show_swatches(m);
            return;
        }
    }
    // Without those keys the colour goes to the selected swatch. The two key colours are set
    // directly on the map; any other entry goes through the colour panel.
    if (entry == 0 || entry == 1) {
        edit_map_set_key_colours(entry == 0 ? sample : nullptr, entry == 1 ? sample : nullptr);
        show_swatches(m);
        return;
    }
    matpanel_pick_colour(sample);
}

void on_picture_press(Control *c) {
    PropMapping *m = edit_map;
    if (!c || !m || !dlg.picture_live)
        return;
    PlatPoint p = pointer_in_window();
    // Turns a window position into one inside the fitted box, with y counted upward from the
    // control's bottom edge. In a control 100 high with top 5, a press 10 pixels below its upper
    // edge gives y = 100 - 10 - 5 = 85.
    texmap_dialog_pick_at(p.x - c->x - dlg.left, c->h - (p.y - c->y) - dlg.top);
}

} // namespace

void texmap_dialog_pick_at(int px, int py) {
    PropMapping *m = edit_map;
    // The fitted box can be smaller than the control, so a press on the margin is ignored here.
    if (!m || !dlg.picture_live || px < 0 || py < 0 || px >= dlg.fit_width || py >= dlg.fit_height)
        return;
    if (key_control_down()) {
        // Control sets the offset instead of taking a colour. With Shift as well, the offset is
        // the middle of the picture, whatever point was pressed.
        double u = 0.5, v = 0.5;
        if (!key_shift_down()) {
            // A press at 30 in a box 120 wide gives 0.25. Without the as-stored flag the picture
            // runs the other way, and the stored offset is 0.75. thumb_point makes the same turn
            // back.
            u = (double)px / dlg.fit_width;
            v = (double)py / dlg.fit_height;
            if (!(m->map_flags & map_flag_u_as_stored))
                u = 1 - u;
            if (m->map_flags & map_flag_v_mirrored)
                v = 1 - v;
        }
        edit_map_set_offset(&u, &v);
        if (dlg.thumb_shown && dlg.picture)
            ctl_redraw(dlg.picture); // the thumb moves to the new offset
        return;
    }
    pipette(px, py);
}

namespace {

// ---- Adding and deleting maps -----------------------------------------------------------------------

// The face of the current material nearest to the middle of its preview mask; null when none.
const PreviewSample *search_visible_face(int m) {
    // The mask has one bit per preview pixel. A first pass finds the part of the mask the material
    // occupies, and a second one takes the sample of this material that lies closest to its
    // middle.
    const std::uint32_t *mask = material_preview_mask(m);
    int words = preview_width / 32;
    if (!mask || words <= 0)
        return nullptr;
    // The mask holds the plane's words: never more lines than those.
    int lines = std::min(preview_height, (int)(preview_geometry.plane_words / words));
    // Each word holds 32 pixels, the lowest bit being the leftmost: pixel 35 is bit 3 of the
    // line's second word.
    auto bit = [&](int x, int line) { return (mask[line * words + x / 32] >> (x % 32)) & 1u; };
    int first_line = -1, last_line = -1, first_column = -1, last_column = -1;
    for (int line = 0; line < lines; ++line)
        for (int x = 0; x < preview_width; ++x) {
            if (!bit(x, line))
                continue;
            if (first_line < 0) {
                first_line = line;
                first_column = x;
            }
            last_line = line;
            last_column = std::max(last_column, x);
        }
    // No bit is set, so the material cannot be seen in the preview.
    if (first_line < 0)
        return nullptr;
    int mid_line = (first_line + last_line) / 2, mid_column = (first_column + last_column) / 2;
    const PreviewSample *best = nullptr;
    PagedRef best_ref = paged_ref_none_value;
    int best_distance = 0;
    for (int line = first_line; line <= last_line; ++line)
        for (int x = first_column; x <= last_column; ++x) {
            PagedRef ref = paged_ref_none_value;
            PreviewSample *s = pick_walk_subfaces(x, line, &ref, 0);
            // The mask alone does not decide. The sample found at the pixel must belong to this
            // material and have a face, or it is passed over.
            if (!s || s->material != m || s->face == paged_ref_none_value)
                continue;
            // The distance is the sum of the steps down and across. Only a smaller one replaces
            // the best so far, so among equals the first in scan order stays.
            int distance = std::abs(line - mid_line) + std::abs(x - mid_column);
            if (!best || distance < best_distance) {
                best = s;
                best_ref = ref;
                best_distance = distance;
            }
        }
    // The face found is stored as the material's pick, so the next call of visible_face can return
    // it without searching.
    if (best)
        material_set_picked_face(m, best_ref);
    return best;
}

const PreviewSample *visible_face() {
    int m = material_current_index();
    PagedRef *ref = material_picked_sample(m);
    // The remembered pick is preferred, but it counts only while its sample still belongs to this
    // material. Otherwise the mask is searched again.
    if (ref && *ref != paged_ref_none_value) {
        const PreviewSample *s = preview_sample_at(*ref);
        if (s && s->material == m)
            return s;
    }
    return search_visible_face(m);
}

// The chosen picture's size into the pending values; false with the error shown.
bool read_picture(int volume, const char *folder, const char *name) {
    // The checks that follow use the bare file name, so they depend on this change of directory.
    // The caller goes back to the library directory afterwards, on success and on failure.
    if (!dirs_chdir(volume, folder)) {
        msg_format_error(error_folder, volume, folder);
        error_show(0);
        return false;
    }
    if (std::strchr(name, '"')) {
        msg_format_error(error_quote);
        error_show(0);
        return false;
    }
    // Opened only to tell a file that cannot be opened from one whose picture format cannot be
    // read; the two have different error texts.
    int fd = ::open(name, O_RDONLY);
    if (fd < 0) {
        msg_format_error(error_missing, name);
        error_show(0);
        return false;
    }
    ::close(fd);
    std::int32_t width = 0, height = 0;
    if (!mif_get_size(nullptr, name, -1, 0, nullptr, &width, &height) || width <= 0 || height <= 0) {
        msg_format_error(error_unreadable, name);
        error_show(0);
        return false;
    }
    // Reached only after all the checks, so a rejected picture leaves the earlier pending values
    // as they were.
    TexmapPending &p = texmap_pending;
    std::snprintf(p.name, sizeof p.name, "%s", name);
    std::snprintf(p.folder, sizeof p.folder, "%s", folder);
    p.folder_volume = volume;
    p.pixel_width = width;
    p.pixel_height = height;
    // The pixel counts serve as the starting size, which gives the picture's own proportions: 512
    // by 256 pixels starts at 2 to 1. The size dialog then lets the user change it.
    p.size_u = width;
    p.size_v = height;
    p.gap_u = p.gap_v = 0;
    p.new_picture = 1;
    return true;
}

void on_add(Control *c) {
    if (!c || texsize_dialog_is_open())
        return;
    // A new map is placed at a picked sample, so one is needed before a file is asked for. The
    // call also stores the face it finds as the material's pick.
    if (!visible_face()) {
        msg_format_error(error_no_face);
        error_show(0);
        return;
    }
    char folder[256] = "", name[256] = "";
    int volume = 0;
    // The menus stay disabled while the file choice is open and are brought up to date afterwards,
    // also when it was cancelled.
    menu_enable_all(0);
    int chosen = dirs_choose_file(folder, message_choose_picture, &volume, name);
    menu_update_all();
    if (!chosen)
        return;
    bool ok = read_picture(volume, folder, name);
    dirs_chdir_library();
    if (ok)
        texsize_dialog_open();
}

void delete_current_map() {
    PropMapping *node = edit_map;
    int m = material_current_index();
    PropNode *root = material_tree(m);
    if (!node || !root)
        return;
    if (node->bump != 0)
        preview_rehit_current();
    // The map's child takes its place in either case: as the new top of the tree here, or relinked
    // by the unlinking below.
    if (root == node)
        material_set_tree(m, node->child);
    else if (!proptree_unlink(root, node))
        return;
    // A map flagged as unregistered is not released from its texture. The release is given the
    // node, so it has to come before the node is freed.
    if (!(node->map_flags & map_flag_unregistered))
        texture_release(node->texture, node);
    // The child now belongs to the tree. It is detached, and edit_node is cleared, so that nothing
    // leads from or to the node once it is freed.
    node->child = nullptr;
    edit_node = nullptr;
    proptree_node_free(node);
    material_set_map_row(m, 0);
    shader_select_material(m);
    shader_select_node();
    preview_mark_deps_current();
    material_changed();
    // The rows still hold the pointer to the freed node, so they must be collected again here.
    texmap_dialog_rebuild_list();
}

void on_delete_answer(int answer) {
    // The dialog may have been closed while the question was showing, so its state is checked
    // again before anything is deleted.
    if (answer == 1 && dlg.open)
        delete_current_map();
}

void on_delete(Control *c) {
    // No deletion while the size dialog is open, since that dialog is working with the current
    // map's values.
    if (!c || !edit_map || texsize_dialog_is_open() || (edit_map->map_flags & map_flag_own))
        return;
    dlg_text_input_msg_plain(message_delete, 0, 1, 0, on_delete_answer, 1);
}

// ---- The pointer over the picture and the preview -----------------------------------------------------

// The pointer in the client coordinates of a window.
PlatPoint pointer_in(WindowRecord *window) { return plat_screen_to_client(window->handle, plat_pointer()); }

bool pointer_over_fitted_box() {
    WindowRecord *window = itf_window_handle(window_number);
    Control *c = dlg.picture;
    if (!window || !c || !dlg.picture_live || win_active() != window)
        return false;
    PlatPoint p = pointer_in(window);
    // The same conversion as for a press on the picture, so the cursor changes exactly over the
    // points that can be picked.
    int px = p.x - c->x - dlg.left, py = c->h - (p.y - c->y) - dlg.top;
    return px >= 0 && py >= 0 && px < dlg.fit_width && py < dlg.fit_height;
}

bool pointer_over_preview() {
    WindowRecord *window = preview_window_record;
    if (!window || !preview_pixel_control || win_active() != window)
        return false;
    PlatPoint p = pointer_in(window);
    return ctl_hit_test(preview_pixel_control, p.x, p.y);
}

// The offset thumb in the picture's coordinates (from its top-left corner).
void thumb_point(int *x, int *y) {
    // The way back from a pick to the screen: a stored offset of 0.75 without the as-stored flag
    // gives 0.25, which is column 30 of a box 120 wide, plus the left margin. The last line turns
    // y, counted from the bottom, into one counted from the top.
    const PropMapping *m = edit_map;
    double u = (m->map_flags & map_flag_u_as_stored) ? m->offset_u : 1 - m->offset_u;
    double v = (m->map_flags & map_flag_v_mirrored) ? m->offset_v : 1 - m->offset_v;
    *x = (int)std::lround(dlg.fit_width * u) + dlg.left;
    *y = dlg.picture->h - ((int)std::lround(dlg.fit_height * v) + dlg.top);
}

// Drawn after the picture: a black and white cross on the offset while Control is held over it.
void draw_thumb(Control *c) {
    if (!dlg.thumb_shown || !dlg.picture_live || !edit_map || c != dlg.picture)
        return;
    int x = 0, y = 0;
    thumb_point(&x, &y);
    x += c->x;
    y += c->y;
    // The white bars, three pixels thick, go down first and the black lines over them. The white
    // border keeps the cross visible on dark and light pictures alike.
    gr_set_color(tes_color(0xFFFFFF));
    gr_move_to(x - thumb_arm, y - 1);
    gr_draw_rect(2 * thumb_arm + 1, 3);
    gr_move_to(x - 1, y - thumb_arm);
    gr_draw_rect(3, 2 * thumb_arm + 1);
    gr_set_color(tes_color(0));
    gr_move_to(x - thumb_arm + 1, y);
    gr_line_to(x + thumb_arm, y);
    gr_move_to(x, y - thumb_arm + 1);
    gr_line_to(x, y + thumb_arm);
}

void show_thumb(bool on) {
    // The idle call asks for this again and again, so the picture is redrawn only when the state
    // changes.
    if (on == dlg.thumb_shown || !dlg.picture)
        return;
    dlg.thumb_shown = on;
    ctl_redraw(dlg.picture);
}

// The idle call of window 10 and of the preview: over the picture's fitted box the cursor is the
// pipette (24), or the offset picker (18) with Control, which also shows the offset's thumb; over
// the preview with Control it is 18 (a press places the map there).
int on_pointer_idle(WindowRecord *) {
    // During a list drag the crosshair must stay, so the cursor is left alone.
    if (!dlg.open || dlg.dragging)
        return 0;
    bool control = key_control_down() != 0, over_box = pointer_over_fitted_box();
    show_thumb(over_box && control);
    int cursor = over_box ? (control ? cursor_offset : cursor_pipette)
                          : (control && pointer_over_preview() ? cursor_offset : cursor_arrow);
    // The arrow is set once, on leaving the areas. After that the cursor is not touched, so that
    // other parts of the program can set theirs.
    if (cursor != cursor_arrow || dlg.cursor_set)
        ui_set_cursor(cursor);
    dlg.cursor_set = cursor != cursor_arrow;
    return 0;
}

void pointer_idle_install(bool on) {
    for (WindowRecord *window : {itf_window_handle(window_number), preview_window_record}) {
        if (!window)
            continue;
        // An idle call already installed on a window is not replaced, and on removal only this
        // dialog's own is taken away.
        if (on && !window->idle)
            win_set_idle_callback(window, on_pointer_idle);
        else if (!on && window->idle == on_pointer_idle)
            win_set_idle_callback(window, nullptr);
    }
    if (!on && dlg.cursor_set)
        ui_set_cursor(cursor_arrow);
    if (!on)
        dlg.cursor_set = dlg.thumb_shown = false;
}

// ---- Keys and the window ---------------------------------------------------------------------------

// Escape first: the picker's number fields keep the caret, and the key hook would give them the
// key; every other key goes to the hook.
int on_key(WindowRecord *, int key) {
    if (key == key_escape) {
        // Escape closes as the close box does: the material records that its placement dialog is
        // closed, and the default tool comes back. The answer 1 marks the key as used.
        texmap_dialog_close();
        material_cur_set_placement_open(0);
        tool_default();
        return 1;
    }
    return key_sequence_hook(key);
}

void on_close_box(WindowRecord *) {
    texmap_dialog_close();
    material_cur_set_placement_open(0);
    tool_default();
}
// Unlike the close box, this leaves the material's placement-open mark and the current tool alone,
// since on_reopen shows the dialog again.
void on_close_for_reload(WindowRecord *) { texmap_dialog_close(); }
void on_reopen(int) { texmap_dialog_show(); }

// ---- Building ---------------------------------------------------------------------------------------

void build_toggles() {
    for (const ToggleRow &r : toggle_rows) {
        // Stays -1 for the toggles that have no label item.
        int message = -1;
        if (r.label >= 0)
            itf_item_value(window_number, r.label, &message);
        toggle_create(toggle_group, r.number, window_number, r.label, r.button, message, callback_plain(on_toggle));
    }
}

void build_controls() {
    picker_set_window(window_number);
    // Balanced by the picker_pop_kind in texmap_dialog_close.
    picker_push_kind(standard_kinds);
    matpanel_entries_init(window_number, -1, -1, -1);
    // The order of adding gives the entries their indices 0, 1 and 2, which show_swatches,
    // on_colour and the pipette rely on.
    for (int item : swatch_items)
        matpanel_entry_add(item, -1, (const char *)nullptr);
    dlg.add = itf_dialog_button(window_number, item_add, on_add);
    dlg.del = itf_dialog_button(window_number, item_delete, on_delete);
    dlg.relief = itf_dialog_button(window_number, item_relief, on_relief_reset);
    dlg.projection = itf_dialog_button(window_number, item_projection, on_projection, true);
    dlg.indicator = itf_dialog_label(window_number, item_indicator);
    for (int i = 0; i < 2; ++i)
        dlg.labels[i] = itf_dialog_label(window_number, item_labels[i]);
    build_toggles();
    for (int g = 0; g < group_count; ++g) {
        const GroupRow &r = group_rows[g];
        dlg.groups[g] = itf_create_value_group(window_number, r.slider, -1, r.value, nullptr, r.minimum, r.maximum,
                                               r.minimum, callback_plain(on_group));
    }
    dial_create(window_number, item_dial, item_dial_label, callback_plain(on_dial));
    // No text cell: its background would cover the picture.
    dlg.picture = itf_create_item_widget(window_number, item_picture, CTL_LABEL, nullptr);
    if (dlg.picture) {
        ctl_on_press(dlg.picture, callback_plain(on_picture_press));
        ctl_on_draw_after(dlg.picture, callback_plain(draw_thumb));
        ctl_show(dlg.picture, 1);
    }
    dlg.list = itf_create_item_widget(window_number, item_list, CTL_LIST, nullptr);
    dlg.slider = itf_create_item_slider(window_number, item_slider);
    if (dlg.list) {
        ctl_on_press(dlg.list, callback_plain(on_list_press));
        ctl_on_change(dlg.list, callback_plain(on_list_follow));
        ctl_on_double_click(dlg.list, callback_plain(on_list_double_click));
        ctl_show(dlg.list, 1);
    }
    if (dlg.slider)
        ctl_on_change(dlg.slider, callback_plain(on_slider));
}

void destroy_controls() {
    // Destroying also sets the control pointers to null. Many functions here test those pointers,
    // so a call that comes after closing finds nothing to work on.
    toggle_delete(toggle_group, -1);
    for (ItfValueGroup *&g : dlg.groups)
        itf_destroy_value_group(&g);
    dial_destroy();
    for (Control **c : {&dlg.add, &dlg.del, &dlg.list, &dlg.slider, &dlg.indicator, &dlg.relief, &dlg.projection,
                        &dlg.picture, &dlg.labels[0], &dlg.labels[1]}) {
        ctl_destroy(*c);
        *c = nullptr;
    }
}

} // namespace

void texmap_dialog_show() {
    preview_clear_handlers();
    // When the dialog is already the open panel, nothing is built again; the steps after this
    // block just bring it up to date.
    if (!dlg.open || current_panel_id != panel_texture_placement) {
        panel_close();
        // If the window cannot be opened, the preview handlers cleared above are put back and
        // dlg.open stays false. The panel that was open before has been closed by then.
        if (!itf_window_open(window_number, itf_window_draw_callback, on_close_for_reload, on_close_box, nullptr,
                             nullptr, itf_window_moved_callback, on_reopen)) {
            preview_default_handlers();
            return;
        }
        itf_window_set_callback(window_number, on_key);
        // Must be set before the list is rebuilt below, which does nothing while the dialog counts
        // as closed.
        dlg.open = true;
        current_panel_id = panel_texture_placement;
        build_controls();
        matpanel_on_colour = on_colour;
        matpanel_on_select = on_entry_selected;
        matpanel_on_value = nullptr;
    }
    menu_check(command_placement, 1);
    pointer_idle_install(true);
    texmap_dialog_rebuild_list();
    // The remembered entry may no longer exist, in which case the first one is selected.
    matpanel_select(dlg.entry_at_close < matpanel_entry_count() ? dlg.entry_at_close : 0);
    preview_default_handlers();
    menu_update_all();
    material_cur_set_placement_open(1);
}

void texmap_dialog_close() {
    // Closed first and without asking whether this dialog is open, since the size dialog works on
    // behalf of this one.
    texsize_dialog_close();
    if (!dlg.open)
        return;
    drag_end();
    pointer_idle_install(false);
    // Cleared before anything is torn down, so a second close arriving meanwhile returns at the
    // test above and a refresh does nothing.
    dlg.open = false;
    // Has to be read before the entries are destroyed. Without a selection the index may be
    // negative, which is stored as 0.
    dlg.entry_at_close = std::max(0, matpanel_current_index());
    // The callbacks go before the swatches and controls do, so no colour or selection call can
    // reach the dialog during the teardown.
    matpanel_on_colour = nullptr;
    matpanel_on_select = nullptr;
    matpanel_entries_destroy();
    destroy_controls();
    itf_window_close(window_number);
    menu_check(command_placement, 0);
    preview_default_handlers();
    marker_stop();
    // Done only while this dialog is still the current panel, so that another panel's mark is not
    // cleared.
    if (current_panel_id == panel_texture_placement) {
        picker_pop_kind();
        current_panel_id = 0;
    }
    picker_close();
}

void texmap_save() {
    if (!edit_map)
        return;
    dlg.saved = *edit_map;
    dlg.saved_valid = true;
}

void texmap_restore() {
    // The copy goes back only if the map still has the texture it was saved with. Otherwise the
    // map would name a texture that it was never registered for.
    if (!edit_map || !dlg.saved_valid || dlg.saved.texture != edit_map->texture)
        return;
    // The node's links and chains stay its own: only the placement values come back.
    PropMapping kept = *edit_map;
    *edit_map = dlg.saved;
    // The tree may have been rearranged and the mipmap chain rebuilt since the copy was taken, so
    // the pointers in the copy could be out of date.
    edit_map->child = kept.child;
    edit_map->mip_chain = kept.mip_chain;
    texmap_dialog_refresh();
    material_changed();
}

void texmap_dialog_refresh() {
    if (dlg.open)
        refresh_controls();
}

void texmap_dialog_rebuild_list() {
    if (!dlg.open)
        return;
    list_rows_collect();
    // The rows are new, so the next press has to select its row before a drag can start.
    dlg.first_click = true;
    int m = material_current_index();
    int row = material_index_valid(m) ? material_cur_tree_view_map() : -1;
    // The row remembered by the material wins over the map being edited. Without a usable one the
    // current map stays, and if there is none the first row is taken.
    if (row >= 0 && row < (int)dlg.rows.size() && edit_map != dlg.rows[(std::size_t)row]) {
        edit_node = dlg.rows[(std::size_t)row];
        shader_select_node();
    } else if (!edit_map && !dlg.rows.empty()) {
        edit_node = dlg.rows[0];
        shader_select_node();
    }
    // The current map has to be settled first: the list marks its row, the refresh shows its
    // values and the save keeps them as the state to return to.
    list_fill();
    refresh_controls();
    texmap_save();
}

int texmap_dialog_is_open() { return dlg.open ? 1 : 0; }

const PreviewSample *texmap_dialog_search_visible_face(int m) { return search_visible_face(m); }

ItfValueGroup *texmap_dialog_group(int slider_item) {
    // Finds a group by the item number of its slider, such as 50 for the scale; a number that is
    // no slider of a group gives null.
    for (int g = 0; g < group_count; ++g)
        if (group_rows[g].slider == slider_item)
            return dlg.groups[g];
    return nullptr;
}

void texmap_dialog_move_map(int from, int to) {
    if (!dlg.open)
        return;
    // The move leaves the rows in their old order, so the rebuild has to follow directly.
    move_map(from, to);
    texmap_dialog_rebuild_list();
}

void texmap_dialog_delete_confirmed() {
    if (dlg.open)
        delete_current_map();
}

// With the dialog closed the button is null, and on_add then returns without doing anything.
void texmap_dialog_add_picture() { on_add(dlg.add); }

int texmap_dialog_row_count() { return (int)dlg.rows.size(); }

void texmap_dialog_fitted_size(int *width, int *height) {
    *width = dlg.picture_live ? dlg.fit_width : 0;
    *height = dlg.picture_live ? dlg.fit_height : 0;
}

PropMapping *texmap_dialog_row(int row) {
    // A row out of range gives null. The pointer belongs to the material's tree and is good until
    // the list is next rebuilt.
    return row >= 0 && row < (int)dlg.rows.size() ? dlg.rows[(std::size_t)row] : nullptr;
}

void texmap_dialog_select_row(int row) {
    if (dlg.open)
        make_row_current(row);
}

// Null for an item not listed here, and for any item while the dialog is closed, because
// destroying the controls clears the pointers.
Control *texmap_dialog_control(int item) {
    switch (item) {
    case item_add: return dlg.add;
    case item_delete: return dlg.del;
    case item_list: return dlg.list;
    case item_indicator: return dlg.indicator;
    case item_relief: return dlg.relief;
    case item_projection: return dlg.projection;
    case item_picture: return dlg.picture;
    default: return nullptr;
    }
}
