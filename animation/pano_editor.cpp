// The panorama editor panel (see pano_editor.h). State: the editor's own record `ed` below; the
// tables, the current node and link and the mode are pano_table's.
#include "animation/pano_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "animation/pano_plan.h"
#include "animation/pano_render.h"
#include "animation/pano_table.h"
#include "app/callback.h"
#include "app/control_items.h"
#include "app/controls.h"
#include "app/dlg_text_input.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu_rules.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/msg.h"
#include "core/strings.h"
#include "core/units.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "jobs/parallel_view_set.h"
#include "jobs/view_object.h"
#include "library/billboard_manager.h"
#include "library/browser.h"
#include "materials/material_table.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "preview/zoom.h"
#include "render/camera.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// Runs the panel on which panorama nodes are listed, made, renamed, marked and deleted, with the
// quick view showing what the current node or link sees. Control callbacks call the public pano_
// functions, which change the shared tables and then refresh lists, plan, fields and view. The
// view data goes both ways: pano_view_from_node fills the temporary camera from the tables, and
// pano_update_temp_view writes a turned or moved camera back. Edits take a snapshot first, since
// undo exchanges the tables with the stored copies. Opening puts the temporary camera in place of
// the current record, and closing must put that record back.
constexpr int panel_editor = 37, tool_render_dialog = 150;
constexpr int item_names = 10, item_slider = 11, item_marks = 12, item_groups = 13, item_fov = 62, item_new = 80,
              item_delete = 81, item_create = 100, item_x = 201, item_plan = 500, item_render = 501;
// The four mode toggles take consecutive numbers: mode 2 has button item 22, caption item 26 and
// text 1147.
constexpr int toggle_group = 3000, toggle_first_item = 20, toggle_first_caption = 24;
constexpr int text_groups = 357, text_default_name = 358, text_rename_prompt = 1140;
constexpr int hint_rename = 29;
constexpr int text_first_mode = 1145; // the four drawing modes' labels
constexpr int item_plan_label = 502;
constexpr int error_last_node = 126;
constexpr int block_create = 18;
// The default name and the rename both cut to this size, so a longer text loses its end.
constexpr int name_bytes = 24; // the stored name: 23 bytes and the terminator, as a document keeps it
constexpr int redraw_tenths = 20;
constexpr int row_height = 14;
constexpr char temp_camera_name[] = "Vue temporaire Panorama";
constexpr double degree = M_PI / 180;

// The editor's own part of an undo step; node and link records go to the table module's undo
// copies. The link is held as an index and turned into a pointer again by the undo, once it has
// been checked against the restored count.
struct Snapshot {
    int taken;
    int current_node, mode, link; // link: index, -1 none
    double kept_direction[3];
    int kept_index, kept_saved;
};

// All the panel's state between callbacks. Control pointers may be null, and the code that uses
// them tests for that.
struct Editor {
    int open;
    CameraRecord temp_camera;
    CameraRecord *kept_record; // the current camera record before the panel, null none
    // The direction of the entry node at kept_index as it was before the view was turned in mode
    // 1; valid while kept_saved is set. There is one such slot, so it has to be restored before
    // another node's direction is kept.
    double kept_direction[3];
    int kept_index, kept_saved;
    // Set while a link is being drawn; selecting, adding, deleting or marking a node cancels the
    // link first, and so does undo.
    int linking;
    int last_new; // the node made by the last New, -1 none
    // The rename dialog answers later through rename_done, so the node it was opened for is
    // remembered here by index.
    int rename_node;
    // Timer slot of the delayed redraw, -1 when none is running.
    int redraw_timer;
    int create_count;
    int field_editing; // a position field's edit has taken its snapshot
    Snapshot snap;
    Control *names, *marks, *slider, *groups, *fov, *fields[3], *plan_box;
    Control *plan_label, *buttons[4]; // the controls only the close needs: New, Delete, Create, Render
} ed = {0,  {},      nullptr, {0, 0, 0}, -1,      0,       0,       -1, -1,      -1, 0, 0, {},
        nullptr, nullptr, nullptr, nullptr, nullptr, {}, nullptr, nullptr, {}};

PanoEditState &st() { return *pano_edit_state(); }

// Turns an index into a record, null when it is outside 0..count - 1. Callers rely on this check
// for indexes that may be stale, such as a kept one or the one held by the rename dialog.
PanoramaNode *node_at(int i) {
    int count = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    return i >= 0 && i < count ? &nodes[i] : nullptr;
}

int node_count() {
    int count = 0;
    pano_nodes_get(&count);
    return count;
}

// The current node and link pointers taken again from the indexes.
void settle_pointers() {
    // The node index is the authority and its pointer is derived from it; an index past the table
    // becomes -1 with a null node. The link has no stored index, so its pointer is kept as long as
    // it still belongs to the link table.
    PanoEditState &e = st();
    e.node = node_at(e.current_node);
    if (!e.node)
        e.current_node = -1;
    if (pano_link_index(e.link) < 0)
        e.link = nullptr;
}

bool billboards_turn() { return tes_bb_mgr_any_uniface(); }

// Passes on the node's position as the viewpoint, with a target one direction vector ahead at the
// same height, so the line of sight told to the billboards is level. Nothing is done when no
// billboard turns to the camera.
void tell_billboards(const PanoramaNode *n) {
    if (!n || !billboards_turn())
        return;
    double target[3] = {n->position[0] + n->direction[0], n->position[1], n->position[2] + n->direction[2]};
    tes_bb_mgr_camera_moved(n->position, target, pano_plan_view());
}

// A label is hidden and un-latched while it is rewritten, so that the old text is cleared.
void set_label(Control *c, const char *text) {
    if (!c)
        return;
    ctl_show(c, 0);
    ctl_set_latched(c, 0);
    // The label's single text item is made at the first use; later calls rewrite that same item.
    if (ctl_item_count(c) == 0)
        ctl_add_static_item(c, "", 0, 0, c->w, c->h, nullptr, 0, 0, tes_color(0), tes_color(0xDDDDDD), 0);
    ctl_set_item_text(c, 0, text, CTL_NEVER);
    ctl_show(c, 1);
}

