// The animation mode in the shell: entering and leaving through the animation tool with the
// shipped interface (windows 52 and 53), the quick view and the plan view, the render dialog's
// return, the animations the editor leaves out, the create-from-view popup and the keys, on the
// preview fixture's scene with one camera.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "animation/anim_create.h"
#include "animation/anim_mode.h"
#include "animation/anim_panel.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "animation/pano_table.h"
#include "app/commands.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/respack.h"
#include "app/status.h"
#include "app/subimage.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "jobs/parallel_view_set.h"
#include "jobs/view_object.h"
#include "library/browser.h"
#include "platform/files.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "render/camera.h"
#include "scene/scene_document.h"
#include "tests/animation/anim_fixture.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Builds on PreviewTest's scene: it loads the shipped messages, pictures and interface, then
// resets each table and global the animation mode works with, since these are shared by the whole
// process and would carry over between tests. One marked camera remains as the current view.
class AnimModeTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_folders = DirsFolders{};
        dirs_init();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
        preview_at(320, 240);
        build_scene();
        anim_free_all();
        anim_render_settings_reset();
        // The mode remembers whether the plan view was open when it was last left. Resetting the
        // memory here keeps a test that leaves with the plan closed from changing what the next
        // test's first entry opens.
        anim_plan_was_open = 1;
        anim_editor_mode = anim_mode_points;
        pano_reset();
        view_objects_clear();
        parallel_view_reset();
        cameras_reset();
        CameraRecord room = camera_record_default();
        // The eye is 400 units in front of the target and 100 above it, so the view looks slightly
        // down at (0, 50, 0).
        room.eye[0] = 0, room.eye[1] = 150, room.eye[2] = -400;
        room.target[0] = 0, room.target[1] = 50, room.target[2] = 0;
        room.flags = 2;
        camera_add_record(&room);
        current_camera = &camera_table.records[0];
        // Cleared after the scene and camera are built, so that a later check of the flag sees
        // just what the test itself did to the document.
        scene_root->modified = 0;
        status_line_reset();
    }
    void TearDown() override {
        // A test may end, or fail, with the mode still on. Leaving it here gives back the browser
        // freeze and the preview suspension before the tables it uses are emptied.
        if (anim_mode_on())
            anim_mode_leave();
        // The panel that leaving opened holds pictured controls: it closes before the pictures go.
        panel_close();
        current_panel_id = 0;
        current_tool = -1;
        // The table goes first and anim_current is nulled straight after, because it points into
        // that table.
        anim_free_all();
        anim_current = nullptr;
        current_camera = nullptr;
        // The loaded window descriptions outlast a test, so their links to live windows are cut
        // before the base fixture is torn down; otherwise a description could still refer to a
        // window of the finished test.
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            w->live = nullptr;
        PreviewTest::TearDown();
        simage_destroy_all();
    }
    // Builds a record on the stack and appends it, returning its index in anim_table. The path and
    // key arrays are allocated here and not freed here, as the appended record goes on using them.
    // Flags default to 2; a test passes 3 to set bit 0 as well, which marks the current animation.
    static int add_anim(const std::vector<std::vector<double>> &points, const std::vector<KeySpec> &keys,
                        std::uint32_t flags = 2) {
        Animation a{};
        a.duration = 2;
        a.flags = flags;
        std::snprintf(a.name, sizeof a.name, "walk");
        // The point count is taken as given, without checking that it is 3 s + 1, so that tests
        // can build malformed paths too.
        a.path = anim_path_new((int)points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int c = 0; c < 3; ++c)
                a.path->points[i][c] = points[i][c];
        a.key_count = (std::int16_t)keys.size();
        // No keys gives a null pointer together with a key count of 0, which the tests of unusable
        // animations depend on.
        a.keys = keys.empty() ? nullptr : new AnimationKey[keys.size()];
        for (std::size_t i = 0; i < keys.size(); ++i)
            a.keys[i] = make_key(keys[i]);
        return anim_table_append(a);
    }
    // A failed ASSERT returns from this helper alone, so the calling test goes on after a failed
    // entry and its own checks fail as well.
    static void enter() { ASSERT_EQ(tool_select(87), 1); }
    static WindowRecord *panel_window() { return itf_window_handle(anim_panel_window); }
};

