// The animation panel with the shipped interface: the field rules of window 52 (timing, frame
// number, time keys, field of view, look-ahead, angles, target), the refusal of numbers that are
// not finite and of runs beyond the frame counter, the undo grouping, the key kinds and their
// fields, the play controls with the manual clock, the opening, and the animations of a
// document that the panel leaves out. Typed text, presses and the one-shot timer go through the
// control library, the toggle table and the timer table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "animation/anim_create.h"
#include "animation/anim_list.h"
#include "animation/anim_mode.h"
#include "animation/anim_panel.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_table.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "animation/pano_table.h"
#include "app/callback.h"
#include "app/control_items.h"
#include "app/controls.h"
#include "app/dial.h"
#include "app/itf_reader.h"
#include "app/itf_window.h"
#include "app/respack.h"
#include "app/status.h"
#include "app/subimage.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "core/units.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "jobs/parallel_view_set.h"
#include "jobs/view_object.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "render/camera.h"
#include "scene/scene_document.h"
#include "tests/animation/anim_fixture.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Fixture that opens the animation panel on hand-built animations and drives it as a user would.
// SetUp loads the message catalogue, resources and interface, then puts the global state the panel
// reads (animation table, render settings, camera, units, timers) at known values. A test fills
// the table with add_anim, opens the panel with enter, edits fields through type or the control
// calls, and reads the result from the current record and from shown. Because that state is
// global, TearDown leaves the mode and clears it again, so no test sees the records of the one
// before.
class AnimPanelTest : public PreviewTest {
  protected:
    // The base fixture runs first. The program folder is set before dirs_init and the catalogue
    // load, and the interface is loaded last of the resources, so a missing file stops the test
    // here rather than in a panel call.
    void SetUp() override {
        PreviewTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
        preview_at(320, 240);
        anim_free_all();
        anim_render_settings_reset();
        // Most totals below rest on this rate: 25 frames a second is 40 ms a frame, so a run of 4
        // s has 100 frames.
        anim_render_settings.fps = 25;
        anim_plan_was_open = 0;
        anim_editor_mode = anim_mode_points;
        pano_reset();
        view_objects_clear();
        parallel_view_reset();
        cameras_reset();
        CameraRecord room = camera_record_default();
        room.eye[0] = 0, room.eye[1] = 150, room.eye[2] = -400;
        room.target[0] = 0, room.target[1] = 50, room.target[2] = 0;
        room.flags = 2;
        camera_add_record(&room);
        current_camera = &camera_table.records[0];
        // Cleared after the camera has been added, so that a later 1 comes from an edit in the
        // test.
        scene_root->modified = 0;
        status_line_reset();
        timer_table_clear();
        units_set(unit_cm);
    }
    // The mode is left while the panel, the table and the current camera still exist; only then
    // are they closed, freed and set to null. Freeing the table first would leave anim_current
    // pointing at a freed record while the mode shuts down.
    void TearDown() override {
        plat_clock_set_manual(false);
        if (anim_mode_on())
            anim_mode_leave();
        panel_close();
        current_panel_id = 0;
        current_tool = -1;
        anim_free_all();
        anim_current = nullptr;
        current_camera = nullptr;
        timer_table_clear();
        units_set(unit_cm);
        // The windows outlive a test in the interface's list, so each one's live pointer is
        // dropped before the base class tears down.
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            w->live = nullptr;
        PreviewTest::TearDown();
        simage_destroy_all();
    }
    // A straight animation along x (path axes) marked for rendering and current (flags 3).
    static int add_anim(const std::vector<KeySpec> &keys, float duration = 120, int segments = 2,
                        std::uint32_t flags = 3) {
        // A path of n segments needs 3n + 1 points, neighbouring segments sharing one. The default
        // two segments give seven points, with x from 0 to 600 in steps of 100 and y alternating
        // between 0 and 50. The path and key arrays are allocated here and not released here, and
        // the returned value serves as an index into anim_table.
        Animation a{};
        a.duration = duration;
        a.flags = flags;
        std::snprintf(a.name, sizeof a.name, "walk");
        std::vector<std::vector<double>> points;
        for (int i = 0; i <= 3 * segments; ++i)
            points.push_back({100.0 * i, 50.0 * (i % 2), 150});
        a.path = anim_path_new((int)points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int c = 0; c < 3; ++c)
                a.path->points[i][c] = points[i][c];
        a.key_count = (std::int16_t)keys.size();
        a.keys = new AnimationKey[keys.size()];
        for (std::size_t i = 0; i < keys.size(); ++i)
            a.keys[i] = make_key(keys[i]);
        return anim_table_append(a);
    }
    // A camera key of the given kind with a target whose three components differ, so that a
    // mixed-up order shows. The look-ahead is stored as a fraction: 0.1 stands for 10 in the
    // panel's field.
    static KeySpec camera_key(int kind) {
        KeySpec k{kind, 0, 0};
        k.target[0] = 100, k.target[1] = 300, k.target[2] = 150;
        k.look_ahead = 0.1f;
        return k;
    }
    // A failed ASSERT only returns from this helper; the calling test goes on. The animations must
    // be in the table before the call, since opening picks the current one.
    static void enter() { ASSERT_EQ(tool_select(87), 1); }
    static Control *control(int item) { return anim_panel_control(item); }
    // The row matters only for fields of several lines, such as the target (item 200), whose rows
    // 0 to 2 are its three components.
    static void type(int item, const char *text, int row = 0) {
        Control *c = control(item);
        ASSERT_NE(c, nullptr) << item;
        ctl_set_item_text(c, row, text, CTL_ALWAYS);
    }
    // A missing control or row gives an empty string instead of a crash, so a comparison with the
    // expected text simply fails.
    static std::string shown(int item, int row = 0) {
        Control *c = control(item);
        ControlItem *i = c ? ctl_item_by_index(c, row) : nullptr;
        return i ? i->text : "";
    }
    // Moves the clock on from its present value and then runs the timers that have come due. The
    // tests that use it switch to the manual clock first; the order matters, as a timer run before
    // the move would find nothing due.
    static void after_ms(int ms) {
        plat_clock_set(plat_clock_ms() + ms);
        timer_run_due();
    }
    static Animation &current() { return *anim_current; }
};