// A field's text is rewritten in place (hiding it would end its edit).
void set_field(Control *c, const char *text) {
    if (c && ctl_item_by_index(c, 0))
        ctl_set_item_text(c, 0, text, CTL_NEVER);
}

// Writes the current node's three coordinates as length texts in the user's form. Without a
// current node the fields keep their old text.
void fill_fields() {
    const PanoramaNode *n = st().node;
    if (!n)
        return;
    for (int k = 0; k < 3; ++k)
        if (ed.fields[k])
            set_field(ed.fields[k], length_to_text(n->position[k]));
}

// Writes the level direction between two points as a unit vector, dropping the height. From (0, 5,
// 0) to (3, 9, 4) the length is 5 and the result (0.6, 0, 0.8).
void horizontal_unit(const double *from, const double *to, double *out) {
    double x = to[0] - from[0], z = to[2] - from[2];
    double len = std::sqrt(x * x + z * z);
    // Written as a negated comparison so that a length that is not a number also leaves here,
    // before the division.
    if (!(len > 1e-9) || !std::isfinite(len))
        return; // a vertical or broken view keeps the direction it had
    out[0] = x / len, out[1] = 0, out[2] = z / len;
}

// ---- the lists ----

void add_rows() {
    // Both lists are emptied and filled again from the node table, row i standing for node i. The
    // click handlers use the row number directly as the node index, so the order must stay the
    // same.
    int count = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    tes_color k[6];
    if (!itf_item_colours(pano_editor_window, item_names, &k[0], &k[1], &k[2], &k[3], &k[4], &k[5]))
        return;
    FontEntry *font = nullptr;
    itf_item_font(pano_editor_window, item_names, &font);
    for (Control *c : {ed.names, ed.marks}) {
        if (!c)
            continue;
        // Deleting from the last row down keeps the indexes of the remaining rows valid.
        for (int r = ctl_item_count(c) - 1; r >= 0; --r)
            ctl_delete_item(c, r);
        for (int i = 0; i < count; ++i) {
            const char *text = c == ed.names ? nodes[i].name : (nodes[i].flags & pano_flag_marked) ? "x" : " ";
            ctl_add_item_full(c, text, 0, i * row_height, c->w, row_height, font, 0, c == ed.marks ? 1 : 0, 1, 0,
                              k[0], k[1], k[2], k[3], k[4], k[5], 1);
        }
    }
    // The slider has work only when there are more nodes than whole rows: a list 70 high shows 5
    // rows of 14, so it is enabled from the sixth node on.
    if (ed.slider && ed.names)
        ctl_enable(ed.slider, count > ed.names->h / row_height);
    if (ed.names && ed.names->window)
        ctl_redraw_window_controls(ed.names->window);
}

// The slider scrolls both lists together: its top shows the first row.
void on_slider(Control *s) {
    int count = node_count(), rows = ed.names ? std::max(1, ed.names->h / row_height) : 1;
    if (count <= rows)
        return;
    // One more than the last possible first row is used as the factor, so that each position gets
    // an equal share of the travel. With 20 nodes and 5 rows, the top (1) gives row 0, the middle
    // gives 8, and the bottom gives 16, which the clamp makes 15.
    int first = (int)std::trunc((1 - ctl_get_y(s)) * (count - rows + 1));
    first = std::clamp(first, 0, count - rows);
    for (Control *c : {ed.names, ed.marks})
        if (c)
            ctl_scroll_to(c, first);
}

// Shows node i as selected in the name list. Notification is off meanwhile, so that this does not
// run on_name_click and lead back into pano_select_node, which itself calls this function. The
// earlier setting is put back rather than 1, so calls may be nested.
void select_row(int i) {
    if (!ed.names || i < 0 || i >= ctl_item_count(ed.names))
        return;
    int saved = ctl_notify_enabled;
    ctl_notify_enabled = 0;
    ctl_items_unselect_all(ed.names);
    ctl_list_select(ed.names, i);
    ctl_notify_enabled = saved;
}

// To be called after any change to the number, names or marks of the nodes. The rows are new, so
// the selection has to be set again from the current index.
void lists_rebuild() {
    add_rows();
    select_row(st().current_node);
    pano_groups_show();
}

// ---- the controls ----

void on_new(Control *) { pano_node_new(key_control_down()); }
void on_delete(Control *) { pano_node_delete(); }
void on_render(Control *) { tool_select(tool_render_dialog); }
// The entry chosen in the popup goes on as the case number of pano_create_from_view, so the order
// of the texts in the message block must match the cases there. A negative answer means nothing
// was chosen.
void on_create(Control *) {
    const char **texts = msg_block(block_create);
    int count = msg_list_count(texts);
    if (count <= 0)
        return;
    int entry = ctl_popup_list(pano_editor_window, item_create, count, texts, nullptr, nullptr, -1);
    if (entry >= 0)
        pano_create_from_view(entry);
}
void on_plan_box(Control *c) {
    if (ctl_is_pressed(c))
        pano_plan_open();
    else
        pano_plan_close();
}
// One snapshot for a whole field edit: the first keystroke takes it, the edit's end allows the next.
void on_field(Control *c, int) {
    for (int k = 0; k < 3; ++k)
        if (c == ed.fields[k]) {
            if (!ed.field_editing)
                pano_snapshot();
            ed.field_editing = 1;
            ControlItem *item = ctl_item_by_index(c, 0);
            // The snapshot argument is 0 because this handler has already taken the one for the
            // whole edit; a snapshot at each keystroke would leave undo with just the last
            // character's change.
            pano_position_set(k, item ? item->text : "", 0);
        }
}
void on_field_end(Control *, int) { ed.field_editing = 0; }
void on_name_click(Control *c) {
    int row = ctl_get_selected_index(c);
    if (row >= 0)
        pano_select_node(row);
}
void on_name_double(Control *c) {
    int row = ctl_get_selected_index(c);
    if (row >= 0)
        pano_node_rename(row);
}
void on_mark_click(Control *c) {
    int row = ctl_get_selected_index(c);
    if (row >= 0)
        pano_mark_toggle(row);
}
void on_toggle(int value, int on) {
    // Acts on the toggle that goes on; the call for one going off is ignored, so a change of mode
    // prepares and redraws the view once.
    if (on) {
        QuickViewMode = value;
        quickview_prepare_mode(value);
        quickview_redraw();
    }
}

