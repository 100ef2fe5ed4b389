// The import host's geometry (see import_geometry.h). The scratch buffers only grow during an
// import; the weld table chains equal points by an exact comparison. Its chain index mixes the
// 24 bytes of the converted point (a plain sum of their words puts whole-number coordinates into
// a few chains) and the table doubles when it holds twice as many points as heads; neither
// changes which points merge or the order in which vertices are appended.
#include "scene/import_geometry.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/memory.h"
#include "core/paged_array.h"
#include "core/pages.h"
#include "core/rand15.h"
#include "core/triangulate.h"
#include "materials/colour_space.h"
#include "materials/material_table.h"
#include "plugins/plug_abi.h"
#include "render/camera.h"
#include "scene/geometry.h"
#include "scene/import_host.h"
#include "scene/import_materials.h"
#include "scene/scene_document.h"

namespace {

// This is pi/180 rounded up at its last digit, and the torus and revolution_read rely on that: 360
// times it gives 6.28318548, just above full_turn, so a 360 degree span passes the strict "greater
// than" tests for a closed turn. The exact quotient would not exceed full_turn.
constexpr double degrees_to_radians = 0.017453293;
constexpr double full_turn = 6.283184307179586;
constexpr double pi = 3.14159265358979323846;

// One weld chain record in the "TmpPlug" pool: the scene vertex and the next record of the chain.
struct WeldRecord {
    PagedRef vertex;
    PagedRef next;
};
static_assert(sizeof(WeldRecord) == 8);
// The record counts in geometry.h imply pages of 65536 bytes, which makes 8192 weld records of 8
// bytes a page.
constexpr int weld_records_per_page = paged_records_per_page(sizeof(WeldRecord));

// The scratch state of one import. import_geometry_begin and import_geometry_end replace it as a
// whole, after weld_close, because the pool is a raw pointer that an assignment would not release.
struct GeometryState {
    bool open = false;
    // Scratch buffers with the growth rules of the import: vertices n + 50, indices n + 100,
    // materials n + 20, triangulation 3n + 50 ints.
    std::vector<double> vertices; // three doubles a vertex
    // The buffers are reused from mesh to mesh and stay longer than their contents; the counts in
    // MeshBuilder tell how much of them is valid.
    std::vector<int> indices;
    // One entry a triangle; -1 leaves the triangle with the current material.
    std::vector<int> materials;
    std::vector<int> triangulation;
    std::vector<unsigned char> smooth_bytes;
    // One flag a face of a polyhedron, not a triangle. The flags stay in force for later polyhedra
    // until the next smoothing command or the end of the import.
    std::vector<unsigned char> face_smooth_flags; // 'plsm'
    bool have_face_flags = false;
    // The size must stay a power of two, because the hash is cut down to a head by masking with
    // size - 1.
    std::vector<PagedRef> heads; // weld chain heads
    CFicSwap *pool = nullptr;    // "TmpPlug"
    PagedArraySized chain{};     // WeldRecord
    bool chain_made = false;
    bool short_flags_reported = false;
    std::uint32_t code = 0; // the command being built, for its refusal lines
};

GeometryState geo;

// Makes room for n elements and never shrinks. The buffer of 150 vertex doubles becomes 303 long
// when the 51st vertex asks for 153. A resize may move the storage, so take pointers into the
// buffer after the call.
template <class T> void grow(std::vector<T> &v, std::size_t n, std::size_t spare) {
    if (v.size() < n)
        v.resize(n + spare);
}

bool finite3(const double *p) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// Turns a point of the plug into scene axes. Point (1, 2, 3) becomes (3, -1, 2) in mode 2 and (1,
// 3, 2) in the default mode. Each of the four mappings mirrors space (determinant -1), so a new
// mode has to mirror too, or its faces would turn the other way. out must not overlap p, which is
// still read after out[0] is written.
void convert_axes(const double p[3], double out[3]) {
    switch (import_state.axis_mode) {
    case 1:
        out[0] = p[0], out[1] = p[1], out[2] = -p[2];
        break;
    case 2:
        out[0] = p[2], out[1] = -p[0], out[2] = p[1];
        break;
    case 3:
        out[0] = p[1], out[1] = -p[0], out[2] = -p[2];
        break;
    default:
        out[0] = p[0], out[1] = p[2], out[2] = p[1];
        break;
    }
}

std::size_t point_hash(const double p[3]) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 3; ++i) {
        std::uint64_t w;
        // convert_axes negates coordinates and so turns 0 into -0. With their different bit
        // patterns, two points that weld by comparison would otherwise land in different chains
        // and never meet.
        double d = p[i] == 0 ? 0.0 : p[i]; // -0 and +0 compare equal
        std::memcpy(&w, &d, sizeof w);
        h ^= w + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xFF51AFD7ED558CCDull;
        // The caller keeps only the low bits, while whole-number coordinates differ mainly in the
        // high bits of a double. This shift folds the high half down into the bits that choose the
        // head.
        h ^= h >> 33;
    }
    return (std::size_t)h;
}

// Computes the reference of the i-th record from its number alone, which works because records are
// only appended, so they lie densely. With 8192 records a page, record 8193 is page 1, offset 8.
PagedRef weld_ref_of(int i) {
    return paged_ref_make(i / weld_records_per_page, (i % weld_records_per_page) * (int)sizeof(WeldRecord));
}

// The pointer leads into a swapped page. The callers therefore copy the record or resolve it again
// once they have touched another page, and do not keep the pointer.
WeldRecord *weld_record(PagedRef ref) {
    return reinterpret_cast<WeldRecord *>(paged_array_resolve(&geo.chain, ref).address);
}

const double *vertex_position(PagedRef ref) {
    return reinterpret_cast<const SceneVertex *>(paged_array_resolve(&scene_root->vertices, ref).address)
        ->position;
}

// Doubles the heads and links every record again; the chains keep their newest-first order.
void weld_rehash() {
    std::size_t size = geo.heads.size() * 2;
    // The old links need no saving: every record is reached by its number below, and its next
    // field is written anew.
    geo.heads.assign(size, paged_ref_none_value);
    // Going from the oldest record to the newest and linking each in at the front is what leaves
    // the newest first in its chain.
    for (int i = 0; i < geo.chain.count; ++i) {
        PagedRef ref = weld_ref_of(i);
        WeldRecord *r = weld_record(ref);
        // The records hold no hash, so it is computed again from the stored vertex, whose position
        // is the converted point that plug_weld_vertex hashed.
        std::size_t h = point_hash(vertex_position(r->vertex)) & (size - 1);
        // Reading the vertex position resolved a page of another array, so the record is resolved
        // again before it is written.
        r = weld_record(ref);
        r->next = geo.heads[h];
        geo.heads[h] = ref;
    }
}

// Starts with an empty table, so points weld only with points of this import and not with vertices
// the scene already had. chain_made is set last, so weld_close destroys the array only when it was
// really set up.
void weld_open() {
    geo.heads.assign(import_weld_heads_min, paged_ref_none_value);
    geo.pool = new CFicSwap(app_swapper, "TmpPlug");
    paged_array_init_sized(&geo.chain, geo.pool, (int)sizeof(WeldRecord));
    geo.chain_made = true;
}

