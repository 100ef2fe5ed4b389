// The zoom tool and its snapshot file: the hit test, the region arithmetic of the three commands,
// the gestures on the preview window (a click inside, a Ctrl drag, corner drags past the window),
// the refusals of a region too small, the snapshot file's bytes and its failures (a write cut by
// a file size limit, a torn file, a preview of another size), the way back to the full view, and
// the hook stack with the blinking marker up.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_run.h"
#include "app/event_turn.h"
#include "app/status.h"
#include "app/tools_panels.h"
#include "core/msg.h"
#include "preview/marker.h"
#include "preview/picking.h"
#include "preview/preview_control.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "preview/zoom.h"
#include "render/camera.h"
#include "tests/preview/preview_fixture.h"

namespace fs = std::filesystem;

namespace {

bool same_region(const RenderRegion &a, const RenderRegion &b) {
    return a.width == b.width && a.x_offset == b.x_offset && a.y_offset == b.y_offset && a.height == b.height;
}

std::string region_text(const RenderRegion &r) {
    return std::to_string(r.width) + " x " + std::to_string(r.height) + " at " + std::to_string(r.x_offset) + ", " +
           std::to_string(r.y_offset);
}

class ZoomTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        camera.crop = 0;
        camera.region = RenderRegion{0, 0, 0, 0};
        preview_pixel_scale = 1;
        std::remove(app_snapshot_path().c_str());
        status_line_reset();
        current_tool = -1; // no tool's panel takes the preview's handlers over after a restart
    }
    void TearDown() override {
        set_ctrl(false);
        if (zoom_state().accept)
            zoom_tool_end();
        if (zoom_state().full_view_waiting)
            zoom_full_view();
        zoom_reset();
        camera.crop = 0;
        camera.region = RenderRegion{0, 0, 0, 0};
        preview_pixel_scale = 1;
        std::remove(app_snapshot_path().c_str());
        PreviewTest::TearDown();
    }
    // The preview at w x h and the pixel scale, refined.
    static void preview_of(int w, int h, int scale) {
        preview_pixel_scale = scale;
        build_scene();
        preview_at(w, h);
        settle_idle();
    }
    static void set_ctrl(bool down) {
        plat_inject_key(SDLK_LCTRL, down ? KMOD_LCTRL : 0, down);
        drain();
    }
    static PlatPoint screen(int x, int y) { return plat_client_to_screen(preview_window_record->handle, {x, y}); }
    static void turns(int n) {
        for (int i = 0; i < n; ++i)
            ctl_event_loop();
    }
    static void press(int x, int y) {
        PlatPoint p = screen(x, y);
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        turns(4);
    }
    static void move(int x, int y) {
        PlatPoint p = screen(x, y);
        plat_inject_pointer(p.x, p.y);
        turns(3);
    }
    static void release() {
        plat_inject_button(false);
        turns(3);
    }
    static std::vector<std::uint32_t> window_pixels() {
        int w = preview_width * preview_pixel_scale, h = preview_height * preview_pixel_scale;
        std::vector<std::uint32_t> out((std::size_t)(w * h));
        EXPECT_TRUE(plat_read_surface(preview_window_record->handle, PlatRect{0, 0, w, h}, out.data()));
        for (std::uint32_t &p : out)
            p &= 0xFFFFFF;
        return out;
    }
    static std::vector<unsigned char> file_bytes(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static std::string error_text(int n, const std::string &path) {
        char expected[512];
        std::snprintf(expected, sizeof expected, msg_text_error(n), path.c_str());
        return expected;
    }
    // A picture of its own in the Shade store: every pixel different in each channel.
    static std::uint32_t pattern(int x, int line) {
        return (std::uint32_t)((x * 3 + 1) & 0xFF) << 16 | (std::uint32_t)((line * 5 + 2) & 0xFF) << 8 |
               (std::uint32_t)((x + line * 7 + 3) & 0xFF);
    }
    static void fill_store(std::uint32_t (*f)(int, int)) {
        for (int line = 0; line < preview_height; ++line) {
            std::uint32_t *p = preview_store_pixels(line);
            for (int x = 0; x < preview_width; ++x)
                p[x] = f(x, line);
        }
    }
};

