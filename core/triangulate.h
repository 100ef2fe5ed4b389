// Polygon triangulation: cuts a polygon with holes (from the document storage and the import
// plug-ins, so from files) into triangles in the plane of its dominant projection. It always takes
// the leftmost vertex and cuts off the ear there when no other vertex lies inside; otherwise it
// joins that vertex to the leftmost vertex inside the ear, which bridges a hole into the outline
// or splits the outline in two. Holes that touch the outline and edges that run along each other
// are tolerated. No module state.
//
// The triangulation consumes its input: every index list is freed with mem_free, the lists it
// makes while merging and splitting come from mem_alloc, and the contour count ends at 0.
#pragma once

// A contour: count vertex indices into the vertex table, the list from mem_alloc. Contour 0 is
// the outline, the others are holes.
struct PolyContour {
    int count;
    int *indices;
};

// Triangles that a well-formed polygon gives: all vertices + 2 x contours - 4 (never negative).
int poly_triangle_count(int contour_count, const PolyContour *contours);

// Writes at most capacity triangles (three vertex indices each) to output and returns how many it
// wrote. vertices holds vertex_count points of three doubles; a contour with an index outside the
// table, a negative count or a missing list gives no triangles. Self-intersecting input can ask
// for more triangles than poly_triangle_count: the work then stops at the capacity.
int poly_triangulate(int *contour_count, PolyContour *contours, const double *vertices, int vertex_count,
                     int *output, int capacity);

// The Newell normal of a contour, summed as written for the projection and the hole test: it
// points against the right-hand normal of the contour's winding (its length is twice the area).
void poly_newell_normal(const PolyContour &contour, const double *vertices, double normal[3]);

// Drops every vertex collinear with its neighbours in the (u, v) projection (u and v are
// coordinate numbers 0 to 2); after a drop the walk steps back one vertex.
void poly_remove_collinear(PolyContour *contour, const double *vertices, int u, int v);

// Joins into the outline every hole with a vertex lying on an outline edge (within 0.001).
void poly_merge_touching_holes(int *contour_count, PolyContour *contours, const double *vertices, int u,
                               int v);

// The cutting of contour 0 into at most capacity triangles; the holes may be bridged into it and
// are then removed from the list. Contour 0 is left with what remains of its list (fewer than
// three vertices once the work is done), for the caller to free. Indices must be valid.
int poly_triangulate_outline(int *contour_count, PolyContour *contours, const double *vertices, int u, int v,
                             int *output, int capacity);

// Whether vertex `position` of contour `contour_index` lies in the ear (P, I, N); P, I and N are
// positions in contour 0.
bool poly_point_in_ear(int contour_index, int position, int P, int I, int N, int u, int v,
                       const PolyContour *contours, const double *vertices);

// 1 when the edge from vertex `position` of contour `contour_index` to its successor lies on the
// edge P-I of the outline, 2 when it lies on N-I, else 0. I is a position in contour 0, P and N
// its neighbours there.
int poly_edge_overlap(const PolyContour *contours, int I, int contour_index, int position,
                      const double *vertices, int u, int v);