// Can be called on a table that is not open, as import_geometry_begin does. The array goes before
// the pool that holds its pages. An exception ends in the error log, and the fields are reset in
// either case, so a second call does nothing.
void weld_close() noexcept {
    try {
        if (geo.chain_made)
            paged_array_destroy(&geo.chain);
        if (geo.pool) {
            geo.pool->close();
            delete geo.pool;
        }
    } catch (const std::exception &e) {
        error_log_append(e.what());
    }
    geo.chain_made = false;
    geo.pool = nullptr;
}

// Default material of the first geometry command that needs one (count k after the snapshot).
void default_material() {
    // Up to 384 materials the colour follows from the count, so the same scene gets the same
    // colour again; above that it is random.
    int k = materials_count();
    int c[3];
    if (k <= 384) {
        int m = k % 128;
        double lightness = m == 0 ? 0.5 : m == 1 ? 0.7 : 0.4;
        // Hue moves 30 degrees a material and comes round after 12; the integer division then
        // lowers the saturation one step. For k = 14 that is hue 60, saturation 0.936 and
        // lightness 0.4. The last step, m / 12 = 10, still leaves a saturation of about 0.36.
        double saturation = 1 - (m / 12) * 0.06363636363636363;
        double rgb[3];
        colour_hls_to_rgb((k % 12) * 30.0, lightness, saturation, &rgb[0], &rgb[1], &rgb[2]);
        for (int i = 0; i < 3; ++i)
            c[i] = (int)(rgb[i] * 255);
    } else {
        for (int &v : c)
            v = rand15() % 255;
    }
    plug_surface_record r{};
    for (int i = 0; i < 3; ++i) {
        // The clamp guards the narrowing to a byte: a colour component slightly outside 0..1 would
        // otherwise wrap round.
        r.diffuse[i] = (std::uint8_t)(c[i] < 0 ? 0 : c[i] > 255 ? 255 : c[i]);
        r.specular[i] = 160;
    }
    r.spec_exponent = 6.0;
    r.refraction_index = 2.0;
    r.sixth_exponent = 1.0;
    plug_simple_material(&r);
}

// ---- Checks --------------------------------------------------------------------------------------

bool count_ok(long long n) { return n >= 0 && n <= import_count_max; }

// A null array is accepted when its count is 0. The count comes in as long long so that a wider
// sum can be checked before it is narrowed.
template <class P> bool array_ok(long long n, const P *p) { return count_ok(n) && (n == 0 || p); }

// Reports the fault and hands back the marker that makes plug_add_mesh return at once, so a
// refused command adds no vertex, no face and no default material.
ImportMesh *refuse(std::uint32_t code, const char *fault) {
    import_refuse(code, fault);
    return IMPORT_MESH_INVALID;
}

// ---- Mesh assembly in the scratch buffers ----------------------------------------------------------

struct MeshBuilder {
    // Each builder starts at 0 and writes over the scratch buffers from their beginning, so only
    // one mesh can be under construction or in use at a time.
    int vertex_count = 0;
    int index_count = 0;
    void reserve(int vertices, int indices) {
        grow(geo.vertices, 3 * (std::size_t)vertices, 150);
        grow(geo.indices, (std::size_t)indices, 100);
    }
    // Returns the number of the new vertex, which tri takes. The buffer grows before the pointer
    // is formed, as growing may move it.
    int add(double x, double y, double z) {
        grow(geo.vertices, 3 * (std::size_t)(vertex_count + 1), 150);
        double *p = &geo.vertices[3 * (std::size_t)vertex_count];
        p[0] = x, p[1] = y, p[2] = z;
        return vertex_count++;
    }
    void tri(int a, int b, int c) {
        grow(geo.indices, (std::size_t)index_count + 3, 100);
        geo.indices[(std::size_t)index_count++] = a;
        geo.indices[(std::size_t)index_count++] = b;
        geo.indices[(std::size_t)index_count++] = c;
    }
    // The mesh borrows the scratch buffers and owns nothing. It has to be taken after the last add
    // or tri, since a later growth could leave its pointers behind.
    ImportMesh mesh(const int *materials = nullptr) const {
        ImportMesh m{};
        m.vertex_count = vertex_count;
        m.vertices = reinterpret_cast<const double(*)[3]>(geo.vertices.data());
        m.index_count = index_count;
        m.indices = geo.indices.data();
        m.materials = materials;
        return m;
    }
};

ImportMesh mesh_out; // the one mesh the builders hand back

ImportMesh *done(const MeshBuilder &b, const int *materials = nullptr) {
    // Vertices without a triangle count as no mesh, so none of them reach the scene.
    if (b.index_count == 0)
        return IMPORT_MESH_NONE;
    mesh_out = b.mesh(materials);
    return &mesh_out;
}

// Every triangle gets one material: the record's when it is not -1.
const int *uniform_materials(int triangles, int material) {
    // A null array makes plug_add_mesh use the current material for the whole mesh.
    if (material == -1)
        return nullptr;
    grow(geo.materials, (std::size_t)triangles, 20);
    for (int i = 0; i < triangles; ++i)
        geo.materials[(std::size_t)i] = material;
    return geo.materials.data();
}

// ---- Box and triangle list -------------------------------------------------------------------------

ImportMesh *build_box(const plug_box_record *r) {
    if (!finite3(r->origin) || !finite3(r->a) || !finite3(r->b) || !finite3(r->c))
        return refuse(PLUG_CMD_BOX, "a value that is not finite");
    MeshBuilder b;
    const double *o = r->origin, *A = r->a, *B = r->b, *C = r->c;
    // Each row says which of the edge vectors A, B and C are added to the origin. Corners 0 to 3
    // lie on the side without B, and corner k + 4 is corner k moved by B; corner 6 is the origin
    // plus all three.
    const int mix[8][3] = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
                           {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}};
    for (const auto &k : mix)
        b.add(o[0] + k[0] * A[0] + k[1] * B[0] + k[2] * C[0], o[1] + k[0] * A[1] + k[1] * B[1] + k[2] * C[1],
              o[2] + k[0] * A[2] + k[1] * B[2] + k[2] * C[2]);
    // Two triangles in a row make one side, and the order of the sides fixes the meaning of
    // face_materials: without B, with C, with B, without C, with A, without A. Triangles 4 and 5
    // thus take entry 2. Changing the order here would move the plug's materials to other sides.
    const int t[12][3] = {{0, 1, 2}, {0, 2, 3}, {2, 7, 3}, {2, 6, 7}, {6, 4, 7}, {6, 5, 4},
                          {1, 4, 5}, {1, 0, 4}, {1, 5, 6}, {1, 6, 2}, {0, 3, 7}, {0, 7, 4}};
    for (const auto &f : t)
        b.tri(f[0], f[1], f[2]);
    const int *materials = nullptr;
    if (r->face_materials) {
        grow(geo.materials, 12, 20);
        for (int i = 0; i < 12; ++i)
            geo.materials[(std::size_t)i] = r->face_materials[i / 2];
        materials = geo.materials.data();
    }
    return done(b, materials);
}