TEST(ZoomHitTest, EdgesCornersAndInsideOfAWideAndANarrowRectangle) {
    struct Rect {
        ZoomRect r;
        int margin; // the inner margin a (10 wide, 2 narrow)
    };
    const Rect rects[] = {{{20, 30, 120, 110}, 10}, {{10, 10, 50, 40}, 2}};
    for (const Rect &c : rects) {
        const ZoomRect &r = c.r;
        int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
        SCOPED_TRACE(r.right - r.left);
        struct Point {
            int x, y, hit;
        };
        const Point points[] = {
            {cx, cy, 170},           {r.left, cy, 169},          {r.right, cy, 166},
            {cx, r.top, 154},        {cx, r.bottom, 106},        {r.left, r.top, 153},
            {r.right, r.top, 150},   {r.left, r.bottom, 105},    {r.right, r.bottom, 102},
            // Just inside the inner margin counts as inside; just beyond it as the edge.
            {r.left + c.margin + 1, cy, 170}, {r.left + c.margin, cy, 169},
        };
        for (const Point &p : points)
            EXPECT_EQ(zoom_hit_test(r, p.x, p.y), p.hit) << p.x << ", " << p.y;
        const int nine[] = {170, 169, 166, 154, 106, 153, 150, 105, 102};
        for (const Point &far : {Point{r.left - 40, cy, 0}, Point{cx, r.bottom + 40, 0}, Point{-100, -100, 0}}) {
            int hit = zoom_hit_test(r, far.x, far.y);
            for (int type : nine)
                EXPECT_NE(hit, type) << far.x << ", " << far.y;
        }
    }
}

// Each row zooms from the region the row before left; the expected numbers are worked out by hand
// from the rectangle, the preview size and the scale.
TEST_F(ZoomTest, RegionArithmeticOfZoomInNestedZoomInAndChooseAgain) {
    struct Row {
        const char *what;
        int scale;
        bool rechoose; // accept on the snapshot (zoom out) instead of zooming in
        ZoomRect rect;
        RenderRegion expected; // width, x offset, y offset, height
    };
    const Row rows[] = {
        // Level 0, scale 1: the rectangle's pixels are the region.
        {"in at scale 1", 1, false, {5, 7, 42, 30}, {37, 5, 7, 23}},
        // A second level: fx = 37 / 64, fy = 23 / 48, each product rounded with + 0.5.
        {"nested in", 1, false, {16, 12, 48, 36}, {19, 14, 13, 12}},
        // Back on the full view: the saved (empty) region gives fx = 1; rounded down.
        {"choose again", 1, true, {5, 7, 42, 30}, {37, 5, 7, 23}},
    };
    preview_of(64, 48, 1);
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        if (row.rechoose)
            zoom_out();
        else
            zoom_tool_start();
        ASSERT_NE(zoom_state().accept, nullptr);
        zoom_set_rect(row.rect);
        zoom_state().accept();
        EXPECT_TRUE(same_region(camera.region, row.expected)) << region_text(camera.region);
        EXPECT_EQ(camera.crop, 1);
        EXPECT_EQ(zoom_state().accept, nullptr) << "the tool ended";
    }
    EXPECT_EQ(zoom_state().level, 1) << "choosing again starts from level 1";
}

TEST_F(ZoomTest, ScaleTwoRoundsZoomInToTheNearestAndChooseAgainDown) {
    preview_of(64, 48, 2);
    zoom_tool_start();
    zoom_set_rect(ZoomRect{5, 7, 42, 30});
    zoom_in();
    // 37 / 2 + 0.5, 23 / 2 + 0.5, 5 / 2 + 0.5, 7 / 2 + 0.5, each rounded down.
    EXPECT_TRUE(same_region(camera.region, RenderRegion{19, 3, 4, 12})) << region_text(camera.region);
    zoom_out();
    ASSERT_NE(zoom_state().accept, nullptr);
    zoom_set_rect(ZoomRect{5, 7, 42, 30});
    zoom_rechoose();
    EXPECT_TRUE(same_region(camera.region, RenderRegion{18, 2, 3, 11})) << region_text(camera.region);
}

// The rectangle zoom out draws for the current region: at its place on the full view, enlarged by
// powers of two around its top-left corner while a side is 4 pixels or less.
TEST_F(ZoomTest, ZoomOutRectangleOfDeepAndEmptyRegions) {
    preview_of(64, 48, 1);
    zoom_tool_start();
    zoom_in(); // level 1, the full view saved with its empty region
    struct Row {
        RenderRegion region;
        ZoomRect rect;
    };
    const Row rows[] = {
        {{20, 8, 6, 16}, {8, 6, 28, 22}},   // large enough: as it is
        {{4, 20, 10, 5}, {20, 10, 28, 20}},  // 4 wide: doubled once
        {{1, 60, 40, 1}, {60, 40, 68, 48}},  // 1 x 1: doubled three times
        {{0, 10, 10, 5}, {0, 0, 63, 47}},    // empty: the whole window, and no endless doubling
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(region_text(row.region));
        camera.region = row.region;
        ZoomRect r = zoom_out_rect();
        EXPECT_EQ(r.left, row.rect.left);
        EXPECT_EQ(r.top, row.rect.top);
        EXPECT_EQ(r.right, row.rect.right);
        EXPECT_EQ(r.bottom, row.rect.bottom);
    }
}

