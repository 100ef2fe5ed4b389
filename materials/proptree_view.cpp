// The node selector and the texture-scale group (see proptree_view.h). State: `selector` and
// `scale`, side by side below.
#include "materials/proptree_view.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/controls.h"
#include "app/expert_menus.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/event_turn.h"
#include "app/status.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "app/window_table.h"
#include "core/fastmath.h"
#include "core/units.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/matlist.h"
#include "materials/proptree.h"
#include "preview/marker.h"
#include "preview/picking.h"
#include "preview/preview_keys.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "platform/display.h"

namespace {

// Shows the current material's leaves as a row of latched colour buttons, and scales, cycles or
// turns its pattern frames through a second group of controls. A selector press stores the row and
// moves edit_node to that leaf; the scale group only lends edit_node to the root for one
// operation, then puts it back. The direction pick holds the preview's handlers from pick_start to
// pick_end and feeds two sampled points to texscale_turn_toward. Both show functions build their
// controls once and keep them until a close, which they call themselves when the window differs.
constexpr int max_buttons = 10;
constexpr int item_area = 8000, item_button = 8001;
constexpr int panel_placement = 4;
constexpr int item_cycle = 7000, item_pick = 7002, item_slider = 7003, item_value = 7004, item_label = 7005;
constexpr int item_tenth = 7006, item_ten = 7007;

// Slot i stands for leaf row i. A button that could not be created leaves its slot null but still
// counts in count, so code that uses a slot has to test the pointer.
struct {
    int window = -1;
    int built = 0;
    int count = 0;
    Control *buttons[max_buttons] = {};
} selector;

// The two-point direction pick: the picked world points A and B, the chosen axis and which marker
// point a press moves (1 the position, 2 the target).
struct {
    int running = 0;
    // A is the point under marker point 2 and B the one under marker point 1. With no marker on
    // screen the first press moves point 1, so B is normally filled before A.
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 0};
    int has_a = 0, has_b = 0;
    // 0, 1 or 2 for axis_u, axis_v or axis_w of the first solid node. It stays negative until the
    // first turn chooses one, and is then kept for the rest of the pick.
    int axis = -1;
    int moving = 2;
    int entered = 0;     // the pointer has been over the preview since the pick started
    int watch_slot = -1; // the timer that notices the pointer leaving the preview
} pick;
constexpr int pick_near = 9; // pixels, each direction
constexpr int msg_pick_first = 16, msg_pick_second = 17;

struct {
    int window = -1;
    int created = 0;
    Control *cycle = nullptr, *pick = nullptr, *tenth = nullptr, *ten = nullptr;
    ItfValueGroup *group = nullptr;
    double maximum = 2;
} scale;

// Packs the channels as 0xRRGGBB, so 127, 127, 127 gives 0x7F7F7F. The masks keep a channel from
// spilling into its neighbour.
int colour_of(const std::int32_t rgb[3]) { return (rgb[0] & 0xFF) << 16 | (rgb[1] & 0xFF) << 8 | (rgb[2] & 0xFF); }

// The button shows the colour in place of its pictures' placeholder colour.
void tint_button(Control *c, const std::int32_t rgb[3]) {
    int look = -1;
    itf_item_widget_look(selector.window, item_button, &look);
    for (int image : {CTL_IMAGE_TRACK, CTL_IMAGE_FILL}) {
        // The colour to replace comes from the item's look, not from the button's last tint, so
        // the same lookup serves both the first tint and later ones. Without a look, or with a
        // negative colour, that image is left alone.
        int from = look >= 0 ? itf_widget_look_colour1(look, image) : -1;
        if (from >= 0)
            ctl_set_image_replace(c, from, colour_of(rgb), image);
    }
    ctl_redraw(c);
}