// ---- Field rules --------------------------------------------------------------------------------

TEST_F(AnimPanelTest, ZeroMinutesOfATwoMinuteRunIsRefused) {
    add_anim({camera_key(4)}, 120);
    enter();
    // The field counts whole minutes of a duration kept in seconds: 120 / 60 = 2, and 3 typed
    // below gives 180.
    EXPECT_EQ(shown(417), "2");
    type(417, "0");
    EXPECT_EQ(current().duration, 120);
    EXPECT_EQ(shown(417), "2") << "the field shows its value again";
    type(417, "3");
    EXPECT_EQ(current().duration, 180);
}

TEST_F(AnimPanelTest, ExtraFramesMoveIntoTheDurationWhenTheTimerFires) {
    // Manual before the edit, so the delay is measured on a clock that only moves when the test
    // moves it.
    plat_clock_set_manual(true);
    add_anim({camera_key(4)}, 4);
    enter();
    type(416, "30");
    EXPECT_EQ(current().extra_frames, 30);
    EXPECT_EQ(current().duration, 4) << "not before the timer";
    after_ms(300);
    EXPECT_EQ(current().duration, 4);
    // The timer fires somewhere after 300 ms and by 500 ms. At 25 frames a second, 30 extra frames
    // are 1 s and 5 frames, so the duration goes from 4 to 5 and 5 frames remain.
    after_ms(200);
    EXPECT_EQ(current().duration, 5);
    EXPECT_EQ(current().extra_frames, 5);
    EXPECT_EQ(shown(416), "5");
    // -1 means that no extra frames are waiting.
    EXPECT_EQ(anim_extra_frames_pending(), -1);
}

TEST_F(AnimPanelTest, LargeExtraFramesStayPendingUntilTheTimer) {
    plat_clock_set_manual(true);
    add_anim({camera_key(4)}, 4);
    enter();
    type(416, "200");
    EXPECT_EQ(current().extra_frames, 0) << "beyond 124 the record's byte keeps its value";
    EXPECT_EQ(anim_extra_frames_pending(), 200);
    after_ms(500);
    // 200 frames are exactly 8 s at 25 a second: 4 + 8 = 12 with nothing left over.
    EXPECT_EQ(current().duration, 12);
    EXPECT_EQ(current().extra_frames, 0);
}

