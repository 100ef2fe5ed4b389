// The panorama plan view (see pano_plan.h). State: the plan view and the handle ids, in `pp`.
#include "animation/pano_plan.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "animation/pano_editor.h"
#include "animation/pano_table.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "core/msg.h"
#include "editors/planview.h"
#include "materials/material_table.h"
#include "preview/quickview_redraw.h"
#include "scene/geometry.h"

// Keeps the handles of the plan view in step with the tables of panorama nodes and links, and
// turns presses, drags and button clicks there into edits of those tables. The handle ids in `pp`
// are indexed like the tables, so an edit that shifts records has to be followed by
// pano_plan_rebuild. A press is traced back to a record by pano_handle_identify and sets the
// current node, link and mode in the shared edit state; a drag then changes only that current
// element. A link is made in two steps, pano_link_make and pano_link_complete, and stays the last
// record of the table in between. Edits that join or split groups also adjust the entry flags, so
// that a group keeps one entry node.
int pano_plan_was_open = 0;

namespace {

constexpr int error_too_many_links = 127;
constexpr std::uint32_t handle_flags = PlanHandleFlags::movable | PlanHandleFlags::visible;
constexpr std::uint32_t direction_flags = handle_flags | PlanHandleFlags::has_target;
constexpr double coincident = 1e-6, stand_in_distance = 400;

// Ids are indexed by node, or by link and end (0 for a, 1 for b); -1 means no handle. Arrival
// handles have no array of their own, since their id is worked out from the target handle's.
struct PlanState {
    PlanView *view;
    int node_handle[pano_node_slots];
    int direction_handle[pano_node_slots];
    int target_handle[pano_link_slots][2];
} pp = {nullptr, {}, {}, {}};

PanoEditState &st() { return *pano_edit_state(); }

PanoramaNode *nodes(int *count = nullptr) { return pano_nodes_get(count); }
PanoramaLink *links(int *count = nullptr) { return pano_links_get(count); }

void forget_ids() {
    for (int &id : pp.node_handle)
        id = -1;
    for (int &id : pp.direction_handle)
        id = -1;
    for (auto &pair : pp.target_handle)
        pair[0] = pair[1] = -1;
}

// The length of a direction handle: a twentieth of the scene's diagonal, at least 50 cm.
double arm_length() {
    const Box3d &b = scene_bounds;
    double d = std::sqrt((b.xmax - b.xmin) * (b.xmax - b.xmin) + (b.zmax - b.zmin) * (b.zmax - b.zmin)) / 20;
    // A scene 3000 by 4000 has a diagonal of 5000 and gives 250. Bounds that yield NaN or infinity
    // fail the test and give 50.
    return std::isfinite(d) && d > 50 ? d : 50;
}

void along(const double *from, const double *direction, double *out) {
    double l = arm_length();
    for (int k = 0; k < 3; ++k)
        out[k] = from[k] + l * direction[k];
}

// Writes the unit vector from `from` to `to` with the height ignored: an offset of 3 in x and 4 in
// z gives (0.6, 0, 0.8). If the points coincide in plan or the length is not finite, `out` is left
// as it was, so a handle dragged onto its own node keeps the old direction.
void horizontal_unit(const double *from, const double *to, double *out) {
    double x = to[0] - from[0], z = to[2] - from[2];
    double len = std::sqrt(x * x + z * z);
    if (!(len > 1e-9) || !std::isfinite(len))
        return;
    out[0] = x / len, out[1] = 0, out[2] = z / len;
}

void on_select(PlanView *, int id, int) { pano_handle_press(id); }
void on_moved(PlanView *, int id, const double *position, const double *target, int, int) {
    pano_handle_drag(id, position, target);
}

int add(std::uint32_t type, const double *position, const double *target) {
    return planview_add_handle(pp.view, type, position, target, target ? direction_flags : handle_flags,
                               pano_handle_priority, on_select, nullptr, on_moved, nullptr);
}

// An entry node gets a square and a direction handle in one group, another node just a square. The
// group must exist before add_link_handles runs, which adds the link handles to it through
// node_handle.
void add_node_handles(int i) {
    PanoramaNode &n = nodes()[i];
    if (n.flags & pano_flag_entry) {
        double tip[3];
        along(n.position, n.direction, tip);
        int ids[2] = {add(PLAN_SQUARE_DOT, n.position, nullptr), add(PLAN_DIRECTION, n.position, tip)};
        planview_group_handles(pp.view, 2, ids);
        pp.node_handle[i] = ids[0];
        pp.direction_handle[i] = ids[1];
    } else {
        int id = add(PLAN_SQUARE, n.position, nullptr);
        planview_group_handles(pp.view, 1, &id);
        pp.node_handle[i] = id;
        pp.direction_handle[i] = -1;
    }
}

// A link stores its target as x and z only, so the height is taken from the node at that end.
void end_points(const PanoramaLink &l, int end, double *tip, double *target) {
    const PanoramaNode &x = nodes()[end == 0 ? l.node_a : l.node_b];
    along(x.position, end == 0 ? l.arrival_a : l.arrival_b, tip);
    const double *t = end == 0 ? l.target_a : l.target_b;
    target[0] = t[0], target[1] = x.position[1], target[2] = t[1];
}

// Each arrival handle just before its target handle: the arrival id is the target id - 1.
void add_link_handles(int k) {
    const PanoramaLink &l = links()[k];
    for (int end = 0; end < 2; ++end) {
        int node = end == 0 ? l.node_a : l.node_b;
        const double *at = nodes()[node].position;
        double tip[3], target[3];
        end_points(l, end, tip, target);
        // These two adds must stay next to each other and in this order: current_end_handle,
        // pano_handle_identify and pano_plan_node_moved all reach the arrival handle as the target
        // id less one.
        int arrival = add(PLAN_DIRECTION, at, tip);
        int aim = add(PLAN_SEGMENT, at, target);
        planview_group_add(pp.view, pp.node_handle[node], arrival);
        planview_group_add(pp.view, pp.node_handle[node], aim);
        pp.target_handle[k][end] = aim;
    }
    planview_link_handles(pp.view, pp.target_handle[k][0], pp.target_handle[k][1], 0);
}

void add_all() {
    int count = 0, link_count = 0;
    nodes(&count);
    links(&link_count);
    if (pano_link_pending())
        --link_count; // the pending record has no second end yet
    // Nodes come first, because the link handles join the groups of their nodes.
    for (int i = 0; i < count; ++i)
        add_node_handles(i);
    for (int k = 0; k < link_count; ++k)
        add_link_handles(k);
}

// The current node tells which end is being edited. The result is negative when there is no
// handle, and that can be -2 for an arrival handle (-1 less one), so callers test for id >= 0 and
// not for -1.
int current_end_handle(int kind) {
    const PanoEditState &e = st();
    int k = pano_link_index(e.link);
    if (k < 0)
        return -1;
    int end = e.link->node_a == e.current_node ? 0 : 1;
    return kind == 4 ? pp.target_handle[k][end] : pp.target_handle[k][end] - 1;
}

// Modes 3 and 4 select a link end, mode 2 the direction handle, and the other modes the node
// itself. With no such handle the selection is left alone, but the delete button is still set, as
// it depends on the mode alone.
void select_edited() {
    const PanoEditState &e = st();
    int id = -1;
    if (e.mode == 3 || e.mode == 4)
        id = current_end_handle(e.mode);
    else if (e.mode == 2 && e.current_node >= 0)
        id = pp.direction_handle[e.current_node];
    else if (e.current_node >= 0)
        id = pp.node_handle[e.current_node];
    if (id >= 0)
        planview_select_handle(pp.view, id, 0);
    planview_button_enable(pp.view, pano_button_delete, e.mode == 3 || e.mode == 4);
}

void on_button(int item, int pressed) {
    switch (item) {
    case pano_button_entry:
        if (pressed)
            pano_entry_make();
        break;
    // The link button is a toggle: releasing it gives up the link begun by pressing it. The other
    // two act on the press only.
    case pano_button_link:
        if (pressed)
            pano_link_make();
        else
            pano_link_cancel();
        break;
    case pano_button_delete:
        if (pressed)
            pano_link_delete();
        break;
    default:
        break;
    }
}

void close_window(WindowRecord *) { pano_plan_close(); }

void redraw() {
    if (pp.view)
        planview_redraw(pp.view);
}

// `first` starts at -1, meaning that no entry node has been met yet. It is the context of both
// walks below, one of which clears the surplus flags while the other only looks.
struct EntrySearch {
    int first;
};
void keep_first_entry(int n, void *context) {
    auto *s = (EntrySearch *)context;
    PanoramaNode &node = nodes()[n];
    if (!(node.flags & pano_flag_entry))
        return;
    if (s->first < 0)
        s->first = n;
    else
        node.flags &= ~pano_flag_entry;
}
void find_entry(int n, void *context) {
    auto *s = (EntrySearch *)context;
    if (s->first < 0 && (nodes()[n].flags & pano_flag_entry))
        s->first = n;
}
// Flips the mark instead of setting it, so the group must be uniformly marked or unmarked
// beforehand to end up uniform.
void toggle_mark(int n, void *) { nodes()[n].flags ^= pano_flag_marked; }

// Counts groups by their entry nodes, which is right only while a group has exactly one.
int marked_groups() {
    int count = 0, groups = 0;
    PanoramaNode *n = nodes(&count);
    for (int i = 0; i < count; ++i)
        groups += (n[i].flags & pano_flag_entry) && (n[i].flags & pano_flag_marked);
    return groups;
}

// Fills in the default geometry of a new link. An arrival direction points from the other node
// towards the node at its own end, and a target lies a quarter of the way to the other node. With
// a at x = 0 and b at x = 400, arrival_a is (-1, 0, 0), arrival_b is (1, 0, 0), and the targets
// are at x = 100 and x = 300.
void link_geometry(PanoramaLink &l, const PanoramaNode &a, const PanoramaNode &b) {
    double dx = a.position[0] - b.position[0], dz = a.position[2] - b.position[2];
    double len = std::sqrt(dx * dx + dz * dz);
    double bx = b.position[0], bz = b.position[2];
    // Written as a negated comparison so that a NaN length also takes this branch and is never
    // divided by.
    if (!(len >= coincident) || !std::isfinite(len)) {
        // One node above the other: as if b stood 400 cm ahead of a along a's direction.
        double ux = a.direction[0], uz = a.direction[2], ul = std::sqrt(ux * ux + uz * uz);
        // If a's direction has no usable horizontal part, the x axis stands in for it.
        if (!(ul > 1e-9) || !std::isfinite(ul))
            ux = 1, uz = 0, ul = 1;
        ux /= ul, uz /= ul;
        l.arrival_a[0] = -ux, l.arrival_a[1] = 0, l.arrival_a[2] = -uz;
        l.arrival_b[0] = ux, l.arrival_b[1] = 0, l.arrival_b[2] = uz;
        double q = stand_in_distance / 4;
        l.target_a[0] = a.position[0] + q * ux, l.target_a[1] = a.position[2] + q * uz;
        l.target_b[0] = bx - q * ux, l.target_b[1] = bz - q * uz;
    } else {
        dx /= len, dz /= len;
        l.arrival_a[0] = dx, l.arrival_a[1] = 0, l.arrival_a[2] = dz;
        l.arrival_b[0] = -dx, l.arrival_b[1] = 0, l.arrival_b[2] = -dz;
        l.target_a[0] = a.position[0] + (bx - a.position[0]) / 4;
        l.target_a[1] = a.position[2] + (bz - a.position[2]) / 4;
        l.target_b[0] = bx + (a.position[0] - bx) / 4;
        l.target_b[1] = bz + (a.position[2] - bz) / 4;
    }
    // The half width is a quarter of the field of view, in radians, so the region spans half of
    // it: a fov of 60 gives r = 0.262, a region 30 degrees wide.
    double r = a.fov * M_PI / 180 / 4;
    const double corners[4][2] = {{-r, -0.9}, {r, -0.9}, {r, 0.9}, {-r, 0.9}};
    std::memcpy(l.region_a, corners, sizeof corners);
    std::memcpy(l.region_b, corners, sizeof corners);
}

// Clears the current node, link and mode before selecting the same node again, so that
// pano_select_node does not start from a link pointer or mode that the edit has made stale.
void reselect_current() {
    PanoEditState &e = st();
    int i = e.current_node;
    e.current_node = -1;
    e.node = nullptr;
    e.link = nullptr;
    e.mode = 0;
    pano_select_node(i);
}

} // namespace