// Starts from an empty animation table and one camera, so entering has to make an animation by
// itself. The checks then cover what entry changes: the current camera, the quick view, the
// preview's flags and key callback, the browser freeze and the panel.
TEST_F(AnimModeTest, TheFirstEntryMakesALoopShowsTheQuickViewAndOpensThePlan) {
    enter();
    ASSERT_EQ(anim_count, 1);
    EXPECT_EQ(anim_table[0].path->closed, 1);
    EXPECT_EQ(anim_path_segment_count(anim_table[0].path), 2) << "a loop of two segments";
    EXPECT_EQ(current_camera, anim_temp_view_camera());
    // The visible text is 23 characters long, so the name breaks off inside its second-last word:
    // 3 + 1 + 10 + 1 + 8 = 23.
    EXPECT_EQ(std::strlen(anim_temp_view_camera()->name), 23u) << "cut to the field with its terminator";
    EXPECT_EQ(std::strncmp(anim_temp_view_camera()->name, "Vue temporaire Animatio", 23), 0);
    ASSERT_TRUE(quickview_active);
    int w = 0, h = 0;
    quickview_size_get(&w, &h);
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    EXPECT_EQ(preview_editor_view, 1);
    EXPECT_EQ(preview_suspended, 1);
    EXPECT_NE(anim_plan_view, nullptr) << "the plan view opens with the first use";
    EXPECT_EQ(browser_freeze_depth(), 1);
    EXPECT_EQ(current_panel_id, 36);
    EXPECT_NE(panel_window(), nullptr);
    EXPECT_EQ(preview_key_callback(), anim_preview_key);
    EXPECT_EQ(scene_root->modified, 0) << "the shell's snapshot does not mark the document";
}

TEST_F(AnimModeTest, LeavingGivesTheViewBackAndNarrowsTheFieldOfView) {
    enter();
    // Read before the panel closes, while anim_current still points at the animation being edited.
    double key_fov = anim_current->keys[0].fov;
    EXPECT_GT(current_camera->fov, key_fov) << "widened while on";
    // The counter is compared with its earlier value, so the check means exactly one restart
    // caused by leaving, whatever the set-up added before.
    long restarts = preview_action_counts.restarts;
    // Closing the panel is itself a way out of the mode: no separate leave call is made, yet
    // everything below must be undone.
    panel_close();
    EXPECT_FALSE(anim_mode_on());
    EXPECT_EQ(browser_freeze_depth(), 0);
    EXPECT_EQ(preview_editor_view, 0);
    EXPECT_EQ(preview_suspended, 0);
    EXPECT_FALSE(quickview_active);
    EXPECT_EQ(preview_action_counts.restarts, restarts + 1);
    EXPECT_EQ(panel_window(), nullptr);
    EXPECT_EQ(anim_plan_view, nullptr);
    EXPECT_EQ(current_panel_id, 0);
    // The degree constants of the design are not exact inverses: the round trip keeps ~1e-6.
    EXPECT_NEAR(camera.field_of_view, key_fov, 1e-5);
    EXPECT_EQ(camera.up[0], 0);
    EXPECT_EQ(camera.up[1], 1);
    EXPECT_EQ(camera.up[2], 0);
    EXPECT_NE(preview_key_callback(), anim_preview_key);
}

TEST_F(AnimModeTest, CommandSeventyFiveTogglesThePlanAndTheNextEntryRemembersIt) {
    enter();
    menu_enable(75, 1);
    ASSERT_NE(anim_plan_view, nullptr);
    cmd_dispatch(75);
    EXPECT_EQ(anim_plan_view, nullptr);
    cmd_dispatch(75);
    EXPECT_NE(anim_plan_view, nullptr);
    // The plan has gone open, closed, open; this third command closes it again, so the mode is
    // left with the plan closed and the next entry has something to remember.
    cmd_dispatch(75);
    panel_close();
    enter();
    EXPECT_EQ(anim_plan_view, nullptr) << "left with the plan closed";
    EXPECT_TRUE(anim_mode_on());
}

