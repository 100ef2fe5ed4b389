// The texture placement dialog on the shipped window 10 and the placement operations: orienting a
// map to a face, assigning a picture by name, the value handlers, toggles and projections, list
// moves (a map dragged past the top chain ends it), the picture's pipette at its last column,
// deleting the root map, adding without a visible face, a material without maps, and Escape.
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/itf_builders.h"
#include "app/shell_services.h"
#include "app/toggles.h"
#include "app/window_table.h"
#include "app/tools_panels.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/pages.h"
#include "materials/colour_panel.h"
#include "materials/mipmap.h"
#include "materials/picker.h"
#include "materials/texmap.h"
#include "materials/texmap_dialog.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "tests/app/standard_windows_fixture.h"
#include "tests/materials/materials_fixture.h"

namespace {

const std::string shaders = TESSARINE_SOURCE_DIR "/data/shaders";
constexpr int toggle_group = 2000;

// A sample with no face of the scene: orientation reads its own normal.
PreviewSample sample_with_normal(double x, double y, double z, int flags = 0, int material = 0) {
    PreviewSample s{};
    s.flags = (std::uint8_t)flags;
    s.material = (std::uint16_t)material;
    s.face = paged_ref_none_value;
    s.transmission = s.reflection = paged_ref_none_value;
    s.normal[0] = (float)x, s.normal[1] = (float)y, s.normal[2] = (float)z;
    s.point[0] = 10, s.point[1] = 20, s.point[2] = 30;
    return s;
}

void set_camera(double dx, double dy, double dz, double ux, double uy, double uz) {
    camera.view_direction[0] = dx, camera.view_direction[1] = dy, camera.view_direction[2] = dz;
    camera.up[0] = ux, camera.up[1] = uy, camera.up[2] = uz;
}

class TexmapDialogTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        MaterialsTest::reset_all();
        rsqrt_table_init();
        trig_tables_init();
        swapper_create(app_memory_alert);
        scene_recreate();
        current_panel_id = 0;
        current_tool = 30;
        materials_add(2);
        // Material 0: three bricks maps over a leaf; material 1: a leaf alone.
        PropNode *below = proptree_new_node('e');
        for (int k = 0; k < 3; ++k) {
            auto *m = (PropMapping *)proptree_new_node('m');
            m->texture = texture_acquire("bricks.tga", 0, shaders.c_str());
            texture_user_add(m->texture, m);
            m->size_u = m->size_u_saved = m->size_v = m->size_v_saved = 100 + k;
            m->child = below;
            below = m;
            maps[2 - k] = m;
        }
        material_set_tree(0, below);
        material_set_tree(1, proptree_new_node('e'));
        MaterialsTest::preview_marks_reset();
        make_current(0);
        texmap_dialog_show();
        ASSERT_TRUE(texmap_dialog_is_open());
        ASSERT_EQ(texmap_dialog_row_count(), 3);
    }
    void TearDown() override {
        texmap_dialog_close();
        picker_close();
        while (picker_kind_depth() > 0)
            picker_pop_kind();
        current_panel_id = 0;
        MaterialsTest::reset_all();
        StandardWindows::TearDown();
    }
    static void make_current(int i) {
        material_select(i);
        shader_select_material(i);
        shader_select_node();
    }
    static void slide(int slider_item, double v) {
        ItfValueGroup *g = texmap_dialog_group(slider_item);
        ASSERT_NE(g, nullptr) << slider_item;
        itf_value_group_set_value(g, v, CTL_ALWAYS);
    }
    PropMapping *maps[3] = {};
};

TEST(TexmapPlacement, OrientingToAFace) {
    struct Case {
        const char *what;
        double n[3], view[3];
        int projection;
        double normal[3], axis_u[3];
    };
    const Case cases[] = {
        {"a floor under a camera whose up is the normal", {0, 1, 0}, {0, 0, -1}, 8, {0, 1, 0}, {1, 0, 0}},
        {"flat projection, x and y tie", {0.6, 0.6, 0.53}, {0, 0, -1}, 0x10, {0, 0, 1}, {NAN, NAN, NAN}},
        {"a face turned away from the camera", {0, 0, 1}, {0, 0, 1}, 8, {0, 0, -1}, {NAN, NAN, NAN}},
    };
    rsqrt_table_init();
    for (const Case &c : cases) {
        set_camera(c.view[0], c.view[1], c.view[2], 0, 1, 0);
        PropMapping map{};
        map.kind = 'm';
        map.projection = c.projection;
        PreviewSample s = sample_with_normal(c.n[0], c.n[1], c.n[2]);
        texmap_orient_to_face(&s, &map);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(map.normal[k], c.normal[k], 1e-6) << c.what << " " << k;
            if (!std::isnan(c.axis_u[k])) {
                EXPECT_NEAR(map.base_u[k], c.axis_u[k], 1e-6) << c.what << " " << k;
            }
        }
    }
    // A face without a normal changes nothing.
    PropMapping map{};
    map.kind = 'm';
    map.normal[2] = 1;
    map.base_u[0] = 1;
    PreviewSample zero = sample_with_normal(0, 0, 0);
    texmap_orient_to_face(&zero, &map);
    EXPECT_EQ(map.normal[2], 1);
    EXPECT_EQ(map.base_u[0], 1);
}