PlanView *pano_plan_view() { return pp.view; }
int pano_node_handle(int i) { return i >= 0 && i < pano_node_slots ? pp.node_handle[i] : -1; }
int pano_link_target_handle(int k, int end) {
    return k >= 0 && k < pano_link_slots && (end == 0 || end == 1) ? pp.target_handle[k][end] : -1;
}

void pano_plan_open() {
    if (pp.view)
        return;
    PlanView *v = planview_create(pano_plan_window, close_window);
    if (!v)
        return;
    // Must be set before add_all, because the handles are added to pp.view.
    pp.view = v;
    planview_add_button(v, pano_button_entry, 0);
    planview_add_button(v, pano_button_link, 0);
    planview_add_button(v, pano_button_delete, 0);
    planview_set_callbacks(v, on_button, pano_plan_key, nullptr, nullptr, nullptr);
    planview_init_projections(v);
    // The id arrays start out as zeros, and 0 passes the id >= 0 tests as a real handle, so they
    // are set to -1 before any handle is added.
    forget_ids();
    add_all();
    select_edited();
    planview_refresh_all(v);
    pano_plan_box_show(1);
}

void pano_plan_close() {
    if (!pp.view)
        return;
    // Comes first, while pp.view is still set, so that the link button and the highlight are reset
    // too.
    pano_link_cancel();
    PlanView *v = pp.view;
    // Cleared before the view is destroyed, so a call that comes back here during the destruction
    // returns at the first test.
    pp.view = nullptr;
    forget_ids();
    planview_destroy(v);
    pano_plan_box_show(0);
}