TEST_F(ZoomTest, AClickInsideZoomsAtOnce) {
    preview_of(64, 48, 1);
    zoom_tool_start();
    ASSERT_EQ(zoom_state().level, 0);
    press(32, 24);
    release();
    EXPECT_EQ(zoom_state().level, 1);
    EXPECT_TRUE(same_region(camera.region, RenderRegion{32, 16, 12, 24})) << region_text(camera.region);
    EXPECT_EQ(zoom_state().accept, nullptr);
    EXPECT_TRUE(preview_handlers_installed()) << "the preview's own handlers are back";
    EXPECT_EQ(zoom_state().dragging, 0) << "the release ended the capture";
}

TEST_F(ZoomTest, ACtrlDragInsideCentresTheRectangleOnThePointer) {
    preview_of(64, 48, 1);
    zoom_tool_start();
    set_ctrl(true);
    press(30, 20);
    move(40, 30);
    set_ctrl(false);
    move(41, 30); // Ctrl held at the press keeps moving the rectangle
    release();
    EXPECT_EQ(zoom_state().level, 0) << "no zoom yet";
    const ZoomRect &r = zoom_state().rect;
    EXPECT_EQ(r.left, 41 - 16);
    EXPECT_EQ(r.top, 30 - 12);
    EXPECT_EQ(r.right - r.left, 32);
    EXPECT_EQ(r.bottom - r.top, 24);
    EXPECT_EQ(zoom_state().drawn.left, r.left) << "drawn where it is";
}

TEST_F(ZoomTest, CornerDragsPastTheWindowStayInsideInTheAspectRatio) {
    preview_of(64, 48, 1);
    struct Row {
        const char *corner;
        int x, y;          // the press, on the corner of the middle half
        int to_x, to_y;    // beyond the window, on the screen (the preview sits 20 pixels from its right)
    };
    const Row rows[] = {
        {"bottom right", 48, 36, 79, 70},
        {"top left", 16, 12, -100, -40},
        {"top right", 48, 12, 79, -40},
        {"bottom left", 16, 36, -100, 70},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.corner);
        zoom_tool_start();
        press(row.x, row.y);
        move(row.to_x, row.to_y);
        release();
        ASSERT_NE(zoom_state().accept, nullptr) << "a corner drag keeps the tool";
        const ZoomRect &r = zoom_state().rect;
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, 63);
        EXPECT_LE(r.bottom, 47);
        EXPECT_GE(r.right - r.left, 40) << "it grew toward the window's edge";
        EXPECT_GE(r.right - r.left, 10);
        EXPECT_GE(r.bottom - r.top, 10);
        EXPECT_NEAR((double)(r.right - r.left) / (r.bottom - r.top), 64.0 / 48.0, 0.06);
        zoom_tool_end();
    }
}

