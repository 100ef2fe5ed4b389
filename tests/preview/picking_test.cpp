// Tests of picking on the preview and of the preview's mouse gestures: the walk through
// transmissions and reflections, the wash-out after 250 ms held still, the release that makes a
// material current, the background tool, the Ctrl placement, the billboard drags and the
// placement ray.
#include <gtest/gtest.h>

#include <filesystem>

#include <SDL2/SDL.h>

#include <cmath>
#include <vector>

#include "app/event_turn.h"
#include "platform/dnd.h"
#include "app/itf_reader.h"
#include "app/respack.h"
#include "core/dirs.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "render/backdrop_dialog.h"
#include "render/fog.h"
#include "render/fog_panel.h"
#include "app/tools_panels.h"
#include "library/billboard_manager.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/texmap.h"
#include "platform/clock.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "render/camera.h"
#include "render/rayscene.h"
#include "render/shade_context.h"
#include "scene/scene_document.h"
#include "tests/library/billboard_fixture.h"
#include "tests/preview/preview_fixture.h"

namespace {

class PickingTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        preview_mouse_reset();
        tes_bb_mgr_clear_for_test();
        texmap_pick_calls = {};
    }
    void TearDown() override {
        hold_modifier(SDLK_LSHIFT, 0);
        preview_pixel_scale = 1;
        tes_bb_mgr_clear_for_test();
        preview_mouse_reset();
        // Making a material current opens its panel and leaves a backup and an edited tree of
        // this test's materials, which the teardown frees.
        panel_close();
        proptree_backup_drop();
        edit_tree = edit_node = nullptr;
        PreviewTest::TearDown();
    }
    // A sample of material m at pixel (x, line), or chained behind another when at is null.
    static PagedRef sample(int m, int x, int line, std::uint8_t flags = 0) {
        PagedRef handle;
        PreviewSample *s = preview_sample_new(&handle);
        s->material = (std::uint16_t)m;
        s->flags = flags;
        s->point[0] = (float)x, s->point[1] = (float)line, s->point[2] = 0;
        if (x >= 0)
            scene_root->pixel_heads[line * preview_width + x] = handle;
        return handle;
    }
    static void hold_modifier(int key, unsigned modifier) {
        plat_inject_key(key, modifier, modifier != 0);
        drain();
    }
    // The window point of preview pixel (x, line).
    static PlatPoint screen_of_pixel(int x, int line) {
        int wx = x, wy = line;
        preview_to_window_xy(&wx, &wy);
        return plat_client_to_screen(preview_window_record->handle, {wx, wy});
    }
    static void turn() { ctl_event_loop(); }
    static void press(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        for (int i = 0; i < 4; ++i)
            turn();
    }
    static void move(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        for (int i = 0; i < 3; ++i)
            turn();
    }
    static void release() {
        plat_inject_button(false);
        for (int i = 0; i < 3; ++i)
            turn();
    }
    static std::vector<std::uint32_t> window_pixels() {
        std::vector<std::uint32_t> out((std::size_t)(preview_width * preview_height));
        EXPECT_TRUE(plat_read_surface(preview_window_record->handle, PlatRect{0, 0, preview_width, preview_height},
                                      out.data()));
        for (std::uint32_t &p : out)
            p &= 0xFFFFFF;
        return out;
    }
    // A pixel of material m well inside its mask, or false.
    static bool pixel_of(int m, int *x, int *line) {
        for (int l = 4; l < preview_height - 4; ++l) {
            for (int c = 4; c < preview_width - 4; ++c) {
                bool all = true;
                for (int d = -2; d <= 2 && all; ++d) {
                    const PreviewSample *a = preview_sample_of_pixel(c + d, l), *b = preview_sample_of_pixel(c, l + d);
                    all = a && b && a->material == m && b->material == m;
                }
                if (all) {
                    *x = c, *line = l;
                    return true;
                }
            }
        }
        return false;
    }
};

