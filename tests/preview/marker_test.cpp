// Tests of the blinking marker: the blink on the manual clock, the survival of a line blit, the
// point limits, mode 3 without a point, and the stop that frees the timer and the hooks.
#include <gtest/gtest.h>

#include <vector>

#include "app/itf_reader.h"
#include "app/respack.h"
#include "app/timers.h"
#include "core/dirs.h"
#include "platform/files.h"
#include "app/window_table.h"
#include "platform/clock.h"
#include "preview/marker.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Runs the marker over a 64 by 48 preview and judges it mostly by pixels read back from the
// window. Tests start the marker, give it a point and compare the window with colours taken
// beforehand, so a reference must be read before the step under test. Blinking depends on the
// manual clock: a test moves the clock and then runs the due timers. The marker's state, its timer
// and the draw hooks outlive a test body, so the teardown stops the marker before the base fixture
// goes.
class MarkerTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        preview_at(64, 48);
        preview_window_draw(preview_window_record);
        drain();
    }
    void TearDown() override {
        marker_stop();
        PreviewTest::TearDown();
    }
    static std::vector<std::uint32_t> window_pixels() {
        std::vector<std::uint32_t> out((std::size_t)(64 * 48));
        EXPECT_TRUE(plat_read_surface(preview_window_record->handle, PlatRect{0, 0, 64, 48}, out.data()));
        // Only the low 24 bits are kept, so a differing top byte can't fail a colour comparison.
        for (std::uint32_t &p : out)
            p &= 0xFFFFFF;
        return out;
    }
    static std::uint32_t at(int x, int y) { return plat_get_pixel(preview_window_record->handle, x, y) & 0xFFFFFF; }
};

TEST_F(MarkerTest, BlinksEvery500msOnTheManualClock) {
    // This pixel, three to the right of the point, is read before the marker starts, as the
    // unmarked reference.
    std::uint32_t plain = at(30 + 3, 20);
    long long start = plat_clock_ms();
    marker_start(1);
    ASSERT_EQ(marker_set_point(30, 20), 1);
    struct Sample {
        long long ms;
        bool shown;
    };
    // The times are offsets from the start, not steps: at 1500 the third flip has happened, so the
    // marker is hidden.
    const Sample samples[] = {{0, true}, {500, false}, {1000, true}, {1500, false}, {2000, true}};
    for (const Sample &s : samples) {
        SCOPED_TRACE(s.ms);
        plat_clock_set(start + s.ms);
        timer_run_due();
        EXPECT_EQ(marker_state().shown, s.shown ? 1 : 0);
        EXPECT_EQ(at(30 + 3, 20) != plain, s.shown) << "read back from the window";
    }
}

TEST_F(MarkerTest, LineBlitLeavesTheShownMarkerInPlace) {
    marker_start(2);
    marker_set_point(30, 20);
    marker_set_sub_mode(0);
    marker_set_point(50, 10); // with a target
    // Taken with the marker on screen, so blitting all 48 stored lines must not wipe it out.
    std::vector<std::uint32_t> before = window_pixels();
    ASSERT_EQ(marker_state().shown, 1);
    for (int line = 0; line < 48; ++line)
        preview_show_stored_line(line);
    EXPECT_EQ(window_pixels(), before);
    // The raster operation must be back at 0, or later drawing would inherit the marker's.
    EXPECT_EQ(gr_get_rop(), 0);
}

TEST_F(MarkerTest, PointsAreLimitedAndUnchangedPointsDrawNothing) {
    marker_start(1);
    EXPECT_EQ(marker_set_point(-5, 10), 1);
    EXPECT_EQ(marker_state().x, 0);
    EXPECT_EQ(marker_set_point(1000, 1000), 1);
    // The upper limit is the size itself: 1000 becomes 64, one past the last column, 63.
    EXPECT_EQ(marker_state().x, 64);
    EXPECT_EQ(marker_state().y, 48);
    marker_set_point(30, 20);
    std::vector<std::uint32_t> before = window_pixels();
    // A result of 0 reports an unchanged point.
    EXPECT_EQ(marker_set_point(30, 20), 0);
    EXPECT_EQ(window_pixels(), before);
}

TEST_F(MarkerTest, HookPictureModeWithoutAPointDrawsNothingAndKeepsBlinking) {
    std::vector<std::uint32_t> before = window_pixels();
    long long start = plat_clock_ms();
    marker_start(3);
    for (long long ms : {500, 1000, 1500}) {
        plat_clock_set(start + ms);
        timer_run_due();
    }
    EXPECT_EQ(window_pixels(), before);
    EXPECT_GE(marker_state().timer, 0);
    EXPECT_FALSE(timer_slot(marker_state().timer).callback.empty()) << "the timer keeps running";
}

TEST_F(MarkerTest, HookPictureModeDrawsTheShownAndTheHiddenPicture) {
    // The pictures of mode 3 come from the program's resources, so these are loaded before the
    // marker starts.
    plat_set_program_folder(TESSARINE_SOURCE_DIR);
    dirs_folders = DirsFolders{};
    dirs_init();
    respack_load();
    itf_load(0);
    std::uint32_t plain = at(30, 20);
    long long start = plat_clock_ms();
    marker_start(3);
    marker_set_point(30, 20);
    EXPECT_EQ(at(30, 20), 0xFFD000u) << "the shown picture's centre";
    EXPECT_EQ(at(30 - 7, 20 - 7), plain) << "a transparent corner leaves the picture";
    plat_clock_set(start + 500);
    timer_run_due();
    EXPECT_EQ(marker_state().shown, 0);
    // In this mode the hidden phase has its own picture; the plain pixel does not come back.
    EXPECT_EQ(at(30, 20), 0x696969u) << "the hidden picture";
    marker_stop();
    // Clears the live pointer in each window record, so that none is carried out of this test.
    for (ItfWindow *w = itf_window_first(); w; w = w->next)
        w->live = nullptr;
}

// Empty on purpose: their addresses alone identify the other overlay's pair.
void other_before() {}
void other_after() {}

TEST_F(MarkerTest, StopFreesTheTimerAndLeavesTheHookStackAsItWas) {
    for (bool other_in_between : {false, true}) {
        SCOPED_TRACE(other_in_between);
        int depth = indiq_depth();
        DrawHooks hooks = indiq_draw_hooks();
        int live = timer_live_count();
        marker_start(1);
        marker_set_point(10, 10);
        // Kept before the stop, so the same slot can be examined once freed.
        int slot = marker_state().timer;
        ASSERT_GE(slot, 0);
        if (other_in_between) {
            // A later overlay now lies above the marker, so the stop cannot simply restore the
            // previous hooks.
            indiq_push();
            preview_draw_hooks = DrawHooks{other_before, other_after};
        }
        EXPECT_EQ(marker_stop(), 1);
        EXPECT_TRUE(timer_slot(slot).callback.empty()) << "the slot freed";
        EXPECT_EQ(timer_live_count(), live);
        if (other_in_between) {
            EXPECT_EQ(indiq_draw_hooks().before, other_before) << "the later overlay keeps its pair";
            indiq_pop();
        }
        // Both rounds must end at the starting depth, the second only after the other overlay is
        // popped.
        EXPECT_EQ(indiq_depth(), depth);
        EXPECT_EQ(indiq_draw_hooks().before, hooks.before);
        EXPECT_EQ(indiq_draw_hooks().after, hooks.after);
        EXPECT_EQ(marker_stop(), 0) << "not active";
    }
}

} // namespace
