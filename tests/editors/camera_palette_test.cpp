// The camera palette on window 22 of the shipped interface over the preview fixture's scene: the
// opening, add, delete and undo, the edits with their undo steps and refusals, the marks, the
// rename, the depth of field, the display mode, the popup's rows, the selection with the
// photo-insertion dialog, the closing, command 156, the plan view and the resources it gives back.
#include "tests/app/standard_windows_fixture.h"

#include <cmath>
#include <cstring>

#include "animation/anim_table.h"
#include "app/app.h"
#include "core/pages.h"
#include "materials/material.h"
#include "materials/proptree.h"
#include "preview/preview_store.h"
#include "animation/pano_table.h"
#include "app/commands.h"
#include "app/dial.h"
#include "app/shell_services.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/fastmath.h"
#include "core/units.h"
#include "editors/cameras.h"
#include "editors/insertion.h"
#include "editors/insertion_dialog.h"
#include "editors/planview.h"
#include "jobs/parallel_view_set.h"
#include "jobs/view_object.h"
#include "platform/clock.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "render/camera.h"
#include "render/render_dialog.h"
#include "render/render_still.h"
#include "render/rayscene.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Drives the camera palette through its own controls, callbacks and keys, then checks the camera
// table, the undo state, the quick view and the plan view. All of these are globals, so the
// fixture rebuilds them before each test and frees them afterwards. A control can be looked up by
// id only once the palette is open, so tests open it first and then type, toggle or call a
// callback directly. Time stands still unless a test advances the clock, which lets timers be
// checked to the millisecond.
class CameraPalette : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        event_turn_reset();
        // A fixed start time means that timers fall due only when a test advances the clock.
        plat_clock_set(10000);
        rsqrt_table_init();
        trig_tables_init();
        swapper_create(app_memory_alert);
        // Materials, scene and cameras are global, so what an earlier test left in them is dropped
        // before the new scene is built.
        materials_free_trees();
        materials_clear();
        scene_recreate();
        cameras_reset();
        camera_default_names();
        current_panel_id = 0;
        preview_suspended = preview_display_held = 0;
        quickview_keep_caches = 0;
        QuickViewMode = 1;
        units_set(1); // centimetres: a typed 300 is 300 scene units
        // The preview gets its size before the scene is built.
        PreviewTest::preview_at(320, 240);
        PreviewTest::build_scene();
        // Cleared after the scene is built, so that a set flag later means that the test's own
        // action changed the scene.
        scene_root->modified = 0;
        insertion_dialog_delete();
    }
    void TearDown() override {
        if (dlg_is_open() && dlg_button(0))
            dlg_button(0)->on_up(dlg_button(0));
        // The dialog goes before the palette. A test that stopped halfway may have left an
        // adjustment running in it.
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
        // The pointer is global and would otherwise still refer to the deleted scene.
        scene_root = nullptr;
        swapper_destroy();
        cameras_reset();
        preview_width = 320, preview_height = 240;
        StandardWindows::TearDown();
    }
    static Control *item(int id) { return camera_palette_control(id); }
    // A missing control or row gives an empty text, so a wrong id shows up as a failed comparison
    // and not as a crash.
    static std::string row(int id, int r) {
        Control *c = item(id);
        ControlItem *it = c ? ctl_item_by_index(c, r) : nullptr;
        return it ? it->text : "";
    }
    // CTL_ALWAYS runs the control's callback, as typing would. Tests that pass CTL_NEVER change
    // the text silently and trigger the next step themselves.
    static void enter(int id, int r, const char *text) { ctl_set_item_text(item(id), r, text, CTL_ALWAYS); }
    static CameraRecord *cur() { return camera_table.current; }
    // The event is drained at once, so the modifier state is up to date before the test calls a
    // button function directly.
    static void keydown_control(bool down) {
        plat_inject_key(SDLK_LCTRL, down ? PLAT_MOD_CTRL : 0, down);
        drain();
    }
    static long preview_restart_count() { return preview_action_counts.restarts; }
    // Each new camera becomes the current one. On a freshly opened palette with camera 0, adding
    // two leaves three cameras with index 2 current.
    static void add_cameras(int n) {
        for (int i = 0; i < n; ++i)
            camera_add_button();
    }
};