// Ids taken before this call must not be used after it, since the handles are freed and added
// anew.
void pano_plan_rebuild() {
    if (!pp.view)
        return;
    planview_free_handles(pp.view);
    forget_ids();
    add_all();
    select_edited();
    redraw();
}

int pano_handle_identify(int id, int *kind) {
    int link_count = 0, count = 0;
    links(&link_count);
    nodes(&count);
    for (int k = 0; k < link_count; ++k)
        for (int end = 0; end < 2; ++end) {
            // A pending link has no handles yet. Without this test its -1 would be compared with
            // the id as if it were one.
            if (pp.target_handle[k][end] < 0)
                continue;
            if (pp.target_handle[k][end] == id) {
                *kind = 4;
                return k;
            }
            if (pp.target_handle[k][end] - 1 == id) {
                *kind = 3;
                return k;
            }
        }
    for (int i = 0; i < count; ++i)
        if (pp.node_handle[i] == id) {
            *kind = 0;
            return i;
        }
    *kind = 2;
    // Direction handles and unknown ids both end here; callers compare the id with
    // direction_handle to tell them apart.
    return -1;
}

// A press on a node completes a pending link, or else selects the node. A press on another handle
// gives up the pending link and makes the handle's element current, with the mode that
// pano_handle_drag and select_edited go by.
void pano_handle_press(int id) {
    if (!pp.view)
        return;
    int kind = 0;
    int index = pano_handle_identify(id, &kind);
    PanoEditState &e = st();
    bool completed = false;
    if (kind != 0) {
        // The index found above stays valid, because cancelling removes only the last record, and
        // that one had no handles to be pressed.
        pano_link_cancel();
        pano_direction_restore();
        planview_select_handle(pp.view, id, 0);
        if (kind == 2) {
            int count = 0;
            nodes(&count);
            for (int i = 0; i < count; ++i)
                if (pp.direction_handle[i] == id) {
                    pano_select_node(i);
                    pano_direction_restore(); // the change made in mode 2 stays
                    e.mode = 2;
                }
            planview_button_enable(pp.view, pano_button_delete, 0);
        } else {
            PanoramaLink &l = links()[index];
            // With target handles 12 and 14 the arrival handles are 11 and 13, so a press on 13
            // matches neither 12 nor 11 and means end 1.
            int end = (pp.target_handle[index][0] == id || pp.target_handle[index][0] - 1 == id) ? 0 : 1;
            int node = end == 0 ? l.node_a : l.node_b;
            pano_select_node(node);
            pano_direction_restore();
            // Points into the link table itself, so it goes stale as soon as records are shifted.
            // Link and mode are set after pano_select_node, so they have the last word.
            e.link = &l;
            e.mode = kind;
            // Selected again after the node, so that the link handle is the one left selected.
            planview_select_handle(pp.view, id, 0);
            planview_button_enable(pp.view, pano_button_delete, 1);
        }
    } else if (pano_link_pending()) {
        pano_link_complete(index);
        completed = true;
    } else {
        pano_select_node(index);
    }
    pano_view_from_node();
    quickview_redraw();
    // A completed link takes no snapshot here, as pano_link_make took one before it added the
    // record.
    if (!completed)
        pano_snapshot();
}

