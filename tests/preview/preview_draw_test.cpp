// Drawing the preview: the hook stack with overlays that stop in either order and its two fatal
// ends, the hooks around line blits (no before hook in panel 70), the rows lines land on at both
// pixel scales, the redraw from the store, and the window coordinates of a preview pixel.
#include <fstream>
#include <sstream>
#include <string>

#include "app/tools_panels.h"
#include "core/errors.h"
#include "materials/material_panels.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_store.h"
#include "tests/preview/preview_fixture.h"

namespace {

std::string hook_calls;
void zoom_before() { hook_calls += "zb "; }
void zoom_after() { hook_calls += "za "; }
void marker_before() { hook_calls += "mb "; }
void marker_after() { hook_calls += "ma "; }
void third_before() { hook_calls += "tb "; }
void third_after() { hook_calls += "ta "; }
constexpr DrawHooks zoom{zoom_before, zoom_after}, marker{marker_before, marker_after},
    third{third_before, third_after};

bool same(DrawHooks a, DrawHooks b) { return a.before == b.before && a.after == b.after; }

// An overlay starts: save the current pair, install its own.
void start(DrawHooks pair) {
    indiq_push();
    preview_draw_hooks = pair;
}

using DrawTest = PreviewTest;

TEST_F(DrawTest, OverlaysMayStopInEitherOrder) {
    struct Case {
        const char *what;
        std::vector<DrawHooks> starts; // in order
        std::vector<DrawHooks> stops;  // in order
        std::vector<DrawHooks> current_after_each_stop;
    };
    const DrawHooks none{};
    const Case cases[] = {
        {"reverse order", {zoom, marker}, {marker, zoom}, {zoom, none}},
        {"the earlier one first", {zoom, marker}, {zoom, marker}, {marker, none}},
        {"three, the middle first", {zoom, marker, third}, {marker, third, zoom}, {third, zoom, none}},
        {"three, the first first", {zoom, marker, third}, {zoom, marker, third}, {third, third, none}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        preview_hooks_clear();
        preview_draw_hooks = {};
        for (DrawHooks p : c.starts)
            start(p);
        for (std::size_t i = 0; i < c.stops.size(); ++i) {
            indiq_remove(c.stops[i]);
            EXPECT_TRUE(same(indiq_draw_hooks(), c.current_after_each_stop[i])) << i;
        }
        EXPECT_EQ(indiq_depth(), 0) << "nothing left behind";
    }
    // The ten-episode leak of out-of-order stops is gone: many episodes keep the depth at 0.
    for (int i = 0; i < 30; ++i) {
        start(zoom);
        start(marker);
        indiq_remove(zoom);
        indiq_remove(marker);
    }
    EXPECT_EQ(indiq_depth(), 0);
    EXPECT_TRUE(same(indiq_draw_hooks(), {}));
    // The drag pair is saved and restored with the draw pair.
    preview_drag_hooks = third;
    indiq_push();
    preview_drag_hooks = {};
    indiq_pop();
    EXPECT_TRUE(same(preview_drag_hooks, third));
    preview_drag_hooks = {};
    // Clearing empties the stack and keeps the current pair.
    start(zoom);
    preview_hooks_clear();
    EXPECT_EQ(indiq_depth(), 0);
    EXPECT_TRUE(same(indiq_draw_hooks(), zoom));
    preview_draw_hooks = {};
}

std::string log_text() {
    std::ifstream in(error_log_path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(DrawTest, ImbalanceEndsTheProgramWithItsText) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char *text;
        void (*run)();
    };
    const Case cases[] = {
        {"indiq push overflow\n", [] {
             preview_hooks_clear();
             for (int i = 0; i <= indiq_depth_max; ++i)
                 indiq_push();
             std::exit(3);
         }},
        {"indiq pop overflow\n", [] {
             preview_hooks_clear();
             indiq_pop();
             std::exit(3);
         }},
    };
    for (const Case &c : cases) {
        std::remove(error_log_path());
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "");
        EXPECT_NE(log_text().find(c.text), std::string::npos) << c.text;
    }
    std::remove(error_log_path());
    // Ten saved entries are allowed.
    preview_hooks_clear();
    for (int i = 0; i < indiq_depth_max; ++i)
        indiq_push();
    EXPECT_EQ(indiq_depth(), indiq_depth_max);
    preview_hooks_clear();
}

TEST_F(DrawTest, LinesLandOnTheirRowsBetweenTheHooks) {
    preview_at(64, 16);
    PlatWindow window = preview_window_record->handle;
    std::vector<std::uint32_t> pixels(64);
    for (int x = 0; x < 64; ++x)
        pixels[(std::size_t)x] = 0x100000u * (std::uint32_t)(x % 8) + 0x55u;
    preview_draw_hooks = marker;
    struct Case {
        int panel;
        const char *calls;
    };
    for (Case c : {Case{0, "mb ma "}, Case{70, "ma "}}) {
        hook_calls.clear();
        current_panel_id = c.panel;
        preview_show_line(3, pixels.data());
        EXPECT_EQ(hook_calls, c.calls) << c.panel;
    }
    current_panel_id = 0;
    preview_draw_hooks = {};
    for (int x : {0, 7, 63})
        EXPECT_EQ(plat_get_pixel(window, x, 15 - 3) & 0xFFFFFF, pixels[(std::size_t)x]) << x;
    EXPECT_NE(plat_get_pixel(window, 0, 15 - 4) & 0xFFFFFF, pixels[0]) << "only that row";

    // At scale 2 a preview pixel is a 2 x 2 block at (2x, 2 (H - 1 - L)).
    preview_pixel_scale = 2;
    preview_window_open(64, 16, 0);
    window = preview_window_record->handle;
    preview_show_line(3, pixels.data());
    for (int x : {1, 7}) {
        for (int dy : {0, 1}) {
            for (int dx : {0, 1})
                EXPECT_EQ(plat_get_pixel(window, 2 * x + dx, 2 * 12 + dy) & 0xFFFFFF, pixels[(std::size_t)x]);
        }
    }
    int wx = 5, wy = 3;
    preview_to_window_xy(&wx, &wy);
    EXPECT_EQ(wx, 10);
    EXPECT_EQ(wy, 24);
    preview_to_window_xy(nullptr, nullptr);
    preview_pixel_scale = 1;
    wx = 5, wy = 3;
    preview_to_window_xy(&wx, nullptr);
    EXPECT_EQ(wx, 5);
    preview_to_window_xy(nullptr, &wy);
    EXPECT_EQ(wy, 12);
}

TEST_F(DrawTest, TheRedrawShowsTheStoreAndThePickedFaces) {
    preview_at(64, 16);
    for (int line = 0; line < 16; ++line) {
        std::uint32_t *pixels = preview_store_pixels(line);
        for (int x = 0; x < 64; ++x)
            pixels[x] = (std::uint32_t)(line * 0x0F0000 + x * 3);
    }
    preview_draw_hooks = zoom;
    hook_calls.clear();
    long picks = facepick_redraw_calls;
    current_panel_id = 7;
    preview_window_draw(preview_window_record); // the window's draw callback
    current_panel_id = 0;
    preview_draw_hooks = {};
    EXPECT_EQ(hook_calls, "zb za ");
    EXPECT_EQ(facepick_redraw_calls, picks + 1);
    PlatWindow window = preview_window_record->handle;
    for (int line : {0, 9, 15}) {
        for (int x : {0, 33, 63})
            EXPECT_EQ(plat_get_pixel(window, x, 15 - line) & 0xFFFFFF, preview_store_pixels(line)[x]);
    }
    // Without a store the window is grey.
    preview_store_free();
    preview_window_draw(preview_window_record);
    EXPECT_EQ(plat_get_pixel(window, 10, 10) & 0xFFFFFF, 0xCCCCCCu);
}

} // namespace
