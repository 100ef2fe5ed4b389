// Panorama nodes and links: the two fixed tables with their counts and undo copies, the default
// records, the conversions between a node and a camera, the depth-first group walk that the
// render, the editor and the exports share, the repair of tables read from a document, and the
// panorama render settings. State (pano_table.cpp): both tables and their undo copies with their
// counts, the panorama editor's indexes and pointers, the create list's count and the settings.
// Called by the document roads, the panorama render, the panorama editor and the exports.
#pragma once

#include <cstdint>

struct PanoramaNode {
    std::int32_t flags; // 0x01 current, 0x02 marked, 0x20 group entry, 0x40 visited
    char name[28];
    double position[3];
    double direction[3];
    double fov;
    double zoom;
    double offset;
    std::int32_t link_count;
};

struct PanoramaLink {
    std::int32_t flags;
    std::int32_t node_a, node_b;
    double arrival_a[3], arrival_b[3];
    double zoom_a, zoom_b;
    double offset_a, offset_b;
    double target_a[2];
    double region_a[4][2]; // corners: angle, height
    double target_b[2];
    double region_b[4][2];
};

constexpr int pano_node_slots = 150, pano_node_max = 149;
constexpr int pano_link_slots = 255, pano_link_max = 254;

PanoramaNode *pano_nodes_get(int *count);
PanoramaLink *pano_links_get(int *count);
// Appends a copy; refused with error text 128 in the status line when 149 nodes exist. The count.
int pano_node_add(const PanoramaNode *node);
// Appends a copy with its node numbers unchanged; refused when 254 links exist. The count.
int pano_link_add(const PanoramaLink *link);
// Every slot of both tables and of both undo copies the default record, all four counts 0, the
// editing indexes -1 and the editing pointers null.
void pano_reset();
// Names the empty node slots. Least real: names nothing until the panorama editor's names exist.
void pano_name_nodes();
PanoramaNode pano_node_default();
PanoramaLink pano_link_default();

// ---- undo copies and the editor's state (the panorama editor owns the rules) ----
PanoramaNode *pano_nodes_undo_get(int *count);
PanoramaLink *pano_links_undo_get(int *count);
void pano_undo_counts_set(int nodes, int links);
// The counts of the live tables (the editor's undo exchange and node removal), held to 0..149
// and 0..254.
void pano_table_counts_set(int nodes, int links);
struct CameraRecord;
struct PanoEditState {
    int current_node;      // index, -1 none
    int mode;              // editing mode, -1 none
    int undo_current_node; // the undo copies of the two
    int undo_mode;
    PanoramaNode *node;    // the current node record, null none
    PanoramaLink *link;    // the current link record, null none
    void *node_list;       // the node list window, null while closed
};
PanoEditState *pano_edit_state();

// ---- nodes and cameras ----
// The horizontal field of view of a viewer window of the settings' size whose vertical field
// of view is 87 degrees.
double pano_node_fov();
// fov, zoom 0.6, offset 0, no links, flags 0x22; name, position and direction are kept.
void pano_node_init_defaults(PanoramaNode *node);
// A node at the camera's eye looking along the horizontal part of its view, (1, 0, 0) for a
// vertical view.
void pano_node_from_camera(const CameraRecord *record, PanoramaNode *node);
// The view camera for rendering the node (eye, target one unit along the horizontal direction,
// up +Y, the node's field of view recomputed from the settings).
void pano_camera_from_node(PanoramaNode *node);
// A camera record of the node: modes 0 to 2 the node's direction, 3 the link's arrival direction
// at this node's end, 4 toward the link's target at this node's end; distance to the target.
void pano_camera_record_from_node(const PanoramaNode *node, const PanoramaLink *link, int mode,
                                  CameraRecord *record, double distance);
// Index of the link record in the table, -1 when it is not one of the used slots.
int pano_link_index(const PanoramaLink *link);
void pano_nodes_clear_visited();
// Names every empty slot (all 150) from message 358 with its index; counts the create list.
void pano_name_nodes();
// The number of texts of the editor's create list, counted by pano_name_nodes.
int pano_create_list_count();

// ---- groups ----
constexpr std::int32_t pano_flag_current = 0x01, pano_flag_marked = 0x02, pano_flag_entry = 0x20,
                       pano_flag_visited = 0x40;
// Visits the group of node start depth first: flag 0x40 is cleared on every node, then each
// node of the group is marked and acted on once, its links followed in table order up to its
// link count. The visiting order is the group's numbering.
void pano_group_walk(int start, void (*action)(int node, void *context), void *context);
// Repairs tables read from a document (link counts, values that are not finite, regions out of
// range, one entry and one mark per group, one current node). The number of repairs; an error
// log line when it is not 0.
int pano_tables_settle();

struct PanoRenderSettings {
    std::int32_t kind;
    char name[256];
    std::int32_t folder_volume;
    char folder[256];
    std::int32_t output_type;
    std::int32_t antialiasing;
    std::int32_t width, height; // the viewer window
    std::int32_t ray_tracing, transparency, shadows, alpha;
    std::int32_t render_all;
    std::int32_t refraction_depth, reflection_depth;
    std::int32_t codec;
    std::int32_t spatial_quality;
    std::int32_t depth;
    std::int32_t resolution; // 0..2
};
extern PanoRenderSettings pano_render_settings;
// The defaults, with the output folder the default output folder; also clears the render
// driver's names and resume state.
void pano_render_settings_reset();