void close_box(WindowRecord *) { tool_default(); }

// Makes the controls in the panel's window, which must be open already. Pairs with
// forget_controls: a control added here has to be destroyed there as well.
void make_controls() {
    constexpr int n = pano_editor_window;
    ed.names = itf_create_item_widget(n, item_names, CTL_LIST, "");
    ed.marks = itf_create_item_widget(n, item_marks, CTL_LIST, "");
    if (ed.names)
        ctl_on_change(ed.names, callback_plain(on_name_click)), ctl_show(ed.names, 1),
            ctl_on_double_click(ed.names, callback_plain(on_name_double));
    if (ed.marks)
        ctl_on_change(ed.marks, callback_plain(on_mark_click)), ctl_show(ed.marks, 1);
    ed.slider = itf_create_item_slider(n, item_slider);
    if (ed.slider) {
        ctl_set_x(ed.slider, 0, 1, 0, CTL_NEVER);
        // The slider starts at 1, its top, which on_slider reads as the first row.
        ctl_set_y(ed.slider, 0, 1, 1, CTL_NEVER);
        ctl_on_change(ed.slider, callback_plain(on_slider));
        ctl_show(ed.slider, 1);
    }
    ed.groups = itf_dialog_label(n, item_groups, "");
    ed.fov = itf_dialog_label(n, item_fov, "");
    ed.plan_label = itf_dialog_label(n, item_plan_label);
    ed.buttons[0] = itf_dialog_button(n, item_new, on_new);
    ed.buttons[1] = itf_dialog_button(n, item_delete, on_delete);
    ed.buttons[2] = itf_dialog_button(n, item_create, on_create, true);
    ed.buttons[3] = itf_dialog_button(n, item_render, on_render);
    for (int k = 0; k < 3; ++k)
        ed.fields[k] = itf_dialog_field(n, item_x + k, 32, on_field, on_field_end);
    ed.plan_box = itf_create_item_widget(n, item_plan, CTL_CHECK_BUTTON, "");
    if (ed.plan_box) {
        ctl_set_text_over_image(ed.plan_box, 1);
        ctl_on_change(ed.plan_box, callback_plain(on_plan_box));
        ctl_show(ed.plan_box, 1);
    }
    for (int v = 0; v < 4; ++v)
        toggle_create(toggle_group, v, n, toggle_first_caption + v, toggle_first_item + v, text_first_mode + v,
                      callback_plain(on_toggle));
    toggle_link_group(toggle_group);
}

// The controls are destroyed with the window: the window layer does not own them, and those left
// behind would be drawn and pressed in the next window that takes the same record.
void forget_controls() {
    toggle_delete(toggle_group, -1);
    for (Control **c : {&ed.names, &ed.marks, &ed.slider, &ed.groups, &ed.fov, &ed.plan_box, &ed.plan_label})
        if (*c)
            ctl_destroy(*c);
    for (Control *&c : ed.fields)
        if (c)
            ctl_destroy(c);
    for (Control *&c : ed.buttons)
        if (c)
            ctl_destroy(c);
}

// An opening over the open panel keeps the record kept at the first one: the temporary record is
// current then, and taking it as the kept one would lose the camera the close gives the view to.
void prepare_temp_camera() {
    CameraRecord &t = ed.temp_camera;
    if (ed.open && current_camera == &t)
        return;
    // A null here tells the close that there was no current record to go back to. The temporary
    // record itself is never taken as the kept one.
    ed.kept_record = current_camera && current_camera != &t ? current_camera : nullptr;
    // The temporary camera starts as a full copy, so the settings that the node does not supply
    // come from the user's own camera.
    t = ed.kept_record ? *ed.kept_record : camera_record_default();
    str_copy_bounded(t.name, temp_camera_name, sizeof t.name);
    current_camera = &t;
}

// Makes the first node flagged as current, or node 0 when none is, the current one. It indexes the
// table without a check, so at least one node must exist; the opening calls pano_ensure_node for
// an empty table before this.
void select_first() {
    int count = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    int current = 0;
    for (int i = 0; i < count; ++i)
        if (nodes[i].flags & pano_flag_current) {
            current = i;
            break;
        }
    // All flags are cleared before one is set, so a document with several flagged nodes ends with
    // a single one.
    for (int i = 0; i < count; ++i)
        nodes[i].flags &= ~pano_flag_current;
    nodes[current].flags |= pano_flag_current;
    PanoEditState &e = st();
    e.current_node = current;
    e.node = &nodes[current];
    e.link = nullptr;
    // An entry node starts in mode 1, where its direction is kept and later restored; other nodes
    // start in mode 0, where turning the view changes the node for good.
    e.mode = (nodes[current].flags & pano_flag_entry) ? 1 : 0;
    // Anything kept belonged to the earlier selection and is dropped without being written back.
    ed.kept_saved = 0;
    if (e.mode == 1)
        pano_direction_keep();
}

// The quick view at the settings' window size. Entering makes the preview window anew with the
// preview's own key handler, so the panel's is set after it.
void enter_quick_view() {
    quickview_enter(pano_render_settings.width, pano_render_settings.height);
    preview_set_key_callback(pano_preview_key);
    quickview_prepare_mode(QuickViewMode);
    pano_view_from_node();
    quickview_redraw();
}

// The 2-second redraw after a field edit; without a free slot at once.
void redraw_due() {
    ed.redraw_timer = -1;
    quickview_redraw();
}

// Each call stops the running countdown and starts a new one, so a series of keystrokes gives one
// redraw, two seconds after the last of them.
void arm_redraw() {
    if (ed.redraw_timer >= 0)
        timer_stop(ed.redraw_timer);
    ed.redraw_timer = timer_start(callback_plain(redraw_due), redraw_tenths, 1);
    if (ed.redraw_timer < 0)
        quickview_redraw();
}

// Tries the numbers from 1 up until no other node has the resulting name; with numbers 1 and 3 in
// use the node gets 2. The node itself is left out of the comparison. If all 255 are in use, the
// last one tried is taken and the name is a duplicate.
void default_name(PanoramaNode *n) {
    int count = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    char name[64] = {};
    for (int number = 1; number <= 255; ++number) {
        std::snprintf(name, sizeof name, "%s", msg_format(text_default_name, number));
        bool taken = false;
        for (int i = 0; i < count && !taken; ++i)
            taken = &nodes[i] != n && !std::strcmp(nodes[i].name, name);
        if (!taken)
            break;
    }
    str_copy_bounded(n->name, name, name_bytes);
}