TEST_F(AnimPanelTest, PendingExtraFramesAreNormalisedBeforeLeavingOrTheListButtons) {
    plat_clock_set_manual(true);
    add_anim({camera_key(4)}, 4);
    enter();
    type(416, "60");
    // The pointer is taken before leaving, so the check reads the edited record whatever
    // anim_current becomes.
    Animation *a = anim_current;
    anim_mode_leave();
    // The clock has not moved, so leaving itself did the work: 60 frames are 2 s and 10 frames,
    // giving 4 + 2 = 6.
    EXPECT_EQ(a->duration, 6);
    EXPECT_EQ(a->extra_frames, 10);

    enter();
    type(416, "50");
    ASSERT_NE(control(80), nullptr);
    anim_panel_new_pressed();
    // The 50 typed replaces the 10 frames left over and does not add to them: 50 frames are 2 s,
    // so 6 + 2 = 8 and 0 remain. The record is read by its index because the button may change
    // which one is current.
    EXPECT_EQ(anim_table[0].duration, 8);
    EXPECT_EQ(anim_table[0].extra_frames, 0);
}

TEST_F(AnimPanelTest, FrameRateZeroBecomesOneAndANegativeRateIsIgnored) {
    add_anim({camera_key(4)}, 4);
    enter();
    type(460, "0");
    EXPECT_EQ(anim_render_settings.fps, 1);
    // The total follows the rate at once: 4 s at 1 frame a second is 4 frames, and at 10 it is 40.
    EXPECT_EQ(anim_total, 4);
    type(460, "-5");
    EXPECT_EQ(anim_render_settings.fps, 1);
    type(460, "10");
    EXPECT_EQ(anim_total, 40);
    EXPECT_STREQ(anim_list_text(457), "/40");
}

TEST_F(AnimPanelTest, FieldOfViewTextAcceptsUpTo180) {
    add_anim({camera_key(4)}, 4);
    enter();
    struct Case {
        const char *text;
        float fov;
    };
    // The cases run in order on the same key, so a refused text is expected to leave the value of
    // the case before it: 180.5 and 0 leave 180, inf and nan leave 45. Reordering them changes the
    // expected values.
    const Case cases[] = {{"180", 180}, {"180.5", 180}, {"0", 180}, {"45", 45}, {"inf", 45}, {"nan", 45}};
    for (const Case &c : cases) {
        type(62, c.text);
        EXPECT_EQ(current().keys[0].fov, c.fov) << c.text;
    }
    EXPECT_EQ(ctl_get_value(control(60)), 45) << "the slider follows";
}

TEST_F(AnimPanelTest, TheFieldOfViewSliderSetsTheKeyWithoutASnapshot) {
    add_anim({camera_key(4)}, 4);
    enter();
    type(62, "40");
    ctl_set_values(control(60), 70, 70, CTL_NEVER, CTL_ALWAYS);
    EXPECT_EQ(current().keys[0].fov, 70);
    EXPECT_EQ(shown(62), "70.0");
    anim_undo();
    // The slider took no snapshot of its own, so the last one is from before the typed 40, when
    // the key still had 50. One undo therefore passes over both 70 and 40.
    EXPECT_EQ(anim_current->keys[0].fov, 50) << "undone together with the edit before it";
}

TEST_F(AnimPanelTest, LookAheadOnAKindOneKey) {
    add_anim({camera_key(1)}, 4);
    enter();
    // Copied out, as the edit changes the key in place.
    double before[3] = {current().keys[0].target[0], current().keys[0].target[1], current().keys[0].target[2]};
    ctl_set_values(control(448), 40, 40, CTL_NEVER, CTL_ALWAYS);
    // Slider and text field show per cent while the key holds a fraction: 40 is stored as 0.4.
    EXPECT_FLOAT_EQ(current().keys[0].look_ahead, 0.4f);
    EXPECT_EQ(shown(458), "40");
    bool moved = false;
    for (int c = 0; c < 3; ++c)
        moved = moved || current().keys[0].target[c] != before[c];
    EXPECT_TRUE(moved) << "the target is recomputed";
}

