// Panorama nodes and links (see pano_table.h). State: both tables, their counts and the render
// settings.
#include "animation/pano_table.h"

#include <cmath>
#include <cstring>
#include <string>

#include "app/status.h"
#include "core/dirs.h"
#include "core/msg.h"

constexpr int error_too_many_nodes = 128; // block 3

static PanoramaNode pano_nodes[pano_node_slots];
static PanoramaLink pano_links[pano_link_slots];
static int pano_node_count, pano_link_count;
PanoRenderSettings pano_render_settings;

PanoramaNode *pano_nodes_get(int *count) {
    if (count)
        *count = pano_node_count;
    return pano_nodes;
}

PanoramaLink *pano_links_get(int *count) {
    if (count)
        *count = pano_link_count;
    return pano_links;
}

int pano_node_add(const PanoramaNode *node) {
    if (!node)
        return 0;
    if (pano_node_count >= pano_node_max) {
        msg_format_error(error_too_many_nodes);
        status_show_pending(1, 1, 1);
        return pano_node_count;
    }
    pano_nodes[pano_node_count] = *node;
    return ++pano_node_count;
}

int pano_link_add(const PanoramaLink *link) {
    if (!link)
        return 0;
    if (pano_link_count >= pano_link_max)
        return pano_link_count;
    pano_links[pano_link_count] = *link;
    return ++pano_link_count;
}

static double node_fov() {
    int w = pano_render_settings.width, h = pano_render_settings.height;
    if (w <= h || h <= 0)
        return 87;
    return 2 * std::atan(std::tan(43.5 * M_PI / 180) * w / h) * 180 / M_PI;
}

PanoramaNode pano_node_default() {
    PanoramaNode n{};
    n.flags = 0x22;
    n.position[0] = n.position[1] = n.position[2] = 200;
    n.fov = node_fov();
    n.zoom = 0.6;
    return n;
}

PanoramaLink pano_link_default() {
    PanoramaLink l{};
    l.node_a = l.node_b = -1;
    l.zoom_a = l.zoom_b = 0.6;
    return l;
}

void pano_reset() {
    for (PanoramaNode &n : pano_nodes)
        n = pano_node_default();
    for (PanoramaLink &l : pano_links)
        l = pano_link_default();
    pano_node_count = pano_link_count = 0;
}

void pano_name_nodes() {}

void pano_render_settings_reset() {
    PanoRenderSettings &s = pano_render_settings;
    s = PanoRenderSettings{};
    s.kind = 2;
    std::string app = dirs_app_folder();
    std::strncpy(s.folder, app.c_str(), sizeof s.folder - 1);
    s.output_type = 8;
    s.antialiasing = 2;
    s.width = 320;
    s.height = 240;
    s.ray_tracing = s.transparency = 1;
    s.refraction_depth = 6;
    s.reflection_depth = 1;
    s.spatial_quality = 512;
    s.resolution = 1;
}
