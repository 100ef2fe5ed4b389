// The geometry store of the scene root: the records of its four paged arrays (vertices, faces,
// vertex face-list blocks, smoothing edges), the arithmetic between references and the dense
// record numbers that other subsystems use, iterators, the creation and registration of faces,
// the smoothing edges, the scene bounding box and the ray engine's two face callbacks. State: the
// globals scene_bounds, material_edge_counts and edge_total. Everything works on the global
// scene_root. Callers: the document storage and scene build, plug-in import, billboards, the
// renderer, the preview and the quick views.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/box.h"
#include "core/paged_array.h"

// Bytes 24-59 of a vertex have this layout and are the first block of its face list.
struct FaceListBlock {
    PagedRef faces[8]; // a free slot holds none
    PagedRef next_block;
};

struct SceneVertex {
    double position[3];
    FaceListBlock first_faces;
    std::uint32_t unused;
};

// Flag bits of a face.
constexpr std::uint8_t face_flag_axis_mask = 0x03; // dominant axis of the normal: 0 x, 1 y, 2 z
constexpr std::uint8_t face_flag_smoothed = 0x04;

struct SceneFace {
    std::uint8_t flags;
    std::uint8_t unused;
    std::uint16_t material;
    PagedRef vertices[3]; // A, B, C in winding order
    float normal[3];
    float plane;      // normal · A
    float major_area; // component of the unnormalised normal on the dominant axis
    float angle0;     // arcsine of the sine of the angle at A
    float angle1;     // arcsine of the sine of the angle between A→B and B→C
};

struct SceneEdge {
    PagedRef lower;  // vertex with the lower number
    PagedRef higher; // vertex with the higher number
    PagedRef face;   // first face in array order that has this edge
};

constexpr int scene_vertex_bytes = 64;
constexpr int face_list_block_bytes = 36;
constexpr int scene_face_bytes = 44;
constexpr int scene_edge_bytes = 12;
constexpr int vertices_per_page = 1024;
constexpr int face_list_blocks_per_page = 1820;
constexpr int faces_per_page = 1489; // the last 20 bytes of a page hold no face
constexpr int edges_per_page = 5461;

static_assert(sizeof(SceneVertex) == scene_vertex_bytes);
static_assert(offsetof(SceneVertex, first_faces) == 24);
static_assert(offsetof(SceneVertex, first_faces.next_block) == 56);
static_assert(sizeof(FaceListBlock) == face_list_block_bytes);
static_assert(offsetof(FaceListBlock, next_block) == 32);
static_assert(sizeof(SceneFace) == scene_face_bytes);
static_assert(offsetof(SceneFace, material) == 2);
static_assert(offsetof(SceneFace, vertices) == 4);
static_assert(offsetof(SceneFace, normal) == 16);
static_assert(offsetof(SceneFace, plane) == 28);
static_assert(offsetof(SceneFace, major_area) == 32);
static_assert(offsetof(SceneFace, angle0) == 36);
static_assert(offsetof(SceneFace, angle1) == 40);
static_assert(sizeof(SceneEdge) == scene_edge_bytes);
static_assert(paged_records_per_page(scene_vertex_bytes) == vertices_per_page);
static_assert(paged_records_per_page(face_list_block_bytes) == face_list_blocks_per_page);
static_assert(paged_records_per_page(scene_face_bytes) == faces_per_page);
static_assert(paged_records_per_page(scene_edge_bytes) == edges_per_page);

// Bounds of every accepted coordinate; the bounds themselves are accepted.
constexpr double scene_coordinate_limit = 1e12;

// The union of the material boxes (xmin, xmax, ymin, ymax, zmin, zmax).
extern Box3d scene_bounds;
// One count per material of its smoothing edges; the edges of material m follow those of
// materials 0 .. m-1 in the edge array. edge_total is their sum.
extern std::int32_t *material_edge_counts;
extern std::int32_t edge_total;

// References and numbers. A reference is none when its page half is 0xFFFF; -1 and none map to
// each other.
int scene_face_index_of(PagedRef ref);
int scene_vertex_index_of(PagedRef ref);
int scene_edge_index_of(PagedRef ref);
PagedRef face_ref_from_index(int n);
PagedRef scene_vertex_ref_of(int n);
PagedRef scene_edge_ref_of(int n);
int scene_ref_page(PagedRef ref);
int scene_ref_offset(PagedRef ref);
// The array's cached cursor set to record n, with no bounds check.
PagedCursor scene_vertex_at(int n);
PagedCursor scene_edge_at(int n);

