// The panorama panel's opening and closing on the preview fixture's one-camera scene with the
// shipped interface: node 0 from the camera, the quick view at the settings' window size, the
// temporary camera record, and what the close gives back.
#include <gtest/gtest.h>

#include <SDL2/SDL_keycode.h>

#include <cmath>
#include <cstring>
#include <string>

#include "animation/pano_editor.h"
#include "animation/pano_plan.h"
#include "animation/pano_render_dialog.h"
#include "app/menu.h"
#include "animation/pano_table.h"
#include "app/controls.h"
#include "app/dlg_text_input.h"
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
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "render/camera.h"
#include "render/render_still.h"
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
    int frozen = browser_freeze_depth();
    panel_open(37);
    ASSERT_EQ(current_panel_id, 37);
    ASSERT_TRUE(pano_panel_is_open());
    EXPECT_GT(browser_freeze_depth(), frozen) << "the library browser is frozen while the panel is open";
    EXPECT_TRUE(preview_suspended);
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
    // An opening over the open panel changes nothing of what the close gives back.
    panel_open(37);
    EXPECT_EQ(current_camera, pano_temp_view_camera());
    // The view turned in the editor is put back at the close: the camera takes the record's eye.
    nodes[0].position[0] += 50;
    pano_view_from_node();
    panel_close();
    EXPECT_FALSE(pano_panel_is_open());
    EXPECT_FALSE(quickview_active);
    EXPECT_EQ(current_panel_id, 0);
    EXPECT_EQ(current_camera, before);
    EXPECT_NEAR(camera.eye[0], eye[0] + 50, 1e-9);
    EXPECT_EQ(browser_freeze_depth(), frozen) << "thawed";
    EXPECT_FALSE(preview_suspended) << "the preview refines again";
    EXPECT_FALSE(preview_editor_view);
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

// New with the Control key down opens the rename at once on the new node's default name; a
// cancel keeps that name; without Control no dialog opens.
TEST_F(PanoPanelTest, NewWithControlOpensTheRenameAtOnceAndItsCancelKeepsTheDefaultName) {
    tool_select(37);
    ASSERT_TRUE(pano_panel_is_open());
    click(item_control(33, 80));
    EXPECT_FALSE(dlg_is_open()) << "a plain New";
    int count = 0;
    pano_nodes_get(&count);
    ASSERT_EQ(count, 2);
    plat_inject_key(SDLK_LCTRL, PLAT_MOD_CTRL, true);
    turns();
    click(item_control(33, 80));
    plat_inject_key(SDLK_LCTRL, 0, false);
    turns();
    PanoramaNode *nodes = pano_nodes_get(&count);
    ASSERT_EQ(count, 3);
    ASSERT_TRUE(dlg_is_open()) << "the rename opened with the new node";
    ASSERT_NE(dlg_field(), nullptr);
    ControlItem *field = ctl_item_by_index(dlg_field(), 0);
    ASSERT_NE(field, nullptr);
    std::string default_name = nodes[2].name;
    EXPECT_FALSE(default_name.empty());
    EXPECT_EQ(std::string(field->text), default_name);
    plat_inject_key(SDLK_ESCAPE, 0, true);
    plat_inject_key(SDLK_ESCAPE, 0, false);
    turns();
    EXPECT_FALSE(dlg_is_open());
    EXPECT_EQ(std::string(pano_nodes_get(nullptr)[2].name), default_name);
    tool_default();
}

// Escape in window 33 or in the preview (whose window the quick view made anew) selects the
// default tool, which closes the panel; the plan view's own keys do the same.
TEST_F(PanoPanelTest, EscapeInThePanelAndInThePreviewSelectsTheDefaultTool) {
    enum Where { panel, preview, plan };
    const struct {
        Where where;
        bool closes;
    } cases[] = {{panel, true}, {preview, true}, {plan, true}};
    for (auto [where, closes] : cases) {
        tool_select(37);
        ASSERT_TRUE(pano_panel_is_open());
        pano_plan_open();
        ASSERT_NE(pano_plan_view(), nullptr);
        WindowRecord *target = where == panel ? itf_window_handle(33)
                               : where == preview ? preview_window_record
                                                  : itf_window_handle(34);
        ASSERT_NE(target, nullptr);
        win_activate(target);
        turns();
        plat_inject_key(SDLK_ESCAPE, 0, true);
        plat_inject_key(SDLK_ESCAPE, 0, false);
        turns();
        EXPECT_EQ(pano_panel_is_open(), closes ? 0 : 1) << where;
        EXPECT_EQ(current_panel_id == 37, !closes) << where;
        EXPECT_EQ(tool_current() == 37, !closes) << where;
        tool_default();
        pano_plan_was_open = 0;
    }
}

