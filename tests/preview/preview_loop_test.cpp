// The preview's main loop on the fixture scene: which pixels a pass shades for the marks in the
// planes, passes and idling, timers that mark, suspend, hold the display, free the Shade store or
// release memory in the middle of a pass, the rebuild plane, and when event turns come.
#include <bit>
#include <functional>

#include "app/app.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "materials/material.h"
#include "platform/clock.h"
#include "core/threads.h"
#include "preview/preview_draw.h"
#include "preview/preview_loop.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_size.h"
#include "preview/preview_store.h"
#include "preview/samples.h"
#include "render/backdrop_lookup.h"
#include "render/camera.h"
#include "render/shade_context.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Written over the whole store before a test, so that any other value means a pixel was shaded. A
// pixel that came out in exactly this colour would go uncounted.
constexpr std::uint32_t sentinel = 0x010203;

// Timers that run a test's function: each slot keeps its own.
std::function<void()> timer_actions[TIMER_SLOTS];
// The timer table takes a plain function without arguments, so a lambda with captures can't be
// handed over. One instance per slot finds its action by the number N instead.
template <int N> void run_timer_action() {
    if (timer_actions[N])
        timer_actions[N]();
}
constexpr void (*timer_entries[])() = {run_timer_action<0>, run_timer_action<1>, run_timer_action<2>,
                                       run_timer_action<3>};
// The slot n must be 0 to 3. A second call with the same n replaces the action, even if the
// earlier timer is still waiting, so timers that overlap need slots of their own.
int after(int tenths, int n, std::function<void()> action) {
    timer_actions[n] = std::move(action);
    return timer_start(callback_plain(timer_entries[n]), tenths, 1);
}

// The loop's turns word by word and line by line are those of one shading worker: with several,
// whole lines go to the pool in bands between turns (the threads test compares their pictures).
class LoopTest : public PreviewTest {
  protected:
    void SetUp() override {
        // The variable is set before the old pool is released, so that the next pool is made with
        // one worker. TearDown removes it in the same order.
        setenv("TESSARINE_WORKERS", "1", 1);
        Quenor::outils::shading_pool_release();
        PreviewTest::SetUp();
        for (auto &a : timer_actions)
            a = nullptr;
    }
    void TearDown() override {
        // The actions hold references to locals of the test body, which are gone by now; none may
        // run during the teardown.
        for (auto &a : timer_actions)
            a = nullptr;
        PreviewTest::TearDown();
        unsetenv("TESSARINE_WORKERS");
        Quenor::outils::shading_pool_release();
    }
    // The fixture scene at 320 x 240 with the oracle's samples, refined once, then A clean, the
    // store's pixels the sentinel and the counters zero.
    void scene_refined(bool with_scene = true) {
        if (with_scene)
            build_scene();
        // The scene comes first, so that the reset in preview_at already finds its faces. The cast
        // samples then go in before the first refinement shades from them.
        preview_at(320, 240);
        if (with_scene)
            fixture_cast_samples(320, 240);
        preview_refine_until_idle();
        for (int line = 0; line < preview_height; ++line) {
            std::uint32_t *pixels = preview_store_pixels(line);
            for (int x = 0; x < preview_width; ++x)
                pixels[x] = sentinel;
        }
        // Zeroed after the refinement, so the counters show only what the test itself causes. The
        // modified flag is lowered for the same reason: a pass that shades raises it again.
        preview_stats_reset();
        if (scene_root)
            scene_root->modified = 0;
    }
    static int shaded_count() {
        int n = 0;
        for (std::uint32_t p : store_picture())
            n += p != sentinel;
        return n;
    }
    static bool shaded(int x, int line) { return preview_store_pixels(line)[x] != sentinel; }
};

