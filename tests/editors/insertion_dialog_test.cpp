// The photo-insertion dialog on window 40 of the shipped interface, opened from the camera
// palette's insertion button over the preview fixture's scene: the adjustment's start, ticks,
// camera writes, stop and undo; the close while it runs and after other edits; the selection of
// another camera; the reference axes in the plan view; the toggles; a window lacking an item;
// Escape; the field of view from the plane marks; and a camera write's flags.
#include "tests/app/standard_windows_fixture.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "animation/anim_table.h"
#include "app/app.h"
#include "app/itf_reader.h"
#include "app/menu.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/fastmath.h"
#include "core/pages.h"
#include "core/units.h"
#include "editors/camera_plan.h"
#include "editors/cameras.h"
#include "editors/insertion.h"
#include "editors/insertion_dialog.h"
#include "editors/planview.h"
#include "jobs/parallel_view_set.h"
#include "jobs/view_object.h"
#include "materials/material.h"
#include "materials/proptree.h"
#include "platform/clock.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_store.h"
#include "preview/quickview.h"
#include "preview/quickview_overlays.h"
#include "preview/quickview_redraw.h"
#include "render/camera.h"
#include "render/rayscene.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Works the dialog as a user would: clicks go to controls of window 40 and of the camera palette,
// and steps come from the event loop and the timers. Results are read from shared globals: the
// current camera record, the insertion record, the plan view's handles and QuickViewMode. SetUp
// builds the scene and ends with the palette open; a test then opens the dialog, acts and checks.
// insertion_dialog is null while the dialog is closed, so it can be read through only between
// open_dialog and a close. TearDown deletes the dialog before the palette, the cameras and the
// scene.
constexpr int item_insertion = 541;

class InsertionDialog : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        event_turn_reset();
        plat_clock_set(10000);
        rsqrt_table_init();
        trig_tables_init();
        swapper_create(app_memory_alert);
        materials_free_trees();
        materials_clear();
        scene_recreate();
        cameras_reset();
        camera_default_names();
        current_panel_id = 0;
        preview_suspended = preview_display_held = 0;
        quickview_keep_caches = 0;
        QuickViewMode = 1;
        units_set(1);
        PreviewTest::preview_at(320, 240);
        PreviewTest::build_scene();
        scene_root->modified = 0;
        // The default axes come from the box of the visible materials, so this has to follow the
        // building of the scene.
        insertion_default_points();
        camera_palette_open();
        ASSERT_TRUE(camera_palette_is_open());
    }
    void TearDown() override {
        insertion_dialog_delete();
        camera_palette_close();
        timer_table_clear();
        preview_planes_free();
        preview_store_free();
        preview_window_close();
        rayscene_octree_free();
        anim_free_all();
        view_objects_clear();
        parallel_view_reset();
        materials_free_trees();
        materials_clear();
        delete scene_root;
        // The global would otherwise keep pointing at the deleted scene.
        scene_root = nullptr;
        swapper_destroy();
        cameras_reset();
        preview_width = 320, preview_height = 240;
        StandardWindows::TearDown();
    }
    // Looked up on each call because camera_select moves the table's current pointer; a pointer
    // kept by a test would go on naming the old record.
    static CameraRecord *cur() { return camera_table.current; }
    static Control *dialog_item(int id) { return item_control(40, id); }
    // The palette's insertion button, clicked.
    static void open_dialog() {
        click_control(camera_palette_control(item_insertion));
        ASSERT_NE(insertion_dialog, nullptr);
    }
    // Pumps events and due timers until the adjustment has made count steps. It ends early when
    // the dialog closes, and after 20000 rounds so that a stalled timer fails a check instead of
    // hanging the run; a test that needs the exact count asserts it afterwards.
    static void ticks_until(int count) {
        for (int i = 0; i < 20000 && insertion_dialog && insertion_dialog->step_count < count; ++i) {
            ctl_event_loop();
            timer_run_due();
        }
    }
    // Compares exactly, since restoring and undoing bring back stored values and compute nothing.
    // The flags, the direction and the focus fields are left out.
    static bool same_pose(const CameraRecord &a, const CameraRecord &b) {
        for (int k = 0; k < 3; ++k)
            if (a.eye[k] != b.eye[k] || a.target[k] != b.target[k] || a.up[k] != b.up[k])
                return false;
        return a.fov == b.fov && a.roll == b.roll;
    }
    static bool finite_pose(const CameraRecord &c) {
        for (int k = 0; k < 3; ++k)
            if (!std::isfinite(c.eye[k]) || !std::isfinite(c.target[k]) || !std::isfinite(c.up[k]))
                return false;
        return true;
    }
    static bool pressed(Control *c) { return c && (c->state & CTL_PRESSED); }
};