TEST_F(AnimPanelTest, AnglesOnAKindTwoKeyRecomputeTheTarget) {
    add_anim({camera_key(2)}, 4);
    enter();
    double before = current().keys[0].target[1];
    type(437, "30");
    EXPECT_EQ(current().keys[0].angle1, 30);
    type(440, "10");
    EXPECT_EQ(current().keys[0].angle2, 10);
    EXPECT_NE(current().keys[0].target[1], before);
    EXPECT_EQ(shown(437), "30.00");
    // Kept as the stored value rather than written as 30, so the check is that the refused text
    // leaves the key exactly as it was.
    float a1 = current().keys[0].angle1;
    type(437, "nan");
    EXPECT_EQ(current().keys[0].angle1, a1) << "not finite: nothing changes";
}

TEST_F(AnimPanelTest, TargetTypedInMetresTakesTheStoredOrder) {
    add_anim({camera_key(4)}, 4);
    enter();
    // Changed only after the panel is open, so the fields must use the unit in force when the text
    // arrives. The record stays in centimetres: 2 m typed is stored as 200.
    units_set(unit_m);
    type(200, "2", 1);
    EXPECT_DOUBLE_EQ(current().keys[0].target[1], 200);
    type(200, "3", 2);
    EXPECT_DOUBLE_EQ(current().keys[0].target[2], 300);
    // 1e999 is too large for a double and reads as infinity, a number that parses but must not
    // reach the key.
    type(200, "1e999", 0);
    EXPECT_DOUBLE_EQ(current().keys[0].target[0], 100) << "not finite: nothing changes";
    EXPECT_EQ(scene_root->modified, 1);
}

TEST_F(AnimPanelTest, TimeKeyFieldsWithinAndOutsideTheirLimits) {
    KeySpec time{0, 1, 0};
    // A time key keeps its moment in target[0] as a fraction of the duration: 0.5 of 4 s is the 2
    // shown in item 482.
    time.target[0] = 0.5;
    add_anim({camera_key(4), time}, 4);
    enter();
    anim_current_key = 1;
    // Setting the key index alone does not change the fields; the refresh fills them from the
    // newly chosen key.
    anim_panel_refresh();
    EXPECT_EQ(shown(481), "0");
    EXPECT_EQ(shown(482), "2");
    EXPECT_EQ(shown(483), "0");
    type(482, "3");
    // 3 s of 4 s gives the fraction 3 / 4 = 0.75. The refused entries after it must leave that
    // value alone.
    EXPECT_DOUBLE_EQ(current().keys[1].target[0], 0.75) << "within the limits: stored";
    type(482, "9");
    EXPECT_DOUBLE_EQ(current().keys[1].target[0], 0.75) << "beyond the duration: nothing";
    type(481, "61");
    EXPECT_DOUBLE_EQ(current().keys[1].target[0], 0.75);
    EXPECT_EQ(shown(481), "0") << "the key's time back in the three fields";
    EXPECT_EQ(shown(482), "3");
    EXPECT_EQ(shown(483), "0");
}

TEST_F(AnimPanelTest, TimeKeyFieldsOnAnAnimationOfNoLength) {
    KeySpec time{0, 1, 0};
    time.target[0] = 0.5;
    add_anim({camera_key(4), time}, 0);
    enter();
    ASSERT_EQ(anim_current_duration(), 0);
    anim_current_key = 1;
    anim_panel_refresh();
    type(483, "1");
    // No time can be turned into a fraction of a length of 0, so the key keeps its 0.5, and the
    // fields show 0.5 x 0 = 0.
    EXPECT_DOUBLE_EQ(current().keys[1].target[0], 0.5);
    EXPECT_EQ(shown(481), "0");
    EXPECT_EQ(shown(482), "0");
    EXPECT_EQ(shown(483), "0") << "time 0 shown";
}

TEST_F(AnimPanelTest, FrameNumberWithinAndBeyondTheTotal) {
    add_anim({camera_key(4)}, 4);
    enter();
    ASSERT_EQ(anim_total, 100);
    type(456, "10");
    // The field counts frames from 1 and the index from 0, so 10 becomes 9. A typed 0 is taken as
    // the first frame instead of giving -1.
    EXPECT_EQ(anim_frame_index, 9);
    anim_cursor_state = 2;
    type(456, "0");
    EXPECT_EQ(anim_frame_index, 0);
    EXPECT_EQ(anim_cursor_state, 0);
    // Set to 2 again so the next check can tell that even a refused number clears the cursor
    // state.
    anim_cursor_state = 2;
    type(456, "500");
    EXPECT_EQ(anim_frame_index, 0) << "beyond the total: nothing";
    EXPECT_EQ(anim_cursor_state, 0);
}

