// Panorama nodes and links: the two fixed tables with their counts, and the panorama render
// settings. Least real so far: the records, the add operations, the reset and the settings with
// its reset; no editor, undo copies or render. State (pano_table.cpp): both tables, their counts
// and the settings. Called by the document roads and, later, the panorama editor.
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
// Both tables filled with the default records and both counts 0.
void pano_reset();
// Names the empty node slots. Least real: names nothing until the panorama editor's names exist.
void pano_name_nodes();
PanoramaNode pano_node_default();
PanoramaLink pano_link_default();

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
void pano_render_settings_reset();