TEST_F(AnimModeTest, TheCurrentFlagChoosesTheAnimationAndTheShellsSnapshotDoesNotMark) {
    add_anim(straight_points(1), {KeySpec{4, 0, 0}});
    // Both animations are usable, but this one has flags 3 and the first has 2. Bit 0 must
    // therefore win over table order, giving index 1.
    add_anim(straight_points(2), {KeySpec{4, 0, 0}}, 3);
    enter();
    EXPECT_EQ(anim_current_index, 1);
    EXPECT_EQ(anim_current, &anim_table[1]);
    EXPECT_EQ(scene_root->modified, 0);
    EXPECT_TRUE(anim_undo_available());
    panel_undo(); // right after entering: nothing changes
    EXPECT_EQ(anim_count, 2);
    EXPECT_EQ(anim_current_index, 1);
}

TEST_F(AnimModeTest, TheRenderDialogsReturnReentersWithoutASecondFreezeOrWindow) {
    enter();
    WindowRecord *window = panel_window();
    ASSERT_NE(window, nullptr);
    // Each round opens the render dialog (tool 155) over the mode and comes back with tool 87. A
    // second freeze on return would show as depth 2 in the first round, and a reopened panel as a
    // different window record.
    for (const char *way : {"OK", "Cancel", "Render"}) {
        SCOPED_TRACE(way);
        ASSERT_EQ(tool_select(155), 1);
        EXPECT_TRUE(anim_mode_on()) << "the dialog opens over the mode";
        ASSERT_EQ(tool_select(87), 1);
        EXPECT_EQ(current_panel_id, 36);
        EXPECT_EQ(panel_window(), window) << "window 52 opened once";
        EXPECT_EQ(browser_freeze_depth(), 1);
    }
    // One close must bring the depth from 1 to 0, which proves that the returns left no freeze
    // behind.
    panel_close();
    EXPECT_EQ(browser_freeze_depth(), 0);
}

