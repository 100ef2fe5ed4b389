// Bounce points over small scenes built through the store: the ray counts and directions of each
// kind, the points where rays land, escaped bounces, the lights that build nothing, and the
// colours after three hits in a closed mirror room, computed in 64 bits.
#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "editors/bounce.h"
#include "editors/lights.h"
#include "materials/proptree.h"
#include "render/rayscene.h"
#include "scene/geometry.h"
#include "tests/render/render_fixture.h"

namespace {

class BounceTest : public RenderTest {
  protected:
    // A square [-s, s]² at height y, facing +Y.
    void floor(int material, double s, double y = 0) {
        PagedRef a = vertex(-s, y, -s), b = vertex(s, y, -s), c = vertex(s, y, s), d = vertex(-s, y, s);
        face(material, a, b, c);
        face(material, a, c, d);
    }
    // The six sides of the cube [-s, s]³.
    void closed_room(int material, double s) {
        PagedRef v[8];
        for (int i = 0; i < 8; ++i) v[i] = vertex(i & 1 ? s : -s, i & 2 ? s : -s, i & 4 ? s : -s);
        const int quads[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
        for (const auto &q : quads) {
            face(material, v[q[0]], v[q[1]], v[q[2]]);
            face(material, v[q[0]], v[q[2]], v[q[3]]);
        }
    }
    void ready() {
        scene_bounds_update();
        rayscene_octree_build();
    }
    static LightRecord &light(int kind, std::array<double, 3> position, std::array<double, 3> target, int quality) {
        LightRecord &l = LightTable[light_count++];
        l.kind = kind;
        l.flags = LIGHT_ON | LIGHT_BOUNCE;
        l.red = l.green = l.blue = 255;
        l.bounce_quality = quality;
        l.half_angle = 30;
        l.cos_half_angle = std::cos(30 * M_PI / 180);
        for (int k = 0; k < 3; ++k) l.position[k] = position[k], l.target[k] = target[k];
        light_update_direction(&l);
        return l;
    }
};

TEST(BounceTable, OmniDirectionsAreDistinctUnitVectorsStartingWithTheIcosahedron) {
    std::set<std::vector<long>> seen;
    for (int i = 0; i < 62; ++i) {
        const double *v = bounce_omni_direction(i);
        EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1, 1e-12) << i;
        EXPECT_TRUE(seen.insert({std::lround(v[0] * 1e4), std::lround(v[1] * 1e4), std::lround(v[2] * 1e4)}).second)
            << "direction " << i << " repeats";
    }
    // The icosahedron: every vertex has five nearest neighbours at the edge angle (63.435°).
    for (int i = 0; i < 12; ++i) {
        int neighbours = 0;
        for (int j = 0; j < 12; ++j) {
            const double *a = bounce_omni_direction(i), *b = bounce_omni_direction(j);
            if (std::fabs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2] - 1 / std::sqrt(5.0)) < 1e-3) ++neighbours;
        }
        EXPECT_EQ(neighbours, 5) << i;
    }
    EXPECT_EQ(bounce_omni_direction(0)[1], 1);
    EXPECT_EQ(bounce_omni_direction(11)[1], -1);
}

TEST(BounceTable, RayCountsByKindAndQuality) {
    struct Row {
        int quality, omni, levels, grid;
    };
    const Row rows[] = {{0, 12, 1, 16}, {1, 32, 1, 36}, {2, 64, 2, 64}, {3, 124, 2, 121}, {4, 186, 3, 196}, {5, 0, 1, 0},
                        {-1, 0, 1, 0}};
    for (const Row &r : rows) {
        EXPECT_EQ(bounce_ray_count(light_kind_omni, r.quality), r.omni) << r.quality;
        EXPECT_EQ(bounce_ray_count(light_kind_spot, r.quality), r.omni) << r.quality;
        EXPECT_EQ(bounce_levels(r.quality), r.levels) << r.quality;
        EXPECT_EQ(bounce_ray_count(light_kind_parallel, r.quality), r.grid) << r.quality;
        EXPECT_EQ(bounce_ray_count(light_kind_sun, r.quality), r.grid) << r.quality;
    }
}

// An omni light 100 above a wide floor: the downward ray lands under it; each direction of
// quality 2 is cast twice, the second time mirrored off the floor into the open, which leaves
// the point of the first hit with no colour.
TEST_F(BounceTest, OmniRaysLandOnTheFloorAndEscapedBouncesCarryNothing) {
    floor(material(0, {200, 100, 50}), 10000);
    ready();
    LightRecord &l = light(light_kind_omni, {0, 100, 0}, {0, 0, 0}, 0);
    light_build_bounce_points(&l);
    ASSERT_EQ(l.bounce_count, 12);
    ASSERT_TRUE(l.bounce_owned);
    EXPECT_NEAR(l.bounce_points[11][1], 0, 1e-6) << "straight down";
    EXPECT_NEAR(l.bounce_points[11][0], 0, 1e-6);
    EXPECT_NEAR(l.bounce_distances[11], 100, 1e-6);
    EXPECT_NEAR(l.bounce_normals[11][1], 1, 1e-9);
    EXPECT_EQ(l.bounce_colours[11][0], 200 * 255 * 255 / 12);
    EXPECT_EQ(l.bounce_colours[11][2], 50 * 255 * 255 / 12);
    EXPECT_EQ(l.bounce_colours[0][0], 0) << "straight up finds nothing";

    l.bounce_quality = 2;
    light_build_bounce_points(&l); // frees the twelve first (ASan)
    ASSERT_EQ(l.bounce_count, 64);
    for (int k = 44; k < 64; ++k) { // directions 22..31 (face centres and the edge ring below 0)
        const double *d = bounce_omni_direction(k / 2);
        if (d[1] >= 0) continue;
        SCOPED_TRACE(k);
        EXPECT_NEAR(l.bounce_points[k][1], 0, 1e-6) << "the floor point, kept after an escape";
        if (k % 2 == 0)
            EXPECT_GT(l.bounce_colours[k][0], 0);
        else
            EXPECT_EQ(l.bounce_colours[k][0] + l.bounce_colours[k][1] + l.bounce_colours[k][2], 0);
    }
}