TEST_F(CameraPalette, OpeningOnAnEmptyTableMakesCameraZeroFromTheView) {
    cameras_reset();
    // Distinct eye values are put in the view before opening, so finding 22 and 40 in the record
    // proves that they were copied from it.
    camera.eye[0] = 11, camera.eye[1] = 22, camera.eye[2] = 33;
    camera.target[0] = camera.target[1] = camera.target[2] = 0;
    camera.field_of_view = 40;
    camera_palette_open();
    ASSERT_TRUE(camera_palette_is_open());
    EXPECT_EQ(current_panel_id, 35);
    EXPECT_EQ(preview_suspended, 1);
    EXPECT_EQ(preview_display_held, 1);
    EXPECT_TRUE(quickview_active);
    ASSERT_EQ(camera_table.count, 1);
    EXPECT_EQ(camera_table.records[0].flags, 0x103u);
    EXPECT_EQ(camera_table.records[0].eye[1], 22);
    EXPECT_EQ(camera_table.records[0].fov, 40);
    // Message 300 filled in with the camera's index is the default name.
    EXPECT_STREQ(camera_table.records[0].name, msg_format(300, 0));
    EXPECT_EQ(current_camera, &camera_table.records[0]);
    EXPECT_EQ(row(10, 0), camera_table.records[0].name);
    // List 12 shows the marks: "x" stands for a record with flag bit 2 set.
    EXPECT_EQ(row(12, 0), "x");
}

TEST_F(CameraPalette, AddUndoUndoUndo) {
    camera_palette_open();
    ASSERT_EQ(camera_table.count, 1);
    camera_add_button();
    ASSERT_EQ(camera_table.count, 2);
    EXPECT_EQ(camera_table.current_index, 1);
    EXPECT_STREQ(cur()->name, msg_format(300, 1));
    EXPECT_EQ(cur()->flags & 0x103u, 0x103u);
    EXPECT_EQ(scene_root->modified, 1);
    EXPECT_TRUE(cmd_is_enabled(20));
    // The step works as a switch: each undo reverses the one before, so the count goes 2, 1, 2, 1.
    camera_undo();
    EXPECT_EQ(camera_table.count, 1) << "removed";
    camera_undo();
    ASSERT_EQ(camera_table.count, 2) << "back";
    EXPECT_EQ(camera_table.current_index, 1) << "at its index";
    // The name must come back with the camera, not only a record at the right index.
    EXPECT_STREQ(camera_table.records[1].name, msg_format(300, 1));
    camera_undo();
    EXPECT_EQ(camera_table.count, 1) << "removed again";
}

TEST_F(CameraPalette, DeletingRefusalsAndTheMarkedCamera) {
    camera_palette_open();
    // Delete with one camera: error 40 in the error window.
    queue_key(SDLK_RETURN);
    // A Return key is already queued, so the error window that opens inside this call can be
    // answered.
    camera_delete_button();
    EXPECT_EQ(camera_table.count, 1);
    EXPECT_STREQ(msg_buffer, msg_text_error(40));
    // Deleting the only marked camera: the one that becomes current is marked.
    camera_add_button();
    // Takes the mark off camera 1, so that camera 0, deleted next, is the only marked one.
    camera_table.records[1].flags &= ~2u;
    camera_select(0);
    camera_delete_button();
    ASSERT_EQ(camera_table.count, 1);
    EXPECT_EQ(camera_table.records[0].flags & 2u, 2u);
    // The undo state remembers index 0, the place where the deleted camera would go back.
    EXPECT_EQ(camera_undo_state().reinsert_index, 0);
    // Add at 254: status error 39 with a beep.
    camera_table.count = 254;
    long shown = status_shown.count;
    // The count was raised by hand without filling the records, which is enough because the limit
    // is tested before anything is added.
    camera_add_button();
    EXPECT_EQ(camera_table.count, 254);
    EXPECT_EQ(status_shown.count, shown + 1);
    EXPECT_EQ(status_shown.beep, 1);
    EXPECT_STREQ(status_shown.text, msg_text_error(39));
    // Puts the real number of cameras back, so that teardown does not work on records that were
    // never filled.
    camera_table.count = 1;
}