void on_button(Control *c) {
    int index = -1;
    // The other buttons are popped up before the early return below, so a single button stays down
    // even when the press was on the row that is already current.
    for (int i = 0; i < selector.count; ++i) {
        if (selector.buttons[i] == c)
            index = i;
        else if (selector.buttons[i] && ctl_is_pressed(selector.buttons[i]))
            ctl_set_state_bit(selector.buttons[i], CTL_PRESSED, 0, 1);
    }
    if (index < 0 || index == material_cur_tree_view_node())
        return;
    PropLeaf **leaves = nullptr;
    int n = 0;
    // The leaves are listed again because the arrays last only until the next enumeration. Mode 0
    // matters for the maps alone; the leaf order is the one build_selector used, so the button
    // index is also the leaf index.
    proptree_rows_enum(&n, &leaves, nullptr, nullptr, 0);
    if (index >= n)
        return;
    material_cur_set_tree_view_node(index);
    edit_node = leaves[index];
    shader_select_node();
    tool_reopen_for_material(0);
}

// The saved row can lie beyond the buttons, since the row of buttons is cut to what fits; then
// nothing is pressed.
void press_saved_row() {
    int row = material_cur_tree_view_node();
    if (row >= 0 && row < selector.count && selector.buttons[row])
        ctl_set_state_bit(selector.buttons[row], CTL_PRESSED, 1, 1);
}

void build_selector(int window) {
    int x = 0, y = 0, w = 0, h = 0, bw = 0, bh = 0;
    if (!itf_item_position(window, item_area, &x, &y) || !itf_item_size(window, item_area, &w, &h) ||
        !itf_item_size(window, item_button, &bw, &bh) || bw <= 0 || bh <= 0)
        return; // without a button size no button fits
    PropLeaf **leaves = nullptr;
    int n = 0;
    proptree_rows_enum(&n, &leaves, nullptr, nullptr, 0);
    // Leaves beyond the area's width or max_buttons get no button and cannot be chosen here.
    n = std::min({n, w / bw, max_buttons});
    // The free width is shared as n - 1 gaps between buttons and two on either side, n + 3 in all.
    // With w 200, bw 30 and n 4, spacing is 80 / 7 = 11: the buttons start at 22, 63, 104 and 145,
    // and the rounding remainder falls on the right.
    int spacing = (w - n * bw) / (n + 3);
    int top = bh > h ? y : y + (h - bh) / 2;
    WindowRecord *record = itf_window_handle(window);
    for (int i = 0; i < n; ++i) {
        Control *c = itf_create_item_widget_at(record, window, 1, x + 2 * spacing + i * (bw + spacing), top,
                                               item_button, CTL_CHECK_BUTTON, nullptr);
        if (!c)
            continue;
        ctl_set_radio_flag(c, 1);
        ctl_set_latched(c, 1);
        ctl_on_change(c, callback_plain(on_button));
        ctl_show(c, 1);
        selector.buttons[i] = c;
        tint_button(c, leaves[i]->surface.diffuse);
    }
    selector.count = n;
}

// The node the texture scale applies to: not a leaf; a map only under an own root map.
bool scale_active() {
    PropNode *tree = material_cur_tree(), *node = proptree_view_current_node();
    if (!material_has_current() || !tree || !node || node->kind == 'e')
        return false;
    if (node->kind != 'm')
        return true;
    // The kind is tested before the cast because only an 'm' node has map_flags and texture. The
    // root decides here, not the selected map.
    auto *root = tree->kind == 'm' ? static_cast<PropMapping *>(tree) : nullptr;
    return root && (root->map_flags & map_flag_own) && root->texture >= 0;
}

// Runs a geometric operation of the property tree on the whole tree.
template <class Op> void on_whole_tree(Op op) {
    // The geometric operations start at edit_node, so it points at the root while op runs. Putting
    // it back keeps the user's selected node; a material without a tree runs nothing.
    PropNode *kept = edit_node;
    edit_node = material_cur_tree();
    if (edit_node)
        op();
    edit_node = kept;
}

void show_label(double v) { itf_value_group_set_label(scale.group, units_format_number(-1, v)); }

