// Panorama nodes and links (see pano_table.h). State, in one place below: both tables and their
// undo copies with the four counts, the panorama editor's indexes and pointers, the create
// list's count, and the render settings (a global: the document, the dialogs and the renderer
// read it).
#include "animation/pano_table.h"

#include <cmath>
#include <cstring>

#include "animation/pano_render.h"
#include "app/status.h"
#include "core/dirs.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/strings.h"
#include "editors/camera_table.h"
#include "render/camera.h"

// Keeps the panorama nodes and links in fixed arrays and gives callers pointers straight into
// them. A link names its two nodes by table index, while a node stores only a number of link ends,
// so finding a node's links means scanning the link table until that number is reached. The group
// walk and the repair both mark nodes through the visited flag inside the records, so they share
// state. After a document is loaded, the repair settles link counts first, then single values,
// then the entry and mark flags of each connected group, because walking the groups relies on the
// counts.
constexpr int error_too_many_nodes = 128; // block 3
constexpr int text_node_name = 358;       // "Node %d"
constexpr int block_create_list = 18;     // the editor's create pop-up
// Half of the 87 degrees that pano_node_fov returns for a window no wider than it is high, so its
// two branches agree at width equal to height.
constexpr double half_vertical_fov = 43.5 * M_PI / 180;
constexpr double region_angle_limit = 89 * M_PI / 180; // the hot-spot mapping takes the tangent

// Each array has one slot more than its maximum count, so the index equal to the count still lies
// inside the array when the table is full. Static storage starts as zeros; the -1 indexes and the
// default records appear only with pano_reset.
static struct {
    PanoramaNode nodes[pano_node_slots];
    PanoramaLink links[pano_link_slots];
    int node_count, link_count;
    PanoramaNode undo_nodes[pano_node_slots];
    PanoramaLink undo_links[pano_link_slots];
    int undo_node_count, undo_link_count;
    PanoEditState edit;
    int create_list_count;
} pt;

PanoRenderSettings pano_render_settings;

// The pointer is to the live table, not a copy, and stays valid because the array never moves; a
// null count is allowed when only the records are wanted.
PanoramaNode *pano_nodes_get(int *count) {
    if (count)
        *count = pt.node_count;
    return pt.nodes;
}

PanoramaLink *pano_links_get(int *count) {
    if (count)
        *count = pt.link_count;
    return pt.links;
}

PanoramaNode *pano_nodes_undo_get(int *count) {
    if (count)
        *count = pt.undo_node_count;
    return pt.undo_nodes;
}

PanoramaLink *pano_links_undo_get(int *count) {
    if (count)
        *count = pt.undo_link_count;
    return pt.undo_links;
}

void pano_undo_counts_set(int nodes, int links) {
    pt.undo_node_count = nodes;
    pt.undo_link_count = links;
}

void pano_table_counts_set(int nodes, int links) {
    // Clamps without touching records: -3 becomes 0 and 200 becomes 149. Raising the count
    // therefore exposes whatever the slots already hold.
    pt.node_count = nodes < 0 ? 0 : nodes > pano_node_max ? pano_node_max : nodes;
    pt.link_count = links < 0 ? 0 : links > pano_link_max ? pano_link_max : links;
}

PanoEditState *pano_edit_state() { return &pt.edit; }

int pano_create_list_count() { return pt.create_list_count; }

// On success the new node's index is the result minus one. A full table returns the unchanged 149,
// so a caller sees a refusal only by comparing with the earlier count.
int pano_node_add(const PanoramaNode *node) {
    if (!node)
        return 0;
    if (pt.node_count >= pano_node_max) {
        msg_format_error(error_too_many_nodes);
        status_show_pending(1, 1, 1);
        return pt.node_count;
    }
    pt.nodes[pt.node_count] = *node;
    return ++pt.node_count;
}

// The link counts of the two end nodes are not raised here, and the group walk follows no more
// links than those counts say, so they must be brought up to date separately. A full table refuses
// without a message.
int pano_link_add(const PanoramaLink *link) {
    if (!link)
        return 0;
    if (pt.link_count >= pano_link_max)
        return pt.link_count;
    pt.links[pt.link_count] = *link;
    return ++pt.link_count;
}