// Cursors: thin forms of the paged-array operations.
inline void paged_cursor_clear(PagedCursor *cursor) { *cursor = paged_cursor_empty; }
inline PagedCursor paged_cursor_make(PagedArray *array, PagedRef ref) { return paged_array_resolve(array, ref); }
inline void paged_cursor_assign_ref(PagedCursor *cursor, PagedArray *array, PagedRef ref) {
    *cursor = paged_array_resolve(array, ref);
}
inline unsigned char *paged_cursor_address(const PagedCursor *cursor) { return cursor->address; }
inline void paged_cursor_init(PagedCursor *cursor, SwapPage *page, unsigned char *address) {
    cursor->page = page;
    cursor->address = address;
}
inline SwapPage *paged_cursor_from_ref(PagedCursor *cursor, PagedArray *array, PagedRef ref) {
    *cursor = paged_array_resolve(array, ref);
    return cursor->page;
}
inline PagedCursor paged_cursor_set_ref(PagedCursor *cursor, PagedArray *array, PagedRef ref) {
    *cursor = paged_array_resolve(array, ref);
    return *cursor;
}
inline void paged_ref_init_none(PagedRef *ref) { paged_ref_init_none2(ref); }

// Iterators: {page, current record} from a start cursor. They step through a page to its used
// end, then on to offset 0 of the next page, and end at the empty cursor after the last
// record. They carry no count.
using PagedIter = PagedCursor;
inline void paged_iter_init(PagedIter *iter, PagedCursor start) { *iter = start; }
void scene_face_iter_init(PagedIter *iter, PagedCursor start);
void scene_vertex_iter_init(PagedIter *iter, PagedCursor start);
void scene_edge_iter_init(PagedIter *iter, PagedCursor start);
SceneFace *scene_face_iter_get(const PagedIter *iter); // null at the end
SceneEdge *scene_edge_iter_get(const PagedIter *iter);
void scene_face_iter_next(PagedIter *iter);
void scene_vertex_iter_next(PagedIter *iter);
void scene_edge_iter_next(PagedIter *iter);

// Appends a vertex with eight free face slots and no next block; none when the vertex array is
// full. Only the scene's own roads (document storage, import welding) add vertices.
PagedRef scene_vertex_append(const double position[3]);

// The document road: appends a face (flags 4 when smooth, else 0) with its unit normal and
// plane, neither counted nor linked. -1 for a coordinate outside ±1e12 or not finite, a
// degenerate triangle (|N|² below 1e-12), a reference that names no vertex, or a full array.
PagedRef scene_face_create(const PagedRef vertices[3], std::uint16_t material, bool smooth);
// Counts a created face in its material, grows the material's box, settles the smoothed bit,
// computes the shape data and links the face into the face lists of its three vertices.
void scene_face_register(PagedRef face);
void vertex_add_face(PagedRef face, PagedRef vertex);
void material_box_extend(int material, const double position[3]);
// The plug-in road's plane: refuses bad coordinates and an exactly zero |N|².
bool point_valid_1e12(const double a[3], const double b[3], const double c[3], float normal_out[3],
                      float *plane_out);
// The plug-in road: a face with registration, but the material box is left alone.
PagedRef scene_face_add(int material, const PagedRef vertices[3], const double *const positions[3], bool smooth);
// A triangle by vertex numbers (plug-in import, billboards); the material box grows only when
// the face was added. -1 when refused, also for a vertex number that names no vertex.
PagedRef scene_add_triangle(int material, int v0, int v1, int v2, bool smooth);

// ---- Billboard geometry: removal and a moved face ----
// Removes vertex record v (or face record f): every later record is copied one place down,
// across page boundaries, and the last is cleared and dropped. References held elsewhere are
// not renumbered; the billboard manager, the only caller, shifts its own. A removed face lowers
// its material's face count. False for a number that names no record.
bool scene_vertex_remove(int v);
bool scene_face_remove(int f);
// The unit normal, plane constant and shape data of a face from its current vertex positions;
// false, with the face unchanged, when a coordinate lies outside +-1e12 or the area is zero (the
// rule of point_valid_1e12).
bool face_compute_normal(int face);

// Rebuilds the edge array, material_edge_counts and edge_total.
void smoothing_build_edges();
// Recomputes scene_bounds and settles unset smoothing cosines.
void scene_bounds_update();

// The ray engine's triangle and visibility callbacks over the scene root's faces.
void scene_face_triangle_cb(int face_index, void *scene, double *p0, double *p1, double *p2);
int scene_face_visible_cb(int face_index, void *scene);
inline void face_corners_callback(int face_index, void *scene, double *p0, double *p1, double *p2) {
    scene_face_triangle_cb(face_index, scene, p0, p1, p2);
}
inline int face_active_callback(int face_index, void *scene) { return scene_face_visible_cb(face_index, scene); }