TEST_F(InsertionDialog, StartTicksStopAndTheUndoSwapsTheCamera) {
    // An unusual eye x, so that the 0 expected after the start cannot be the value the camera
    // already had.
    cur()->eye[0] = 321;
    CameraRecord start = *cur();
    open_dialog();
    EXPECT_TRUE(pressed(camera_palette_control(item_insertion)));
    EXPECT_EQ(QuickViewMode, 4) << "the photograph only while the scene is not shown";
    long writes = insertion_camera_writes;
    // Item 300 both starts and stops: it shows text 548 while the adjustment runs and 544
    // otherwise, and item 310 is disabled in between.
    click_control(dialog_item(300));
    ASSERT_TRUE(insertion_is_solving());
    EXPECT_EQ(insertion_record()->show_scene, 1);
    EXPECT_EQ(QuickViewMode, 1) << "the scene over the photograph: the palette's mode";
    EXPECT_EQ(item_text(40, 300), msg_text(548));
    EXPECT_FALSE(ctl_is_enabled(dialog_item(310)));
    EXPECT_EQ(cur()->eye[0], 0) << "the adjustment starts from the origin";
    ticks_until(250);
    ASSERT_EQ(insertion_dialog->step_count, 250);
    EXPECT_EQ(insertion_camera_writes - writes, 2) << "ticks 100 and 200";
    click_control(dialog_item(300));
    EXPECT_FALSE(insertion_is_solving());
    // The running adjustment writes the camera at every 100th step, so at step 250 the record is
    // 50 steps old; the write at the stop brings it up to date.
    EXPECT_EQ(insertion_camera_writes - writes, 3) << "and the stop";
    EXPECT_EQ(item_text(40, 300), msg_text(544));
    EXPECT_TRUE(ctl_is_enabled(dialog_item(310)));
    EXPECT_EQ(insertion_dialog->solved, 1);
    EXPECT_TRUE(finite_pose(*cur()));
    EXPECT_FALSE(same_pose(*cur(), start));
    EXPECT_TRUE(cur()->flags & 0x02u);
    CameraRecord solved = *cur();
    // The undo exchanges the current record with the saved one, which is why a second call returns
    // the solved camera. The three writes made no undo steps of their own: one call goes straight
    // back to the start.
    camera_undo();
    EXPECT_TRUE(same_pose(*cur(), start)) << "undo: the camera of the start";
    camera_undo();
    EXPECT_TRUE(same_pose(*cur(), solved)) << "undo again: the solved camera";
}