TEST_F(CameraPalette, TwoRollChangesMakeOneUndoStep) {
    camera_palette_open();
    double roll = cur()->roll;
    Control *dial = item(40);
    ASSERT_NE(dial, nullptr);
    ASSERT_TRUE(dial_get_control());
    // The dial's callback with two angles in a row.
    for (int degrees : {30, 60}) {
        // Setting the angle alone does not tell the palette, so the callback is called by hand
        // after each one.
        dial_set_angle(degrees);
        ASSERT_TRUE(dial_get_control()->on_change.invoke);
        dial_get_control()->on_change(dial_get_control());
    }
    EXPECT_NE(cur()->roll, roll);
    EXPECT_EQ(camera_undo_state().edit_kind, 4);
    // Both turns belong to one edit of the same kind. Undo therefore goes back to the roll before
    // the 30, not to the roll between the two turns.
    camera_undo();
    EXPECT_DOUBLE_EQ(cur()->roll, roll);
    camera_undo();
    EXPECT_NE(cur()->roll, roll) << "a second undo redoes";
}

TEST_F(CameraPalette, FieldOfViewText) {
    camera_palette_open();
    // The plan view is opened so that there is a handle whose angle can be checked.
    camera_plan_open();
    double fov = cur()->fov;
    struct Case {
        const char *text;
        double fov;
        bool alarm;
    } cases[] = {{"0", fov, true}, {"200", fov, true}, {"45", 45, false}};
    for (const Case &c : cases) {
        // Cleared in each round, so the flag tells whether this text alone changed the scene.
        scene_root->modified = 0;
        enter(62, 0, c.text);
        EXPECT_EQ(cur()->fov, c.fov) << c.text;
        EXPECT_EQ(input_alarm_slot() >= 0, c.alarm) << c.text;
        EXPECT_EQ(scene_root->modified, c.alarm ? 0 : 1) << c.text;
    }
    EXPECT_EQ(ctl_get_value(item(60)), 45) << "the slider follows";
    PlanHandle *h = planview_find_handle(camera_plan_view(), camera_plan_handle_id(0));
    ASSERT_NE(h, nullptr);
    // The handle stores half the field of view in radians: 45 degrees gives 45 * pi / 360, about
    // 0.393.
    EXPECT_NEAR(h->half_angle, 45 * M_PI / 360, 1e-6) << "the handle's angle follows";
    camera_undo();
    EXPECT_EQ(cur()->fov, fov);
    EXPECT_EQ(row(62, 0), std::to_string((int)fov)) << "whole degrees after an undo";
    EXPECT_NEAR(h->half_angle, fov * M_PI / 360, 1e-6);
}

TEST_F(CameraPalette, TypedEyeMovesAtOnceAndRedrawsAfterTwoSeconds) {
    camera_palette_open();
    camera_plan_open();
    // Read before typing, so the checks below count only the redraws caused by the new coordinate.
    long redraws = quickview_redraws;
    // Row 0 of control 200 is eye[0] and row 1 is eye[2]. The height is not in this control.
    enter(200, 1, "300");
    EXPECT_EQ(cur()->eye[2], 300);
    PlanHandle *h = planview_find_handle(camera_plan_view(), camera_plan_handle_id(0));
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->position[2], 300) << "the handle moved at once";
    EXPECT_EQ(quickview_redraws, redraws);
    // One millisecond short of the two seconds nothing may be drawn. The single millisecond added
    // below makes the timer due.
    plat_clock_advance(1999);
    timer_run_due();
    EXPECT_EQ(quickview_redraws, redraws);
    plat_clock_advance(1);
    timer_run_due();
    EXPECT_EQ(quickview_redraws, redraws + 1);
    // The timer runs once and gives up its slot, leaving -1.
    EXPECT_EQ(camera_view_timer(), -1);
}

