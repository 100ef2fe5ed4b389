// Ray casting over the real store: without an octree, the hit fields of a secondary ray, the
// background of a miss, shadows through transparent faces, the exact hit set-up, smoothed
// normals and their cache.
#include "render_fixture.h"

#include <cmath>
#include <numbers>
#include <vector>

#include "platform/qulb/qulb.h"
#include "render/backdrop.h"

namespace {

using RaycastTest = RenderTest;

// Doubles as the skip face that excludes nothing, the face of a miss and the key of an empty cache
// slot.
const PagedRef none = paged_ref_none_value;

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The quad lies right under the ray, so the calls would find it if they searched the store. No
// octree was built, and that alone must make each of them return before it writes to the context.
TEST_F(RaycastTest, WithoutAnOctreeNothingIsHitAndNothingTouched) {
    quad(material(0), 1.0);
    ShadeContext c;
    // The pattern fills every byte, padding included, so the memcmp below notices a write to a
    // field that this test doesn't name. The ray is set afterwards, since the fill would overwrite
    // it.
    std::memset((void *)&c, 0x5A, sizeof c);
    c.origin[0] = 0.5, c.origin[1] = 5.0, c.origin[2] = -0.5;
    c.direction[0] = 0.0, c.direction[1] = -1.0, c.direction[2] = 0.0;
    ShadeContext before;
    std::memcpy((void *)&before, (const void *)&c, sizeof c);
    EXPECT_EQ(raycast_hit(&c, none), 0);
    EXPECT_EQ(raycast_hit2(&c, none), 0);
    raycast_shade(&c, none);
    raycast_shade2(&c, none);
    EXPECT_EQ(std::memcmp((const void *)&c, (const void *)&before, sizeof c), 0);
    const double o[3] = {0.5, 0.0, -0.5}, up[3] = {0, 1, 0};
    EXPECT_EQ(raycast_shadow_test_grid(-1, o, up, 1e20), 0);
    // Null pointers and a negative range are accepted here because the answer 0 has to come before
    // the arguments are read.
    EXPECT_EQ(raycast_shadow_test_grid(0, nullptr, nullptr, -1.0), 0);
    // Freeing with no grid built must be harmless and leave the parameters at depth 8 and split 2,
    // which are read next.
    raycast_grid_free();
    raycast_grid_free_on_reset();
    EXPECT_EQ(raycast_grid_params_get()->depth, 8);
    EXPECT_EQ(raycast_grid_params_get()->split, 2);
}

TEST_F(RaycastTest, HitEngineFillsTheHitFields) {
    int m = material(0);
    PagedRef f = quad(m, 1.0);
    rayscene_octree_build();
    // From y = 5 straight down to the quad at y = 1 gives distance 4 and inverse distance 0.25.
    ShadeContext c = ray({0.5, 5.0, -0.5}, {0.0, -1.0, 0.0});
    ASSERT_EQ(raycast_hit_engine(&c, none), 1);
    EXPECT_EQ(c.face, f);
    EXPECT_EQ(c.face_cursor.address, (unsigned char *)face_record(f));
    EXPECT_EQ(c.material_tree, material_tree(m));
    EXPECT_DOUBLE_EQ(c.point[0], 0.5);
    EXPECT_DOUBLE_EQ(c.point[1], 1.0);
    EXPECT_DOUBLE_EQ(c.point[2], -0.5);
    EXPECT_DOUBLE_EQ(c.distance, 4.0);
    EXPECT_DOUBLE_EQ(c.inv_distance, 0.25);
    EXPECT_DOUBLE_EQ(c.normal[1], 1.0);
    EXPECT_EQ(c.hit_flags, 0);
    // A nearest-hit query leaves the switch at 0, while the shadow queries in the table test
    // further down leave it at 1. The visibility callback depends on it to tell the two kinds
    // apart.
    EXPECT_EQ(scene_root->multi_ray_switch, 0);

    // A miss and the skip face leave the context as it was.
    ShadeContext up = ray({0.5, 5.0, -0.5}, {0.0, 1.0, 0.0});
    // This ray would hit the quad, so only the skip face can turn it into a miss.
    ShadeContext skipped = ray({0.5, 5.0, -0.5}, {0.0, -1.0, 0.0});
    for (auto [context, skip] : {std::pair{&up, none}, std::pair{&skipped, f}}) {
        ShadeContext before = *context;
        EXPECT_EQ(raycast_hit_engine(context, skip), 0);
        EXPECT_EQ(std::memcmp((const void *)context, (const void *)&before, sizeof before), 0);
    }
}

TEST_F(RaycastTest, ShadeGivesTheSurfaceOnAHitAndTheBackgroundOnAMiss) {
    quad(material(0, {200, 100, 50}), 1.0);
    rayscene_octree_build();
    backdrop_settings.colour_a[0] = 10, backdrop_settings.colour_a[1] = 20, backdrop_settings.colour_a[2] = 30;
    ShadeContext hit = ray({0.5, 5.0, -0.5}, {0.0, -1.0, 0.0});
    // A start value that is neither 0 nor 1 shows that the hit really writes 0.
    hit.background_share = 0.5f;
    raycast_shade(&hit, none);
    EXPECT_EQ(hit.colour[0], 200);
    EXPECT_EQ(hit.colour[2], 50);
    EXPECT_EQ(hit.background_share, 0.0f);
    ShadeContext miss = ray({0.5, 5.0, -0.5}, {0.0, 1.0, 0.0});
    raycast_shade(&miss, none);
    EXPECT_EQ(miss.colour[0], 10);
    EXPECT_EQ(miss.colour[1], 20);
    EXPECT_EQ(miss.colour[2], 30);
    EXPECT_EQ(miss.background_share, 1.0f);
    EXPECT_EQ(miss.face, none);
    EXPECT_EQ(raycast_secondary_background, 0);
    // The settings are global, so they go back to their defaults for the tests that run after this
    // one.
    backdrop_settings = BackdropSettings{};
}

// A layer of the transparent-shadow table: its material flags and transmission colour.
struct Layer {
    std::uint32_t flags;
    std::array<int, 3> transmission;
};

// One row: blocked is the return value of the shadow query, while active and filter are what it
// leaves in shadow_filter. The filter colour is compared only when active is 1, so blocked rows
// can leave it empty.
struct ShadowCase {
    const char *name;
    std::vector<Layer> layers; // from the shaded point up toward the light
    int blocked;
    int active;
    std::array<int, 3> filter;
};

class TransparentShadowTest : public RenderTest {
  protected:
    // Fresh store and materials for each row of the table.
    void reset_scene() {
        // The octree was built over the faces of the old store, so it goes before the materials
        // and the store do.
        rayscene_octree_free();
        for (int i = 0; i < material_table.count; ++i) {
            proptree_free(material_table.records[i].tree);
            // Set to null at once, so that no record still points to a freed tree when the table
            // is cleared.
            material_table.records[i].tree = nullptr;
        }
        materials_clear();
        scene_recreate();
    }
    int run(const std::vector<Layer> &layers) {
        reset_scene();
        double y = 1.0;
        // The layers are stacked at y = 1, 2, 3 and so on. The ray starts at y = 0 with a range of
        // 10, so it reaches all of them.
        for (const Layer &layer : layers) quad(material(layer.flags, {90, 90, 90}, layer.transmission), y++);
        rayscene_octree_build();
        shadow_filter.active = 0; // as the pixel shading does before each light
        const double point[3] = {0.5, 0.0, -0.5}, towards[3] = {0.0, 1.0, 0.0};
        return raycast_shadow_test(-1, point, towards, 10.0);
    }
};

TEST_F(TransparentShadowTest, Table) {
    constexpr std::uint32_t see = material_flag_transparent;
    // Each transparent layer multiplies the filter: 128 of 255 twice leaves about a quarter, 64. A
    // layer blocks only when all its channels are nearly black, so {2, 200, 200} still filters.
    // Once something blocks, active must be 0, even if a transparent layer had already set a
    // filter, and the order of the layers must not matter.
    const ShadowCase cases[] = {
        {"two greys halve twice", {{see, {128, 128, 128}}, {see, {128, 128, 128}}}, 0, 1, {64, 64, 64}},
        {"nearly black blocks", {{see, {2, 2, 2}}}, 1, 0, {}},
        {"nearly clear is ignored", {{see, {254, 255, 254}}}, 0, 0, {}},
        {"one dark channel filters", {{see, {2, 200, 200}}}, 0, 1, {2, 200, 200}},
        {"opaque behind transparent", {{see, {128, 128, 128}}, {0, {0, 0, 0}}}, 1, 0, {}},
        {"opaque in front of transparent", {{0, {0, 0, 0}}, {see, {128, 128, 128}}}, 1, 0, {}},
        {"no-shadow face in between", {{see, {128, 128, 128}}, {see | material_flag_no_shadow, {2, 2, 2}}}, 0, 1,
         {128, 128, 128}},
        {"transparent flag without transmission", {{see, {0, 0, 0}}}, 1, 0, {}},
        {"nothing on the ray", {}, 0, 0, {}},
    };
    for (const ShadowCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.layers), c.blocked);
        EXPECT_EQ(shadow_filter.active, c.active);
        if (c.active) {
            EXPECT_EQ(shadow_filter.red, c.filter[0]);
            EXPECT_EQ(shadow_filter.green, c.filter[1]);
            EXPECT_EQ(shadow_filter.blue, c.filter[2]);
        }
        // Holds for blocked, filtered and empty rays alike, so the query sets the switch whatever
        // it meets.
        EXPECT_EQ(scene_root->multi_ray_switch, 1);
    }
}