TEST_F(TexmapDialogTest, AssigningByNameMakesANewRootMap) {
    set_camera(0, 0, -1, 0, 1, 0);
    for (int flags : {1, 0}) {
        PreviewSample s = sample_with_normal(0, 0, 1, flags, 1);
        TextureAssignRequest r{"bricks.tga", 0, shaders.c_str(), &s, 50, 40, 0, 5, 0, 0};
        texture_assign_by_name(&r);
        const PropNode *root = material_tree(1);
        ASSERT_EQ(root->kind, 'm') << flags;
        auto *m = static_cast<const PropMapping *>(root);
        EXPECT_EQ(m->projection, flags ? 1 : 8);
        EXPECT_TRUE(m->map_flags & map_flag_free_aspect) << "keep-aspect off";
        EXPECT_DOUBLE_EQ(m->gap_u_saved, 50) << "a gap of 0 saves the size";
        EXPECT_DOUBLE_EQ(m->gap_v_saved, 5);
        EXPECT_EQ(material_table.records[1].tree_view_map, 0);
        EXPECT_EQ(m->origin[1], 20);
        const Texture *t = texture_record(m->texture);
        ASSERT_NE(t, nullptr);
        bool listed = false;
        for (const TextureUser *u = t->users; u; u = u->next)
            listed |= u->mapping == m;
        EXPECT_TRUE(listed) << "the map is among the texture's users";
    }
    // A picture that does not load leaves the tree alone.
    error_interface_up = 0;
    std::remove(error_log_path());
    const PropNode *before = material_tree(1);
    PreviewSample s = sample_with_normal(0, 0, 1, 0, 1);
    TextureAssignRequest r{"missing.tga", 0, shaders.c_str(), &s, 50, 40, 0, 0, 1, 0};
    texture_assign_by_name(&r);
    error_interface_up = 1;
    EXPECT_EQ(material_tree(1), before);
    std::ifstream log(error_log_path());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find("missing.tga"), std::string::npos) << text.str();
}

TEST_F(TexmapDialogTest, ValueHandlersWriteTheMapsSurface) {
    texmap_dialog_select_row(0);
    ASSERT_EQ(edit_map, maps[0]);
    slide(20, 2.3);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(maps[0]->surface.reflection[k], 142) << k;
    slide(20, 1.0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(maps[0]->surface.reflection[k], 0) << k;
        EXPECT_EQ(maps[0]->surface.specular[k], (int)std::floor(std::pow(std::sin(1.0), 2) * 255)) << k;
    }
    slide(40, 1.0);
    EXPECT_EQ(maps[0]->surface.transmission[0], 255);
    EXPECT_TRUE(maps[0]->map_flags & map_flag_relief_only);
    slide(40, 0.5);
    EXPECT_FALSE(maps[0]->map_flags & map_flag_relief_only);
    slide(50, 1.0);
    EXPECT_NEAR(maps[0]->size_u, maps[0]->size_u_saved * 3, 1e-9) << "the scale";
}

TEST_F(TexmapDialogTest, TogglesAndProjections) {
    texmap_dialog_select_row(0);
    PropMapping *m = maps[0];
    auto click_toggle = [&](int number) { click_control(toggle_find(toggle_group, number)->button); };
    click_toggle(7);
    EXPECT_TRUE(toggle_is_on(toggle_group, 1));
    EXPECT_TRUE(toggle_is_on(toggle_group, 2));
    EXPECT_EQ(m->map_flags & 0xE00, 0xE00u);
    click_toggle(1);
    EXPECT_FALSE(toggle_is_on(toggle_group, 7));
    EXPECT_FALSE(m->map_flags & map_flag_key_range);
    m->offset_u = 0.25;
    click_toggle(3);
    EXPECT_DOUBLE_EQ(m->offset_u, 0.75);

    texmap_dialog_choose_projection(5);
    EXPECT_EQ(m->projection, 8);
    EXPECT_TRUE(m->map_flags & map_flag_parallel_only);
    texmap_dialog_choose_projection(6);
    EXPECT_EQ(m->projection, 8);
    EXPECT_FALSE(m->map_flags & map_flag_parallel_only);
    texmap_dialog_choose_projection(7);
    EXPECT_EQ(m->projection, 0x20);
    EXPECT_FALSE(ctl_is_enabled(texmap_dialog_group(50)->slider)) << "no scale by face";
    EXPECT_FALSE(ctl_is_enabled(toggle_find(toggle_group, 5)->button));
}

