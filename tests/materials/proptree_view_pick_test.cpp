// The two-point direction pick through the preview of the four-material fixture scene: the pick
// button of the texture-scale group starts it, a first press on a face of another material makes
// that material current and starts the pick again for it, presses place the marker's points, the
// pointer leaving the preview window ends it, and the cancel ends it as the button's release does.
#include <gtest/gtest.h>

#include <vector>

#include "app/controls.h"
#include "app/event_turn.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/respack.h"
#include "app/status.h"
#include "app/timers.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "materials/edit_node.h"
#include "materials/material_table.h"
#include "materials/proptree.h"
#include "materials/proptree_view.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "preview/marker.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_keys.h"
#include "preview/preview_window.h"
#include "preview/samples.h"
#include "tests/materials/materials_fixture.h"
#include "tests/preview/preview_fixture.h"

namespace {

constexpr int panel_window = 2;

class ProptreeViewPickTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        respack_load();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        ASSERT_EQ(itf_load(0), 1);
        status_line_reset();
        build_scene();
        // Every material a solid texture over two leaves, so that the group is active for each.
        for (int m = 0; m < materials_count(); ++m) {
            proptree_free(material_tree(m));
            material_set_tree(m, MaterialsTest::solid(MaterialsTest::leaf(), MaterialsTest::leaf()));
        }
        preview_at(64, 48);
        settle_idle();
        preview_window_draw(preview_window_record);
        drain();
        material_select(fixture_floor);
        shader_select_material(fixture_floor);
        shader_select_node();
        ASSERT_EQ(itf_window_open(panel_window, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr),
                  1);
        texscale_show(panel_window);
    }
    void TearDown() override {
        mapping_pick_cancel();
        texscale_close();
        itf_window_close(panel_window);
        edit_tree = edit_node = nullptr;
        tool_current_set(-1);
        PreviewTest::TearDown();
    }
    // The pick button: the control built on item 7002 of the panel window.
    static Control *pick_button() {
        WindowRecord *record = itf_window_handle(panel_window);
        int x = 0, y = 0;
        itf_item_position(panel_window, 7002, &x, &y);
        for (Control *c = ctl_first_live(); c; c = ctl_next_live(c))
            if (c->window == record && c->x == x && c->y == y)
                return c;
        return nullptr;
    }
    static void start() {
        Control *b = pick_button();
        ASSERT_NE(b, nullptr);
        ctl_set_state_bit(b, CTL_PRESSED, 1, 0);
        b->on_change(b);
        ASSERT_EQ(mapping_pick_running(), 1);
    }
    // A pixel of the preview showing material m, on the screen.
    static bool pixel_of(int m, int skip, PlatPoint *at) {
        for (int line = 0; line < preview_height; ++line)
            for (int x = 0; x < preview_width; ++x) {
                const PreviewSample *s = preview_sample_of_pixel(x, line);
                if (s && s->material == m && skip-- <= 0) {
                    int wx = x, wy = line;
                    preview_to_window_xy(&wx, &wy);
                    *at = plat_client_to_screen(preview_window_record->handle, {wx, wy});
                    return true;
                }
            }
        return false;
    }
    static void turns() {
        for (int i = 0; i < 4; ++i)
            ctl_event_loop();
    }
    static void press_at(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        turns();
        plat_inject_button(false);
        turns();
    }
    // A timer pass a little later: the pick's watch looks at the pointer.
    static void later() {
        turns();
        plat_clock_advance(300);
        timer_run_due();
        turns();
    }
};

TEST_F(ProptreeViewPickTest, AFirstPressOnAnotherMaterialSwitchesAndLeavingThePreviewEnds) {
    PreviewKeyCallback kept = preview_key_callback();
    start();
    EXPECT_FALSE(preview_handlers_installed()) << "the pick's handlers on the preview";
    EXPECT_NE(preview_key_callback(), kept);

    // A first press on the cube while the floor is current: the cube becomes current and the
    // pick starts again for it, with no point placed.
    PlatPoint cube{};
    ASSERT_TRUE(pixel_of(fixture_cube, 0, &cube));
    press_at(cube);
    EXPECT_EQ(material_current_index(), fixture_cube);
    EXPECT_EQ(mapping_pick_running(), 1);
    EXPECT_TRUE(ctl_is_pressed(pick_button()));
    EXPECT_LT(marker_state().x, 0) << "no point yet";

    // Presses on the cube now place the points; the first one asks for the second.
    press_at(cube);
    EXPECT_GE(marker_state().x, 0);
    EXPECT_EQ(material_current_index(), fixture_cube);
    later();
    EXPECT_EQ(mapping_pick_running(), 1) << "the pointer is still over the preview";

    // The pointer leaves the preview window: the pick ends as the button's release ends it.
    PlatPoint outside = plat_client_to_screen(preview_window_record->handle,
                                              {preview_window_record->width + 40, preview_window_record->height / 2});
    plat_inject_pointer(outside.x, outside.y);
    later();
    EXPECT_EQ(mapping_pick_running(), 0);
    EXPECT_FALSE(ctl_is_pressed(pick_button()));
    EXPECT_TRUE(preview_handlers_installed());
    EXPECT_EQ(preview_key_callback(), kept);
}

TEST_F(ProptreeViewPickTest, TheCancelEndsThePickAndReleasesTheButton) {
    PreviewKeyCallback kept = preview_key_callback();
    start();
    PlatPoint floor{};
    ASSERT_TRUE(pixel_of(fixture_floor, 0, &floor));
    press_at(floor);
    EXPECT_GE(marker_state().x, 0);
    mapping_pick_cancel();
    EXPECT_EQ(mapping_pick_running(), 0);
    EXPECT_FALSE(ctl_is_pressed(pick_button()));
    EXPECT_TRUE(preview_handlers_installed());
    EXPECT_EQ(preview_key_callback(), kept);
    EXPECT_EQ(marker_state().active, 0) << "the marker stopped";
    mapping_pick_cancel(); // a second cancel does nothing
    EXPECT_EQ(mapping_pick_running(), 0);
    // The pick starts again and Escape on the preview ends it too.
    start();
    ASSERT_NE(preview_key_callback(), kept);
    preview_key_callback()(preview_window_record, 27);
    EXPECT_EQ(mapping_pick_running(), 0);
}

} // namespace