TEST_F(CameraPalette, FieldOfViewSliderAndTheRunningAdjustment) {
    camera_palette_open();
    Control *slider = item(60);
    ASSERT_NE(slider, nullptr);
    struct Case {
        bool solving;
        double value, fov;
        int kind;
        // A slider at 0 is raised to 1 degree, and 72 is taken as it is. With the adjustment
        // running, 90 goes to the adjustment's model while the record and the text stay at 72.
        const char *text;
    } cases[] = {{false, 0, 1, 1, "1.0"}, {false, 72, 72, 1, "72.0"}, {true, 90, 72, -1, "72.0"}};
    for (const Case &c : cases) {
        // Ends any open edit, so the kind checked below can only come from this slider move.
        camera_begin_edit(-1);
        if (c.solving) {
            insertion_dialog_create(cur());
            ASSERT_NE(insertion_dialog, nullptr);
            insertion_dialog->start();
            ASSERT_TRUE(insertion_is_solving());
            // Repeated after the start, so that a kind other than -1 would have to come from the
            // slider.
            camera_begin_edit(-1);
        }
        // Sets the value without the callback, which then runs exactly once in the next line.
        ctl_set_values(slider, c.value, c.value, CTL_NEVER, CTL_NEVER);
        slider->on_change(slider);
        EXPECT_EQ(cur()->fov, c.fov) << c.value;
        EXPECT_EQ(camera_undo_state().edit_kind, c.kind) << "no edit begins while the adjustment runs";
        EXPECT_EQ(row(62, 0), c.text);
        if (c.solving) {
            EXPECT_EQ(insertion_dialog->camera.fov, c.value) << "the adjustment's model took it";
            // The quick view draws with the tangent of the half angle, so 90 degrees must give
            // tan(45), which is 1.
            EXPECT_NEAR(quickview_data().tan_half_fov, std::tan(c.value * M_PI / 360), 1e-6);
        }
    }
    insertion_dialog_delete();
}

TEST_F(CameraPalette, LockedControlsAndARejectedCoordinate) {
    camera_palette_open();
    camera_add_button();
    camera_palette_set_locked(1);
    for (int id : {40, 200, 300, 80, 81})
        EXPECT_FALSE(ctl_is_enabled(item(id))) << id;
    camera_palette_set_locked(0);
    for (int id : {40, 200, 300, 80, 81})
        EXPECT_TRUE(ctl_is_enabled(item(id))) << id;
    double z = cur()->target[2];
    // Text that is no number must leave the coordinate alone and start the alarm. The valid 25
    // further down both sets it and ends the alarm.
    enter(300, 1, "abc");
    EXPECT_EQ(cur()->target[2], z) << "the camera is not changed";
    EXPECT_GE(input_alarm_slot(), 0) << "the invalid-input beep starts";
    enter(300, 1, "25");
    EXPECT_EQ(cur()->target[2], 25);
    EXPECT_LT(input_alarm_slot(), 0) << "an accepted text stops it";
}

TEST_F(CameraPalette, TheOnlyMarkedCameraStaysMarked) {
    camera_palette_open();
    long beeps = plat_beep_count();
    // Selecting a row in the mark list would switch its mark off. With no other camera marked this
    // is refused with a beep, and flag and "x" stay.
    ctl_list_select(item(12), 0);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(camera_table.records[0].flags & 2u, 2u);
    EXPECT_EQ(row(12, 0), "x");
}

TEST_F(CameraPalette, RenameAndItsCancelOnANewCamera) {
    camera_palette_open();
    item(10)->on_double_click(item(10));
    ASSERT_TRUE(dlg_is_open());
    // The field is filled silently, since the name is taken over only when button 1 is released.
    ctl_set_item_text(dlg_field(), 0, "Window", CTL_NEVER);
    dlg_button(1)->on_up(dlg_button(1));
    EXPECT_STREQ(cur()->name, "Window");
    EXPECT_EQ(cur()->flags & 0x100u, 0x100u);
    EXPECT_EQ(row(10, 0), "Window");
    // A cancel of the rename of a camera just added runs the default names again.
    keydown_control(true);
    camera_add_button();
    keydown_control(false);
    ASSERT_TRUE(dlg_is_open());
    // Record 200 lies far beyond the two cameras in use. Its blank name serves as a probe: if it
    // is filled after the cancel, the default names were run again over the table.
    camera_table.records[200].name[0] = 0;
    dlg_button(0)->on_up(dlg_button(0));
    EXPECT_STREQ(camera_table.records[200].name, msg_format(300, 200));
}

