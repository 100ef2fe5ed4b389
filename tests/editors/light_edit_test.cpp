// The setters of the current light: the axis order, the fade distances with their catch-up
// timer (manual clock), the fade flag by kind, one undo copy per edit kind and the ambient level.
#include "tests/app/standard_windows_fixture.h"

#include <cmath>

#include "app/menu.h"
#include "app/timers.h"
#include "core/fastmath.h"
#include "editors/lights.h"
#include "platform/clock.h"

namespace {

class LightEdit : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        plat_clock_set(10000);
        rsqrt_table_init();
        light_table_reset();
        LightRecord &l = LightTable[light_count++];
        l.kind = light_kind_omni;
        l.flags = LIGHT_ON;
        l.fade_start = 100, l.fade_end = 500;
        l.position[1] = 200;
        light_select_current(0);
    }
    void TearDown() override {
        timer_stop(light_fade_timer_slot());
        light_begin_undoable_edit(-1);
        light_clear_current();
        light_table_reset();
        StandardWindows::TearDown();
    }
    static void pass(int ms) {
        plat_clock_advance(ms);
        timer_run_due();
    }
};

TEST_F(LightEdit, PointSettersTakeTheHeightLast) {
    light_set_position_axis(1, 70); // the scene's z
    light_set_position_axis(2, 30); // the scene's y
    light_set_position_axis(0, 10);
    EXPECT_EQ(current_light->position[0], 10);
    EXPECT_EQ(current_light->position[1], 30);
    EXPECT_EQ(current_light->position[2], 70);
    light_set_target_axis(1, 70);
    light_set_target_axis(2, 30);
    light_set_target_axis(0, 10);
    for (double d : current_light->direction)
        EXPECT_EQ(d, 0) << "a light on its target has no direction";
}

TEST_F(LightEdit, FadeStartAboveTheEndIsCaughtUpAfterHalfASecond) {
    LightRecord &l = *current_light;
    light_set_fade_start(800);
    EXPECT_EQ(l.fade_end, 500);
    EXPECT_GE(light_fade_timer_slot(), 0);
    EXPECT_TRUE(l.flags & LIGHT_FADE);
    pass(499);
    EXPECT_EQ(l.fade_end, 500);
    pass(1);
    EXPECT_EQ(l.fade_end, 800);
    EXPECT_EQ(light_fade_timer_slot(), -1);
    // An end below the start moves the start down instead.
    light_set_fade_end(300);
    pass(500);
    EXPECT_EQ(l.fade_start, 300);
    EXPECT_EQ(l.fade_end, 300);
}

TEST_F(LightEdit, FadeValuesThatChangeNothingAndTheFlagByKind) {
    LightRecord &l = *current_light;
    light_set_fade_start(-5);
    light_set_fade_start(100); // unchanged
    EXPECT_EQ(light_fade_timer_slot(), -1);
    EXPECT_EQ(l.fade_start, 100);
    light_set_fade_end(0); // below the start, and 0 switches fading off
    EXPECT_FALSE(l.flags & LIGHT_FADE);
    l.kind = light_kind_parallel;
    light_set_fade_end(900);
    light_set_fade_start(200);
    EXPECT_FALSE(l.flags & LIGHT_FADE) << "a parallel light never fades";
    l.kind = light_kind_spot;
    light_set_fade_end(950);
    EXPECT_TRUE(l.flags & LIGHT_FADE);
    light_set_fade_end(fade_none);
    EXPECT_FALSE(l.flags & LIGHT_FADE);
}

TEST_F(LightEdit, FadeOrderWithEveryTimerSlotTakenIsMendedAtOnce) {
    int slots[TIMER_SLOTS];
    int taken = 0;
    for (int &s : slots)
        if ((s = timer_start(callback_plain(+[] {}), 100, 1)) >= 0)
            ++taken;
    ASSERT_EQ(taken, TIMER_SLOTS);
    light_set_fade_start(800);
    EXPECT_EQ(current_light->fade_end, 800);
    EXPECT_EQ(light_fade_timer_slot(), -1);
    for (int s : slots)
        timer_stop(s);
}

// A catch-up timer stopped elsewhere leaves its slot to the next timer started: a later wrong
// order arms a catch-up of its own and leaves that other timer running.
TEST_F(LightEdit, AStoppedCatchUpSlotIsForgottenAndItsNewOwnerKept) {
    light_set_fade_start(800);
    const int slot = light_fade_timer_slot();
    ASSERT_GE(slot, 0);
    timer_stop(slot);
    EXPECT_EQ(light_fade_timer_slot(), -1) << "a stopped slot is no pending catch-up";
    static int other_runs = 0;
    other_runs = 0;
    const int other = timer_start(callback_plain(+[] { ++other_runs; }), 100, 1);
    ASSERT_EQ(other, slot) << "the freed slot is handed out again";
    light_set_fade_start(900);
    EXPECT_FALSE(timer_slot(other).callback.empty()) << "the other module's timer still waits";
    EXPECT_GE(light_fade_timer_slot(), 0);
    EXPECT_NE(light_fade_timer_slot(), other);
    pass(500);
    EXPECT_EQ(current_light->fade_end, 900);
    EXPECT_EQ(other_runs, 0);
    timer_stop(other);
}

TEST_F(LightEdit, OneUndoCopyPerEditKind) {
    LightRecord &l = *current_light;
    light_bounce_alloc(&l, 4);
    light_begin_undoable_edit(11);
    light_set_position_axis(0, 50);
    light_begin_undoable_edit(11); // the same drag
    EXPECT_EQ(light_undo_copy().position[0], 0);
    EXPECT_EQ(light_undo_copy().bounce_points, nullptr) << "the copy owns and points at nothing";
    EXPECT_TRUE(cmd_is_enabled(20));
    light_begin_undoable_edit(6);
    EXPECT_EQ(light_undo_copy().position[0], 50);
    light_bounce_alloc(&l, 6); // the light's points rebuilt: the copy never saw them (ASan)
    light_begin_undoable_edit(-1);
    EXPECT_EQ(light_edit_kind(), -1);
    EXPECT_FALSE(cmd_is_enabled(20));
}

TEST_F(LightEdit, AmbientLevels) {
    struct Row {
        double level;
        int bright, value;
    };
    const Row rows[] = {{1.0, 1, 255}, {0.5, 0, 31}, {0.2, 1, 207}, {0, 0, 0}};
    for (const Row &r : rows) {
        ambient_set_level(r.level, r.bright);
        for (int c : ambient_colour)
            EXPECT_EQ(c, r.value) << r.level;
        EXPECT_NEAR(light_palette_ambient_value(), std::min(r.value / 255.0 * 4, 1.0), 1e-12);
    }
}

} // namespace