TEST_F(InsertionDialog, ClosingRestoresTheStartCameraOnlyWhileTheAdjustmentRuns) {
    // Running at the close: the camera of the start comes back.
    cur()->eye[1] = 77;
    // Copied before the click on item 300, because starting the adjustment already overwrites the
    // eye.
    CameraRecord start = *cur();
    open_dialog();
    click_control(dialog_item(300));
    ticks_until(150);
    click_control(camera_palette_control(item_insertion));
    EXPECT_EQ(insertion_dialog, nullptr);
    EXPECT_FALSE(insertion_is_solving());
    EXPECT_TRUE(same_pose(*cur(), start));
    EXPECT_FALSE(pressed(camera_palette_control(item_insertion)));
    EXPECT_EQ(QuickViewMode, 1) << "the palette's display mode again";

    // No adjustment ran: an edit made meanwhile stays (a typed field of view, a moved eye).
    open_dialog();
    cur()->fov = 63;
    cur()->eye[2] = -55;
    click_control(camera_palette_control(item_insertion));
    EXPECT_EQ(insertion_dialog, nullptr);
    EXPECT_EQ(cur()->fov, 63);
    EXPECT_EQ(cur()->eye[2], -55);
}

TEST_F(InsertionDialog, EscapeClosesTheDialogAndReleasesThePalettesButton) {
    open_dialog();
    ASSERT_TRUE(pressed(camera_palette_control(item_insertion)));
    // Here the plan view opens while the dialog is up and still receives the axis handles;
    // AxisHandlesMoveTheReferenceAxes opens the two the other way round.
    camera_plan_open();
    ASSERT_NE(planview_find_handle(camera_plan_view(), insertion_dialog->axis_handles[3]), nullptr);
    // The id is copied out because the dialog that holds it is gone after Escape.
    int cross = insertion_dialog->axis_handles[3];
    win_activate(itf_window_handle(40));
    key(SDLK_ESCAPE);
    EXPECT_EQ(insertion_dialog, nullptr);
    EXPECT_EQ(itf_window_handle(40), nullptr);
    EXPECT_FALSE(pressed(camera_palette_control(item_insertion)));
    EXPECT_EQ(planview_find_handle(camera_plan_view(), cross), nullptr) << "the axis handles are gone";
    EXPECT_EQ(planview_snapping(), 0);
    EXPECT_EQ(QuickViewMode, 1);
    // The close box reaches the same close through the window's close callback.
    open_dialog();
    WindowRecord *window = itf_window_handle(40);
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->close, nullptr);
    window->close(window);
    EXPECT_EQ(insertion_dialog, nullptr);
    EXPECT_EQ(itf_window_handle(40), nullptr);
    EXPECT_FALSE(pressed(camera_palette_control(item_insertion)));
}

TEST_F(InsertionDialog, TheTogglesShowTheMarksTheSceneAndTheFieldOfViewButton) {
    open_dialog();
    EXPECT_EQ(planview_snapping(), 1);
    EXPECT_FALSE(ctl_is_enabled(dialog_item(320))) << "the plane marks are hidden after a reset";
    EXPECT_EQ(insertion_is_enabled(), 0);
    EXPECT_EQ(insertion_is_active(), 1);
    // Clicks on the check buttons of groups 36000 (item 107), 35000 (105) and 34000 (103).
    struct Case {
        int button;
        // The state expected after the click. The rows build on one another, so their order
        // matters: each click flips one toggle and leaves the others. QuickViewMode follows
        // show_scene alone (1 shown, 4 hidden) and item 320 follows show_planes. The third row
        // hides the planes with the scene still shown: the mode stays 1 and the button goes off.
        int show_planes, show_scene, show_axes, mode;
        bool fov_enabled;
    } cases[] = {{107, 1, 0, 1, 4, true},
                 {105, 1, 1, 1, 1, true},
                 {107, 0, 1, 1, 1, false},
                 {105, 0, 0, 1, 4, false},
                 {103, 0, 0, 0, 4, false}};
    for (const Case &c : cases) {
        click_control(dialog_item(c.button));
        EXPECT_EQ(insertion_is_enabled(), c.show_planes) << c.button;
        EXPECT_EQ(insertion_record()->show_scene, c.show_scene) << c.button;
        EXPECT_EQ(insertion_is_active(), c.show_axes) << c.button;
        EXPECT_EQ(QuickViewMode, c.mode) << c.button;
        EXPECT_EQ(ctl_is_enabled(dialog_item(320)) != 0, c.fov_enabled) << c.button;
    }
    click_control(dialog_item(112));
    EXPECT_EQ(insertion_get_mode(), 1) << "the z axis fixes the distance";
}