TEST_F(CameraPalette, DepthOfFieldGroupAndFocusModes) {
    camera_palette_open();
    cur()->flags &= ~0x80u;
    // The flag was changed directly in the record, so the palette has to be filled again before
    // its controls show it.
    camera_palette_fill();
    // The ids step by two, so (id - 521) / 2 turns 521, 523, 525 and 527 into toggle values 0 to
    // 3.
    for (int id : {521, 523, 525, 527})
        EXPECT_FALSE(ctl_is_enabled(toggle_find(30000, (id - 521) / 2)->button)) << id;
    EXPECT_FALSE(ctl_is_enabled(toggle_find(29000, 0)->label));
    EXPECT_FALSE(ctl_is_enabled(item(540)));
    toggle_set(28000, 0, 1, 1);
    EXPECT_EQ(cur()->flags & 0x80u, 0x80u);
    EXPECT_TRUE(ctl_is_enabled(item(540)));
    toggle_set(30000, 0, 1, 1);
    EXPECT_EQ(cur()->focus_mode, 0);
    EXPECT_STREQ(status_line().text, msg_text_hint(32));
    // The point lies 80 units above the eye, so the focus distance is 80 and the record keeps its
    // inverse, 0.0125.
    const double p[3] = {cur()->eye[0], cur()->eye[1] + 80, cur()->eye[2]};
    camera_set_focus_point(p);
    EXPECT_DOUBLE_EQ(cur()->inv_focus_distance, 1 / 80.0);
    // Mode 3 with a text that is no number: 100.0, selected, and a distance of 100.
    toggle_set(30000, 3, 1, 1);
    EXPECT_TRUE(ctl_is_shown(item(528)));
    // Set silently, so the bad text is still in the field when the focus update reads it.
    ctl_set_item_text(item(528), 0, "abc", CTL_NEVER);
    camera_focus_update();
    EXPECT_EQ(row(528, 0), "100.0");
    EXPECT_DOUBLE_EQ(cur()->inv_focus_distance, 0.01);
    ControlItem *edited = ctl_edited_item();
    ASSERT_EQ(edited, ctl_item_by_index(item(528), 0));
    EXPECT_EQ(edited->sel_start, 0);
    // "100.0" has five characters, so a selection from 0 to 5 covers all of it and the next key
    // typed replaces it.
    EXPECT_EQ(edited->sel_end, 5);
}

TEST_F(CameraPalette, DisplayModeToggle) {
    // Setup leaves the mode at 1, so it starts from 3 here to make the switch to 1 visible.
    QuickViewMode = 3;
    camera_palette_open();
    long redraws = quickview_redraws;
    toggle_set(3000, 1, 1, 1);
    EXPECT_EQ(QuickViewMode, 1);
    EXPECT_GT(quickview_redraws, redraws);
}

TEST_F(CameraPalette, PopupRows) {
    camera_palette_open();
    // Runs all four rows once. They leave one animation, one view object, one parallel view and
    // one panorama node, each counted below.
    for (int r = 0; r < 4; ++r)
        camera_popup_action(r);
    ASSERT_EQ(anim_count, 1);
    EXPECT_STREQ(anim_table[0].name, msg_format(385, 1));
    EXPECT_EQ(anim_table[0].flags & 2u, 2u);
    EXPECT_EQ(view_objects_count(), 1);
    ASSERT_EQ(parallel_view_count(), 1);
    const ParallelView &v = parallel_view_at(0);
    EXPECT_EQ(v.orientation, 2);
    EXPECT_EQ(v.name, cur()->name);
    double d = std::sqrt(std::pow(cur()->eye[0] - cur()->target[0], 2) + std::pow(cur()->eye[1] - cur()->target[1], 2) +
                         std::pow(cur()->eye[2] - cur()->target[2], 2));
    // The parallel view is as wide as what the camera sees at its target: with a distance of 100
    // and a field of view of 90 degrees that is 2 * 100 * tan(45) = 200.
    EXPECT_NEAR(v.width, 2 * d * std::tan(cur()->fov * M_PI / 360), 1e-4);
    int nodes = 0;
    pano_nodes_get(&nodes);
    EXPECT_EQ(nodes, 1);
    camera_popup_action(0);
    EXPECT_STREQ(anim_table[1].name, msg_format(385, 2)) << "the first free number";
    // 254 animations: error 131.
    int kept = anim_count;
    // Only the count is raised, not the table. It is put back below so that teardown frees just
    // the entries that exist.
    anim_count = 254;
    camera_popup_action(0);
    EXPECT_EQ(anim_count, 254);
    EXPECT_STREQ(status_shown.text, msg_text_error(131));
    anim_count = kept;
}