// A spot ray 0 runs along the axis; wider than 80 degrees spreads like 80; a parallel light
// straight down lays its grid over the box on y = 0.
TEST_F(BounceTest, SpotAndParallelRayDirections) {
    floor(material(0), 100);
    ready();
    LightRecord &spot = light(light_kind_spot, {30, 100, -20}, {10, 0, 5}, 4);
    light_build_bounce_points(&spot);
    ASSERT_EQ(spot.bounce_count, 186);
    EXPECT_NEAR(spot.bounce_points[0][0], 10, 1e-6);
    EXPECT_NEAR(spot.bounce_points[0][2], 5, 1e-6);
    std::vector<double> wide_80;
    spot.half_angle = 80;
    light_build_bounce_points(&spot);
    for (int k = 0; k < 186; ++k) wide_80.push_back(spot.bounce_points[k][0] + 7 * spot.bounce_points[k][2]);
    spot.half_angle = 85;
    light_build_bounce_points(&spot);
    for (int k = 0; k < 186; ++k)
        EXPECT_DOUBLE_EQ(spot.bounce_points[k][0] + 7 * spot.bounce_points[k][2], wide_80[(std::size_t)k]) << k;

    LightRecord &sun = light(light_kind_parallel, {0, 1, 0}, {0, 0, 0}, 0);
    light_build_bounce_points(&sun);
    ASSERT_EQ(sun.bounce_count, 16);
    for (int k = 0; k < 16; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(sun.bounce_points[k][0], -75 + 50 * (k / 4), 1e-6);
        EXPECT_NEAR(sun.bounce_points[k][2], -75 + 50 * (k % 4), 1e-6);
        EXPECT_NEAR(sun.bounce_points[k][1], 0, 1e-6);
        EXPECT_EQ(sun.bounce_distances[k], 100);
    }
}

TEST_F(BounceTest, LightsThatBuildNoPoints) {
    floor(material(0), 100);
    ready();
    struct Row {
        const char *name;
        int kind, quality;
        std::array<double, 3> position;
    };
    const Row rows[] = {
        {"quality 5", light_kind_omni, 5, {0, 50, 0}},
        {"parallel on its target", light_kind_parallel, 0, {0, 0, 0}},
        {"sun without a direction", light_kind_sun, 2, {0, 0, 0}},
        {"spot on its target", light_kind_spot, 1, {0, 0, 0}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        LightRecord &l = light(r.kind, r.position, {0, 0, 0}, 0);
        light_bounce_alloc(&l, 4); // earlier points, freed by the build
        l.bounce_quality = r.quality;
        light_build_bounce_points(&l);
        EXPECT_EQ(l.bounce_count, 0);
        EXPECT_EQ(l.bounce_points, nullptr);
        EXPECT_EQ(l.bounce_owned, 0);
    }
    light_free_samples();
    light_free_samples(); // on a table without arrays: nothing changes
    EXPECT_EQ(LightTable[0].bounce_points, nullptr);
}

// Inside a closed white mirror cube every ray hits three times; the third colour is
// diffuse x carried / (count x 255) with carried = 765 x 390150 x 2, beyond 32 bits before the
// division (UBSan would stop a 32-bit product).
TEST_F(BounceTest, ThirdHitColoursInAMirrorRoomMatchA64BitComputation) {
    int m = material(0, {255, 255, 255});
    Surface *s = proptree_leaf_surface(material_table.records[m].tree);
    for (int k = 0; k < 3; ++k) s->specular[k] = s->reflection[k] = 255;
    s->channels |= surface_channel_specular | surface_channel_reflection;
    closed_room(m, 100);
    ready();
    LightRecord &l = light(light_kind_omni, {10, 20, -30}, {0, 0, 0}, 4);
    light_build_bounce_points(&l);
    ASSERT_EQ(l.bounce_count, 186);
    const std::int64_t carried1 = 765LL * 255 * 2, carried2 = 765LL * carried1 * 2;
    const std::int64_t first = 255LL * 255 * 255 / 186, second = 255LL * carried1 / 186,
                       third = 255LL * carried2 / (186LL * 255);
    for (int k = 0; k < 186; ++k) {
        const std::int64_t expected = k % 3 == 0 ? first : k % 3 == 1 ? second : third;
        for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(l.bounce_colours[k][ch], expected) << "ray " << k;
    }
    EXPECT_GT(third, 1) << "the hand computation itself needs 64 bits: " << 255LL * carried2;
}

} // namespace