TEST_F(TexmapDialogTest, ListMovesKeepTheWholeTree) {
    texmap_dialog_select_row(1);
    texmap_dialog_move_map(1, 0);
    EXPECT_EQ(material_tree(0), maps[1]) << "the second map became the root";
    EXPECT_EQ(maps[1]->child, maps[0]);
    EXPECT_EQ(maps[0]->child, maps[2]);
    // The root dragged past the last row ends the chain of maps: above the leaf, nothing lost.
    texmap_dialog_move_map(0, 5);
    EXPECT_EQ(material_tree(0), maps[0]);
    EXPECT_EQ(maps[2]->child, maps[1]);
    ASSERT_NE(maps[1]->child, nullptr);
    EXPECT_EQ(maps[1]->child->kind, 'e');
    EXPECT_EQ(texmap_dialog_row_count(), 3);
}

TEST_F(TexmapDialogTest, ThePipetteReadsInsideTheTextureAtItsLastColumn) {
    texmap_dialog_select_row(0);
    matpanel_select(0);
    const Texture *t = texture_record(maps[0]->texture);
    ASSERT_NE(t, nullptr);
    ASSERT_GT(t->width, 0);
    int fit_width = 0, fit_height = 0;
    texmap_dialog_fitted_size(&fit_width, &fit_height);
    ASSERT_GT(fit_width, 0);
    for (int px : {0, fit_width - 1, fit_width, 10000}) // the last two lie outside: nothing
        texmap_dialog_pick_at(px, 0);
    // The key is the texture's colour at its last column, read at the picture's resolution.
    Control *picture = texmap_dialog_control(200);
    texture_set_footprint(picture->w, picture->h);
    int rgb[4] = {0, 0, 0, 0};
    texture_sample(nullptr, const_cast<Texture *>(t), t->width - 1, 0, rgb);
    const std::int32_t *key = maps[0]->key_colour;
    EXPECT_TRUE(key[0] == rgb[0] && key[1] == rgb[1] && key[2] == rgb[2])
        << key[0] << " " << key[1] << " " << key[2] << " against " << rgb[0] << " " << rgb[1] << " " << rgb[2];
}

TEST_F(TexmapDialogTest, DeletingTheRootMapAndMaterialsWithoutMaps) {
    texmap_dialog_select_row(0);
    const Texture *t = texture_record(maps[0]->texture);
    int refs = t->refs;
    texmap_dialog_delete_confirmed();
    EXPECT_EQ(material_tree(0), maps[1]) << "its child is the root";
    EXPECT_EQ(t->refs, refs - 1);
    EXPECT_EQ(material_table.records[0].tree_view_map, 0);
    EXPECT_EQ(texmap_dialog_row_count(), 2);

    // A material without maps: every control off, grey swatches.
    make_current(1);
    texmap_dialog_rebuild_list();
    EXPECT_EQ(edit_map, nullptr);
    EXPECT_FALSE(ctl_is_enabled(texmap_dialog_group(20)->slider));
    std::int32_t rgb[3] = {};
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(matpanel_entry_colour(i, rgb), 1);
        EXPECT_EQ(rgb[0], 127) << i;
    }
    // Adding a picture needs a visible face of the material: none shows here.
    error_interface_up = 0;
    std::remove(error_log_path());
    texmap_dialog_add_picture();
    error_interface_up = 1;
    std::ifstream log(error_log_path());
    std::stringstream text;
    text << log.rdbuf();
    EXPECT_NE(text.str().find(msg_text_error(37)), std::string::npos) << text.str();
}

// The material tool opens the placement dialog for a material whose root is an image map (the
// shell's kind-to-panel table), so Escape is tried on the leaf-only material.
TEST_F(TexmapDialogTest, EscapeClosesTheDialog) {
    make_current(1);
    texmap_dialog_show();
    material_cur_set_placement_open(1);
    win_activate(itf_window_handle(10));
    key(SDLK_ESCAPE);
    EXPECT_FALSE(texmap_dialog_is_open());
    EXPECT_EQ(material_cur_placement_open(), 0);
    EXPECT_NE(current_panel_id, 4);
}

} // namespace