TEST_F(TransparentShadowTest, FilterAnswersAndAThrowingEvaluation) {
    // Run for its scene: it leaves one transparent grey face, index 0, for the hand-made hits
    // below.
    run({{material_flag_transparent, {128, 128, 128}}});
    RayHit hit{};
    hit.face = 0;
    hit.point[0] = 0.5, hit.point[1] = 1.0, hit.point[2] = -0.5;
    // The run above already left 128 in the filter. Starting again makes the two calls give 128
    // and then 64; without this reset the second would end near 32.
    shadow_filter.active = 0;
    // The filter answers 1 to let the ray go on and 0 to stop it, the reverse of the shadow query,
    // which returns 1 when the light is blocked.
    EXPECT_EQ(shadow_hit_filter(&hit), 1);
    final_render_active = 1; // the saved ray goes into the evaluated context
    EXPECT_EQ(shadow_hit_filter(&hit), 1);
    EXPECT_EQ(shadow_filter.red, 64);
    final_render_active = 0;
    hit.face = 99; // no such face: flags 0, so opaque
    EXPECT_EQ(shadow_hit_filter(&hit), 0);

    // A failed evaluation must count as opaque on both paths: the filter called directly answers
    // 0, and the whole query answers 1 and drops the filter.
    tex_eval_fail_for_tests(1);
    hit.face = 0;
    EXPECT_EQ(shadow_hit_filter(&hit), 0);
    shadow_filter.active = 0;
    const double point[3] = {0.5, 0.0, -0.5}, towards[3] = {0.0, 1.0, 0.0};
    EXPECT_EQ(raycast_shadow_test(-1, point, towards, 10.0), 1); // the failure stops the light
    EXPECT_EQ(shadow_filter.active, 0);
}