TEST_F(AnimPanelTest, DurationsBeyondTheFrameCounterAreRefused) {
    add_anim({camera_key(4)}, 1000);
    enter();
    type(411, "2000000000");
    EXPECT_EQ(current().duration, 1000);
    // 1000 s is 16 minutes and 40 seconds, and this field shows only the seconds. The refused
    // 2000000000 s at 25 frames a second would be 5e10 frames, more than 32 bits can count.
    EXPECT_EQ(shown(411), "40") << "the old value shown";
    type(416, "200");
    // Over 1000 s this rate would give about 1e10 frames, so the rate is checked against the
    // length of the run as well as on its own.
    type(460, "9999999");
    EXPECT_EQ(anim_render_settings.fps, 25);
    EXPECT_EQ(shown(460), "25");
}

TEST_F(AnimPanelTest, WithEveryTimerSlotBusyExtraFramesAreNormalisedAtOnce) {
    add_anim({camera_key(4)}, 4);
    enter();
    // Fills the timer table until timer_start returns a negative number. The delayed step then has
    // no slot to wait in, so the 30 frames must become 1 s and 5 frames inside the edit itself.
    // TearDown clears the table.
    while (timer_start(callback_plain(+[] {}), 100, 0) >= 0) {
    }
    type(416, "30");
    EXPECT_EQ(current().duration, 5);
    EXPECT_EQ(current().extra_frames, 5);
}

// ---- Undo grouping --------------------------------------------------------------------------------

TEST_F(AnimPanelTest, UndoGroupsEditsOfOneFieldAndTakesTheDialAlone) {
    add_anim({camera_key(4)}, 4);
    enter();
    type(411, "5");
    type(411, "6");
    anim_undo();
    // Only the first of the two edits took a snapshot, so it holds 4, not 5. Undo swaps the record
    // with the snapshot, which is why the second call brings back 6.
    EXPECT_EQ(anim_current->duration, 4) << "two edits of one field undone together";
    anim_undo(); // redo
    EXPECT_EQ(anim_current->duration, 6);

    type(62, "30");
    ASSERT_NE(dial_get_control(), nullptr);
    ctl_set_values(dial_get_control(), 0, 1, CTL_NEVER, CTL_ALWAYS);
    // Without this the roll check below could pass with both values at 0.
    ASSERT_NE(dial_angle(), 0);
    EXPECT_EQ(anim_current->keys[0].roll, dial_angle());
    anim_undo();
    EXPECT_EQ(anim_current->keys[0].roll, 0) << "the dial undone alone";
    // The dial took a snapshot after the field of view was typed, so undoing the roll keeps the
    // 30.
    EXPECT_EQ(anim_current->keys[0].fov, 30);
}

// ---- Kinds ---------------------------------------------------------------------------------------

TEST_F(AnimPanelTest, KindOneToTwoTakesASnapshotAndSetsTheRelativeAngles) {
    add_anim({camera_key(1)}, 4);
    enter();
    toggle_set(113000, 2, 1, 1);
    EXPECT_EQ(anim_current->keys[0].kind, 2);
    EXPECT_TRUE(anim_undo_available());
    EXPECT_TRUE(control(437)->state & CTL_SHOWN) << "the angle fields shown";
    anim_undo();
    EXPECT_EQ(anim_current->keys[0].kind, 1);
}

// Runs the callback of kind 1 directly with the value 0, while the presses elsewhere in the test
// pass 1. Were 0 taken as a choice, the handler would take a snapshot and the caller's undo would
// find it.
void on_kind_value_zero() {
    const ToggleEntry *t = toggle_find(113000, 1);
    ASSERT_NE(t, nullptr);
    t->callback(0, 1);
}

TEST_F(AnimPanelTest, KindsIgnoredForATimeKeyTheSameKindAndValueZero) {
    KeySpec time{0, 1, 0};
    time.target[0] = 0.5;
    add_anim({camera_key(3), time}, 4);
    enter();
    // Undo swaps with the last snapshot: the entry's, unless an ignored press took one.
    anim_current->duration = 7;
    toggle_set(113000, 3, 1, 1);
    anim_current_key = 1;
    anim_panel_refresh();
    toggle_set(113000, 4, 1, 1);
    EXPECT_EQ(anim_current->keys[1].kind, 0) << "a time key";
    on_kind_value_zero();
    // A snapshot taken by one of the ignored presses would hold the duration 7, and the undo would
    // then give 7 instead of the 4 from the entry.
    anim_undo();
    EXPECT_EQ(anim_current->duration, 4) << "no snapshot for the same kind, a time key or value 0";
}