// The reference axes in the camera plan view, moved as the plan view moves a handle.
TEST_F(InsertionDialog, AxisHandlesMoveTheReferenceAxes) {
    // The axes are 100, 50 and 80 long from (10, 0, 20). They are set before the dialog opens, so
    // its handles start from them.
    const double origin[3] = {10, 0, 20}, x_end[3] = {110, 0, 20}, y_end[3] = {10, 50, 20},
                 z_end[3] = {10, 0, 100};
    insertion_set_line_point_a(origin);
    insertion_set_line_point_b(x_end);
    insertion_set_line_point_c(y_end);
    insertion_set_line_point_d(z_end);
    camera_plan_open();
    open_dialog();
    PlanView *view = camera_plan_view();
    ASSERT_NE(view, nullptr);
    const int *ids = insertion_dialog->axis_handles;
    // The handles run z, y, x, cross, not x, y, z: index 0 is the green axis, 1 the blue, 2 the
    // red and 3 the origin.
    const std::uint32_t types[4] = {PLAN_AXIS_Z, PLAN_AXIS_Y, PLAN_AXIS_X, PLAN_CROSS};
    for (int k = 0; k < 4; ++k) {
        PlanHandle *h = planview_find_handle(view, ids[k]);
        ASSERT_NE(h, nullptr) << k;
        EXPECT_EQ(h->type, types[k]);
        EXPECT_EQ(h->flags & 7u, k < 3 ? 7u : 3u);
        EXPECT_EQ(h->base_priority, 40u);
    }
    auto move = [&](int k, const double *position, const double *target) {
        PlanHandle *h = planview_find_handle(view, ids[k]);
        // Cleared first, so the 1 checked below can come only from this move. The handle is
        // selected before it is moved, and the cross is moved with a null target because it has no
        // end.
        insertion_dialog->needs_setup = 0;
        h->on_select(view, ids[k], 1);
        h->on_moved(view, ids[k], position, target, 1, 0);
        EXPECT_EQ(insertion_dialog->needs_setup, 1);
    };
    // A reference to the live record, so r shows each later edit, while before is a copy taken
    // ahead of one.
    const InsertionRecord &r = *insertion_record();
    // Red around the origin: green follows, horizontal, perpendicular, of its old length (80).
    const double red[3] = {10 + 60, 30, 20 + 80};
    // Red's horizontal part is (60, 80). Green must be perpendicular to it and still 80 long, so
    // in x and z it is (-64, 48) or (64, -48); the checks accept either side. Red's rise of 30 has
    // no part in it.
    move(2, origin, red);
    EXPECT_EQ(r.x_end[2], red[2]);
    double gx = r.z_end[0] - origin[0], gy = r.z_end[1] - origin[1], gz = r.z_end[2] - origin[2];
    EXPECT_NEAR(gy, 0, 1e-12) << "horizontal";
    EXPECT_NEAR(gx * 60 + gz * 80, 0, 1e-9) << "perpendicular";
    EXPECT_NEAR(std::sqrt(gx * gx + gz * gz), 80, 1e-9) << "same length";
    EXPECT_EQ(r.y_end[1], 50) << "blue unchanged";
    EXPECT_EQ(planview_find_handle(view, ids[0])->target[0], r.z_end[0]) << "the green handle moved";
    // Blue: only itself.
    InsertionRecord before = r;
    const double blue[3] = {15, 90, 25};
    move(1, origin, blue);
    EXPECT_EQ(r.y_end[1], 90);
    EXPECT_EQ(std::memcmp(r.x_end, before.x_end, sizeof r.x_end), 0);
    EXPECT_EQ(std::memcmp(r.z_end, before.z_end, sizeof r.z_end), 0);
    // The origin cross: every end moves with it.
    before = r;
    const double moved[3] = {-40, 5, 60};
    move(3, moved, nullptr);
    for (int k = 0; k < 3; ++k) {
        // The origin goes from (10, 0, 20) to (-40, 5, 60), an offset of (-50, 5, 40). Adding it
        // to each end keeps the axes' lengths and directions.
        double d = moved[k] - before.origin[k];
        EXPECT_NEAR(r.origin[k], moved[k], 1e-12);
        EXPECT_NEAR(r.x_end[k], before.x_end[k] + d, 1e-12);
        EXPECT_NEAR(r.y_end[k], before.y_end[k] + d, 1e-12);
        EXPECT_NEAR(r.z_end[k], before.z_end[k] + d, 1e-12);
    }
    EXPECT_EQ(planview_find_handle(view, ids[2])->position[0], moved[0]);
    // Undo: the record before the last edit, and the handles follow.
    insertion_undo();
    EXPECT_EQ(r.origin[0], before.origin[0]);
    EXPECT_EQ(planview_find_handle(view, ids[3])->position[0], before.origin[0]);
}