TEST_F(PickingTest, PickAndWalkTable) {
    preview_at(64, 32);
    materials_add(4);
    // The pane in front of the floor: two pane samples (front and back face), then the floor.
    PagedRef floor_behind = sample(fixture_floor, -1, 0);
    PagedRef pane_back = sample(fixture_pane, -1, 0);
    preview_sample_at(pane_back)->transmission = floor_behind;
    PagedRef pane = sample(fixture_pane, 10, 5);
    preview_sample_at(pane)->transmission = pane_back;
    // The pane where the sky shows through it, and one without a transmission hit.
    sample(fixture_pane, 11, 5, sample_flag_transmission_out);
    sample(fixture_pane, 12, 5);
    // The mirror showing the cube.
    PagedRef cube_seen = sample(fixture_cube, -1, 0);
    PagedRef mirror = sample(fixture_mirror, 20, 7);
    preview_sample_at(mirror)->reflection = cube_seen;
    // Line 0 at column 3, for the scale 2 rows.
    PagedRef bottom = sample(fixture_floor, 3, 0);

    struct Case {
        const char *what;
        int scale, wx, wy;
        int modifier_key;
        unsigned modifier;
        PagedRef reference;
        bool found;
    };
    const int H = 32;
    const Case cases[] = {
        {"scale 2, row 2 (H - 1)", 2, 7, 2 * (H - 1), 0, 0, bottom, true},
        {"scale 2, row 2 H - 1", 2, 6, 2 * H - 1, 0, 0, bottom, true},
        {"plain pick on the pane", 1, 10, H - 1 - 5, 0, 0, pane, true},
        {"Shift on the pane: the floor behind", 1, 10, H - 1 - 5, SDLK_LSHIFT, PLAT_MOD_SHIFT, floor_behind, true},
        {"Shift on the pane showing the sky", 1, 11, H - 1 - 5, SDLK_LSHIFT, PLAT_MOD_SHIFT, pick_background_ref,
         false},
        {"Shift on the pane with no hit behind", 1, 12, H - 1 - 5, SDLK_LSHIFT, PLAT_MOD_SHIFT, pick_outside_ref,
         false},
        {"Alt on the mirror: the cube", 1, 20, H - 1 - 7, SDLK_LALT, PLAT_MOD_ALT, cube_seen, true},
        {"no face: the background", 1, 30, 3, 0, 0, pick_background_ref, false},
        {"outside on the right", 1, 64, 3, 0, 0, pick_outside_ref, false},
        {"outside above", 1, 3, -1, 0, 0, pick_outside_ref, false},
        {"outside left at scale 2", 2, -1, 3, 0, 0, pick_outside_ref, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        preview_pixel_scale = c.scale;
        if (c.modifier_key)
            hold_modifier(c.modifier_key, c.modifier);
        int x = c.wx, y = c.wy;
        PagedRef ref = 12345;
        PreviewSample *s = pick_at(&x, &y, &ref, 1, 1);
        EXPECT_EQ(ref, c.reference);
        EXPECT_EQ(s != nullptr, c.found);
        if (c.found) {
            EXPECT_EQ(s, preview_sample_at(c.reference));
        }
        if (c.modifier_key)
            hold_modifier(c.modifier_key, 0);
        preview_pixel_scale = 1;
    }
    preview_pixel_scale = 2;
    int x = 7, y = 2 * (H - 1);
    PagedRef ref;
    pick_at(&x, &y, &ref, 1, 0);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 0) << "converted coordinates are written back";
    preview_pixel_scale = 1;
    const double origin[3] = {0, 0, 0};
    EXPECT_EQ(pick_distance(30, 3, origin, 0), -1) << "nothing picked";
    EXPECT_NEAR(pick_distance(10, H - 1 - 5, origin, 0), std::sqrt(10.0 * 10 + 5 * 5), 1e-6);
}