TEST_F(ZoomTest, ARegionTooSmallIsRefusedAndTheToolStays) {
    preview_of(64, 48, 1);
    zoom_tool_start();
    zoom_in();
    ASSERT_EQ(zoom_state().level, 1);
    struct Row {
        const char *what;
        RenderRegion region;
    };
    const Row rows[] = {
        {"2 wide", {2, 10, 10, 20}},
        {"2 high", {20, 10, 10, 2}},
        // 4 wide: the middle half gives 32 x 4 / 64 + 0.5 = 2.5, a region of 2 pixels, and one of
        // 0 from a smaller rectangle, which the camera's crop would divide by.
        {"4 wide, next 2", {4, 10, 10, 20}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        camera.region = row.region;
        status_line_reset();
        zoom_tool_start();
        zoom_in();
        EXPECT_TRUE(same_region(camera.region, row.region));
        EXPECT_EQ(zoom_state().level, 1);
        EXPECT_NE(zoom_state().accept, nullptr) << "the tool stays";
        EXPECT_EQ(status_line().error_shows, 1);
        EXPECT_STREQ(status_shown.text, msg_text_b2(8));
        zoom_tool_end();
    }
}

TEST_F(ZoomTest, TheSnapshotFileHoldsTheStoreBottomLineFirstAndShowsWithoutTouchingIt) {
    preview_of(64, 48, 1);
    fill_store(pattern);
    ASSERT_EQ(zoom_snapshot_write(), 1);
    std::vector<unsigned char> bytes = file_bytes(app_snapshot_path());
    ASSERT_EQ(bytes.size(), 4u + 64 * 48 * 4);
    EXPECT_EQ(bytes[0], 0x01) << "line bytes 256, big-endian";
    EXPECT_EQ(bytes[1], 0x00);
    EXPECT_EQ(bytes[2], 0x00) << "48 lines, big-endian";
    EXPECT_EQ(bytes[3], 48);
    int wrong = 0;
    for (int line = 0; line < 48; ++line) {
        for (int x = 0; x < 64; ++x) {
            const unsigned char *b = &bytes[4 + ((std::size_t)line * 64 + x) * 4];
            std::uint32_t p = pattern(x, line);
            wrong += b[0] != (p & 0xFF) || b[1] != ((p >> 8) & 0xFF) || b[2] != (p >> 16) || b[3] != 0;
        }
    }
    EXPECT_EQ(wrong, 0) << "B, G, R, 0 from line 0 up";

    fill_store([](int, int) { return 0x123456u; });
    ASSERT_EQ(zoom_snapshot_show(), 1);
    std::vector<std::uint32_t> shown = window_pixels();
    wrong = 0;
    for (int line = 0; line < 48; ++line)
        for (int x = 0; x < 64; ++x)
            wrong += shown[(std::size_t)(47 - line) * 64 + x] != pattern(x, line);
    EXPECT_EQ(wrong, 0) << "the file's picture, line 0 at the bottom";
    EXPECT_EQ(preview_store_pixels(10)[10], 0x123456u) << "the store is left alone";
}

TEST_F(ZoomTest, APreviewResizedSinceTheZoomGivesError4AndNoTool) {
    preview_of(64, 48, 1);
    zoom_tool_start();
    zoom_in();
    ASSERT_TRUE(fs::exists(app_snapshot_path()));
    preview_at(96, 48);
    msg_buffer[0] = 0;
    zoom_out();
    EXPECT_STREQ(msg_buffer, msg_text_error(4));
    EXPECT_EQ(zoom_state().accept, nullptr) << "no rectangle tool";
    EXPECT_EQ(zoom_snapshot_shown, 0);
    EXPECT_EQ(preview_display_held, 0) << "the display released";
    EXPECT_EQ(zoom_state().level, 1) << "the zoom as it was";
}

TEST_F(ZoomTest, AWriteCutByAFileSizeLimitLeavesNoFileAndTheZoomGoesOn) {
    preview_of(64, 48, 1);
    std::string path = app_snapshot_path();
    rlimit kept{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &kept), 0);
    void (*kept_signal)(int) = signal(SIGXFSZ, SIG_IGN);
    rlimit small = kept;
    small.rlim_cur = 3000; // the snapshot needs 12292 bytes
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    msg_buffer[0] = 0;
    zoom_tool_start();
    zoom_in();
    std::string shown = msg_buffer;
    setrlimit(RLIMIT_FSIZE, &kept);
    signal(SIGXFSZ, kept_signal);
    EXPECT_EQ(shown, error_text(21, path));
    EXPECT_FALSE(fs::exists(path)) << "no partial file";
    EXPECT_EQ(zoom_state().level, 1) << "the zoom goes on without a snapshot";
    msg_buffer[0] = 0;
    zoom_out();
    EXPECT_EQ(std::string(msg_buffer), error_text(10, path));
    EXPECT_EQ(zoom_state().accept, nullptr);
}

TEST_F(ZoomTest, ATornSnapshotGivesError10AndShowsNothing) {
    preview_of(64, 48, 1);
    fill_store(pattern);
    ASSERT_EQ(zoom_snapshot_write(), 1);
    std::string path = app_snapshot_path();
    fs::resize_file(path, 4 + 64 * 4 * 20); // 20 of the 48 lines
    fill_store([](int, int) { return 0x0000FFu; });
    preview_redraw();
    std::vector<std::uint32_t> before = window_pixels();
    msg_buffer[0] = 0;
    EXPECT_EQ(zoom_snapshot_show(), 0);
    EXPECT_EQ(std::string(msg_buffer), error_text(10, path));
    EXPECT_EQ(window_pixels(), before) << "not a line of the torn file";
}