TEST_F(RaycastTest, HitSetupIsExactOnFlatFaces) {
    int m = material(0);
    PagedRef flat = quad(m, 2.0);
    PagedRef tilted = face(m, vertex(1, 2, 3), vertex(4, 2, 5), vertex(2, 6, 1));
    rayscene_octree_build();
    // The ray falls 5 units at 0.8 per unit of length, so the distance is 5 / 0.8 = 6.25 and its
    // inverse 0.16. These are compared exactly, without a tolerance.
    ShadeContext c = ray({0.3, 7.0, -0.2}, {0.6, -0.8, 0.0});
    // No query runs here. The set-up takes the face and its cursor from the context, so both must
    // be filled in and agree, as they do after an engine hit.
    c.face = flat;
    c.face_cursor = paged_array_resolve(&scene_root->faces, flat);
    hit_setup_from_face(&c);
    EXPECT_EQ(c.distance, 6.25);
    EXPECT_EQ(c.inv_distance, 0.16);
    EXPECT_DOUBLE_EQ(c.point[0], 0.3 + 6.25 * 0.6);
    EXPECT_EQ(c.point[1], 2.0);
    EXPECT_EQ(c.normal[1], 1.0);
    EXPECT_EQ(c.hit_flags, 0);

    ShadeContext t = ray({0.0, 0.0, 0.0}, {0.36, 0.48, 0.8});
    t.face = tilted;
    t.face_cursor = paged_array_resolve(&scene_root->faces, tilted);
    hit_setup_from_face(&t);
    const SceneFace *record = face_record(tilted);
    double n[3] = {record->normal[0], record->normal[1], record->normal[2]};
    // The hit point must satisfy the plane equation of the face, N · P = plane, with an error
    // relative to the size of the plane constant.
    EXPECT_NEAR(dot(n, t.point), record->plane, 1e-12 * std::fabs(record->plane));
    // With the origin at 0 the point is just distance × direction, so even the last bit has to
    // match.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.point[k], t.distance * t.direction[k]);
    // A face seen from behind keeps its normal: turning it is the shading's work.
    EXPECT_EQ(t.hit_flags, 0);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(t.normal[k], n[k]);
}

