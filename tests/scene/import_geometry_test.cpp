// The import host's geometry: vertex and triangle counts of every builder at the tessellation
// qualities, welding within one import and the four axis modes, default and per-triangle
// materials, smoothing of polyhedra, polygons and their plug memory, the transformed forms, the
// cubic curve, and the refusal of records that would read outside their arrays.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "materials/proptree.h"
#include "scene/import_geometry.h"
#include "tests/scene/import_fixture.h"

namespace {

using ImportGeometryTest = ImportTest;

int vertex_count() { return scene_root->vertices.count; }
int face_count() { return scene_root->faces.count; }
// Faces lie in a paged array, so an index is turned into an address by the cursor and not by
// pointer arithmetic.
const SceneFace *face(int i) {
    return reinterpret_cast<const SceneFace *>(paged_array_face_cursor(&scene_root->faces, i).address);
}
// Returns the point as stored. In the default axis mode the plug's z is at index 1 and its y at
// index 2, which the checks below have to allow for.
const double *position(int v) {
    return reinterpret_cast<const SceneVertex *>(scene_vertex_at(v).address)->position;
}

// Sets only the z of the two end points, and -1 asks for the default material. The matrix stays
// all zero, so a test that uses a transformed code has to fill it in first.
plug_surface_of_revolution revolution(double sweep, double radius, double za, double zb) {
    plug_surface_of_revolution r{};
    r.sweep = sweep;
    r.radius = radius;
    r.point_a[2] = za;
    r.point_b[2] = zb;
    r.material = -1;
    return r;
}

// A cube with edges of 10 along the axes, grown from the given corner. Without a material array
// its faces take the default.
plug_box_record box_at(double x, double y, double z, const int32_t *materials = nullptr) {
    plug_box_record b{};
    b.origin[0] = x, b.origin[1] = y, b.origin[2] = z;
    b.a[0] = 10, b.b[1] = 10, b.c[2] = 10;
    b.face_materials = materials;
    return b;
}

plug_surface_record surface() {
    plug_surface_record s{};
    s.refraction_index = 1;
    return s;
}

// Vertices and faces that one command adds in its own import.
std::pair<int, int> counts_of(uint32_t code, const void *record) {
    // Opens and closes its own import, so it must not be called while one is running. As welding
    // does not reach across imports, the differences do not depend on shapes already in the scene.
    int v = vertex_count(), f = face_count();
    EXPECT_EQ(plug_import_begin(), 0);
    ImportTest::send(code, record);
    plug_import_end();
    return {vertex_count() - v, face_count() - f};
}

// Pins the exact number of vertices and triangles of each builder. A change in how segments are
// counted or seams are closed shows up here even if the shape still looks right.
TEST_F(ImportGeometryTest, BuildersGiveThePartsCountsAtQuality512) {
    plug_patch_record patch{};
    // A 4 by 4 grid whose height varies: point 6 gets x 2, y 1 and z 42 % 5 = 2.
    for (int i = 0; i < 16; ++i)
        patch.points[i][0] = i % 4, patch.points[i][1] = i / 4, patch.points[i][2] = (i * 7) % 5;
    patch.material = -1;
    static const double plane[4][4] = {{0, 0, 0, 1}, {10, 0, 0, 1}, {0, 10, 0, 1}, {10, 10, 0, 1}};
    // Two points and order 2 need four knots in each direction.
    static const double knots[4] = {0, 0, 1, 1};
    plug_nurbs_record nurbs = {2, 2, 2, 2, plane, knots, knots, -1};
    plug_surface_of_revolution torus = revolution(360, 0, 0, 0);
    torus.ring_radius = 100, torus.tube_radius = 20, torus.tube_start = 0, torus.tube_end = 360;
    plug_surface_of_revolution cone_half = revolution(180, 10, 0, 20), cone_full = revolution(360, 10, 0, 20);
    plug_surface_of_revolution sphere = revolution(360, 10, -10, 10), dome = revolution(360, 10, 0, 10);
    plug_surface_of_revolution para = revolution(360, 5, 0, 10), para_high = revolution(360, 5, 2, 10);
    // 512 / 3 gives 170 segments, so the full cone has 170 rim points and an apex, and the half
    // cone one more rim point because its ends do not meet. The patch is a grid of 17 by 17 points
    // with 2 * 16 * 16 triangles. The closed torus has twice as many triangles as vertices.
    struct Case {
        const char *name;
        uint32_t code;
        const void *record;
        int vertices, triangles;
    } cases[] = {
        {"cone 180", PLUG_CMD_CONE, &cone_half, 172, 170},
        {"cone 360", PLUG_CMD_CONE, &cone_full, 171, 170},
        {"cylinder 180", PLUG_CMD_CYLINDER, &cone_half, 172, 170},
        {"cylinder 360", PLUG_CMD_CYLINDER, &cone_full, 170, 170},
        {"sphere", PLUG_CMD_SPHERE, &sphere, 631, 1258},
        {"dome", PLUG_CMD_SPHERE, &dome, 649, 1242},
        {"torus", PLUG_CMD_TORUS, &torus, 638, 1276},
        {"paraboloid with apex", PLUG_CMD_PARABOLOID, &para, 529, 1023},
        {"paraboloid from 2", PLUG_CMD_PARABOLOID, &para_high, 544, 1024},
        {"patch", PLUG_CMD_PATCH, &patch, 289, 512},
        {"nurbs plane", PLUG_CMD_NURBS, &nurbs, 289, 512},
    };
    for (const Case &c : cases) {
        auto [v, f] = counts_of(c.code, c.record);
        EXPECT_EQ(v, c.vertices) << c.name;
        EXPECT_EQ(f, c.triangles) << c.name;
    }
}

TEST_F(ImportGeometryTest, SurfacesHaveTheirShapes) {
    // The sphere's poles: one vertex at each, on the axis.
    plug_surface_of_revolution sphere = revolution(360, 10, -10, 10);
    counts_of(PLUG_CMD_SPHERE, &sphere);
    int poles = 0;
    for (int v = 0; v < vertex_count(); ++v) {
        const double *p = position(v);
        // The squared distance from the origin is 100 for the radius of 10, so this check needs no
        // square root.
        EXPECT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 100, 1e-3);
        // Index 1 is the sphere's axis after the exchange of y and z. Separate vertices left at a
        // pole, one for each segment, would raise the count above two.
        poles += std::fabs(std::fabs(p[1]) - 10) < 1e-9;
    }
    EXPECT_EQ(poles, 2);