// Changes only the element that the last press made current; a drag of another handle returns
// before anything is redrawn or the scene is marked as modified.
void pano_handle_drag(int id, const double *position, const double *target) {
    int kind = 0;
    int index = pano_handle_identify(id, &kind);
    PanoEditState &e = st();
    PanoramaNode *n = e.node;
    if (!n)
        return;
    if (kind == 2 && target && e.current_node >= 0 && pp.direction_handle[e.current_node] == id) {
        horizontal_unit(position, target, n->direction);
    } else if ((kind == 3 || kind == 4) && e.link == &links()[index] && target) {
        bool end_a = e.link->node_a == e.current_node;
        if (kind == 3) {
            horizontal_unit(position, target, end_a ? e.link->arrival_a : e.link->arrival_b);
        } else if (std::isfinite(target[0]) && std::isfinite(target[2])) {
            // Only x and z are kept; end_points supplies the height.
            double *t = end_a ? e.link->target_a : e.link->target_b;
            t[0] = target[0], t[1] = target[2];
        }
    } else if (kind == 0 && index == e.current_node && position) {
        // Coordinates are checked one by one, so a non-finite one keeps its old value while the
        // others still move.
        for (int k = 0; k < 3; ++k)
            if (std::isfinite(position[k]))
                n->position[k] = position[k];
        pano_fields_refresh();
        pano_tell_billboards();
    } else {
        return;
    }
    pano_view_from_node();
    quickview_redraw();
    scene_set_modified();
}