// Passes the plug's own arrays on without a copy, so the mesh is valid only while the record is.
// Coordinates are not checked here; plug_add_mesh leaves out single triangles with a point that is
// not finite.
ImportMesh *build_triangles(const plug_triangles_record *r) {
    if (!array_ok(r->vertex_count, r->vertices) || !array_ok(r->index_count, r->indices))
        return refuse(PLUG_CMD_TRIANGLES, "a count or array that cannot be read");
    if (r->index_count % 3 != 0)
        return refuse(PLUG_CMD_TRIANGLES, "an index count that is not a multiple of 3");
    // plug_add_mesh reads vertices through these indices with no check of its own, so a bad one
    // has to be stopped here.
    for (int i = 0; i < r->index_count; ++i)
        if (r->indices[i] < 0 || r->indices[i] >= r->vertex_count)
            return refuse(PLUG_CMD_TRIANGLES, "an index outside the vertices");
    if (r->index_count == 0)
        return IMPORT_MESH_NONE;
    // Clears the smoothing bytes and their switch, which a polyhedron may have left in the shared
    // mesh.
    mesh_out = ImportMesh{};
    mesh_out.vertex_count = r->vertex_count;
    mesh_out.vertices = r->vertices;
    mesh_out.index_count = r->index_count;
    mesh_out.indices = r->indices;
    mesh_out.materials = r->materials;
    return &mesh_out;
}

// ---- Surfaces of revolution ------------------------------------------------------------------------

struct Revolution {
    double centre[3];
    float za, zb, sweep, radius, ring, tube, tube_start, tube_end;
    bool full;
};

bool revolution_read(const plug_surface_of_revolution *r, bool transformed, Revolution *out) {
    const double v[] = {r->point_a[2],  r->point_b[2],  r->sweep,      r->radius,
                        r->ring_radius, r->tube_radius, r->tube_start, r->tube_end,
                        r->centre[0],   r->centre[1],   r->centre[2]};
    for (double d : v)
        if (!std::isfinite(d))
            return false;
    // The matrix is checked only for the forms that use it; for the plain forms its contents do
    // not matter.
    if (transformed)
        for (double d : r->matrix)
            if (!std::isfinite(d))
                return false;
    std::memcpy(out->centre, r->centre, sizeof out->centre);
    out->za = (float)r->point_a[2];
    out->zb = (float)r->point_b[2];
    out->sweep = (float)r->sweep;
    // A sweep out of range becomes a full turn. build_paraboloid reads the sign from the record
    // again, since it is lost here.
    if (out->sweep < 0 || out->sweep > 360)
        out->sweep = 360;
    out->radius = (float)r->radius;
    out->ring = (float)r->ring_radius;
    out->tube = (float)r->tube_radius;
    out->tube_start = (float)r->tube_start;
    out->tube_end = (float)r->tube_end;
    out->full = out->sweep * degrees_to_radians > full_turn;
    // Checked a second time after narrowing: a finite double such as 1e300 becomes infinite as a
    // float.
    return std::isfinite(out->za) && std::isfinite(out->zb) && std::isfinite(out->radius) &&
           std::isfinite(out->ring) && std::isfinite(out->tube);
}

// Makes the mantle only, with no base disc: a fan from the apex, vertex 0, to the rim at the
// height of the centre. A quality of 36 gives 12 triangles, with 12 rim points for a full turn and
// 13 for a part of one.
ImportMesh *build_cone(const Revolution &s) {
    int q = get_tessellation_quality();
    int segments = q / 3;
    if (segments < 1)
        return IMPORT_MESH_NONE;
    MeshBuilder b;
    const double *o = s.centre;
    b.add(o[0], o[1], o[2] + s.zb);
    int rim = s.full ? segments : segments + 1;
    for (int k = 0; k < rim; ++k) {
        double a = k * (double)s.sweep / segments * degrees_to_radians;
        b.add(o[0] + s.radius * std::cos(a), o[1] + s.radius * std::sin(a), o[2]);
    }
    for (int k = 0; k + 1 < rim; ++k)
        b.tri(0, k + 2, k + 1);
    // Closes the fan in the same order as the loop (apex, next, current), with rim vertex 1 as the
    // one that follows the last.
    if (s.full)
        b.tri(0, 1, segments);
    return done(b);
}

ImportMesh *build_cylinder(const Revolution &s) {
    int q = get_tessellation_quality();
    int a = q / 3;
    if (a < 2)
        return IMPORT_MESH_NONE;
    // Each strip of the wall takes two triangles, so the budget is made even. A quality of 50
    // gives 16 triangles, thus 8 strips, with 8 columns for a full turn and 9 otherwise.
    int f = a & ~1;
    int half = f / 2;
    int columns = s.full ? half : half + 1;
    MeshBuilder b;
    const double *o = s.centre;
    for (int k = 0; k < columns; ++k) {
        double ang = k * (double)s.sweep / half * degrees_to_radians;
        double x = o[0] + s.radius * std::cos(ang), y = o[1] + s.radius * std::sin(ang);
        // The order matters to pair below: column k has its zb vertex at 2k and its za vertex at
        // 2k + 1.
        b.add(x, y, o[2] + s.zb);
        b.add(x, y, o[2] + s.za);
    }
    auto pair = [&](int p, int c) {
        b.tri(2 * p, 2 * c, 2 * c + 1);
        b.tri(2 * p, 2 * c + 1, 2 * p + 1);
    };
    for (int k = 1; k < columns; ++k)
        pair(k - 1, k);
    if (s.full)
        pair(columns - 1, 0);
    return done(b);
}

// A surface given by a profile of rows (radius, height) turned into columns about the z axis.
struct Profile {
    // One entry a row in both arrays, which must have the same length.
    std::vector<double> radius, height;
    // A pole is a row that lies on the axis and is stored as a single vertex shared by all
    // columns.
    bool first_pole = false, last_pole = false;
    bool closed_rows = false; // the torus's full tube: cells from the last row back to the first
};

// Turns the profile into c columns of n rows and joins neighbouring columns. m counts columns as
// if the first were repeated at the end; a full turn drops that repeat and joins the last column
// to the first instead.
ImportMesh *build_grid(std::uint32_t code, const Revolution &s, const Profile &p, int m, long long limit) {
    int n = (int)p.radius.size();
    int c = s.full ? m - 1 : m;
    if (n < 2 || c < 1 || (!s.full && c < 2))
        return refuse(code, "a grid of too few columns or rows");
    // Pole rows are counted in full, so this is an upper bound. It is formed in 64 bits and
    // compared with the limit before anything is narrowed to int or allocated.
    long long vertices = (long long)n * c;
    if (vertices > limit)
        return refuse(code, "more vertices than the quality allows");
    MeshBuilder b;
    b.reserve((int)vertices, 6 * (int)vertices + 6);
    // A full turn has as many gaps as columns, an open sweep one fewer, so that its last column
    // lands on the sweep. With m = 13, a full turn gives 12 columns 30 degrees apart, a half turn
    // 13 columns 15 degrees apart.
    double step = s.full ? s.sweep / (double)c : s.sweep / (double)(c - 1);
    const double *o = s.centre;
    std::vector<int> index((std::size_t)(n * c));
    for (int j = 0; j < c; ++j) {
        double a = j * step * degrees_to_radians;
        double ca = std::cos(a), sa = std::sin(a);
        for (int r = 0; r < n; ++r) {
            bool pole = (r == 0 && p.first_pole) || (r == n - 1 && p.last_pole);
            // Column 0 creates the pole vertex and later columns look its number up, so column 0
            // has to be built first.
            if (pole && j > 0) {
                index[(std::size_t)(j * n + r)] = index[(std::size_t)r];
                continue;
            }
            index[(std::size_t)(j * n + r)] =
                b.add(o[0] + p.radius[(std::size_t)r] * ca, o[1] + p.radius[(std::size_t)r] * sa,
                      o[2] + p.height[(std::size_t)r]);
        }
    }
    auto at = [&](int j, int r) { return index[(std::size_t)(j * n + r)]; };
    auto cells = [&](int P, int C) {
        int last = p.closed_rows ? n : n - 1;
        for (int r = 0; r < last; ++r) {
            int r1 = (r + 1) % n;
            // At a pole both columns share one vertex, so the cell shrinks to one triangle;
            // splitting it like a full cell would add a triangle with a repeated vertex.
            bool low_pole = r == 0 && p.first_pole;
            bool high_pole = r1 == n - 1 && p.last_pole;
            if (low_pole)
                b.tri(at(P, r), at(P, r1), at(C, r1));
            else if (high_pole)
                b.tri(at(C, r), at(P, r), at(P, r1));
            else {
                b.tri(at(C, r), at(P, r), at(P, r1));
                b.tri(at(C, r), at(P, r1), at(C, r1));
            }
        }
    };
    for (int j = 1; j < c; ++j)
        cells(j - 1, j);
    if (s.full)
        cells(c - 1, 0);
    return done(b);
}