class GestureTest : public PickingTest {
  protected:
    void SetUp() override {
        PickingTest::SetUp();
        build_scene();
        preview_at(64, 48);
        settle_idle();
        preview_default_handlers();
        preview_window_draw(preview_window_record);
        drain();
        // The billboard's drag loop ends at once: the button goes up on its first turn.
        plat_drag_set_turn([] { plat_inject_button(false); });
        char pattern[] = "/tmp/tessarine-picking-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        event_turn_reset();
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        PickingTest::TearDown();
    }
    // A real billboard from a small description, standing on the floor's face at p, its quads
    // and map in the scene but the preview not restarted, so the samples stay.
    billboard *stand_billboard(const vec3f &p) {
        bbtest::write_picture(folder + "/pic.tga", 16, 32, [](int, int) { return 0x20A030u; });
        std::string path = folder + "/stand.bb";
        bbtest::write_text(path, bbtest::description_text({}));
        tes_bb_mgr *mgr = scene_root->billboards;
        billboard *bb = billboard_create_from_file(path.c_str(), mgr);
        if (!bb)
            return nullptr;
        mgr->add_entry(bb);
        bb->place(p, {0, 1, 0}, {0, 0, 1}, false, false);
        return bb;
    }
    // Every pixel sample of material from gets material to.
    static void set_pixels_material(int from, int to) {
        for (int l = 0; l < preview_height; ++l)
            for (int c = 0; c < preview_width; ++c)
                if (PreviewSample *s = preview_sample_of_pixel(c, l); s && s->material == from)
                    s->material = (std::uint16_t)to;
    }
    std::string folder;
};