TEST_F(LoopTest, AMaskShadesExactlyItsPixelsInOnePass) {
    scene_refined();
    std::vector<std::uint32_t> mask((std::size_t)preview_geometry.plane_words, 0);
    int marked = 0;
    for (int i = 0; i < 37; ++i) {
        int x = (i * 53) % preview_width, line = (i * 29) % preview_height;
        mask[(std::size_t)(line * (preview_width / 32) + x / 32)] |= 1u << (x % 32);
    }
    for (std::uint32_t w : mask)
        marked += std::popcount(w);
    ASSERT_EQ(marked, 37);
    preview_invalidate_mask(mask.data());
    EXPECT_EQ(preview_refresh_requested, 1);
    preview_refine_until_idle();
    EXPECT_EQ(preview_stats.pixels_shaded, 37);
    EXPECT_EQ(shaded_count(), 37);
    for (int i = 0; i < 37; ++i)
        EXPECT_TRUE(shaded((i * 53) % preview_width, (i * 29) % preview_height)) << i;
    EXPECT_EQ(preview_stats.passes, 1);
    EXPECT_EQ(preview_refresh_requested, 0);
    EXPECT_EQ(preview_plane_count(preview_planes.recompute), 0);
    EXPECT_EQ(scene_root->modified, 1);
    // Idle now: a further call returns without a pass.
    preview_refine_until_idle();
    EXPECT_EQ(preview_stats.passes, 1);
}

TEST_F(LoopTest, TimersMarkingLinesPassedAndAhead) {
    struct Case {
        const char *what;
        int line; // the line the timer marks
        long passes;
    };
    const Case cases[] = {{"a line already passed", 239, 2}, {"a line still ahead", 0, 1}};
    scene_refined();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        preview_stats_reset();
        // The clock now moves on by itself during the pass, so the timer comes due in the middle
        // of it. It is stopped again before the checks.
        plat_clock_set_auto_step(1);
        int line_at_timer = -1;
        after(1, 0, [&] {
            line_at_timer = preview_current_line;
            plane_set(preview_planes.recompute, 100, c.line);
            preview_refresh_requested = 1;
        });
        // This mark gives the pass a pixel of its own; with the one from the timer, two pixels are
        // shaded in either case.
        plane_set(preview_planes.recompute, 7, 120);
        preview_refresh_requested = 1;
        preview_refine_until_idle();
        plat_clock_set_auto_step(0);
        // The case means something only if the timer ran below the top line and above the last
        // one.
        ASSERT_GT(line_at_timer, 0);
        ASSERT_LT(line_at_timer, 239);
        EXPECT_EQ(preview_stats.passes, c.passes);
        EXPECT_EQ(preview_stats.pixels_shaded, 2);
        EXPECT_TRUE(shaded(100, c.line));
        EXPECT_TRUE(shaded(7, 120));
        EXPECT_EQ(preview_plane_count(preview_planes.recompute), 0);
    }
}

// Planes B (rebuild) and C (dependency) say how a pixel is to be shaded, and A (recompute) says
// that it is. The first pass has no A bit, so it shades nothing and both marks survive. The second
// has A on both pixels and uses the marks up.
TEST_F(LoopTest, RebuildAndDependencyBitsWaitForTheirRecomputeBit) {
    scene_refined();
    PreviewSample *sample = preview_sample_of_pixel(160, 120);
    ASSERT_NE(sample, nullptr);
    plane_set(preview_planes.rebuild, 160, 120);
    plane_set(preview_planes.dependency, 161, 120);
    preview_refresh_requested = 1;
    preview_refine_until_idle();
    EXPECT_EQ(preview_stats.pixels_shaded, 0) << "B and C alone";
    EXPECT_TRUE(plane_get(preview_planes.rebuild, 160, 120));
    EXPECT_TRUE(plane_get(preview_planes.dependency, 161, 120));
    long records = preview_stats.dependency_records;
    plane_set(preview_planes.recompute, 160, 120);
    plane_set(preview_planes.recompute, 161, 120);
    preview_refresh_requested = 1;
    preview_refine_until_idle();
    EXPECT_EQ(preview_stats.pixels_shaded, 2);
    EXPECT_FALSE(plane_get(preview_planes.rebuild, 160, 120));
    EXPECT_FALSE(plane_get(preview_planes.dependency, 161, 120));
    // Only pixel 161 carried a C bit, so two shaded pixels add one record.
    EXPECT_EQ(preview_stats.dependency_records, records + 1);
}

