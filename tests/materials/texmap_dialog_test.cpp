// The texture placement dialog on the shipped window 10 and the placement operations: orienting a
// map to a face, assigning a picture by name, the value handlers, toggles and projections, list
// moves (a map dragged past the top chain ends it), the list drag by the pointer with its crosshair
// and its scroll after 500 ms on the last visible row, the picture's pipette at its last column,
// its cursors, offset picker and thumb, the offset cursor over the preview with Control, the
// pictures of the projection and relief buttons and of the projection popup, the origin warning,
// placing at a preview pick, the visible-face search, deleting the root map, adding without a
// visible face, a material without maps, and Escape.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/app.h"
#include "app/control_items.h"
#include "app/draw.h"
#include "app/subimage.h"
#include "app/itf_builders.h"
#include "app/shell_services.h"
#include "app/toggles.h"
#include "app/window_table.h"
#include "app/tools_panels.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/msg.h"
#include "core/pages.h"
#include "platform/answers.h"
#include "platform/clock.h"
#include "platform/script.h"
#include "materials/colour_panel.h"
#include "materials/mipmap.h"
#include "materials/picker.h"
#include "materials/texmap.h"
#include "materials/texmap_dialog.h"
#include "materials/texsize_dialog.h"
#include "preview/marker.h"
#include "preview/preview_draw.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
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
    // A further map of bricks.tga on top of material 0's tree.
    static PropMapping *push_map() {
        auto *m = (PropMapping *)proptree_new_node('m');
        m->texture = texture_acquire("bricks.tga", 0, shaders.c_str());
        texture_user_add(m->texture, m);
        m->size_u = m->size_u_saved = m->size_v = m->size_v_saved = 100;
        m->child = material_tree(0);
        material_set_tree(0, m);
        return m;
    }
    static int row_height() { return itf_item_font_size(10, 11) + 2; }
    // The screen point of the middle of list row r (counted from the first visible one).
    static PlatPoint row_point(int r) {
        Control *list = texmap_dialog_control(11);
        return screen_of(list->window, list->x + 20, list->y + r * row_height() + row_height() / 2);
    }
    // The screen point of a point of the picture item, (x, y) from its top-left corner.
    static PlatPoint picture_point(int x, int y) {
        Control *c = texmap_dialog_control(200);
        return screen_of(c->window, c->x + x, c->y + y);
    }
    static std::uint32_t composite_at(PlatPoint p) {
        std::uint32_t px = 0;
        plat_read_composite({p.x, p.y, 1, 1}, &px);
        return px & 0xFFFFFF;
    }
    static SubImage *look_picture(int item, int state) {
        int look = -1;
        return itf_item_widget_look(10, item, &look) ? itf_widget_look_state_image(look, state) : nullptr;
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
    // The picture is "rien.tga", resampled to the item: its corners and middle are the picture's.
    int rw = 0, rh = 0;
    const std::uint32_t *rien = simage_get_pixels(simage_find("rien.tga"), &rw, &rh);
    const ControlImage &shown = texmap_dialog_control(200)->images[CTL_IMAGE_TRACK - 1];
    ASSERT_NE(rien, nullptr);
    ASSERT_NE(shown.pixels, nullptr);
    EXPECT_EQ(shown.pixels[0], rien[0] & 0xFFFFFF);
    int mx = shown.width / 2, my = shown.height / 2;
    EXPECT_EQ(shown.pixels[(std::size_t)my * shown.width + mx],
              rien[(std::size_t)(my * rh / shown.height) * rw + mx * rw / shown.width] & 0xFFFFFF);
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

// A press on the current row and a move of 3 pixels or more is a drag, with the crosshair;
// resting on the last visible row scrolls by one after more than 500 ms, not before; the release
// moves the map to the row under the pointer.
TEST_F(TexmapDialogTest, TheListDragScrollsAfterHalfASecondOnTheLastVisibleRow) {
    for (int k = 0; k < 7; ++k)
        push_map();
    texmap_dialog_rebuild_list();
    ASSERT_EQ(texmap_dialog_row_count(), 10);
    Control *list = texmap_dialog_control(11);
    int visible = list->h / row_height();
    ASSERT_LT(visible, 10) << "the list must scroll";
    PropMapping *dragged = texmap_dialog_row(0);
    win_activate(itf_window_handle(10));
    PlatPoint first = row_point(0), last = row_point(visible - 1);
    plat_inject_pointer(first.x, first.y);
    plat_inject_button(true);
    turns();
    plat_inject_button(false);
    turns(); // the first click after a rebuild only selects
    plat_clock_set_manual(true);
    plat_inject_pointer(first.x, first.y);
    plat_inject_button(true);
    turns();
    plat_inject_pointer(last.x, last.y);
    turns();
    EXPECT_EQ(ui_cursor_index(), cursor_crosshair) << "a drag shows the crosshair";
    plat_clock_advance(499);
    ctl_event_loop();
    EXPECT_EQ(ctl_first_visible(list), 0) << "499 ms on the last row";
    plat_clock_advance(2);
    ctl_event_loop();
    EXPECT_EQ(ctl_first_visible(list), 1) << "501 ms on the last row: one row";
    plat_inject_button(false);
    turns();
    plat_clock_set_manual(false);
    EXPECT_EQ(ui_cursor_index(), 0);
    EXPECT_EQ(texmap_dialog_row(visible), dragged) << "dropped on the row under the pointer";
    EXPECT_EQ(edit_map, dragged);
}

// The picture shows the texture; over its fitted box the cursor is the pipette (24), with Control
// the offset picker (18) with a thumb on the offset; a Control press mirrors u while flag 4 is
// clear, Control and Shift centre the offsets.
TEST_F(TexmapDialogTest, ThePicturesCursorsOffsetPickerAndThumb) {
    texmap_dialog_select_row(0);
    PropMapping *m = maps[0];
    Control *c = texmap_dialog_control(200);
    int fit_width = 0, fit_height = 0;
    texmap_dialog_fitted_size(&fit_width, &fit_height);
    ASSERT_GT(fit_width, 8);
    ASSERT_GT(fit_height, 8);
    int left = (c->w - fit_width) / 2, top = (c->h - fit_height) / 2;
    win_activate(itf_window_handle(10));
    turns();
    EXPECT_NE(composite_at(picture_point(c->w / 2, c->h / 2)), 0xDDDDDDu) << "the texture is drawn";
    PlatPoint middle = picture_point(c->w / 2, c->h / 2);
    plat_inject_pointer(middle.x, middle.y);
    turns();
    EXPECT_EQ(ui_cursor_index(), 24) << "the pipette";
    m->map_flags &= ~map_flag_u_as_stored;
    m->offset_u = 0.25, m->offset_v = 0.5;
    // The thumb's centre: u mirrored (flag 4 clear), v as stored (flag 8 clear).
    int tx = (int)std::lround(fit_width * 0.75) + left, ty = c->h - ((int)std::lround(fit_height * 0.5) + top);
    EXPECT_NE(composite_at(picture_point(tx, ty)), 0u) << "no thumb without Control";
    plat_inject_key(SDLK_LCTRL, PLAT_MOD_CTRL, true);
    turns();
    EXPECT_EQ(ui_cursor_index(), 18) << "the offset picker";
    EXPECT_EQ(composite_at(picture_point(tx, ty)), 0u) << "the thumb's black cross";
    EXPECT_EQ(composite_at(picture_point(tx, ty - 3)), 0u);
    // A Control press a quarter across: u mirrored.
    PlatPoint quarter = picture_point(left + fit_width / 4, c->h / 2);
    plat_inject_pointer(quarter.x, quarter.y);
    plat_inject_button(true);
    turns();
    plat_inject_button(false);
    turns();
    EXPECT_NEAR(m->offset_u, 0.75, 1.5 / fit_width);
    turns();
    int moved_x = (int)std::lround(fit_width * (1 - m->offset_u)) + left,
        moved_y = c->h - ((int)std::lround(fit_height * m->offset_v) + top);
    EXPECT_EQ(composite_at(picture_point(moved_x, moved_y)), 0u) << "the thumb follows the new offset";
    plat_inject_key(SDLK_LSHIFT, PLAT_MOD_CTRL | PLAT_MOD_SHIFT, true);
    plat_inject_button(true);
    turns();
    plat_inject_button(false);
    turns();
    EXPECT_DOUBLE_EQ(m->offset_u, 0.5);
    EXPECT_DOUBLE_EQ(m->offset_v, 0.5);
    plat_inject_key(SDLK_LSHIFT, PLAT_MOD_CTRL, false);
    plat_inject_key(SDLK_LCTRL, 0, false);
    turns();
    EXPECT_EQ(ui_cursor_index(), 24);
    PlatPoint outside = picture_point(-20, c->h / 2);
    plat_inject_pointer(outside.x, outside.y);
    turns();
    EXPECT_EQ(ui_cursor_index(), 0) << "the arrow again off the picture";
}

// The projection button shows the current entry's picture (items 101 to 107) on its face, the
// popup offers the seven with their pictures, and the relief button shows picture state 1 with
// relief and 2 without.
TEST_F(TexmapDialogTest, ProjectionAndReliefPictures) {
    texmap_dialog_select_row(0);
    Control *button = texmap_dialog_control(100);
    ASSERT_NE(button, nullptr);
    // Whether picture `entry` lies at the middle of the button's normal face.
    auto face_shows = [&](int entry) {
        SubImage *picture = look_picture(100 + entry, 2);
        int pw = 0, ph = 0;
        const std::uint32_t *pixels = picture ? simage_get_pixels(picture, &pw, &ph) : nullptr;
        const ControlImage &face = button->images[CTL_IMAGE_TRACK - 1];
        if (!pixels || !face.pixels)
            return false;
        int x0 = (face.width - pw) / 2, y0 = (face.height - ph) / 2;
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                if (face.pixels[(std::size_t)(y0 + y) * face.width + x0 + x] != pixels[(std::size_t)y * pw + x])
                    return false;
        return true;
    };
    for (int entry : {2, 7, 1}) {
        texmap_dialog_choose_projection(entry);
        EXPECT_TRUE(face_shows(entry)) << entry;
        EXPECT_FALSE(face_shows(entry == 1 ? 2 : 1)) << entry;
    }
    // The popup by the pointer: pressed on the button, released on its second row.
    win_activate(itf_window_handle(10));
    PlatPoint press = screen_of(button->window, button->x + button->w / 2, button->y + button->h / 2);
    const char *names[7];
    SubImage *pictures[7];
    for (int e = 0; e < 7; ++e) {
        names[e] = msg_block(8)[e];
        pictures[e] = look_picture(101 + e, 2);
        ASSERT_NE(pictures[e], nullptr) << e;
    }
    PlatPoint row{};
    ASSERT_EQ(ctl_popup_row_point(10, 1002, 7, names, 0, 1, press, &row.x, &row.y, pictures), 1);
    // The popup's own loop takes the move and the release, from a script that the pump runs.
    PlatPoint at = plat_screen_to_frame(row);
    std::string script = std::string(std::getenv("HOME")) + "/texmap_popup_steps.txt";
    std::ofstream(script) << "wait 200\nmove " << at.x << " " << at.y << "\nwait 100\nrelease " << at.x << " "
                          << at.y << "\n";
    ASSERT_TRUE(plat_script_load(script));
    plat_inject_pointer(press.x, press.y);
    plat_inject_button(true);
    turns();
    plat_script_clear();
    std::remove(script.c_str());
    EXPECT_EQ(maps[0]->projection, 2) << "the second entry: the lying cylinder";
    EXPECT_TRUE(face_shows(2));

    Control *relief = texmap_dialog_control(62);
    int w = 0, h = 0;
    auto relief_shows = [&](int state) {
        return relief->images[CTL_IMAGE_TRACK - 1].pixels == simage_get_pixels(look_picture(62, state), &w, &h);
    };
    EXPECT_TRUE(relief_shows(2)) << "no relief";
    slide(60, 1.0);
    EXPECT_TRUE(relief_shows(1)) << "relief";
    click_control(relief);
    EXPECT_EQ(maps[0]->bump, 0);
    EXPECT_TRUE(relief_shows(2)) << "the relief reset";
}

// The refresh puts the marker on the map's origin when it shows in the preview, and tells in the
// status line (warning 17) only when it does not.
TEST_F(TexmapDialogTest, TheOriginHiddenWarningOnlyForAnOriginOutsideThePreview) {
    camera_update_aspect();
    camera_setup(view_perspective);
    texmap_dialog_select_row(0);
    PropMapping *m = maps[0];
    const char *hidden = msg_block(2)[17];
    ASSERT_NE(hidden, nullptr);
    for (int k = 0; k < 3; ++k)
        m->origin[k] = camera.eye[k] + 500 * camera.view_direction[k];
    int x = 0, y = 0;
    ASSERT_EQ(project_to_preview(m->origin, &x, &y), 0) << "in front of the camera";
    status_line_reset();
    texmap_dialog_refresh();
    EXPECT_EQ(status_line().error_shows, 0) << status_line().text;
    m->origin[0] += 1e7;
    m->origin[1] += 1e7;
    ASSERT_EQ(project_to_preview(m->origin, &x, &y), 1) << "far to the side";
    texmap_dialog_refresh();
    EXPECT_STREQ(status_line().text, hidden);
    // A Control press on the preview places the map: turned to the face, its origin on the hit,
    // the marker on the pixel.
    PreviewSample s = sample_with_normal(1, 0, 0);
    texmap_place_at_pick(&s, 12, 8);
    EXPECT_EQ(m->origin[0], 10);
    EXPECT_EQ(m->origin[2], 30);
    EXPECT_NEAR(std::fabs(m->normal[0]), 1, 1e-9);
    int wx = 12, wy = 8;
    preview_to_window_xy(&wx, &wy);
    EXPECT_EQ(marker_state().x, wx);
    EXPECT_EQ(marker_state().y, wy);
}

// Adding a picture's face search: over the rows and columns of the material's mask, the pixel of
// one of its faces nearest the middle becomes its picked sample; other materials' pixels inside
// that box are passed over.
TEST_F(TexmapDialogTest, TheVisibleFaceSearchPicksTheMiddleOfTheMaterialsPixels) {
    const int kept_width = preview_width, kept_height = preview_height, kept_words = preview_geometry.plane_words;
    // A picture of two lines of one word, as the fixture's masks.
    preview_width = 32, preview_height = 2;
    preview_geometry.plane_words = 2;
    std::uint32_t *mask = material_preview_mask(1);
    ASSERT_NE(mask, nullptr);
    mask[0] = mask[1] = 0;
    scene_hits_pool_create();
    scene_pixel_hits_alloc(32 * 2);
    const double corner[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    int first = scene_root->vertices.count;
    for (const double *v : corner)
        scene_vertex_append(v);
    PagedRef face = scene_add_triangle(1, first, first + 1, first + 2, false);
    // Material 1 on columns 10 to 30 of both lines, but material 0 on columns 18 to 22 of line 1.
    for (int line = 0; line < 2; ++line)
        for (int x = 10; x <= 30; ++x) {
            bool other = line == 1 && x >= 18 && x <= 22;
            PagedRef handle;
            PreviewSample *s = preview_sample_new(&handle);
            s->material = other ? 0 : 1;
            s->face = face;
            s->point[0] = (float)x, s->point[1] = (float)line, s->point[2] = 0;
            scene_root->pixel_heads[line * 32 + x] = handle;
            if (!other)
                mask[line] |= 1u << x;
        }
    const PreviewSample *found = texmap_dialog_search_visible_face(1);
    preview_width = kept_width, preview_height = kept_height;
    preview_geometry.plane_words = kept_words;
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->material, 1);
    EXPECT_EQ(found->point[1], 0) << "the middle (20, line 0), not material 0's pixel below it";
    EXPECT_EQ(found->point[0], 20);
    EXPECT_EQ(preview_sample_at(*material_picked_sample(1)), found);
}

// Over the preview, Control shows cursor 18 while the dialog is open (a press there places the
// map); without Control, or once the dialog is closed, the preview keeps the arrow.
TEST_F(TexmapDialogTest, ControlOverThePreviewShowsTheOffsetCursor) {
    preview_window_open(preview_width, preview_height, 0);
    ASSERT_NE(preview_pixel_control, nullptr);
    texmap_dialog_show(); // the dialog follows the pointer over the preview now open
    win_activate(preview_window_record);
    Control *c = preview_pixel_control;
    PlatPoint p = screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2);
    plat_inject_pointer(p.x, p.y);
    turns();
    EXPECT_EQ(ui_cursor_index(), 0);
    plat_inject_key(SDLK_LCTRL, PLAT_MOD_CTRL, true);
    turns();
    EXPECT_EQ(ui_cursor_index(), 18);
    plat_inject_key(SDLK_LCTRL, 0, false);
    turns();
    EXPECT_EQ(ui_cursor_index(), 0);
    texmap_dialog_close();
    EXPECT_EQ(preview_window_record->idle, nullptr) << "the idle call removed";
    plat_inject_key(SDLK_LCTRL, PLAT_MOD_CTRL, true);
    turns();
    EXPECT_EQ(ui_cursor_index(), 0) << "closed: the preview is left alone";
    plat_inject_key(SDLK_LCTRL, 0, false);
    turns();
    preview_window_close();
}

