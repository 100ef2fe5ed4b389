// The parallel-view editor on the shipped windows 43 and 44: its controls and their closing, the
// eye and target fields with the orientation keeping a view straight, runs of width entries and
// plan drags as undo steps, the roll dial's enabling, the orientation radio, the conversions,
// the invalid-input alarm, a window without the editor's items, and a drag of a foreign role.
#include <SDL2/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "animation/pano_table.h"
#include "app/control_items.h"
#include "app/controls.h"
#include "app/dial.h"
#include "app/event_turn.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/respack.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/units.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "jobs/parallel_view.h"
#include "jobs/parallel_view_set.h"
#include "jobs/ui_parallel_view.h"
#include "jobs/ui_render_parallel_view.h"
#include "jobs/view_object.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "preview/quickview.h"
#include "scene/geometry.h"
#include "tests/app/menu_fixture.h"
#include "tests/app/shipped_interface.h"
#include "tests/preview/preview_fixture.h"

namespace {

// All tests reach the editor through this one accessor, so they share a single object. Its fields
// keep their values from one test to the next unless the fixture resets them.
UIParallelView &ed() { return *ui_parallel_view_editor(); }



// Each test starts from loaded windows, a small scene and an empty list of views, with the editor
// closed. The helpers then open the editor, type into its fields and read back what it shows. They
// call the control callbacks directly, so a test can check the result as soon as a helper returns.
class ParallelEditorTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs.
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
        menu_state_reset();
        toggles_clear();
        preview_at(320, 240);
        build_scene();
        scene_bounds_update();
        parallel_view_reset();
        // Typed texts such as "77" are compared with stored coordinates of 77.0, so the expected
        // numbers depend on this unit.
        units_set(unit_cm);
        // These two live in the shared editor object. A leftover undo_op would make a later check
        // of the recorded step meaningless.
        ed().plan_was_open = 0;
        ed().undo_op = 0;
        kept_camera = current_camera;
    }
    void TearDown() override {
        // Closing an editor that is not open throws, and some tests close it themselves, so the
        // state is asked first.
        if (parallel_view_editor_is_open())
            parallel_view_dlog_close();
        ed().plan_was_open = 0;
        current_panel_id = 0;
        current_camera = kept_camera;
        parallel_view_reset();
        toggles_clear();
        PreviewTest::TearDown();
    }
    // Runs the event loop while events are waiting, then once more with nothing pending. The limit
    // of 1000 passes keeps a test from hanging if events keep arriving.
    static void turns() {
        for (int i = 0; i < 1000 && plat_wait_event(0); ++i)
            ctl_event_loop();
        ctl_event_loop();
    }
    // The editor entered with a first view of the given orientation, eye and target.
    static void open_view(int orientation, const double eye[3], const double target[3]) {
        // The width of 400 and the name "V" are fixed here, and the tests rely on them: the width
        // field, the plan band and the undo are all checked against 400.
        parallel_view_insert(400.0, eye, target, "V", orientation, 0);
        parallel_view_enter();
        turns();
        // An ASSERT inside a helper returns from the helper only; the calling test carries on
        // after the failure.
        ASSERT_EQ(current_panel_id, 42);
        ASSERT_TRUE(ed().is_open());
    }
    static void open_default() {
        // The eye stands 500 from the target along z and at the same height of 100, so the
        // elevation is already straight.
        const double eye[3] = {0, 100, 500}, target[3] = {0, 100, 0};
        open_view(0, eye, target);
    }
    // Puts the text into one line of the field and then calls the field's change callback by hand,
    // so the editor has dealt with the entry before this returns.
    static void type(Control *field, int index, const char *text) {
        ASSERT_NE(field, nullptr);
        ctl_set_item_text(field, index, text, CTL_NEVER);
        field->on_item_change(field, index);
    }
    // A missing control or item gives an empty string, so a comparison with an expected length
    // fails instead of crashing the run.
    static std::string shown(Control *c, int index = 0) {
        ControlItem *item = c ? ctl_item_by_index(c, index) : nullptr;
        return item ? item->text : "";
    }
    static void open_plan() {
        ASSERT_NE(ed().plan_button, nullptr);
        ctl_press(ed().plan_button);
        ed().on_plan_button(ed().plan_button);
        ASSERT_TRUE(ed().plan.plan_is_open());
    }
    // Goes from the view to its map entry, and from the entry's id to the handle in the plan. A
    // view without an entry gives null, which the removal test relies on. Look the handle up again
    // after each change rather than keeping the pointer.
    static PlanHandle *handle(int view) {
        PlanMapEntry *e = ed().plan.entry_of(view, 0);
        return e ? planview_find_handle(ed().plan.plan_view, e->handle_id) : nullptr;
    }
    CameraRecord *kept_camera = nullptr;
};