TEST_F(CameraPalette, SelectingWhileTheInsertionAdjustmentRuns) {
    camera_palette_open();
    camera_add_button();
    camera_select(0);
    // Different eye values tell the two records apart if one were written over the other.
    camera_table.records[0].eye[0] = 123;
    camera_table.records[1].eye[0] = 456;
    // Copies from before the adjustment, which changes record 0 while it runs.
    CameraRecord first = camera_table.records[0], second = camera_table.records[1];
    insertion_dialog_create(cur());
    ASSERT_NE(insertion_dialog, nullptr);
    insertion_dialog->start();
    for (int i = 0; i < 3; ++i)
        insertion_dialog->tick();
    EXPECT_EQ(camera_table.records[0].eye[0], 0) << "the adjustment starts from the eye at the origin";
    // The order inside this call matters: the adjustment must be stopped and the old camera
    // restored before the current record changes, or the saved camera would land in the wrong
    // record.
    camera_select(1);
    EXPECT_FALSE(insertion_is_solving()) << "aborted";
    EXPECT_EQ(camera_table.records[0].eye[0], first.eye[0]) << "the old camera back in its record";
    EXPECT_EQ(camera_table.records[0].target[2], first.target[2]);
    EXPECT_EQ(camera_table.records[1].eye[0], second.eye[0]) << "the new camera untouched";
    EXPECT_EQ(insertion_dialog->saved_camera.eye[0], second.eye[0]) << "the dialog took the new camera";
}

TEST_F(CameraPalette, ClosingAppliesTheCameraAndRestartsUnlessKept) {
    for (int keep : {0, 1}) {
        camera_palette_open();
        // The eye is 123 in the first round and 124 in the second, so a value left over from the
        // first cannot pass the second.
        cur()->eye[0] = 123 + keep;
        long restarts = preview_restart_count();
        quickview_keep_caches = keep;
        camera_palette_close();
        // Reset at once, because the flag is global and would also affect the next opening.
        quickview_keep_caches = 0;
        EXPECT_FALSE(camera_palette_is_open());
        EXPECT_EQ(current_panel_id, 0);
        EXPECT_FALSE(quickview_active);
        // Closing copies the current record into the view's camera in both rounds. Only the
        // restart depends on the flag.
        EXPECT_EQ(camera.eye[0], 123 + keep);
        EXPECT_EQ(preview_restart_count() - restarts, keep ? 0 : 1) << keep;
    }
}

TEST_F(CameraPalette, CommandOneFiftySixTakesTheQuickViewsLens) {
    long runs = render_still_record.runs;
    auto kept_driver = render_still_driver;
    // The driver is replaced by one that does nothing, so the command prepares the render and
    // records it without drawing.
    render_still_driver = [](int, void (*)(), int, int) {};
    camera_palette_open();
    cur()->fov = 55;
    // Record and quick view now disagree, 55 against 30 degrees, so the recorded value tells which
    // of them the command used.
    quickview_data().tan_half_fov = std::tan(30 * M_PI / 360); // the lens the quick view draws with
    command_dispatch(156);
    EXPECT_EQ(render_still_record.runs, runs + 1);
    EXPECT_NEAR(render_still_record.fov, 30, 1e-9);
    EXPECT_EQ(cur()->fov, 55) << "the record is put back";
    camera_palette_close();
    command_dispatch(156);
    EXPECT_NEAR(render_still_record.fov, 55, 1e-9) << "closed: the record's";
    // The driver is a global pointer, so later tests need the kept one back.
    render_still_driver = kept_driver;
}