// Sliders report an absolute scale but proptree_scale multiplies what is there, so the stored
// scale is read before it is overwritten. Going from 2 to 3 applies a factor of 1.5. While a panel
// refresh sets the slider, nothing is applied.
void on_scale_slider(Control *c) {
    if (panel_refreshing)
        return;
    double x = ctl_get_x(c), old = material_cur_texture_scale();
    show_label(x);
    material_cur_set_texture_scale(x);
    double f = old > 0 ? x / old : x;
    on_whole_tree([f] { proptree_scale(f, 0); });
    panel_backdrop_refresh();
}

// Changes only the slider's range, not the material's scale. The next refresh_group derives the
// maximum from the scale again, so a range chosen with the two buttons lasts until then.
void set_maximum(double m) {
    scale.maximum = m;
    if (scale.group && scale.group->slider)
        itf_value_group_set_limits(scale.group, 0, m, CTL_NEVER);
}

void on_tenth(Control *c) {
    if (c)
        set_maximum(scale.maximum * 0.1);
}
void on_ten(Control *c) {
    if (c)
        set_maximum(scale.maximum * 10);
}
void on_cycle(Control *c) {
    if (c)
        on_whole_tree([] { proptree_cycle_axes(0); });
}

// Creates the button in scale.window, so create_group has to set that field first.
Control *button(int item, void (*cb)(Control *)) {
    Control *c = itf_create_item_widget(scale.window, item, CTL_PUSH_BUTTON, nullptr);
    if (!c)
        return nullptr;
    ctl_set_release_on_up(c, 1);
    ctl_on_action(c, callback_plain(cb)); // once, when the button comes up over it
    ctl_show(c, 1);
    return c;
}

void pick_end();

// A negative px means that the marker point is not set. The limits are inclusive, so the target is
// a square of 19 by 19 pixels.
bool near_point(int x, int y, int px, int py) { return px >= 0 && std::abs(x - px) <= pick_near && std::abs(y - py) <= pick_near; }

void pick_start(Control *);

// Before the first point exists, a face of another material makes that material current (as the
// materials palette does) and the pick starts again for it. 1 when it switched.
int pick_switch_material(const PreviewSample *sample) {
    int m = sample->material;
    if (pick.has_a || pick.has_b || m == material_current_index() || !material_index_valid(m))
        return 0;
    // The pick ends first because pick_start does nothing while one is running. The restart clears
    // both points, and returning 1 makes pick_follow drop the sample that caused the switch.
    pick_end();
    matlist_make_current(m, 0);
    if (scale.pick) {
        ctl_set_state_bit(scale.pick, CTL_PRESSED, 1, 1);
        pick_start(scale.pick);
    }
    return 1;
}

// A press chooses the marker point it moves; a press or drag moves it to the sample there.
void pick_follow(Control *) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    PagedRef ref;
    int px = x, py = y;
    PreviewSample *sample = pick_at(&px, &py, &ref, 0, 0);
    if (!sample || pick_switch_material(sample))
        return;
    int point = pick.moving;
    marker_set_sub_mode(point == 1 ? 1 : 2);
    // If the marker refuses the position, the sample is dropped only when the other point is
    // already picked; a first point is stored all the same.
    if (!marker_set_point(x, y) && (point == 1 ? pick.has_b : pick.has_a))
        return;
    double hit[3] = {sample->point[0], sample->point[1], sample->point[2]};
    if (point == 1) {
        std::copy(hit, hit + 3, pick.b);
        pick.has_b = 1;
        if (!pick.has_a)
            status_info_msg(msg_pick_second);
    } else {
        std::copy(hit, hit + 3, pick.a);
        pick.has_a = 1;
        status_clear();
    }
    // Runs for each accepted press or drag once both points exist, so the pattern follows the
    // pointer. Every turn starts from the frame as the previous one left it.
    if (pick.has_a && pick.has_b)
        texscale_turn_toward(pick.a, pick.b, &pick.axis);
}

