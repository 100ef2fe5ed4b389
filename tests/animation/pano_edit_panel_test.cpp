// The panorama panel's opening and closing on the preview fixture's one-camera scene with the
// shipped interface: node 0 from the camera, the quick view at the settings' window size, the
// temporary camera record, and what the close gives back.
#include <gtest/gtest.h>

#include <cstring>

#include "animation/pano_editor.h"
#include "animation/pano_plan.h"
#include "animation/pano_render_dialog.h"
#include "app/menu.h"
#include "animation/pano_table.h"
#include "app/controls.h"
#include "app/event_turn.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/window_table.h"
#include "app/respack.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "library/browser.h"
#include "platform/files.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"
#include "render/camera.h"
#include "tests/preview/preview_fixture.h"

namespace {

class PanoPanelTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        preview_box_width = 320, preview_box_height = 240;
        quickview_keep_caches = 0;
        preview_at(320, 240);
        build_scene();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
        pano_reset();
        pano_render_settings_reset();
        pano_plan_was_open = 0;
    }
    void TearDown() override {
        pano_panel_close();
        if (quickview_active)
            quickview_leave();
        current_panel_id = 0;
        pano_reset();
        PreviewTest::TearDown();
    }
    // The live control built on item id of open window n (found by its place).
    static Control *item_control(int n, int id) {
        WindowRecord *record = itf_window_handle(n);
        int x = 0, y = 0;
        itf_item_position(n, id, &x, &y);
        for (Control *c = ctl_first_live(); c; c = ctl_next_live(c))
            if (c->window == record && c->x == x && c->y == y)
                return c;
        return nullptr;
    }
    // Event turns until the queue is empty: presses on controls become their callbacks.
    static void turns() {
        for (int i = 0; i < 1000 && plat_wait_event(0); ++i)
            ctl_event_loop();
    }
    static void click(Control *c) {
        ASSERT_NE(c, nullptr);
        PlatPoint p = screen_of(c->window, c->x + c->w / 2, c->y + c->h / 2);
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        turns();
        plat_inject_button(false);
        turns();
    }
};

TEST_F(PanoPanelTest, OpeningMakesNode0FromTheCameraAndClosingGivesTheViewBack) {
    CameraRecord *before = current_camera;
    double eye[3] = {camera.eye[0], camera.eye[1], camera.eye[2]};
    panel_open(37);
    ASSERT_EQ(current_panel_id, 37);
    ASSERT_TRUE(pano_panel_is_open());
    int count = 0;
    PanoramaNode *nodes = pano_nodes_get(&count);
    ASSERT_EQ(count, 1) << "node 0 made from the camera";
    EXPECT_EQ(pano_edit_state()->current_node, 0);
    ASSERT_TRUE(quickview_active);
    int w = 0, h = 0;
    quickview_size_get(&w, &h);
    EXPECT_EQ(w, pano_render_settings.width);
    EXPECT_EQ(h, pano_render_settings.height);
    EXPECT_EQ(current_camera, pano_temp_view_camera());
    EXPECT_LE(std::strlen(pano_temp_view_camera()->name), 23u);
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(pano_temp_view_camera()->eye[k], nodes[0].position[k]);
    // The view turned in the editor is put back at the close: the camera takes the record's eye.
    nodes[0].position[0] += 50;
    pano_view_from_node();
    panel_close();
    EXPECT_FALSE(pano_panel_is_open());
    EXPECT_FALSE(quickview_active);
    EXPECT_EQ(current_panel_id, 0);
    EXPECT_EQ(current_camera, before);
    EXPECT_NEAR(camera.eye[0], eye[0] + 50, 1e-9);
}

TEST_F(PanoPanelTest, TheCheckBoxOpensThePlanAndItReopensAtTheNextOpening) {
    panel_open(37);
    ASSERT_TRUE(pano_panel_is_open());
    pano_plan_open();
    ASSERT_NE(pano_plan_view(), nullptr);
    panel_close();
    EXPECT_EQ(pano_plan_view(), nullptr);
    EXPECT_EQ(pano_plan_was_open, 1);
    panel_open(37);
    EXPECT_NE(pano_plan_view(), nullptr) << "reopened as it was";
    panel_close();
}

TEST_F(PanoPanelTest, TheRenderDialogOpenedFromButton501ReturnsToThePanel) {
    tool_select(37);
    ASSERT_EQ(current_panel_id, 37);
    ASSERT_TRUE(pano_panel_is_open());
    tool_select(150); // what button 501 does
    EXPECT_EQ(current_panel_id, 50);
    EXPECT_TRUE(pano_panel_is_open()) << "the panel stays under the dialog";
    pano_dlg_cancel();
    EXPECT_EQ(current_panel_id, 37);
    EXPECT_TRUE(pano_panel_is_open());
    EXPECT_EQ(cmd_is_checked(37), 1);
    tool_default();
    EXPECT_FALSE(pano_panel_is_open());
}

TEST_F(PanoPanelTest, TheModeCaptionsChooseTheQuickViewsDrawingMode) {
    tool_select(37);
    ASSERT_TRUE(pano_panel_is_open());
    // A press on the radio button or on its caption (items 24 to 27).
    const struct {
        int item, mode;
    } presses[] = {{21, 1}, {27, 3}, {20, 0}, {26, 2}, {24, 0}};
    for (auto [item, mode] : presses) {
        click(item_control(33, item));
        EXPECT_EQ(QuickViewMode, mode) << item;
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(toggle_is_on(3000, v), v == mode ? 1 : 0) << mode << " " << v;
    }
    tool_default();
}

// The panel's controls go with its window: none is left on a closed window, and an opening after
// a closing finds only its own.
TEST_F(PanoPanelTest, ClosingThePanelDestroysItsControls) {
    auto on_window = [](int n) {
        int count = 0;
        for (Control *c = ctl_first_live(); c; c = ctl_next_live(c))
            count += c->window && c->window == itf_window_handle(n);
        return count;
    };
    auto orphans = [] {
        int count = 0;
        for (Control *c = ctl_first_live(); c; c = ctl_next_live(c))
            count += !c->window || c->window->kind == WIN_KIND_FREE;
        return count;
    };
    tool_select(37);
    ASSERT_TRUE(pano_panel_is_open());
    int editor = on_window(33);
    EXPECT_GT(editor, 0);
    pano_plan_open();
    int plan = on_window(34);
    tool_default();
    EXPECT_EQ(orphans(), 0) << "no control of window 33 or 34 is left";
    tool_select(37);
    ASSERT_NE(pano_plan_view(), nullptr) << "reopened as it was";
    EXPECT_EQ(on_window(33), editor);
    EXPECT_EQ(on_window(34), plan);
    pano_plan_close();
    EXPECT_EQ(orphans(), 0);
    tool_default();
    EXPECT_EQ(orphans(), 0);
}

} // namespace