TEST_F(ParallelEditorTest, TheEnterBuildsTheControlsAndTheCloseTakesThemAway) {
    open_default();
    for (Control *c : ed().labels)
        EXPECT_NE(c, nullptr);
    EXPECT_NE(ed().width_field, nullptr);
    EXPECT_NE(ed().eye_field, nullptr);
    EXPECT_NE(ed().target_field, nullptr);
    EXPECT_TRUE(ed().dial_built);
    for (int k = 0; k < 3; ++k) {
        EXPECT_NE(toggle_find(parallel_plain_toggles, k), nullptr) << k;
        EXPECT_NE(toggle_find(parallel_orientation_radio, k), nullptr) << k;
    }
    EXPECT_TRUE(toggle_is_on(parallel_orientation_radio, 0)) << "an elevation";
    EXPECT_EQ(shown(ed().width_field), std::string(length_to_text(400.0)));
    EXPECT_EQ(shown(ed().eye_field, 1), std::string(length_to_text(500.0))) << "the lines are x, z, y";
    EXPECT_EQ(shown(ed().eye_field, 2), std::string(length_to_text(100.0)));
    EXPECT_EQ(parallel_view_saved().name, "V") << "the current view kept for the undo";
    // The refused second open must leave the first one intact, since the close below still has to
    // succeed.
    EXPECT_THROW(parallel_view_editor_open(), std::runtime_error);

    parallel_view_dlog_close();
    EXPECT_FALSE(ed().is_open());
    // The pointers have to be cleared as well as the controls removed, because the editor object
    // outlives its window.
    EXPECT_EQ(ed().width_field, nullptr);
    EXPECT_EQ(ed().eye_field, nullptr);
    EXPECT_FALSE(ed().dial_built);
    EXPECT_EQ(dial_get_control(), nullptr);
    EXPECT_EQ(toggle_find(parallel_orientation_radio, 0), nullptr);
    EXPECT_THROW(parallel_view_dlog_close(), std::runtime_error);
}

// Typing a coordinate of one point: a plan brings the other point's x and z along, an
// elevation its height, a free view nothing.
TEST_F(ParallelEditorTest, TheOrientationKeepsTheViewStraightAsPointsAreTyped) {
    // One entry of "77" and both complete points expected after it, so a coordinate that moves by
    // mistake is caught too.
    struct Case {
        int orientation;
        bool eye; // typed into the eye field, else the target field
        int line;  // 0 x, 1 z, 2 y
        double eye_after[3], target_after[3];
    };
    const Case cases[] = {
        {1, true, 0, {77, 900, 20}, {77, 0, 20}},   // plan: the target's x follows the eye's
        {1, false, 1, {10, 900, 77}, {10, 0, 77}},  // plan: the eye's z follows the target's
        {0, true, 0, {77, 100, 500}, {0, 100, 0}},  // elevation: x alone
        {0, true, 2, {0, 77, 500}, {0, 77, 0}},     // elevation: the target's height follows
        {0, false, 2, {0, 77, 500}, {0, 77, 0}},    // and the other way round
        {2, true, 0, {77, 100, 500}, {0, 0, 0}},    // free: nothing follows
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "orientation " << c.orientation << " line " << c.line);
        double eye[3] = {0, 100, 500}, target[3] = {0, 100, 0};
        // A plan looks straight down, so eye and target share x 10 and z 20 and differ only in
        // height, 900 against 0.
        if (c.orientation == 1)
            eye[0] = target[0] = 10, eye[1] = 900, target[1] = 0, eye[2] = target[2] = 20;
        // The free view starts with its points at heights 100 and 0, so an unwanted levelling
        // would show.
        if (c.orientation == 2)
            target[1] = 0;
        open_view(c.orientation, eye, target);
        type(c.eye ? ed().eye_field : ed().target_field, c.line, "77");
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(parallel_view_camera_eye()[k], c.eye_after[k], 1e-9) << "eye " << k;
            EXPECT_NEAR(parallel_view_camera_target()[k], c.target_after[k], 1e-9) << "target " << k;
            EXPECT_NEAR(parallel_view_eye(0)[k], c.eye_after[k], 1e-9) << "the view follows the camera";
        }
        int axis = c.line == 0 ? 0 : c.line == 1 ? 2 : 1;
        const double *other_point = c.eye ? c.target_after : c.eye_after;
        Control *other = c.eye ? ed().target_field : ed().eye_field;
        EXPECT_EQ(shown(other, c.line), std::string(length_to_text(other_point[axis]))) << "refilled";
        // The editor must be closed before the next case, because opening it twice throws.
        parallel_view_dlog_close();
        parallel_view_reset();
    }
}