double pano_node_fov() {
    int w = pano_render_settings.width, h = pano_render_settings.height;
    // Also keeps a zero or negative height out of the division below.
    if (w <= h || h <= 0)
        return 87;
    // Widens the vertical angle through its tangent, not in proportion: 320 by 240 gives 2 *
    // atan(0.949 * 4 / 3), about 103.4 degrees.
    return 2 * std::atan(std::tan(half_vertical_fov) * w / h) * 180 / M_PI;
}

PanoramaNode pano_node_default() {
    // Zeroes the remaining fields, so the direction is a zero vector, which horizontal_unit later
    // turns into (1, 0, 0).
    PanoramaNode n{};
    n.flags = pano_flag_marked | pano_flag_entry;
    n.position[0] = n.position[1] = n.position[2] = 200;
    n.fov = pano_node_fov();
    n.zoom = 0.6;
    return n;
}

PanoramaLink pano_link_default() {
    PanoramaLink l{};
    // -1 equals no table index, so an unset end is never taken for a link to node 0.
    l.node_a = l.node_b = -1;
    l.zoom_a = l.zoom_b = 0.6;
    return l;
}

void pano_reset() {
    PanoramaNode node = pano_node_default();
    PanoramaLink link = pano_link_default();
    for (int i = 0; i < pano_node_slots; ++i)
        pt.nodes[i] = pt.undo_nodes[i] = node;
    for (int i = 0; i < pano_link_slots; ++i)
        pt.links[i] = pt.undo_links[i] = link;
    pt.node_count = pt.link_count = pt.undo_node_count = pt.undo_link_count = 0;
    // The editing pointers may refer to records overwritten just above, so they are dropped
    // together with the indexes.
    pt.edit = PanoEditState{-1, -1, -1, -1, nullptr, nullptr, nullptr};
}

// ---- nodes and cameras ----

// The horizontal unit part of v; (1, 0, 0) when v has none (a vertical view or no direction).
static void horizontal_unit(const double *v, double *out) {
    // The height component is ignored: (3, 7, 4) has length 5 here and gives (0.6, 0, 0.8).
    double len = std::hypot(v[0], v[2]);
    // Written as a negated comparison so that a NaN length takes the fallback too; an infinite one
    // is caught by the second test.
    if (!(len > 0) || !std::isfinite(len)) {
        out[0] = 1, out[1] = 0, out[2] = 0;
        return;
    }
    out[0] = v[0] / len, out[1] = 0, out[2] = v[2] / len;
}

void pano_node_init_defaults(PanoramaNode *node) {
    node->fov = pano_node_fov();
    node->zoom = 0.6;
    node->offset = 0;
    node->link_count = 0;
    node->flags = pano_flag_marked | pano_flag_entry;
}

void pano_node_from_camera(const CameraRecord *record, PanoramaNode *node) {
    pano_node_init_defaults(node);
    // Bounded by the smaller of the two name fields, so neither record is overrun whichever is
    // shorter.
    str_copy_bounded(node->name, record->name, sizeof record->name < sizeof node->name ? sizeof record->name
                                                                                        : sizeof node->name);
    double view[3];
    for (int k = 0; k < 3; ++k) {
        node->position[k] = record->eye[k];
        view[k] = record->target[k] - record->eye[k];
    }
    horizontal_unit(view, node->direction);
}

void pano_camera_from_node(PanoramaNode *node) {
    double direction[3];
    horizontal_unit(node->direction, direction);
    // Writes back into the caller's node: a stored field of view is replaced by the one for the
    // present window size. The node's direction, by contrast, is made level only in the local
    // copy.
    node->fov = pano_node_fov();
    for (int k = 0; k < 3; ++k) {
        camera.eye[k] = node->position[k];
        camera.target[k] = node->position[k] + direction[k];
        camera.up[k] = k == 1 ? 1.0 : 0.0;
    }
    camera.field_of_view = node->fov;
    camera_view_direction_update();
}