TEST_F(CameraPalette, PlanViewHandlesDragsAndKeys) {
    camera_palette_open();
    add_cameras(2);
    camera_plan_open();
    PlanView *view = camera_plan_view();
    ASSERT_NE(view, nullptr);
    int handles = 0;
    // Walks the whole list but counts only the eye handles, one for each camera.
    for (PlanHandle *h = view->handles; h; h = h->next)
        handles += h->type == PLAN_EYE;
    EXPECT_EQ(handles, 3);
    // Selecting a handle selects its row.
    PlanHandle *first = planview_find_handle(view, camera_plan_handle_id(0));
    ASSERT_NE(first, nullptr);
    // Calls the callback as the plan view would on a click. The table and the palette's list must
    // both follow.
    first->on_select(view, first->id, 0);
    EXPECT_EQ(camera_table.current_index, 0);
    EXPECT_EQ(ctl_get_selected_index(item(10)), 0);
    // Moves of the current camera's handle: whole, target end, eye end.
    CameraRecord before = *cur();
    // With both set, the whole camera moves. Otherwise target_flag picks the end: 1 for the
    // target, 0 for the eye.
    struct Case {
        int target_flag, both;
        bool eye_moves, target_moves;
    } cases[] = {{0, 1, true, true}, {1, 0, false, true}, {0, 0, true, false}};
    for (const Case &c : cases) {
        CameraRecord was = *cur();
        double eye[3] = {was.eye[0] + 10, was.eye[1], was.eye[2]};
        double target[3] = {was.target[0] + 20, was.target[1], was.target[2]};
        // Both new points are passed in each case, the eye moved by 10 and the target by 20, so an
        // end that should have stayed still would show.
        first->on_moved(view, first->id, eye, target, c.target_flag, c.both);
        EXPECT_EQ(cur()->eye[0], c.eye_moves ? eye[0] : was.eye[0]);
        EXPECT_EQ(cur()->target[0], c.target_moves ? target[0] : was.target[0]);
        EXPECT_EQ(row(200, 0), length_to_text(cur()->eye[0]));
        EXPECT_EQ(row(300, 0), length_to_text(cur()->target[0]));
    }
    // The three moves count as one edit, so a single undo leads back to the camera before the
    // first of them.
    camera_undo();
    EXPECT_EQ(cur()->eye[0], before.eye[0]) << "one undo: the camera before the drag";
    EXPECT_EQ(cur()->target[0], before.target[0]);
    // Keys 260 and 261 in the plan window.
    ASSERT_NE(view->on_key, nullptr);
    // Key 260 goes to the previous camera. From 0 it wraps round to the last, 2, and 261 wraps
    // forward to 0 again.
    view->on_key(view->window, 260);
    EXPECT_EQ(camera_table.current_index, 2);
    view->on_key(view->window, 261);
    EXPECT_EQ(camera_table.current_index, 0);
}

TEST_F(CameraPalette, DraggingARowMovesTheCamera) {
    camera_palette_open();
    add_cameras(2);
    camera_select(0);
    // Cameras are followed by name, because their indexes change when a row is dragged.
    std::string moved = cur()->name, second = camera_table.records[1].name;
    Control *list = item(10);
    ASSERT_NE(list, nullptr);
    int x0 = 0, y0 = 0, x2 = 0, y2 = 0;
    ctl_item_position(list, 0, &x0, &y0);
    ctl_item_position(list, 2, &x2, &y2);
    // The offset of 10 and 4 puts the pointer inside the row and not on its edge. Injected
    // positions are in screen coordinates.
    PlatPoint from = screen_of(list->window, x0 + 10, y0 + 4), to = screen_of(list->window, x2 + 10, y2 + 4);
    plat_inject_pointer(from.x, from.y);
    plat_inject_button(true);
    // Turns run between press, move and release so that the list handles each as a separate event
    // and sees a drag.
    turns();
    plat_inject_pointer(to.x, to.y);
    turns();
    plat_inject_button(false);
    turns();
    // Taking row 0 out and putting it in at 2 turns the order A B C into B C A.
    EXPECT_EQ(camera_table.records[2].name, moved);
    EXPECT_EQ(camera_table.records[0].name, second) << "the others shift";
    EXPECT_EQ(camera_table.current_index, 2) << "the moved camera selected";
    EXPECT_EQ(ctl_get_selected_index(item(10)), 2);
    // Released below the last row: the camera goes to the last row.
    camera_select(0);
    // After the first drag another camera is at index 0, so the name is read again.
    moved = cur()->name;
    // Three units above the list's lower edge, still inside the control but under its last row.
    PlatPoint below = screen_of(list->window, x0 + 10, list->y + list->h - 3);
    from = screen_of(list->window, x0 + 10, y0 + 4);
    plat_inject_pointer(from.x, from.y);
    plat_inject_button(true);
    turns();
    plat_inject_pointer(below.x, below.y);
    turns();
    plat_inject_button(false);
    turns();
    EXPECT_EQ(camera_table.records[2].name, moved);
    EXPECT_EQ(camera_table.current_index, 2);
}