// Used before a row count is cast to int: a NaN, an infinity or a value beyond the int range would
// make the cast undefined.
bool count_fits(double v) { return std::isfinite(v) && v >= 0 && v < 1e9; }

// Aims at about 2q triangles. The record is needed beside the converted values because the sign of
// its sweep turns the height over, while the mesh itself then covers a full turn.
ImportMesh *build_paraboloid(std::uint32_t code, const Revolution &given,
                             const plug_surface_of_revolution *r) {
    int q = get_tessellation_quality();
    int a = 2 * q;
    if (a < 2)
        return IMPORT_MESH_NONE;
    Revolution s = given;
    float given_sweep = (float)r->sweep;
    bool wide = !(given_sweep >= 0 && given_sweep <= 360) || given_sweep >= 180;
    float za = s.za, zb = s.zb;
    // Order matters in these steps. With zb = -2 and a sweep of -90, za is set to 0, zb is turned
    // to 2, and the swap then has nothing to do. The swap comes last so that the rows always run
    // upwards.
    if (zb < 0)
        za = 0;
    if (given_sweep < 0)
        zb = -zb;
    if (given_sweep == 0 && zb == 0)
        zb = 0.000001f;
    if (za > zb)
        std::swap(za, zb);
    if (!(zb > 0) || !(s.radius > 0))
        return refuse(code, "a paraboloid without height or radius");
    bool apex = za < 0.000001f;
    int n, m;
    if (apex) {
        // With a pole, a strip between two columns has 2n - 3 triangles, and m is chosen to stay
        // within a. For q = 50, a is 100 and n is 6: a wide sweep gets 12 columns, 11 strips of 9,
        // thus 99 triangles; a narrow one gets 7 rows and 9 strips of 11.
        n = (int)(std::sqrt(4.0 * a + 9) + 5) / 4;
        if (!wide)
            n = (int)(1.33 * n);
        if (2 * n - 3 <= 0)
            return refuse(code, "a paraboloid of too few rows");
        m = a / (2 * n - 3) + 1;
    } else {
        // Without a pole a strip has 2n - 2 triangles. For a = 100 a narrow sweep gets 8 rows and
        // 7 strips of 14, thus 98 triangles; a wide one trades rows for columns and gets 6 rows
        // and 10 strips.
        n = (int)(std::sqrt(a / 2.0) + 1);
        if (wide && n > 2)
            n = (int)(0.75 * n);
        if (2 * n - 2 <= 0)
            return refuse(code, "a paraboloid of too few rows");
        m = a / (2 * n - 2) + 1;
    }
    Profile p;
    p.first_pole = apex;
    for (int i = 0; i < n; ++i) {
        double z = za + i * (double)(zb - za) / (n - 1);
        // Rows below height 0 (an apex under the base) close onto the axis.
        double share = z / zb;
        // The radius grows with the square root of the height: at a quarter of zb it is half the
        // full radius.
        p.radius.push_back(share > 0 ? s.radius * std::sqrt(share) : 0);
        p.height.push_back(z);
    }
    return build_grid(code, s, p, m, 64LL * q);
}

ImportMesh *build_sphere(std::uint32_t code, const Revolution &given) {
    int q = get_tessellation_quality();
    int a = (int)(2.5 * q);
    if (a < 4)
        return IMPORT_MESH_NONE;
    Revolution s = given;
    double R = s.radius;
    if (!(R > 0))
        return refuse(code, "a sphere without radius");
    double za = s.za, zb = s.zb;
    if (za > zb)
        std::swap(za, zb);
    bool bottom = za <= -R, top = zb >= R;
    // Heights beyond the sphere are pulled back to the pole, as the arcsine of a value outside
    // -1..1 is NaN.
    auto clamped_asin = [](double v) { return std::asin(v < -1 ? -1 : v > 1 ? 1 : v); };
    double t0 = bottom ? -pi / 2 : clamped_asin(za / R);
    double t1 = zb > R ? pi / 2 : clamped_asin(zb / R);
    if (!(t1 - t0 > 0))
        return refuse(code, "a sphere of no height");
    // B squared is the sweep over the span of latitude, so the rows and columns chosen from it
    // make roughly square cells. A full sphere has B = 1.414; with q = 50, a is 125, nd comes to
    // 6.4, and the result is 6 rows and 13 columns.
    double B = std::sqrt(s.sweep * degrees_to_radians / (t1 - t0));
    double nd = (std::sqrt((B - 1) * (B - 1) + 2.0 * a) + B + 1) / (2 * B);
    // Also catches a sweep of 0, where B is 0 and the division gives infinity.
    if (!count_fits(nd))
        return refuse(code, "a sphere of too many rows");
    int n = (int)nd;
    if (n < 3)
        n = 3;
    int m = a / (2 * n - 2) + 1;
    // Pole cells have one triangle instead of two. With both poles one more row restores the 2n -
    // 2 triangles a strip: 7 rows with poles give 10, as 6 rows without do. With one pole each
    // strip saves one triangle, and a column is added only when the savings pay for another strip
    // of 2n - 3.
    int poles = (bottom ? 1 : 0) + (top ? 1 : 0);
    if (poles == 2)
        ++n;
    else if (poles == 1 && a / (2 * n - 2) > 2 * n - 4)
        ++m;
    // Tested before the profile is filled, because a thin slice of the sphere can ask for a very
    // large number of rows.
    if ((long long)n * m > 64LL * q)
        return refuse(code, "more vertices than the quality allows");
    Profile p;
    p.first_pole = bottom;
    p.last_pole = top;
    for (int i = 0; i < n; ++i) {
        double t = t0 + i * (t1 - t0) / (n - 1);
        p.radius.push_back(R * std::cos(t));
        p.height.push_back(R * std::sin(t));
    }
    // The cosine of the rounded pi / 2 is not exactly 0, so the pole is set on the axis by hand.
    if (bottom)
        p.radius.front() = 0;
    if (top)
        p.radius.back() = 0;
    return build_grid(code, s, p, m, 64LL * q);
}