// Two faces sharing the edge V0–V1 along z; face 0 lies in y = 0 and faces +Y.
class SmoothTest : public RenderTest {
  protected:
    // flip turns both faces over (face 0 then faces -Y and its projected area is negative).
    void build(double neighbour_y, bool same_material = true, bool back_to_back = false, bool flip = false) {
        // The last argument acts as the cosine of the largest smoothing angle: 0.5 is cos 60°.
        int m = material(0, {200, 100, 50}, {0, 0, 0}, 0.5); // 60 degrees
        int other = same_material ? m : material(0, {1, 2, 3}, {0, 0, 0}, 0.5);
        v0 = vertex(0, 0, 0), v1 = vertex(0, 0, 2), p = vertex(2, 0, 1);
        // Exchanging the last two corners reverses the winding and with it the normal. Face 1 is
        // wound to match below, so that both faces run along the shared edge in opposite
        // directions, except when folded back.
        f0 = flip ? face(m, v0, v1, p, true) : face(m, v0, p, v1, true);
        if (back_to_back) // folded back over face 0, facing down
            f1 = face(other, v0, v1, vertex(2, neighbour_y, 1), true);
        else if (flip)
            f1 = face(other, v1, v0, vertex(-2, neighbour_y, 1), true);
        else
            f1 = face(other, v1, vertex(-2, neighbour_y, 1), v0, true);
    }
    // Only the angles at corners 0 and 1 are stored; the third is what remains of pi. In face 0
    // they are about 1.107 at v0 and v1 and 0.927 at p. A vertex that the face doesn't have would
    // also get the third angle, so callers must rule that out.
    static double angle_at(const SceneFace *f, PagedRef v) {
        if (f->vertices[0] == v) return f->angle0;
        if (f->vertices[1] == v) return f->angle1;
        return std::numbers::pi - f->angle0 - f->angle1;
    }
    // angle × N of face 0 plus sign × angle × N of face 1 at that vertex.
    std::array<double, 3> expected(PagedRef v, double sign) {
        const SceneFace *a = face_record(f0), *b = face_record(f1);
        std::array<double, 3> sum{};
        for (int k = 0; k < 3; ++k) sum[k] = angle_at(a, v) * a->normal[k] + sign * angle_at(b, v) * b->normal[k];
        return sum;
    }
    void expect_corners(const SmoothNormals *s, double sign) {
        const SceneFace *f = face_record(f0);
        for (int i = 0; i < 3; ++i) {
            PagedRef corner = f->vertices[i];
            // Only face 0 has p. The sign 0 removes the term of face 1, whose angle there would be
            // meaningless.
            std::array<double, 3> e = corner == p ? expected(p, 0.0) : expected(corner, sign);
            // The cached normals are sums weighted by angle and not unit vectors, so they are
            // compared without normalising.
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(s->normals[i][k], e[k], 1e-12) << i << " " << k;
        }
    }
    PagedRef v0, v1, p, f0, f1;
};

TEST_F(SmoothTest, CoplanarNeighboursGiveTheFlatNormal) {
    build(0.0);
    const SmoothNormals *s = smooth_normals_of_face(face_record(f0), f0);
    // Status '1' marks a face whose corner normals all point along its own normal. The hit set-up
    // can then use the flat normal, which is why no interpolated flag is expected below, although
    // the neighbour did enter the sums.
    EXPECT_EQ(s->status, '1');
    expect_corners(s, 1.0);
    ShadeContext c = ray({0.5, 3.0, 1.0}, {0.0, -1.0, 0.0});
    c.face = f0;
    c.face_cursor = paged_array_resolve(&scene_root->faces, f0);
    hit_setup_from_face(&c);
    EXPECT_EQ(c.hit_flags, 0);
    EXPECT_EQ(c.normal[0], 0.0);
    EXPECT_EQ(c.normal[1], 1.0);
}