TEST_F(CameraPalette, WindowAndPreviewKeys) {
    camera_palette_open();
    add_cameras(2);
    camera_select(0);
    EXPECT_EQ(camera_palette_key(260), 1);
    EXPECT_EQ(camera_table.current_index, 2) << "the previous camera wraps";
    EXPECT_EQ(camera_palette_key(261), 1);
    EXPECT_EQ(camera_table.current_index, 0) << "the next wraps";
    double zoom = quickview_zoom_value();
    camera_preview_key('+');
    camera_preview_key('+');
    // Each "+" adds 0.5 up to a limit of 7: a zoom of 1 becomes 2 after two keys, and the "-"
    // below brings it to 1.5.
    EXPECT_DOUBLE_EQ(quickview_zoom_value(), std::min(7.0, zoom + 1));
    camera_preview_key('-');
    EXPECT_DOUBLE_EQ(quickview_zoom_value(), std::min(7.0, zoom + 1) - 0.5);
    CameraRecord was = *cur();
    // The preview's arrow keys act through the current tool. With tool 36, key 261 turns the
    // camera instead of selecting the next one as it does in the palette.
    tool_current_set(36);
    long redraws = quickview_redraws;
    camera_preview_key(261); // turns right: the eye stays, the target moves round it
    EXPECT_EQ(cur()->eye[0], was.eye[0]);
    EXPECT_NE(cur()->target[0], was.target[0]);
    EXPECT_GT(quickview_redraws, redraws);
    EXPECT_EQ(row(300, 0), length_to_text(cur()->target[0])) << "the palette hears of the turn";
    // The current tool is global, so it is cleared for the tests that follow.
    tool_current_set(-1);
}

TEST_F(CameraPalette, OpeningAndClosingThirtyTimesGivesEverythingBack) {
    // One full round comes before the counts are taken, so anything made once and kept is in the
    // baseline. It also leaves the plan view marked as open for the rounds below.
    camera_palette_open();
    camera_plan_open();
    camera_palette_close();
    auto toggles_used = [] {
        int n = 0;
        // Looks up values 0 to 3 in the five groups used by the palette and counts those still
        // registered.
        for (int g : {3000, 11000, 28000, 29000, 30000})
            for (int v = 0; v < 4; ++v)
                n += toggle_find(g, v) != nullptr;
        return n;
    };
    int controls = ctl_live_count(), timers = timer_live_count(), toggles = toggles_used();
    int windows = 0;
    for (WindowRecord &r : win_table)
        windows += r.kind != WIN_KIND_FREE;
    // Over 30 rounds even a single control, timer or window kept per opening would add up to a
    // clear difference.
    for (int i = 0; i < 30; ++i) {
        camera_palette_open();
        EXPECT_TRUE(camera_plan_is_open()) << "reopened as it was at closing";
        // A typed eye coordinate leaves a delayed redraw waiting, so closing must also drop a
        // timer that has not run yet.
        enter(200, 0, "12");
        camera_palette_close();
    }
    int windows_after = 0;
    for (WindowRecord &r : win_table)
        windows_after += r.kind != WIN_KIND_FREE;
    EXPECT_EQ(ctl_live_count(), controls);
    EXPECT_EQ(timer_live_count(), timers);
    EXPECT_EQ(toggles_used(), toggles);
    // Equal counts alone could hide toggles left over from the first round, so the baseline itself
    // must be zero.
    EXPECT_EQ(toggles, 0);
    EXPECT_EQ(windows_after, windows);
}

} // namespace