ImportMesh *build_torus(std::uint32_t code, const Revolution &s) {
    int q = get_tessellation_quality();
    int a = (int)(2.5 * q);
    if (a < 2)
        return IMPORT_MESH_NONE;
    double Rr = std::fabs(s.ring), r = std::fabs(s.tube);
    double f0 = s.tube_start * degrees_to_radians;
    double t = s.tube_end * degrees_to_radians - f0;
    bool full_tube = t > full_turn;
    // Refuses a tube whose end angle is not above its start, and a tube radius of 0, either of
    // which would put a division by zero into w.
    if (!(t * r > 0))
        return refuse(code, "a torus with an empty tube");
    // The sweep in radians, like the sphere's.
    double w = std::sqrt(s.sweep * degrees_to_radians * Rr / (t * r));
    if (!(w > 0))
        return refuse(code, "a torus without ring");
    double Ad = (w + std::sqrt((w - 1) * (w - 1) + 2.0 * a) + 1) / (2 * w);
    if (!count_fits(Ad))
        return refuse(code, "a torus of too many tube points");
    int A = (int)Ad;
    if (A < 3)
        A = 3;
    int m = a / (2 * A - 2) + 1;
    // Either way the tube has A - 1 cells: a closed tube needs A - 1 points, as its last cell
    // returns to the first, an open one needs A. With q = 50, ring 2, tube 1 and both turns full,
    // A is 6, which gives 5 points, 12 strips and 120 triangles.
    int P = full_tube ? A - 1 : A;
    int divisor = full_tube ? P : P - 1;
    Profile p;
    p.closed_rows = full_tube;
    for (int k = 0; k < P; ++k) {
        double ang = f0 + k * t / divisor;
        p.radius.push_back(Rr + r * std::cos(ang));
        p.height.push_back(r * std::sin(ang));
    }
    return build_grid(code, s, p, m, 64LL * q);
}

// The 'm' forms: every vertex through the record's matrix, and its material on every triangle.
ImportMesh *transform_mesh(ImportMesh *mesh, const plug_surface_of_revolution *r) {
    if (mesh == IMPORT_MESH_NONE || mesh == IMPORT_MESH_INVALID)
        return mesh;
    // Writes to the scratch buffer directly, which is where the revolution builders leave their
    // vertices; the pointer in the mesh is read-only. The copy in keeps the source coordinates
    // intact while p is overwritten.
    for (int i = 0; i < mesh->vertex_count; ++i) {
        double *p = &geo.vertices[3 * (std::size_t)i];
        double in[3] = {p[0], p[1], p[2]};
        mat34_apply_point(p, r->matrix, in);
    }
    mesh->materials = uniform_materials(mesh->index_count / 3, r->material);
    return mesh;
}

// Reads the record once, picks the builder by code, and runs the matrix and material step for the
// 'm' forms only. The plain forms leave the materials null. The default branch takes both torus
// codes, so callers may pass only codes of revolution surfaces.
ImportMesh *build_revolution(std::uint32_t code, const plug_surface_of_revolution *r) {
    bool transformed = code == PLUG_CMD_CONE_M || code == PLUG_CMD_CYLINDER_M ||
                       code == PLUG_CMD_PARABOLOID_M || code == PLUG_CMD_SPHERE_M || code == PLUG_CMD_TORUS_M;
    Revolution s;
    if (!revolution_read(r, transformed, &s))
        return refuse(code, "a value that is not finite");
    ImportMesh *mesh = IMPORT_MESH_NONE;
    switch (code) {
    case PLUG_CMD_CONE:
    case PLUG_CMD_CONE_M:
        mesh = build_cone(s);
        break;
    case PLUG_CMD_CYLINDER:
    case PLUG_CMD_CYLINDER_M:
        mesh = build_cylinder(s);
        break;
    case PLUG_CMD_PARABOLOID:
    case PLUG_CMD_PARABOLOID_M:
        mesh = build_paraboloid(code, s, r);
        break;
    case PLUG_CMD_SPHERE:
    case PLUG_CMD_SPHERE_M:
        mesh = build_sphere(code, s);
        break;
    default:
        mesh = build_torus(code, s);
        break;
    }
    return transformed ? transform_mesh(mesh, r) : mesh;
}

// ---- Patches ----------------------------------------------------------------------------------------

// Vertices (i, j) at i (n + 1) + j and two triangles a cell.
void patch_cells(MeshBuilder &b, int n) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            // With n = 2 the cell at i = 0, j = 1 starts at vertex 1 and gives the triangles (1,
            // 2, 5) and (1, 5, 4).
            int t = i * (n + 1) + j;
            b.tri(t, t + 1, t + n + 2);
            b.tri(t, t + n + 2, t + n + 1);
        }
}

ImportMesh *build_patch(const plug_patch_record *r) {
    for (const auto &p : r->points)
        if (!finite3(p))
            return refuse(PLUG_CMD_PATCH, "a value that is not finite");
    int q = get_tessellation_quality();
    if (q < 2)
        return IMPORT_MESH_NONE;
    // Two triangles a cell keep 2n² within the quality: q = 50 gives n = 5, thus 36 vertices and
    // 50 triangles. A quality of at least 2 makes n at least 1, so the divisions by n below hold.
    int n = (int)std::sqrt((double)(q / 2));
    MeshBuilder b;
    for (int i = 0; i <= n; ++i) {
        double u = (double)i / n;
        double rows[4][3];
        // At a fixed u each group of four control points shrinks to one point; these four points
        // then control the curve in v.
        for (int k = 0; k < 4; ++k)
            cubic_curve_point(rows[k], u, reinterpret_cast<const double(*)[3]>(r->points[4 * k]),
                              import_state.basis_u);
        for (int j = 0; j <= n; ++j) {
            double p[3];
            cubic_curve_point(p, (double)j / n, rows, import_state.basis_v);
            b.add(p[0], p[1], p[2]);
        }
    }
    patch_cells(b, n);
    return done(b, uniform_materials(2 * n * n, r->material));
}

// The knot span of x: count - 1 at the end of the range, else the last knot at or below x.
int knot_span(const double *knots, int count, int order, double x) {
    if (x == knots[count])
        return count - 1;
    // Searching from the top finds the last of several equal knots, which is the one with a span
    // of some width after it. With knots 0 0 0 1 1 1, count 3 and order 3, x = 0 gives span 2.
    for (int s = count + order - 1; s >= 0; --s)
        if (knots[s] <= x)
            return s < count ? s : count - 1;
    return order - 1;
}

// The order non-zero B-spline basis values on span s (Cox-de Boor; 0/0 counts as 0).
void bspline_basis(const double *knots, int span, int order, double x, double *out) {
    double left[import_nurbs_order_max + 1], right[import_nurbs_order_max + 1];
    out[0] = 1;
    // Raises the order by one each round, in place, with saved carrying the part that belongs to
    // the next value. For knots 0 0 1 1, order 2, span 1 and x = 0.25 the result is 0.75 and 0.25.
    // The span must be at least order - 1, or the knot indices could fall below the array.
    for (int j = 1; j < order; ++j) {
        left[j] = x - knots[span + 1 - j];
        right[j] = knots[span + j] - x;
        double saved = 0;
        for (int r = 0; r < j; ++r) {
            double d = right[r + 1] + left[j - r];
            double t = d != 0 ? out[r] / d : 0;
            out[r] = saved + right[r + 1] * t;
            saved = left[j - r] * t;
        }
        out[j] = saved;
    }
}