// A new window size chosen in the render dialog opened from the panel: back in the panel, the
// quick view is entered again at that size.
TEST_F(PanoPanelTest, ANewWindowSizeInTheRenderDialogReentersTheQuickViewAtThatSize) {
    tool_select(37);
    ASSERT_TRUE(pano_panel_is_open());
    int w = 0, h = 0;
    quickview_size_get(&w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    still_settings.width = 320, still_settings.height = 240; // not the size the editor takes
    const struct {
        int width, height;
        bool ok; // OK, else Cancel after the change
    } cases[] = {{300, 100, true}, {160, 160, true}, {240, 120, false}};
    for (auto [width, height, ok] : cases) {
        tool_select(150);
        ASSERT_EQ(current_panel_id, 50);
        int kept_w = 0, kept_h = 0;
        quickview_size_get(&kept_w, &kept_h);
        pano_dlg.work.width = width, pano_dlg.work.height = height;
        if (ok)
            pano_dlg_apply();
        else
            pano_dlg_cancel();
        EXPECT_EQ(current_panel_id, 37);
        ASSERT_TRUE(pano_panel_is_open());
        ASSERT_TRUE(quickview_active);
        int fit_w = 0, fit_h = 0;
        quickview_fit_size(width, height, preview_box_width, preview_box_height, &fit_w, &fit_h);
        quickview_size_get(&w, &h);
        EXPECT_EQ(w, ok ? fit_w : kept_w) << width << " x " << height;
        EXPECT_EQ(h, ok ? fit_h : kept_h) << width << " x " << height;
        EXPECT_EQ(preview_key_callback(), pano_preview_key) << "the panel's keys in the new preview window";
    }
    tool_default();
}

// A drag in the quick view turns the node's view; Undo gives back the state of the press, and a
// second Undo the turned view.
TEST_F(PanoPanelTest, UndoAfterAQuickViewDragGivesBackTheStateOfThePress) {
    tool_select(37);
    ASSERT_TRUE(pano_panel_is_open());
    ASSERT_NE(preview_window_record, nullptr);
    PanoramaNode before = pano_nodes_get(nullptr)[0];
    auto at = [](int x, int y) { return plat_client_to_screen(preview_window_record->handle, {x, y}); };
    PlatPoint from = at(160, 120), to = at(220, 120);
    plat_inject_pointer(from.x, from.y);
    plat_inject_button(true);
    turns();
    for (int x = 170; x <= 220; x += 10) {
        PlatPoint p = at(x, 120);
        plat_inject_pointer(p.x, p.y);
        turns();
    }
    plat_inject_pointer(to.x, to.y);
    plat_inject_button(false);
    turns();
    PanoramaNode turned = pano_nodes_get(nullptr)[0];
    ASSERT_GT(std::fabs(turned.direction[0] - before.direction[0]) + std::fabs(turned.direction[2] - before.direction[2]),
              1e-3)
        << "the drag turned the node";
    panel_undo();
    const PanoramaNode &undone = pano_nodes_get(nullptr)[0];
    for (int k = 0; k < 3; ++k) {
        EXPECT_DOUBLE_EQ(undone.direction[k], before.direction[k]) << k;
        EXPECT_DOUBLE_EQ(undone.position[k], before.position[k]) << k;
    }
    EXPECT_NEAR(pano_temp_view_camera()->target[0] - pano_temp_view_camera()->eye[0], before.direction[0], 1e-9)
        << "the view follows the undone node";
    panel_undo();
    for (int k = 0; k < 3; ++k)
        EXPECT_DOUBLE_EQ(pano_nodes_get(nullptr)[0].direction[k], turned.direction[k]) << k;
    tool_default();
}

} // namespace