TEST_F(InsertionDialog, SelectingAnotherCameraAbortsTheAdjustment) {
    // Adds a second camera to switch to; record 0 is then selected explicitly, so the test does
    // not depend on which one the add left current.
    camera_add_button();
    camera_select(0);
    camera_table.records[0].eye[0] = 123;
    CameraRecord first = camera_table.records[0], second = camera_table.records[1];
    open_dialog();
    click_control(dialog_item(300));
    ticks_until(120);
    EXPECT_FALSE(same_pose(camera_table.records[0], first)) << "written at tick 100";
    camera_select(1);
    EXPECT_FALSE(insertion_is_solving());
    // The restore must go to the record the adjustment began on. Done through the current pointer
    // after the switch, it would overwrite record 1, which is why both records were copied.
    EXPECT_TRUE(same_pose(camera_table.records[0], first)) << "the old camera back in its record";
    EXPECT_TRUE(same_pose(camera_table.records[1], second)) << "the new camera untouched";
    EXPECT_EQ(item_text(40, 300), msg_text(544));
    EXPECT_TRUE(ctl_is_enabled(dialog_item(310)));
}

// Plane marks pictured from a level camera at 640 x 480 with a field of view of 50.
TEST_F(InsertionDialog, TheFieldOfViewButtonTakesTheFieldOfViewOfTheMarksAndTheCloseKeepsIt) {
    InsertionCamera c;
    int w = 0, h = 0;
    insertion_view_size(&w, &h);
    insertion_camera_set_size(c, w, h);
    insertion_camera_set_fov(c, 50);
    c.translation[2] = 400, c.angles[1] = 35;
    // The nearest three vertical edges of a cube, by their depth.
    const double edges[3][2] = {{-50, -50}, {50, -50}, {-50, 50}};
    double g[16];
    insertion_camera_transform(c, g);
    struct Edge {
        double x, low[2], high[2];
    } e[3];
    for (int k = 0; k < 3; ++k) {
        const double low[3] = {edges[k][0], -50, edges[k][1]}, high[3] = {edges[k][0], 50, edges[k][1]};
        insertion_camera_project(c, low, e[k].low);
        insertion_camera_project(c, high, e[k].high);
    }
    for (int k = 0; k < 3; ++k) {
        // The record keeps marks as fractions of the picture, hence the division by its size. Edge
        // k fills marks 2k and 2k + 1, lower point first.
        const double lo[3] = {e[k].low[0] / w, e[k].low[1] / h, 0},
                     hi[3] = {e[k].high[0] / w, e[k].high[1] / h, 0};
        insertion_set_point2(2 * k, lo);
        insertion_set_point2(2 * k + 1, hi);
    }
    open_dialog();
    click_control(dialog_item(107));
    ASSERT_EQ(insertion_is_enabled(), 1);
    // Kept to check that the new field of view moves the model: distance times the tangent of half
    // the angle stays the same, so the pictured size does too.
    double z = insertion_dialog->camera.translation[2];
    double before = insertion_dialog->camera.fov;
    click_control(dialog_item(320));
    EXPECT_NEAR(cur()->fov, 50, 1);
    EXPECT_NEAR(quickview_data().tan_half_fov, std::tan(cur()->fov * M_PI / 360), 1e-6);
    EXPECT_EQ(insertion_dialog->camera.fov, cur()->fov);
    EXPECT_NEAR(insertion_dialog->camera.translation[2],
                z * std::tan(before * M_PI / 360) / std::tan(cur()->fov * M_PI / 360), 1e-6);
    double fov = cur()->fov;
    click_control(camera_palette_control(item_insertion));
    EXPECT_EQ(insertion_dialog, nullptr);
    EXPECT_EQ(cur()->fov, fov) << "the close keeps the new field of view";
}