TEST_F(AnimModeTest, AnimationsTheEditorCannotUseAreLeftOutAndKept) {
    // Being constexpr, this can be read by the lambdas below without a capture. They must stay
    // captureless, because only such lambdas convert to the plain function pointer in Case.
    constexpr double nan = std::nan("");
    struct Case {
        const char *name;
        std::vector<std::vector<double>> points;
        std::vector<KeySpec> keys;
        // Edits the record once it is in the table, for faults that KeySpec and the point list
        // cannot express. Null where the points or keys are already enough.
        void (*change)(Animation *a);
    };
    const std::vector<KeySpec> one = {KeySpec{4, 0, 0}};
    // Each entry breaks one rule and is otherwise usable. Five points fit no open path, since one
    // segment needs 4 and two need 7. The keys out of order sit at segment 1 + 0 and then at 0 +
    // 0.5, so the second lies before the first.
    const Case cases[] = {
        {"no path", straight_points(1), one, [](Animation *a) { anim_path_free(&a->path); }},
        {"5 points", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, one, nullptr},
        {"no key", straight_points(1), {}, nullptr},
        {"key 0 a time key", straight_points(1), {KeySpec{0, 0, 0}}, nullptr},
        {"a key of kind 9", straight_points(1), {KeySpec{4, 0, 0}, KeySpec{9, 0, 0.5f}}, nullptr},
        {"keys out of order", straight_points(2), {KeySpec{4, 1, 0}, KeySpec{4, 0, 0.5f}}, nullptr},
        {"a NaN point", straight_points(1), one, [](Animation *a) { a->path->points[1][0] = nan; }},
        {"a point at 1e13", straight_points(1), one, [](Animation *a) { a->path->points[2][1] = 1e13; }},
        {"field of view 0", straight_points(1), one, [](Animation *a) { a->keys[0].fov = 0; }},
        {"field of view 500", straight_points(1), one, [](Animation *a) { a->keys[0].fov = 500; }},
        {"duration NaN", straight_points(1), one, [](Animation *a) { a->duration = (float)nan; }},
    };
    for (const Case &c : cases) {
        // Flags 3 mark every unusable animation as current, so choosing by the flag alone would
        // land on one of them.
        int i = add_anim(c.points, c.keys, 3);
        if (c.change)
            c.change(&anim_table[i]);
    }
    // A key on segment 99 of a two-segment path does not make an animation unusable. This one
    // comes last and lacks the current flag, so it can be chosen just because the eleven before it
    // are left out.
    int usable = add_anim(straight_points(2), {KeySpec{4, 0, 0}, KeySpec{4, 99, 0}}); // a key beyond the end
    int n = anim_count;
    std::size_t before_size = 0;
    unsigned char *before = anim_table_snapshot(&before_size);
    enter();
    EXPECT_EQ(anim_count, n) << "a usable one exists: nothing made";
    EXPECT_EQ(anim_editor_left_out(), n - 1);
    EXPECT_NE(std::string(status_line().text).find(std::to_string(n - 1)), std::string::npos);
    EXPECT_EQ(anim_current_index, usable) << "the flagged ones are left out";
    EXPECT_EQ(anim_total_frames(), anim_frame_count(&anim_table[usable], anim_render_settings.fps));
    // Plan handles belonging to each animation are counted without the cursor marker. The usable
    // one must have some and the others none.
    for (int i = 0; i < n; ++i) {
        int handles = 0;
        for (PlanHandle *h = anim_plan_view->handles; h; h = h->next)
            handles += h->owner == &anim_table[i] && h->id != anim_plan_marker;
        // The last index has no entry in cases, hence the test before the name is looked up.
        EXPECT_EQ(handles > 0, i == usable) << (i < n - 1 ? cases[i].name : "usable");
    }
    // Selections skip them.
    anim_plan_key(nullptr, KEY_PAGE_DOWN);
    EXPECT_EQ(anim_current_index, usable);
    // Leaving keeps every record as it was read, but for the flags the selection sets.
    panel_close();
    // Selecting the animation changed its flags; putting back the 2 that add_anim gave it lets the
    // snapshots be compared byte for byte.
    anim_table[usable].flags = 2;
    std::size_t after_size = 0;
    unsigned char *after = anim_table_snapshot(&after_size);
    ASSERT_EQ(after_size, before_size);
    EXPECT_EQ(std::memcmp(before + sizeof(std::int32_t) + sizeof(Animation), after + sizeof(std::int32_t) + sizeof(Animation),
                          after_size - sizeof(std::int32_t) - sizeof(Animation)),
              0);
    delete[] before;
    delete[] after;
}

// Key 0 of the first animation is a time key and the second has no keys, so neither can be edited.
// Entry appends a third at index 2 instead of repairing or replacing them.
TEST_F(AnimModeTest, EveryAnimationLeftOutGivesANewOneFromTheCameras) {
    add_anim(straight_points(1), {KeySpec{0, 0, 0}});
    add_anim(straight_points(1), {});
    enter();
    ASSERT_EQ(anim_count, 3) << "the old ones are kept";
    EXPECT_EQ(anim_current_index, 2);
    EXPECT_EQ(anim_table[1].key_count, 0);
}