TEST_F(GestureTest, HeldStillWashesOutAfter250msAndReleaseChoosesTheMaterial) {
    int x = 0, line = 0;
    ASSERT_TRUE(pixel_of(fixture_floor, &x, &line));
    std::vector<std::uint32_t> picture = window_pixels();
    long long start = plat_clock_ms();
    press(screen_of_pixel(x, line));
    EXPECT_EQ(preview_mouse().highlighted, fixture_floor);
    plat_clock_set(start + 249);
    turn();
    EXPECT_EQ(window_pixels(), picture) << "no wash-out at 249 ms";
    plat_clock_set(start + 251);
    turn();
    std::vector<std::uint32_t> washed = window_pixels();
    const std::uint32_t *mask = material_preview_mask(fixture_floor);
    ASSERT_NE(mask, nullptr);
    int changed = 0;
    for (int l = 0; l < preview_height; ++l) {
        for (int c = 0; c < preview_width; ++c) {
            std::size_t i = (std::size_t)((preview_height - 1 - l) * preview_width + c);
            std::uint32_t stored = preview_store_pixels(l)[c] & 0xFFFFFF;
            bool in = (mask[l * (preview_width / 32) + c / 32] >> (c % 32)) & 1u;
            std::uint32_t want = in ? stored
                                    : ((((stored >> 16) & 0xFF) + 600) / 4) << 16 |
                                          ((((stored >> 8) & 0xFF) + 600) / 4) << 8 | ((stored & 0xFF) + 600) / 4;
            ASSERT_EQ(washed[i], want) << c << "," << l;
            changed += !in;
        }
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(preview_display_held, 1);
    release();
    EXPECT_EQ(material_current_index(), fixture_floor) << "the floor made current";
    EXPECT_EQ(preview_display_held, 0);
    EXPECT_EQ(window_pixels(), picture) << "the picture restored";
}

TEST_F(GestureTest, ReleaseOnTheBackgroundSelectsTool31) {
    int x = -1, line = -1;
    for (int l = preview_height - 1; l >= 0 && x < 0; --l) {
        for (int c = 0; c < preview_width; ++c) {
            if (!preview_sample_of_pixel(c, l)) {
                x = c, line = l;
                break;
            }
        }
    }
    ASSERT_GE(x, 0) << "the sky shows somewhere";
    current_tool = 30;
    press(screen_of_pixel(x, line));
    release();
    EXPECT_EQ(current_tool, 31);
}

TEST_F(GestureTest, CtrlPressInPanel4PlacesTheTexture) {
    int x = 0, line = 0;
    ASSERT_TRUE(pixel_of(fixture_cube, &x, &line));
    current_panel_id = 4;
    hold_modifier(SDLK_LCTRL, PLAT_MOD_CTRL);
    press(screen_of_pixel(x, line));
    hold_modifier(SDLK_LCTRL, 0);
    release();
    current_panel_id = 0;
    EXPECT_GE(texmap_pick_calls.places, 1);
    EXPECT_EQ(texmap_pick_calls.sample, preview_sample_of_pixel(x, line));
    EXPECT_EQ(texmap_pick_calls.x, x);
    EXPECT_EQ(texmap_pick_calls.y, line);
}

// A release on the billboard makes its material current, which opens the billboard dialog; the
// fixture has no window 70, so the opening fails, and the preview must keep its own handlers for
// the next case's press to reach drop_bb.
TEST_F(GestureTest, BillboardDragsStartBeyond4PixelsWithTheirMode) {
    int x = 0, line = 0;
    ASSERT_TRUE(pixel_of(fixture_cube, &x, &line));
    const PreviewSample *s = preview_sample_of_pixel(x, line);
    const PreviewSample cube_sample = *s;
    struct Case {
        const char *what;
        int dx;              // the move from the press, window pixels
        double anchor_shift; // the billboard's anchor from the hit point: near or far on screen
        bool ctrl;
        long drops;
        int mode, undo_kind;
    };
    const Case cases[] = {
        {"within 4 px", 4, 0, false, 0, -1, -1},
        {"5 px, anchor at the hit: mode 0, move", 5, 0, false, 1, 0, 4},
        {"5 px, anchor far away: mode 1", 5, 1000, false, 1, 1, 4},
        // A copy that does not land is discarded, and the undo forgets it (kind 6).
        {"Ctrl: copy", 5, 0, true, 1, 0, 6},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tes_bb_mgr_clear_for_test();
        preview_mouse_reset();
        billboard *bb = stand_billboard({s->point[0] + (float)c.anchor_shift, s->point[1], s->point[2]});
        ASSERT_NE(bb, nullptr);
        // The cube's pixels stand in for the billboard's: the preview is not restarted.
        set_pixels_material(fixture_cube, tes_bb_mgr_index_of(bb));
        long undo = tes_bb_mgr_undo_counts.memorize_calls;
        if (c.ctrl)
            hold_modifier(SDLK_LCTRL, PLAT_MOD_CTRL);
        PlatPoint p = screen_of_pixel(x, line);
        press(p);
        move({p.x + c.dx, p.y});
        if (c.ctrl)
            hold_modifier(SDLK_LCTRL, 0);
        release();
        EXPECT_TRUE(preview_handlers_installed()) << "the preview's handlers stay";
        EXPECT_EQ(tes_bb_mgr_drag_calls.drops, c.drops);
        if (c.drops) {
            EXPECT_EQ(tes_bb_mgr_get_mode(), c.mode);
            EXPECT_EQ(tes_bb_mgr_undo_counts.last_kind_given, c.undo_kind);
            EXPECT_EQ(tes_bb_mgr_drag_calls.drop_copy, c.ctrl ? 1 : 0);
        } else {
            EXPECT_EQ(tes_bb_mgr_undo_counts.memorize_calls, undo);
        }
        set_pixels_material(tes_bb_mgr_index_of(bb), cube_sample.material);
        scene_root->billboards->delete_billboard(bb, false);
    }
}

TEST_F(GestureTest, Panel70GrabsTheCurrentBillboardNearItsAnchor) {
    int x = 0, line = 0;
    ASSERT_TRUE(pixel_of(fixture_floor, &x, &line));
    const PreviewSample *s = preview_sample_of_pixel(x, line);
    billboard *bb = stand_billboard({s->point[0], s->point[1], s->point[2]});
    ASSERT_NE(bb, nullptr);
    ASSERT_EQ(tes_bb_mgr_current_billboard(), bb) << "its material is current";
    int bx = 0, by = 0;
    double position[3];
    ASSERT_EQ(project_to_preview(billboard_position(bb, position), &bx, &by), 0);
    current_panel_id = 70;
    tes_bb_mgr_set_mode(1);
    preview_to_window_xy(&bx, &by);
    PlatPoint p = plat_client_to_screen(preview_window_record->handle, {bx + 8, by});
    press(p);
    release();
    current_panel_id = 0;
    EXPECT_GE(tes_bb_mgr_drag_calls.drops, 1) << "the drag took over at once";
    EXPECT_EQ(tes_bb_mgr_get_mode(), 0) << "a near drag";
}

TEST(RayPlane, ParallelMissesAndBehindIsFlagged) {
    const double P[3] = {0, 10, 0}, n[3] = {0, 1, 0}, O[3] = {0, 0, 0};
    double out[3];
    const double along[3] = {1, 0, 0};
    EXPECT_FALSE(ray_plane_hit(P, n, O, along, out));
    const double up[3] = {0, 1, 0}, down[3] = {0, -1, 0};
    ASSERT_TRUE(ray_plane_hit(P, n, O, up, out));
    EXPECT_EQ(ray_plane_behind(), 0);
    EXPECT_DOUBLE_EQ(out[1], 10);
    ASSERT_TRUE(ray_plane_hit(P, n, O, down, out));
    EXPECT_EQ(ray_plane_behind(), 1);
    EXPECT_DOUBLE_EQ(out[1], 10);
}

TEST_F(PickingTest, PlacementRaySkipsBillboardsAndSeesShadowlessFaces) {
    build_scene();
    preview_at(64, 48);
    settle_idle();
    int x = 0, line = 0;
    ASSERT_TRUE(pixel_of(fixture_cube, &x, &line));
    int wx = x, wy = line;
    preview_to_window_xy(&wx, &wy);
    double target[3] = {0, 40, 40}, point[3], normal[3];
    ASSERT_EQ(preview_pick_ray(wx, wy, target, 0, point, normal), 1);
    EXPECT_NEAR(point[1] > 0 ? 1 : 0, 1, 0) << "the cube's face is hit";
    struct Case {
        const char *what;
        MaterialFlags flags;
        bool cube_hit;
    };
    const Case cases[] = {
        {"a billboard face is skipped: the floor behind", material_flag_billboard, false},
        {"a no-shadow face after a shadow test is hit", material_flag_no_shadow, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        material_set_flags(fixture_cube, c.flags);
        rayscene_set_shadow_rays(1); // as the preview's shadow tests leave it
        double p[3], nn[3];
        ASSERT_EQ(preview_pick_ray(wx, wy, target, 0, p, nn), 1);
        if (c.cube_hit) {
            EXPECT_NEAR(p[1], point[1], 1e-6);
        } else {
            EXPECT_NEAR(p[1], 0, 1e-6) << "the floor";
        }
        material_clear_flags(fixture_cube, c.flags);
    }
}

// The horizontal plane of a far billboard drag (mode 1) in a perspective view: the ray of the
// pointer's pixel crosses it, so the hit follows the pointer and lies on the plane, where the
// camera's own ray through that pixel meets it.
TEST_F(PickingTest, PlaneRayFollowsThePointerInPerspective) {
    build_scene();
    preview_at(64, 48);
    settle_idle();
    int x = 0, line = 0;
    ASSERT_TRUE(pixel_of(fixture_floor, &x, &line));
    const PreviewSample *s = preview_sample_of_pixel(x, line);
    const double anchor[3] = {s->point[0], s->point[1] + 10, s->point[2]};
    double hits[2][3];
    for (int i = 0; i < 2; ++i) {
        int wx = x + 6 * i, wy = line;
        preview_to_window_xy(&wx, &wy);
        double normal[3];
        ASSERT_EQ(preview_pick_ray(wx, wy, anchor, 1, hits[i], normal), 1);
        EXPECT_NEAR(hits[i][1], anchor[1], 1e-6) << "on the plane through the anchor";
        EXPECT_DOUBLE_EQ(normal[1], 1.0);
        double ray[3];
        camera_primary_ray(x + 6 * i, line, ray);
        double to_hit[3], len = 0;
        for (int k = 0; k < 3; ++k) {
            to_hit[k] = hits[i][k] - camera.eye[k];
            len += to_hit[k] * to_hit[k];
        }
        len = std::sqrt(len);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(to_hit[k] / len, ray[k], 1e-6) << "along the pixel's ray";
    }
    double moved = std::hypot(hits[1][0] - hits[0][0], hits[1][2] - hits[0][2]);
    EXPECT_GT(moved, 1.0) << "another pixel, another point of the plane";
}

TEST_F(PickingTest, ParallelPlacementRayStartsOnThePointersPixel) {
    build_scene(true);
    preview_at(64, 48);
    settle_idle();
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        preview_pixel_scale = scale;
        const int x = 20, line = 30;
        int wx = x, wy = line;
        preview_to_window_xy(&wx, &wy);
        double target[3] = {0, 40, 40}, point[3], normal[3];
        preview_pick_ray(wx + scale - 1, wy + scale - 1, target, 1, point, normal);
        ShadeContext c{};
        c.pixel_x = x;
        c.pixel_y = line;
        camera_pixel_origin(&c, preview_width, preview_height);
        // The plane point lies on the ray from the pixel's own origin along the view.
        double d[3] = {point[0] - c.origin[0], point[1] - c.origin[1], point[2] - c.origin[2]};
        double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        ASSERT_GT(len, 0);
        double cosine = (d[0] * camera.view_direction[0] + d[1] * camera.view_direction[1] +
                         d[2] * camera.view_direction[2]) / len;
        EXPECT_NEAR(std::fabs(cosine), 1.0, 1e-9);
    }
    preview_pixel_scale = 1;
}

} // namespace