TEST_F(InsertionDialog, SetFovRescalesTheModelsDistance) {
    open_dialog();
    // Half of 37 is 18.5 and half of 40 is 20, so the distance becomes 1000 * 0.3346 / 0.3640,
    // about 919: a wider view needs a nearer camera.
    insertion_dialog->camera.fov = 37;
    insertion_dialog->camera.translation[2] = 1000;
    insertion_set_fov(40);
    EXPECT_NEAR(insertion_dialog->camera.translation[2],
                1000 * std::tan(18.5 * M_PI / 180) / std::tan(20 * M_PI / 180), 1e-3);
    EXPECT_EQ(insertion_dialog->camera.fov, 40);
    EXPECT_EQ(insertion_dialog->camera.projection_valid, 0);
}

TEST_F(InsertionDialog, AWindowLackingAnItemClosesTheDialogAtOnce) {
    std::ifstream in(TESSARINE_SOURCE_DIR "/data/0.itf");
    std::stringstream text;
    std::string line;
    // Copies the shipped interface without the line that starts item 320. The search text must
    // match the file's spacing; with nothing dropped, the dialog would open normally and the
    // checks below would fail.
    while (std::getline(in, line))
        if (line.find("item:  320") == std::string::npos)
            text << line << "\n";
    std::string file = std::string(std::getenv("HOME")) + "/no320.itf";
    {
        // The inner block closes the stream, so the text is on disk before itf_load_file reads it.
        std::ofstream out(file);
        out << text.str();
    }
    // The palette is closed around both loads, here and at the end, because its window comes from
    // the interface being replaced. The last load puts item 320 back for later tests.
    camera_palette_close();
    ASSERT_EQ(itf_load_file(0, file.c_str()), 1);
    std::remove(file.c_str());
    camera_palette_open();
    InsertionRecord before = *insertion_record();
    int mode = QuickViewMode;
    click_control(camera_palette_control(item_insertion));
    EXPECT_EQ(insertion_dialog, nullptr);
    EXPECT_EQ(itf_window_handle(40), nullptr);
    // The failed opening must leave nothing half made: no toggles, no snapping, the former display
    // mode, and an insertion record equal byte for byte.
    EXPECT_EQ(toggle_find(33000, 0), nullptr);
    EXPECT_EQ(toggle_find(36000, 0), nullptr);
    EXPECT_EQ(planview_snapping(), 0);
    EXPECT_EQ(QuickViewMode, mode);
    EXPECT_FALSE(pressed(camera_palette_control(item_insertion)));
    EXPECT_EQ(std::memcmp(&before, insertion_record(), sizeof before), 0);
    camera_palette_close();
    ASSERT_EQ(itf_load(0), 1);
}

} // namespace