TEST_F(AnimModeTest, TheCreateFromViewPopup) {
    enter();
    // A value set apart from the view camera's field of view, which is widened while the mode is
    // on: finding 33 in the results shows that the cursor's own value was used.
    anim_cursor_fov = 33;
    anim_frame_index = 4;
    std::snprintf(anim_current->name, sizeof anim_current->name, "%s", "A very long animation name");
    // The count before the choice doubles as the index of the new record and as the number in its
    // name.
    int cameras = camera_table.count;
    anim_popup_choose(0);
    ASSERT_EQ(camera_table.count, cameras + 1);
    const CameraRecord &r = camera_table.records[cameras];
    EXPECT_EQ(std::string(r.name), std::string(msg_text(387)) + " " + std::to_string(cameras));
    EXPECT_EQ(r.fov, 33) << "the cursor's field of view, unwidened";
    EXPECT_EQ(r.up[1], 1);
    EXPECT_TRUE(r.flags & 2u);
    const CameraRecord &t = *anim_temp_view_camera();
    // The new camera's direction must be the unit vector from the temporary view's eye to its
    // target.
    double d[3] = {t.target[0] - t.eye[0], t.target[1] - t.eye[1], t.target[2] - t.eye[2]};
    double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    EXPECT_NEAR(r.direction[0], d[0] / len, 1e-9);

    int nodes = 0;
    pano_nodes_get(&nodes);
    anim_popup_choose(1);
    int after = 0;
    pano_nodes_get(&after);
    EXPECT_EQ(after, nodes + 1);
    EXPECT_EQ(camera_table.count, cameras + 1) << "the node's camera is not kept";

    anim_popup_choose(2);
    ASSERT_EQ(view_objects_count(), 1);
    EXPECT_STREQ(view_object_at(0)->name(), "A very long animation n") << "\"%s %d\" cut to 23 bytes";
    anim_popup_choose(3);
    ASSERT_EQ(parallel_view_count(), 1);
    const ParallelView &p = parallel_view_at(0);
    EXPECT_EQ(p.name, "A very long animation n");
    EXPECT_NEAR(p.width, parallel_width_from_fov(t.eye, t.target, 33), 1e-9);
    EXPECT_EQ(p.flags, 2u);

    // Fills the table to its limit so that the next two choices, which both need a camera record,
    // have to fail.
    while (camera_table.count < camera_table_size)
        camera_add_record(&r);
    long beeps = plat_beep_count();
    pano_nodes_get(&nodes);
    // Each refusal must leave the tables unchanged and beep once, which makes two beeps for the
    // two entries.
    for (int entry : {0, 1}) {
        anim_popup_choose(entry);
        EXPECT_EQ(camera_table.count, camera_table_size) << entry;
    }
    pano_nodes_get(&after);
    EXPECT_EQ(after, nodes) << "a full camera table makes no node";
    EXPECT_EQ(plat_beep_count(), beeps + 2);
    EXPECT_NE(std::string(status_line().text).find(msg_text_error(39)), std::string::npos);
}

// A plain cut at 23 bytes would keep \xC3 and lose \xA9, leaving half a UTF-8 character. The whole
// character is dropped instead, giving 22 bytes, and the frame number that would follow is lost
// with it.
TEST_F(AnimModeTest, PopupNamesAreCutAtACharacterBoundary) {
    enter();
    // 22 bytes, then a two-byte character that does not fit the 23.
    std::snprintf(anim_current->name, sizeof anim_current->name, "%s", "abcdefghijklmnopqrstuv\xC3\xA9");
    anim_frame_index = 0;
    anim_popup_choose(2);
    ASSERT_EQ(view_objects_count(), 1);
    EXPECT_STREQ(view_object_at(0)->name(), "abcdefghijklmnopqrstuv");
}

// Calls the key handler directly with 27, the code of Escape. A result of 1 reports the key as
// handled.
TEST_F(AnimModeTest, EscapeInThePreviewLeavesTheMode) {
    enter();
    EXPECT_EQ(anim_preview_key(preview_window_record, 27), 1);
    EXPECT_FALSE(anim_mode_on());
    EXPECT_NE(current_panel_id, 36);
}

} // namespace

namespace {
// The mode is still on under the dialog when tool 30 is chosen, so its end has to be triggered by
// the tool change and not by its own panel being closed by the user.
TEST_F(AnimModeTest, AnotherToolFromTheRenderDialogEndsTheModeBeneathIt) {
    enter();
    ASSERT_EQ(tool_select(155), 1);
    ASSERT_TRUE(anim_mode_on());
    ASSERT_EQ(tool_select(30), 1);
    EXPECT_FALSE(anim_mode_on());
    EXPECT_EQ(browser_freeze_depth(), 0);
    EXPECT_EQ(panel_window(), nullptr);
}
} // namespace