    // The patch's corners are its corner control points (axes exchanged).
    plug_patch_record patch{};
    for (int i = 0; i < 16; ++i)
        patch.points[i][0] = 100 + i % 4, patch.points[i][1] = i / 4, patch.points[i][2] = i;
    patch.material = -1;
    // Vertices from here on belong to the patch alone, so the sphere's points cannot satisfy the
    // search.
    int first = vertex_count();
    counts_of(PLUG_CMD_PATCH, &patch);
    // In the 4 by 4 grid the first row ends at 0 and 3 and the last row at 12 and 15.
    for (int corner : {0, 3, 12, 15}) {
        const double *c = patch.points[corner];
        bool found = false;
        for (int v = first; v < vertex_count(); ++v) {
            const double *p = position(v);
            found |= std::fabs(p[0] - c[0]) < 1e-9 && std::fabs(p[1] - c[2]) < 1e-9 &&
                     std::fabs(p[2] - c[1]) < 1e-9;
        }
        EXPECT_TRUE(found) << corner;
    }

    // A NURBS plane lies on its plane, also with every weight 2.
    static const double plane2[4][4] = {{0, 0, 0, 2}, {20, 0, 0, 2}, {0, 20, 0, 2}, {20, 20, 0, 2}};
    static const double knots[4] = {0, 0, 1, 1};
    // The points are stored already multiplied by their weight: x = 20 with weight 2 means 10. If
    // the division by the weight were left out, the upper limit below would be broken.
    plug_nurbs_record nurbs = {2, 2, 2, 2, plane2, knots, knots, -1};
    first = vertex_count();
    counts_of(PLUG_CMD_NURBS, &nurbs);
    for (int v = first; v < vertex_count(); ++v) {
        // The plane has z = 0 in the plug's coordinates, and z is stored at index 1.
        EXPECT_EQ(position(v)[1], 0);
        EXPECT_GE(position(v)[0], 0);
        EXPECT_LE(position(v)[0], 10 + 1e-9);
    }
}