// A sample whose point was moved off its face: the B bit brings it back onto the face's plane
// and asks for both secondary rays again.
TEST_F(LoopTest, ARebuiltSampleLiesOnItsFaceAgain) {
    scene_refined();
    PreviewSample *sample = preview_sample_of_pixel(200, 100);
    ASSERT_NE(sample, nullptr);
    const float kept[3] = {sample->point[0], sample->point[1], sample->point[2]};
    sample->point[0] += 40, sample->point[1] -= 25;
    // Emptied so that the bits 0x30 found at the end can only come from the rebuild.
    sample->flags = 0;
    plane_set(preview_planes.rebuild, 200, 100);
    plane_set(preview_planes.recompute, 200, 100);
    preview_refresh_requested = 1;
    preview_refine_until_idle();
    // Looked up again through the pixel's head rather than trusting the pointer from before the
    // pass.
    sample = preview_sample_of_pixel(200, 100);
    PagedCursor cursor;
    const auto *face =
        reinterpret_cast<const SceneFace *>(paged_cursor_set_ref(&cursor, &scene_root->faces, sample->face).address);
    ASSERT_NE(face, nullptr);
    double on_plane = 0;
    // A point lies on the face when its dot product with the normal equals the face's plane value.
    // That alone would accept a point that slid along the face, so the kept position is compared
    // too.
    for (int k = 0; k < 3; ++k)
        on_plane += face->normal[k] * sample->point[k];
    EXPECT_NEAR(on_plane, face->plane, 1e-2);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(sample->point[k], kept[k], 1e-2) << k;
    EXPECT_EQ(sample->flags & 0x30, 0x30);
}

TEST_F(LoopTest, ARequestWhileIdleWithNothingMarkedRunsOneEmptyPass) {
    scene_refined();
    preview_refresh_requested = 1;
    preview_refine_until_idle();
    EXPECT_EQ(preview_stats.passes, 1);
    EXPECT_EQ(preview_stats.pixels_shaded, 0);
    // 320 pixels are 10 words a line, so the empty pass steps over all 2400 words.
    EXPECT_EQ(preview_stats.clean_words, 240 * 10);
    EXPECT_EQ(preview_refresh_requested, 0);
}

// The first timer raises the flag in the middle of a line, and the second, started from within the
// first, lowers it later. Both note the line and the counters, so the test can tell how far
// shading went in between.
TEST_F(LoopTest, ASuspensionMidLineFinishesTheLineThenOnlyTurns) {
    for (int *flag : {&preview_suspended, &preview_editor_view}) {
        SCOPED_TRACE(flag == &preview_suspended ? "suspended" : "editor view");
        scene_refined();
        // With every pixel marked, each finished line adds exactly 320 to the count, which makes
        // the line arithmetic below possible.
        preview_invalidate_all();
        plat_clock_set_auto_step(1);
        int raised_line = -1;
        long turns_at_raise = 0, shaded_at_lower = -1, turns_at_lower = 0;
        int lowered_line = -1;
        after(1, 0, [&] {
            raised_line = preview_current_line;
            turns_at_raise = preview_stats.event_turns;
            *flag = 1;
            // Slot 1, because the action in slot 0 is still running and must not be replaced under
            // itself.
            after(5, 1, [&] {
                lowered_line = preview_current_line;
                shaded_at_lower = preview_stats.pixels_shaded;
                turns_at_lower = preview_stats.event_turns;
                *flag = 0;
            });
        });
        preview_refine_until_idle();
        plat_clock_set_auto_step(0);
        ASSERT_GT(raised_line, 0);
        EXPECT_EQ(lowered_line, raised_line - 1) << "the next line comes after the suspension";
        EXPECT_EQ(shaded_at_lower, (long)(240 - raised_line) * 320) << "the line under way was finished";
        // Event turns must go on during the suspension, or the timer that lowers the flag would
        // never run.
        EXPECT_GT(turns_at_lower - turns_at_raise, 1);
        EXPECT_EQ(preview_stats.pixels_shaded, 240 * 320);
        // Starts the second flag from an empty scene, since scene_refined would otherwise add the
        // same faces again. The base versions are called, so the one-worker setting stays.
        PreviewTest::TearDown();
        PreviewTest::SetUp();
    }
}