// Runs when the rename dialog closes; an answer of 1 means accepted, and anything else is treated
// as a cancel.
void rename_done(int answer) { pano_rename_end(ed.rename_node, answer == 1, dlg_text_result()); }

// The scene's bounding box's diagonal.
double scene_diagonal() {
    const Box3d &b = scene_bounds;
    // Sides of 3, 4 and 12 give 13. A box that is empty or not finite may give no usable number,
    // and then the result is 0.
    double d = std::sqrt((b.xmax - b.xmin) * (b.xmax - b.xmin) + (b.ymax - b.ymin) * (b.ymax - b.ymin) +
                         (b.zmax - b.zmin) * (b.zmax - b.zmin));
    return std::isfinite(d) ? d : 0;
}

// Builds the camera to be stored by pano_create_from_view, starting from the temporary record and
// filling in the current node's or link's view. A distance of 0 or less is replaced by 1, so that
// the target does not fall on the eye.
CameraRecord view_record(double distance) {
    CameraRecord r = ed.temp_camera;
    const PanoramaNode *n = st().node;
    if (n)
        pano_camera_record_from_node(n, st().link, st().mode, &r, distance > 0 ? distance : 1);
    r.flags = 2;
    r.roll = 0;
    return r;
}

double object_distance() {
    const PanoramaNode *n = st().node;
    if (!n)
        return 0;
    const Box3d &b = scene_bounds;
    double half[3] = {(b.xmax - b.xmin) / 2, (b.ymax - b.ymin) / 2, (b.zmax - b.zmin) / 2};
    double s = 0;
    for (int k = 0; k < 3; ++k)
        s += (n->position[k] - half[k]) * (n->position[k] - half[k]);
    return std::isfinite(s) ? std::sqrt(s) : 0;
}

// Saves the state before an edit, replacing the one earlier snapshot: there is a single undo
// level. It must run before the tables are touched.
void take_snapshot_raw() {
    int nodes = 0, links = 0;
    PanoramaNode *n = pano_nodes_get(&nodes);
    PanoramaLink *l = pano_links_get(&links);
    // All slots are copied, not just those in use, because the undo exchanges whole tables slot by
    // slot.
    std::memcpy(pano_nodes_undo_get(nullptr), n, sizeof(PanoramaNode) * pano_node_slots);
    std::memcpy(pano_links_undo_get(nullptr), l, sizeof(PanoramaLink) * pano_link_slots);
    pano_undo_counts_set(nodes, links);
    Snapshot &s = ed.snap;
    s.taken = 1;
    s.current_node = st().current_node;
    s.mode = st().mode;
    s.link = pano_link_index(st().link);
    std::memcpy(s.kept_direction, ed.kept_direction, sizeof s.kept_direction);
    s.kept_index = ed.kept_index;
    s.kept_saved = ed.kept_saved;
}

} // namespace

// ---- state ----

void pano_fields_refresh() { fill_fields(); }
void pano_tell_billboards() { tell_billboards(st().node); }
// Sets the plan check box to match the plan window without running on_plan_box, which would open
// or close the plan again. A box already in the wanted state is left alone.
void pano_plan_box_show(int on) {
    Control *c = ed.plan_box;
    if (!c || (ctl_is_pressed(c) != 0) == (on != 0))
        return;
    int saved = ctl_notify_enabled;
    ctl_notify_enabled = 0;
    if (on)
        ctl_press(c);
    else
        ctl_unpress(c);
    ctl_notify_enabled = saved;
}

int pano_panel_is_open() { return ed.open; }
CameraRecord *pano_temp_view_camera() { return &ed.temp_camera; }
int pano_link_pending() { return ed.linking; }
void pano_link_pending_set(int on) { ed.linking = on; }
int pano_redraw_timer_slot() { return ed.redraw_timer; }

// Width over height of the render settings, so 800 by 600 gives 1.33; a height of 0 or less gives
// 1 instead of a division by zero.
double pano_editor_window_aspect() {
    const PanoRenderSettings &s = pano_render_settings;
    return s.height > 0 ? (double)s.width / s.height : 1.0;
}

// Brings the quick view to changed render settings while the panel is open.
void pano_quickview_reenter() {
    if (!ed.open)
        return;
    const PanoRenderSettings &s = pano_render_settings;
    int w = 0, h = 0, fit_w = 0, fit_h = 0;
    quickview_size_get(&w, &h);
    quickview_fit_size(s.width, s.height, preview_box_width, preview_box_height, &fit_w, &fit_h);
    // The quick view's real size is the setting fitted into the preview box, with at least 2
    // pixels each way, so the same rule is applied before comparing. If nothing would change, the
    // view is not rebuilt.
    if (quickview_active && w == std::max(fit_w, 2) && h == std::max(fit_h, 2))
        return;
    // Has to be set across both the leaving and the entering, and is cleared afterwards so that a
    // later normal leave is not affected.
    quickview_keep_caches = 1;
    if (quickview_active)
        quickview_leave();
    enter_quick_view();
    quickview_keep_caches = 0;
}

// ---- open and close ----

void pano_panel_open() {
    if (current_panel_id == 50)
        return; // the render dialog opened from the panel is still up
    if (!scene_has_faces())
        return;
    ed.create_count = msg_list_count(msg_block(block_create));
    prepare_temp_camera();
    if (node_count() == 0)
        pano_ensure_node(1);
    select_first();
    // This part runs once per opening. A call over the open panel skips it, so the controls are
    // not made twice and browser_freeze stays paired with the single browser_thaw of the close.
    if (current_panel_id != panel_editor) {
        browser_freeze();
        panel_close();
        if (itf_window_open(pano_editor_window, itf_window_draw_callback, nullptr, close_box, nullptr, nullptr,
                            itf_window_moved_callback, nullptr)) {
            make_controls();
            itf_window_set_callback(pano_editor_window, pano_panel_key);
        }
        preview_set_key_callback(pano_preview_key);
        current_panel_id = panel_editor;
        ed.open = 1;
        ed.last_new = -1;
        ed.snap.taken = 0;
        preview_suspended = 1;
        preview_editor_view = 1;
        lists_rebuild();
        if (pano_plan_was_open)
            pano_plan_open();
    }
    pano_view_from_node();
    enter_quick_view();
    // A mode outside the four toggles is shown as the first one.
    toggle_set(toggle_group, QuickViewMode >= 0 && QuickViewMode < 4 ? QuickViewMode : 0, 1, 0);
    select_row(st().current_node);
    fill_fields();
    // The opening selects the node (mode 0 or 1): item 62 shows its whole field as a selection does.
    if (st().node)
        pano_edit_fov_show(1, 0);
    pano_groups_show();
}