TEST_F(ImportGeometryTest, ConeSegmentsFollowTheQuality) {
    plug_surface_of_revolution cone = revolution(360, 10, 0, 20);
    for (int q : {64, 1024}) {
        set_tessellation_quality(q);
        auto [v, f] = counts_of(PLUG_CMD_CONE, &cone);
        EXPECT_EQ(f, q / 3) << q; // 21 and 341 segments
        // The additional vertex is the apex, which all segments share.
        EXPECT_EQ(v, q / 3 + 1) << q;
    }
}

// Sends the same cone plainly and through a matrix, then compares the vertices pair by pair. This
// relies on both forms creating their vertices in the same order.
TEST_F(ImportGeometryTest, TransformedFormsMoveEveryVertexAndTakeTheMaterial) {
    ASSERT_EQ(plug_import_begin(), 0);
    plug_surface_record s = surface();
    // Two materials are sent so that index 1 differs from the default, which the plain cone with
    // its -1 is expected to take.
    send(PLUG_CMD_SURFACE, &s);
    send(PLUG_CMD_SURFACE, &s);
    plug_surface_of_revolution plain = revolution(360, 10, 0, 20);
    plug_surface_of_revolution moved = plain;
    // A quarter turn about z, then (10, 0, 0).
    const double m[12] = {0, -1, 0, 10, 1, 0, 0, 0, 0, 0, 1, 0};
    // The matrix has three rows of four with the shift in the last column: x becomes 10 - y, y
    // becomes x and z stays.
    std::memcpy(moved.matrix, m, sizeof m);
    moved.material = 1;
    send(PLUG_CMD_CONE, &plain);
    int half = vertex_count();
    send(PLUG_CMD_CONE_M, &moved);
    plug_import_end();
    // Both cones are in one import, where equal points weld, so this also shows that the two have
    // no vertex in common.
    ASSERT_EQ(vertex_count(), 2 * half);
    for (int v = 0; v < half; ++v) {
        const double *a = position(v), *b = position(half + v);
        // Plug (x, y, z) is stored (x, z, y): the turned point is (10 - y, x, z).
        EXPECT_NEAR(b[0], 10 - a[2], 1e-9);
        EXPECT_NEAR(b[2], a[0], 1e-9);
        EXPECT_NEAR(b[1], a[1], 1e-9);
    }
    for (int f = 0; f < face_count(); ++f)
        EXPECT_EQ(face(f)->material, f < face_count() / 2 ? 0 : 1) << f;
}

// The two boxes touch in the single corner (10, 10, 10).
TEST_F(ImportGeometryTest, WeldingMergesOnlyWithinOneImport) {
    plug_box_record a = box_at(0, 0, 0), b = box_at(10, 10, 10);
    ASSERT_EQ(plug_import_begin(), 0);
    send(PLUG_CMD_BOX, &a);
    send(PLUG_CMD_BOX, &b);
    plug_import_end();
    // 8 + 8 corners less the shared one. The triangles are not affected: 12 for each box.
    EXPECT_EQ(vertex_count(), 15);
    EXPECT_EQ(face_count(), 24);
    counts_of(PLUG_CMD_BOX, &a);
    counts_of(PLUG_CMD_BOX, &b);
    // Each box now adds all of its 8 corners, although vertices at the same places are already in
    // the scene from the first import.
    EXPECT_EQ(vertex_count(), 15 + 16);
}