void pick_press(Control *c) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    const MarkerState &m = marker_state();
    // Without a marker the press sets point 1, and with only point 1 it sets point 2. Once both
    // exist, a press within reach of one grabs it, point 1 winning where they overlap; a press
    // elsewhere moves the point that was moved last.
    if (m.x < 0)
        pick.moving = 1;
    else if (m.target_x >= 0)
        pick.moving = near_point(x, y, m.x, m.y) ? 1 : near_point(x, y, m.target_x, m.target_y) ? 2 : pick.moving;
    else
        pick.moving = 2;
    pick_follow(c);
}

int pick_key(WindowRecord *window, int key) {
    if (key == 13 || key == 27) {
        // Ending the pick does not undo anything: turns already applied to the tree stay.
        mapping_pick_cancel();
        return 1;
    }
    return key_hook_passthrough(window, key);
}

// Leaving the preview window ends the pick: the pointer is looked at every tenth of a second,
// and once it has been over the preview's client area, a pointer outside it ends the pick.
bool pointer_over_preview() {
    const WindowRecord *r = preview_window_record;
    if (!r)
        return false;
    PlatPoint p = plat_screen_to_client(r->handle, plat_pointer());
    return p.x >= 0 && p.y >= 0 && p.x < r->width && p.y < r->height;
}

void pick_watch() {
    if (!pick.running)
        return;
    // The pick is usually started from a button outside the preview. Without entered, the first
    // tick would end it before the pointer got there.
    if (pointer_over_preview())
        pick.entered = 1;
    else if (pick.entered)
        mapping_pick_cancel();
}

void pick_start(Control *) {
    if (pick.running)
        return;
    // Clears the points, the axis and the timer slot of the last pick. The running test above
    // protects this step, since resetting a live pick would lose the slot that pick_end needs to
    // stop the timer.
    pick = {};
    pick.running = 1;
    pick.axis = -1;
    status_info_msg(msg_pick_first);
    preview_clear_handlers();
    if (preview_pixel_control) {
        ctl_on_press(preview_pixel_control, callback_plain(pick_press));
        ctl_on_change(preview_pixel_control, callback_plain(pick_follow));
    }
    marker_start(0);
    preview_set_key_callback(pick_key);
    pick.entered = pointer_over_preview();
    pick.watch_slot = timer_start(callback_plain(pick_watch), 1, 0);
    if (preview_window_record)
        win_activate(preview_window_record);
}

void pick_end() {
    if (!pick.running)
        return;
    // Cleared first, so a nested call during the teardown returns at once. The pick button is not
    // popped up here; mapping_pick_cancel does that before calling.
    pick.running = 0;
    timer_stop(pick.watch_slot);
    pick.watch_slot = -1;
    marker_stop();
    status_clear();
    preview_default_handlers();
    preview_set_key_callback(nullptr);
}

// A button that is still down has just started the pick, so only a release that leaves it up ends
// one.
void on_pick_button_up(Control *c) {
    if (c && !ctl_is_pressed(c))
        pick_end();
}

void create_group(int window) {
    scale.window = window;
    scale.cycle = button(item_cycle, on_cycle);
    scale.pick = itf_create_item_widget(window, item_pick, CTL_CHECK_BUTTON, nullptr);
    if (scale.pick) {
        ctl_on_change(scale.pick, callback_plain(pick_start));
        ctl_on_action(scale.pick, callback_plain(on_pick_button_up));
        ctl_show(scale.pick, 1);
    }
    scale.tenth = button(item_tenth, on_tenth);
    scale.ten = button(item_ten, on_ten);
    scale.group = itf_create_value_group(window, item_slider, item_label, item_value, nullptr, 0, 2, 1,
                                         callback_plain(on_scale_slider));
    scale.created = 1;
}