TEST_F(AnimPanelTest, FieldsOfEachKind) {
    KeySpec time{0, 1, 0};
    time.target[0] = 0.5;
    add_anim({camera_key(4), time}, 4);
    enter();
    // A control that does not exist counts as not shown, so the false cases hold for a hidden
    // field and for an absent one.
    auto visible = [](int item) {
        Control *c = control(item);
        return c && (c->state & CTL_SHOWN) != 0;
    };
    EXPECT_TRUE(visible(200));
    EXPECT_TRUE(visible(62));
    EXPECT_FALSE(visible(481));
    EXPECT_FALSE(visible(437));
    anim_current_key = 1;
    anim_panel_refresh();
    EXPECT_TRUE(visible(481));
    EXPECT_TRUE(anim_graph_shown());
    EXPECT_FALSE(visible(62));
    EXPECT_FALSE(visible(200));
    // Back to the camera key: the graph's frame is painted over in the window's colour.
    anim_current_key = 0;
    anim_panel_refresh();
    EXPECT_FALSE(anim_graph_shown());
    WindowRecord *w = itf_window_handle(anim_panel_window);
    std::uint32_t bg = itf_window_colour(anim_panel_window).value & 0xFFFFFF;
    // The pixel lies one to the left of the graph, on its frame. Masking with 0xFFFFFF drops the
    // top byte so that only the colour is compared.
    EXPECT_EQ(plat_get_pixel(w->handle, anim_graph_left - 1, anim_graph_bottom - anim_graph_height) & 0xFFFFFF, bg);
}

TEST_F(AnimPanelTest, TheEaseToggleOfAnOpenPathAndTheDisplayToggles) {
    add_anim({camera_key(4)}, 4);
    enter();
    ASSERT_EQ(current().path->closed, 0);
    const ToggleEntry *ease = toggle_find(19000, 1);
    ASSERT_NE(ease, nullptr);
    EXPECT_TRUE(ease->button->state & CTL_SHOWN) << "shown for an open path";
    // Written straight to the record, past the undo. After the undo a 9 proves that the toggle
    // took its own snapshot, since the one from the entry holds 4.
    current().duration = 9;
    toggle_set(19000, 1, 1, 1);
    EXPECT_EQ(current().ease, 1u);
    anim_undo();
    EXPECT_EQ(anim_current->ease, 0u) << "a snapshot before the switch";
    EXPECT_EQ(anim_current->duration, 9);
    toggle_set(13000, 2, 1, 1);
    EXPECT_EQ(QuickViewMode, 2);
    toggle_set(13000, 1, 1, 1);
    EXPECT_EQ(QuickViewMode, 1);
}

// ---- Play --------------------------------------------------------------------------------------------

bool plan_button_enabled(int item) {
    if (!anim_plan_view)
        return false;
    for (const PlanUserButton &b : anim_plan_view->user_buttons)
        if (b.item == item)
            return b.enabled != 0;
    return false;
}

// Shared between the timer callback and the test, because the callback is a plain function and can
// capture nothing. The test clears the lists and sets the limit before it presses play.
std::vector<int> shown_frames;
std::vector<long long> shown_ms;
int stop_after_frames = 0;
// Runs from a timer while play is going on and notes the frame and the clock at each call. Play
// wraps round without end and its press returns only after a stop, so this function must press
// stop once enough frames are noted.
void count_frame() {
    if (anim_no_pump || !anim_running)
        return;
    shown_frames.push_back(anim_frame_index);
    shown_ms.push_back(plat_clock_ms());
    if ((int)shown_frames.size() >= stop_after_frames)
        toggle_set(18000, 1, 1, 1); // the stop control
}