// Undoes the opening. The direction is restored while the node tables and the plan are still up,
// the plan's state is noted before the plan is closed, and the controls go before their window.
void pano_panel_close() {
    if (!ed.open)
        return;
    pano_direction_restore();
    if (ed.redraw_timer >= 0)
        timer_stop(ed.redraw_timer);
    ed.redraw_timer = -1;
    pano_plan_was_open = pano_plan_view() != nullptr;
    pano_plan_close();
    forget_controls();
    itf_window_close(pano_editor_window);
    quickview_leave();
    current_panel_id = 0;
    preview_set_key_callback(nullptr);
    CameraRecord &t = ed.temp_camera;
    if (ed.kept_record) {
        camera_update_direction(&t);
        // The main camera takes over the last view of the panel, while the kept record is made
        // current again with its own values unchanged.
        for (int k = 0; k < 3; ++k) {
            camera.eye[k] = t.eye[k];
            camera.target[k] = t.target[k];
        }
        camera.field_of_view = t.fov;
        current_camera = ed.kept_record;
    } else {
        current_camera = nullptr;
    }
    ed.kept_record = nullptr;
    zoom_reset();
    // Billboards that turned towards the panel's viewpoints have changed the geometry, so the ray
    // casting grid is dropped and the octree built again for the main view.
    if (billboards_turn()) {
        raycast_grid_free();
        rayscene_octree_build();
    }
    ed.open = 0;
    ed.linking = 0;
    preview_suspended = 0;
    preview_editor_view = 0;
    preview_restart(0);
    browser_thaw();
}

// ---- undo ----

void pano_snapshot() { take_snapshot_raw(); }

// Exchanges the tables and the editor's state with the snapshot, so that a second call brings the
// undone change back. While a link is being drawn it cancels that and leaves the snapshot as it
// was.
void pano_panel_undo() {
    if (ed.linking) {
        pano_link_cancel();
        return;
    }
    if (!ed.snap.taken)
        return;
    int nodes = 0, links = 0, undo_nodes = 0, undo_links = 0;
    PanoramaNode *n = pano_nodes_get(&nodes);
    PanoramaLink *l = pano_links_get(&links);
    PanoramaNode *un = pano_nodes_undo_get(&undo_nodes);
    PanoramaLink *ul = pano_links_undo_get(&undo_links);
    for (int i = 0; i < pano_node_slots; ++i)
        std::swap(n[i], un[i]);
    for (int i = 0; i < pano_link_slots; ++i)
        std::swap(l[i], ul[i]);
    // The counts are exchanged through the table's own setter and re-adds.
    Snapshot s = ed.snap;
    // The restored counts are read before the setters below overwrite them. Setting both pairs
    // completes the exchange: 4 live and 3 saved nodes become 3 live and 4 saved.
    int now_nodes = undo_nodes, now_links = undo_links;
    pano_undo_counts_set(nodes, links);
    pano_table_counts_set(now_nodes, now_links);
    // The state being left goes into the snapshot before the old one is put in place; this is what
    // makes the next call a redo.
    ed.snap.current_node = st().current_node;
    ed.snap.mode = st().mode;
    ed.snap.link = pano_link_index(st().link);
    std::memcpy(ed.snap.kept_direction, ed.kept_direction, sizeof ed.kept_direction);
    ed.snap.kept_index = ed.kept_index;
    ed.snap.kept_saved = ed.kept_saved;
    PanoEditState &e = st();
    e.current_node = s.current_node;
    e.mode = s.mode;
    // The link index is checked against the restored count, since a record beyond it is not in
    // use.
    e.link = s.link >= 0 && s.link < now_links ? &l[s.link] : nullptr;
    std::memcpy(ed.kept_direction, s.kept_direction, sizeof ed.kept_direction);
    // A kept direction whose node does not exist in the restored table is given up, otherwise it
    // would later be written into another node.
    ed.kept_index = s.kept_index < now_nodes ? s.kept_index : -1;
    ed.kept_saved = s.kept_saved && ed.kept_index >= 0;
    ed.last_new = -1;
    settle_pointers();
    // With nodes in the table, the panel must not be left without a current one; node 0 is taken
    // when the saved index does not fit.
    if (!e.node && now_nodes > 0) {
        e.current_node = 0;
        e.node = &n[0];
    }
    lists_rebuild();
    pano_plan_rebuild();
    fill_fields();
    pano_view_from_node();
}

// ---- nodes ----

void pano_direction_keep() {
    const PanoramaNode *n = st().node;
    if (!n)
        return;
    std::memcpy(ed.kept_direction, n->direction, sizeof ed.kept_direction);
    ed.kept_index = st().current_node;
    ed.kept_saved = 1;
}

// Writes the kept direction back into its node, which need not be the current one, and tells the
// plan. The slot is emptied, so a second call does nothing.
void pano_direction_restore() {
    if (!ed.kept_saved)
        return;
    if (PanoramaNode *n = node_at(ed.kept_index)) {
        std::memcpy(n->direction, ed.kept_direction, sizeof ed.kept_direction);
        pano_plan_node_moved(ed.kept_index);
    }
    ed.kept_saved = 0;
    ed.kept_index = -1;
}