void refresh_group() {
    // A disabled group keeps its old range and label, because the values below are read only when
    // the scale applies.
    bool on = scale_active();
    for (Control *c : {scale.cycle, scale.pick, scale.tenth, scale.ten})
        if (c)
            ctl_enable(c, on);
    itf_value_group_enable(scale.group, on);
    if (!on)
        return;
    double s = material_cur_texture_scale();
    scale.maximum = texscale_maximum_for(s);
    double shown = std::isfinite(s) ? s : 1;
    itf_value_group_set_range(scale.group, 0, scale.maximum, shown, CTL_NEVER);
    show_label(shown);
}

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The tree's first solid node, reached from the root through 'm' and 't' nodes.
PropSolid *first_solid() {
    for (PropNode *n = material_cur_tree(); n;) {
        if (n->kind == 'c')
            return static_cast<PropSolid *>(n);
        if (n->kind == 'm')
            n = static_cast<PropMapping *>(n)->child;
        else if (n->kind == 't')
            n = static_cast<PropTurbulence *>(n)->child;
        else
            return nullptr;
    }
    return nullptr;
}

} // namespace

// ---- Node selector ----------------------------------------------------------------------------------

void proptree_view_show(int window) {
    // The buttons are not rebuilt while the window stays the same, so after the leaves change
    // proptree_view_close has to come first. A failed layout also counts as built, with no
    // buttons.
    if (selector.built && selector.window != window)
        proptree_view_close();
    if (!selector.built) {
        selector.window = window;
        build_selector(window);
        selector.built = 1;
    }
    // On the placement panel the current node is a map row when there are maps, so the saved leaf
    // row is not pressed.
    if (current_panel_id != panel_placement)
        press_saved_row();
}

void proptree_view_close() {
    if (!selector.built)
        return;
    for (Control *&c : selector.buttons)
        ctl_destroy(c);
    selector.count = 0;
    selector.built = 0;
    selector.window = -1;
}

// Tints the current row's button only; the leaf's surface is not written.
void proptree_view_recolour(const std::int32_t rgb[3]) {
    int row = material_cur_tree_view_node();
    if (selector.built && row >= 0 && row < selector.count && selector.buttons[row])
        tint_button(selector.buttons[row], rgb);
}

PropNode *proptree_view_current_node() {
    PropNode *tree = material_cur_tree();
    if (!material_has_current() || !tree)
        return nullptr;
    PropLeaf **leaves = nullptr;
    PropMapping **maps = nullptr;
    int n = 0, m = 0;
    // The saved map row counts within the list of this mode. With an own map above an ordinary
    // one, row 0 is the own map in expert mode and the ordinary one otherwise.
    proptree_rows_enum(&n, &leaves, &m, &maps, expert_mode ? 2 : 0);
    bool map_wanted = (material_cur_flags() & material_flag_billboard) || current_panel_id == panel_placement;
    // Without any listed map the leaf row is used instead, but a map row out of range gives null
    // and does not fall back to the leaf.
    if (map_wanted && m > 0) {
        int row = material_cur_tree_view_map();
        return row >= 0 && row < m ? maps[row] : nullptr;
    }
    int row = material_cur_tree_view_node();
    return row >= 0 && row < n ? leaves[row] : nullptr;
}

int proptree_view_shown() { return selector.built; }
int proptree_view_button_count() { return selector.count; }
Control *proptree_view_button(int i) { return i >= 0 && i < selector.count ? selector.buttons[i] : nullptr; }

int proptree_panel_for_kind(int kind) {
    switch (kind) {
    case 'c': return 2;
    case 't': return 3;
    case 'm': return 4;
    default: return 1;
    }
}

// ---- Texture scale ------------------------------------------------------------------------------------