TEST_F(LoopTest, AHeldDisplayRefinesTheStoreOnly) {
    scene_refined();
    PlatWindow window = preview_window_record->handle;
    std::vector<std::uint32_t> before(320 * 240), after_pass(320 * 240);
    // The window is read before the pass and after it. Equal pictures together with a fully shaded
    // store show that only the display was held back.
    ASSERT_TRUE(plat_read_surface(window, {0, 0, 320, 240}, before.data()));
    preview_display_held = 1;
    preview_invalidate_all();
    preview_refine_until_idle();
    ASSERT_TRUE(plat_read_surface(window, {0, 0, 320, 240}, after_pass.data()));
    EXPECT_EQ(after_pass, before) << "no line and no tick mark shown";
    EXPECT_EQ(shaded_count(), 320 * 240);
    EXPECT_EQ(preview_stats.lines_shown, 0);
    preview_display_held = 0;
    // The held lines are not caught up by themselves here: this call brings the store's picture to
    // the window.
    preview_redraw();
    for (int line : {0, 100, 239}) {
        const std::uint32_t *pixels = preview_store_pixels(line);
        for (int x : {0, 5, 160, 319})
            EXPECT_EQ(plat_get_pixel(window, x, 239 - line) & 0xFFFFFF, pixels[x]) << x << "," << line;
    }
}

// While a line is refined its row carries the tick marks: three white pixels from the left edge
// and three black ones leftwards from the last column; the shown line covers them.
TEST_F(LoopTest, TheLineUnderWayCarriesTickMarks) {
    scene_refined();
    PlatWindow window = preview_window_record->handle;
    preview_invalidate_all();
    plat_clock_set_auto_step(1);
    int row = -1;
    std::uint32_t seen[8] = {};
    after(1, 0, [&] {
        // The timer reads the window in the middle of the line, while the marks are still there.
        // The line number is turned into a window row, 239 - line.
        row = preview_height - 1 - preview_current_line;
        // Both ends with one pixel beyond the marks: column 3 must not be white and column 316 not
        // black, so the marks are no longer than three pixels.
        const int xs[8] = {0, 1, 2, 3, 316, 317, 318, 319};
        for (int i = 0; i < 8; ++i)
            seen[i] = plat_get_pixel(window, xs[i], row) & 0xFFFFFF;
    });
    preview_refine_until_idle();
    plat_clock_set_auto_step(0);
    ASSERT_GE(row, 0);
    EXPECT_EQ(seen[0], 0xFFFFFFu);
    EXPECT_EQ(seen[2], 0xFFFFFFu);
    EXPECT_NE(seen[3], 0xFFFFFFu) << "three pixels";
    EXPECT_NE(seen[4], 0u) << "three pixels";
    EXPECT_EQ(seen[5], 0u);
    EXPECT_EQ(seen[7], 0u);
    EXPECT_EQ(plat_get_pixel(window, 0, row) & 0xFFFFFF, preview_store_pixels(239 - row)[0]);
}

TEST_F(LoopTest, AnEmptySceneIsTheBackground) {
    scene_refined(false);
    preview_invalidate_all();
    preview_refine_until_idle();
    EXPECT_EQ(preview_stats.passes, 1);
    EXPECT_EQ(preview_stats.background_pixels, 320 * 240);
    EXPECT_EQ(preview_plane_count(preview_planes.recompute), 0);
    // Nothing was cast or projected, so all 76800 background bits are still set.
    EXPECT_EQ(preview_plane_count(preview_background_mask), 320 * 240) << "no mask changed";
    for (int line : {0, 77, 239}) {
        for (int x : {0, 31, 32, 319}) {
            ShadeContext context{};
            camera_primary_ray(x, line, context.direction);
            context.pixel_x = x, context.pixel_y = line;
            backdrop_pixel_colour(&context);
            // Packs the three components as the store keeps them, red in bits 16 to 23: (90, 100,
            // 110) becomes 0x5A646E.
            std::uint32_t expected = (std::uint32_t)context.colour[0] << 16 | (std::uint32_t)context.colour[1] << 8 |
                                     (std::uint32_t)context.colour[2];
            EXPECT_EQ(preview_store_pixels(line)[x], expected) << x << "," << line;
        }
    }
}