TEST_F(SmoothTest, NeighboursWithinTheAngleOfTheSameMaterialOnly) {
    struct Case {
        const char *name;
        double neighbour_y; // the neighbour's normal is (2y, 4, 0) / |..|
        bool same_material;
        char status;
        double sign; // how the neighbour enters the shared corners
    };
    // The cosine between the two normals is 2 / sqrt(y² + 4): 0.89 for y = 1, 0.71 for y = 2 and
    // 0.45 for y = 4. Only the last falls below the limit of 0.5.
    const Case cases[] = {
        {"ridge of 26.6 degrees is averaged", 1.0, true, '0', 1.0},
        {"ridge of 45 degrees is averaged", 2.0, true, '0', 1.0},
        {"ridge of 63 degrees lies beyond 60", 4.0, true, '1', 0.0},
        {"another material is ignored", 1.0, false, '1', 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown(); // a fresh store and cache for each row
        SetUp();
        build(c.neighbour_y, c.same_material);
        const SmoothNormals *s = smooth_normals_of_face(face_record(f0), f0);
        EXPECT_EQ(s->status, c.status);
        expect_corners(s, c.sign);
        EXPECT_EQ(smooth_normal_cache_key(smooth_normal_slot_of(f0)), f0);
    }
}

TEST_F(SmoothTest, BackToBackNeighbourIsSubtracted) {
    build(0.5, true, true); // normal (1, -4, 0)/..: e = -0.97
    const SmoothNormals *s = smooth_normals_of_face(face_record(f0), f0);
    EXPECT_EQ(s->status, '0');
    // Subtracting turns the neighbour's normal over before it is added: the y part at v0 is about
    // 1.107 + 1.086 = 2.19. Plain addition would nearly cancel it to 0.02 and leave a normal with
    // no useful direction.
    expect_corners(s, -1.0);
    EXPECT_GT(s->normals[0][1], 0.0); // still on face 0's side
}

TEST_F(SmoothTest, InterpolatedNormalAtEachVertexIsThatVertexNormal) {
    for (bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "facing down" : "facing up");
    TearDown();
    SetUp();
    build(1.0, true, false, flip);
    // The signed area is negative for the flipped face, so this pass also checks that the
    // interpolation weights come out right with a negative divisor.
    EXPECT_EQ(face_record(f0)->major_area < 0.0f, flip);
    // Copied by value, so that the expected normals don't depend on what the set-up calls do to
    // the cache.
    const SmoothNormals cached = *smooth_normals_of_face(face_record(f0), f0);
    for (int i = 0; i < 3; ++i) {
        const double *at = vertex_at(face_record(f0)->vertices[i])->position;
        // A vertical ray through a vertex gives that corner weight 1 and the others 0. The ray
        // comes from above in both passes, so the flipped face is seen from behind and must keep
        // its downward normal.
        ShadeContext c = ray({at[0], at[1] + 5.0, at[2]}, {0.0, -1.0, 0.0});
        c.face = f0;
        c.face_cursor = paged_array_resolve(&scene_root->faces, f0);
        hit_setup_from_face(&c);
        EXPECT_EQ(c.hit_flags, hit_flag_interpolated);
        double length = std::sqrt(dot(cached.normals[i], cached.normals[i]));
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(c.normal[k], cached.normals[i][k] / length, 1e-7) << i; // fast_rsqrt of a float
    }
    }
}

TEST_F(SmoothTest, NormalFacingAwayIsBentPerpendicularToTheRay) {
    build(1.0);
    // A grazing ray from -x meets face 0 near the shared edge from above, while the
    // interpolated normal there leans toward +x and so faces away from the ray.
    double d[3] = {1.0, -0.01, 0.0};
    double length = std::sqrt(dot(d, d));
    for (double &x : d) x /= length;
    const double hit[3] = {0.05, 0.0, 0.3};
    ShadeContext c = ray({hit[0] - d[0], hit[1] - d[1], hit[2] - d[2]}, {d[0], d[1], d[2]});
    c.face = f0;
    c.face_cursor = paged_array_resolve(&scene_root->faces, f0);
    hit_setup_from_face(&c);
    EXPECT_EQ(c.hit_flags, hit_flag_interpolated | hit_flag_bent);
    // Near the edge the interpolated normal is about (0.23, 0.97, 0), and its product with the ray
    // direction is about +0.22. Bending brings that to 0 while the normal keeps unit length and
    // stays on the upper side.
    EXPECT_NEAR(dot(c.normal, c.direction), 0.0, 1e-7);
    EXPECT_NEAR(dot(c.normal, c.normal), 1.0, 1e-7);
    EXPECT_GT(c.normal[1], 0.0);

    // The same ray from +x sees a normal on its own side: nothing is bent.
    ShadeContext back = ray({hit[0] + d[0], hit[1] - d[1], hit[2]}, {-d[0], d[1], 0.0});
    back.face = f0;
    back.face_cursor = c.face_cursor;
    // A flag left over from an earlier hit: the set-up must replace the flags, not add to them.
    back.hit_flags = hit_flag_bent;
    hit_setup_from_face(&back);
    EXPECT_EQ(back.hit_flags, hit_flag_interpolated);
}