// Drops the last record by lowering the link count. The nodes' own link counts need no change,
// since they are raised only when pano_link_complete succeeds.
void pano_link_cancel() {
    if (!pano_link_pending())
        return;
    int count = 0, link_count = 0;
    nodes(&count);
    PanoramaLink *l = links(&link_count);
    if (link_count > 0) {
        l[link_count - 1].node_a = -1;
        pano_table_counts_set(count, link_count - 1);
    }
    pano_link_pending_set(0);
    if (pp.view) {
        planview_button_set_checked(pp.view, pano_button_link, 0);
        planview_clear_highlight(pp.view);
    }
}

void pano_link_make() {
    PanoEditState &e = st();
    // Needs an open view, at least one material, a current node and no other link in the making.
    if (!pp.view || materials_count() <= 0 || !e.node || pano_link_pending())
        return;
    int count = 0, link_count = 0;
    nodes(&count);
    PanoramaLink *l = links(&link_count);
    // At the limit the button is released again, as no link has begun.
    if (link_count >= pano_link_max) {
        msg_format_error(error_too_many_links);
        status_show_pending(1, 1, 1);
        planview_button_set_checked(pp.view, pano_button_link, 0);
        return;
    }
    // Taken before the record is added, so the snapshot does not contain the half-made link.
    pano_snapshot();
    int id = pp.node_handle[e.current_node];
    planview_select_handle(pp.view, id, 0);
    planview_button_enable(pp.view, pano_button_delete, 0);
    planview_highlight_handle(pp.view, id);
    // Starts from the record just past the last one in use; pano_link_delete and
    // pano_links_remove_at put pano_link_default() there when they free a slot.
    PanoramaLink pending = l[link_count];
    pending.node_a = e.current_node;
    pending.node_b = -1;
    pano_link_add(&pending);
    pano_link_pending_set(1);
    planview_button_set_checked(pp.view, pano_button_link, 1);
}