TEST_F(AnimPanelTest, PlayShowsAFramePerFortyMillisecondsWrapsAndStops) {
    add_anim({camera_key(4)}, 1);
    anim_plan_was_open = 1;
    enter();
    ASSERT_EQ(anim_total, 25);
    plat_clock_set_manual(true);
    shown_frames.clear();
    shown_ms.clear();
    stop_after_frames = 30;
    // Started before play, as nothing after the press runs until the play loop has ended.
    ASSERT_GE(timer_start(callback_plain(count_frame), 0, 0), 0);
    long redraws = quickview_redraws;
    long long start = plat_clock_ms();
    anim_frame_index = 0;
    toggle_set(18000, 2, 1, 1); // play
    // One redraw for each of the 30 frames noted: indices 0 to 24, then 0 to 4 after the wrap.
    EXPECT_EQ(quickview_redraws - redraws, 30);
    ASSERT_EQ(shown_frames.size(), 30u);
    EXPECT_EQ(shown_frames[24], 24);
    EXPECT_EQ(shown_frames[25], 0) << "wraps to the first frame";
    for (int i = 0; i < 30; ++i) // a frame is shown at most 0.2 s early, also after the wrap
        EXPECT_GE(shown_ms[i], start + (i + 1) * 40 - 200) << i;
    // Counted from frame 5 because the 200 ms of allowed lead is five frames of 40 ms. The 19
    // steps from there to frame 24 must take at least 760 ms.
    EXPECT_GE(shown_ms[24] - shown_ms[5], 19 * 40) << "one frame per 40 ms";
    EXPECT_EQ(anim_frame_index, 4) << "stop leaves the index on the last frame shown";
    EXPECT_EQ(anim_running, 0);
    EXPECT_TRUE(toggle_is_on(18000, 1));
}

// Also a timer callback during play: it looks at the button while the animation runs and then
// presses stop, without which the play press in the test would not return.
void check_plan_buttons() {
    if (anim_no_pump || !anim_running)
        return;
    EXPECT_FALSE(plan_button_enabled(22)) << "insert disabled while playing";
    toggle_set(18000, 1, 1, 1);
}

TEST_F(AnimPanelTest, PlayDisablesThePlanViewsInsertButtons) {
    add_anim({camera_key(4)}, 1);
    anim_plan_was_open = 1;
    enter();
    ASSERT_NE(anim_plan_view, nullptr);
    plat_clock_set_manual(true);
    ASSERT_GE(timer_start(callback_plain(check_plan_buttons), 0, 0), 0);
    toggle_set(18000, 2, 1, 1);
    // The press has returned, so play has already been stopped by the callback.
    EXPECT_TRUE(plan_button_enabled(22)) << "stop enables them";
}

TEST_F(AnimPanelTest, FrameStepsWrapAndHonourTheCursorStates) {
    add_anim({camera_key(4)}, 1);
    enter();
    ASSERT_EQ(anim_total, 25);
    anim_frame_index = 0;
    toggle_set(18000, 0, 1, 1); // previous
    EXPECT_EQ(anim_frame_index, 24);
    EXPECT_TRUE(toggle_is_on(18000, 1)) << "the stop control pressed";
    toggle_set(18000, 3, 1, 1); // next
    EXPECT_EQ(anim_frame_index, 0);
    anim_frame_index = 7;
    // In states 255 and 1 a step goes to the frame already chosen, so the index stays at 7 in
    // either direction; for 255 the state is seen to clear as well.
    anim_cursor_state = 255;
    anim_frame_next();
    EXPECT_EQ(anim_frame_index, 7) << "the chosen frame itself";
    EXPECT_EQ(anim_cursor_state, 0);
    anim_cursor_state = 1;
    anim_frame_prev();
    EXPECT_EQ(anim_frame_index, 7);
    // Set by hand to stand for a step in progress. It is global and this fixture does not reset
    // it, so it is put back to 0 at the end of the test.
    anim_frame_step_running = 1;
    anim_frame_next();
    EXPECT_EQ(anim_frame_index, 7) << "no second step while one runs";
    anim_frame_step_running = 0;
}

// ---- Opening -----------------------------------------------------------------------------------------