// Makes node i current and brings plan, fields, list and view in line with it. An invalid index is
// ignored.
void pano_select_node(int i) {
    PanoramaNode *n = node_at(i);
    PanoEditState &e = st();
    // A click on the current node does nothing in modes 0 and 1, but in a higher mode it goes
    // through and leads back to the plain view of the node.
    if (!n || (i == e.current_node && e.node == n && (e.mode == 0 || e.mode == 1)))
        return;
    if (ed.linking)
        pano_link_cancel();
    // Must come before pano_direction_keep below, which would overwrite the earlier node's
    // direction in the one slot.
    pano_direction_restore();
    if (PanoramaNode *old = node_at(e.current_node))
        old->flags &= ~pano_flag_current;
    n->flags |= pano_flag_current;
    e.current_node = i;
    e.node = n;
    e.link = nullptr;
    e.mode = (n->flags & pano_flag_entry) ? 1 : 0;
    if (e.mode == 1)
        pano_direction_keep();
    tell_billboards(n);
    pano_plan_select_current();
    pano_edit_fov_show(1, 0);
    fill_fields();
    select_row(i);
    pano_view_from_node();
}

// Adds a node that starts as a copy of the current one, or from the main camera when there is
// none, and selects it. With control held the rename dialog opens at once.
void pano_node_new(int control) {
    if (ed.linking)
        pano_link_cancel();
    pano_snapshot();
    if (node_count() >= pano_node_max) {
        PanoramaNode dummy = pano_node_default();
        pano_node_add(&dummy); // refused: error text 128 with a beep
        return;
    }
    if (materials_count() <= 0)
        return;
    PanoramaNode node = pano_node_default();
    if (const PanoramaNode *current = st().node) {
        node = *current;
    } else {
        CameraRecord r = camera_record_default();
        for (int k = 0; k < 3; ++k)
            r.eye[k] = camera.eye[k], r.target[k] = camera.target[k];
        pano_node_from_camera(&r, &node);
    }
    pano_node_init_defaults(&node);
    node.name[0] = '\0';
    // The new node begins as the entry of a group of its own, already marked.
    node.flags = pano_flag_marked | pano_flag_entry;
    int count = pano_node_add(&node);
    // The table's answer is the new count and the node stands at its end, so with 5 nodes now in
    // use the new one has index 4.
    int index = count - 1;
    default_name(node_at(index));
    settle_pointers();
    ed.last_new = index;
    pano_plan_rebuild(); // its handle
    lists_rebuild();
    pano_select_node(index);
    pano_groups_show();
    scene_set_modified();
    if (control)
        pano_node_rename(index);
}

void pano_node_rename(int i) {
    const PanoramaNode *n = node_at(i);
    if (!n)
        return;
    ed.rename_node = i;
    status_info_msg(hint_rename);
    dlg_text_input(text_rename_prompt, n->name, 1, 1, 0, nullptr, rename_done, 32, 0);
}

// Finishes a rename. Accepted text is stored after a snapshot; a cancel leaves an older node's
// name alone but gives the node just made its default name again. In both cases the node no longer
// counts as new.
void pano_rename_end(int i, int accepted, const char *text) {
    PanoramaNode *n = node_at(i);
    if (!n)
        return;
    if (accepted && text) {
        pano_snapshot();
        str_copy_bounded(n->name, text, name_bytes);
        scene_set_modified();
    } else if (i == ed.last_new) {
        n->name[0] = '\0';
        default_name(n);
    }
    ed.last_new = -1;
    lists_rebuild();
}

// Removes the current node with its links, moves the later records down and selects a neighbour.
// The last remaining node is refused with an error.
void pano_node_delete() {
    if (ed.linking)
        pano_link_cancel();
    pano_snapshot();
    int count = node_count();
    PanoEditState &e = st();
    if (count <= 1) {
        msg_format_error(error_last_node);
        error_show(0);
        return;
    }
    int d = e.current_node;
    if (d < 0 || d >= count)
        return;
    // Done before the records move, because the kept index refers to the old numbering.
    pano_direction_restore();
    pano_links_remove_at(d); // handles and records of the links that end at d
    e.link = nullptr;
    int links = 0;
    PanoramaLink *l = pano_links_get(&links);
    // Links name their nodes by index, so ends above d go down by one: after deleting node 2, a
    // link between 1 and 4 joins 1 and 3. Links ending at d itself are gone by now, so no end
    // equals d.
    for (int k = 0; k < links; ++k) {
        if (l[k].node_a > d)
            --l[k].node_a;
        if (l[k].node_b > d)
            --l[k].node_b;
    }
    PanoramaNode *nodes = pano_nodes_get(nullptr);
    // With 5 nodes and d = 1, the three records 2 to 4 move to 1 to 3, and the freed slot 4 is
    // then reset to defaults.
    std::memmove(&nodes[d], &nodes[d + 1], sizeof(PanoramaNode) * (count - 1 - d));
    nodes[count - 1] = pano_node_default();
    pano_table_counts_set(count - 1, links);
    --count;
    // The new node was either deleted or has moved to another index, so the remembered one no
    // longer fits.
    if (ed.last_new >= d)
        ed.last_new = -1;
    ed.kept_saved = 0;
    ed.kept_index = -1;
    for (int i = 0; i < count; ++i)
        nodes[i].flags &= ~pano_flag_current;
    pano_plan_rebuild();
    // Losing a node and its links can split or change a group, so each remaining node's group is
    // repaired before the marks are counted.
    for (int i = 0; i < count; ++i)
        pano_group_repair(i);
    // The node that moved into the freed place is chosen, or the new last one when the deleted
    // node was the last.
    int current = d < count ? d : count - 1;
    bool marked_entry = false;
    for (int i = 0; i < count; ++i)
        marked_entry |= (nodes[i].flags & pano_flag_entry) && (nodes[i].flags & pano_flag_marked);
    // At least one group has to stay marked, the same rule that pano_mark_toggle keeps; if the
    // deletion took the last mark, the group of the next current node is marked.
    if (!marked_entry) {
        struct Mark {
            static void on(int n, void *) { pano_nodes_get(nullptr)[n].flags |= pano_flag_marked; }
        };
        pano_group_walk(current, Mark::on, nullptr);
    }
    // With no current node set, pano_select_node cannot take the early way out when the index
    // equals the deleted one.
    e.current_node = -1;
    e.node = nullptr;
    e.mode = 0;
    pano_plan_rebuild();
    lists_rebuild();
    pano_select_node(current);
    scene_set_modified();
}

