// The geometric operations on the edited node (each step on a tree of the test's own, and the
// operations with their material_changed), the derived map axes, and the cancelable edit: backup,
// restore with the record's own description and picker, and the stop on freeing a node that a
// material still uses.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "core/errors.h"
#include "core/fastmath.h"
#include "platform/display.h"
#include "tests/materials/materials_fixture.h"

namespace {

using PropTreeEdit = MaterialsTest;

// Takes every waiting event as a window procedure would, with the default handling.
void take_events() {
    PlatEvent e;
    while (plat_next_event(&e))
        plat_default_handling(e);
}

void set3(double *v, double x, double y, double z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

bool near3(const double *v, double x, double y, double z) {
    return std::fabs(v[0] - x) < 1e-12 && std::fabs(v[1] - y) < 1e-12 && std::fabs(v[2] - z) < 1e-12;
}

// A small tree with every kind: map -> turbulence -> pattern (A: leaf, B: leaf).
struct EditTree {
    PropMapping *map;
    PropTurbulence *turbulence;
    PropSolid *solid;
};

EditTree edit_tree_make() {
    EditTree t;
    t.solid = MaterialsTest::solid(MaterialsTest::leaf(), MaterialsTest::leaf());
    set3(t.solid->origin, 1, 2, 3);
    set3(t.solid->axis_u, 1, 0, 0);
    set3(t.solid->axis_v, 0, 1, 0);
    set3(t.solid->axis_w, 0, 0, 1);
    set3(t.solid->cell, 4, 8, 16);
    set3(t.solid->freq, 0.25, 0.125, 0.0625);
    box_half_sizes(t.solid);
    t.turbulence = MaterialsTest::turbulence(t.solid);
    set3(t.turbulence->origin, 1, 1, 1);
    set3(t.turbulence->freq, 2, 4, 8);
    t.turbulence->strength = 0.5;
    t.map = MaterialsTest::map(t.turbulence, nullptr);
    set3(t.map->origin, 5, 5, 5);
    t.map->size_u = 2;
    t.map->size_v = 4;
    set3(t.map->normal, 0, 0, 1);
    set3(t.map->base_u, 1, 0, 0);
    set3(t.map->base_v, 0, 1, 0);
    edit_node = t.map;
    return t;
}

// Bytes of every node of the tree, to show that an operation changed nothing.
std::vector<unsigned char> tree_bytes(const EditTree &t) {
    std::vector<unsigned char> bytes;
    auto add = [&bytes](const void *p, std::size_t n) {
        bytes.insert(bytes.end(), (const unsigned char *)p, (const unsigned char *)p + n);
    };
    add(t.map, sizeof *t.map);
    add(t.turbulence, sizeof *t.turbulence);
    add(t.solid, sizeof *t.solid);
    return bytes;
}

TEST_F(PropTreeEdit, GeometricOperations) {
    // The rotation of the program's convention about z by a quarter turn: (x, y, z) -> (y, -x, z).
    static const double quarter_z[12] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0};
    struct Case {
        const char *name;
        std::function<void()> operation;
        int changed_calls;
        std::function<void(const EditTree &)> check;
    };
    const Case cases[] = {
        {"scale by 1", [] { proptree_scale(1.0, 1); }, 0, nullptr},
        {"scale by 0", [] { proptree_scale(0.0, 1); }, 0, nullptr},
        {"translate by nothing", [] { proptree_translate(0, 0, 0); }, 0, nullptr},
        {"scale by 2", [] { proptree_scale(2.0, 0); }, 1,
         [](const EditTree &t) {
             EXPECT_TRUE(near3(t.turbulence->origin, 2, 2, 2));
             EXPECT_TRUE(near3(t.turbulence->freq, 1, 2, 4));
             EXPECT_EQ(t.turbulence->strength, 1.0);
             EXPECT_TRUE(near3(t.solid->origin, 2, 4, 6));
             EXPECT_TRUE(near3(t.solid->cell, 8, 16, 32));
             EXPECT_TRUE(near3(t.solid->freq, 0.125, 0.0625, 0.03125));
             EXPECT_TRUE(near3(t.solid->centre, 3, 6, 13));
             EXPECT_EQ(t.map->size_u, 2.0); // maps only with maps_too
         }},
        {"scale maps too", [] { proptree_scale(2.0, 1); }, 1,
         [](const EditTree &t) {
             EXPECT_TRUE(near3(t.map->origin, 10, 10, 10));
             EXPECT_EQ(t.map->size_u, 4.0);
             EXPECT_EQ(t.map->inv_size_v, 0.125);
         }},
        {"translate", [] { proptree_translate(1, -2, 0.5); }, 1,
         [](const EditTree &t) {
             EXPECT_TRUE(near3(t.map->origin, 5, 5, 5)); // a map is never moved
             EXPECT_TRUE(near3(t.turbulence->origin, 2, -1, 1.5));
             EXPECT_TRUE(near3(t.solid->origin, 2, 0, 3.5));
             EXPECT_TRUE(near3(t.solid->centre, 1, 4, 6.25));
         }},
        {"rotate about z", [] { proptree_rotate(quarter_z); }, 1,
         [](const EditTree &t) {
             EXPECT_TRUE(near3(t.solid->axis_u, 0, -1, 0));
             EXPECT_TRUE(near3(t.solid->axis_v, 1, 0, 0));
             EXPECT_TRUE(near3(t.solid->axis_w, 0, 0, 1));
             EXPECT_TRUE(near3(t.solid->origin, 2, -1, 3));
             EXPECT_TRUE(near3(t.solid->centre, 1, 4.5, 6.5));
             EXPECT_TRUE(near3(t.turbulence->origin, 1, 1, 1));
         }},
        {"cycle without maps", [] { proptree_cycle_axes(0); }, 1,
         [](const EditTree &t) {
             EXPECT_TRUE(near3(t.solid->origin, 2, 3, 1));
             EXPECT_TRUE(near3(t.solid->axis_u, 1, 0, 0)); // old v (0,1,0) cycled
             EXPECT_TRUE(near3(t.solid->axis_v, 0, 1, 0)); // old w (0,0,1) cycled
             EXPECT_TRUE(near3(t.solid->axis_w, 0, 0, 1)); // old u (1,0,0) cycled
             EXPECT_TRUE(near3(t.solid->cell, 8, 16, 4));
             EXPECT_TRUE(near3(t.turbulence->freq, 4, 8, 2));
             EXPECT_EQ(t.map->angle, 0.0f);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        EditTree t = edit_tree_make();
        std::vector<unsigned char> before = tree_bytes(t);
        c.operation();
        EXPECT_EQ(material_changed_calls, c.changed_calls);
        if (c.check) {
            c.check(t);
        } else {
            EXPECT_EQ(tree_bytes(t), before);
        }
        proptree_free(t.map);
    }
}

TEST_F(PropTreeEdit, ScalingATransparentMaterialRecordsItsPixelsAgain) {
    materials_add(1);
    material_select(0);
    EditTree t = edit_tree_make();
    preview_marks_reset();
    proptree_scale(3.0, 0);
    EXPECT_EQ(deps_marked(), 0);
    material_cur_set_flags(material_flag_transparent);
    proptree_scale(3.0, 0);
    EXPECT_EQ(deps_marked(), 1);
    proptree_free(t.map);
}

TEST_F(PropTreeEdit, StepsWorkOnAnyTree) {
    // The steps without edit_node: a node that is not of their kind is left alone.
    PropLeaf *end = leaf();
    const double d[3] = {1, 1, 1};
    EXPECT_EQ(proptree_translate_node(end, d), 0);
    EXPECT_EQ(proptree_scale_node(end, 2.0, 1), 0);
    EXPECT_EQ(proptree_cycle_node(end, 1, 15), 0);
    PropMapping *m = map(end, nullptr);
    EXPECT_EQ(proptree_scale_node(m, 2.0, 0), 0);
    EXPECT_EQ(proptree_cycle_node(m, 0, 15), 0);
    EXPECT_EQ(proptree_rotate_node(m, nullptr), 0);
    proptree_free(m);
}

TEST_F(PropTreeEdit, CyclingPatternVectorsThreeTimesGivesThemBack) {
    EditTree t = edit_tree_make();
    set3(t.solid->threshold, 0.1, 0.2, 0.3);
    set3(t.solid->axis_u, 0.6, 0.8, 0);
    std::vector<unsigned char> before = tree_bytes(t);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(proptree_cycle_node(t.solid, 0, 15), 1);
    EXPECT_EQ(tree_bytes(t), before);
    proptree_free(t.map);
}

TEST_F(PropTreeEdit, MapTurnsWrapAt360) {
    EditTree t = edit_tree_make();
    for (int k = 0; k < 24; ++k)
        proptree_cycle_axes(1);
    EXPECT_EQ(t.map->angle, 360.0f); // 360 stays 360
    proptree_cycle_axes(1);
    EXPECT_EQ(t.map->angle, 15.0f);
    EXPECT_EQ(material_changed_calls, 25);

    t.map->angle = 0.0f;
    ASSERT_TRUE(plat_display_init());
    take_events();
    plat_inject_key(SDLK_LCTRL, PLAT_MOD_CTRL, true);
    take_events();
    proptree_cycle_axes(1);
    EXPECT_EQ(t.map->angle, 345.0f);
    plat_inject_key(SDLK_LCTRL, 0, false);
    take_events();
    plat_display_shutdown();

    // The derived axes follow the angle (the program's rotation: +90 about z sends u to -y).
    t.map->angle = 75.0f;
    proptree_cycle_node(t.map, 1, 15);
    EXPECT_NEAR(t.map->axis_u[0], 0.0, 1e-6);
    EXPECT_NEAR(t.map->axis_u[1], -1.0, 1e-6);
    EXPECT_NEAR(t.map->axis_v[0], 1.0, 1e-6);
    EXPECT_NEAR(t.map->axis_v[1], 0.0, 1e-6);

    // An angle out of any int range (from a file) still turns and wraps without overflowing.
    t.map->angle = NAN;
    proptree_cycle_node(t.map, 1, -15);
    EXPECT_EQ(t.map->angle, 345.0f);
    t.map->angle = 1e30f;
    proptree_cycle_node(t.map, 1, 15);
    EXPECT_TRUE(std::isfinite(t.map->angle));
    proptree_free(t.map);
}

TEST_F(PropTreeEdit, MappingAxesUseTheProgramsRotation) {
    auto *m = static_cast<PropMapping *>(proptree_new_node('m'));
    set3(m->normal, 0, 1, 0);
    set3(m->base_u, 1, 0, 0);
    set3(m->base_v, 0, 0, 1);
    m->angle = 30.0f;
    mapping_update_axes(m);
    double r[16], u[3], v[3];
    mat4_rotate_axis(0, 1, 0, 30.0f * 0.017453293, r);
    for (int k = 0; k < 3; ++k) {
        u[k] = r[4 * k] * 1.0;
        v[k] = r[4 * k + 2] * 1.0;
    }
    EXPECT_TRUE(near3(m->axis_u, u[0], u[1], u[2]));
    EXPECT_TRUE(near3(m->axis_v, v[0], v[1], v[2]));
    proptree_free(m);
}

// ---- Cancelable edit --------------------------------------------------------------------------

char dummy[4];
CustomPicker *const picker_at_backup = reinterpret_cast<CustomPicker *>(&dummy[2]);
CustomPicker *const picker_now = reinterpret_cast<CustomPicker *>(&dummy[3]);

TEST_F(PropTreeEdit, CancellingAnEditGivesTheBackedUpTreeBack) {
    EXPECT_EQ(proptree_backup(), nullptr); // nothing edited
    ShaderDesc *desc_at_backup = shader_desc_new();
    ShaderDesc *desc_now = shader_desc_new();
    materials_add(2);
    material_select(1);
    material_cur_set_name("Before");
    material_cur_set_tree(map(leaf(10, 20, 30), "wall.tga"));
    material_cur_set_shader_ui(desc_at_backup);
    material_cur_set_picker(picker_at_backup);
    edit_select_material(1);
    edit_node = edit_tree;
    PropNode *backup = proptree_backup();
    ASSERT_NE(backup, nullptr);
    EXPECT_EQ(proptree_backup_tree(), backup);
    EXPECT_EQ(refs("wall.tga"), 2);

    // The edit: another tree replaces the old one (which is freed), the shader is applied again
    // with a new description and picker, the material is renamed.
    proptree_replace_current(leaf(200, 0, 0), 1);
    material_cur_set_shader_ui(desc_now);
    material_cur_set_picker(picker_now);
    material_cur_set_name("During");

    proptree_backup_restore();
    PropNode *tree = material_cur_tree();
    ASSERT_NE(tree, nullptr);
    EXPECT_NE(tree, backup); // a clone of the backup, which stays
    EXPECT_EQ(proptree_backup_tree(), backup);
    ASSERT_EQ(tree->kind, 'm');
    EXPECT_EQ(proptree_leaf_surface(tree)->diffuse[0], 10);
    EXPECT_EQ(users("wall.tga", static_cast<PropMapping *>(tree)), 1);
    // The shader is applied again: the material has no shader file, so its description goes
    // (freed); the picker stays.
    EXPECT_EQ(material_cur_shader_ui(), nullptr);
    EXPECT_EQ(shader_desc_free_calls, 1);
    EXPECT_EQ(material_cur_picker(), picker_now);
    EXPECT_STREQ(material_cur_name(), "Before");

    // Dropping the backup frees it and never stops the program.
    proptree_backup_drop();
    EXPECT_EQ(proptree_backup_tree(), nullptr);
    EXPECT_EQ(refs("wall.tga"), 1);
    material_cur_set_shader_ui(nullptr);
    material_cur_set_picker(nullptr);
    shader_desc_free(desc_at_backup);
}

std::string error_log_text() {
    std::ifstream in(error_log_path());
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(PropTreeEdit, FreeingANodeOfAMaterialStopsTheProgram) {
    materials_add(2);
    PropLeaf *inner = leaf();
    material_set_tree(1, turbulence(solid(leaf(), inner)));
    std::remove(error_log_path());
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            proptree_safe_free(inner);
            std::exit(3); // not reached
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(error_log_text().find("Safe_kill_node anormal!"), std::string::npos);
    PropLeaf *outside = leaf();
    proptree_safe_free(outside); // a node no material uses is freed
}

} // namespace