void pano_link_complete(int b) {
    if (!pano_link_pending())
        return;
    int count = 0, link_count = 0;
    PanoramaNode *n = nodes(&count);
    PanoramaLink *l = links(&link_count);
    PanoramaLink &link = l[link_count - 1];
    int a = link.node_a;
    // Pressing the starting node again, or an index out of range, gives the link up.
    if (b == a || b < 0 || b >= count || a < 0 || a >= count) {
        pano_link_cancel();
        return;
    }
    link.node_b = b;
    PanoramaNode &na = n[a], &nb = n[b];
    // Both ends must agree on the mark. The walk starts from a only if a is unmarked and just one
    // group is marked, since flipping b would then take the mark from that one group; otherwise it
    // starts from b.
    if ((na.flags ^ nb.flags) & pano_flag_marked) {
        bool a_group = !(na.flags & pano_flag_marked) && marked_groups() == 1;
        pano_group_walk(a_group ? a : b, toggle_mark, nullptr);
    }
    link_geometry(link, na, nb);
    // The counts are read before they are raised, because 0 tells that a node stood alone and was
    // a group by itself.
    int had_a = na.link_count, had_b = nb.link_count;
    ++na.link_count;
    ++nb.link_count;
    // A lone node gives up its entry flag to the group it joins. If both nodes had links, the walk
    // from a keeps the first entry it meets and clears the rest, which also suits two nodes that
    // were already in one group.
    if (had_b == 0) {
        nb.flags &= ~pano_flag_entry;
    } else if (had_a == 0) {
        na.flags &= ~pano_flag_entry;
    } else {
        EntrySearch s{-1};
        pano_group_walk(a, keep_first_entry, &s);
    }
    // Must come before the rebuild: add_all leaves out the last link while the pending flag is
    // set.
    pano_link_pending_set(0);
    if (pp.view) {
        planview_button_set_checked(pp.view, pano_button_link, 0);
        planview_clear_highlight(pp.view);
    }
    PanoEditState &e = st();
    // Mode 1 belongs to an entry node, so it ends when the current node has just lost that flag.
    if (e.node && !(e.node->flags & pano_flag_entry) && e.mode == 1) {
        pano_direction_restore();
        e.mode = 0;
    }
    pano_plan_rebuild();
    pano_groups_show();
    scene_set_modified();
}

void pano_link_delete() {
    PanoEditState &e = st();
    int k = pano_link_index(e.link);
    if (k < 0)
        return;
    pano_snapshot();
    int count = 0, link_count = 0;
    PanoramaNode *n = nodes(&count);
    PanoramaLink *l = links(&link_count);
    int a = l[k].node_a, b = l[k].node_b;
    if (a >= 0 && a < count)
        --n[a].link_count;
    if (b >= 0 && b < count)
        --n[b].link_count;
    // Closes the gap: deleting link 2 of 5 moves records 3 and 4 down by one, and the freed slot 4
    // gets the default record.
    std::memmove(&l[k], &l[k + 1], sizeof(PanoramaLink) * (link_count - 1 - k));
    l[link_count - 1] = pano_link_default();
    pano_table_counts_set(count, link_count - 1);
    // The pointer would now refer to the link that moved into the gap.
    e.link = nullptr;
    // Removing the link may split the group and leave one part without an entry, so both ends are
    // checked. If they are still connected, the walk finds the existing entry and nothing changes.
    if (a >= 0 && a < count)
        pano_group_repair(a);
    if (b >= 0 && b < count)
        pano_group_repair(b);
    // Brings the ids in line with the shifted records before the node is selected again; the
    // second rebuild then follows the reset selection and mode.
    pano_plan_rebuild();
    reselect_current();
    pano_plan_rebuild();
    pano_groups_show();
    scene_set_modified();
}