bool knots_ok(const double *k, int n) {
    // Equal neighbours are allowed, since repeated knots are normal in a spline; bspline_basis
    // handles their empty spans.
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(k[i]) || (i > 0 && k[i] < k[i - 1]))
            return false;
    return true;
}

ImportMesh *build_nurbs(const plug_nurbs_record *r) {
    const std::uint32_t code = PLUG_CMD_NURBS;
    // The order of the checks matters: the orders bound the fixed arrays used below, the counts
    // are multiplied in 64 bits, and only then are the arrays read, with lengths taken from the
    // checked numbers.
    if (r->order_u < 2 || r->order_v < 2 || r->order_u > import_nurbs_order_max ||
        r->order_v > import_nurbs_order_max)
        return refuse(code, "an order outside 2..32");
    if (r->count_u < r->order_u || r->count_v < r->order_v ||
        (long long)r->count_u * r->count_v > import_nurbs_points_max)
        return refuse(code, "control point counts below their order or too large");
    if (!r->points || !r->knots_u || !r->knots_v)
        return refuse(code, "a missing array");
    if (!knots_ok(r->knots_u, r->count_u + r->order_u) || !knots_ok(r->knots_v, r->count_v + r->order_v))
        return refuse(code, "knots that decrease or are not finite");
    long long points = (long long)r->count_u * r->count_v;
    for (long long i = 0; i < points; ++i)
        for (double d : r->points[i])
            if (!std::isfinite(d))
                return refuse(code, "a control point that is not finite");
    int q = get_tessellation_quality();
    if (q < 2)
        return IMPORT_MESH_NONE;
    int n = (int)std::sqrt((double)(q / 2));
    // The surface is defined from knot order - 1 to knot count; in this range knot_span returns
    // spans that have a full set of control points.
    double u0 = r->knots_u[r->order_u - 1], u1 = r->knots_u[r->count_u];
    double v0 = r->knots_v[r->order_v - 1], v1 = r->knots_v[r->count_v];
    MeshBuilder b;
    double nu[import_nurbs_order_max], nv[import_nurbs_order_max];
    for (int i = 0; i <= n; ++i) {
        // The last parameter is taken from the knot itself, because knot_span recognises the end
        // by exact equality and the interpolation could miss it by a rounding error.
        double u = i == n ? u1 : u0 + (u1 - u0) * i / n;
        int su = knot_span(r->knots_u, r->count_u, r->order_u, u);
        bspline_basis(r->knots_u, su, r->order_u, u, nu);
        for (int j = 0; j <= n; ++j) {
            double v = j == n ? v1 : v0 + (v1 - v0) * j / n;
            int sv = knot_span(r->knots_v, r->count_v, r->order_v, v);
            bspline_basis(r->knots_v, sv, r->order_v, v, nv);
            double sum[4] = {0, 0, 0, 0};
            for (int a = 0; a < r->order_u; ++a)
                for (int c = 0; c < r->order_v; ++c) {
                    // Only order control points act on a span, ending at the span's own number:
                    // span 3 of order 4 uses 0 to 3. In the array u runs fastest, with count_u
                    // points a row.
                    int pa = su - r->order_u + 1 + a, pb = sv - r->order_v + 1 + c;
                    const double *cp = r->points[(long long)pb * r->count_u + pa];
                    double wgt = nu[a] * nv[c];
                    for (int k = 0; k < 4; ++k)
                        sum[k] += wgt * cp[k];
                }
            // The fourth sum is the weight. The coordinates are summed as sent and divided by it,
            // so they are taken as already multiplied by their weights. A sum of 1 needs no
            // division and a sum of 0 allows none.
            if (sum[3] != 0 && sum[3] != 1)
                for (int k = 0; k < 3; ++k)
                    sum[k] /= sum[3];
            b.add(sum[0], sum[1], sum[2]);
        }
    }
    patch_cells(b, n);
    return done(b, uniform_materials(2 * n * n, r->material));
}

// ---- Polygons ---------------------------------------------------------------------------------------

// Triangulates contours over a copy of the points scaled by 100; appends the triangles (indices
// into points) to the builder. false when the triangulation gives more than its count.
bool triangulate(MeshBuilder &b, const double (*points)[3], int point_count, const std::vector<int> &sizes,
                 const int *indices) {
    int contour_count = (int)sizes.size();
    std::vector<double> scaled(3 * (std::size_t)point_count);
    for (int i = 0; i < point_count; ++i)
        for (int k = 0; k < 3; ++k)
            scaled[3 * (std::size_t)i + (std::size_t)k] = points[i][k] * 100;
    std::vector<PolyContour> contours((std::size_t)contour_count);
    int at = 0;
    for (int c = 0; c < contour_count; ++c) {
        int n = sizes[(std::size_t)c];
        contours[(std::size_t)c].count = n;
        contours[(std::size_t)c].indices =
            static_cast<int *>(mem_alloc(sizeof(int) * (std::size_t)(n > 0 ? n : 1)));
        // Without an index list the contours take the points in sequence: sizes 4 and 3 give 0 to
        // 3 and 4 to 6.
        for (int i = 0; i < n; ++i)
            contours[(std::size_t)c].indices[i] = indices ? indices[at + i] : at + i;
        at += n;
    }
    // Must be asked before the triangulation, which uses up the contours.
    int expected = poly_triangle_count(contour_count, contours.data());
    // Room for one triangle more than expected, matching the limit passed below, so that a surplus
    // shows up in the returned count instead of past the end of the buffer.
    grow(geo.triangulation, 3 * (std::size_t)expected + 3, 50);
    int made = poly_triangulate(&contour_count, contours.data(), scaled.data(), point_count,
                                geo.triangulation.data(), expected + 1);
    // The triangulation has freed every index list and ended the count at 0.
    if (made > expected)
        return false;
    // The triangles hold point numbers, so the builder's vertices must be exactly these points in
    // the same order; the callers run copy_points on a new builder first.
    for (int t = 0; t < made; ++t)
        b.tri(geo.triangulation[3 * (std::size_t)t], geo.triangulation[3 * (std::size_t)t + 1],
              geo.triangulation[3 * (std::size_t)t + 2]);
    return true;
}

bool points_finite(const double (*points)[3], long long n) {
    for (long long i = 0; i < n; ++i)
        if (!finite3(points[i]))
            return false;
    return true;
}

// The polygon's points as the mesh's vertex table: a copy, as the plug sent them.
void copy_points(MeshBuilder &b, const double (*points)[3], int n) {
    b.reserve(n, 0);
    for (int i = 0; i < n; ++i)
        b.add(points[i][0], points[i][1], points[i][2]);
}