// Lines finished before the replacement lose their picture but not their clean A bits, so they
// aren't shaded again. This is why the count stays at one shading per pixel although part of the
// new store is never filled.
TEST_F(LoopTest, TheStoreReplacedWhileALineIsLockedRestartsAtTheTop) {
    scene_refined();
    preview_invalidate_all();
    plat_clock_set_auto_step(1);
    int line_at_timer = -1;
    long shaded_at_timer = 0;
    after(1, 0, [&] {
        line_at_timer = preview_current_line;
        shaded_at_timer = preview_stats.pixels_shaded;
        screen_buffer_geometry_update(); // frees and re-creates the store; A stays
    });
    preview_refine_until_idle();
    plat_clock_set_auto_step(0);
    ASSERT_GT(line_at_timer, 0);
    EXPECT_GT(shaded_at_timer, 0);
    // The pass went on from the top in the new store: the lines done before are clean and stay
    // grey there, the rest was shaded once, and nothing was lost or shaded twice.
    EXPECT_EQ(preview_plane_count(preview_planes.recompute), 0);
    EXPECT_EQ(preview_stats.pixels_shaded, 240 * 320);
    // The top right pixel was shaded into the old store; the new one still shows its initial grey.
    EXPECT_EQ(preview_store_pixels(239)[319], 0xCCCCCCu);
    EXPECT_NE(preview_store_pixels(line_at_timer - 1)[0], 0xCCCCCCu);
    EXPECT_NE(preview_store_pixels(0)[0], 0xCCCCCCu);
}

TEST_F(LoopTest, EventTurnsComeBetweenWordsAfterAHundredMilliseconds) {
    scene_refined();
    preview_invalidate_all();
    plat_clock_set_auto_step(3);
    std::vector<std::int64_t> times;
    std::vector<int> columns;
    // Declared as a std::function so that the lambda can refer to itself: each run notes time and
    // column, then starts the timer anew. With no delay it comes due at once, so the gaps measured
    // are those between the loop's event turns.
    std::function<void()> again = [&] {
        times.push_back(plat_clock_ms());
        columns.push_back(preview_current_column);
        after(0, 0, again);
    };
    after(0, 0, again);
    preview_refine_until_idle();
    plat_clock_set_auto_step(0);
    // The last restart is still waiting and refers to the locals of this test, so it must go
    // before they do.
    timer_table_clear();
    ASSERT_GT(times.size(), 5u);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GT(times[i] - times[i - 1], 100) << i;
    for (int column : columns)
        EXPECT_EQ(column % 32, 0) << "between words";
    EXPECT_GT(preview_stats.max_turn_gap_ms, 100);
}

// The timer takes planes and heads away from under a running pass. The loop must notice this after
// the turn and return without touching them, so the count stays where the timer saw it.
TEST_F(LoopTest, ReleasedMemoryStopsThePassUntilTheNextRestart) {
    scene_refined();
    preview_invalidate_all();
    plat_clock_set_auto_step(1);
    long shaded_at_timer = -1;
    after(1, 0, [&] {
        shaded_at_timer = preview_stats.pixels_shaded;
        app_release_memory();
    });
    preview_refine_until_idle();
    plat_clock_set_auto_step(0);
    ASSERT_GT(shaded_at_timer, 0);
    EXPECT_EQ(preview_stats.pixels_shaded, shaded_at_timer);
    EXPECT_EQ(preview_planes.recompute, nullptr);
    EXPECT_EQ(scene_root->pixel_heads, nullptr);
    screen_buffer_geometry_update(); // the line buffer comes back with the geometry
    // Makes the planes and heads again and marks every pixel. The samples are cast after it, since
    // fixture_cast_samples writes into those heads.
    preview_reset_all();
    fixture_cast_samples(320, 240);
    preview_stats_reset();
    preview_refine_until_idle();
    EXPECT_EQ(preview_stats.pixels_shaded, 240 * 320);
}

} // namespace
