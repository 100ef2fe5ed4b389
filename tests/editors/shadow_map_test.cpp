// Shadow maps end to end: a spot light's map drawn over a floor with a box, the lookup in and
// out of the box's shadow, the materials that never cast into the map, and the build and free
// of every light's map.
#include <cmath>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/progress.h"
#include "editors/lights.h"
#include "materials/material_table.h"
#include "materials/mipmap.h"
#include "preview/quickview_tables.h"
#include "scene/geometry.h"
#include "render/raycast.h"
#include "render/rayscene.h"
#include "tests/app/shipped_interface.h"
#include "tools/render/render_scenes.h"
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

// The build notes each cell's face material; the lookup gives the same answers from them as from
// the faces' records, which it reads again once the noted materials are forgotten. A point where
// the box is the same material as the floor: the box then shadows only by the same-material rule.
TEST_F(ShadowMapTest, NotedCellMaterialsAnswerAsTheFacesRecords) {
    LightRecord &l = scene(0);
    light_build_all_shadow_maps();
    const ShadowBuffer &b = l.shadow_buffer;
    ASSERT_NE(b.materials, nullptr);
    int cells[3] = {0, 0, 0}; // none, floor, box
    for (int i = 0; i < b.width * b.height; ++i) {
        int f = b.faces[i];
        PagedCursor c = f >= 0 && f < scene_root->faces.count ? paged_array_face_cursor(&scene_root->faces, f)
                                                              : PagedCursor{};
        int expected = c.empty() ? -1 : reinterpret_cast<const SceneFace *>(c.address)->material;
        ASSERT_EQ(b.materials[i], expected) << i;
        cells[expected < 0 ? 0 : expected == floor_material ? 1 : 2]++;
    }
    EXPECT_GT(cells[1], 0);
    EXPECT_GT(cells[2], 0);
    const double points[][2] = {{0, 0}, {26.7, 0}, {80, 0}, {-20, 27}};
    std::vector<double> noted;
    for (const auto &p : points)
        noted.push_back(at(l, p[0], p[1]));
    light_forget_map_materials();
    EXPECT_EQ(b.materials, nullptr);
    for (std::size_t k = 0; k < noted.size(); ++k)
        EXPECT_EQ(at(l, points[k][0], points[k][1]), noted[k]) << k;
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

namespace {

// Panes between the spot and the floor with transparency on and off: what each leaves in the
// cell under the origin (the floor's centre, straight below the light).
class ShadowMapPaneTest : public ShadowMapTest {
  protected:
    void TearDown() override {
        transparency_enabled = 0;
        ShadowMapTest::TearDown();
    }
    // The spot of scene() without its box: a floor and the light only.
    LightRecord &floor_and_spot() {
        floor_material = material(0);
        floor_face = square(floor_material, 100, 0);
        LightRecord &l = LightTable[light_count++];
        l.kind = light_kind_spot;
        l.position[1] = 200;
        l.half_angle = 45;
        l.shadow_mode = 2;
        l.shadow_buffer.size_mode = 5;
        l.flags = LIGHT_ON;
        return l;
    }
    static int centre(const LightRecord &l) { return 128 * l.shadow_buffer.width + 128; }
};

TEST_F(ShadowMapPaneTest, CellRulesOfPanesAndOpaqueFaces) {
    constexpr std::array<int, 3> grey = {128, 128, 128}, white = {255, 255, 255}, none = {0, 0, 0};
    struct Pane {
        std::array<int, 3> transmission;
        double height, side;
    };
    struct Row {
        const char *name;
        int transparency;
        std::vector<Pane> panes;
        double shadow;           // of the floor point under the origin
        std::uint32_t colour;    // of the centre cell
        int depth_from_floor;    // the centre cell holds a floor face's depth
    };
    const Row rows[] = {
        {"glass without transparency: a full shadow", 0, {{grey, 50, 20}}, 1, 0xFFFFFF, 0},
        {"translucent pane: depth untouched, colour tinted", 1, {{grey, 50, 20}}, 0, 0x808080, 1},
        {"two panes apart: tints multiplied", 1, {{grey, 50, 20}, {grey, 100, 20}}, 0, 0x404040, 1},
        {"the same pane twice: tinted once", 1, {{grey, 50, 20}, {grey, 50, 20}}, 0, 0x808080, 1},
        {"an opaque face nearer than the pane: white", 1, {{grey, 50, 20}, {none, 100, 20}}, 1, 0xFFFFFF, 0},
        {"a clear material without layers: no shadow", 1, {{white, 50, 20}}, 0, 0xFFFFFF, 1},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        transparency_enabled = r.transparency;
        LightRecord &l = floor_and_spot();
        for (const Pane &p : r.panes)
            square(material(0, {200, 100, 50}, p.transmission), p.side, p.height);
        light_build_all_shadow_maps();
        ASSERT_TRUE(l.shadow_buffer.owned);
        const int c = centre(l);
        EXPECT_EQ((std::uint32_t)l.shadow_buffer.colours[c] & 0xFFFFFFu, r.colour);
        int face = l.shadow_buffer.faces[c];
        EXPECT_EQ(face == 0 || face == 1, r.depth_from_floor != 0) << "face " << face;
        EXPECT_GT(l.shadow_buffer.depths[c], 0);
        EXPECT_EQ(at(l, 0, 0), r.shadow);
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

// A build leaves the materials' transparent flags and the renderer's state as they were.
TEST_F(ShadowMapPaneTest, ABuildKeepsTheMaterialFlags) {
    transparency_enabled = 1;
    floor_and_spot();
    int pane = material(0, {200, 100, 50}, {128, 128, 128}); // transmitting, flag not set
    square(pane, 20, 50);
    material_set_flags(floor_material, material_flag_transparent); // set, though it transmits nothing
    light_build_all_shadow_maps();
    EXPECT_EQ(material_flags(pane) & material_flag_transparent, 0u);
    EXPECT_NE(material_flags(floor_material) & material_flag_transparent, 0u);
}

// The progress window: only with a map light, when none is open and over 30000 light-face pairs.
TEST_F(ShadowMapPaneTest, ProgressWindowAboveThirtyThousandPairs) {
    ShippedInterface screen;
    progress_state_reset();
    floor_and_spot().shadow_mode = 1;
    light_build_all_shadow_maps();
    EXPECT_EQ(progress_state().opens, 0) << "no light in mode 2";
    EXPECT_FALSE(LightTable[0].shadow_buffer.owned);
    LightTable[0].shadow_mode = 2;
    LightRecord &second = LightTable[light_count++];
    second = LightTable[0];
    // Far-off slivers up to 15000 faces, then one more.
    for (int n = scene_root->faces.count; n < 15000; ++n)
        face(floor_material, vertex(1000 + n, -500, 0), vertex(1001 + n, -500, 0), vertex(1000 + n, -500, 1));
    ASSERT_EQ(scene_root->faces.count, 15000);
    light_build_all_shadow_maps();
    EXPECT_EQ(progress_state().opens, 0) << "2 x 15000 pairs";
    face(floor_material, vertex(-1000, -500, 0), vertex(-1001, -500, 0), vertex(-1000, -500, 1));
    light_build_all_shadow_maps();
    EXPECT_EQ(progress_state().opens, 1) << "2 x 15001 pairs";
    EXPECT_EQ(progress_state().title_message, 68);
    EXPECT_EQ(progress_state().bars[0].message, 530);
    EXPECT_EQ(progress_state().bars[0].maximum, 2 * 15001 - 1);
    EXPECT_EQ(progress_state().bars[0].value, 2 * 15001 - 1) << "a step a face and light, then the last";
    EXPECT_FALSE(progress_window()) << "closed by the build";
    EXPECT_TRUE(LightTable[1].shadow_buffer.owned);
    light_free_shadow_maps();
}

} // namespace

namespace {

// The map against the ray engine in the render tool's room: floor points inside the spot's cone,
// looked up in a 1024 map, agree with a shadow ray toward the spot at 98 % of them or more.
TEST_F(ShadowMapTest, AgreesWithShadowRaysInTheRoom) {
    ASSERT_TRUE(render_scene_build("room", TESSARINE_BUILD_DIR));
    scene_bounds_update();
    rayscene_octree_build();
    transparency_enabled = 0;
    LightRecord *spot = nullptr;
    for (int i = 0; i < light_count; ++i)
        if (LightTable[i].shadow_mode == 2)
            spot = &LightTable[i];
    ASSERT_NE(spot, nullptr);
    spot->shadow_buffer.size_mode = 1;
    light_build_all_shadow_maps();
    ASSERT_EQ(spot->shadow_buffer.width, 1024);
    double axis[3], length = 0;
    for (int k = 0; k < 3; ++k) {
        axis[k] = spot->target[k] - spot->position[k];
        length += axis[k] * axis[k];
    }
    length = std::sqrt(length);
    const double cos_cone = std::cos(spot->half_angle * 3.14159265358979 / 180);
    std::uint32_t seed = 12345;
    auto random = [&] { return (seed = seed * 1664525u + 1013904223u) / 4294967296.0; };
    int points = 0, agree = 0, tries = 0, in_cone = 0;
    std::vector<std::string> others;
    while (points < 2000 && ++tries < 100000) {
        double p[3] = {-295 + 590 * random(), 0, -295 + 590 * random()};
        double to_light[3], d = 0, along = 0;
        for (int k = 0; k < 3; ++k) {
            to_light[k] = spot->position[k] - p[k];
            d += to_light[k] * to_light[k];
        }
        d = std::sqrt(d);
        for (int k = 0; k < 3; ++k) {
            to_light[k] /= d;
            along -= to_light[k] * axis[k] / length;
        }
        if (along < cos_cone)
            continue;
        in_cone++;
        // The floor's face under the point, then the ray from the point toward the spot.
        ShadeContext down = ray({p[0], 1, p[2]}, {0, -1, 0});
        down.distance = 1e30;
        if (!raycast_hit2(&down, paged_ref_none_value) || down.distance > 1 + 1e-6)
            continue;
        if (material_bbox(face_record(down.face)->material)->ymax > 1)
            continue; // inside a table leg: not the floor
        p[1] = 1 - down.distance; // the checker's top
        points++;
        ShadeContext up = ray({p[0], p[1], p[2]}, {to_light[0], to_light[1], to_light[2]});
        up.distance = 1e30;
        bool blocked = raycast_hit2(&up, down.face) && up.distance < d - 1e-3;
        double mapped = light_shadow_lookup(spot, p, down.face, nullptr);
        if ((mapped >= 0.5) == blocked)
            agree++;
        else if (others.size() < 40)
            others.push_back("(" + std::to_string((int)p[0]) + ", " + std::to_string((int)p[2]) + ") ray " +
                             (blocked ? "blocked" : "lit") + ", map " + std::to_string(mapped));
    }
    std::printf("map and rays agree at %d of %d floor points (%d tries, %d in the cone); some of the others:\n",
                agree, points, tries, in_cone);
    EXPECT_EQ(points, 2000);
    for (const std::string &s : others)
        std::printf("  %s\n", s.c_str());
    EXPECT_GE(agree, 0.98 * points);
}

} // namespace

namespace {

// A one-texel layer for the pane's material (transparency in the top byte of the word).
struct OneTexelLayer {
    unsigned char pixel[4];
    unsigned char *start = pixel;
    const unsigned char *row = pixel;
    MipLevel level{};
    PropMapping node{};
    QuickViewLayer layer{};
    explicit OneTexelLayer(std::uint32_t word) {
        pixel[0] = (unsigned char)word, pixel[1] = (unsigned char)(word >> 8);
        pixel[2] = (unsigned char)(word >> 16), pixel[3] = (unsigned char)(word >> 24);
        level.width = level.height = 1, level.pixels = pixel, level.row_starts = &start;
        layer.node = &node, layer.level = &level, layer.width = layer.height = 1, layer.rows = &row;
        layer.r = layer.g = layer.b = 255;
        layer.repeat_u = layer.repeat_v = 1;
    }
};

// Textured translucent panes drawn through the quick view's tables: a texel whose node has no
// transmission is opaque (depth, face, white), one with a transmission tints by the texel's
// colour once, and a hole lets the pane's plain tint through.
TEST_F(ShadowMapPaneTest, TexturedPanesTintByTheirTexelsOrLetHolesThrough) {
    struct Row {
        const char *name;
        std::uint32_t texel;
        int node_transmission;
        bool opaque;
        std::uint32_t colour;
    };
    auto channel = [](int t, int n, int a) {
        int c = t + (n * (256 - t) >> 8);
        return c + ((256 - c) * a >> 8);
    };
    const std::uint32_t tinted = (std::uint32_t)channel(200, 128, 64) << 16 | (std::uint32_t)channel(100, 128, 64) << 8 |
                                 (std::uint32_t)channel(0, 128, 64);
    const Row rows[] = {
        {"a texel without transmission: opaque", 0x00C86400u, 0, true, 0xFFFFFF},
        {"a texel with transmission: its tint", 0x40C86400u, 128, false, tinted},
        {"a hole: the plain tint of the pane", 0xFFC86400u, 128, false, 0x808080},
    };
    transparency_enabled = 1;
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        LightRecord &l = floor_and_spot();
        int pane = material(0, {200, 100, 50}, {128, 128, 128});
        PagedRef first = square(pane, 20, 50);
        OneTexelLayer texel(r.texel);
        for (int &t : texel.node.surface.transmission)
            t = r.node_transmission;
        texel.node.surface.channels = r.node_transmission ? surface_channel_transmission : 0;
        QuickViewTables &t = quickview_tables();
        std::vector<QuickViewMaterialInfo> info((std::size_t)material_table.count);
        info[(std::size_t)pane] = QuickViewMaterialInfo{1, 1, 0, 1, &texel.layer, 0};
        t.info = info.data(), t.info_count = (int)info.size();
        quickview_layer_buffers_alloc();
        float pairs[12] = {0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0, 1};
        float *blocks[1] = {pairs};
        std::int32_t counts[1] = {6};
        t.face_uv = QuickViewFaceUV{blocks, counts, 1};
        light_build_all_shadow_maps();
        const int c = centre(l);
        int face = l.shadow_buffer.faces[c];
        EXPECT_EQ((std::uint32_t)l.shadow_buffer.colours[c] & 0xFFFFFFu, r.colour);
        EXPECT_EQ(face == scene_face_index_of(first) || face == scene_face_index_of(first) + 1, r.opaque) << face;
        t.face_uv = QuickViewFaceUV{};
        quickview_layer_buffers_free();
        t.info = nullptr, t.info_count = 0;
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

} // namespace