// The fog and background panels take the preview's press over: the fog panel sets its far
// distance (near with Ctrl) from the eye to the face under the pointer, the background panel
// makes that face's material current with the material tool.
class PanelPressTest : public GestureTest {
  protected:
    void SetUp() override {
        GestureTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
    }
    void TearDown() override {
        fog_panel_close();
        backdrop_dialog_close();
        hold_modifier(SDLK_LCTRL, 0);
        GestureTest::TearDown();
    }
};

TEST_F(PanelPressTest, FogPanelPicksADistanceAndTheBackgroundPanelAMaterial) {
    int x = 0, line = 0;
    ASSERT_TRUE(pixel_of(fixture_cube, &x, &line));
    const PreviewSample *s = preview_sample_of_pixel(x, line);
    double d = 0;
    for (int k = 0; k < 3; ++k)
        d += (s->point[k] - camera.eye[k]) * (s->point[k] - camera.eye[k]);
    d = std::sqrt(d);

    fog_panel_open();
    ASSERT_FALSE(preview_handlers_installed()) << "the panel's press replaces the default one";
    FogRecord *f = fog_params();
    long beeps = plat_beep_count();
    press(screen_of_pixel(x, line));
    release();
    EXPECT_EQ(plat_beep_count(), beeps + 1) << "a press with the fog off beeps";
    f->enabled = 1;
    press(screen_of_pixel(x, line));
    release();
    EXPECT_NEAR(f->far_distance, d, 1e-3);
    hold_modifier(SDLK_LCTRL, KMOD_LCTRL);
    press(screen_of_pixel(x, line));
    release();
    hold_modifier(SDLK_LCTRL, 0);
    EXPECT_NEAR(f->near_distance, d, 1e-3);
    fog_panel_close();
    EXPECT_TRUE(preview_handlers_installed()) << "closing gives the preview its own handlers back";

    backdrop_dialog_show();
    ASSERT_FALSE(preview_handlers_installed());
    ASSERT_NE(material_current_index(), fixture_cube);
    press(screen_of_pixel(x, line));
    release();
    EXPECT_EQ(material_current_index(), fixture_cube);
}