// Entries in the same field in a row share one step, which keeps the value from before the first
// of them. After 410, 420 and 430 an undo therefore gives 400, not 420. Undo also swaps the two
// states, so calling it again brings 430 back.
TEST_F(ParallelEditorTest, ThreeWidthEntriesMakeOneUndoStepAndASecondUndoRedoes) {
    open_default();
    for (const char *text : {"410", "420", "430"})
        type(ed().width_field, 0, text);
    EXPECT_NEAR(parallel_view_width(0), 430.0, 1e-9);
    EXPECT_EQ(ed().undo_op, parallel_undo_width);
    // The refused entry comes between the run and the undo, so it also shows that a bad value
    // leaves the recorded step alone.
    type(ed().width_field, 0, "-5");
    EXPECT_NEAR(parallel_view_width(0), 430.0, 1e-9) << "a width of 0 or less is ignored";
    ed().undo();
    EXPECT_NEAR(parallel_view_width(0), 400.0, 1e-9) << "the width before the first entry";
    EXPECT_NEAR(parallel_view_camera_width(), 400.0, 1e-9);
    EXPECT_EQ(shown(ed().width_field), std::string(length_to_text(400.0)));
    ed().undo();
    EXPECT_NEAR(parallel_view_width(0), 430.0, 1e-9) << "the second undo redoes the last entry";
}

TEST_F(ParallelEditorTest, AnUnreadableFieldBeepsUntilAValidEntry) {
    open_default();
    // With the clock under manual control, the alarm is checked without depending on real time.
    plat_clock_set_manual(true);
    type(ed().eye_field, 0, "abc");
    // A slot of 0 or more means that the alarm is running, and -1 that there is none.
    EXPECT_GE(input_alarm_slot(), 0);
    EXPECT_NEAR(parallel_view_camera_eye()[0], 0.0, 1e-9) << "nothing stored";
    type(ed().eye_field, 0, "12");
    EXPECT_EQ(input_alarm_slot(), -1);
    EXPECT_NEAR(parallel_view_camera_eye()[0], 12.0, 1e-9);
}

TEST_F(ParallelEditorTest, TheRollDialIsEnabledOnlyForPlans) {
    open_default();
    ASSERT_NE(dial_get_control(), nullptr);
    // This order enters the plan from both other orientations and leaves it towards both, so the
    // dial is seen switching on and off each way.
    for (int o : {0, 1, 2, 1, 0}) {
        parallel_view_set_orientation(o);
        // Setting the orientation changes the view's data; the dial and radio are refreshed here
        // by hand before they are read.
        ed().update_buttons();
        EXPECT_EQ(ctl_is_enabled(dial_get_control()) != 0, o == 1) << o;
        for (int v = 0; v < 3; ++v)
            EXPECT_EQ(toggle_is_on(parallel_orientation_radio, v) != 0, v == o) << o << " radio " << v;
    }
    parallel_view_set_orientation(1);
    // Cleared first, so that the value checked at the end can only come from the roll.
    ed().undo_op = 0;
    ed().on_roll(90);
    // The roll is given in degrees and stored in radians. 90 times this rounded factor is
    // 1.57079637, about 4e-8 away from half of pi, so with a tolerance of 1e-12 the editor has to
    // use the same rounded constant.
    EXPECT_NEAR(parallel_view_roll(0), 90 * 0.017453293, 1e-12);
    EXPECT_EQ(ed().undo_op, parallel_undo_roll);
}