TEST_F(RaycastTest, FacesSharingASlotEvictEachOtherAndStayRight) {
    // A limit of 0.0 is cos 90°, wide enough for the gentle bumps of the grid to be smoothed.
    int m = material(0, {200, 100, 50}, {0, 0, 0}, 0.0);
    // A bumpy 15 × 15 grid of smoothed faces: faces 1 and 402 are the first to share a slot.
    constexpr int n = 15, row = n + 1;
    std::vector<PagedRef> grid;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) grid.push_back(vertex(i, 0.3 * std::sin(i * 1.7) * std::cos(j * 0.9), j));
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The corners of cell (i, j), with 16 vertices to a row: cell (2, 1) has a = 18, b =
            // 19, c = 34 and d = 35. Its two triangles share the edge b–c.
            PagedRef a = grid[j * row + i], b = grid[j * row + i + 1], c = grid[j * row + i + row],
                     d = grid[j * row + i + row + 1];
            face(m, a, c, b, true);
            face(m, b, c, d, true);
        }
    int first = -1, second = -1;
    // Finds the lowest face whose slot an earlier face already uses. Searching keeps the test
    // independent of how slots are computed, and the assertion below fails if the grid is too
    // small for a collision.
    for (int x = 0; x < scene_root->faces.count && second < 0; ++x)
        for (int y = 0; y < x; ++y)
            if (smooth_normal_slot_of(face_ref_from_index(x)) == smooth_normal_slot_of(face_ref_from_index(y))) {
                first = y, second = x;
                break;
            }
    ASSERT_GE(first, 0);
    auto normal_of = [](int index) {
        PagedRef ref = face_ref_from_index(index);
        const SceneFace *f = face_record(ref);
        // Aimed at the centroid of the face, from above.
        double centre[3] = {0, 0, 0};
        for (PagedRef v : f->vertices)
            for (int k = 0; k < 3; ++k) centre[k] += vertex_at(v)->position[k] / 3.0;
        // Four times the direction undoes the offset (0.1, 4, -0.1), so the slightly slanted ray
        // meets the face at its centroid.
        ShadeContext c = ray({centre[0] + 0.1, centre[1] + 4.0, centre[2] - 0.1}, {-0.1 / 4, -1.0, 0.1 / 4});
        c.face = ref;
        c.face_cursor = paged_array_resolve(&scene_root->faces, ref);
        hit_setup_from_face(&c);
        EXPECT_EQ(c.hit_flags & hit_flag_interpolated, hit_flag_interpolated);
        return std::array<double, 3>{c.normal[0], c.normal[1], c.normal[2]};
    };
    std::array<double, 3> a1 = normal_of(first);
    std::array<double, 3> b1 = normal_of(second); // evicts the first
    int slot = smooth_normal_slot_of(face_ref_from_index(first));
    EXPECT_EQ(smooth_normal_cache_key(slot), face_ref_from_index(second));
    // The entry was overwritten, so the normal is computed anew and must equal the first result
    // exactly. If the key were not checked, the normals of the second face would be used here.
    EXPECT_EQ(normal_of(first), a1);
    EXPECT_EQ(smooth_normal_cache_key(slot), face_ref_from_index(first));
    EXPECT_EQ(normal_of(second), b1);
    // Were the two normals equal, the comparisons above could not reveal a mix-up between the
    // faces.
    EXPECT_NE(a1, b1);

    smooth_normal_cache_clear();
    // Clearing must empty each slot, not just the one used by the colliding pair.
    for (int s = 0; s < smooth_normal_slot_count; ++s) EXPECT_EQ(smooth_normal_cache_key(s), none) << s;
}

} // namespace