void pano_camera_record_from_node(const PanoramaNode *node, const PanoramaLink *link, int mode,
                                  CameraRecord *record, double distance) {
    *record = CameraRecord{};
    record->flags = 2;
    record->up[1] = 1;
    record->fov = node->fov;
    str_copy_bounded(record->name, node->name, sizeof record->name);
    for (int k = 0; k < 3; ++k)
        record->eye[k] = node->position[k];
    // The subtraction needs a node inside the live table, not an undo or local copy. A link from 5
    // to 9 gives end a for node 5 and end b for node 9; a link joining a node to itself counts as
    // end a.
    bool end_a = link && link->node_a == (int)(node - pt.nodes);
    if (mode == 4 && link) {
        const double *target = end_a ? link->target_a : link->target_b;
        // The link's target holds two plan coordinates, x and z; taking the height from the node
        // keeps the view level. The distance argument plays no part in this mode.
        record->target[0] = target[0], record->target[1] = node->position[1], record->target[2] = target[1];
        double toward[3];
        for (int k = 0; k < 3; ++k)
            toward[k] = record->target[k] - record->eye[k];
        horizontal_unit(toward, record->direction);
        return;
    }
    // Modes 3 and 4 fall back to this direction when no link is given.
    const double *direction = node->direction;
    if (mode == 3 && link)
        direction = end_a ? link->arrival_a : link->arrival_b;
    // The direction is used as stored, without normalizing, so the target lies at distance times
    // its length.
    for (int k = 0; k < 3; ++k) {
        record->direction[k] = direction[k];
        record->target[k] = node->position[k] + distance * direction[k];
    }
}

int pano_link_index(const PanoramaLink *link) {
    if (!link || pt.link_count == 0 || link < pt.links || link >= pt.links + pt.link_count)
        return -1;
    return (int)(link - pt.links);
}

void pano_nodes_clear_visited() {
    // Covers all the slots, not only the used ones, so no stale mark survives in a slot that a
    // later count brings into use.
    for (PanoramaNode &n : pt.nodes)
        n.flags &= ~pano_flag_visited;
}

void pano_name_nodes() {
    pt.create_list_count = msg_list_count(msg_block(block_create_list));
    if (!*msg_text(text_node_name))
        return;
    // Only empty names are filled, so a second call keeps existing ones; the number in the text is
    // the zero-based slot index.
    for (int i = 0; i < pano_node_slots; ++i)
        if (!pt.nodes[i].name[0])
            str_copy_bounded(pt.nodes[i].name, msg_format(text_node_name, i), sizeof pt.nodes[i].name);
}

// ---- groups ----

// Depth at most 149: a node is visited once, and every step down visits a new node.
static void group_visit(int i, void (*action)(int, void *), void *context) {
    // The range test ends the walk at a link end of -1 or beyond the used nodes; the flag test
    // ends it at cycles.
    if (i < 0 || i >= pt.node_count || (pt.nodes[i].flags & pano_flag_visited))
        return;
    // Marked before any link is followed, otherwise two linked nodes would call each other without
    // end. With links 0-1, 1-2 and 2-0 the walk from 0 acts on 0, 1, 2.
    pt.nodes[i].flags |= pano_flag_visited;
    if (action)
        action(i, context);
    // Counts link ends, including those that lead to nodes already visited, which is how
    // link_counts_settle counts them.
    int followed = 0, wanted = pt.nodes[i].link_count;
    for (int k = 0; k < pt.link_count && followed < wanted; ++k) {
        const PanoramaLink &l = pt.links[k];
        if (l.node_a == i) {
            group_visit(l.node_b, action, context);
            ++followed;
        }
        // Not an else: a link from a node to itself uses up two ends. The limit is tested again
        // because the first end may have reached it.
        if (followed < wanted && l.node_b == i) {
            group_visit(l.node_a, action, context);
            ++followed;
        }
    }
}

void pano_group_walk(int start, void (*action)(int node, void *context), void *context) {
    // Clearing here makes each walk independent, but the group stays marked on return. An action
    // must not start another walk, which would wipe the marks this one depends on.
    pano_nodes_clear_visited();
    group_visit(start, action, context);
}