ImportMesh *build_polygon(const plug_polygon_record *r) {
    const std::uint32_t code = PLUG_CMD_POLYGON;
    // Fewer than three points is dropped without a report; a negative or too large count, or a
    // missing array, is reported.
    if (r->count < 3 || !array_ok(r->count, r->points))
        return r->count >= 0 && r->count < 3 ? IMPORT_MESH_INVALID
                                             : refuse(code, "a count or array that cannot be read");
    if (!points_finite(r->points, r->count))
        return refuse(code, "a point that is not finite");
    MeshBuilder b;
    copy_points(b, r->points, r->count);
    std::vector<int> sizes = {r->count};
    // Only the first 3 × count doubles are taken, as the buffer may be longer and hold the rest of
    // an earlier mesh.
    std::vector<double> kept(geo.vertices.begin(), geo.vertices.begin() + 3 * (std::ptrdiff_t)r->count);
    if (!triangulate(b, reinterpret_cast<const double(*)[3]>(kept.data()), r->count, sizes, nullptr))
        return IMPORT_MESH_INVALID;
    return done(b, uniform_materials(b.index_count / 3, r->material));
}

ImportMesh *build_holed_polygon(const plug_holed_polygon_record *r) {
    const std::uint32_t code = PLUG_CMD_POLYGON_HOLES;
    if (r->contours == 0 || (r->total >= 0 && r->total < 3))
        return IMPORT_MESH_INVALID;
    if (!array_ok(r->contours, r->points_per_contour) || !array_ok(r->total, r->points))
        return refuse(code, "a count or array that cannot be read");
    long long sum = 0;
    std::vector<int> sizes((std::size_t)r->contours);
    for (int c = 0; c < r->contours; ++c) {
        if (r->points_per_contour[c] < 0)
            return refuse(code, "a negative contour size");
        sum += r->points_per_contour[c];
        sizes[(std::size_t)c] = r->points_per_contour[c];
    }
    // The contours take consecutive points, so a sum different from the total would leave points
    // out or read beyond them.
    if (sum != r->total)
        return refuse(code, "contour sizes that do not sum to the total");
    if (!points_finite(r->points, r->total))
        return refuse(code, "a point that is not finite");
    MeshBuilder b;
    copy_points(b, r->points, r->total);
    std::vector<double> kept(geo.vertices.begin(), geo.vertices.begin() + 3 * (std::ptrdiff_t)r->total);
    if (!triangulate(b, reinterpret_cast<const double(*)[3]>(kept.data()), r->total, sizes, nullptr))
        return IMPORT_MESH_INVALID;
    return done(b, uniform_materials(b.index_count / 3, r->material));
}

ImportMesh *build_polyhedron(const plug_polyhedron_record *r) {
    const std::uint32_t code = PLUG_CMD_POLYHEDRON;
    if (r->total >= 0 && r->total < 3)
        return IMPORT_MESH_INVALID;
    if (!array_ok(r->faces, r->contours_per_face) || !array_ok(r->total, r->indices) ||
        !array_ok(r->vertex_count, r->vertices))
        return refuse(code, "a count or array that cannot be read");
    // Three flat arrays are chained: contours a face, points a contour, and indices. Each is added
    // up and checked before its sum is used as the length of the next, in 64 bits so that many
    // large entries cannot wrap.
    long long entries = 0;
    for (int f = 0; f < r->faces; ++f) {
        if (r->contours_per_face[f] < 0)
            return refuse(code, "a negative contour count");
        entries += r->contours_per_face[f];
    }
    if (!count_ok(entries) || (entries > 0 && !r->points_per_contour))
        return refuse(code, "contour entries that cannot be read");
    long long sum = 0;
    for (long long c = 0; c < entries; ++c) {
        if (r->points_per_contour[c] < 0)
            return refuse(code, "a negative contour size");
        sum += r->points_per_contour[c];
    }
    if (sum != r->total)
        return refuse(code, "contour sizes that do not sum to the total");
    for (int i = 0; i < r->total; ++i)
        if (r->indices[i] < 0 || r->indices[i] >= r->vertex_count)
            return refuse(code, "a contour index outside the vertices");
    if (!points_finite(r->vertices, r->vertex_count))
        return refuse(code, "a vertex that is not finite");
    MeshBuilder b;
    copy_points(b, r->vertices, r->vertex_count);
    std::vector<double> kept(geo.vertices.begin(),
                             geo.vertices.begin() + 3 * (std::ptrdiff_t)r->vertex_count);
    std::vector<int> face_materials, face_smooth;
    // Running positions in the flat arrays. With 2 and 1 contours a face and contours of 4, 4 and
    // 3 points, the second face starts at contour 2 and index 8.
    long long contour = 0, point = 0;
    bool flags_short = false;
    for (int f = 0; f < r->faces; ++f) {
        int before = b.index_count;
        std::vector<int> sizes;
        for (int c = 0; c < r->contours_per_face[f]; ++c)
            sizes.push_back(r->points_per_contour[contour + c]);
        // A face without contours gives no triangle but still advances the face number, which
        // keeps materials and flags aligned. One face that fails drops the whole polyhedron.
        if (!sizes.empty() && !triangulate(b, reinterpret_cast<const double(*)[3]>(kept.data()),
                                           r->vertex_count, sizes, r->indices + point))
            return IMPORT_MESH_INVALID;
        contour += r->contours_per_face[f];
        for (int s : sizes)
            point += s;
        int made = (b.index_count - before) / 3;
        int smooth = r->smooth ? 1 : 0;
        // A flag replaces the record's smooth setting for its face. Faces beyond the end of the
        // flags keep that setting, and the shortage is reported once an import.
        if (geo.have_face_flags) {
            if ((std::size_t)f < geo.face_smooth_flags.size())
                smooth = geo.face_smooth_flags[(std::size_t)f] ? 1 : 0;
            else
                flags_short = true;
        }
        // Material and flag belong to a face, but the mesh wants them for each triangle, so they
        // are repeated for as many triangles as the face gave.
        for (int t = 0; t < made; ++t) {
            face_materials.push_back(r->materials ? r->materials[f] : -1);
            face_smooth.push_back(smooth);
        }
    }
    if (flags_short && !geo.short_flags_reported) {
        geo.short_flags_reported = true;
        import_refuse(PLUG_CMD_FACE_SMOOTHING, "fewer smoothing flags than faces");
    }
    int triangles = b.index_count / 3;
    grow(geo.materials, (std::size_t)triangles, 20);
    grow(geo.smooth_bytes, (std::size_t)triangles, 20);
    for (int t = 0; t < triangles; ++t) {
        geo.materials[(std::size_t)t] = face_materials[(std::size_t)t];
        geo.smooth_bytes[(std::size_t)t] = (unsigned char)face_smooth[(std::size_t)t];
    }
    ImportMesh *mesh = done(b, r->materials ? geo.materials.data() : nullptr);
    // Without flags the bytes stay unused and plug_add_mesh applies the single smooth value of the
    // record.
    if (mesh != IMPORT_MESH_NONE && geo.have_face_flags) {
        mesh->smooth_bytes = geo.smooth_bytes.data();
        mesh->use_smooth_bytes = 1;
    }
    return mesh;
}

void face_smoothing(const plug_face_smoothing_record *r) {
    if (r->count > (std::uint32_t)import_count_max || (r->count > 0 && !r->flags)) {
        import_refuse(PLUG_CMD_FACE_SMOOTHING, "a count or array that cannot be read");
        return;
    }
    geo.face_smooth_flags.assign(r->flags, r->flags + r->count);
    // A count of 0 switches the flags off again, and polyhedra go back to their own setting. The
    // flags were copied, so the plug's array is not needed afterwards.
    geo.have_face_flags = r->count > 0;
}

} // namespace

