// Hot-spot regions of panorama links in picture coordinates: the four corners of the region at
// one end of a link (angle, height as the editor stores them) become camera-space points of the
// node's panorama camera, turned toward the link's target, and are projected with the mapping of
// the cylindrical projection (pano_projection.h) onto the lines (u) and pixels (w) of a picture
// of P pixels by L lines. The VRML world (its scripts' bounds) and the QuickTime VR node info use
// the bounds; the movie's masks draw the same projected corners.
// State: none. Callers: pano_vrml.cpp, pano_qtvr.cpp, tests. User-interface thread.
#pragma once

struct PanoramaNode;
struct PanoramaLink;
struct PanoPolygon;

// The region of a link end as projected. Without the seam flag u runs from u_min to u_max. With
// it the region wraps across the seam behind the node: it covers u >= u_min (the part on the
// high side, just below L) and u <= u_max (the part on the low side, just above 0), so u_min is
// then above u_max.
struct PanoHotspotBounds {
    double u_min, u_max;
    double w_min, w_max;
    int seam;
};

// The turn (radians) that brings a region centred on the node's direction onto the direction of
// the target at this end: angle(target - position) - angle(node direction), 0 for a target on
// the node itself. end_a tells which end of the link is at the node.
double pano_hotspot_turn(const PanoramaNode *node, const PanoramaLink *link, int end_a);

// The region's corners at the node's end as a camera-space polygon (view type 2 axes).
void pano_hotspot_polygon(const PanoramaNode *node, const PanoramaLink *link, int end_a, PanoPolygon *out);

// The bounds of the region at the node's end of the link in a picture of pixels by lines.
// node_index says which end is the node's (node_a when equal). 0 for a link that does not touch
// the node, 1 otherwise.
int pano_hotspot_bounds(const PanoramaLink *link, const PanoramaNode *node, int node_index, int pixels,
                        int lines, PanoHotspotBounds *out);

// ---- the hot-spot masks of the QuickTime VR movie ----
// Projects the region of every link end at the node (at most its link count, in link-table
// order) into edges of picture lines; the region of the j-th such link is drawn with byte j.
// 0 when memory is short. The polygons stay until pano_hotspots_free.
int pano_hotspots_build(const PanoramaNode *node, int node_index, int pixels, int lines);
void pano_hotspots_free();
// Draws lines first to last into rows of row_bytes (row r = line first + r): each row cleared,
// then every polygon's pixels between its edges filled with its number.
void pano_hotspot_mask_rows(unsigned char *buffer, int row_bytes, int first_line, int last_line);
// The links of a node in link-table order, at most its link count: their indexes in out (room
// for pano_link_slots), the count returned.
int pano_node_links(const PanoramaNode *node, int node_index, int *out);
