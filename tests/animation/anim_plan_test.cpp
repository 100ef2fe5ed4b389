// The animation plan view on a small plan window (tests/data/anim/animplan.itf): the shown bits
// of the handles, the projection, the Bezier drawing, the hit test and scrubbing, the selection
// ranges and keyboard stepping, the tool buttons, the key update from the view camera, the
// editor's keys and its undo.
#include "tests/editors/planview_fixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "animation/anim_edit.h"
#include "animation/anim_list.h"
#include "animation/anim_mode.h"
#include "animation/anim_panel.h"
#include "animation/anim_plan.h"
#include "animation/anim_run.h"
#include "animation/anim_time.h"
#include "animation/animation.h"
#include "app/winproc.h"
#include "editors/camera_table.h"
#include "editors/cameras.h"
#include "preview/preview_size.h"
#include "tests/animation/anim_fixture.h"

using namespace plan_test;

namespace {

// Fixture for the animation plan tests. It adds to PlanViewTest a small test window, an empty
// animation table and helpers that build animations, open the editor on one and look up handles
// and buttons by what they stand for instead of by id.
class AnimPlanTest : public PlanViewTest {
  protected:
    void SetUp() override {
        // The base fixture goes first here and last in TearDown. The animation state is
        // process-wide, so whatever a previous test could have changed is put back before the test
        // body runs.
        PlanViewTest::SetUp();
        ASSERT_EQ(itf_load_file(0, TESSARINE_TEST_DATA "/anim/animplan.itf"), 1);
        anim_free_all();
        anim_render_settings_reset();
        anim_editor_mode = anim_mode_points;
        anim_plan_was_open = 1;
        anim_current = nullptr;
        anim_current_index = -1;
        anim_running = anim_stop_request = 0;
        anim_camera_follows_key = 0;
        anim_frame_index = 0;
        anim_path_position = 0;
        anim_arc_tables_alloc();
        camera_table_reset();
        anim_plan_draw_stats = {};
    }
    void TearDown() override {
        // The grabbed pointer may refer to a handle of the view about to close, so it goes first.
        // The view and panel then close before the table is freed, because handles keep owner
        // pointers into that table.
        plan_input.grabbed = nullptr;
        anim_plan_close();
        anim_panel_close();
        anim_free_all();
        anim_current = nullptr;
        anim_running = 0;
        anim_editor_mode = anim_mode_points;
        // KeyFromCamera points current_camera at a member of the fixture object, which dies after
        // the test, so the pointer must not outlive it.
        current_camera = nullptr;
        preview_suspended = 0;
        PlanViewTest::TearDown();
    }

