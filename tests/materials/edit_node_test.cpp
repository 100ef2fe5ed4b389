// The edited-node accessors: selection, the surface and mapping setters with the notifications
// each sends (counted through material_changed and the preview's stand-ins), the smoothing
// setter, and the smoothing field's steps on a scene with faces.
#include <SDL2/SDL.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/status.h"
#include "core/dirs.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "materials/material_panels.h"
#include "materials/smoothing.h"
#include "platform/display.h"
#include "platform/files.h"
#include "render/raycast.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/materials/materials_fixture.h"

namespace {

struct Counts {
    int m, d, h;
    bool operator==(const Counts &o) const { return m == o.m && d == o.d && h == o.h; }
};

// Notifications, and whether the current material's pixels are marked in C and in B.
Counts counts() { return {material_changed_calls, MaterialsTest::deps_marked(), MaterialsTest::rehit_marked()}; }

void reset_counts() {
    material_changed_calls = 0;
    MaterialsTest::preview_marks_reset();
}

class EditNodeTest : public MaterialsTest {
  protected:
    // Material 0 current with the tree, and edit_node at the given node of it.
    void edit(PropNode *tree, PropNode *node) {
        ASSERT_EQ(materials_add(1), 1);
        material_set_tree(0, tree);
        edit_select_material(0);
        edit_node = node;
        shader_select_node();
        reset_counts();
    }
};

TEST_F(EditNodeTest, SurfaceSettersStoreTheirRulesAndNotifyAsTheirRows) {
    struct Case {
        const char *name;
        std::function<void(Surface &)> before;
        std::function<int()> set;
        std::function<void(const Surface &)> check;
        int result;
        Counts notified;
        MaterialFlags material_flags;
    };
    const std::int32_t red[3] = {200, 0, 0}, black_ish[3] = {1, 1, 1}, strong[3] = {2, 0, 0};
    std::vector<Case> cases = {
        {"refraction 2.5 becomes 1.0 and clears the bit",
         [](Surface &s) {
             s.refraction_index = 1.5;
             s.channels |= surface_channel_refraction;
         },
         [] { return edit_surface_set_refraction(2.5); },
         [](const Surface &s) {
             EXPECT_EQ(s.refraction_index, 1.0);
             EXPECT_EQ(s.inv_refraction_index, 1.0);
             EXPECT_FALSE(s.channels & surface_channel_refraction);
         },
         1,
         {1, 1, 1},
         0},
        {"refraction 1.5 sets the bit and the inverse",
         nullptr,
         [] { return edit_surface_set_refraction(1.5); },
         [](const Surface &s) {
             EXPECT_EQ(s.refraction_index, 1.5);
             EXPECT_DOUBLE_EQ(s.inv_refraction_index, 1 / 1.5);
             EXPECT_TRUE(s.channels & surface_channel_refraction);
         },
         1,
         {1, 1, 1},
         0},
        {"refraction 1 unchanged",
         nullptr,
         [] { return edit_surface_set_refraction(1.0); },
         nullptr,
         0,
         {0, 0, 0},
         0},
        {"transmission (1, 1, 1) counts as black",
         nullptr,
         [&] { return edit_surface_set_transmission(black_ish); },
         [](const Surface &s) {
             EXPECT_EQ(s.transmission[0], 1);
             EXPECT_FALSE(s.channels & surface_channel_transmission);
         },
         1,
         {1, 0, 0},
         0},
        {"transmission (2, 0, 0) in use",
         nullptr,
         [&] { return edit_surface_set_transmission(strong); },
         [](const Surface &s) { EXPECT_TRUE(s.channels & surface_channel_transmission); },
         1,
         {1, 1, 0},
         material_flag_transparent},
        {"reflection in use",
         nullptr,
         [&] { return edit_surface_set_reflection(red); },
         [](const Surface &s) { EXPECT_TRUE(s.channels & surface_channel_reflection); },
         1,
         {1, 1, 0},
         material_flag_reflective},
        {"diffuse black clears its bit",
         [](Surface &s) { s.channels |= surface_channel_diffuse; },
         [&] { return edit_surface_set_diffuse(black_ish); },
         [](const Surface &s) { EXPECT_FALSE(s.channels & surface_channel_diffuse); },
         1,
         {1, 0, 0},
         0},
        {"specular and angle colour keep their bits",
         nullptr,
         [&] { return edit_surface_set_specular(red) + edit_surface_set_angle_colour(red); },
         [](const Surface &s) {
             EXPECT_TRUE(s.channels & surface_channel_specular);
             EXPECT_TRUE(s.channels & surface_channel_angle_colour);
         },
         2,
         {2, 0, 0},
         0},
        {"the same colour again",
         [&](Surface &s) { std::memcpy(s.diffuse, red, sizeof red); },
         [&] { return edit_surface_set_diffuse(red); },
         nullptr,
         0,
         {0, 0, 0},
         0},
        {"exponents",
         nullptr,
         [] { return edit_surface_set_spec_exponent(20) + edit_surface_set_angle_exponent(3); },
         [](const Surface &s) {
             EXPECT_EQ(s.spec_exponent, 20);
             EXPECT_EQ(s.angle_exponent, 3);
         },
         2,
         {2, 0, 0},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        PropLeaf *leaf = MaterialsTest::leaf(10, 10, 10);
        edit(leaf, leaf);
        if (c.before)
            c.before(leaf->surface);
        EXPECT_EQ(c.set(), c.result);
        if (c.check)
            c.check(leaf->surface);
        EXPECT_EQ(counts(), c.notified) << counts().m << " " << counts().d << " " << counts().h;
        EXPECT_EQ(material_flags(0) & (material_flag_transparent | material_flag_reflective),
                  c.material_flags);
    }
}

TEST_F(EditNodeTest, MappingSettersStoreTheirFieldsAndNotifyAsTheirRows) {
    PropMapping *map = MaterialsTest::map(leaf(), "wall.tga", map_flag_own);
    edit(map, map);
    material_set_flags(0, material_flag_transparent); // D answers
    map->bump = 0.5;                                  // H answers

    double u = 4, v = 0.5;
    EXPECT_EQ(edit_map_set_size(&u, &v), 1);
    EXPECT_EQ(map->size_u, 4);
    EXPECT_EQ(map->inv_size_u, 0.25);
    EXPECT_EQ(map->inv_size_v, 2);
    EXPECT_EQ(counts(), (Counts{1, 1, 1}));
    EXPECT_EQ(edit_map_set_size(&u, nullptr), 0); // given but equal; v not given
    double zero = 0;
    EXPECT_EQ(edit_map_set_size(&zero, nullptr), 0); // refused: its inverse is not finite
    EXPECT_EQ(map->size_u, 4);
    double got_u = -1, got_v = -1;
    mapping_get_size(&got_u, &got_v);
    EXPECT_EQ(got_u, 4);
    EXPECT_EQ(got_v, 0.5);

    reset_counts();
    EXPECT_EQ(edit_map_set_saved_size(1, 1), 1);
    EXPECT_EQ(edit_map_set_saved_size(1, 1), 1); // stored without comparing
    EXPECT_EQ(counts(), (Counts{0, 1, 0}));
    double g = 0.1;
    EXPECT_EQ(edit_map_set_gap(nullptr, &g), 1);
    EXPECT_EQ(map->gap_v, 0.1);
    EXPECT_EQ(mapping_set_ref_gap(3, 4), 1);
    double rg_u = 0, rg_v = 0;
    edit_map_ref_gap(&rg_u, &rg_v);
    EXPECT_EQ(rg_v, 4);
    EXPECT_EQ(edit_map_set_offset(&g, &g), 1);
    EXPECT_EQ(counts(), (Counts{2, 1, 1}));

    reset_counts();
    EXPECT_EQ(edit_map_set_flags(map_flag_repeat_u), 1);
    EXPECT_EQ(edit_map_set_flags(map_flag_repeat_u), 0);
    EXPECT_EQ(edit_map_has_flags(map_flag_repeat_u), 1);
    EXPECT_EQ(edit_map_clear_flags(map_flag_repeat_u), 1);
    EXPECT_EQ(counts(), (Counts{2, 0, 0}));

    // The angle turns the axes as mapping_update_axes does.
    reset_counts();
    map->normal[0] = map->normal[1] = 0;
    map->normal[2] = 1;
    map->base_u[0] = 1, map->base_u[1] = map->base_u[2] = 0;
    map->base_v[1] = 1, map->base_v[0] = map->base_v[2] = 0;
    EXPECT_EQ(edit_map_set_angle(90), 1);
    EXPECT_EQ(edit_map_set_angle(90), 0);
    PropMapping expected = *map;
    mapping_update_axes(&expected);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(map->axis_u[k], expected.axis_u[k]);
        EXPECT_EQ(map->axis_v[k], expected.axis_v[k]);
    }
    EXPECT_NEAR(std::fabs(map->axis_u[1]), 1.0, 1e-6); // turned away from base_u
    EXPECT_EQ(counts(), (Counts{1, 1, 1}));

    reset_counts();
    EXPECT_EQ(edit_map_set_bump(0), 1); // H!, M, D!
    EXPECT_EQ(counts(), (Counts{1, 1, 1}));
    reset_counts();
    const double origin[3] = {1, 2, 3};
    EXPECT_EQ(edit_map_set_origin(origin), 1); // without relief H stays quiet
    EXPECT_EQ(edit_map_set_projection(4), 1);
    EXPECT_EQ(counts(), (Counts{2, 1, 0}));

    // Key colours: stored silently while not in use; notified once one in use changes.
    reset_counts();
    const std::int32_t k1[3] = {10, 20, 30}, k2[3] = {40, 50, 60};
    EXPECT_EQ(edit_map_set_key_colours(k1, k2), 1);
    EXPECT_EQ(map->key_colour2[2], 60);
    EXPECT_EQ(counts(), (Counts{0, 0, 0}));
    EXPECT_EQ(edit_map_set_key_colours(k1, k2), 0);
    map->map_flags |= map_flag_key_colour2;
    EXPECT_EQ(edit_map_set_key_colours(k2, nullptr), 1); // the first changed, but it is not in use
    EXPECT_EQ(counts(), (Counts{0, 0, 0}));
    EXPECT_EQ(edit_map_set_key_colours(nullptr, k1), 1);
    EXPECT_EQ(counts(), (Counts{1, 1, 0}));
    std::int32_t first[3], second[3];
    edit_map_key_colours(first, second);
    EXPECT_EQ(first[0], 40);
    EXPECT_EQ(second[0], 10);
    EXPECT_EQ(edit_surface, &map->surface);
}

TEST_F(EditNodeTest, NothingOfTheKindEditedGivesNoneAndZero) {
    PropSolid *tree = solid(leaf(), leaf());
    edit(tree, tree); // a 'c' node: no surface, no map
    const std::int32_t c[3] = {100, 100, 100};
    const double d[3] = {1, 1, 1};
    double u = 1, v = 2;
    EXPECT_EQ(edit_surface_diffuse(), nullptr);
    EXPECT_EQ(edit_surface_transmission(), nullptr);
    EXPECT_EQ(edit_surface_angle_colour(), nullptr);
    EXPECT_EQ(edit_surface_refraction(), 0);
    EXPECT_EQ(edit_map_origin(), nullptr);
    EXPECT_EQ(edit_map_normal(), nullptr);
    EXPECT_EQ(edit_map_angle(), 0);
    EXPECT_EQ(edit_map_bump(), 0);
    EXPECT_EQ(edit_map_projection(), 0);
    EXPECT_EQ(edit_map_has_flags(~0u), 0);
    mapping_get_size(&u, &v);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(v, 0);
    mapping_get_gap(&u, &v);
    EXPECT_EQ(u, 0);
    EXPECT_EQ(edit_texture_record(), nullptr);
    int set = edit_surface_set_diffuse(c) + edit_surface_set_specular(c) + edit_surface_set_transmission(c) +
              edit_surface_set_reflection(c) + edit_surface_set_angle_colour(c) +
              edit_surface_set_spec_exponent(5) + edit_surface_set_angle_exponent(5) +
              edit_surface_set_refraction(1.5) + edit_map_set_flags(1) + edit_map_clear_flags(1) +
              edit_map_set_size(&u, &v) + edit_map_set_saved_size(1, 1) + edit_map_set_gap(&u, &v) +
              mapping_set_ref_gap(1, 1) + edit_map_set_offset(&u, &v) + edit_map_set_origin(d) +
              edit_map_set_angle(10) + edit_map_set_bump(1) + edit_map_set_projection(2) +
              edit_map_set_key_colours(c, c);
    EXPECT_EQ(set, 0);
    EXPECT_EQ(counts(), (Counts{0, 0, 0}));
    EXPECT_EQ(edit_solid, tree);
}

TEST_F(EditNodeTest, SelectionFollowsTheSavedLeafRowAndTheNodeKind) {
    PropLeaf *a = leaf(200, 40, 40), *b = leaf(230, 230, 230);
    PropSolid *checker = solid(a, b);
    ASSERT_EQ(materials_add(2), 2);
    material_set_tree(1, checker);
    material_table.records[1].tree_view_node = 1;
    shader_select_material(1);
    EXPECT_EQ(material_current_index(), 1);
    EXPECT_EQ(edit_tree, checker);
    EXPECT_EQ(edit_node, b); // the second leaf, first children first
    EXPECT_EQ(edit_surface, nullptr);
    shader_select_node();
    EXPECT_EQ(edit_surface, &b->surface);
    EXPECT_TRUE(current_shader_is_kind('e'));
    EXPECT_FALSE(current_shader_is_kind('c'));
    material_table.records[1].tree_view_node = 5; // no such leaf
    shader_select_material(1);
    EXPECT_EQ(edit_node, nullptr);
    EXPECT_FALSE(current_shader_is_kind('e'));

    // A map node: the map, its surface and its texture.
    PropMapping *map = MaterialsTest::map(leaf(), "bricks.tga", map_flag_own);
    material_set_tree(0, map);
    shader_select_material(0);
    EXPECT_EQ(edit_node, map->child); // the map rows come with the node selector
    edit_node = map;
    shader_select_node();
    EXPECT_EQ(edit_map, map);
    EXPECT_EQ(edit_surface, &map->surface);
    EXPECT_EQ(edit_texture, map->texture);
    EXPECT_EQ(edit_texture_record(), texture_get("bricks.tga"));
    EXPECT_TRUE(edit_node_is('m'));

    // The record stays right when the texture table grows (its records move).
    for (int i = 0; i < 25; ++i)
        texture_acquire(("more" + std::to_string(i) + ".tga").c_str(), 3, "/pics");
    ASSERT_NE(edit_texture_record(), nullptr);
    EXPECT_EQ(edit_texture_record(), texture_get("bricks.tga"));
    EXPECT_STREQ(edit_texture_record()->name, "bricks.tga");

    shader_select_material(-1);
    EXPECT_EQ(edit_tree, nullptr);
    EXPECT_EQ(edit_node, nullptr);
    EXPECT_EQ(edit_map, nullptr);
}

// ---- Smoothing ---------------------------------------------------------------------------------------

class SmoothingTest : public EditNodeTest {
  protected:
    void SetUp() override {
        EditNodeTest::SetUp();
        swapper_create(app_memory_alert);
        rsqrt_table_init();
        scene_recreate();
        plat_set_program_folder(TESSARINE_BUILD_DIR);
        dirs_init();
        msg_load_language(1);
        ASSERT_TRUE(plat_display_init());
        ASSERT_EQ(materials_add(2), 2);
        for (int m = 0; m < 2; ++m)
            for (int f = 0; f < 3; ++f)
                face(m, f);
        material_select(0);
        material_cur_set_smooth_cos(-1);
        smoothing_last_angle_reset();
        status_line_reset();
        reset_counts();
    }
    void TearDown() override {
        modifiers(0);
        plat_display_shutdown();
        delete scene_root;
        scene_root = nullptr;
        EditNodeTest::TearDown();
        swapper_destroy();
    }
    static void face(int material, int n) {
        double p[3][3] = {{0, 0, (double)n}, {1, 0, (double)n}, {0, 1, (double)n}};
        PagedRef v[3];
        for (int k = 0; k < 3; ++k)
            v[k] = scene_vertex_append(p[k]);
        ASSERT_NE(scene_face_create(v, (std::uint16_t)material, false), paged_ref_none_value);
    }
    // The smoothed bits of the faces of each material, as "ss-" per material.
    static std::string bits() {
        std::string out;
        PagedIter iter;
        scene_face_iter_init(&iter, paged_array_face_cursor(&scene_root->faces, 0));
        for (int n = 0; n < scene_root->faces.count; ++n, scene_face_iter_next(&iter))
            out += (scene_face_iter_get(&iter)->flags & face_flag_smoothed) ? 's' : '-';
        return out;
    }
    static void modifiers(unsigned mods) {
        if (mods & PLAT_MOD_CTRL)
            plat_inject_key(SDLK_LCTRL, mods, true);
        else if (mods & PLAT_MOD_ALT)
            plat_inject_key(SDLK_LALT, mods, true);
        else {
            plat_inject_key(SDLK_LCTRL, 0, false);
            plat_inject_key(SDLK_LALT, 0, false);
        }
        PlatEvent e;
        while (plat_next_event(&e))
            plat_default_handling(e);
    }
};

TEST_F(SmoothingTest, SliderValuesApplyTheirCosineToTheMaterialAndItsFaces) {
    struct Step {
        double slider;
        unsigned mods;
        double cosine;
        const char *faces;
        int status; // block 2 text shown, -1 none
        int beeps;
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
    };
    const double deg = 0.017453293;
    std::vector<Case> cases = {
        {"90", {{90, 0, 0, "sss---", 14, 1}}},
        {"beyond the range", {{400, 0, 0, "sss---", 14, 1}}},
        {"1 then 0", {{1, 0, std::cos(deg), "sss---", 15, 1}, {0.7, 0, 1, "------", 15, 1}}},
        {"Control snaps",
         {{42, PLAT_MOD_CTRL, std::cos(40 * deg), "sss---", -1, 0},
          {43, PLAT_MOD_CTRL, std::cos(45 * deg), "sss---", -1, 0}}},
        {"Alt leaves the faces", {{60, PLAT_MOD_ALT, std::cos(60 * deg), "------", -1, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        material_cur_set_smooth_cos(-1);
        smoothing_last_angle_reset();
        smoothing_field_apply(0); // every face flag cleared first
        ASSERT_EQ(bits(), "------");
        for (const Step &s : c.steps) {
            status_line_reset();
            long shown = status_shown.count;
            modifiers(s.mods);
            smoothing_field_apply(s.slider);
            modifiers(0);
            EXPECT_DOUBLE_EQ(material_cur_smooth_cos(), s.cosine) << s.slider;
            EXPECT_EQ(bits(), s.faces) << s.slider;
            if (s.status < 0) {
                EXPECT_EQ(status_shown.count, shown);
            } else {
                EXPECT_STREQ(status_line().text, msg_text_b2(s.status));
                EXPECT_EQ(status_shown.beep, s.beeps);
                EXPECT_EQ(status_line().error_shows, 1);
            }
        }
    }
}

TEST_F(SmoothingTest, TheSameAngleAppliesOnceAndAChangeNotifies) {
    smoothing_field_apply(60);
    EXPECT_EQ(counts(), (Counts{1, 0, 1}));
    EXPECT_EQ(bits(), "sss---");
    material_cur_set_smooth_cos(0.9); // the field would apply 60 again, but its last angle is 60
    smoothing_field_apply(60.4);
    EXPECT_EQ(material_cur_smooth_cos(), 0.9);
    EXPECT_EQ(counts(), (Counts{1, 0, 1}));

    // The setter itself: the range ends, and an unchanged cosine does nothing. A change empties
    // the smoothed-normal cache.
    reset_counts();
    PagedRef ref = face_ref_from_index(0);
    smooth_normals_of_face((SceneFace *)paged_array_resolve(&scene_root->faces, ref).address, ref);
    ASSERT_EQ(smooth_normal_cache_key(smooth_normal_slot_of(ref)), ref);
    EXPECT_EQ(edit_set_smoothing_angle(2, 0), 1);
    EXPECT_EQ(smooth_normal_cache_key(smooth_normal_slot_of(ref)), paged_ref_none_value);
    EXPECT_EQ(material_cur_smooth_cos(), 0);
    EXPECT_EQ(edit_set_smoothing_angle(M_PI / 2, 0), 0);
    EXPECT_EQ(edit_set_smoothing_angle(0.00005, 1), 1);
    EXPECT_EQ(material_cur_smooth_cos(), 1);
    EXPECT_EQ(bits(), "------");
    EXPECT_EQ(counts(), (Counts{2, 0, 1}));
    EXPECT_EQ(edit_set_smoothing_angle(0.00001, 1), 0);
    EXPECT_EQ(counts(), (Counts{2, 0, 1}));
    material_select(-1);
    EXPECT_EQ(edit_set_smoothing_angle(1, 1), 0);
    smoothing_field_apply(30);
    EXPECT_EQ(counts(), (Counts{2, 0, 1}));
}

} // namespace
