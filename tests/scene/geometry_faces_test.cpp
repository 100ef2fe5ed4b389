// Creation and registration of faces on both roads: the document road (scene_face_create, then
// scene_face_register) and the plug-in road (point_valid_1e12, scene_face_add,
// scene_add_triangle).
#include <cmath>
#include <limits>

#include "scene_fixture.h"

namespace {

using FacesTest = SceneTest;
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
constexpr double inf_value = std::numeric_limits<double>::infinity();
constexpr double pi = 3.14159265358979323846;

// Row k of p is corner k as x, y, z. Corners go in as A, B, C in that order, and the order decides
// which way the normal points.
struct Tri {
    double p[3][3];
};

// Appends three fresh vertices on each call, so two faces made here share no vertex even when
// their coordinates match. A refused face still leaves its three vertices in the array. The face
// that comes back is not registered: callers that check material counts, areas or angles must pass
// it to scene_face_register first.
PagedRef create(const Tri &t, std::uint16_t material = 0, bool smooth = false) {
    PagedRef refs[3];
    for (int k = 0; k < 3; ++k) refs[k] = SceneTest::vertex(t.p[k][0], t.p[k][1], t.p[k][2]);
    return scene_face_create(refs, material, smooth);
}

// Keeps only the verdict. The normal and plane land in locals because point_valid_1e12 takes
// places to write them.
bool plug_valid(const Tri &t) {
    float n[3], plane;
    return point_valid_1e12(t.p[0], t.p[1], t.p[2], n, &plane);
}

// Feeds the same triangle to both roads, since their limits differ. The coordinate bound is shared
// and inclusive: 1e12 passes and 1.0000001e12 does not. The degeneracy limit is not shared, so
// each case carries one expected verdict per road.
TEST_F(FacesTest, BothRoadsCheckCoordinatesAndDegenerateTriangles) {
    struct Case {
        const char *name;
        Tri tri;
        bool created;
        bool plug_accepts;
    };
    // In the nearly collinear case the edges from A are (1, 0, 0) and (2, 1e-7, 0). Their cross
    // product has length 1e-7, so its square is 1e-14: too small for scene_face_create, yet
    // accepted by point_valid_1e12. A cross product of exactly zero, as with collinear or repeated
    // corners, is refused by both.
    const Case cases[] = {
        {"corner exactly at 1e12", {{{1e12, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, true, true},
        {"corner exactly at -1e12", {{{0, 0, 0}, {0, -1e12, 0}, {0, 0, 1}}}, true, true},
        {"corner at 1.0000001e12", {{{1.0000001e12, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, false, false},
        {"corner at -1.0000001e12", {{{0, 0, 0}, {1, 0, 0}, {0, 0, -1.0000001e12}}}, false, false},
        {"NaN coordinate", {{{0, 0, 0}, {1, nan_value, 0}, {0, 0, 1}}}, false, false},
        {"infinite coordinate", {{{0, 0, 0}, {1, 0, 0}, {0, inf_value, 1}}}, false, false},
        {"exactly collinear", {{{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}}, false, false},
        {"nearly collinear (|N|^2 = 1e-14)", {{{0, 0, 0}, {1, 0, 0}, {2, 1e-7, 0}}}, false, true},
        {"repeated corner", {{{3, 4, 5}, {3, 4, 5}, {0, 0, 1}}}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Faces from earlier cases stay in the array, so the check is on the growth in this case
        // and not on an absolute count.
        int before = scene_root->faces.count;
        PagedRef face = create(c.tri);
        EXPECT_EQ(face != paged_ref_none_value, c.created);
        EXPECT_EQ(scene_root->faces.count, before + (c.created ? 1 : 0)); // a refusal appends nothing
        EXPECT_EQ(plug_valid(c.tri), c.plug_accepts);
    }
}

TEST_F(FacesTest, CreatedFaceHoldsUnitNormalAndPlaneOnly) {
    // Counter-clockwise seen from +Z gives the normal toward -Z.
    Tri t = {{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}};
    // The references are built here and not through create(), because the test compares them with
    // the ones the face stores.
    PagedRef refs[3];
    for (int k = 0; k < 3; ++k) refs[k] = vertex(t.p[k][0], t.p[k][1], t.p[k][2]);
    // One material exists so that use count 0 has an entry to read. Material 7 lies beyond the
    // table on purpose: creation stores the number unchecked.
    materials_add(1);
    PagedRef ref = scene_face_create(refs, 7, true);
    ASSERT_NE(ref, paged_ref_none_value);
    EXPECT_EQ(ref, scene_root->faces.last);
    const SceneFace *f = face_at(ref);
    EXPECT_EQ(f->flags, face_flag_smoothed);
    EXPECT_EQ(f->material, 7); // settled only at registration
    for (int k = 0; k < 3; ++k) EXPECT_EQ(f->vertices[k], refs[k]);
    EXPECT_NEAR(f->normal[0], 0.0f, 1e-7);
    EXPECT_NEAR(f->normal[1], 0.0f, 1e-7);
    EXPECT_NEAR(f->normal[2], -1.0f, 1e-7);
    // The plane value is the dot product of normal and corner, with no sign change: (0, 0, -1) ·
    // (0, 0, 5) = -5.
    EXPECT_NEAR(f->plane, -5.0f, 1e-6);
    // Area and angles stay zero after creation; scene_face_register fills them in.
    EXPECT_EQ(f->major_area, 0.0f);
    EXPECT_EQ(f->angle0, 0.0f);
    EXPECT_EQ(f->angle1, 0.0f);
    // Neither counted nor linked.
    EXPECT_EQ(material_use_count(0), 0);
    EXPECT_EQ(vertex_at(refs[0])->first_faces.faces[0], paged_ref_none_value);

    // The plug-in road computes the same plane.
    float n[3], plane;
    ASSERT_TRUE(point_valid_1e12(t.p[0], t.p[1], t.p[2], n, &plane));
    EXPECT_FLOAT_EQ(n[2], f->normal[2]);
    EXPECT_FLOAT_EQ(plane, f->plane);

    // A triangle as wide as the bounds allow: |N|^2 is beyond the float range, and the normal
    // must still be a unit vector.
    Tri huge = {{{-1e12, -1e12, 0}, {1e12, -1e12, 0}, {-1e12, 1e12, 0}}};
    // Both edges from A are 2e12 long and perpendicular, so |N| = 4e24 and |N|^2 = 1.6e49, while a
    // float ends near 3.4e38. Squaring or normalising in float would overflow to infinity and
    // spoil the normal, so that part has to be done in double.
    const SceneFace *h = face_at(create(huge));
    EXPECT_NEAR(h->normal[2], -1.0f, 1e-6);
    EXPECT_TRUE(std::isfinite(h->plane));
}

TEST_F(FacesTest, RefusesWhenAnArrayIsFullOrAReferenceNamesNoVertex) {
    // Exactly three vertices, numbers 0 to 2, so that scene_vertex_ref_of(3) below is a
    // well-formed reference just past the count. Vertex records are 64 bytes, which puts offset 32
    // in the middle of vertex 0.
    PagedRef refs[3] = {vertex(0, 0, 0), vertex(1, 0, 0), vertex(0, 1, 0)};
    // References that name no vertex: none, beyond the count, a misaligned offset.
    for (PagedRef bad : {paged_ref_none_value, scene_vertex_ref_of(3), paged_ref_make(0, 32)}) {
        PagedRef with_bad[3] = {refs[0], bad, refs[2]};
        EXPECT_EQ(scene_face_create(with_bad, 0, false), paged_ref_none_value);
    }
    // A full array: the next record would need page 0xFFFF, which a reference cannot name.
    PagedArray &faces = scene_root->faces;
    // Moving the next position by hand imitates a full array without filling 65535 pages. The old
    // value must be put back, or the later appends in this test would be refused too.
    PagedRef kept_next = faces.next;
    faces.next = paged_ref_make(0xFFFF, 0);
    EXPECT_EQ(scene_face_create(refs, 0, false), paged_ref_none_value);
    // Still zero after the three bad references and the full array: a refusal must come before the
    // count is raised.
    EXPECT_EQ(faces.count, 0);
    faces.next = kept_next;
    PagedArray &vertices = scene_root->vertices;
    kept_next = vertices.next;
    vertices.next = paged_ref_make(0xFFFF, 0);
    double p[3] = {0, 0, 0};
    EXPECT_EQ(scene_vertex_append(p), paged_ref_none_value);
    EXPECT_EQ(vertices.count, 3);
    vertices.next = kept_next;
    // The same references succeed once both positions are restored, so the refusals left nothing
    // behind that blocks a later face.
    EXPECT_NE(scene_face_create(refs, 0, false), paged_ref_none_value);
}

// A number below the material count is kept, and any other number, 0xFFFF included, becomes the
// last material. With 3 materials, both 3 and 0xFFFF end as 2. With no materials there is no last
// one, and the face stores material_none.
TEST_F(FacesTest, RegistrationSettlesTheMaterial) {
    struct Case {
        const char *name;
        int materials;
        std::uint16_t material;
        std::uint16_t stored;
    };
    const Case cases[] = {
        {"valid number", 3, 1, 1},
        {"number equal to the count", 3, 3, 2},
        {"no material", 3, 0xFFFF, 2},
        {"empty table", 0, 0, material_none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Two of the cases end on material 2 and each expects a use count of 1, so counts and
        // boxes must start afresh for every case.
        materials_clear();
        materials_add(c.materials);
        PagedRef ref = create({{{0, 0, 0}, {2, 0, 0}, {0, 3, 0}}}, c.material, true);
        scene_face_register(ref);
        const SceneFace *f = face_at(ref);
        EXPECT_EQ(f->material, c.stored);
        if (c.materials > 0) {
            EXPECT_EQ(material_use_count(c.stored), 1);
            // The box covers the corners (0, 0, 0), (2, 0, 0) and (0, 3, 0), so it is flat in z.
            const Box3d *box = material_bbox(c.stored);
            EXPECT_EQ(box->xmin, 0.0);
            EXPECT_EQ(box->xmax, 2.0);
            EXPECT_EQ(box->ymax, 3.0);
            EXPECT_EQ(box->zmin, 0.0);
            EXPECT_EQ(box->zmax, 0.0);
        } else {
            // Nothing was counted or extended, and the face is still linked to its vertices.
            EXPECT_EQ(material_use_count(0), -1);
            EXPECT_EQ(material_bbox(material_none), nullptr);
            EXPECT_EQ(vertex_at(f->vertices[0])->first_faces.faces[0], ref);
        }
    }
}

// Registering a smoothed face can change both sides. A material cosine of 1 or more takes the bit
// off the face, and the unset mark -1 in the material is replaced by 0.5. A face without the bit
// must not trigger that replacement, which the last case checks.
TEST_F(FacesTest, RegistrationSettlesTheSmoothedBit) {
    struct Case {
        const char *name;
        double cosine;
        bool smooth;
        bool smoothed_after;
        double cosine_after;
    };
    const Case cases[] = {
        {"cosine 1 clears the bit", 1.0, true, false, 1.0},
        {"cosine above 1 clears the bit", 1.5, true, false, 1.5},
        {"unset cosine becomes 0.5", -1.0, true, true, 0.5},
        {"a set cosine stays", 0.8, true, true, 0.8},
        {"a face not smoothed leaves the cosine unset", -1.0, false, false, -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        materials_clear();
        materials_add(1);
        // The cosine has to be in place before registration, which reads it to decide on the bit.
        material_set_smooth_cos(0, c.cosine);
        PagedRef ref = create({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, 0, c.smooth);
        scene_face_register(ref);
        EXPECT_EQ((face_at(ref)->flags & face_flag_smoothed) != 0, c.smoothed_after);
        EXPECT_EQ(material_smooth_cos(0), c.cosine_after);
    }
}

// A triangle whose unnormalised normal is n × |u|^2 for a u perpendicular to n.
Tri triangle_with_normal(const double n[3]) {
    // Picks a coordinate axis e that is not parallel to n: z normally, but x when the z part of n
    // is the largest or ties for it. With n = (0, 0, 1) and e left at z, the cross product below
    // would be zero and the triangle would collapse.
    double e[3] = {0, 0, 1};
    if (std::fabs(n[2]) >= std::fabs(n[0]) && std::fabs(n[2]) >= std::fabs(n[1])) e[0] = 1, e[2] = 0;
    // u = n × e is perpendicular to n, and b = n × u is perpendicular to both.
    double u[3] = {n[1] * e[2] - n[2] * e[1], n[2] * e[0] - n[0] * e[2], n[0] * e[1] - n[1] * e[0]};
    double b[3] = {n[1] * u[2] - n[2] * u[1], n[2] * u[0] - n[0] * u[2], n[0] * u[1] - n[1] * u[0]};
    // With A at the origin, B = b and C = u, the normal is u × (n × u) = n × |u|^2. For n = (0,
    // 0.5, 1): e = (1, 0, 0), u = (0, 1, -0.5), b = (-1.25, 0, 0), and the normal comes out as (0,
    // 0.625, 1.25), which is 1.25 times n.
    return {{{0, 0, 0}, {b[0], b[1], b[2]}, {u[0], u[1], u[2]}}};
}

TEST_F(FacesTest, DominantAxisAndMajorArea) {
    struct Case {
        double n[3];
        int axis;
    };
    // Ties go to the earlier axis: x wins over y and z, and y wins over z. Signs play no part,
    // since magnitudes are compared.
    const Case cases[] = {
        {{1, 1, 0}, 0},     // |nx| = |ny| > |nz|: x
        {{-1, 1, 0.5}, 0},  // the same with signs
        {{0, 1, 1}, 1},     // |ny| = |nz| > |nx|: y
        {{0.2, -1, -1}, 1},
        {{1, 0, 1}, 0},     // |nx| = |nz| > |ny|: x
        {{1, 1, 1}, 0},     // all equal: x
        {{1, -2, 0.5}, 1},
        {{0, 0.5, 1}, 2},
        {{0.3, 0.2, -1}, 2},
    };
    materials_add(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.n[0] << ", " << c.n[1] << ", " << c.n[2]);
        Tri t = triangle_with_normal(c.n);
        PagedRef ref = create(t);
        ASSERT_NE(ref, paged_ref_none_value);
        scene_face_register(ref);
        const SceneFace *f = face_at(ref);
        // The masked bits hold the axis number itself, 0 for x, 1 for y and 2 for z, so no shift
        // is needed.
        EXPECT_EQ(f->flags & face_flag_axis_mask, c.axis);
        // e2 × e1 = (C - A) × (B - A).
        const double *a = t.p[0], *b = t.p[1], *cc = t.p[2];
        double e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        double e2[3] = {cc[0] - a[0], cc[1] - a[1], cc[2] - a[2]};
        double cross[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2], e2[0] * e1[1] - e2[1] * e1[0]};
        // The stored area is the cross product's component along the dominant axis, signed and not
        // halved: twice the area of the triangle projected along that axis. For n = (0, 0.5, 1) it
        // is 1.25.
        EXPECT_FLOAT_EQ(f->major_area, (float)cross[c.axis]);
        EXPECT_GT(f->major_area * c.n[c.axis], 0.0); // the same side as the normal
    }
}

TEST_F(FacesTest, AnglesAreArcsinesOfTheSines) {
    struct Case {
        const char *name;
        Tri tri;
        double angle0;
        double angle1;
    };
    // Height of an equilateral triangle with side 1. It puts C at distance 1 from A, at 60° for x
    // = 0.5 and at 120° for x = -0.5.
    const double h = std::sqrt(3.0) / 2;
    // angle0 is taken between A→B and A→C, angle1 between the directions A→B and B→C, not as the
    // inner angle at B. An arcsine cannot exceed 90°, so an obtuse angle is stored as its
    // supplement. In the first case the directions (1, 0, 0) and (-1, 1, 0) meet at 135°, which is
    // stored as 45°.
    const Case cases[] = {
        {"right angle at A", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, pi / 2, pi / 4},
        {"equilateral", {{{0, 0, 0}, {1, 0, 0}, {0.5, h, 0}}}, pi / 3, pi / 3},
        // 120° at A is stored as 60°; A→B and B→C meet at 150°, stored as 30°.
        {"120 degrees at A", {{{0, 0, 0}, {1, 0, 0}, {-0.5, h, 0}}}, pi / 3, pi / 6},
        {"right angle at B", {{{0, 0, 0}, {2, 0, 0}, {2, 0, 3}}}, std::atan2(3.0, 2.0), pi / 2},
    };
    materials_add(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PagedRef ref = create(c.tri);
        scene_face_register(ref);
        EXPECT_NEAR(face_at(ref)->angle0, c.angle0, 1e-6);
        EXPECT_NEAR(face_at(ref)->angle1, c.angle1, 1e-6);
    }
}

TEST_F(FacesTest, FaceListsGrowByLinkedBlocks) {
    materials_add(1);
    // A fan of 17 faces around a centre vertex.
    PagedRef centre = vertex(0, 0, 0);
    std::vector<PagedRef> ring, faces;
    // Face k uses ring vertices k and k + 1, so 17 faces need 18 of them. The last angle is 17 ×
    // 0.3 = 5.1 radians, short of a full turn, so the ring doesn't close on itself.
    for (int k = 0; k <= 17; ++k) ring.push_back(vertex(std::cos(k * 0.3), 0, std::sin(k * 0.3)));
    const SceneVertex *v = vertex_at(centre);
    for (int k = 0; k < 17; ++k) {
        PagedRef refs[3] = {centre, ring[k], ring[k + 1]};
        faces.push_back(scene_face_create(refs, 0, false));
        ASSERT_NE(faces.back(), paged_ref_none_value);
        scene_face_register(faces.back());
        // The 8th face takes the last slot inside the vertex record, so no block is needed yet.
        // Ring vertices get at most two faces each, so every block counted in this test belongs to
        // the centre.
        if (k == 7) {
            EXPECT_EQ(v->first_faces.next_block, paged_ref_none_value);
            EXPECT_EQ(scene_root->face_list_blocks.count, 0);
        }
        if (k == 8) { // the 9th face: a new block linked from the vertex
            EXPECT_EQ(scene_root->face_list_blocks.count, 1);
            EXPECT_EQ(v->first_faces.next_block, paged_ref_make(0, 0));
        }
    }
    // The 17th face: a second block linked from the first.
    ASSERT_EQ(scene_root->face_list_blocks.count, 2);
    auto *first = (FaceListBlock *)paged_array_resolve(&scene_root->face_list_blocks, v->first_faces.next_block).address;
    auto *second = (FaceListBlock *)paged_array_resolve(&scene_root->face_list_blocks, first->next_block).address;
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(v->first_faces.faces[k], faces[k]);
        EXPECT_EQ(first->faces[k], faces[8 + k]);
    }
    EXPECT_EQ(second->faces[0], faces[16]);
    for (int k = 1; k < 8; ++k) EXPECT_EQ(second->faces[k], paged_ref_none_value);
    EXPECT_EQ(second->next_block, paged_ref_none_value);
    // A ring vertex lists its two faces in registration order.
    const SceneVertex *r = vertex_at(ring[5]);
    // ring[5] is the last corner of face 4 and the middle corner of face 5.
    EXPECT_EQ(r->first_faces.faces[0], faces[4]);
    EXPECT_EQ(r->first_faces.faces[1], faces[5]);
    EXPECT_EQ(r->first_faces.faces[2], paged_ref_none_value);
}

// The tests below name vertices and materials by number, so the order of the calls in SetUp
// matters: vertices 0 to 2 form a good triangle, and vertex 3 lies beyond the 1e12 bound.
class TriangleTest : public SceneTest {
  protected:
    void SetUp() override {
        // The base class must set up first, because the materials and vertices are added to its
        // scene.
        SceneTest::SetUp();
        materials_add(2);
        vertex(0, 0, 0);
        vertex(4, 0, 0);
        vertex(0, 5, -1);
        vertex(1e13, 0, 0);
    }
};

TEST_F(TriangleTest, RefusedTriangleLeavesTheMaterialAlone) {
    struct Case {
        const char *name;
        int v0, v1, v2;
    };
    const Case cases[] = {
        {"corner at 1e13", 0, 3, 2},
        {"vertex number -1", 0, -1, 2},
        {"vertex number beyond the count", 0, 1, 4},
        {"collinear through a repeated vertex", 0, 1, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(scene_add_triangle(0, c.v0, c.v1, c.v2, true), paged_ref_none_value);
        const Box3d *box = material_bbox(0);
        // A minimum of 1e20 above a maximum of -1e20 marks an empty box, so any corner that had
        // been added before the refusal would show here.
        EXPECT_EQ(box->xmin, 1e20);
        EXPECT_EQ(box->xmax, -1e20);
        EXPECT_EQ(material_use_count(0), 0);
        EXPECT_EQ(scene_root->faces.count, 0);
    }
    scene_bounds_update();
    EXPECT_EQ(scene_bounds.xmin, 1e20); // not dragged to ±10000 by the far corner
}

TEST_F(TriangleTest, GoodTriangleIsCountedBoxedAndLinked) {
    struct Case {
        const char *name;
        double cosine;
        bool smooth;
        bool smoothed;
        double cosine_after;
    };
    const Case cases[] = {
        {"unset cosine, smooth", -1.0, true, true, 0.5},
        {"cosine below 1, smooth", 0.9, true, true, 0.9},
        {"cosine 1, smooth", 1.0, true, false, 1.0},
        {"not smooth", -1.0, false, false, -1.0},
    };
    // Nothing is cleared between cases: all four faces use material 1 and the same three vertices.
    // The use count therefore climbs from 1 to 4, and each new face takes the next slot of the
    // vertex, still within its eight own slots.
    int added = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set again for each case, because the first one leaves 0.5 in the material.
        material_set_smooth_cos(1, c.cosine);
        PagedRef ref = scene_add_triangle(1, 0, 1, 2, c.smooth);
        ASSERT_NE(ref, paged_ref_none_value);
        ++added;
        const SceneFace *f = face_at(ref);
        EXPECT_EQ((f->flags & face_flag_smoothed) != 0, c.smoothed);
        EXPECT_EQ(material_smooth_cos(1), c.cosine_after);
        EXPECT_EQ(material_use_count(1), added);
        EXPECT_NEAR(f->angle0, pi / 2, 1e-6); // shape data computed as on the document road
        EXPECT_EQ(vertex_at(f->vertices[1])->first_faces.faces[added - 1], ref);
    }
    const Box3d *box = material_bbox(1);
    EXPECT_EQ(box->xmin, 0.0);
    EXPECT_EQ(box->xmax, 4.0);
    EXPECT_EQ(box->ymin, 0.0);
    EXPECT_EQ(box->ymax, 5.0);
    EXPECT_EQ(box->zmin, -1.0);
    EXPECT_EQ(box->zmax, 0.0);
    EXPECT_EQ(material_use_count(0), 0);
}

TEST_F(TriangleTest, PlugInRoadSettlesMaterialLikeRegistration) {
    // A material number beyond the table goes to the last material, box included.
    PagedRef ref = scene_add_triangle(9, 0, 1, 2, false);
    EXPECT_EQ(face_at(ref)->material, 1);
    EXPECT_EQ(material_use_count(1), 1);
    EXPECT_EQ(material_bbox(1)->xmax, 4.0);
    // With an empty table: no material, nothing counted, no crash.
    materials_clear();
    ref = scene_add_triangle(0, 0, 1, 2, true);
    ASSERT_NE(ref, paged_ref_none_value);
    EXPECT_EQ(face_at(ref)->material, material_none);
    // The direct plug-in road takes the positions it is given.
    materials_add(1);
    // These positions differ on purpose from those stored in vertices 0 to 2. The given ones yield
    // the normal (0, -4, 0), axis y; the stored ones would yield (0, -4, -20), axis z. The axis
    // check below thus shows which set was used.
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 2}, c[3] = {2, 0, 0};
    const double *p[3] = {a, b, c};
    PagedRef refs[3] = {scene_vertex_ref_of(0), scene_vertex_ref_of(1), scene_vertex_ref_of(2)};
    ref = scene_face_add(0, refs, p, false);
    ASSERT_NE(ref, paged_ref_none_value);
    EXPECT_EQ(face_at(ref)->flags & face_flag_axis_mask, 1); // normal along y
    EXPECT_EQ(material_bbox(0)->xmax, -1e20);                 // this road leaves the box alone
    // Valid positions don't make up for a reference that names no vertex.
    PagedRef bad[3] = {refs[0], paged_ref_none_value, refs[2]};
    EXPECT_EQ(scene_face_add(0, bad, p, false), paged_ref_none_value);
}

} // namespace