TEST_F(ZoomTest, FullViewRestoresTheSavedRegionAndRestartsOnce) {
    preview_of(64, 48, 1);
    camera.region = RenderRegion{0, 0, 0, 0};
    zoom_tool_start();
    zoom_in();
    zoom_tool_start();
    zoom_in();
    ASSERT_EQ(zoom_state().level, 2);
    struct Row {
        const char *how;
        bool back; // goes back to the full view
    };
    const Row rows[] = {{"Escape", false}, {"a click", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.how);
        RenderRegion zoomed = camera.region;
        long restarts = preview_action_counts.restarts;
        zoom_full_view_tool();
        EXPECT_EQ(preview_display_held, 1);
        if (row.back) {
            press(20, 20);
            release();
        } else {
            preview_key_callback()(preview_window_record, 27);
        }
        EXPECT_EQ(preview_display_held, 0);
        EXPECT_EQ(zoom_state().full_view_waiting, 0);
        EXPECT_TRUE(preview_handlers_installed());
        if (!row.back) {
            EXPECT_TRUE(same_region(camera.region, zoomed));
            EXPECT_EQ(preview_action_counts.restarts, restarts);
            continue;
        }
        EXPECT_EQ(zoom_state().level, 0);
        EXPECT_EQ(camera.crop, 0);
        EXPECT_TRUE(same_region(camera.region, RenderRegion{0, 0, 0, 0})) << region_text(camera.region);
        EXPECT_EQ(preview_action_counts.restarts, restarts + 1);
    }
}

// Full view asked while the zoom-out rectangle waits: the rectangle leaves, with its hooks, and the
// click goes back to the full view instead of choosing the rectangle again.
TEST_F(ZoomTest, AZoomCommandWhileAnotherWaitsTakesItsPlace) {
    preview_of(64, 48, 1);
    int depth = indiq_depth();
    zoom_tool_start();
    zoom_in();
    zoom_out();
    ASSERT_EQ(zoom_state().accept, zoom_rechoose);
    zoom_full_view_tool();
    EXPECT_EQ(zoom_state().accept, nullptr);
    EXPECT_EQ(zoom_snapshot_shown, 0);
    EXPECT_EQ(indiq_depth(), depth);
    press(32, 24);
    release();
    EXPECT_EQ(zoom_state().level, 0);
    EXPECT_EQ(camera.crop, 0);
    zoom_tool_start();
    zoom_tool_start(); // twice: one rectangle, one entry on the hook stack
    EXPECT_EQ(indiq_depth(), depth + 1);
}

TEST_F(ZoomTest, ResetAtLevel0ChangesNothing) {
    camera.crop = 1;
    camera.region = RenderRegion{10, 1, 2, 20};
    zoom_reset();
    EXPECT_EQ(camera.crop, 1);
    EXPECT_TRUE(same_region(camera.region, RenderRegion{10, 1, 2, 20}));
    EXPECT_EQ(zoom_state().level, 0);
}

void other_before() {}
void other_after() {}

// The marker started before the tool, and after it: either way the tool's end leaves the marker's
// hooks current and the stack as deep as the marker alone makes it.
TEST_F(ZoomTest, TheToolEndedWithTheMarkerUpLeavesTheHookStackAsItWas) {
    preview_of(64, 48, 1);
    indiq_push();
    preview_draw_hooks = DrawHooks{other_before, other_after};
    for (bool marker_first : {true, false}) {
        SCOPED_TRACE(marker_first ? "marker first" : "tool first");
        int depth = indiq_depth();
        if (marker_first)
            marker_start(1);
        zoom_tool_start();
        if (!marker_first)
            marker_start(1);
        DrawHooks marker_hooks = marker_first ? DrawHooks{} : indiq_draw_hooks();
        zoom_tool_end();
        EXPECT_EQ(indiq_depth(), depth + 1) << "the marker's entry only";
        if (!marker_first) {
            EXPECT_EQ(indiq_draw_hooks().before, marker_hooks.before);
        }
        EXPECT_EQ(marker_stop(), 1);
        EXPECT_EQ(indiq_depth(), depth);
        EXPECT_EQ(indiq_draw_hooks().before, other_before);
        EXPECT_EQ(indiq_draw_hooks().after, other_after);
    }
    indiq_pop();
}

// A line refined while the rectangle is up is blitted between the hooks: the rectangle stays.
TEST_F(ZoomTest, TheRectangleSurvivesALineBlitAndLeavesWithTheTool) {
    preview_of(64, 48, 1);
    preview_redraw();
    std::vector<std::uint32_t> plain = window_pixels();
    zoom_tool_start();
    std::vector<std::uint32_t> with_rect = window_pixels();
    EXPECT_NE(with_rect, plain);
    EXPECT_NE(with_rect[(std::size_t)12 * 64 + 30], plain[(std::size_t)12 * 64 + 30]) << "the top side, inverted";
    for (int line = 0; line < 48; ++line)
        preview_show_stored_line(line);
    EXPECT_EQ(window_pixels(), with_rect);
    zoom_tool_end();
    EXPECT_EQ(window_pixels(), plain);
}

} // namespace