// Turns the mark of node i's whole group on or off. Groups are counted by their entry nodes.
void pano_mark_toggle(int i) {
    if (ed.linking)
        pano_link_cancel();
    PanoramaNode *n = node_at(i);
    if (!n)
        return;
    int count = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    int marked_groups = 0;
    for (int k = 0; k < count; ++k)
        marked_groups += (nodes[k].flags & pano_flag_entry) && (nodes[k].flags & pano_flag_marked);
    // Taking the mark off the only marked group is refused with a beep, before any snapshot is
    // taken.
    if ((n->flags & pano_flag_marked) && marked_groups <= 1) {
        ui_beep();
        return;
    }
    pano_snapshot();
    struct Toggle {
        static void on(int k, void *) { pano_nodes_get(nullptr)[k].flags ^= pano_flag_marked; }
    };
    pano_group_walk(i, Toggle::on, nullptr);
    lists_rebuild();
    scene_set_modified();
}

// Sets one coordinate of the current node from typed text and gives 1 when the text was a valid
// length. Invalid text, common halfway through typing, leaves the position as it was and starts
// the input alarm until a valid value stops it.
int pano_position_set(int axis, const char *text, int snapshot) {
    PanoramaNode *n = st().node;
    if (!n || axis < 0 || axis > 2)
        return 0;
    if (snapshot)
        pano_snapshot();
    double cm = 0;
    int ok = text && length_from_text(text, &cm) && std::isfinite(cm);
    if (ok) {
        n->position[axis] = cm;
        pano_plan_node_moved(st().current_node);
        tell_billboards(n);
        scene_set_modified();
        input_alarm_stop();
        arm_redraw();
    } else {
        input_alarm_start();
    }
    pano_view_from_node();
    return ok;
}

// Stores the panel's present view in the document: entry 0 as a camera, 1 as a view object, 2 as a
// parallel view. Other values do nothing.
void pano_create_from_view(int entry) {
    if (!st().node)
        return;
    switch (entry) {
    case 0: {
        CameraRecord r = view_record(scene_diagonal() / 4);
        camera_add_record(&r);
        scene_set_modified();
        break;
    }
    case 1: {
        CameraRecord r = view_record(object_distance());
        view_objects_add_from(r);
        scene_set_modified();
        break;
    }
    case 2: {
        CameraRecord r = view_record(object_distance());
        ParallelView v;
        v.name = r.name;
        for (int k = 0; k < 3; ++k)
            v.eye[k] = r.eye[k], v.target[k] = r.target[k];
        v.flags = 2;
        // A parallel view has a width instead of an angle; it is worked out from the field of view
        // and the eye and target, so the distance handed to view_record affects it.
        v.width = parallel_width_from_fov(r.eye, r.target, r.fov);
        parallel_view_insert(parallel_view_count(), v);
        scene_set_modified();
        break;
    }
    default:
        break;
    }
}

// Each group has one entry node counted for it, so the number of entry nodes is taken as the
// number of groups.
int pano_group_total() {
    int count = 0, groups = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    for (int i = 0; i < count; ++i)
        groups += (nodes[i].flags & pano_flag_entry) != 0;
    return groups;
}

void pano_groups_show() {
    if (ed.groups)
        set_label(ed.groups, msg_format(text_groups, pano_group_total()));
}

// ---- the view ----

void pano_view_from_node() {
    PanoEditState &e = st();
    PanoramaNode *n = e.node;
    if (!n)
        return;
    // The node's stored angle is replaced by the common one at each call, so it is not a value to
    // set on a single node.
    n->fov = pano_node_fov();
    CameraRecord &t = ed.temp_camera;
    CameraRecord r{};
    pano_camera_record_from_node(n, e.link, e.mode, &r, 1);
    t.flags = (std::uint32_t)n->flags;
    t.roll = 0;
    t.up[0] = 0, t.up[1] = 1, t.up[2] = 0;
    str_copy_bounded(t.name, n->name, sizeof t.name);
    for (int k = 0; k < 3; ++k) {
        t.eye[k] = n->position[k];
        t.direction[k] = r.direction[k];
        t.target[k] = r.target[k];
    }
    t.fov = n->fov;
    // With the panel closed the record is still filled, but the program's current camera is not
    // touched.
    if (ed.open) {
        current_camera = &t;
        quickview_tan_half_fov();
        quickview_refresh_if_active();
    }
}

PanoQuickViewCalls pano_quickview_calls = {};

// The way back from the view to the tables: after the quick view has moved or turned the current
// camera, its position goes to the node and its aim to the place the mode edits. Modes 0 to 2
// change the node's direction, 3 the link's arrival direction, 4 the link's target point.
void pano_update_temp_view() {
    ++pano_quickview_calls.temp_view_updates;
    PanoEditState &e = st();
    PanoramaNode *n = e.node;
    const CameraRecord *c = current_camera;
    if (!n || !c)
        return;
    for (int k = 0; k < 3; ++k)
        n->position[k] = c->eye[k];
    if (e.mode >= 0 && e.mode <= 2) {
        horizontal_unit(c->eye, c->target, n->direction);
    } else if (e.link) {
        // A link stores separate values for its two ends; the ones used belong to the end at the
        // current node.
        bool end_a = e.link->node_a == e.current_node;
        if (e.mode == 3) {
            horizontal_unit(c->eye, c->target, end_a ? e.link->arrival_a : e.link->arrival_b);
        } else if (e.mode == 4 && std::isfinite(c->target[0]) && std::isfinite(c->target[2])) {
            double *t = end_a ? e.link->target_a : e.link->target_b;
            t[0] = c->target[0], t[1] = c->target[2];
        }
    }
    pano_plan_node_moved(e.current_node);
    // Builds the camera anew from the stored values, so that the view shows what the tables now
    // hold, for example a levelled direction.
    pano_view_from_node();
}

int pano_fov_value(double f, double z, double o) {
    if (z >= 1)
        return (int)f;
    double t = std::tan(f * degree / 2);
    double v = std::fabs(std::atan(t * ((1 - z) * o - z)) - std::atan(t * (z + (1 - z) * o))) / degree;
    return std::isfinite(v) ? (int)v : 0;
}

void pano_edit_fov_show(double zoom, double offset) {
    const PanoramaNode *n = st().node;
    if (!n || !ed.fov)
        return;
    char text[16];
    std::snprintf(text, sizeof text, "%d", pano_fov_value(n->fov, zoom, offset));
    set_label(ed.fov, text);
}