// ---- the repair of loaded tables ----

static bool finite_all(const double *v, int n) {
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(v[k]))
            return false;
    return true;
}

// Replaces the n values at v by those at fallback when one is not finite; 1 when it did.
static int finite_or(double *v, const double *fallback, int n) {
    if (finite_all(v, n))
        return 0;
    // The values are replaced as a group: one NaN coordinate resets the whole position to the
    // default.
    std::memcpy(v, fallback, sizeof(double) * (std::size_t)n);
    return 1;
}

static int clamp_value(double *v, double low, double high) {
    // Needs a number that is not NaN, since a NaN fails each comparison and would be kept yet
    // reported as a change; region_settle runs finite_or first for this reason.
    double c = *v < low ? low : (*v > high ? high : *v);
    if (c == *v)
        return 0;
    *v = c;
    return 1;
}

static int node_values_settle(PanoramaNode *n, const PanoramaNode &d) {
    return finite_or(n->position, d.position, 3) + finite_or(n->direction, d.direction, 3) +
           finite_or(&n->fov, &d.fov, 1) + finite_or(&n->zoom, &d.zoom, 1) + finite_or(&n->offset, &d.offset, 1);
}

static int region_settle(double (*region)[2], const double (*fallback)[2]) {
    // Treats the four corners as eight consecutive numbers. Each one clamped afterwards counts
    // separately: a corner (2.0, 1.5) becomes (1.553, 1) and adds two repairs.
    int repairs = finite_or(&region[0][0], &fallback[0][0], 8);
    for (int c = 0; c < 4; ++c)
        repairs += clamp_value(&region[c][0], -region_angle_limit, region_angle_limit) +
                   clamp_value(&region[c][1], -1, 1);
    return repairs;
}

static int link_values_settle(PanoramaLink *l, const PanoramaLink &d) {
    return finite_or(l->arrival_a, d.arrival_a, 3) + finite_or(l->arrival_b, d.arrival_b, 3) +
           finite_or(&l->zoom_a, &d.zoom_a, 1) + finite_or(&l->zoom_b, &d.zoom_b, 1) +
           finite_or(&l->offset_a, &d.offset_a, 1) + finite_or(&l->offset_b, &d.offset_b, 1) +
           finite_or(l->target_a, d.target_a, 2) + finite_or(l->target_b, d.target_b, 2) +
           region_settle(l->region_a, d.region_a) + region_settle(l->region_b, d.region_b);
}

// Makes each stored count equal to the link ends found in the table, two for a link joining a node
// to itself. Ends outside the used nodes belong to no count.
static int link_counts_settle() {
    int repairs = 0;
    for (int i = 0; i < pt.node_count; ++i) {
        int count = 0;
        for (int k = 0; k < pt.link_count; ++k)
            count += (pt.links[k].node_a == i) + (pt.links[k].node_b == i);
        if (pt.nodes[i].link_count != count) {
            pt.nodes[i].link_count = count;
            ++repairs;
        }
    }
    return repairs;
}

// The nodes of one group in walk order.
struct GroupNodes {
    int node[pano_node_slots];
    int size;
};

static void group_collect(int i, void *context) {
    auto *g = static_cast<GroupNodes *>(context);
    // Cannot overflow, because a walk acts on a node once and there are fewer nodes than slots.
    g->node[g->size++] = i;
}

static int flags_set(PanoramaNode *n, std::int32_t flags) {
    if (n->flags == flags)
        return 0;
    n->flags = flags;
    return 1;
}

// The first entry node met keeps the flag (the first node of the walk takes it when none has
// it), the others lose it, and every node takes the entry node's mark.
static int group_settle(const GroupNodes &g, std::int32_t *mark) {
    // Example: walk order 4, 7, 9 with flags 0x02, 0x20 and 0x22. Node 7 is the first entry and is
    // unmarked, so 4 and 9 both become 0 and 7 is unchanged: two repairs.
    int entry = g.node[0];
    for (int k = 0; k < g.size; ++k)
        if (pt.nodes[g.node[k]].flags & pano_flag_entry) {
            entry = g.node[k];
            break;
        }
    *mark = pt.nodes[entry].flags & pano_flag_marked;
    int repairs = 0;
    for (int k = 0; k < g.size; ++k) {
        PanoramaNode &n = pt.nodes[g.node[k]];
        // The other bits, such as current, pass through unchanged.
        std::int32_t wanted = (n.flags & ~(pano_flag_entry | pano_flag_marked)) | *mark;
        if (g.node[k] == entry)
            wanted |= pano_flag_entry;
        repairs += flags_set(&n, wanted);
    }
    return repairs;
}

