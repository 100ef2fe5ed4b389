// Billboards through the real manager on a scene of one floor face: the faces of each behaviour,
// the placement of a dropped description with its material and map, quads, maps, the manager's
// bookkeeping, and descriptions that must give no billboard.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/tools_panels.h"
#include "editors/planview.h"
#include "app/commands.h"
#include "editors/light_table.h"
#include "imagefiles/mif.h"
#include "materials/texture.h"
#include "render/render_output.h"
#include "render/render_still.h"
#include "render/camera.h"
#include "render/shade_context.h"
#include "library/billboard_renderer.h"
#include "preview/preview_window.h"
#include "tests/library/billboard_fixture.h"

namespace {

using namespace bbtest;

// Tolerance in scene units for corners that go through float arithmetic. Where a stored vertex
// must be an exact copy of a face corner, the tests pass 0 instead.
constexpr float eps = 1e-3f;

// The three checks are EXPECTs, so a failing coordinate does not end the test and the others are
// still reported under the same label. A tolerance of 0 asks for equal values, since the
// difference may then not exceed zero.
void expect_near(const vec3f &a, const vec3f &b, float e, const std::string &what) {
    EXPECT_NEAR(a.x, b.x, e) << what;
    EXPECT_NEAR(a.y, b.y, e) << what;
    EXPECT_NEAR(a.z, b.z, e) << what;
}

// The error text of a call, or "" when it did not throw.
template <class F> std::string error_of(F &&f) {
    // The empty string stands for "nothing thrown", so the tests can compare success and failure
    // with one EXPECT_EQ. A thrown object that does not derive from std::exception is not caught
    // here and fails the test through the framework.
    try {
        f();
    } catch (const std::exception &e) {
        return e.what();
    }
    return "";
}

// The degrees between two horizontal directions.
double degrees_between(const vec3f &a, const vec3f &b) {
    // The y parts are left out, so a face's tilt does not count. The result is unsigned, from 0 to
    // 180: (1, 0, 0) and (0, 0, 1) give a cosine of 0 and so 90 degrees. Both directions need a
    // horizontal part, as its length is the divisor.
    double c = (a.x * b.x + a.z * b.z) / (std::hypot(a.x, a.z) * std::hypot(b.x, b.z));
    // Rounding can push the cosine of two parallel directions slightly past 1, where acos gives
    // NaN; the clamp keeps it in range. The factor is 180 / pi.
    return std::acos(std::clamp(c, -1.0, 1.0)) * 57.29577951308232;
}

// What a failed operation could leave behind, as four numbers. The defaulted comparison lets one
// EXPECT_EQ of two snapshots show that vertices, faces, materials and live textures are back at
// their earlier counts. It sees counts, not contents; Geometry and records() below compare those.
struct SceneCounts {
    int vertices, faces, materials, textures;
    bool operator==(const SceneCounts &) const = default;
};
// Reads the live scene at the moment of the call, so a test must take its "before" snapshot ahead
// of the step it checks.
SceneCounts counts() {
    return {scene_root->vertices.count, scene_root->faces.count, materials_count(), texture_table.live};
}

using BillboardFaces = BillboardTest;

// A billboard built from its file, entered and placed directly with a given view vector.
billboard *placed(BillboardTest *t, const std::string &path, const vec3f &p, const vec3f &n, const vec3f &view) {
    // Unlike the fixture's place(), this goes round the pick and the drop command, so the test
    // chooses the normal and the view vector itself. A description that is refused gives null
    // here, before anything is entered in the manager.
    billboard *bb = billboard_create_from_file(path.c_str(), scene_root->billboards);
    if (!bb)
        return nullptr;
    // Entered before it is placed: placing creates the quads, and the manager keeps those per
    // entry, as quad_count and face_of_quad read them back afterwards.
    scene_root->billboards->add_entry(bb);
    bb->place(p, n, view, false, false);
    (void)t;
    return bb;
}

// Takes a billboard from description to scene geometry and checks three layers against each other:
// the size worked out from the picture, the faces the billboard holds, and the vertices the
// manager wrote for them.
TEST_F(BillboardFaces, EachBehaviourBuildsItsFacesAndQuads) {
    struct Case {
        const char *what;
        const char *behaviour;
        const char *faces;
        int w, h;
        vec3f position, normal, view;
        int expected_faces;
        double width, height;
    };
    // The metric size goes to the picture's longer side and the other side follows the
    // proportions: 100 x 200 pixels at 300 give a height of 300 and a width of 300 * 100 / 200 =
    // 150, while 64 x 64 gives 300 both ways. A multifaces count of 0 becomes two crossed faces.
    const Case cases[] = {
        {"uniface, view +z", "uniface", "", 100, 200, {10, 0, 20}, {0, 1, 0}, {0, 0, 1}, 1, 150, 300},
        {"uniface, view straight down", "uniface", "", 100, 200, {0, 0, 0}, {0, 1, 0}, {0, -1, 0}, 1, 150, 300},
        {"a square picture", "uniface", "", 64, 64, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1, 300, 300},
        {"multifaces with 0 faces", "multifaces", "0", 100, 200, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 2, 150, 300},
        {"multifaces with 3 faces", "multifaces", "3", 100, 200, {5, 0, -5}, {0, 1, 0}, {0, 0, 1}, 3, 150, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Description d;
        d.behaviour = c.behaviour;
        d.faces = c.faces;
        // New vertices are appended, so the count before placing is the index of the first corner
        // of quad 1.
        int first_vertex = scene_root->vertices.count;
        auto *bb = static_cast<bb_unitexture *>(
            placed(this, billboard_file(d, c.w, c.h), c.position, c.normal, c.view));
        ASSERT_NE(bb, nullptr);
        EXPECT_DOUBLE_EQ(bb->width(), c.width);
        EXPECT_DOUBLE_EQ(bb->height(), c.height);
        ASSERT_EQ(bb->get_nb_faces(), c.expected_faces);
        ASSERT_EQ(mgr()->quad_count(bb), c.expected_faces);
        // One expectation serves all the cases: a view along +z has its right vector at -x, and a
        // view straight down, which has no horizontal part, falls back to the same direction.
        expect_near(bb->horizontal_direction(), {-1, 0, 0}, 1e-6f, "horizontal direction");
        // Face 1 from the middle of its bottom edge, lifted by a thousandth of the height.
        const vec3f &p = c.position;
        // For the first case, at x = 10 with a width of 150 and a height of 300, the bottom
        // corners lie at x = 85 and x = -65, at y = 0.3, and the top is at y = 300.3. The
        // position's own y is not added, so a new case has to stand at y = 0.
        float hw = (float)c.width / 2, lift = 0.001f * (float)c.height, top = lift + (float)c.height;
        const vec3f expected[4] = {{p.x + hw, lift, p.z}, {p.x - hw, lift, p.z}, {p.x - hw, top, p.z}, {p.x + hw, top, p.z}};
        for (int i = 0; i < 4; ++i)
            expect_near(position_of(first_vertex + i), expected[i], eps, "corner " + std::to_string(i));
        // The faces spread evenly over half a turn, all about one vertical axis.
        for (int i = 1; i <= c.expected_faces; ++i) {
            // Face numbers start at 1. Corners 0 and 2 are opposite, so their midpoint is the
            // centre of the face and must lie above the foot. Three faces stand at 0, 60 and 120
            // degrees to the first, two at 0 and 90.
            const BillboardFace &f = bb->get_face(i);
            vec3f mid = (f.p[0] + f.p[2]) * 0.5f;
            EXPECT_NEAR(mid.x, p.x, eps) << "face " << i;
            EXPECT_NEAR(mid.z, p.z, eps) << "face " << i;
            EXPECT_NEAR(degrees_between(f.p[1] - f.p[0], bb->get_face(1).p[1] - bb->get_face(1).p[0]),
                        180.0 * (i - 1) / c.expected_faces, 0.01)
                << "face " << i;
            // A quad has four vertices of its own, shared with no other quad, so quad i starts 4 *
            // (i - 1) after the first corner.
            for (int k = 0; k < 4; ++k)
                expect_near(position_of(first_vertex + 4 * (i - 1) + k), f.p[k], eps, "quad vertex");
        }
        // Both ends of the range are tried: number 0 and the number after the last face must throw
        // rather than hand out a reference.
        EXPECT_NE(error_of([&] { bb->get_face(0); }), "");
        EXPECT_EQ(error_of([&] { bb->get_face(c.expected_faces + 1); }),
                  "bb_behavior::get_face:la face demandee est inaccessible");
        // Removed before the next case, so that the billboards do not pile up in the scene or the
        // manager.
        mgr()->delete_billboard(bb, false);
    }
}

// Pins the sign conventions that the placement rests on. For a horizontal view (x, 0, z) the right
// vector is (-z, 0, x) brought to length 1, so the view (3, 0, 0) gives (0, 0, 1). A positive
// quarter turn about +Y takes +x to +z.
TEST(BillboardVectors, RightVectorAndRotation) {
    expect_near(bb_right_vector({0, 0, 1}), {-1, 0, 0}, 1e-6f, "view +z");
    expect_near(bb_right_vector({0, -1, 0}), {-1, 0, 0}, 1e-6f, "straight down");
    expect_near(bb_right_vector({3, 0, 0}), {0, 0, 1}, 1e-6f, "view +x");
    expect_near(bb_rotate({1, 0, 0}, {0, 1, 0}, 3.14159265f / 2, {0, 0, 0}), {0, 0, 1}, 1e-6f, "90 about +Y");
    // Worked through: relative to the centre (2, 0, 2) the point is (1, 5, 0); the quarter turn
    // makes it (0, 5, 1), and adding the centre back gives (2, 5, 3). The height along the axis is
    // kept.
    expect_near(bb_rotate({3, 5, 2}, {0, 1, 0}, 3.14159265f / 2, {2, 0, 2}), {2, 5, 3}, 1e-5f, "about a point");
    // Dividing by a length this close to zero would blow up rounding noise, so the vector has to
    // come back unchanged, which the tolerance of 0 checks exactly.
    const vec3f tiny{1e-8f, 0, 0};
    expect_near(bb_normalize(tiny), tiny, 0, "a tiny vector stays as it is");
    expect_near(bb_normalize({0, 0, 4}), {0, 0, 1}, 1e-6f, "normalised");
}

// A flat billboard lies against the surface it was dropped on, so its plane comes from the
// surface's normal and not from the view. The view decides just which side it faces.
TEST_F(BillboardFaces, AFlatBillboardOnAWallFacesTheCamera) {
    Description d;
    d.behaviour = "flat";
    int first_vertex = scene_root->vertices.count;
    // The wall's normal points away from the camera (at z = -600): it is turned round.
    billboard *bb = placed(this, billboard_file(d), {0, 100, 0}, {0, 0, 1}, {0, -50, 600});
    ASSERT_NE(bb, nullptr);
    // The view (0, -50, 600) and the normal (0, 0, 1) have a dot product of 600, which is
    // positive, so the normal points the way the camera looks and must be reversed.
    expect_near(bb->normal(), {0, 0, -1}, 1e-6f, "normal toward the camera");
    // Corners 0 and 2 are opposite, so this is the middle of the quad. A flat billboard is centred
    // on its position, unlike a standing one, whose bottom edge is there. The step of one normal
    // length to z = -1 keeps it out of the wall's own plane.
    vec3f centre = (position_of(first_vertex) + position_of(first_vertex + 2)) * 0.5f;
    expect_near(centre, {0, 100, -1}, eps, "one normal length in front of the position");
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(position_of(first_vertex + i).z, -1, eps);
    EXPECT_FALSE(bb->is_uniface());
}

// Two billboards at mirrored places tell the two view types apart: in a parallel view they share
// one view vector and stay parallel, while in perspective each turns by its own position. With one
// billboard straight ahead of the eye the two would look the same.
TEST_F(BillboardFaces, CameraTurnsFollowTheViewType) {
    Description d;
    billboard *a = placed(this, billboard_file(d, 100, 200, "a"), {-200, 0, 0}, {0, 1, 0}, {0, 0, 1});
    billboard *b = placed(this, billboard_file(d, 100, 200, "b"), {200, 0, 0}, {0, 1, 0}, {0, 0, 1});
    ASSERT_TRUE(a && b);
    // The turn to the camera is a flag on the billboard that the test sets by hand.
    // tes_bb_mgr_camera_moved has to find it set, or the faces stay as they are.
    static_cast<bb_unitexture *>(a)->set_turns_to_camera(true);
    static_cast<bb_unitexture *>(b)->set_turns_to_camera(true);
    EXPECT_TRUE(tes_bb_mgr_any_uniface());
    const double eye[3] = {0, 0, -400}, target[3] = {0, 0, 0};
    auto dir = [](billboard *x) { return static_cast<bb_unitexture *>(x)->horizontal_direction(); };
    // The camera is a global that later tests read too, so its view type is put back at the end.
    int saved = camera.view_type;
    camera.view_type = view_parallel;
    tes_bb_mgr_camera_moved(eye, target, nullptr);
    expect_near(dir(a), dir(b), 1e-6f, "parallel: one view vector");
    expect_near(dir(a), {-1, 0, 0}, 1e-6f, "parallel: target - eye");
    camera.view_type = view_perspective;
    tes_bb_mgr_camera_moved(eye, target, nullptr);
    // The expected vectors are position minus eye: (-200, 0, 0) - (0, 0, -400) = (-200, 0, 400),
    // and the mirrored one for b. Their right vectors come to about (-0.894, 0, -0.447) and
    // (-0.894, 0, 0.447).
    expect_near(dir(a), bb_right_vector({-200, 0, 400}), 1e-6f, "perspective: position - eye");
    expect_near(dir(b), bb_right_vector({200, 0, 400}), 1e-6f, "perspective: position - eye");
    // The quad follows the turned face.
    int f = mgr()->face_of_quad(b, 1);
    SceneFace *face = BillboardTest::face(f);
    vec3f p0 = position_of(scene_vertex_index_of(face->vertices[0]));
    expect_near(p0, b->get_face(1).p[0], eps, "the quad moved with the face");
    camera.view_type = saved;
}

// The turn flag and the behaviour are separate. With the flag clear a camera move is ignored
// without an error; with the flag set on a billboard that is not uniface it throws.
TEST_F(BillboardFaces, ACameraTurnOfAFlatBillboardFails) {
    Description d;
    d.behaviour = "flat";
    auto *bb = static_cast<bb_unitexture *>(placed(this, billboard_file(d), {0, 100, 0}, {0, 0, -1}, {0, 0, 1}));
    ASSERT_NE(bb, nullptr);
    vec3f v{0, 0, 1};
    // A copy, not a reference, so that it still holds the old corners after the call.
    BillboardFace before = bb->get_face(1);
    EXPECT_EQ(error_of([&] { bb->camera_moved(v); }), "") << "the flag is clear: nothing happens";
    expect_near(bb->get_face(1).p[0], before.p[0], 0, "unchanged");
    bb->set_turns_to_camera(true);
    EXPECT_EQ(error_of([&] { bb->camera_moved(v); }), "bb_unitexture::camera_moved: le bb n'est pas uniface");

    // A throwing billboard ends the turn at once, without the plan view's redraw.
    std::vector<std::uint32_t> background(64);
    PlanView plan{};
    plan.width = plan.height = 8;
    plan.background = background.data();
    plan.projection = 7; // no wireframe to draw
    const double eye[3] = {0, 0, -400}, target[3] = {0, 0, 0};
    // The plan's ready mark shows whether the redraw was reached: it stays 0 when a billboard
    // throws first, and becomes 1 further down, once the manager is empty.
    EXPECT_THROW(tes_bb_mgr_camera_moved(eye, target, &plan), std::runtime_error);
    EXPECT_EQ(plan.ready, 0);
    mgr()->delete_billboard(bb, false);
    EXPECT_FALSE(tes_bb_mgr_any_uniface());
    tes_bb_mgr_camera_moved(eye, target, &plan);
    EXPECT_EQ(plan.ready, 1) << "with no billboards only the plan view is redrawn";
}

// ---- Placement -----------------------------------------------------------------------------------

using BillboardPlacement = BillboardTest;

// Follows a drop all the way: the geometry, the material with its flags and use count, the map in
// the material's tree, and the texture's reference count. The billboards of both cases are left in
// place for the check of the shared texture at the end.
TEST_F(BillboardPlacement, ADroppedFileMakesQuadsAMaterialAndAMap) {
    struct Case {
        const char *what;
        const char *colours;
        MapFlags extra;
    };
    const Case cases[] = {
        {"one cut-out colour", "color1=\"255:0:255\"", 0},
        {"two cut-out colours", "color1=\"250:0:250\" color2=\"255:10:255\"", map_flag_key_colour2 | map_flag_key_range},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Taken ahead of the drop, so the differences below belong to this one billboard: one
        // quad, which is four vertices and two triangles.
        SceneCounts before = counts();
        Description d;
        d.colours = c.colours;
        billboard *bb = place(d, 30, 40);
        ASSERT_NE(bb, nullptr);
        EXPECT_EQ(scene_root->vertices.count, before.vertices + 4);
        EXPECT_EQ(scene_root->faces.count, before.faces + 2);
        // The billboard's material is appended, so it is the last one. The manager finds a
        // billboard by this number, which is why index_of must answer the same value.
        int m = materials_count() - 1;
        EXPECT_EQ(tes_bb_mgr_index_of(bb), m);
        // The imported flag is masked out, so the comparison holds whether or not it is set.
        EXPECT_EQ(material_flags(m) & ~material_flag_imported, 0x211u);
        EXPECT_STREQ(material_name(m), "Oak");
        // The use count counts triangles, two for the one quad.
        EXPECT_EQ(material_use_count(m), 2);
        EXPECT_EQ(face(scene_root->faces.count - 1)->material, m);
        EXPECT_EQ(tes_bb_mgr_current_billboard(), bb) << "its material became current";
        EXPECT_EQ(current_panel_id, 70) << "the billboard dialog";
        // One map above a leaf that transmits.
        auto *map = (PropMapping *)material_tree(m);
        ASSERT_EQ(map->kind, 'm');
        ASSERT_EQ(map->child->kind, 'e');
        const Surface &leaf = static_cast<PropLeaf *>(map->child)->surface;
        // 765 is 3 * 255, full transmission in the three colour components. The channel bit is
        // checked as well, since the numbers and the bit that switches them on are stored
        // separately.
        EXPECT_EQ(leaf.transmission[0] + leaf.transmission[1] + leaf.transmission[2], 765);
        EXPECT_TRUE(leaf.channels & surface_channel_transmission);
        // The mask limits the comparison to the bits under test; other map flags may be set
        // without failing it. A second cut-out colour adds the flags in the case's last column.
        EXPECT_EQ(map->map_flags & 0xE20u, map_flag_key_colour | map_flag_parallel_only | c.extra);
        const BillboardTexture &t = static_cast<bb_unitexture *>(bb)->texture();
        // The map's v axis is the billboard's vertical axis reversed, hence the minus sign.
        // Without it the expected picture would be upside down.
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(map->key_colour[k], t.cutout1[k]);
            EXPECT_DOUBLE_EQ(map->axis_u[k], (&t.horizontal_axis.x)[k]);
            EXPECT_DOUBLE_EQ(map->axis_v[k], -(&t.vertical_axis.x)[k]);
        }
        EXPECT_DOUBLE_EQ(map->size_u, 150);
        EXPECT_DOUBLE_EQ(map->size_v, 300);
        // The map stores the inverse sizes beside the sizes, so code that changes one must change
        // the other. modif_map is held to the same rule further down.
        EXPECT_DOUBLE_EQ(map->inv_size_u, 1.0 / 150);
        EXPECT_DOUBLE_EQ(map->inv_size_v, 1.0 / 300);
        // The texture holds the map's reference and lists it.
        Texture *tex = texture_record(map->texture);
        ASSERT_NE(tex, nullptr);
        // The reference count has to equal the length of the user list. In the first case that is
        // 1; in the second the earlier billboard still uses the same picture, so it is 2.
        int users = 0;
        bool listed = false;
        for (TextureUser *u = tex->users; u; u = u->next, ++users)
            listed = listed || u->mapping == map;
        EXPECT_TRUE(listed);
        EXPECT_EQ(tex->refs, users);
        EXPECT_EQ(tex->width, 100);
    }
    // Both billboards use one picture: one texture with two references.
    auto *a = (PropMapping *)material_tree(materials_count() - 1);
    auto *b = (PropMapping *)material_tree(materials_count() - 2);
    EXPECT_EQ(a->texture, b->texture);
    EXPECT_EQ(texture_record(a->texture)->refs, 2);
}

// ---- Quads ---------------------------------------------------------------------------------------

using BillboardQuads = BillboardTest;

// Shows how the manager numbers what it creates, then makes a triangle fail halfway through
// load_quad and checks that nothing of the attempt stays.
TEST_F(BillboardQuads, LoadingListsTheFacesAndARefusedTriangleRollsBack) {
    Description d;
    d.behaviour = "multifaces";
    d.faces = "2";
    int n = scene_root->vertices.count, k = scene_root->faces.count;
    billboard *bb = placed(this, billboard_file(d), {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    ASSERT_NE(bb, nullptr);
    // face_of_quad answers the first of a quad's two triangles, which are stored next to each
    // other. That is why the second quad begins at k + 2.
    EXPECT_EQ(mgr()->face_of_quad(bb, 1), k);
    EXPECT_EQ(mgr()->face_of_quad(bb, 2), k + 2);
    for (int q = 0; q < 2; ++q)
        for (int i = 0; i < 4; ++i)
            expect_near(position_of(n + 4 * q + i), bb->get_face(q + 1).p[i], 0, "corner in order");
    // A face of the quad: (P0, P1, P3), then (P1, P2, P3).
    const int expected[2][3] = {{0, 1, 3}, {1, 2, 3}};
    for (int t = 0; t < 2; ++t)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(scene_vertex_index_of(face(k + t)->vertices[i]), n + expected[t][i]);

    // A corner at 1e13 makes the triangle creation refuse: everything goes back.
    billboard *fresh = billboard_create_from_file(billboard_file(d, 100, 200, "fresh").c_str(), mgr());
    ASSERT_NE(fresh, nullptr);
    mgr()->add_entry(fresh);
    // Taken after add_entry, so the comparison covers load_quad alone: the vertices it appended
    // and the material it made have to go again.
    SceneCounts before = counts();
    const vec3f bad[4] = {{0, 0, 0}, {1e13f, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    EXPECT_EQ(error_of([&] { mgr()->load_quad(fresh, bad); }), "tes_bb_mgr::load_quad: triangle refuse");
    EXPECT_EQ(counts(), before);
    // The entry itself stays in the manager without a material or a quad, which is what lets the
    // same billboard be loaded again below.
    EXPECT_EQ(mgr()->material_of(fresh), bb_material_none) << "the material it made is gone";
    EXPECT_EQ(mgr()->quad_count(fresh), 0);
    // A second try creates the material again.
    const vec3f good[4] = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}};
    mgr()->load_quad(fresh, good);
    // The new material is appended, so its index equals the count taken before the failed attempt.
    // A material left over from that attempt would make it one higher.
    EXPECT_EQ(mgr()->material_of(fresh), before.materials);
    EXPECT_EQ(materials_count(), before.materials + 1);
}

// modif_quad has several checks, and each error text tells which one stopped the call. The cases
// share one billboard, so their order matters: the successful move comes last, and the checks
// after the loop read its corners.
TEST_F(BillboardQuads, MovingAQuadChecksItsNumberShapeAndVertices) {
    Description d;
    billboard *bb = placed(this, billboard_file(d), {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    ASSERT_NE(bb, nullptr);
    const vec3f moved[4] = {{0, 0, 50}, {10, 0, 50}, {10, 10, 50}, {0, 10, 50}};
    // P0, P1 and P3 are the same point, so the first triangle (P0, P1, P3) has no area and gives
    // no normal.
    const vec3f flat[4] = {{0, 0, 50}, {0, 0, 50}, {10, 10, 50}, {0, 0, 50}};
    struct Case {
        const char *what;
        const vec3f *corners;
        int quad;
        const char *error;
    };
    // Numbers 0 and 21 fail the range check. Number 2 passes it and fails later, because this
    // billboard has a single quad.
    const Case cases[] = {
        {"quad 0", moved, 0, "tes_bb_mgr::modif_quad: numero de quad incorrect"},
        {"quad 21", moved, 21, "tes_bb_mgr::modif_quad: numero de quad incorrect"},
        {"quad 2 of 1", moved, 2, "tes_bb_mgr::modif_quad: l'index de smooth n'appartient pas a un bb"},
        {"zero area", flat, 1, "tes_bb_mgr::update_smooth: triangle fou"},
        {"moved", moved, 1, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(error_of([&] { mgr()->modif_quad(bb, c.corners, c.quad); }), c.error) << c.what;
    int f = mgr()->face_of_quad(bb, 1);
    // Squared, since the normal may point to either side of the quad. The plane value is the
    // normal times a point on the face: with the corners at z = 50 and a normal of (0, 0, 1) it is
    // 50, and with (0, 0, -1) it is -50.
    EXPECT_NEAR(face(f)->normal[2] * face(f)->normal[2], 1.0f, 1e-6f) << "the plane follows the corners";
    EXPECT_NEAR(face(f)->plane, 50.0f * face(f)->normal[2], 1e-3f);
    // The second triangle on a vertex of its own: the corners move, then the check fails.
    int own = scene_root->vertices.count;
    const double p[3] = {99, 99, 99};
    scene_vertex_append(p);
    face(f + 1)->vertices[0] = scene_vertex_ref_of(own);
    const vec3f again[4] = {{0, 0, 60}, {10, 0, 60}, {10, 10, 60}, {0, 10, 60}};
    // This error comes after the corners have been written, so a caller that catches it has a
    // moved quad, not an untouched one. The next checks read P0 and P2 at z = 60 to pin that.
    EXPECT_EQ(error_of([&] { mgr()->modif_quad(bb, again, 1); }), "tes_bb_mgr::modif_quad:le quad a plus de 4 points !!");
    int v = scene_vertex_index_of(face(f)->vertices[0]);
    expect_near(position_of(v), again[0], 0, "face f's vertices moved");
    expect_near(position_of(scene_vertex_index_of(face(f + 1)->vertices[1])), again[2], 0, "P2 moved");
}

// Vertex positions, face vertex triples and each vertex's face list, as numbers.
struct Geometry {
    std::vector<std::vector<double>> positions;
    std::vector<std::vector<int>> faces;
    std::vector<std::set<int>> lists;
    std::vector<int> materials;
    // Compares indices and positions rather than stored references, so two scenes built in
    // different ways are equal when they describe the same geometry.
    bool operator==(const Geometry &) const = default;
};
Geometry geometry() {
    Geometry g;
    for (int v = 0; v < scene_root->vertices.count; ++v) {
        auto *vx = (SceneVertex *)scene_vertex_at(v).address;
        g.positions.push_back({vx->position[0], vx->position[1], vx->position[2]});
        // A set, because the order in which a vertex lists its faces does not matter here. It also
        // means that a face listed twice would go unnoticed.
        std::set<int> list;
        // The first block of a vertex's face list is part of the vertex record; further blocks are
        // in a paged array of the scene and are chained by reference. Slots holding the none value
        // are empty and skipped, and a none value as next block ends the walk.
        for (const FaceListBlock *b = &vx->first_faces; b;) {
            for (PagedRef r : b->faces)
                if (r != paged_ref_none_value)
                    list.insert(scene_face_index_of(r));
            b = b->next_block == paged_ref_none_value
                    ? nullptr
                    : (const FaceListBlock *)paged_array_resolve(&scene_root->face_list_blocks, b->next_block).address;
        }
        g.lists.push_back(list);
    }
    for (int f = 0; f < scene_root->faces.count; ++f) {
        auto *fc = (SceneFace *)paged_array_resolve(&scene_root->faces, face_ref_from_index(f)).address;
        g.faces.push_back({scene_vertex_index_of(fc->vertices[0]), scene_vertex_index_of(fc->vertices[1]),
                           scene_vertex_index_of(fc->vertices[2])});
        g.materials.push_back(fc->material);
    }
    // A copy of plain numbers with no pointer into the scene, so it stays valid while billboards
    // are added and deleted.
    return g;
}

// Pads the scene so that the next quad's vertices and faces straddle a page boundary.
void pad_to_page_ends() {
    std::vector<int> v;
    // Stops two vertices short of the page's end, so the next quad puts P0 and P1 on this page and
    // P2 and P3 on the following one.
    while (scene_root->vertices.count < vertices_per_page - 2) {
        const double p[3] = {(double)scene_root->vertices.count, 0, 5};
        scene_vertex_append(p);
    }
    int a = 0, b = 1, c = 2;
    // Stops one face short, so a quad's two triangles land on different pages. The padding
    // triangles all reuse the floor's three vertices, which keeps the vertex count where the loop
    // above left it.
    while (scene_root->faces.count < faces_per_page - 1)
        scene_add_triangle(0, a, b, c, false);
}

// Removing a quad from the middle shifts whatever was stored after it, and vertex indices, face
// indices, face lists and the manager's own quad table must shift together. The test compares the
// outcome with the geometry that would exist if the quad had not been made.
TEST_F(BillboardQuads, DeletingAQuadMovesTheLaterGeometryDown) {
    for (bool across_pages : {false, true}) {
        SCOPED_TRACE(across_pages ? "across a page boundary" : "within a page");
        if (across_pages)
            pad_to_page_ends();
        Geometry floor_only = geometry();
        Description two;
        two.behaviour = "multifaces";
        two.faces = "2";
        Description one;
        billboard *first = placed(this, billboard_file(two, 100, 200, "two"), {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
        billboard *later = placed(this, billboard_file(one, 100, 200, "one"), {300, 0, 0}, {0, 1, 0}, {0, 0, 1});
        ASSERT_TRUE(first && later);
        // Read before the deletion: the later faces must drop by exactly two, the number of
        // triangles in the removed quad.
        int quad2 = mgr()->face_of_quad(first, 2), later_face = mgr()->face_of_quad(later, 1);
        int m_first = mgr()->material_of(first), m_later = mgr()->material_of(later);
        mgr()->delete_quad(first, 1);
        EXPECT_EQ(mgr()->quad_count(first), 1);
        // The remaining quad moves up and is number 1 from now on, so a quad number that was kept
        // from before the deletion means another quad.
        EXPECT_EQ(mgr()->face_of_quad(first, 1), quad2 - 2);
        EXPECT_EQ(mgr()->face_of_quad(later, 1), later_face - 2);
        EXPECT_EQ(material_use_count(m_first), 2) << "the removed quad's faces are no longer counted";
        Geometry after = geometry();

        // The same scene built without the removed quad.
        Geometry expected = floor_only;
        // delete_quad takes the quad out of the scene but leaves the billboard's own faces, so
        // face 2 still gives the corners of the quad that is now number 1.
        BillboardFace q2 = first->get_face(2), l1 = later->get_face(1);
        for (const BillboardFace *f : {&q2, &l1}) {
            int base = (int)expected.positions.size();
            for (const vec3f &p : f->p)
                expected.positions.push_back({p.x, p.y, p.z});
            expected.faces.push_back({base, base + 1, base + 3});
            expected.faces.push_back({base + 1, base + 2, base + 3});
            // The face lists follow from the two triangles (P0, P1, P3) and (P1, P2, P3): P0 is in
            // the first, P2 in the second, and P1 and P3, the ends of the shared diagonal, are in
            // both.
            int face0 = (int)expected.faces.size() - 2;
            expected.lists.push_back({face0});
            expected.lists.push_back({face0, face0 + 1});
            expected.lists.push_back({face0 + 1});
            expected.lists.push_back({face0, face0 + 1});
        }
        expected.materials.push_back(m_first);
        expected.materials.push_back(m_first);
        expected.materials.push_back(m_later);
        expected.materials.push_back(m_later);
        EXPECT_TRUE(after == expected);
        // These repeat parts of the comparison above so that a failure says which part differs,
        // which the single EXPECT_TRUE cannot.
        EXPECT_EQ(after.positions, expected.positions);
        EXPECT_EQ(after.faces, expected.faces);
        EXPECT_EQ(after.lists, expected.lists);
        // Deleting both must bring back the floor alone, padding included. The second pass also
        // needs this, since it pads from the counts it finds.
        mgr()->delete_billboard(later, false);
        mgr()->delete_billboard(first, false);
        EXPECT_TRUE(geometry() == floor_only);
    }
}

// ---- Maps ----------------------------------------------------------------------------------------

using BillboardMaps = BillboardTest;

// A material with several quads carries one map for each, chained through child down to the leaf.
// The map made last is on top, so the chain runs against the quad numbers: with three quads the
// root is quad 3's and the lowest is quad 1's.
TEST_F(BillboardMaps, ModifMapCountsFromTheTopAndDeleteMapLeavesTheLeaf) {
    Description d;
    d.behaviour = "multifaces";
    d.faces = "3";
    billboard *bb = placed(this, billboard_file(d), {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    ASSERT_NE(bb, nullptr);
    int m = mgr()->material_of(bb);
    auto *root = (PropMapping *)material_tree(m);
    auto *middle = (PropMapping *)root->child;
    auto *lowest = (PropMapping *)middle->child;
    ASSERT_EQ(lowest->kind, 'm');
    ASSERT_EQ(lowest->child->kind, 'e');
    struct Case {
        int quad;
        PropMapping *node;
    };
    for (const Case &c : {Case{3, root}, Case{1, lowest}}) {
        // The two numbers at the end are the height and then the width: 40 comes back in
        // inv_size_v as 1 / 40, and 20 in size_u.
        BillboardMap record{bb, static_cast<bb_unitexture *>(bb)->texture(), c.quad, 40, 20};
        // The quad number is written into the centre's z as a mark. The node whose origin shows it
        // afterwards is the one modif_map picked.
        record.texture.centre = {1, 2, (float)c.quad};
        mgr()->modif_map(record);
        EXPECT_DOUBLE_EQ(c.node->origin[2], c.quad) << "quad " << c.quad;
        EXPECT_DOUBLE_EQ(c.node->size_u, 20);
        EXPECT_DOUBLE_EQ(c.node->inv_size_v, 1.0 / 40);
        EXPECT_NE(middle->origin[2], c.quad) << "the middle map stays";
    }
    BillboardMap wrong{bb, static_cast<bb_unitexture *>(bb)->texture(), 21, 40, 20};
    EXPECT_EQ(error_of([&] { mgr()->modif_map(wrong); }), "tes_bb_mgr::modif_map: numero de quad incorrect");
    // delete_map takes the map of quad 1, then the others, and the leaf ends as root.
    mgr()->delete_map(m);
    EXPECT_EQ(root->child, middle);
    EXPECT_EQ(middle->child->kind, 'e');
    mgr()->delete_map(m);
    mgr()->delete_map(m);
    EXPECT_EQ(material_tree(m)->kind, 'e');
    // With just the leaf left there is no map to take, and that is an error rather than a silent
    // no-op, as is a material number below 0.
    EXPECT_EQ(error_of([&] { mgr()->delete_map(m); }), "tes_bb_mgr::delete_map:la map n'a put etre supprimee");
    EXPECT_EQ(error_of([&] { mgr()->delete_map(-1); }), "tes_bb_mgr::delete_map:prop incorrect");
}

// ---- The manager ---------------------------------------------------------------------------------

using BillboardManager = BillboardTest;

TEST_F(BillboardManager, FaceNumbersAndTriangleReferences) {
    Description d;
    d.behaviour = "multifaces";
    d.faces = "2";
    billboard *bb = placed(this, billboard_file(d), {0, 0, 0}, {0, 1, 0}, {0, 0, 1});
    ASSERT_NE(bb, nullptr);
    // With two quads the valid numbers are 1 and 2. A number on either side is refused by
    // returning false, without throwing, and nothing is removed.
    for (int q : {0, 3}) {
        EXPECT_FALSE(mgr()->remove_facet(bb, q)) << q;
        EXPECT_EQ(mgr()->quad_count(bb), 2);
    }
    // Triangles are counted from 0 across the billboard while quads count from 1. Triangle 3 gives
    // quad 3 / 2 + 1 = 2 and, as 3 % 2 = 1, its second triangle; triangle 4 would be in quad 3,
    // which does not exist, and throws.
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(tes_bb_mgr_triangle_ref(bb, t), face_ref_from_index(mgr()->face_of_quad(bb, t / 2 + 1) + t % 2));
    EXPECT_EQ(error_of([&] { tes_bb_mgr_triangle_ref(bb, 4); }),
              "tes_bb_mgr::modif_quad: l'index de smooth n'appartient pas a un bb");
    EXPECT_EQ(tes_bb_mgr_index_of(nullptr), -1);
    EXPECT_EQ(tes_bb_mgr_find(0), nullptr) << "the floor is no billboard";
    EXPECT_EQ(tes_bb_mgr_find(mgr()->material_of(bb)), bb);
}

// Appends a material with a single leaf as its tree and no billboard behind it. It goes to the
// end, so the tests call this before placing billboards to keep the ordinary materials in front.
int ordinary_material() {
    int m = materials_count();
    materials_add(1);
    material_set_tree(m, proptree_new_node('e'));
    return m;
}

// Deleting a material closes the gap, so the number held by each later billboard and by its faces
// has to drop by one. The floor is material 0 and four more follow, which puts the three
// billboards at 5, 6 and 7.
TEST_F(BillboardManager, DeletePropertyRenumbersLaterMaterials) {
    for (int i = 0; i < 4; ++i)
        ordinary_material(); // 0..4
    Description d;
    billboard *a = place(d, -100, 0, 100, 200, "a");
    billboard *b = place(d, 0, 0, 100, 200, "b");
    billboard *c = place(d, 100, 0, 100, 200, "c");
    ASSERT_TRUE(a && b && c);
    ASSERT_EQ(mgr()->material_of(a), 5);
    ASSERT_EQ(mgr()->material_of(c), 7);
    mgr()->delete_property(a);
    // The deleted billboard keeps its old number, which now belongs to b: until the caller clears
    // or removes a, both answer 5.
    EXPECT_EQ(mgr()->material_of(a), 5) << "left for the caller";
    EXPECT_EQ(mgr()->material_of(b), 5);
    EXPECT_EQ(mgr()->material_of(c), 6);
    EXPECT_EQ(face(mgr()->face_of_quad(c, 1))->material, 6);
    EXPECT_EQ(materials_count(), 7);
    // Keeps a copy of the edge table as the deletion left it, then rebuilds the table from the
    // faces. Equal bytes show that the deletion left no edge with an old material number.
    std::vector<SceneEdge> edges;
    for (int e = 0; e < edge_total; ++e)
        edges.push_back(*(SceneEdge *)scene_edge_at(e).address);
    smoothing_build_edges();
    ASSERT_EQ((int)edges.size(), edge_total);
    for (int e = 0; e < edge_total; ++e)
        EXPECT_EQ(std::memcmp(&edges[(std::size_t)e], scene_edge_at(e).address, sizeof(SceneEdge)), 0);
}

// Billboard materials stay together at the end of the table, so a new ordinary material has to go
// in front of them. It is appended first and then moved: from 6 to 4, with the billboards going
// from 4 and 5 to 5 and 6.
TEST_F(BillboardManager, AMaterialSlotGoesBeforeTheBillboardMaterials) {
    for (int i = 0; i < 3; ++i)
        ordinary_material(); // 0..3
    Description d;
    billboard *a = place(d, -100, 0, 100, 200, "a");
    billboard *b = place(d, 100, 0, 100, 200, "b");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(mgr()->material_of(b), 5);
    // The address of a's tree, used to see that the tree travels with its material when the slot
    // moves and is not copied or rebuilt.
    PropNode *tree_a = material_tree(4);
    // Preview samples on an ordinary material and on each billboard material.
    PagedRef h0, h4, h5;
    // Stored preview samples hold material numbers too. One below the inserted slot must stay at
    // 2, and those on the billboards must go from 4 to 5 and from 5 to 6, or they would be shaded
    // with the wrong material.
    PreviewSample *s0 = preview_sample_new(&h0), *s4 = preview_sample_new(&h4), *s5 = preview_sample_new(&h5);
    ASSERT_TRUE(s0 && s4 && s5);
    s0->material = 2, s4->material = 4, s5->material = 5;
    materials_add(1); // the new material command's default record, at 6
    tes_bb_mgr_insert_material_slot();
    EXPECT_EQ(materials_count(), 7);
    EXPECT_EQ(material_flags(4) & material_flag_billboard, 0u) << "the new material";
    // The default record has no tree. Finding it at index 4 shows that the whole record moved
    // there, and not just its flags.
    EXPECT_EQ(material_tree(4), nullptr);
    EXPECT_EQ(material_tree(5), tree_a);
    EXPECT_TRUE(material_flags(6) & material_flag_billboard);
    EXPECT_EQ(mgr()->material_of(a), 5);
    EXPECT_EQ(mgr()->material_of(b), 6);
    EXPECT_EQ(face(mgr()->face_of_quad(a, 1))->material, 5);
    EXPECT_EQ(face(mgr()->face_of_quad(b, 1) + 1)->material, 6);
    EXPECT_EQ(face(0)->material, 0);
    EXPECT_EQ(preview_sample_at(h0)->material, 2);
    EXPECT_EQ(preview_sample_at(h4)->material, 5);
    EXPECT_EQ(preview_sample_at(h5)->material, 6);
    std::vector<SceneEdge> edges;
    // The edge counts kept for each material are indexed by material number, so they have to shift
    // with the materials as the edges do. Both are compared with a full rebuild.
    std::vector<int> per_material(material_edge_counts, material_edge_counts + materials_count());
    for (int e = 0; e < edge_total; ++e)
        edges.push_back(*(SceneEdge *)scene_edge_at(e).address);
    smoothing_build_edges();
    EXPECT_EQ(per_material, std::vector<int>(material_edge_counts, material_edge_counts + materials_count()));
    ASSERT_EQ((int)edges.size(), edge_total);
    for (int e = 0; e < edge_total; ++e)
        EXPECT_EQ(std::memcmp(&edges[(std::size_t)e], scene_edge_at(e).address, sizeof(SceneEdge)), 0);
}

// The parts of a material that a deletion could disturb. The tree is compared by address, so an
// equal tree at another place would count as a change.
struct MaterialShape {
    MaterialFlags flags;
    int face_count;
    std::string name;
    PropNode *tree;
    bool operator==(const MaterialShape &) const = default;
};
std::vector<MaterialShape> material_shapes() {
    std::vector<MaterialShape> out;
    for (int i = 0; i < materials_count(); ++i)
        out.push_back({material_flags(i), material_use_count(i), material_name(i), material_tree(i)});
    return out;
}
// The raw bytes of an array's records, in index order across its pages. Record i is on page i /
// per_page at byte (i % per_page) * s, so the record with index per_page is the first one of page
// 1. This is stricter than geometry(), as it covers the fields that one does not read.
std::vector<unsigned char> records(PagedArray *array, int s, int per_page) {
    std::vector<unsigned char> bytes;
    for (int i = 0; i < array->count; ++i) {
        const unsigned char *p = paged_array_resolve(array, paged_ref_make(i / per_page, (i % per_page) * s)).address;
        bytes.insert(bytes.end(), p, p + s);
    }
    return bytes;
}

TEST_F(BillboardManager, DeletingAPlacedBillboardLeavesTheSceneAsBefore) {
    // Refreshed before the snapshot, so that values which a refresh rewrites do not show up as
    // differences in the byte comparison.
    mgr()->refresh_scene(0);
    auto vertices = records(&scene_root->vertices, scene_vertex_bytes, vertices_per_page);
    auto faces = records(&scene_root->faces, scene_face_bytes, faces_per_page);
    auto materials = material_shapes();
    int textures = texture_table.live;
    Description d;
    d.behaviour = "multifaces";
    d.faces = "3";
    billboard *bb = place(d);
    ASSERT_NE(bb, nullptr);
    // Cloned while the original is still placed. The original pointer is not used after the
    // deletion below; the copy is what comes back.
    billboard *copy = bb->clone();
    ASSERT_NE(copy, nullptr);
    mgr()->delete_billboard(bb, true);
    EXPECT_EQ(tes_bb_mgr_count(), 0);
    EXPECT_EQ(records(&scene_root->vertices, scene_vertex_bytes, vertices_per_page), vertices);
    EXPECT_EQ(records(&scene_root->faces, scene_face_bytes, faces_per_page), faces);
    EXPECT_TRUE(material_shapes() == materials);
    // The picture was used by this billboard alone, so its texture has to go with the material's
    // maps.
    EXPECT_EQ(texture_table.live, textures);

    // The undo's kept copy comes back with a material of its own.
    tes_bb_mgr_reinsert(copy, false);
    ASSERT_EQ(tes_bb_mgr_count(), 1);
    int m = tes_bb_mgr_index_of(copy);
    EXPECT_EQ(m, materials_count() - 1);
    EXPECT_TRUE(material_flags(m) & material_flag_billboard);
    EXPECT_EQ(mgr()->quad_count(copy), 3);
    EXPECT_EQ(material_current_index(), m);
    EXPECT_EQ(texture_table.live, textures + 1);
}

// ---- Descriptions that give no billboard -----------------------------------------------------------

using BillboardDescriptions = BillboardTest;

// Each case spoils one value of an otherwise good description. It goes through both ways in:
// creating the billboard directly gives null, and adding it from the file throws. Neither may
// change the scene's counts or the manager's.
TEST_F(BillboardDescriptions, UnsafeOrBrokenValuesGiveNoBillboard) {
    struct Case {
        const char *what;
        std::string image;  // the description's image name
        std::string metric;
        const char *write;  // what lies in the folder under "pic.tga": "picture", "text", "empty", "none"
    };
    const Case cases[] = {
        {"empty name", "", "300", "picture"},
        {"dot", ".", "300", "picture"},
        {"dot dot", "..", "300", "picture"},
        {"a folder in the name", "sub/pic.tga", "300", "picture"},
        {"a backslash", "sub\\pic.tga", "300", "picture"},
        {"a colon", "c:pic.tga", "300", "picture"},
        {"a control character", "pic&#9;.tga", "300", "picture"},
        {"32 bytes", "abcdefghijklmnopqrstuvwxyz12.tga", "300", "picture"},
        {"a missing picture", "pic.tga", "300", "none"},
        {"not an image", "pic.tga", "300", "text"},
        {"0 pixels wide", "pic.tga", "300", "empty"},
        {"metric size 0", "pic.tga", "0", "picture"},
        {"metric size below 0", "pic.tga", "-5", "picture"},
        {"metric size not finite", "pic.tga", "inf", "picture"},
        {"metric size not a number", "pic.tga", "nan", "picture"},
    };
    // The picture really exists in the subfolder, so the case with a folder in its name cannot
    // pass merely because the file is missing.
    fs::create_directories(folder + "/sub");
    write_picture(folder + "/sub/pic.tga", 8, 8, [](int, int) { return 0x00FF00u; });
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The picture lies under the name asked for where the file system takes it, so that
        // only the name's check can refuse it.
        bool writable = !c.image.empty() && c.image != "." && c.image != ".." &&
                        c.image.find_first_of("&/") == std::string::npos;
        // A backslash and a colon are ordinary characters in a Linux file name, so those pictures
        // are written under the very name asked for. Names with a slash or an ampersand, and the
        // empty and dot names, fall back to pic.tga. The old file is removed first, so that the
        // "none" case finds nothing left by an earlier one.
        std::string picture = folder + "/" + (writable ? c.image : std::string("pic.tga"));
        ::unlink(picture.c_str());
        if (!std::strcmp(c.write, "picture"))
            write_picture(picture, 8, 8, [](int, int) { return 0x00FF00u; });
        else if (!std::strcmp(c.write, "text"))
            write_text(picture, "not a picture at all, only some text that is long enough");
        else if (!std::strcmp(c.write, "empty")) {
            // The start of a Targa file: byte 2 is the type for uncompressed true colour, bytes 12
            // and 13 are the width, left at 0, byte 14 is the height and byte 16 the bits per
            // pixel.
            unsigned char header[18] = {0, 0, 2};
            header[14] = 8, header[16] = 24; // 0 x 8, 24 bits
            write_text(picture, std::string((const char *)header, 18));
        }
        std::string path = folder + "/damaged.bb";
        Description d;
        d.image = c.image;
        d.metric = c.metric;
        write_text(path, description_text(d));
        SceneCounts before = counts();
        billboard *bb = billboard_create_from_file(path.c_str(), mgr());
        EXPECT_EQ(bb, nullptr);
        // Does nothing when the call gave null as expected; it frees the billboard if the check
        // above has failed.
        delete bb;
        PreviewSample s = floor_pick(0, 0);
        EXPECT_THROW(tes_bb_mgr_add_from_file(&s, path.c_str()), std::exception);
        // Runs after both attempts, so vertices, faces, materials or textures left by either one
        // would show.
        EXPECT_EQ(counts(), before);
        EXPECT_EQ(tes_bb_mgr_count(), 0);
    }
}

// The description reader already stops at more than 19 faces and at a colour component outside
// 0..255; such a description gives no billboard and leaves the scene as it was. A count of 0 or
// less gives the two crossed faces.
TEST_F(BillboardDescriptions, FaceCountsAndColoursAreBounded) {
    struct Case {
        const char *faces;
        const char *colours;
        int expected_faces; // 0: no billboard
    };
    // 19 is the highest count that is accepted and 20 the first one refused. The value -3 is not
    // an error and gives the same two faces as 0.
    const Case cases[] = {
        {"1000", "color1=\"255:0:255\"", 0},
        {"20", "color1=\"255:0:255\"", 0},
        {"19", "color1=\"255:0:255\"", 19},
        {"-3", "color1=\"255:0:255\"", 2},
        {"4", "color1=\"300:0:0\"", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.faces) + " " + c.colours);
        Description d;
        d.behaviour = "multifaces";
        d.faces = c.faces;
        d.colours = c.colours;
        SceneCounts before = counts();
        billboard *bb = nullptr;
        // A description stopped by the reader behaves differently from the broken values in the
        // test above: adding it throws nothing and gives no billboard, so the error text is empty
        // and the pointer null.
        std::string error = error_of([&] { bb = place(d); });
        if (!c.expected_faces) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(bb, nullptr);
            EXPECT_EQ(counts(), before);
            continue;
        }
        ASSERT_NE(bb, nullptr) << error;
        EXPECT_EQ(bb->get_nb_faces(), c.expected_faces);
        EXPECT_EQ(mgr()->quad_count(bb), c.expected_faces);
        // Without this the next case's "before" counts would include the billboard's quads and
        // material.
        mgr()->delete_billboard(bb, false);
    }
}

// ---- The shipped billboards ------------------------------------------------------------------

using ShippedBillboards = BillboardTest;

// Reads the data files that the program ships, so a change to one of them or to the reader shows
// up here. Each is read directly first and then dropped on the floor, and the two results are
// compared with one row of the table.
TEST_F(ShippedBillboards, EachDescriptionReadsAndBuildsItsBillboard) {
    struct Case {
        const char *file, *english, *french;
        int behaviour, faces;
        double metric, width, height;
    };
    // The metric size is again the longer side. The tree and the person are taller than wide, so
    // it is their height, 500 and 175. The framed picture is wider than tall, so 80 is its width
    // and 60 its height.
    const Case cases[] = {
        {"billboard_tree.bb", "Tree", "Arbre", bb_behaviour_multifaces, 3, 500, 400, 500},
        {"billboard_person.bb", "Standing person", "Personne debout", bb_behaviour_uniface, 1, 175, 65.625, 175},
        {"billboard_picture.bb", "Framed picture", "Tableau encadre", bb_behaviour_flat, 1, 80, 80, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = std::string(TESSARINE_SOURCE_DIR) + "/data/library/Billboards/" + c.file;
        bb_reader reader(path.c_str());
        ASSERT_EQ(reader.number_of_textures(), 1);
        std::vector<nom_bb> names = reader.names();
        ASSERT_EQ(names.size(), 2u);
        EXPECT_EQ(names[0].code, bb_language_code("en"));
        EXPECT_EQ(names[0].text, c.english);
        EXPECT_EQ(names[1].code, bb_language_code("fr"));
        EXPECT_EQ(names[1].text, c.french);
        EXPECT_EQ(reader.behaviour(), c.behaviour);
        EXPECT_EQ(reader.number_of_faces(), c.faces);
        EXPECT_DOUBLE_EQ(reader.metric_size(), c.metric);
        // Textures are numbered from 1, like faces and quads. The loop expects the cut-out colour
        // 255, 0, 255.
        const BillboardTexture &t = reader.get_texture(1);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(t.cutout1[k], k == 1 ? 0 : 255);
        PreviewSample s = floor_pick(0, 0);
        tes_bb_mgr_add_from_file(&s, path.c_str());
        // The billboards of earlier rows stay in the scene; the newest is the last item.
        billboard *bb = tes_bb_mgr_get_item_safe(tes_bb_mgr_count() - 1);
        ASSERT_NE(bb, nullptr);
        EXPECT_DOUBLE_EQ(bb->width(), c.width);
        EXPECT_DOUBLE_EQ(bb->height(), c.height);
        EXPECT_EQ(mgr()->quad_count(bb), c.faces);
        EXPECT_EQ(bb->get_name(), c.english);
    }
}

// ---- Renders -------------------------------------------------------------------------------------

using BillboardRender = BillboardTest;

// The pixels of a 24-bit picture, top row first.
std::vector<std::uint32_t> picture_of(const std::string &path, int w, int h) {
    // The buffer is sized by the caller's w and h, which therefore have to be the picture's own
    // size. An unreadable file gives an empty vector, which the size checks of the callers catch.
    std::vector<std::uint32_t> px((std::size_t)w * h);
    MifImage *image = mif_open_read(nullptr, path.c_str(), -1, 0, nullptr);
    if (!image)
        return {};
    for (int k = 0; k < h; ++k) {
        // A bottom-up file delivers its lowest row first, so line k = 0 is stored in row h - 1. A
        // top-down file is stored as it comes.
        int y = image->bottom_up ? h - 1 - k : k;
        mif_read_line(image, &px[(std::size_t)y * w], w);
    }
    mif_close(image);
    return px;
}

// With the transparency switch off, a still shows the floor through the billboard's cut-out
// texels: only the picture's green square differs from the floor rendered alone.
TEST_F(BillboardRender, AStillShowsTheFloorThroughTheCutOut) {
    // The floor gets one plain colour and no other channel, so its pixels come out alike in both
    // stills and a difference between them can only come from the billboard.
    Surface *floor = proptree_leaf_surface(material_tree(0));
    floor->diffuse[0] = 180, floor->diffuse[1] = 170, floor->diffuse[2] = 150;
    floor->channels = surface_channel_diffuse;
    for (int &o : preview_options)
        o = 0;
    // No lights and an ambient of 256: a diffuse surface shows its diffuse colour.
    int ambient[3] = {ambient_colour[0], ambient_colour[1], ambient_colour[2]};
    for (int &c : ambient_colour)
        c = 256;
    std::snprintf(still_settings.output_folder, sizeof still_settings.output_folder, "%s", folder.c_str());
    still_settings.width = 64, still_settings.height = 48;
    still_settings.output_type = 3;
    // The still goes to a file under the given name and is read back, so the comparison covers
    // what was saved. The two renders need different names, or the second would overwrite the
    // first.
    auto render = [&](const char *name) {
        std::snprintf(still_settings.output_name, sizeof still_settings.output_name, "%s", name);
        render_still(1, nullptr, 0, -1);
        return picture_of(folder + "/" + name + ".tga", 64, 48);
    };
    std::vector<std::uint32_t> alone = render("alone");
    ASSERT_EQ(alone.size(), 64u * 48);
    Description d;
    billboard *bb = place(d, 0, 0);
    ASSERT_NE(bb, nullptr);
    std::vector<std::uint32_t> with = render("with");
    ASSERT_EQ(with.size(), alone.size());
    // The render must not clear this flag on the billboard's material.
    EXPECT_TRUE(material_flags(tes_bb_mgr_index_of(bb)) & material_flag_seethrough) << "kept by the render";
    int changed = 0, green = 0;
    for (std::size_t i = 0; i < with.size(); ++i) {
        // The upper byte is masked out because just the low 24 bits are colour.
        if ((with[i] & 0xFFFFFF) == (alone[i] & 0xFFFFFF))
            continue;
        ++changed;
        int r = (with[i] >> 16) & 0xFF, g = (with[i] >> 8) & 0xFF, b = with[i] & 0xFF;
        // The leaf colour 0x20A030 is 32, 160, 48, so green leads by more than 100. The floor's
        // 180, 170, 150 fails the first comparison, as green is below red there.
        green += g > r + 20 && g > b + 20;
    }
    EXPECT_GT(changed, 20) << "the billboard is in the picture";
    // One changed pixel in ten may be something else, which leaves room for blended pixels along
    // the square's edge. Key colour or black in the cut-out would cover far more than that.
    EXPECT_GE(green, changed * 9 / 10) << "only the green square: the cut-out shows the floor";
    for (int k = 0; k < 3; ++k)
        ambient_colour[k] = ambient[k];
}

// A billboard of a picture without cut-out texels at (0, 0, 0), from its own description.
billboard *place_solid(BillboardTest *t, const std::string &folder, const char *behaviour, const char *faces) {
    // One colour that differs from the cut-out colour, so the whole rectangle is opaque and the
    // tests can count on it being drawn wherever it is in view.
    EXPECT_TRUE(write_picture(folder + "/solid.tga", 100, 200, [](int, int) { return 0x20A030u; }));
    Description d;
    d.image = "solid.tga";
    d.behaviour = behaviour;
    d.faces = faces;
    std::string path = folder + "/solid.bb";
    write_text(path, description_text(d));
    // A free function cannot reach the fixture's protected floor_pick, so the pick is filled in
    // here. The point stays at zero, which puts the foot at the origin; the depth checks of the
    // callers depend on that.
    PreviewSample s{};
    s.material = 0;
    s.face = face_ref_from_index(0);
    s.transmission = s.reflection = paged_ref_none_value;
    s.normal[1] = 1;
    int before = tes_bb_mgr_count();
    tes_bb_mgr_add_from_file(&s, path.c_str());
    (void)t;
    return tes_bb_mgr_count() > before ? tes_bb_mgr_get_item_safe(tes_bb_mgr_count() - 1) : nullptr;
}

// The composition at pixel scale 2 equals the one at scale 1 (the grid follows the saved
// picture, not the window, so nothing reads past the buffers), and a picture of odd size keeps
// the saved picture in the last column and line, which no 2 x 2 block reaches. The preview's
// width is a multiple of 32 (whole plane words a line), so the odd width is the saved buffers
// widened by one column after the render: the renderer's own loops then see 641 x 481.
TEST_F(BillboardRender, ScaleAndOddSizesComposeWithinTheSavedPicture) {
    // In the rows with widen set, w is the width the preview is opened with, and the buffers
    // become one column wider. The middle row therefore composes 641 x 481, although its w is 640.
    struct Case {
        const char *what;
        int w, h, scale;
        bool widen;
    } cases[] = {{"64 x 48, scale 2", 64, 48, 2, false},
                 {"641 x 481", 640, 481, 1, true},
                 {"65 x 49, scale 2", 64, 49, 2, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tes_bb_mgr_clear_for_test();
        preview_pixel_scale = 1;
        preview_at(c.w, c.h);
        Description d;
        // The size goes into the picture's name and the description's, so each case works with
        // files of its own.
        d.image = std::to_string(c.w) + "x" + std::to_string(c.h) + ".tga";
        billboard *bb = place(d, 0, 0, 100, 200, d.image + "-oak");
        ASSERT_NE(bb, nullptr);
        // Rendering fills the renderer's saved picture and depth; showing composes the billboard
        // over them into the observer. The buffers can thus be exchanged between the two calls, as
        // the widening below does.
        tes_bb_renderer_render(bb);
        tes_bb_renderer &r = mgr()->renderer;
        ASSERT_TRUE(r.has_buffers());
        ASSERT_EQ(r.width, c.w);
        ASSERT_EQ(r.height, c.h);
        const int w = c.w + (c.widen ? 1 : 0), h = c.h;
        if (c.widen) {
            // A last column of its own colour, at the far depth of nothing drawn.
            std::vector<std::uint32_t> picture((std::size_t)w * h, 0x123456u);
            std::vector<float> depth((std::size_t)w * h, bb_depth_far);
            // Copied pixel by pixel because the row length changes: pixel (x, y) moves from y *
            // c.w + x to y * w + x, so a block copy would shear the picture.
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < c.w; ++x) {
                    picture[(std::size_t)y * w + x] = r.saved_picture[(std::size_t)y * c.w + x];
                    depth[(std::size_t)y * w + x] = r.saved_depth[(std::size_t)y * c.w + x];
                }
            // Picture, depth and width have to change together, since the width is the row length
            // with which the show reads the other two.
            r.saved_picture = picture;
            r.saved_depth = depth;
            r.width = w;
        }
        tes_bb_renderer_show();
        // A copy, because the next show writes into the same observer buffer.
        std::vector<std::uint32_t> at_1 = r.observer.colours;
        ASSERT_EQ(at_1.size(), (std::size_t)w * h);
        int drawn = 0;
        for (float depth : r.observer.depths)
            drawn += depth < bb_depth_far;
        EXPECT_GT(drawn, 0) << "the billboard shows";
        if (c.scale != 1) {
            // The window is reopened after each change of the scale so that it takes effect there.
            // The saved buffers are kept, so the second show composes the same data.
            preview_pixel_scale = c.scale;
            preview_window_open(c.w, c.h, 0);
            tes_bb_renderer_show();
            EXPECT_EQ(r.observer.width(), w) << "composed at the picture's size, blitted at the scale";
            EXPECT_EQ(r.observer.height(), h);
            EXPECT_TRUE(r.observer.colours == at_1) << "scale 2 composes as scale 1";
            preview_pixel_scale = 1;
            preview_window_open(c.w, c.h, 0);
        }
        // The composition works in 2 x 2 blocks. With 641 columns the blocks cover 0 to 639, so
        // column 640 must come out as the saved picture with nothing drawn over it.
        if (w % 2)
            for (int y = 0; y < h; ++y) {
                std::size_t p = (std::size_t)y * w + w - 1;
                ASSERT_EQ(r.observer.colours[p], r.saved_picture[p]) << "last column, row " << y;
                ASSERT_EQ(r.observer.depths[p], bb_depth_far) << "last column, row " << y;
            }
        if (h % 2)
            for (int x = 0; x < w; ++x) {
                // Observer rows run top-down, render lines bottom-up: line h - 1 is row 0.
                ASSERT_EQ(r.observer.colours[(std::size_t)x], r.saved_picture[(std::size_t)x]) << "last line, x " << x;
                ASSERT_EQ(r.observer.depths[(std::size_t)x], bb_depth_far) << "last line, x " << x;
            }
        // Releases this case's buffers, so the next case with its other size starts from a fresh
        // render.
        tes_bb_renderer_free(0);
    }
}

// A crossed multifaces billboard turned 45 degrees: every pixel it covers shows a surface in
// front of the vertical plane through its foot facing the camera, so the near halves of the
// faces win over the far ones, in both views, opaque or transparent. Each quad takes its own
// map from the chain, whose top is the last quad's: taken from the wrong end, every map would
// lie across its face and the billboard would show nothing.
TEST_F(BillboardRender, ACrossedBillboardShowsItsNearFaces) {
    struct Case {
        const char *what;
        std::int32_t view;
        bool transparent;
    } cases[] = {{"perspective", view_perspective, false},
                 {"parallel", view_parallel, false},
                 {"perspective, transparent", view_perspective, true},
                 {"parallel, transparent", view_parallel, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tes_bb_mgr_clear_for_test();
        // Both are needed: the set-up works out the matrices for the view, and view_type is what a
        // billboard's turn reads.
        camera_setup(c.view);
        camera.view_type = c.view;
        billboard *bb = place_solid(this, folder, "multifaces", "2");
        ASSERT_NE(bb, nullptr);
        ASSERT_EQ(bb->get_nb_faces(), 2);
        // At 45 degrees the crossed faces form an X as seen from the camera, so a covered pixel
        // can have a near half in front of a far one. A wrong depth order then shows up in the
        // picture.
        bb->modif_angle(45);
        int m = tes_bb_mgr_index_of(bb);
        // Set after placing, so the same billboard is built in the opaque and the transparent
        // cases and just its shading differs.
        if (c.transparent)
            material_set_flags(m, material_flag_transparent);
        tes_bb_renderer_render(bb);
        tes_bb_renderer_show();
        tes_bb_renderer &r = mgr()->renderer;
        int w = r.width, h = r.height, covered = 0, behind = 0;
        // One pixel of each 2 x 2 block is looked at. Lines count from the bottom, as the camera
        // does, while observer rows count from the top, hence h - 1 - line.
        for (int line = 0; line + 1 < h; line += 2)
            for (int x = 0; x + 1 < w; x += 2) {
                float depth = r.observer.depths[(std::size_t)(h - 1 - line) * w + x];
                if (!(depth < bb_depth_far))
                    continue;
                ++covered;
                // The ray is rebuilt from the pixel, as the renderer does it. The origin has to be
                // asked for by pixel because in a parallel view it differs from one to the next.
                ShadeContext s{};
                s.pixel_x = x;
                s.pixel_y = line;
                camera_pixel_origin(&s, w, h);
                double d[3];
                camera_primary_ray(x, line, d);
                // The depth is a distance along the pixel's ray. From an origin at z = -600 with
                // d[2] = 1, a depth of 580 gives z = -20, on a near half, and 620 gives z = 20, on
                // a far one. The slack of 0.5 below allows for rounding close to the axis.
                double z = s.origin[2] + d[2] * depth; // the camera looks along +z at the foot (0, 0, 0)
                behind += z > 0.5;
            }
        EXPECT_GT(covered, 20) << "the billboard shows";
        EXPECT_EQ(behind, 0) << "of " << covered << " covered pixels, some show a far half";
        tes_bb_renderer_free(0);
    }
    // The camera outlives the test, so the perspective view is set up again for those that follow.
    camera_setup(view_perspective);
    camera.view_type = view_perspective;
}

// A wall parallel to the billboard, a little in front of it or a little behind: the saved depth
// of every pixel is the distance along the pixel's own ray to the wall, as a preview sample on
// it would give. In front, every pixel keeps the saved picture; behind, the billboard shows
// wherever it was drawn. Both views, with the billboard in the middle of the picture and cut by
// its right edge, where the rays of a 2 x 2 block differ most.
TEST_F(BillboardRender, AWallInFrontKeepsItsPixelsAndAWallBehindShowsTheBillboard) {
    // A colour that the billboard's green does not produce, so a pixel's colour alone tells
    // whether the wall or the billboard won.
    constexpr std::uint32_t wall_colour = 0xABCDEFu;
    struct Case {
        const char *what;
        std::int32_t view;
        double shift; // of the camera's eye and target to the left
        double wall;  // z of the wall; the billboard stands in z = 0, the camera looks along +z
    } cases[] = {{"central, middle, in front", view_perspective, 0, -20},
                 {"central, middle, behind", view_perspective, 0, 20},
                 {"central, edge, in front", view_perspective, -260, -20},
                 {"central, edge, behind", view_perspective, -260, 20},
                 {"parallel, middle, in front", view_parallel, 0, -20},
                 {"parallel, middle, behind", view_parallel, 0, 20},
                 {"parallel, edge, in front", view_parallel, -260, -20},
                 {"parallel, edge, behind", view_parallel, -260, 20}};
    // The camera as the fixture left it. Each case starts from this copy, or the shifts of -260
    // would add up.
    const CameraState start = camera;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tes_bb_mgr_clear_for_test();
        camera = start;
        // Eye and target move by the same amount, so the viewing direction stays and the billboard
        // slides towards the picture's right edge. The set-up has to come after this, as it works
        // out the matrices from the two points.
        camera.eye[0] += c.shift;
        camera.target[0] += c.shift;
        camera_setup(c.view);
        camera.view_type = c.view;
        billboard *bb = place_solid(this, folder, "uniface", "1");
        ASSERT_NE(bb, nullptr);
        tes_bb_renderer_render(bb);
        tes_bb_renderer &r = mgr()->renderer;
        const int w = r.width, h = r.height;
        for (int line = 0; line < h; ++line)
            for (int x = 0; x < w; ++x) {
                ShadeContext s{};
                s.pixel_x = x;
                s.pixel_y = line;
                camera_pixel_origin(&s, w, h);
                double d[3];
                camera_primary_ray(x, line, d);
                std::size_t p = (std::size_t)(h - 1 - line) * w + x;
                // Solves origin z + d z * depth = wall z for the depth. From z = -600 with d[2] =
                // 1, the wall at -20 is 580 away and the one at 20 is 620 away, while the
                // billboard at z = 0 lies between them at 600. This must follow the render, which
                // would overwrite the values.
                r.saved_depth[p] = (float)((c.wall - s.origin[2]) / d[2]);
                r.saved_picture[p] = wall_colour;
            }
        tes_bb_renderer_show();
        int drawn = 0, shown = 0, last_column = 0;
        for (int line = 0; line < h; ++line)
            for (int x = 0; x < w; ++x) {
                std::size_t p = (std::size_t)(h - 1 - line) * w + x;
                // The observer's depth says where the billboard was drawn, even where the wall
                // then hides it. The colour says which of the two is seen, so drawn and shown are
                // counted separately.
                if (!(r.observer.depths[p] < bb_depth_far))
                    continue;
                ++drawn;
                shown += r.observer.colours[p] != wall_colour;
                last_column += x == w - 1;
            }
        EXPECT_GT(drawn, 20) << "the billboard is drawn";
        // Confirms that the shifted cases really are cut by the edge; otherwise they would repeat
        // the middle ones without anyone noticing.
        if (c.shift != 0) {
            EXPECT_GT(last_column, 4) << "the billboard reaches the right edge";
        }
        if (c.wall < 0) {
            EXPECT_EQ(shown, 0) << "of " << drawn << " drawn pixels, some show through the wall";
        } else {
            EXPECT_EQ(shown, drawn) << "the wall behind hides some of the billboard";
        }
        tes_bb_renderer_free(0);
    }
    // Copying the state back is followed by a set-up, so that what is derived from the camera
    // matches it again.
    camera = start;
    camera_setup(view_perspective);
}

// The renderer casts its own rays through the camera's primary rays and pixel origins at the
// picture's size and never changes the camera; a show that throws from the window's draw hook
// leaves the camera as it was and the next show works.
void throwing_hook() { throw std::runtime_error("draw hook"); }

TEST_F(BillboardRender, AThrowingShowLeavesTheCameraAsItWas) {
    billboard *bb = place(Description{}, 0, 0);
    ASSERT_NE(bb, nullptr);
    tes_bb_renderer_render(bb);
    ASSERT_NE(preview_window_record, nullptr);
    const CameraState before = camera;
    // The size the camera casts its rays for is kept outside CameraState, so it is read separately
    // before and after.
    int rw = 0, rh = 0;
    camera_ray_size(&rw, &rh);
    // The hooks are global. They are put back straight after the throwing show, and as
    // EXPECT_THROW does not end the test, that happens even when nothing was thrown.
    DrawHooks kept = preview_draw_hooks;
    preview_draw_hooks.after = throwing_hook;
    EXPECT_THROW(tes_bb_renderer_show(), std::runtime_error);
    preview_draw_hooks = kept;
    // Compares bytes, so the smallest change in a number counts, even one that rounding could
    // explain.
    auto same = [](const double *a, const double *b, int n) { return std::memcmp(a, b, sizeof(double) * n) == 0; };
    EXPECT_TRUE(same(before.eye, camera.eye, 3) && same(before.target, camera.target, 3) &&
                same(before.view_direction, camera.view_direction, 3));
    EXPECT_TRUE(same(before.world_to_image, camera.world_to_image, 12) &&
                same(before.image_to_world, camera.image_to_world, 12)) << "the matrices are unchanged";
    EXPECT_EQ(before.aspect, camera.aspect);
    EXPECT_EQ(before.view_type, camera.view_type);
    EXPECT_EQ(before.crop, camera.crop);
    // The serial shows a set-up that ran and arrived at the same numbers, which the comparisons
    // above cannot see.
    EXPECT_EQ(before.setup_serial, camera.setup_serial) << "no set-up ran";
    int w = 0, h = 0;
    camera_ray_size(&w, &h);
    EXPECT_EQ(w, rw);
    EXPECT_EQ(h, rh);
    tes_bb_renderer &r = mgr()->renderer;
    // The picture composed by the show that threw. The next show has to give the same one, so the
    // exception left neither the saved buffers nor the observer in a state that spoils it.
    std::vector<std::uint32_t> first = r.observer.colours;
    tes_bb_renderer_show();
    EXPECT_TRUE(r.observer.colours == first) << "the next show composes the same picture";
    tes_bb_renderer_free(0);
}

} // namespace