// Moves the entry flag within the group: the walk clears it on the other nodes, then the current
// node takes it. Does nothing if the node is already the entry.
void pano_entry_make() {
    PanoEditState &e = st();
    PanoramaNode *n = e.node;
    if (!n || (n->flags & pano_flag_entry))
        return;
    pano_snapshot();
    int self = e.current_node;
    struct Clear {
        static void on(int k, void *context) {
            if (k != *(int *)context)
                pano_nodes_get(nullptr)[k].flags &= ~pano_flag_entry;
        }
    };
    pano_group_walk(self, Clear::on, &self);
    n->flags |= pano_flag_entry;
    if (e.mode == 0) {
        e.mode = 1;
        // Pairs with the pano_direction_restore that pano_link_complete calls when it ends mode 1.
        pano_direction_keep();
    }
    pano_plan_rebuild();
    pano_groups_show();
    scene_set_modified();
}

// Looks for an entry through a walk from node i and flags i only if none turns up, so a group that
// has one is left unchanged. Links have to be removed from the table before this call.
void pano_group_repair(int i) {
    int count = 0;
    PanoramaNode *n = nodes(&count);
    if (i < 0 || i >= count || (n[i].flags & pano_flag_entry))
        return;
    EntrySearch s{-1};
    pano_group_walk(i, find_entry, &s);
    if (s.first < 0)
        n[i].flags |= pano_flag_entry;
}

void pano_links_remove_at(int i) {
    int count = 0, link_count = 0;
    PanoramaNode *n = nodes(&count);
    PanoramaLink *l = links(&link_count);
    // Runs from the end, so that closing a gap moves only records already looked at. Going
    // forward, the record that slides into slot k would be skipped.
    for (int k = link_count - 1; k >= 0; --k) {
        if (l[k].node_a != i && l[k].node_b != i)
            continue;
        for (int end : {l[k].node_a, l[k].node_b})
            if (end >= 0 && end < count && n[end].link_count > 0)
                --n[end].link_count;
        std::memmove(&l[k], &l[k + 1], sizeof(PanoramaLink) * (link_count - 1 - k));
        l[link_count - 1] = pano_link_default();
        --link_count;
    }
    // The counts are stored once, after the loop. Entry flags and handles are not touched here, so
    // they are left to the caller.
    pano_table_counts_set(count, link_count);
}

// Moves the existing handles instead of rebuilding, so the ids stay valid.
void pano_plan_node_moved(int i) {
    if (!pp.view)
        return;
    int count = 0;
    nodes(&count);
    if (i < 0 || i >= count || pp.node_handle[i] < 0)
        return;
    const PanoramaNode &n = nodes()[i];
    planview_move_handle(pp.view, pp.node_handle[i], n.position, nullptr, 0);
    if (pp.direction_handle[i] >= 0) {
        double tip[3];
        along(n.position, n.direction, tip);
        planview_move_handle(pp.view, pp.direction_handle[i], n.position, tip, 0);
    }
    int link_count = 0;
    const PanoramaLink *l = links(&link_count);
    for (int k = 0; k < link_count; ++k)
        for (int end = 0; end < 2; ++end) {
            // Only the ends at node i move. A link without handles, such as a pending one, is
            // passed over.
            if ((end == 0 ? l[k].node_a : l[k].node_b) != i || pp.target_handle[k][end] < 0)
                continue;
            double tip[3], target[3];
            // The target keeps its stored x and z and follows only the node's height, while the
            // arrival tip moves along with the node.
            end_points(l[k], end, tip, target);
            planview_move_handle(pp.view, pp.target_handle[k][end] - 1, n.position, tip, 0);
            planview_move_handle(pp.view, pp.target_handle[k][end], n.position, target, 0);
        }
    redraw();
}

void pano_plan_select_current() {
    if (!pp.view)
        return;
    select_edited();
    redraw();
}

void pano_plan_highlight(int on) {
    const PanoEditState &e = st();
    if (!pp.view || e.current_node < 0)
        return;
    if (on)
        planview_grab_handle(pp.view, pp.node_handle[e.current_node]);
    else
        planview_release_handle(pp.view);
}