TEST_F(ImportGeometryTest, AxisModesConvertThePoint) {
    // The first point has three different coordinates, so any exchange or change of sign can be
    // told apart. Mode 2 turns (1, 2, 3) into (z, -x, y) = (3, -1, 2).
    static const double pts[3][3] = {{1, 2, 3}, {5, 7, 11}, {13, 17, 19}};
    static const int32_t tri[3] = {0, 1, 2};
    plug_triangles_record r = {3, pts, 3, tri, nullptr};
    struct Case {
        int mode;
        double expected[3];
    } cases[] = {{0, {1, 3, 2}}, {1, {1, 2, -3}}, {2, {3, -1, 2}}, {3, {2, -1, -3}}};
    for (const Case &c : cases) {
        int first = vertex_count();
        ASSERT_EQ(plug_import_begin(), 0);
        // Set after plug_import_begin, which chooses the mode itself and would replace an earlier
        // value.
        import_state.axis_mode = c.mode; // what Shift (2) and Alt (1) give at the start
        send(PLUG_CMD_TRIANGLES, &r);
        plug_import_end();
        ASSERT_EQ(vertex_count(), first + 3) << c.mode;
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(position(first)[k], c.expected[k]) << c.mode;
    }
}

TEST_F(ImportGeometryTest, DefaultAndTriangleMaterials) {
    // The first command of an import without materials makes one, pure red in an empty scene.
    plug_box_record a = box_at(0, 0, 0), b = box_at(50, 0, 0);
    ASSERT_EQ(plug_import_begin(), 0);
    send(PLUG_CMD_BOX, &a);
    send(PLUG_CMD_BOX, &b);
    plug_import_end();
    // Both boxes share the one default material; the second does not make another.
    ASSERT_EQ(materials_count(), 1);
    auto *leaf = static_cast<PropLeaf *>(material_tree(0));
    EXPECT_EQ(leaf->surface.diffuse[0], 255);
    EXPECT_EQ(leaf->surface.diffuse[1], 0);
    EXPECT_EQ(leaf->surface.diffuse[2], 0);
    EXPECT_EQ(leaf->surface.specular[0], 160);

    // Two points are no polygon and make no material.
    static const double two[2][3] = {{0, 0, 0}, {1, 0, 0}};
    plug_polygon_record line = {2, two, 0};
    int materials = materials_count();
    counts_of(PLUG_CMD_POLYGON, &line);
    EXPECT_EQ(materials_count(), materials);

    // A collapsed second triangle still leaves the third its own entry; an entry beyond the
    // import's materials is reported once and the default kept.
    static const double pts[4][3] = {{0, 0, 100}, {10, 0, 100}, {0, 10, 100}, {10, 10, 100}};
    // The second triangle names vertex 1 twice and is dropped. The third must still read mats[2],
    // not the entry of the dropped one.
    static const int32_t idx[9] = {0, 1, 2, 1, 1, 3, 1, 3, 2};
    static const int32_t mats[3] = {0, 1, 2};
    static const int32_t bad[3] = {0, 5, 7};
    plug_triangles_record ltri = {4, pts, 9, idx, mats};
    int f0 = face_count();
    ASSERT_EQ(plug_import_begin(), 0);
    plug_surface_record s = surface();
    for (int i = 0; i < 3; ++i)
        send(PLUG_CMD_SURFACE, &s);
    send(PLUG_CMD_TRIANGLES, &ltri);
    ASSERT_EQ(face_count(), f0 + 2);
    // The scene already holds the default material from the first part, so the plug's indices
    // count from base_materials and not from 0.
    EXPECT_EQ(face(f0)->material, (int)import_state.base_materials + 0);
    EXPECT_EQ(face(f0 + 1)->material, (int)import_state.base_materials + 2);
    // Deletes the log so that the searches below see only what the next record reports.
    std::remove(error_log_path());
    ltri.materials = bad;
    ltri.index_count = 9;
    // Three proper triangles this time, so that none is dropped and both bad entries, 5 and 7, are
    // met.
    static const int32_t idx2[9] = {0, 1, 2, 1, 3, 2, 0, 2, 3};
    ltri.indices = idx2;
    send(PLUG_CMD_TRIANGLES, &ltri);
    EXPECT_EQ(import_state.bad_triangle_material_reported, 1);
    // The message names the first bad entry, 5. The next check shows that 7 was not reported as
    // well.
    EXPECT_NE(log_text().find(msg_format_error(23, 5)), std::string::npos);
    EXPECT_EQ(log_text().find(msg_format_error(23, 7)), std::string::npos);
    plug_import_end();
}