// With the key range on, a Shift press on the picture shows the sample minus and plus 10 in the
// two key swatches (clamped) and leaves the map's keys; an Alt press widens the keys to the sample
// and applies them. Exponent 0 and a saved size of 0 show their groups at 0 and write nothing.
TEST_F(TexmapDialogTest, TheKeyRangePipetteAndValuesTheControlsCannotShow) {
    texmap_dialog_select_row(0);
    PropMapping *m = maps[0];
    m->map_flags |= map_flag_key_colour | map_flag_key_colour2 | map_flag_key_range;
    for (int k = 0; k < 3; ++k)
        m->key_colour[k] = 100, m->key_colour2[k] = 110;
    const Texture *t = texture_record(m->texture);
    Control *picture = texmap_dialog_control(200);
    texture_set_footprint(picture->w, picture->h);
    int texel[4] = {0, 0, 0, 0};
    texture_sample(nullptr, const_cast<Texture *>(t), 0, 0, texel);
    auto swatch = [](int i, int k) {
        std::int32_t rgb[3] = {};
        matpanel_entry_colour(i, rgb);
        return rgb[k];
    };
    struct Case {
        const char *what;
        int key;
        unsigned modifier;
    };
    const Case cases[] = {{"Shift: the swatches only", SDLK_LSHIFT, PLAT_MOD_SHIFT},
                          {"Alt: the keys widened and applied", SDLK_LALT, PLAT_MOD_ALT}};
    for (const Case &c : cases) {
        plat_inject_key(c.key, c.modifier, true);
        turns();
        texmap_dialog_pick_at(0, 0);
        plat_inject_key(c.key, 0, false);
        turns();
        for (int k = 0; k < 3; ++k) {
            if (c.modifier == PLAT_MOD_SHIFT) {
                EXPECT_EQ(swatch(0, k), std::clamp(texel[k] - 10, 0, 255)) << c.what << k;
                EXPECT_EQ(swatch(1, k), std::clamp(texel[k] + 10, 0, 255)) << c.what << k;
                EXPECT_EQ(m->key_colour[k], 100) << c.what << k;
                EXPECT_EQ(m->key_colour2[k], 110) << c.what << k;
            } else {
                EXPECT_EQ(m->key_colour[k], std::min(100, texel[k])) << c.what << k;
                EXPECT_EQ(m->key_colour2[k], std::max(110, texel[k])) << c.what << k;
                EXPECT_EQ(swatch(0, k), m->key_colour[k]) << c.what << k;
            }
        }
    }
    m->surface.spec_exponent = 0;
    m->size_u_saved = 0;
    texmap_dialog_refresh();
    EXPECT_EQ(ctl_get_value(texmap_dialog_group(30)->slider), 0) << "log10 of 0";
    EXPECT_EQ(ctl_get_value(texmap_dialog_group(50)->slider), 0) << "a saved size of 0";
    EXPECT_EQ(m->surface.spec_exponent, 0) << "showing writes nothing back";
    EXPECT_EQ(m->size_u_saved, 0);
}