// ---- Welding and meshes ------------------------------------------------------------------------------

void cubic_curve_point(double out[3], double t, const double points[4][3], const double basis[4][4]) {
    // Weight i belongs to point i. The rows of the basis run from the cubic term in row 0 to the
    // constant in row 3, so at t = 0 the weights are row 3 itself.
    double w[4];
    for (int i = 0; i < 4; ++i)
        w[i] = basis[3][i] + basis[2][i] * t + basis[1][i] * t * t + basis[0][i] * t * t * t;
    for (int k = 0; k < 3; ++k)
        out[k] = w[0] * points[0][k] + w[1] * points[1][k] + w[2] * points[2][k] + w[3] * points[3][k];
}

// Returns the scene number of the vertex at this point, appending one only when this import has no
// equal point yet; -1 when the vertex array is full. Points must be finite: a NaN equals nothing
// and would never weld.
int plug_weld_vertex(const double point[3]) {
    double p[3];
    convert_axes(point, p);
    std::size_t h = point_hash(p) & (geo.heads.size() - 1);
    for (PagedRef ref = geo.heads[h]; ref != paged_ref_none_value;) {
        // Copied, because reading the vertex position resolves another page while r.next is still
        // needed.
        const WeldRecord r = *weld_record(ref);
        const double *q = vertex_position(r.vertex);
        // No tolerance: points that differ in the last bit stay separate vertices.
        if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2])
            return scene_vertex_index_of(r.vertex);
        ref = r.next;
    }
    PagedRef vertex = scene_vertex_append(p);
    if (vertex == paged_ref_none_value)
        return -1;
    PagedCursor c = paged_array_append_sized(&geo.chain);
    if (c.empty())
        return scene_vertex_index_of(vertex); // welding stops; the vertex still serves this face
    *reinterpret_cast<WeldRecord *>(c.address) = {vertex, geo.heads[h]};
    // Set only after the record has stored the old head as its next; the other way round the rest
    // of the chain would be lost.
    geo.heads[h] = geo.chain.last;
    if ((std::size_t)geo.chain.count > 2 * geo.heads.size())
        weld_rehash();
    return scene_vertex_index_of(vertex);
}

// The single way from a mesh into the scene: it settles the material, welds the corners and adds
// the triangles one by one, in the winding of the indices.
void plug_add_mesh(int smooth, const ImportMesh *mesh) {
    if (mesh == IMPORT_MESH_INVALID)
        return;
    int material = import_state.current_material;
    // No material has come in since the import began, so one is made and used as number 0, counted
    // from the import's first. It is made before the test for a null mesh, so even a command that
    // yields no triangles creates it.
    if (materials_count() <= (int)import_state.base_materials) {
        default_material();
        material = 0;
    }
    if (!mesh)
        return;
    int triangles = mesh->index_count / 3;
    int non_finite = 0;
    for (int t = 0; t < triangles; ++t) {
        const int *ix = mesh->indices + 3 * t;
        const double *p[3] = {mesh->vertices[ix[0]], mesh->vertices[ix[1]], mesh->vertices[ix[2]]};
        // Tested before welding, so that a bad triangle leaves no vertices behind.
        if (!finite3(p[0]) || !finite3(p[1]) || !finite3(p[2])) {
            ++non_finite;
            continue;
        }
        int v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = plug_weld_vertex(p[k]);
        // Drops triangles that a full vertex array or welding has spoiled, for example at a cone
        // of radius 0, where all rim points become one vertex. Vertices already appended stay in
        // the scene.
        if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[0] == v[1] || v[1] == v[2] || v[0] == v[2])
            continue;
        int m = material;
        if (mesh->materials && mesh->materials[t] != -1) {
            int entry = mesh->materials[t];
            // Entries count from the import's first material. With 5 materials before the import
            // and 8 now, 0 to 2 are valid; any other is reported and the current material is kept.
            if (entry >= 0 && (long long)import_state.base_materials + entry < (long long)materials_count())
                m = entry;
            else
                import_report_bad_number(&import_state.bad_triangle_material_reported, entry);
        }
        int flag = mesh->use_smooth_bytes && mesh->smooth_bytes ? mesh->smooth_bytes[t] : smooth;
        scene_add_triangle(import_material_of(m), v[0], v[1], v[2], flag != 0);
    }
    if (non_finite > 0)
        import_refuse(geo.code, "triangles with points that are not finite");
}

// The old table is closed before the state is replaced, so a begin without an end before it does
// not lose the pool. open is set only after weld_open has succeeded; until then commands are
// ignored.
void import_geometry_begin() {
    weld_close();
    geo = GeometryState{};
    weld_open();
    geo.open = true;
    geo.vertices.resize(3 * 50);
    geo.indices.resize(100);
    geo.materials.resize(33);
    geo.triangulation.resize(50);
}

void import_geometry_end() {
    weld_close();
    geo = GeometryState{};
}

// Does nothing outside an import. The record is cast by its code alone, so the two must belong
// together. Refused, empty and valid meshes alike go to plug_add_mesh, which tells them apart.
void import_geometry_command(void *record, std::uint32_t code) {
    if (!geo.open)
        return;
    ImportMesh *mesh = IMPORT_MESH_INVALID;
    // Shapes are smooth unless the command says otherwise; of the commands here only the
    // polyhedron does.
    int smooth = 1;
    geo.code = code;
    switch (code) {
    case PLUG_CMD_BOX:
        mesh = build_box(static_cast<const plug_box_record *>(record));
        break;
    case PLUG_CMD_TRIANGLES:
        mesh = build_triangles(static_cast<const plug_triangles_record *>(record));
        break;
    case PLUG_CMD_CONE:
    case PLUG_CMD_CYLINDER:
    case PLUG_CMD_PARABOLOID:
    case PLUG_CMD_SPHERE:
    case PLUG_CMD_TORUS:
    case PLUG_CMD_CONE_M:
    case PLUG_CMD_CYLINDER_M:
    case PLUG_CMD_PARABOLOID_M:
    case PLUG_CMD_SPHERE_M:
    case PLUG_CMD_TORUS_M:
        mesh = build_revolution(code, static_cast<const plug_surface_of_revolution *>(record));
        break;
    case PLUG_CMD_PATCH:
        mesh = build_patch(static_cast<const plug_patch_record *>(record));
        break;
    case PLUG_CMD_NURBS:
        mesh = build_nurbs(static_cast<const plug_nurbs_record *>(record));
        break;
    case PLUG_CMD_POLYGON:
        mesh = build_polygon(static_cast<const plug_polygon_record *>(record));
        break;
    case PLUG_CMD_POLYGON_HOLES:
        mesh = build_holed_polygon(static_cast<const plug_holed_polygon_record *>(record));
        break;
    case PLUG_CMD_POLYHEDRON: {
        auto *r = static_cast<const plug_polyhedron_record *>(record);
        smooth = r->smooth ? 1 : 0;
        mesh = build_polyhedron(r);
        break;
    }
    case PLUG_CMD_FACE_SMOOTHING:
        face_smoothing(static_cast<const plug_face_smoothing_record *>(record));
        // Leaves without a mesh, so a smoothing command does not bring about the default material.
        return;
    default:
        return; // not a geometry code
    }
    plug_add_mesh(smooth, mesh);
}