double texscale_maximum_for(double s) {
    // A scale of exactly 1 gets 2, which leaves room to enlarge; the decade rule would put the
    // slider at its end.
    if (s == 1 || !std::isfinite(s))
        return 2;
    // Zero, negative and tiny scales are lifted to 1e-9, because log10 needs a positive value.
    if (s < 1e-9)
        s = 1e-9;
    // The decade of s, without stepping: the smallest power of ten not below s from 1 up, the
    // power of ten just above s below 1.
    double e = std::floor(std::log10(s));
    double p = std::pow(10.0, e);
    // 30 gives p = 10 and a maximum of 100, while 10 stays 10. Below 1, 0.03 gives p = 0.01 and a
    // maximum of 0.1. The cap at 1 catches a logarithm that rounds up to 0 just under 1.
    if (s >= 1)
        return p < s ? p * 10 : p;
    return p * 10 > 1 ? 1 : p * 10;
}

void texscale_show(int window) {
    if (scale.created && scale.window != window)
        texscale_close();
    if (!scale.created)
        create_group(window);
    // The refresh moves the slider, and the flag keeps on_scale_slider from taking that for an
    // edit. The old value is restored, not 0, so an outer refresh stays in force.
    int kept = panel_refreshing;
    panel_refreshing = 1;
    refresh_group();
    panel_refreshing = kept;
}

void texscale_close() {
    if (!scale.created)
        return;
    // The pick is cancelled while its button still exists, because cancelling reads and pops up
    // that button.
    mapping_pick_cancel();
    for (Control **c : {&scale.cycle, &scale.pick, &scale.tenth, &scale.ten})
        ctl_destroy(*c);
    itf_destroy_value_group(&scale.group);
    scale.created = 0;
    scale.window = -1;
}

double texscale_maximum() { return scale.maximum; }
Control *texscale_slider() { return scale.group ? scale.group->slider : nullptr; }

int texscale_turn_toward(const double a[3], const double b[3], int *axis) {
    PropSolid *solid = first_solid();
    double d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    double len2 = dot(d, d);
    // Written as a negated comparison so that a NaN length is refused too.
    if (!solid || !(len2 > 0) || !std::isfinite(len2))
        return 0; // two equal points give no direction
    double r = fast_rsqrt((float)len2);
    for (double &x : d)
        x *= r;
    const double *axes[3] = {solid->axis_u, solid->axis_v, solid->axis_w};
    if (*axis < 0) {
        // Takes the axis that follows, in cyclic order, the one most nearly perpendicular to d.
        // Dot products of 0.9, 0.1 and 0.3 make axis 1 the smallest, so axis 2 is chosen. The
        // caller's index is set even if no turn follows.
        double a0 = std::fabs(dot(d, axes[0])), a1 = std::fabs(dot(d, axes[1])), a2 = std::fabs(dot(d, axes[2]));
        *axis = a0 < a1 ? 1 : 2;
        if (a2 < std::min(a0, a1))
            *axis = 0;
    }
    const double *u = axes[*axis];
    double e = dot(d, u);
    // The cross product of d and u is perpendicular to both and serves as the axis of rotation. It
    // vanishes when they are parallel, which the test below refuses.
    double n[3] = {d[1] * u[2] - d[2] * u[1], d[2] * u[0] - d[0] * u[2], d[0] * u[1] - d[1] * u[0]};
    double nn = dot(n, n);
    // fast_rsqrt is approximate, so e can land slightly outside -1 to 1, where acos has no value.
    // Directions already aligned or opposite are left unturned.
    if (!(e > -1 && e < 1) || !(nn > 0))
        return 0;
    double rn = 1 / std::sqrt(nn);
    for (double &x : n)
        x *= rn;
    double m[16];
    mat4_rotate_axis(n[0], n[1], n[2], std::acos(e), m);
    on_whole_tree([&m] { proptree_rotate(m); });
    panel_backdrop_refresh();
    return 1;
}

void mapping_pick_cancel() {
    if (!pick.running)
        return;
    // The button is popped up before pick_end, so that it does not stay down when a key, the timer
    // or a closing panel ends the pick.
    if (scale.pick && ctl_is_pressed(scale.pick))
        ctl_set_state_bit(scale.pick, CTL_PRESSED, 0, 1);
    pick_end();
}

int mapping_pick_running() { return pick.running; }
