// Test support: puts the panorama editor's state into a given edit mode without opening the
// panel, for the quick view's overlay and handle tests and the quick view's benchmark: a node
// with the zoom and offset (mode 2), or two nodes and a link whose region at node 0 holds the
// given preview pixels (mode 4).
#pragma once

#include "animation/panorama.h"
#include "animation/pano_table.h"

// Mode 2 on node 0 with zoom a and offset b.
inline void pano_edit_test_frame(double a, double b) {
    int count = 0;
    pano_nodes_get(&count);
    if (count == 0) {
        PanoramaNode n = pano_node_default();
        pano_node_init_defaults(&n);
        pano_node_add(&n);
    }
    PanoramaNode *nodes = pano_nodes_get(nullptr);
    nodes[0].fov = pano_node_fov();
    nodes[0].zoom = a, nodes[0].offset = b;
    PanoEditState *e = pano_edit_state();
    e->current_node = 0, e->node = &nodes[0], e->link = nullptr, e->mode = 2;
}

// Mode 4 on link 0 at node 0, its region the corners (x, y four times) in preview pixels.
inline void pano_edit_test_region(const int *corners) {
    pano_edit_test_frame(1, 0);
    int links = 0;
    PanoramaLink *l = pano_links_get(&links);
    if (links == 0) {
        int count = 0;
        pano_nodes_get(&count);
        if (count < 2) {
            PanoramaNode n = pano_nodes_get(nullptr)[0];
            n.position[0] += 400;
            pano_node_add(&n);
        }
        PanoramaLink link = pano_link_default();
        link.node_a = 0, link.node_b = 1;
        pano_link_add(&link);
    }
    PanoEditState *e = pano_edit_state();
    e->link = &l[0];
    e->mode = 4;
    pano_region_from_pixels(corners);
}

// The corners of that region in preview pixels.
inline void pano_edit_test_region_pixels(int *corners) { pano_region_to_pixels(corners); }
inline double pano_edit_test_zoom() { return pano_nodes_get(nullptr)[0].zoom; }
inline double pano_edit_test_offset() { return pano_nodes_get(nullptr)[0].offset; }
// No edit mode, empty tables.
inline void pano_edit_test_clear() { pano_reset(); }