static void group_of(int start, GroupNodes *g) {
    // The collector only appends, so the size must be zero before the walk.
    g->size = 0;
    pano_group_walk(start, group_collect, g);
    pano_nodes_clear_visited();
}

static int groups_settle() {
    int repairs = 0;
    // Grouping is remembered here because group_of clears the visited flags after each walk.
    bool any_marked = false, grouped[pano_node_slots] = {};
    GroupNodes g;
    for (int i = 0; i < pt.node_count; ++i) {
        if (grouped[i])
            continue;
        group_of(i, &g);
        for (int k = 0; k < g.size; ++k)
            grouped[g.node[k]] = true;
        std::int32_t mark = 0;
        repairs += group_settle(g, &mark);
        any_marked = any_marked || mark;
    }
    // Guarantees that a table with nodes has a marked group: when none is, the group of node 0
    // takes the mark.
    if (!any_marked && pt.node_count > 0) {
        group_of(0, &g);
        for (int k = 0; k < g.size; ++k)
            repairs += flags_set(&pt.nodes[g.node[k]], pt.nodes[g.node[k]].flags | pano_flag_marked);
    }
    return repairs;
}

static int current_settle() {
    int repairs = 0;
    bool seen = false;
    for (int i = 0; i < pt.node_count; ++i) {
        if (!(pt.nodes[i].flags & pano_flag_current))
            continue;
        // The first current node in table order keeps the flag; having none is accepted and not
        // repaired.
        if (seen) {
            pt.nodes[i].flags &= ~pano_flag_current;
            ++repairs;
        }
        seen = true;
    }
    return repairs;
}

// The walks of the repair leave the visited marks as the document gave them.
int pano_tables_settle() {
    // Saved for all slots, since the walks clear the flag on all of them.
    std::int32_t visited[pano_node_slots];
    for (int i = 0; i < pano_node_slots; ++i)
        visited[i] = pt.nodes[i].flags & pano_flag_visited;
    PanoramaNode node = pano_node_default();
    PanoramaLink link = pano_link_default();
    // Must come before groups_settle: with a count too low the walk would stop early and split one
    // group in two, each part receiving its own entry node.
    int repairs = link_counts_settle();
    for (int i = 0; i < pt.node_count; ++i)
        repairs += node_values_settle(&pt.nodes[i], node);
    for (int k = 0; k < pt.link_count; ++k)
        repairs += link_values_settle(&pt.links[k], link);
    repairs += groups_settle();
    repairs += current_settle();
    // Putting the visited flags back is not counted as a repair.
    for (int i = 0; i < pano_node_slots; ++i)
        pt.nodes[i].flags = (pt.nodes[i].flags & ~pano_flag_visited) | visited[i];
    if (repairs)
        error_log_printf("panoramas: %d repairs to the nodes and links of the document", repairs);
    return repairs;
}

// ---- settings ----

void pano_render_settings_reset() {
    PanoRenderSettings &s = pano_render_settings;
    // Sets all fields to zero first, so the lines below name only those with another default.
    s = PanoRenderSettings{};
    s.kind = 2;
    s.folder_volume = dirs_folders.default_output.volume;
    str_copy_bounded(s.folder, dirs_folders.default_output.path, sizeof s.folder);
    s.output_type = 8;
    s.antialiasing = 2;
    s.width = 320;
    s.height = 240;
    s.ray_tracing = s.transparency = 1;
    s.refraction_depth = 6;
    s.reflection_depth = 1;
    s.spatial_quality = 512;
    s.resolution = 1;
    pano_driver_state_reset();
}