TEST_F(ImportGeometryTest, PolyhedronFacesTakeTheirMaterialsAndSmoothing) {
    // Vertices 0 to 3 form a square and 4 to 9 an L-shaped hexagon, whose inner corner is at (30,
    // 10).
    static const double v[10][3] = {{0, 0, 0},  {10, 0, 0},  {10, 10, 0}, {0, 10, 0},  {20, 0, 0},
                                    {40, 0, 0}, {40, 10, 0}, {30, 10, 0}, {30, 30, 0}, {20, 30, 0}};
    static const int32_t contours[2] = {1, 1}, sizes[2] = {4, 6};
    static const int32_t indices[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The entries are crossed, so a face that took its own position as material would fail.
    static const int32_t mats[2] = {1, 0};
    plug_polyhedron_record r = {2, contours, 0, sizes, 10, indices, 10, v, 0, mats};
    static const uint8_t flags[2] = {1, 0};
    struct Case {
        uint32_t flag_count;
        int smooth;
        int hexagon_smoothed;
    } cases[] = {{2, 1, 0}, {1, 1, 1}, {1, 0, 0}};
    // With two flags each face follows its own: the square is smoothed and the hexagon is not.
    // With one flag the hexagon has none and falls back on the record's smooth value, first 1 and
    // then 0.
    for (const Case &c : cases) {
        int f0 = face_count();
        ASSERT_EQ(plug_import_begin(), 0);
        plug_surface_record s = surface();
        send(PLUG_CMD_SURFACE, &s);
        send(PLUG_CMD_SURFACE, &s);
        int base = (int)import_state.base_materials;
        plug_face_smoothing_record sm = {c.flag_count, flags};
        send(PLUG_CMD_FACE_SMOOTHING, &sm);
        r.smooth = c.smooth;
        send(PLUG_CMD_POLYHEDRON, &r);
        // A face beyond the flags is counted as a refusal, yet it is built: the six triangles
        // below are expected in all three cases.
        EXPECT_EQ(import_state.refusals, c.flag_count < 2 ? 1 : 0);
        plug_import_end();
        // The square gives two triangles and the hexagon four.
        ASSERT_EQ(face_count(), f0 + 6) << c.flag_count;
        for (int t = 0; t < 6; ++t) {
            const SceneFace *f = face(f0 + t);
            bool quad = t < 2;
            EXPECT_EQ(f->material, base + (quad ? 1 : 0)) << t;
            int smoothed = (f->flags & face_flag_smoothed) ? 1 : 0;
            EXPECT_EQ(smoothed, quad ? 1 : c.hexagon_smoothed) << c.flag_count << " " << t;
        }
    }
}

TEST_F(ImportGeometryTest, PolygonsAreTriangulatedFromACopy) {
    static const double square[4][3] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    static const double line[3][3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    static const double holed[8][3] = {{0, 0, 0},   {30, 0, 0},  {30, 30, 0}, {0, 30, 0},
                                       {10, 10, 0}, {10, 20, 0}, {20, 20, 0}, {20, 10, 0}};
    static const int32_t per[2] = {4, 4};
    plug_polygon_record sq = {4, square, -1}, collinear = {3, line, -1};
    plug_holed_polygon_record hole = {2, per, 8, holed, 0, -1};
    EXPECT_EQ(counts_of(PLUG_CMD_POLYGON, &sq).second, 2);
    // Points on one line enclose no area, so no triangle comes out.
    EXPECT_EQ(counts_of(PLUG_CMD_POLYGON, &collinear).second, 0);
    // Eight points with one hole give 8 + 2 * 1 - 2 = 8 triangles.
    EXPECT_EQ(counts_of(PLUG_CMD_POLYGON_HOLES, &hole).second, 8);

    // Points that are not whole numbers, in a page the plug made read-only.
    long page = sysconf(_SC_PAGESIZE);
    void *mem = mmap(nullptr, (std::size_t)page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(mem, MAP_FAILED);
    auto *pts = static_cast<double(*)[3]>(mem);
    const double odd[4][3] = {{0.1, 0.7, 0.3}, {10.3, 0.1, 0.3}, {10.7, 10.9, 0.3}, {0.3, 10.1, 0.3}};
    std::memcpy(pts, odd, sizeof odd);
    // The page is locked only after the points have been copied in. From here a write by the host
    // into the plug's points would end the test with a memory fault.
    ASSERT_EQ(mprotect(mem, (std::size_t)page, PROT_READ), 0);
    plug_polygon_record ro = {4, pts, -1};
    int first = vertex_count();
    EXPECT_EQ(counts_of(PLUG_CMD_POLYGON, &ro).second, 2);
    EXPECT_EQ(std::memcmp(pts, odd, sizeof odd), 0);
    // Welded as sent: no round trip through the scaling.
    for (int v = first; v < vertex_count(); ++v) {
        bool found = false;
        for (const auto &p : odd)
            found |= position(v)[0] == p[0] && position(v)[2] == p[1] && position(v)[1] == p[2];
        EXPECT_TRUE(found) << v;
    }
    munmap(mem, (std::size_t)page);
}

TEST_F(ImportGeometryTest, BoxFacesTakeHalfTheirIndexAsMaterial) {
    static const int32_t faces[6] = {0, 1, 2, 3, 4, 5};
    plug_box_record b = box_at(0, 0, 0, faces);
    ASSERT_EQ(plug_import_begin(), 0);
    plug_surface_record s = surface();
    for (int i = 0; i < 6; ++i)
        send(PLUG_CMD_SURFACE, &s);
    send(PLUG_CMD_BOX, &b);
    plug_import_end();
    ASSERT_EQ(vertex_count(), 8);
    ASSERT_EQ(face_count(), 12);
    // The box creates its two triangles for each face one after the other, so triangles 6 and 7
    // belong to face 3. The scene starts empty, so the plug's indices are also the scene's.
    for (int t = 0; t < 12; ++t)
        EXPECT_EQ(face(t)->material, t / 2) << t;
}

TEST_F(ImportGeometryTest, CubicCurvePointWithTheBezierBasis) {
    // The rows belong to t cubed, t squared, t and 1, the columns to the four points. At t = 0
    // only the last row remains and gives the first point.
    const double basis[4][4] = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};
    const double p[4][3] = {{0, 0, 0}, {1, 2, 0}, {3, 2, 1}, {4, 0, 8}};
    struct Case {
        double t;
        double expected[3];
    } cases[] = {{0, {0, 0, 0}},
                 {1, {4, 0, 8}},
                 {0.5, {(0 + 3 * 1 + 3 * 3 + 4) / 8.0, (0 + 6 + 6 + 0) / 8.0, (0 + 0 + 3 + 8) / 8.0}}};
    // At t = 0.5 the points weigh 1/8, 3/8, 3/8 and 1/8, which gives (2, 1.5, 1.375).
    for (const Case &c : cases) {
        double a[3], b[3];
        cubic_curve_point(a, c.t, p, basis);
        // The second form takes the same values in another order and has to agree exactly, not
        // just closely.
        cubic_curve_point(b, p, c.t, basis);
        for (int k = 0; k < 3; ++k) {
            EXPECT_DOUBLE_EQ(a[k], c.expected[k]) << c.t;
            EXPECT_EQ(a[k], b[k]);
        }
    }
}

// Sends each bad record in its own import and requires one refusal with vertices, faces and
// materials unchanged. A builder has to check the whole record before it adds anything.
TEST_F(ImportGeometryTest, BadRecordsAddNothingAndCountOneRefusal) {
    static const double pts[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    // Four points allow indices 0 to 3, so 4 is the first one outside.
    static const int32_t idx_out[3] = {0, 1, 4};
    static const int32_t idx7[7] = {0, 1, 2, 1, 2, 3, 0};
    // Five knots are enough for order 3 with two points, so the refusal rests on the order being
    // above the point count and not on a short array.
    static const double knots[5] = {0, 0, 0, 1, 1};
    static const double down[4] = {0, 1, 0, 1};
    static const double cp[4][4] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}};
    static const int32_t contours1[1] = {1}, bad_sizes[1] = {3}, idx4[4] = {0, 1, 3, 2};
    static const int32_t gp_sizes[2] = {3, 3};
    plug_triangles_record out = {4, pts, 3, idx_out, nullptr};
    plug_triangles_record seven = {4, pts, 7, idx7, nullptr};
    plug_polyhedron_record plyd = {1, contours1, 0, bad_sizes, 4, idx4, 4, pts, 1, nullptr};
    // The sizes add up to 6 but the total is 4, the true length of pts. Following the sizes would
    // read two points past its end.
    plug_holed_polygon_record gpgn = {2, gp_sizes, 4, pts, 0, -1};
    plug_nurbs_record order3 = {3, 2, 2, 2, cp, knots, knots, -1};
    plug_nurbs_record decreasing = {2, 2, 2, 2, cp, down, down, -1};
    plug_surface_of_revolution flat = revolution(360, 10, 20, 20);
    plug_surface_of_revolution tube = revolution(360, 0, 0, 0);
    tube.ring_radius = 100, tube.tube_radius = 0, tube.tube_end = 360;
    plug_surface_of_revolution nan_cone = revolution(360, NAN, 0, 10);
    struct Case {
        const char *name;
        uint32_t code;
        const void *record;
    } cases[] = {
        {"ltri index at the vertex count", PLUG_CMD_TRIANGLES, &out},
        {"ltri index count 7", PLUG_CMD_TRIANGLES, &seven},
        {"plyd sizes against the total", PLUG_CMD_POLYHEDRON, &plyd},
        {"gpgn sizes against the total", PLUG_CMD_POLYGON_HOLES, &gpgn},
        {"nurbs order 3 with 2 points", PLUG_CMD_NURBS, &order3},
        {"decreasing knots", PLUG_CMD_NURBS, &decreasing},
        {"sphere of no height", PLUG_CMD_SPHERE, &flat},
        {"torus without tube", PLUG_CMD_TORUS, &tube},
        {"cone of radius NaN", PLUG_CMD_CONE, &nan_cone},
    };
    for (const Case &c : cases) {
        int v = vertex_count(), f = face_count(), m = materials_count();
        ASSERT_EQ(plug_import_begin(), 0);
        send(c.code, c.record);
        EXPECT_EQ(import_state.refusals, 1) << c.name;
        plug_import_end();
        EXPECT_EQ(vertex_count(), v) << c.name;
        EXPECT_EQ(face_count(), f) << c.name;
        // The default material must not appear either, so it may be made only once a record has
        // been accepted.
        EXPECT_EQ(materials_count(), m) << c.name;
    }
}

} // namespace