int pano_edit_mode() { return st().mode; }

// Gives the zoom and offset in force: the link end's in mode 3, otherwise the node's. Without a
// node the answer is the whole field, 1 and 0.
void pano_edit_fov_get(double *fov_fraction, double *vertical_offset) {
    PanoEditState &e = st();
    *fov_fraction = 1, *vertical_offset = 0;
    if (e.mode == 3 && e.link && e.node) {
        bool end_a = e.link->node_a == e.current_node;
        *fov_fraction = end_a ? e.link->zoom_a : e.link->zoom_b;
        *vertical_offset = end_a ? e.link->offset_a : e.link->offset_b;
    } else if (e.node) {
        *fov_fraction = e.node->zoom;
        *vertical_offset = e.node->offset;
    }
}

// Stores zoom and offset in the node in mode 2 or in the link's near end in mode 3. In other modes
// the values are dropped and the scene does not count as modified.
void pano_edit_fov_set(double fov_fraction, double vertical_offset) {
    ++pano_quickview_calls.fov_sets;
    PanoEditState &e = st();
    if (e.mode == 2 && e.node) {
        e.node->zoom = fov_fraction, e.node->offset = vertical_offset;
    } else if (e.mode == 3 && e.link) {
        bool end_a = e.link->node_a == e.current_node;
        (end_a ? e.link->zoom_a : e.link->zoom_b) = fov_fraction;
        (end_a ? e.link->offset_a : e.link->offset_b) = vertical_offset;
    } else {
        return;
    }
    scene_set_modified();
    pano_edit_fov_show(fov_fraction, vertical_offset);
}

// Turns the link's region at the current node into four pixel corners, x and y in turn. Outside
// mode 4 all eight numbers are 0.
void pano_region_to_pixels(int *corners) {
    PanoEditState &e = st();
    for (int k = 0; k < 8; ++k)
        corners[k] = 0;
    if (e.mode != 4 || !e.link || !e.node)
        return;
    int w = 0, h = 0;
    quickview_size_get(&w, &h);
    bool end_a = e.link->node_a == e.current_node;
    const double(*region)[2] = end_a ? e.link->region_a : e.link->region_b;
    double t = std::tan(e.node->fov * degree / 2);
    for (int c = 0; c < 4; ++c) {
        // A corner is stored as a horizontal angle in radians and a height from -1 to 1. In a 640
        // by 480 view the angle 0 gives x = 320 and half the field of view gives 640; the heights
        // -1, 0 and 1 give 0, 240 and 480.
        double x = w / 2.0 * (std::tan(region[c][0]) / t + 1), y = h / 2.0 * (region[c][1] + 1);
        // An angle near a right angle has a huge tangent; the limit of a million keeps the rounded
        // value within an int.
        corners[2 * c] = std::isfinite(x) ? (int)std::lround(std::fmax(-1e6, std::fmin(1e6, x))) : 0;
        corners[2 * c + 1] = std::isfinite(y) ? (int)std::lround(std::fmax(-1e6, std::fmin(1e6, y))) : 0;
    }
}

// The inverse of pano_region_to_pixels. It needs the same view size and field of view as when the
// pixels were made, and a view without a size changes nothing.
void pano_region_from_pixels(const int *corners) {
    ++pano_quickview_calls.region_sets;
    PanoEditState &e = st();
    if (e.mode != 4 || !e.link || !e.node)
        return;
    int w = 0, h = 0;
    quickview_size_get(&w, &h);
    if (w <= 0 || h <= 0)
        return;
    bool end_a = e.link->node_a == e.current_node;
    double(*region)[2] = end_a ? e.link->region_a : e.link->region_b;
    double t = std::tan(e.node->fov * degree / 2);
    for (int c = 0; c < 4; ++c) {
        region[c][0] = std::atan(t * (2.0 * corners[2 * c] / w - 1));
        region[c][1] = 2.0 * corners[2 * c + 1] / h - 1;
    }
    scene_set_modified();
}

void pano_highlight_camera() {
    ++pano_quickview_calls.highlights;
    pano_plan_highlight(1);
}
void pano_highlight_camera_clear() {
    ++pano_quickview_calls.highlight_clears;
    pano_plan_highlight(0);
}

// ---- keys ----

namespace {
void step_node(int step) {
    int count = node_count();
    if (count <= 0)
        return;
    int i = st().current_node;
    // The second remainder handles the negative result of % in C++: from node 0 of 3, one step
    // back gives -1, then 2, so stepping goes round at both ends.
    pano_select_node(((i + step) % count + count) % count);
}
} // namespace

// Keys of the preview window: zoom and turning in steps of 10, where Left and Right have opposite
// signs. The sequence hook is asked first, and a result of 0 leaves the key to others.
int pano_preview_key(WindowRecord *, int key) {
    if (key_sequence_hook(key))
        return 1;
    switch (key) {
    case KEY_ESCAPE: tool_default(); return 1;
    case '+': quickview_zoom_step(1); return 1;
    case '-': quickview_zoom_step(0); return 1;
    case 258: quickview_rotate(0, -10, 1); return 1;
    case KEY_UP: quickview_rotate(0, 10, 1); return 1;
    case KEY_LEFT: quickview_rotate(10, 0, 1); return 1;
    case KEY_RIGHT: quickview_rotate(-10, 0, 1); return 1;
    default: return 0;
    }
}

// In the panel's own window Left and Right step through the nodes instead of turning the view.
int pano_panel_key(WindowRecord *, int key) {
    if (key_sequence_hook(key))
        return 1; // also the keys of the field being edited
    switch (key) {
    case KEY_ESCAPE: tool_default(); return 1;
    case KEY_LEFT: step_node(-1); return 1;
    case KEY_RIGHT: step_node(1); return 1;
    default: return 0;
    }
}

// Steps through the nodes like the panel, but Escape is not handled here and is reported as
// unused.
int pano_plan_key(WindowRecord *, int key) {
    if (key_sequence_hook(key))
        return 1;
    switch (key) {
    case KEY_LEFT: step_node(-1); return 1;
    case KEY_RIGHT: step_node(1); return 1;
    default: return 0;
    }
}