// Adding a picture, after the chooser: a cancel does nothing, a name with a double quote is error
// 1, a file that is no picture error 9 with its name; a picture opens the size dialog with its
// pixel size, and its OK puts a new root map on the material.
TEST_F(TexmapDialogTest, AddingAPictureFromTheChooser) {
    namespace fs = std::filesystem;
    fs::path folder = fs::path(std::getenv("HOME")) / "texmap_add_picture";
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::copy_file(shaders + "/bricks.tga", folder / "bricks.tga");
    std::ofstream(folder / "a\"b.tga") << "x";
    std::ofstream(folder / "notes.tga") << "not a picture";
    // A visible face of material 0: its picked sample.
    scene_hits_pool_create();
    PagedRef handle;
    PreviewSample *s = preview_sample_new(&handle);
    *s = sample_with_normal(0, 0, 1, 0, 0);
    material_set_picked_face(0, handle);
    struct Case {
        const char *what;
        std::string answer; // "" a cancel
        int error;          // -1 none
        const char *named;
    };
    const Case cases[] = {
        {"cancelled", "", -1, nullptr},
        {"a double quote", (folder / "a\"b.tga").string(), 1, nullptr},
        {"no picture", (folder / "notes.tga").string(), 9, "notes.tga"},
    };
    error_interface_up = 0;
    for (const Case &c : cases) {
        std::remove(error_log_path());
        if (c.answer.empty())
            plat_answer_push_cancel();
        else
            plat_answer_push(c.answer);
        texmap_dialog_add_picture();
        std::ifstream log(error_log_path());
        std::stringstream text;
        text << log.rdbuf();
        if (c.error < 0)
            EXPECT_EQ(text.str(), "") << c.what;
        else
            EXPECT_NE(text.str().find(c.named ? c.named : msg_text_error(c.error)), std::string::npos)
                << c.what << ": " << text.str();
        EXPECT_FALSE(texsize_dialog_is_open()) << c.what;
        EXPECT_EQ(material_tree(0), maps[0]) << c.what;
    }
    error_interface_up = 1;
    plat_answer_push((folder / "bricks.tga").string());
    texmap_dialog_add_picture();
    ASSERT_TRUE(texsize_dialog_is_open());
    EXPECT_EQ(texmap_pending.pixel_width, 128);
    EXPECT_EQ(texmap_pending.pixel_height, 64);
    EXPECT_DOUBLE_EQ(texmap_pending.size_u, 128) << "the size in pixels, as document units";
    texsize_dialog_ok();
    EXPECT_FALSE(texsize_dialog_is_open());
    const PropNode *root = material_tree(0);
    ASSERT_EQ(root->kind, 'm');
    EXPECT_NE(root, maps[0]) << "a new root map";
    EXPECT_EQ(static_cast<const PropMapping *>(root)->child, maps[0]);
    EXPECT_EQ(texmap_dialog_row_count(), 4);
    plat_answer_clear();
    fs::remove_all(folder);
}

} // namespace
