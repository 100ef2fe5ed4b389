// Shadow maps end to end: a spot light's map drawn over a floor with a box, the lookup in and
// out of the box's shadow, the materials that never cast into the map, and the build and free
// of every light's map.
#include <cmath>
#include <cstring>
#include <vector>

#include "editors/lights.h"
#include "preview/quickview_raster.h"
#include "render/camera.h"
#include "tests/render/render_fixture.h"

namespace {

class ShadowMapTest : public RenderTest {
  protected:
    // A square [-s, s]² at height y as two triangles facing +Y.
    static PagedRef square(int material, double s, double y) {
        PagedRef a = vertex(-s, y, -s), b = vertex(s, y, -s), c = vertex(s, y, s), d = vertex(-s, y, s);
        PagedRef first = face(material, a, b, c);
        face(material, a, c, d);
        return first;
    }
    // A floor of 200 x 200 at y = 0 under the top of a 40 x 40 box at y = 50; a spot 200 above
    // the origin, looking down, with a 256 map.
    LightRecord &scene(std::uint32_t box_flags) {
        floor_material = material(0);
        box_material = material(box_flags);
        floor_face = square(floor_material, 100, 0);
        box_face = square(box_material, 20, 50);
        LightRecord &l = LightTable[light_count++];
        l.kind = light_kind_spot;
        l.position[1] = 200;
        l.half_angle = 45;
        l.shadow_mode = 2;
        l.shadow_buffer.size_mode = 5;
        l.flags = LIGHT_ON;
        return l;
    }
    double at(const LightRecord &l, double x, double z, std::int32_t *colour = nullptr) {
        double p[3] = {x, 0, z};
        return light_shadow_lookup(&l, p, floor_face, colour);
    }
    int floor_material = 0, box_material = 0;
    PagedRef floor_face = paged_ref_none_value, box_face = paged_ref_none_value;
};

TEST_F(ShadowMapTest, ABoxShadowsTheFloorUnderItOnly) {
    LightRecord &l = scene(0);
    light_build_all_shadow_maps();
    ASSERT_TRUE(l.shadow_buffer.owned);
    EXPECT_EQ(l.shadow_buffer.width, 256);
    EXPECT_EQ(l.shadow_buffer.height, 256);
    std::int32_t colour = 0;
    EXPECT_EQ(at(l, 0, 0, &colour), 1) << "under the box";
    EXPECT_EQ(colour & 0xFFFFFF, 0) << "no light gets through a fully shadowed neighbourhood";
    EXPECT_EQ(at(l, 5, -8), 1);
    EXPECT_EQ(at(l, 80, 0, &colour), 0) << "outside the box's shadow";
    EXPECT_EQ(colour, 0xFFFFFF);
    EXPECT_EQ(at(l, -60, 70), 0);
    // The box shadows a square of 26.7 around the origin: its edge is partly shadowed.
    double edge = at(l, 26.7, 0);
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 1);
    // The box top itself, seen by the map, never shadows itself.
    double top[3] = {5, 50, -5};
    EXPECT_EQ(light_shadow_lookup(&l, top, box_face, nullptr), 0);
    // A point behind the light is lit.
    double behind[3] = {0, 300, 0};
    EXPECT_EQ(light_shadow_lookup(&l, behind, floor_face, &colour), 0);
    EXPECT_EQ(colour, 0);
    // The map frame: the cone's axis lands in the middle of the grid.
    double column = 0, row = 0;
    float r = 0;
    double origin[3] = {0, 0, 0};
    ASSERT_TRUE(quickview_project_point(&l, origin, &column, &row, &r));
    EXPECT_NEAR(column, 127.5, 1e-6);
    EXPECT_NEAR(row, 127.5, 1e-6);
    EXPECT_EQ(l.shadow_buffer.view[3][3], 1);
}

TEST_F(ShadowMapTest, HiddenAndNoShadowMaterialsAreNeverDrawn) {
    for (std::uint32_t flags : {material_flag_hidden, material_flag_no_shadow}) {
        SCOPED_TRACE(flags);
        LightRecord &l = scene(flags);
        light_build_all_shadow_maps();
        EXPECT_EQ(at(l, 0, 0), 0);
        int box_cells = 0;
        for (int i = 0; i < 256 * 256; ++i) {
            int f = l.shadow_buffer.faces[i];
            box_cells += l.shadow_buffer.depths[i] > 0 && (f == 2 || f == 3);
        }
        EXPECT_EQ(box_cells, 0);
        light_table_reset();
        for (int i = 0; i < material_table.count; ++i) {
            proptree_free(material_table.records[i].tree);
            material_table.records[i].tree = nullptr;
        }
        delete scene_root;
        scene_root = nullptr;
        materials_clear();
        scene_recreate();
    }
}