TEST_F(ParallelEditorTest, TheOrientationRadioRecordsAnUndoStep) {
    open_default();
    const ToggleEntry *plan = toggle_find(parallel_orientation_radio, 1);
    ASSERT_NE(plan, nullptr);
    toggle_set(parallel_orientation_radio, 1, 1, 1);
    EXPECT_EQ(parallel_view_orientation(), 1);
    // A change of orientation is recorded as its own kind of step, unlike the width and roll
    // steps, and its undo must bring the radio back along with the view.
    EXPECT_EQ(ed().undo_op, parallel_undo_record);
    EXPECT_TRUE(ctl_is_enabled(dial_get_control())) << "a plan turns the dial on";
    ed().undo();
    EXPECT_EQ(parallel_view_orientation(), 0);
    EXPECT_TRUE(toggle_is_on(parallel_orientation_radio, 0));
}

// Moves without a release between them belong to one drag and one undo step; the release ends that
// step. The eye's x goes 50, 60, release, 90, so one undo returns to 60.
TEST_F(ParallelEditorTest, PlanDragsSeparatedByAReleaseAreTwoSteps) {
    open_default();
    open_plan();
    ASSERT_NE(handle(0), nullptr);
    EXPECT_EQ(handle(0)->type, PLAN_BAND);
    // For a band, half_angle carries the view's width, not an angle.
    EXPECT_NEAR(handle(0)->half_angle, 400.0, 1e-9) << "the band is as wide as the view";
    ed().plan.plan_view->projection = PLAN_TOP;
    const double first[3] = {50, 100, 500}, aim[3] = {50, 100, 0};
    ed().plan_on_moved(0, 0, first, aim, 0, 0);
    const double nearer[3] = {60, 100, 500};
    ed().plan_on_moved(0, 0, nearer, aim, 0, 0);
    EXPECT_NEAR(parallel_view_eye(0)[0], 60.0, 1e-9);
    ed().plan_on_released();
    const double second[3] = {90, 100, 500};
    ed().plan_on_moved(0, 0, second, aim, 0, 0);
    EXPECT_NEAR(parallel_view_eye(0)[0], 90.0, 1e-9);
    ed().undo();
    EXPECT_NEAR(parallel_view_eye(0)[0], 60.0, 1e-9) << "the second drag is its own step";
    EXPECT_NEAR(handle(0)->position[0], 60.0, 1e-9) << "the handle follows the undo";

    // With no aim point, the first component of the position is taken as the new width, here 250.
    const double width[3] = {250, 0, 0};
    ed().plan_on_moved(0, 0, width, nullptr, 0, 0);
    EXPECT_NEAR(parallel_view_width(0), 250.0, 1e-9) << "a drag of the band's side sets the width";
    EXPECT_THROW(ed().plan_on_moved(0, 1, second, aim, 0, 0), std::runtime_error);
    try {
        ed().plan_on_moved(0, 3, second, aim, 0, 0);
    } catch (const std::runtime_error &e) {
        EXPECT_STREQ(e.what(), "UIParallelView::view2d_drag Error moving in 2D View");
    }
    // The answer depends on the view's orientation together with the projection of the plan: with
    // the top projection kept, changing only the orientation turns 1 into 0.
    EXPECT_EQ(ed().plan_on_check_move(0, 0, nullptr, 0, 0), 1) << "an elevation in the top projection";
    parallel_view_set_orientation(1);
    EXPECT_EQ(ed().plan_on_check_move(0, 0, nullptr, 0, 0), 0) << "a plan seen from the top";
}

TEST_F(ParallelEditorTest, AddingAViewInThePlanGivesItAHandle) {
    open_default();
    open_plan();
    // The view is added through the editor and not straight into the list, since it is the editor
    // that keeps the plan's handles in step with the views.
    ed().insert(1, 0);
    ASSERT_EQ(parallel_view_count(), 2);
    EXPECT_NE(handle(1), nullptr);
    ed().remove(1);
    EXPECT_EQ(handle(1), nullptr);
    EXPECT_NE(handle(0), nullptr);
}