TEST_F(AnimPanelTest, OpeningPressesThePlanCheckBoxOnlyWhenThePlanWasOpen) {
    add_anim({camera_key(4)}, 4);
    anim_plan_was_open = 0;
    enter();
    EXPECT_EQ(anim_plan_view, nullptr);
    EXPECT_FALSE(ctl_is_pressed(control(500)));
    for (int item : {40, 60, 62, 80, 81, 100, 200, 256, 257, 258, 400, 401, 402, 410, 411, 413, 416, 417, 436,
                     437, 438, 439, 440, 441, 448, 456, 458, 460, 461, 480, 481, 482, 483, 500, 501})
        EXPECT_NE(control(item), nullptr) << item;
    // Pairs of a toggle group and an item in it, looked up in the toggle table rather than among
    // the panel's controls.
    const int toggles[][2] = {{19000, 1}, {13000, 0}, {13000, 3}, {18000, 0}, {18000, 3}, {113000, 1},
                              {113000, 4}, {15000, 1}, {15000, 5}, {17000, 0}, {112000, 0}, {111000, 0}};
    for (const auto &t : toggles)
        EXPECT_NE(toggle_find(t[0], t[1]), nullptr) << t[0] << " " << t[1];
    EXPECT_NE(anim_list_names(), nullptr);
    EXPECT_NE(toggle_find(113000, 4), nullptr);
    EXPECT_NE(toggle_find(18000, 2), nullptr);
    EXPECT_EQ(current_panel_id, 36);
    EXPECT_EQ(preview_suspended, 1);
    anim_mode_leave();
    EXPECT_EQ(toggle_find(113000, 4), nullptr) << "the toggles go with the panel";
    EXPECT_EQ(toggle_find(18000, 2), nullptr);
    anim_plan_was_open = 1;
    enter();
    EXPECT_NE(anim_plan_view, nullptr);
    EXPECT_TRUE(ctl_is_pressed(control(500)));
}

// ---- Values from documents --------------------------------------------------------------------------

TEST_F(AnimPanelTest, ThePanelShowsTheFirstUsableAnimationOfADocument) {
    struct Case {
        const char *name;
        // A plain function pointer is enough, as the lambdas below capture nothing.
        void (*change)(Animation *a);
    };
    const Case cases[] = {
        {"field of view 500", [](Animation *a) { a->keys[0].fov = 500; }},
        {"a NaN roll", [](Animation *a) { a->keys[0].roll = std::nanf(""); }},
        {"a negative duration", [](Animation *a) { a->duration = -3; }},
    };
    for (const Case &c : cases) {
        anim_free_all();
        // The unusable record comes first, so a panel that simply took entry 0 would show it. The
        // good one differs in field of view (35) and duration (7), which tells the two apart in
        // the fields.
        int bad = add_anim({camera_key(4)}, 4);
        c.change(&anim_table[bad]);
        KeySpec good = camera_key(4);
        good.fov = 35;
        add_anim({good}, 7);
        ASSERT_EQ(anim_count, 2) << c.name << ": kept";
        enter();
        EXPECT_EQ(anim_current, &anim_table[1]) << c.name;
        EXPECT_EQ(shown(62), "35.0") << c.name;
        EXPECT_EQ(shown(411), "7") << c.name;
        // Leaves the mode before the next round frees the table, so the panel does not stay open
        // on freed records.
        anim_mode_leave();
    }
}

TEST_F(AnimPanelTest, InKeysModeTheSelectedKeyHandleFollowsTheFieldOfView) {
    add_anim({camera_key(4)}, 4);
    anim_plan_was_open = 1;
    enter();
    ASSERT_NE(anim_plan_view, nullptr);
    // The mode is changed behind the panel's back, so the key handles and their states have to be
    // brought up to date by hand before one can be looked up.
    anim_editor_mode = anim_mode_keys;
    anim_plan_update_key_handles();
    anim_plan_handle_states();
    anim_plan_selected = anim_plan_handle_of(anim_current, anim_handle_key, 0);
    ASSERT_GE(anim_plan_selected, 0);
    ctl_set_values(control(60), 80, 80, CTL_NEVER, CTL_ALWAYS);
    PlanHandle *h = planview_find_handle(anim_plan_view, anim_plan_selected);
    ASSERT_NE(h, nullptr);
    // The handle keeps half the angle in radians: 80 degrees gives 40 x 0.017453293, about 0.698.
    // The same handle is read again after the typed 60, so the edit must update it in place.
    EXPECT_NEAR(h->half_angle, 40 * 0.017453293, 1e-6) << "half the field of view";
    type(62, "60");
    EXPECT_NEAR(h->half_angle, 30 * 0.017453293, 1e-6);
    anim_editor_mode = anim_mode_points;
}

} // namespace