TEST_F(ShadowMapTest, BuildsOnlyMapLightsAndFreesThemAll) {
    LightRecord &spot = scene(0);
    LightRecord &rays = LightTable[light_count++];
    rays.kind = light_kind_spot;
    rays.position[1] = 200;
    rays.half_angle = 30;
    rays.shadow_mode = 1;
    spot.shadow_buffer.size_mode = 13;
    spot.shadow_buffer.bias = 0.5;
    light_build_all_shadow_maps();
    EXPECT_TRUE(spot.shadow_buffer.owned);
    EXPECT_EQ(spot.shadow_buffer.width, 16);
    EXPECT_EQ(spot.shadow_buffer.bias, 0.5);
    EXPECT_FALSE(rays.shadow_buffer.owned);
    // A rebuild of one light at another size replaces its grids.
    light_build_shadow_map(&spot, 0, 0.3);
    EXPECT_EQ(spot.shadow_buffer.width, 128);
    EXPECT_EQ(spot.shadow_buffer.size_mode, 0);
    light_free_shadow_maps();
    EXPECT_FALSE(spot.shadow_buffer.owned);
    EXPECT_EQ(at(spot, 0, 0), 0) << "a light without a map is lit";
    // A map taller than 1024 draws nothing.
    std::vector<float> depths(4 * 2048, 0.0f);
    std::vector<std::int32_t> faces(4 * 2048, -1), colours(4 * 2048, 0xFFFFFF);
    double frame[4][4] = {};
    double eye[3] = {0, 200, 0}, target[3] = {0, 0, 0};
    shadow_map_rasterise(0, eye, target, 90, 0, 4, 2048, frame, depths.data(), faces.data(), colours.data());
    for (float d : depths)
        ASSERT_EQ(d, 0.0f);
}

} // namespace

namespace {

// Wide and zero cones: the field of view stays inside 1..175 degrees, so a 88-degree spot still
// sees the box's shadow where it falls (an inside-out map would put it on the other side) and a
// zero-degree one builds a finite map.
TEST_F(ShadowMapTest, WideAndZeroConesGiveUnmirroredMaps) {
    struct Row {
        double half_angle, fov;
    };
    const Row rows[] = {{88, 175}, {85.7, 175}, {40, 84}, {0, 1}, {-3, 1}, {std::nan(""), 1}};
    for (const Row &r : rows)
        EXPECT_NEAR(shadow_map_field_of_view(r.half_angle), r.fov, 1e-9) << r.half_angle;

    LightRecord &l = scene(0);
    l.position[0] = -60; // the box's shadow falls toward +x, away from the light
    l.half_angle = 88;
    l.shadow_buffer.size_mode = 1; // 1024 cells across 175 degrees: about 9 units a cell here
    light_build_all_shadow_maps();
    ASSERT_TRUE(l.shadow_buffer.owned);
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c)
            ASSERT_TRUE(std::isfinite(l.shadow_buffer.view[k][c]));
    // The box top (x -20..20 at y 50) shadows the floor over x -6.7..46.7.
    EXPECT_GT(at(l, 20, 0), 0.5) << "in the shadow, on the far side from the light";
    EXPECT_EQ(at(l, -80, -85), 0) << "far from the shadow: lit";
    l.half_angle = 0;
    light_build_all_shadow_maps();
    for (int i = 0; i < l.shadow_buffer.width * l.shadow_buffer.height; ++i)
        ASSERT_TRUE(std::isfinite(l.shadow_buffer.depths[i]));
}

TEST_F(ShadowMapTest, SizeModesAndTheQuickViewLeftAlone) {
    LightRecord &l = scene(0);
    const int sides[][2] = {{13, 16}, {0, 128}, {14, 128}, {1, 1024}};
    for (const auto &m : sides) {
        light_build_shadow_map(&l, m[0], 0.3);
        EXPECT_EQ(l.shadow_buffer.width, m[1]) << m[0];
        EXPECT_EQ(l.shadow_buffer.height, m[1]) << m[0];
    }
    // The build draws into a context of its own: the quick view's stays byte for byte, and the
    // renderer's view type comes back.
    QuickViewRasterState &q = quickview_raster();
    q.width = 77, q.tan_half_fov = 0.25, q.parallel = 1;
    std::vector<unsigned char> before(sizeof q);
    std::memcpy(before.data(), &q, sizeof q);
    std::int32_t view_type = camera.view_type;
    camera_set_view_type(view_parallel);
    light_build_all_shadow_maps();
    EXPECT_EQ(camera.view_type, view_parallel);
    EXPECT_EQ(std::memcmp(before.data(), &q, sizeof q), 0);
    camera_set_view_type(view_type);
    q = QuickViewRasterState{};
}

} // namespace