TEST_F(ParallelEditorTest, TheConversionsOfTheCurrentView) {
    // The target lies 30 to the side, so the direction has two non-zero parts. The vector (30, 0,
    // -500) has length about 500.9 and becomes roughly (0.0599, 0, -0.9982).
    const double eye[3] = {0, 100, 500}, target[3] = {30, 100, 0};
    open_view(2, eye, target);
    parallel_view_set_name(0, "South wall");
    // Each conversion is checked against the count before it, so entries already in a table do not
    // matter.
    int cameras = camera_table.count;
    ed().popup_choice(0);
    ASSERT_EQ(camera_table.count, cameras + 1);
    const CameraRecord &c = camera_table.records[camera_table.count - 1];
    EXPECT_STREQ(c.name, "South wall");
    EXPECT_EQ(c.flags & 2u, 2u) << "marked for rendering";
    double d[3], n = 0;
    // The same pass builds the vector and sums its squared length, which is why the root is taken
    // only in the next loop.
    for (int k = 0; k < 3; ++k)
        d[k] = parallel_view_camera_target()[k] - parallel_view_camera_eye()[k], n += d[k] * d[k];
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(c.direction[k], d[k] / std::sqrt(n), 1e-6) << "along the eye-to-target vector";
    EXPECT_NEAR(c.fov, parallel_view_camera_fov(), 1e-9);

    int nodes = 0;
    pano_nodes_get(&nodes);
    ed().popup_choice(1);
    int now = 0;
    pano_nodes_get(&now);
    EXPECT_EQ(now, nodes + 1);

    int views = view_objects_count();
    ed().popup_choice(2);
    EXPECT_EQ(view_objects_count(), views + 1);
    // Indices start at 0, so the old count is the index of the object just added.
    EXPECT_STREQ(view_object_at(views)->name(), "South wall");
    view_objects_clear();
    ed().popup_choice(7);
    EXPECT_EQ(view_objects_count(), 0) << "other choices do nothing";
}

TEST_F(ParallelEditorTest, TheExtraButtonOpensTheRenderDialogAboveTheEditor) {
    open_default();
    ed().on_extra_button();
    EXPECT_EQ(current_panel_id, 43);
    EXPECT_TRUE(ed().is_open()) << "the editor stays beneath its dialog";
    ui_render_parallel_view_dialog()->apply(); // OK: back to the editor
    EXPECT_FALSE(ui_render_parallel_view_dialog()->is_open());
    EXPECT_EQ(current_panel_id, 42);
    EXPECT_TRUE(ed().is_open());
    EXPECT_TRUE(parallel_view_editor_is_open());
    EXPECT_NE(ed().width_field, nullptr);
}

TEST_F(ParallelEditorTest, AWindowWithoutTheEditorsItemsOpensWithTheListOnly) {
    // Leaving out only the last item means the earlier ones can still be found. The checks below
    // expect none of them to remain, so the editor builds its own controls all together or not at
    // all.
    std::string file = shipped_window_without(43, 125); // the last item the editor builds
    ASSERT_EQ(itf_load_file(0, file.c_str()), 1);
    // The file is needed only for loading, and deleting it now leaves nothing behind if a later
    // check fails.
    std::remove(file.c_str());
    open_default();
    EXPECT_NE(ed().names_list, nullptr) << "the list editor's own controls stay";
    EXPECT_EQ(ed().width_field, nullptr);
    EXPECT_EQ(ed().eye_field, nullptr);
    EXPECT_EQ(ed().labels[0], nullptr);
    EXPECT_FALSE(ed().dial_built);
    EXPECT_EQ(dial_get_control(), nullptr);
    EXPECT_EQ(toggle_find(parallel_plain_toggles, 0), nullptr);
    EXPECT_EQ(toggle_find(parallel_orientation_radio, 0), nullptr);
    // The refresh has to cope with null controls, because it can run while the window has only its
    // list.
    ed().update_buttons(); // nothing to show into
    parallel_view_dlog_close();
    EXPECT_FALSE(ed().is_open());
    // Puts the complete windows back once the editor is closed and no longer uses the cut-down
    // one.
    ASSERT_EQ(itf_load(0), 1);
}

} // namespace