    // Appends an animation owned by the table (points in path axes).
    static int add_anim(const std::vector<std::vector<double>> &points, bool closed, const std::vector<KeySpec> &keys) {
        Animation a{};
        a.duration = 4.0f;
        a.flags = 2;
        a.path = anim_path_new((int)points.size());
        for (std::size_t i = 0; i < points.size(); ++i)
            for (int c = 0; c < 3; ++c)
                a.path->points[i][c] = points[i][c];
        if (closed)
            anim_path_close(&a);
        a.key_count = (std::int16_t)keys.size();
        // Allocated with new[] because key arrays of the table are released with delete[], as the
        // removal tests below do by hand.
        a.keys = new AnimationKey[keys.size()];
        for (std::size_t i = 0; i < keys.size(); ++i)
            a.keys[i] = make_key(keys[i]);
        // The returned index is what tests pass to open_editor and use to reach the entry in
        // anim_table.
        return anim_table_append(a);
    }
    // The 7-point open path of the handle table: keys 0 (target key at 0), 1 (time key at 0.5)
    // and 2 (target key at 1.5, its transition starting at 0.75).
    static std::vector<KeySpec> three_keys() {
        // A position is segment plus fraction, so the last key sits at 1 + 0.5 = 1.5. Kind 4 marks
        // the two camera keys and kind 0 the time key between them, which the range and stepping
        // tests depend on.
        return {KeySpec{4, 0, 0}, KeySpec{0, 0, 0.5f}, KeySpec{4, 1, 0.5f, 0, 0.75f}};
    }
    // Opens the panel (and with it the plan view) on animation i.
    void open_editor(int i) {
        // The current animation is set before the panel opens, and the fixture's view is then
        // taken from the global one, since the helpers below and the base fixture work on that
        // member.
        anim_current_index = i;
        anim_current = &anim_table[i];
        ASSERT_EQ(anim_panel_open(), 1);
        ASSERT_NE(anim_plan_view, nullptr);
        view = anim_plan_view;
        anim_select(i);
    }
    // A known mapping: scene x to h = x + 100, scene z to v = z + 150 in the top projection.
    void plain_mapping() {
        view->projection = PLAN_TOP;
        // With scale 1 one scene unit is one pixel, so distances in the press tests can be read
        // straight off the coordinates.
        view->scale = 1;
        view->offset_h = -100;
        view->offset_v = -150;
    }
    // Finds the first handle of the current animation by type and index. For path points the index
    // is the segment and vertex the point within it; -1 accepts any vertex. The camera marker is
    // left out by id because it can have the same owner. The search depends on anim_current, so
    // select the animation first.
    PlanHandle *find(std::uint32_t type, int index, int vertex = -1) {
        for (PlanHandle *h = view->handles; h; h = h->next)
            if (h->owner == anim_current && h->type == type && h->key_index == index &&
                (vertex < 0 || h->key_slot == vertex) && h->id != anim_plan_marker)
                return h;
        return nullptr;
    }
    bool shown(std::uint32_t type, int index, int vertex = -1) {
        // A handle that does not exist counts as not shown, the same as one whose visible bit is
        // clear.
        PlanHandle *h = find(type, index, vertex);
        return h && (h->flags & PlanHandleFlags::visible);
    }
    int shown_count(std::uint32_t type) {
        int n = 0;
        for (PlanHandle *h = view->handles; h; h = h->next)
            n += h->owner == anim_current && h->type == type && (h->flags & PlanHandleFlags::visible) &&
                 h->id != anim_plan_marker;
        return n;
    }
    bool button_present(int item) const {
        for (const PlanUserButton &b : view->user_buttons)
            if (b.item == item)
                return true;
        return false;
    }
    // A button that is not in the list reads as disabled; use button_present where that difference
    // matters.
    bool button_enabled(int item) const {
        for (const PlanUserButton &b : view->user_buttons)
            if (b.item == item)
                return b.enabled != 0;
        return false;
    }
    int count_in_work(std::uint32_t colour) const {
        // Counts exact colour matches over the whole work buffer. Callers compare the count before
        // and after a drawing call, so the ink must be a colour of its own.
        int n = 0;
        for (int k = 0; k < view->width * view->height; ++k)
            n += view->work[k] == colour;
        return n;
    }
    void keys_mode() {
        anim_editor_mode = anim_mode_keys;
        anim_plan_update_key_handles();
        anim_plan_handle_states();
    }
    void select(PlanHandle *h) {
        // The null check stops a failed lookup from reaching the selection code and reports it
        // here.
        ASSERT_NE(h, nullptr);
        anim_handle_select(h);
    }
};

TEST_F(AnimPlanTest, ShownBitsFollowTheModeThePathAndTheKeys) {
    struct Case {
        const char *name;
        void (*change)(Animation *a); // before the view opens
        bool keys;
        // Expected: type-3 shown count, keys 0-2 shown, transitions of keys 0 and 2 shown, key 3
        int points;
        bool key_shown[3];
        bool transition0, transition2;
    };
    // Each path segment has two point handles, one at either end: two segments show 4, and closing
    // the path adds a pair for 6. A start_fraction of 0 hides key 2's transition, while segment 2
    // with fraction 0 is position 2, exactly the end of the path, and still counts as on it.
    const Case cases[] = {
        {"control points", nullptr, false, 4, {false, false, false}, false, false},
        {"closed", [](Animation *a) { anim_path_close(a); }, false, 6, {false, false, false}, false, false},
        {"keys", nullptr, true, 0, {true, true, true}, false, true},
        {"tied start", [](Animation *a) { a->keys[2].start_fraction = 0; }, true, 0, {true, true, true}, false,
         false},
        {"key at the end", [](Animation *a) { a->keys[2].segment = 2, a->keys[2].fraction = 0; }, true, 0,
         {true, true, true}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        anim_free_all();
        int i = add_anim(straight_points(2), false, three_keys());
        if (c.change)
            c.change(&anim_table[i]);
        anim_editor_mode = c.keys ? anim_mode_keys : anim_mode_points;
        open_editor(i);
        EXPECT_EQ(shown_count(anim_handle_point), c.points);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(shown(anim_handle_key, k), c.key_shown[k]) << k;
        EXPECT_EQ(shown(anim_handle_transition, 0), c.transition0);
        EXPECT_EQ(shown(anim_handle_transition, 2), c.transition2);
        if (!c.keys) {
            EXPECT_EQ(shown(anim_handle_point, 2), c.points == 6) << "the closing pair only on a closed path";
            EXPECT_EQ(shown_count(anim_handle_key) + shown_count(anim_handle_transition), 0);
        }
        // Closed on every pass because the next one begins by freeing the table the handles point
        // into.
        anim_plan_close();
        anim_panel_close();
    }
}

TEST_F(AnimPlanTest, AKeyBeyondTheEndIsHiddenAndSkippedByStepping) {
    std::vector<KeySpec> keys = three_keys();
    // Position 5 on a path that ends at 2. The key stays in the animation, but its handle and its
    // transition's handle are hidden.
    keys.push_back(KeySpec{4, 5, 0});
    int i = add_anim(straight_points(2), false, keys);
    anim_editor_mode = anim_mode_keys;
    open_editor(i);
    EXPECT_FALSE(shown(anim_handle_key, 3));
    EXPECT_FALSE(shown(anim_handle_transition, 3));
    select(find(anim_handle_key, 2));
    // From key 2 the step forward passes key 3 and wraps to 0; the step back from 0 wraps past key
    // 3 again and lands on 2.
    anim_key_step(1);
    EXPECT_EQ(anim_plan_selected, find(anim_handle_key, 0)->id) << "key 3 skipped, wrapped to key 0";
    anim_key_step(-1);
    EXPECT_EQ(anim_plan_selected, find(anim_handle_key, 2)->id);
}

TEST_F(AnimPlanTest, SteppingWithNowhereToLandDoesNothing) {
    // Keys 1 and 2 lie at 7 and 9, beyond the end at 2, so key 0 is the only one on the path. The
    // search for another key has to end by itself and leave the selection as it was.
    int i = add_anim(straight_points(2), false, {KeySpec{4, 0, 0}, KeySpec{4, 7, 0}, KeySpec{4, 9, 0}});
    anim_editor_mode = anim_mode_keys;
    open_editor(i);
    select(find(anim_handle_key, 0));
    int before = anim_plan_selected;
    anim_key_step(1);
    anim_key_step(-1);
    EXPECT_EQ(anim_plan_selected, before);
}

TEST_F(AnimPlanTest, StepsWrapSwitchToTheTransitionAndClearTheFollowFlagWhilePlaying) {
    int i = add_anim(straight_points(2), false, three_keys());
    anim_editor_mode = anim_mode_keys;
    open_editor(i);
    select(find(anim_handle_key, 2));
    // A step of 0 does not move along the keys; it toggles between a key and its own transition,
    // so two of them come back to the key.
    anim_key_step(0);
    EXPECT_EQ(anim_plan_selected, find(anim_handle_transition, 2)->id) << "Space: the key's transition";
    anim_key_step(0);
    EXPECT_EQ(anim_plan_selected, find(anim_handle_key, 2)->id);
    anim_key_step(1);
    EXPECT_EQ(anim_plan_selected, find(anim_handle_key, 0)->id) << "Down on the last key wraps";
    EXPECT_EQ(anim_camera_follows_key, 1);
    EXPECT_DOUBLE_EQ(anim_path_position, 0);
    // With nothing playing, the step above set the follow flag to 1 and moved the cursor to the
    // key. The same step during play must leave the flag at 0.
    anim_running = 1;
    anim_key_step(1);
    EXPECT_EQ(anim_camera_follows_key, 0);
    anim_running = 0;
}

TEST_F(AnimPlanTest, ProjectionScalesByTheNarrowerFitAndCentresTheOtherAxis) {
    struct Case {
        double rh, rv;
        double scale, mh, mv;
    };
    // The view is 400 by 300. For 100 x 50 the fits are 400 / 100 = 4 and 300 / 50 = 6, so 4 is
    // taken. The height then covers 300 / 4 = 75 units, 25 more than needed, and half of that
    // moves the origin to -12.5. For 100 x 100 the height decides with 3, and the spare width is
    // split the same way.
    const Case cases[] = {
        {100, 50, 4, 0, -12.5},
        {100, 100, 3, -(100.0 * 400 / 300 - 100) / 2, 0},
        {100, 75, 4, 0, 0}, // a tie takes W / Rh
    };
    for (const Case &c : cases) {
        AnimPlanFit f = anim_plan_fit(400, 300, 0, c.rh, 0, c.rv);
        EXPECT_DOUBLE_EQ(f.scale, c.scale) << c.rh << " x " << c.rv;
        EXPECT_NEAR(f.mh, c.mh, 1e-12);
        EXPECT_NEAR(f.mv, c.mv, 1e-12);
    }
}

TEST_F(AnimPlanTest, CurvesAreHalvedDownToFifteenByElevenPixels) {
    int i = add_anim(straight_points(2), false, three_keys());
    open_editor(i);
    constexpr std::uint32_t ink = 0x123456;
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char *name;
        double p[4][2];
        long lines;
        int depth;
        bool drawn;
    };
    // An undivided piece is drawn as two lines. A curve 16 pixels wide is over the limit of 15, so
    // it is halved once into two pieces and 4 lines at depth 1. At exactly 15 x 11 it still fits
    // and gives 2 lines at depth 0. The curve off the view and the one with a NaN are dropped
    // before any halving.
    const Case cases[] = {
        {"16 x 5", {{10, 10}, {16, 15}, {20, 15}, {26, 10}}, 4, 1, true},
        {"15 x 11", {{10, 10}, {15, 21}, {20, 21}, {25, 10}}, 2, 0, true},
        {"off the view", {{-100, 10}, {-80, 40}, {-60, 40}, {-50, 10}}, 0, 0, false},
        {"a NaN point", {{10, 10}, {nan, 15}, {20, 15}, {26, 10}}, 0, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The redraw wipes the previous case's ink. The counters are cleared after it, so that
        // they hold the tested curve alone.
        planview_redraw(view);
        int before = count_in_work(ink);
        anim_plan_draw_stats = {};
        anim_draw_bezier_screen(view, c.p, ink);
        EXPECT_EQ(anim_plan_draw_stats.lines, c.lines);
        EXPECT_EQ(anim_plan_draw_stats.max_depth, c.depth);
        EXPECT_EQ(count_in_work(ink) > before, c.drawn);
    }
}

TEST_F(AnimPlanTest, ACurveTenToTheFifteenPixelsLongIsDrawnWithinFortyHalvings) {
    int i = add_anim(straight_points(2), false, three_keys());
    open_editor(i);
    constexpr std::uint32_t ink = 0x654321;
    planview_redraw(view);
    // Halving a length of 1e15 down to 15 pixels would take about 46 steps, so the depth limit has
    // to end the recursion. Pieces off the view must also be dropped early, or the number of
    // halves would grow far beyond what can be drawn.
    const double p[4][2] = {{-5e14, 150}, {-1e14, 150}, {1e14, 150}, {5e14, 150}};
    anim_draw_bezier_screen(view, p, ink);
    EXPECT_GT(anim_plan_draw_stats.lines, 0);
    EXPECT_LE(anim_plan_draw_stats.max_depth, anim_bezier_max_depth);
    // Screen points count v upwards from the bottom while rows of the work buffer count from the
    // top, hence height - 1 - 150.
    EXPECT_EQ(work(view->width / 2, view->height - 1 - 150), ink) << "the line crosses the view";
}

TEST_F(AnimPlanTest, ASegmentWithAnUnprojectablePointIsSkipped) {
    int i = add_anim(straight_points(2), false, three_keys());
    open_editor(i);
    // At this scale x = 20 becomes 2e308, above the largest double of about 1.8e308, while x = 10
    // still fits.
    view->scale = 1e307; // points 20 and more along x project to infinity
    anim_plan_draw_stats = {};
    anim_draw_path_segment(anim_current, 1, 0x111111);
    EXPECT_EQ(anim_plan_draw_stats.skipped, 1);
    EXPECT_EQ(anim_plan_draw_stats.lines, 0);
    // Segment 0 runs from x = 0 to 30, so its points at 20 and 30 overflow as well. With both
    // segments unusable the hit test has nothing to report.
    AnimPathHit hit = anim_path_hit_test(10, 10);
    EXPECT_FALSE(hit.found);
}

TEST_F(AnimPlanTest, APressSixPixelsFromThePathMovesTheCursorSevenDoesNot) {
    int i = add_anim(straight_points(2), false, three_keys());
    open_editor(i);
    plain_mapping();
    int h_top = view->height;
    // The path runs along v = 150; segment 0's middle (x = 15) is at h = 115. A press at canvas
    // (x, y) tests the screen point (x - 1, H - y).
    anim_path_position = 1.75;
    // The press lands on v = 157, 7 pixels above the path at 150. The starting position 1.75
    // differs from any result the presses could give, so an unwanted move would show.
    EXPECT_EQ(anim_plan_view_press(view, 116, h_top - 157), 0);
    EXPECT_EQ(anim_scrub_state, 0);
    EXPECT_DOUBLE_EQ(anim_path_position, 1.75) << "7 pixels: nothing";
    anim_plan_view_press(view, 116, h_top - 156);
    // The scrub state goes from 0 (idle) to 1 on a press that hits the path, to 2 on the first
    // move, and back to 0 on release. A press that misses leaves it at 0, so later moves have no
    // scrub to continue.
    EXPECT_EQ(anim_scrub_state, 1);
    EXPECT_DOUBLE_EQ(anim_path_position, 0.5) << "6 pixels: the cursor moved";
    EXPECT_EQ(anim_camera_follows_key, 0);

    anim_plan_view_move(view, 146, h_top - 200);
    EXPECT_EQ(anim_scrub_state, 2);
    EXPECT_DOUBLE_EQ(anim_path_position, 0.5) << "the first move only starts the scrub";
    // The same coordinates again: 146 tests h = 145, which is x = 45, halfway along segment 1 and
    // so position 1.5. A running scrub reaches much further from the path than the 6 pixels
    // allowed for a press.
    anim_plan_view_move(view, 146, h_top - 200); // 50 pixels from the path at x = 45
    EXPECT_DOUBLE_EQ(anim_path_position, 1.5);
    anim_plan_view_move(view, 116, h_top - 250); // 100 pixels: beyond the scrub's reach
    EXPECT_DOUBLE_EQ(anim_path_position, 1.5);
    anim_plan_view_release(view);
    EXPECT_EQ(anim_scrub_state, 0);
}

TEST_F(AnimPlanTest, APressNearTheStartSnapsToItAndAGrabbedHandleBlocksPresses) {
    int i = add_anim(straight_points(2), false, three_keys());
    open_editor(i);
    plain_mapping();
    anim_path_position = 1;
    // The hit test takes its row from the top, so this is the screen point (100, 151), one pixel
    // above the path's start at x = 0. The press below, at (101, height - 151), comes to the same
    // point.
    AnimPathHit hit = anim_path_hit_test(100, view->height - 1 - 151);
    ASSERT_TRUE(hit.found);
    EXPECT_EQ(hit.segment, 0);
    // Compared exactly: the start must give 0 itself, not the small fraction of a nearby curve
    // sample.
    EXPECT_EQ(hit.fraction, 0) << "the first point is as near as any curve sample";
    anim_plan_view_press(view, 101, view->height - 151);
    EXPECT_DOUBLE_EQ(anim_path_position, 0);

    anim_plan_view_release(view);
    anim_path_position = 1;
    // This press is the one that moved the cursor to 0.5 in the previous test. With a handle
    // grabbed it must change neither the cursor nor the scrub state.
    plan_input.grabbed = find(anim_handle_point, 0, 0);
    EXPECT_EQ(anim_plan_view_press(view, 116, view->height - 156), 0);
    EXPECT_DOUBLE_EQ(anim_path_position, 1);
    EXPECT_EQ(anim_scrub_state, 0);
}

TEST_F(AnimPlanTest, SelectionRangesOfKeysAndTransitions) {
    struct Case {
        const char *name;
        void (*change)(Animation *a);
        std::uint32_t type;
        int key;
        double lo, hi;
        int tied;
    };
    // A range that wraps to key 0 ends just short of the path's end, as position 0 then stands for
    // the end. The tolerance of 1e-7 below is finer than this 1e-6 gap, so 2 would not pass for
    // it.
    const double last = 2 - 1e-6;
    // Camera keys are bounded by other camera keys, so key 0 passes over the time key at 0.5 and
    // stops at key 2's start, 0.75. With that start tied, the bound becomes key 2's own position,
    // 1.5. Key 0's transition looks backwards around the wrap and finds key 2 at 1.5 as its lower
    // end. The time key has no other time key beside it and gets the whole path, 0 to 2.
    const Case cases[] = {
        {"camera key to the next one's start", nullptr, anim_handle_key, 0, 0, 0.75, 0},
        {"the last camera key wraps to key 0's start", nullptr, anim_handle_key, 2, 0.75, last, 0},
        {"tied: the next key's own position", [](Animation *a) { a->keys[2].start_fraction = 0; }, anim_handle_key, 0,
         0, 1.5, 1},
        {"a time key without neighbours", nullptr, anim_handle_key, 1, 0, 2, 0},
        {"a transition from the previous camera key", nullptr, anim_handle_transition, 2, 0, 1.5, 0},
        {"key 0's transition: its own 0 is the end", nullptr, anim_handle_transition, 0, 1.5, last, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        anim_free_all();
        int i = add_anim(straight_points(2), false, three_keys());
        if (c.change)
            c.change(&anim_table[i]);
        anim_editor_mode = anim_mode_keys;
        open_editor(i);
        select(find(c.type, c.key));
        EXPECT_EQ(anim_plan_selected, find(c.type, c.key)->id);
        EXPECT_EQ(anim_current_key, c.key);
        EXPECT_NEAR(anim_drag.lo, c.lo, 1e-7);
        EXPECT_NEAR(anim_drag.hi, c.hi, 1e-7);
        EXPECT_EQ(anim_drag.tied, c.tied);
        // The drag state holds its lower bound both as a path position and as an arc length, and
        // the two must agree.
        EXPECT_NEAR(anim_drag.lo_length, anim_param_to_length(c.lo), 1e-9);
        anim_plan_close();
        anim_panel_close();
    }
}

TEST_F(AnimPlanTest, KindsTwoAndThreeKeepTheDistanceToTheirTarget) {
    std::vector<KeySpec> keys = three_keys();
    keys[2].kind = 3;
    // The offset from the key's point is (0, 8, 6), and the root of 64 + 36 is 10.
    keys[2].target[0] = 45, keys[2].target[1] = 8, keys[2].target[2] = 6; // 10 from its point (45, 0, 0)
    int i = add_anim(straight_points(2), false, keys);
    anim_editor_mode = anim_mode_keys;
    open_editor(i);
    select(find(anim_handle_key, 2));
    EXPECT_NEAR(anim_drag.kept_distance, 10, 1e-9);
    // Key 0 is of kind 4, which keeps no distance. Selecting it second also shows that the 10 from
    // key 2 is not carried over.
    select(find(anim_handle_key, 0));
    EXPECT_EQ(anim_drag.kept_distance, 0);
}

TEST_F(AnimPlanTest, TheDeleteButtonFollowsTheSelectedHandle) {
    int seven = add_anim(straight_points(2), false, three_keys());
    int four = add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    open_editor(seven);
    struct Case {
        const char *name;
        int mode;
        std::uint32_t type;
        int index, vertex;
        bool enabled;
    };
    // Item 30 deletes the selection. Ends of the path, key 0 and transitions cannot be deleted; an
    // inner vertex or a later key can.
    const Case cases[] = {
        {"the middle vertex", anim_mode_points, anim_handle_point, 0, 3, true},
        {"the first vertex", anim_mode_points, anim_handle_point, 0, 0, false},
        {"key 0", anim_mode_keys, anim_handle_key, 0, -1, false},
        {"key 2", anim_mode_keys, anim_handle_key, 2, -1, true},
        {"a transition", anim_mode_keys, anim_handle_transition, 2, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        anim_editor_mode = c.mode;
        // The mode is switched on an open view, so the visible bits are brought up to date before
        // a handle is selected.
        anim_plan_handle_states();
        select(find(c.type, c.index, c.vertex));
        EXPECT_EQ(button_enabled(30), c.enabled);
    }
    anim_editor_mode = anim_mode_points;
    // Selecting the other animation comes first because find searches the handles of the current
    // one. Its vertex 3 is the end of the only segment.
    anim_select(four);
    select(find(anim_handle_point, 0, 3));
    EXPECT_FALSE(button_enabled(30)) << "a 4-point path keeps its points";
}

TEST_F(AnimPlanTest, TheModeButtonSwapsTheInsertButtonsAndSelectsTheStart) {
    int i = add_anim(straight_points(2), false, three_keys());
    open_editor(i);
    EXPECT_TRUE(button_present(22));
    EXPECT_FALSE(button_present(23));
    // Item 20 toggles the mode. Button 22 belongs to the points mode, 23 and 24 to the keys mode,
    // and each switch selects the first handle of the new mode.
    anim_plan_button(20, 0);
    EXPECT_EQ(anim_editor_mode, anim_mode_keys);
    EXPECT_FALSE(button_present(22));
    EXPECT_TRUE(button_present(23));
    EXPECT_TRUE(button_present(24));
    EXPECT_EQ(anim_plan_selected, find(anim_handle_key, 0)->id) << "the start handle";
    EXPECT_TRUE(shown(anim_handle_key, 2));
    // The key handles were moved to their points: key 2 at 1.5 is x = 45 in scene axes.
    EXPECT_NEAR(find(anim_handle_key, 2)->position[0], 45, 1e-9);
    anim_plan_button(20, 1);
    EXPECT_EQ(anim_editor_mode, anim_mode_points);
    EXPECT_TRUE(button_present(22));
    EXPECT_FALSE(button_present(24));
    EXPECT_EQ(anim_plan_selected, find(anim_handle_point, 0, 0)->id);
}

TEST_F(AnimPlanTest, TheMarkerFollowsTheCursorCamera) {
    int i = add_anim(straight_points(2), false, three_keys());
    open_editor(i);
    ASSERT_GE(anim_plan_marker, 0);
    const double eye[3] = {30, 1, 2}, target[3] = {40, 1, 2};
    // One call moves the marker, gives it an owner and sets the cursor's position and field of
    // view. Since the owner is then the current animation, find and shown_count have to exclude
    // the marker by its id.
    anim_camera_marker_update(eye, target, 1.25, anim_current, 7, 44);
    PlanHandle *m = planview_find_handle(view, anim_plan_marker);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->position[0], 30);
    EXPECT_EQ(m->target[0], 40);
    EXPECT_EQ(m->owner, anim_current);
    EXPECT_EQ(anim_path_position, 1.25);
    EXPECT_EQ(anim_cursor_fov, 44);
    EXPECT_TRUE(m->flags & PlanHandleFlags::overlay) << "pinned to the overlay";
}

// ---- The key from the view camera ------------------------------------------------------------------

class KeyFromCamera : public AnimPlanTest {
  protected:
    // A camera that the tests can change freely. It has to live as long as current_camera points
    // at it, so it is a fixture member and not a local of turn.
    CameraRecord view_camera = camera_record_default();
    void turn() {
        view_camera.eye[0] = 5, view_camera.eye[1] = 2, view_camera.eye[2] = 3;
        view_camera.target[0] = 20, view_camera.target[1] = 7, view_camera.target[2] = -9;
        // The up vector leans sideways, so the camera has a roll for the key to take over.
        view_camera.up[0] = 0.2, view_camera.up[1] = 1, view_camera.up[2] = 0;
        current_camera = &view_camera;
    }
};

TEST_F(KeyFromCamera, ATargetKeyTakesTheCamerasTargetAndRoll) {
    int i = add_anim(straight_points(2), false, {KeySpec{4, 0, 0}});
    open_editor(i);
    turn();
    // Worked out before the call because anim_key_from_camera levels the camera and clears up[0],
    // after which the roll would be lost. The factor is 180 / pi, and the key stores whole
    // degrees, cut towards zero.
    double roll = std::trunc(camera_compute_roll(view_camera) * 57.295779515);
    anim_key_from_camera();
    const AnimationKey &k = anim_current->keys[0];
    EXPECT_EQ(k.target[0], 20);
    EXPECT_EQ(k.target[1], -9) << "y and z exchanged";
    EXPECT_EQ(k.target[2], 7);
    EXPECT_EQ(k.roll, (float)roll);
    EXPECT_EQ(view_camera.up[0], 0);
    EXPECT_EQ(anim_cursor_state == 1 || anim_cursor_state == 255, true) << "the cursor camera recomputed";
}

TEST_F(KeyFromCamera, KindTwoSetsItsAnglesTwoCameraKeysNeedTheFollowFlagAndPlayOnlyStops) {
    {
        int i = add_anim(straight_points(2), false, {KeySpec{2, 0, 0}});
        open_editor(i);
        anim_camera_follows_key = 1;
        turn();
        anim_key_from_camera();
        // Recomputing the angles on a copy of the finished key must give the same values, which
        // shows that they match its target. The check against 0 below rules out two keys that
        // agree only because neither was set.
        AnimationKey expected = anim_current->keys[0];
        anim_key_set_relative_angles(anim_current, &expected);
        EXPECT_EQ(anim_current->keys[0].angle1, expected.angle1);
        EXPECT_EQ(anim_current->keys[0].angle2, expected.angle2);
        EXPECT_NE(anim_current->keys[0].angle1, 0);
        anim_plan_close();
        anim_panel_close();
    }
    anim_free_all();
    int i = add_anim(straight_points(2), false, three_keys());
    open_editor(i);
    // Keys 0 and 2 are both camera keys, so without the follow flag it is not clear which one the
    // camera should change. A single camera key, as in the test above, needs no flag.
    anim_camera_follows_key = 0;
    turn();
    AnimationKey before = anim_current->keys[0];
    anim_key_from_camera();
    EXPECT_EQ(std::memcmp(&before, &anim_current->keys[0], sizeof before), 0) << "two camera keys: nothing";

    anim_free_all();
    i = add_anim(straight_points(2), false, {KeySpec{4, 0, 0}});
    anim_select(i);
    // During play the call only asks the play to stop. The cursor state is set to 0 beforehand so
    // that a recomputation would show.
    anim_running = 1;
    anim_stop_request = 0;
    anim_cursor_state = 0;
    anim_key_from_camera();
    EXPECT_EQ(anim_stop_request, 1);
    EXPECT_EQ(anim_cursor_state, 0) << "while playing the cursor camera is left to the play";
    anim_running = 0;
}

// ---- Keys and undo ------------------------------------------------------------------------------------

TEST_F(AnimPlanTest, PageDownWrapsAndBackspaceReachesTheDeletion) {
    add_anim(straight_points(2), false, three_keys());
    int second = add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    open_editor(second);
    // With two animations, Page Down on the last goes round to index 0 and Page Up from there
    // returns to 1.
    EXPECT_EQ(anim_plan_key(nullptr, KEY_PAGE_DOWN), 1);
    EXPECT_EQ(anim_current_index, 0);
    EXPECT_EQ(anim_plan_key(nullptr, KEY_PAGE_UP), 1);
    EXPECT_EQ(anim_current_index, 1);
    // The beep count is a running total, so the test compares it with the value just before the
    // key press. Key 8 is Backspace.
    long beeps = plat_beep_count();
    EXPECT_EQ(anim_plan_key(nullptr, 8), 1);
    EXPECT_EQ(plat_beep_count(), beeps + 1) << "a single-segment path keeps its vertices";
}

TEST_F(AnimPlanTest, UndoSwapsTheTableWithTheSnapshotAndASecondUndoRedoes) {
    int i = add_anim(straight_points(2), false, three_keys());
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    open_editor(i);
    anim_render_settings.fps = 25;
    anim_frame_index = 3;
    anim_undo_save();
    // The table's own path data is changed in place, so the 30 can come back only if the snapshot
    // holds copies of the points and not the pointers.
    anim_table[0].path->points[3][0] = 99;
    anim_table[0].duration = 8;
    anim_render_settings.fps = 12;
    anim_frame_index = 5;
    anim_select(1);
    anim_undo();
    EXPECT_EQ(anim_table[0].path->points[3][0], 30);
    EXPECT_EQ(anim_table[0].duration, 4);
    EXPECT_EQ(anim_render_settings.fps, 25);
    EXPECT_EQ(anim_current_index, 0);
    EXPECT_EQ(anim_table[0].key_count, 3);
    EXPECT_EQ(anim_table[0].keys[2].start_fraction, 0.75f);
    // The first undo put the edited state into the snapshot as it restored the old one, so the
    // second brings back 99, 12 fps and index 1.
    anim_undo();
    EXPECT_EQ(anim_table[0].path->points[3][0], 99);
    EXPECT_EQ(anim_render_settings.fps, 12);
    EXPECT_EQ(anim_current_index, 1);
}

TEST_F(AnimPlanTest, UndoAfterARemovalReopensThePlanWithTheRestoredHandles) {
    int i = add_anim(straight_points(2), false, three_keys());
    add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    open_editor(i);
    anim_undo_save();
    // The handles go before the entry's data, since they refer to it. The record is then emptied
    // and the count lowered, which leaves the table as a removal would.
    anim_plan_remove_handles(&anim_table[1]);
    anim_path_free(&anim_table[1].path);
    delete[] anim_table[1].keys;
    anim_table[1] = Animation{};
    anim_count = 1;
    anim_undo();
    ASSERT_EQ(anim_count, 2);
    ASSERT_NE(anim_plan_view, nullptr);
    // The undo reopens the plan, so the view pointer taken by open_editor must not be used after
    // it.
    view = anim_plan_view;
    int of_second = 0;
    for (PlanHandle *h = view->handles; h; h = h->next)
        of_second += h->owner == &anim_table[1];
    // One segment gives two point handles, the closing pair adds two more and the single key one,
    // 5 in all.
    EXPECT_EQ(of_second, 4 + 1) << "four tangent handles (with the closing pair) and key 0";
}

TEST_F(AnimPlanTest, RestoringABlockThatClaimsThreeHundredAnimationsFails) {
    add_anim(straight_points(2), false, three_keys());
    std::size_t size = 0;
    unsigned char *block = anim_table_snapshot(&size);
    ASSERT_NE(block, nullptr);
    // The block begins with the number of animations as a 32-bit integer. 300 is more than the 255
    // the table can hold, so the restore refuses it, beeps three times and leaves the table empty.
    std::int32_t claimed = 300;
    std::memcpy(block, &claimed, sizeof claimed);
    long beeps = plat_beep_count();
    EXPECT_FALSE(anim_table_restore(block, size));
    EXPECT_EQ(plat_beep_count(), beeps + 3);
    EXPECT_EQ(anim_count, 0);
    // A block cut short: the same refusal, nothing read past its end.
    claimed = 1;
    std::memcpy(block, &claimed, sizeof claimed);
    EXPECT_FALSE(anim_table_restore(block, size / 2));
    EXPECT_EQ(anim_count, 0);
    // The snapshot belongs to the caller, also after a failed restore.
    delete[] block;
}

TEST_F(AnimPlanTest, AFullTableOf255CanBeUndoneAndRecordsWithoutPathOrKeysComeBack) {
    for (int n = 0; n < anim_table_size; ++n)
        add_anim(straight_points(1), false, {KeySpec{4, 0, 0}});
    ASSERT_EQ(anim_count, 255);
    // Entry 7 loses its path and entry 8 its keys. Entry 9 is checked at the end because a missing
    // part must not shift the records that follow it in the block.
    anim_path_free(&anim_table[7].path);
    delete[] anim_table[8].keys;
    anim_table[8].keys = nullptr;
    anim_table[8].key_count = 0;
    anim_current = &anim_table[0];
    anim_current_index = 0;
    anim_undo_save();
    ASSERT_TRUE(anim_undo_available()) << "a document with 255 animations has undo";
    anim_table[3].duration = 1;
    anim_undo();
    EXPECT_EQ(anim_count, 255);
    EXPECT_EQ(anim_table[3].duration, 4);
    EXPECT_EQ(anim_table[7].path, nullptr);
    EXPECT_EQ(anim_table[8].key_count, 0);
    EXPECT_NE(anim_table[9].path, nullptr);
}

} // namespace

namespace {
TEST_F(AnimPlanTest, AClickOnTheModeButtonSwitchesToKeys) {
    int i = add_anim(straight_points(2), false, three_keys());
    open_editor(i);
    Control *c = nullptr;
    for (const PlanUserButton &b : view->user_buttons)
        if (b.item == 20)
            c = b.control;
    ASSERT_NE(c, nullptr);
    // The click goes to the middle of the control through the fixture's input, so the whole way
    // from the mouse to the mode switch is covered, unlike the direct anim_plan_button calls
    // above.
    click(c->x + c->w / 2, c->y + c->h / 2);
    EXPECT_EQ(anim_editor_mode, anim_mode_keys);
}
} // namespace

namespace {
TEST_F(AnimPlanTest, TheCurrentDurationCountsTheExtraFramesAtTheFrameRate) {
    int i = add_anim(straight_points(2), false, three_keys());
    anim_table[i].extra_frames = 5;
    anim_table[i].duration = 2;
    anim_current = &anim_table[i];
    struct Case {
        float fps;
        // The 5 extra frames are added as time: 2 + 5 / 25 = 2.2, 2 + 5 / 10 = 2.5, and at a rate
        // of 0 taken as 1, 2 + 5 = 7.
        double seconds;
    } cases[] = {{25, 2.2}, {10, 2.5}, {0, 7}}; // a rate below 1 counts as 1
    for (const Case &c : cases) {
        anim_render_settings.fps = c.fps;
        EXPECT_NEAR(anim_current_duration(), c.seconds, 1e-9) << c.fps;
    }
    // One NaN coordinate makes the whole path unusable, and the result is then 0, not NaN and not
    // the stored duration.
    anim_table[i].path->points[1][0] = std::nan("");
    EXPECT_EQ(anim_current_duration(), 0) << "an unusable animation has no duration";
}
} // namespace

