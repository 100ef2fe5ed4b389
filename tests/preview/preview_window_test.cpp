// Tests of the preview window: placement, the scale toggle, the title, the draw precedence, the
// projection to preview pixels, the rectangle marker, the clipboard copy and the key hooks.
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <string>

#include "app/app.h"
#include "app/itf_reader.h"
#include "app/respack.h"
#include "core/dirs.h"
#include "platform/files.h"
#include "app/controls.h"
#include "app/expert_menus.h"
#include "app/shell_services.h"
#include "app/text_edit.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "editors/cameras.h"
#include "library/browser.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/message_box.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "render/camera.h"
#include "scene/scene_document.h"
#include "tests/preview/preview_fixture.h"

namespace {

// Each case starts a display of its own size, since both ways of placing work from the desktop. A
// case with from_x -1 asks for the default place itself; the others set a position first and let
// the clamp correct it.
TEST(PreviewPlacement, DefaultPlaceAndClampOnTheDesktop) {
    struct Case {
        const char *what;
        int screen_w, screen_h, scale;
        int from_x, from_y; // 0, 0: place by default; -1: no clamp, the default place itself
        int w, h, x, y;
    };
    // Widths and heights are picture pixels, so scale 2 doubles them on the desktop, and 20 pixels
    // stay free at the right and bottom. In the third case 350 lines take 700, and 768 - 700 - 20
    // = 48 replaces the usual 50. In the fifth 600 - 576 - 20 = 4 would be too high, so the
    // minimum of 30 wins.
    const Case cases[] = {
        {"1024 x 768 at 1", 1024, 768, 1, -1, -1, 320, 240, 1024 - 320 - 20, 50},
        {"1024 x 768 at 2", 1024, 768, 2, -1, -1, 320, 240, 1024 - 640 - 20, 50},
        {"1024 x 768 at 2, too tall", 1024, 768, 2, -1, -1, 320, 350, 1024 - 640 - 20, 768 - 700 - 20},
        {"800 x 600 at 1", 800, 600, 1, -1, -1, 320, 240, 800 - 320 - 20, 50},
        {"800 x 600 at 2: at least 30 from the top", 800, 600, 2, -1, -1, 320, 288, 800 - 640 - 20, 30},
        {"right edge", 1024, 768, 1, 900, 100, 320, 240, 1024 - 320 - 20, 100},
        {"left minimum 5", 1024, 768, 1, 1, 100, 320, 240, 5, 100},
        {"bottom", 1024, 768, 1, 100, 700, 320, 240, 100, 768 - 240 - 20},
        {"(0, 0) is not placed", 1024, 768, 1, 0, 0, 320, 240, 1024 - 320 - 20, 50},
        {"y is kept above the bottom only", 1024, 768, 1, 100, 2, 320, 240, 100, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PlatDisplayConfig config;
        config.width = c.screen_w, config.height = c.screen_h;
        ASSERT_TRUE(plat_display_init(config));
        preview_pixel_scale = c.scale;
        if (c.from_x == -1) {
            preview_place_default(c.w, c.h);
        } else {
            preview_set_position(c.from_x, c.from_y);
            preview_clamp_position(c.w, c.h);
        }
        int x = 0, y = 0;
        // This must come after the placement, which has to see the case's own scale.
        preview_pixel_scale = 1; // the getter reads the current position at scale 1
        preview_get_position(&x, &y);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        plat_display_shutdown();
    }
    // (0, 0) counts as not placed, so later tests do not inherit the last case's position.
    preview_set_position(0, 0);
}

class PreviewWindowTest : public PreviewTest {};

// A running total that is not reset, so the checks below expect 1 and then 2.
int pressed_calls = 0;
void count_press(Control *) { pressed_calls++; }

TEST_F(PreviewWindowTest, ScaleToggleKeepsPositionAndCallbacks) {
    preview_set_position(100, 80);
    preview_at(128, 96);
    ASSERT_NE(preview_pixel_control, nullptr);
    ctl_on_press(preview_pixel_control, callback_plain(count_press));
    preview_set_title("room.qdl");
    // This pointer serves only for the first zoom call. The toggle opens a new window, so
    // everything after it goes through preview_window_record and preview_pixel_control again.
    WindowRecord *window = preview_window_record;
    window->zoom(window);
    EXPECT_EQ(preview_pixel_scale, 2);
    int w = 0, h = 0;
    win_get_size(preview_window_record, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 192);
    EXPECT_EQ(plat_window_title(preview_window_record->handle), "room.qdl") << "a new window keeps the title";
    preview_pixel_control->on_press(preview_pixel_control);
    EXPECT_EQ(pressed_calls, 1) << "the press callback reaches the new control";
    preview_window_record->zoom(preview_window_record);
    EXPECT_EQ(preview_pixel_scale, 1);
    int x = 0, y = 0;
    preview_get_position(&x, &y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 80);
    preview_pixel_control->on_press(preview_pixel_control);
    EXPECT_EQ(pressed_calls, 2);
    EXPECT_EQ(win_get_flags(preview_window_record) & 1, 1);
}

// The title is 254 + 2 + 44 = 300 bytes long. A plain cut at 255 bytes would keep 0xC3 without its
// 0xA9, so the whole character has to go and 254 bytes remain.
TEST_F(PreviewWindowTest, TitleIsCutAtACharacterBoundary) {
    preview_at(128, 96);
    std::string title(254, 'a');
    title += "\xC3\xA9"; // "é" across byte 255
    title += std::string(44, 'b');
    preview_set_title(title.c_str());
    EXPECT_EQ(std::string(preview_title()), std::string(254, 'a'));
    EXPECT_EQ(plat_window_title(preview_window_record->handle), std::string(254, 'a'));
    // A null title empties the caption instead of leaving the old one.
    preview_set_title(nullptr);
    EXPECT_EQ(plat_window_title(preview_window_record->handle), "");
}

TEST_F(PreviewWindowTest, DocumentPathBecomesTheTitle) {
    preview_at(128, 96);
    document_set_path("/some/folder/room.qdl");
    EXPECT_EQ(plat_window_title(preview_window_record->handle), "room.qdl");
    preview_window_record->zoom(preview_window_record);
    EXPECT_EQ(plat_window_title(preview_window_record->handle), "room.qdl");
    // The second toggle brings the scale back to where the test began.
    preview_window_record->zoom(preview_window_record);
}

TEST_F(PreviewWindowTest, DrawPrecedenceQuickViewThenPicture) {
    preview_at(64, 32);
    // Each line gets its own blue value, so a pixel read back from the window tells which stored
    // line was drawn there.
    for (int line = 0; line < 32; ++line) {
        std::uint32_t *p = preview_store_pixels(line);
        for (int x = 0; x < 64; ++x)
            p[x] = 0x102030u + (std::uint32_t)line;
    }
    long blits = quickview_blits;
    // The flag is raised by hand, without entering the quick view, so it alone decides what the
    // draw shows. It is lowered again before the second draw.
    quickview_active = 1;
    preview_window_draw(preview_window_record);
    quickview_active = 0;
    EXPECT_EQ(quickview_blits, blits + 1);
    EXPECT_EQ(plat_get_pixel(preview_window_record->handle, 5, 31) & 0xFFFFFF, 0xCCCCCCu)
        << "the quick view drew instead of the picture";
    preview_window_draw(preview_window_record);
    EXPECT_EQ(quickview_blits, blits + 1);
    EXPECT_EQ(plat_get_pixel(preview_window_record->handle, 5, 31) & 0xFFFFFF, 0x102030u)
        << "line 0 at the bottom row";
}

TEST_F(PreviewWindowTest, ProjectionClampsToTheEdgePixel) {
    build_scene();
    preview_at(320, 240);
    // The camera is brought into line with the 320 x 240 preview before any point is projected.
    camera_update_aspect();
    camera_setup(view_perspective);
    struct Case {
        const char *what;
        double p[3];
        bool x_edge, y_edge;
    };
    // Only the axis that is pushed far out must land on an edge. Either edge is accepted, so the
    // case does not depend on which way the view faces.
    const Case cases[] = {
        {"far to the side", {1e7, 40, 40}, true, false},
        {"far below", {0, -1e7, 40}, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // -7 lies outside the picture, so an output left unwritten fails the range check.
        int x = -7, y = -7;
        EXPECT_EQ(project_to_preview(c.p, &x, &y), 1);
        if (c.x_edge) {
            EXPECT_TRUE(x == 0 || x == 319) << x;
        }
        if (c.y_edge) {
            EXPECT_TRUE(y == 0 || y == 239) << y;
        }
        EXPECT_TRUE(x >= 0 && x <= 319 && y >= 0 && y <= 239);
    }
    int x = 0, y = 0;
    // The target lies in the picture; its pixel is what the projection names.
    double target[3] = {0, 40, 40}, image[3];
    camera_world_to_image(image, target);
    // The result is 0 for a point inside the picture and 1 when the pixel had to be clamped.
    ASSERT_EQ(project_to_preview(target, &x, &y), 0);
    // The quotient runs from -1 to 1 across the picture. A quotient of 0 gives 160 - 0.5 = 159.5,
    // cut to pixel 159; 1 gives 319.5, cut to 319.
    EXPECT_EQ(x, (int)std::trunc((image[0] / image[2] + 1) * 320 * 0.5 - 0.5));
    EXPECT_EQ(y, (int)std::trunc((image[1] / image[2] + 1) * 240 * 0.5 - 0.5));
    // A point on the eye plane: no division by zero, a clamped pixel.
    double eye_plane[3];
    for (int k = 0; k < 3; ++k)
        eye_plane[k] = camera.eye[k];
    eye_plane[0] += 50;
    camera_world_to_image(image, eye_plane);
    // Rounding may leave the depth at exactly zero or merely close to it. Only an exact zero has
    // to report a clamp; otherwise it is enough that the pixel stays in range.
    if (image[2] == 0.0) {
        EXPECT_EQ(project_to_preview(eye_plane, &x, &y), 1);
        EXPECT_TRUE(x == 0 || x == 319);
    } else {
        project_to_preview(eye_plane, &x, &y);
        EXPECT_TRUE(x >= 0 && x <= 319 && y >= 0 && y <= 239);
    }
}

TEST_F(PreviewWindowTest, RectangleMarkerErasesBeforeItDraws) {
    preview_at(64, 32);
    preview_window_draw(preview_window_record);
    preview_marker_width = 9, preview_marker_height = 7;
    PlatWindow h = preview_window_record->handle;
    // A marker 9 wide reaches 4 pixels to each side of its centre, so x 16 on row 10 is the middle
    // of its left side.
    std::uint32_t before = plat_get_pixel(h, 20 - 4, 10) & 0xFFFFFF;
    preview_draw_marker(preview_window_record, 20, 10, 1);
    EXPECT_NE(plat_get_pixel(h, 20 - 4, 10) & 0xFFFFFF, before) << "drawn";
    preview_draw_marker(preview_window_record, 20, 10, 1); // same place: nothing
    EXPECT_NE(plat_get_pixel(h, 20 - 4, 10) & 0xFFFFFF, before);
    preview_draw_marker(preview_window_record, 40, 15, 1);
    EXPECT_EQ(plat_get_pixel(h, 20 - 4, 10) & 0xFFFFFF, before) << "the old one erased";
    preview_draw_marker(preview_window_record, 0, 0, 0);
    // The colour taken at (16, 10) serves for (36, 15) too, which relies on the picture having the
    // same colour at both points.
    EXPECT_EQ(plat_get_pixel(h, 40 - 4, 15) & 0xFFFFFF, before);
    // The raster operation must be back at 0, or later drawing would inherit the marker's.
    EXPECT_EQ(gr_get_rop(), 0);
}

TEST_F(PreviewWindowTest, ClipboardHoldsTheWindowsPicture) {
    preview_at(64, 32);
    for (int line = 0; line < 32; ++line) {
        std::uint32_t *p = preview_store_pixels(line);
        // Red holds the column and blue the line. The largest values, 63 * 4 = 252 and 31 * 8 =
        // 248, fit in a byte, so every pixel is distinct and a shifted or flipped copy shows.
        for (int x = 0; x < 64; ++x)
            p[x] = (std::uint32_t)(x * 4) << 16 | (std::uint32_t)(line * 8);
    }
    preview_window_draw(preview_window_record);
    clipboard_copy_preview();
    int w = 0, h = 0;
    const std::uint32_t *image = plat_clipboard_image(&w, &h);
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 32);
    std::vector<std::uint32_t> read(64 * 32);
    ASSERT_TRUE(plat_read_surface(preview_window_record->handle, PlatRect{0, 0, 64, 32}, read.data()));
    for (int i = 0; i < 64 * 32; ++i)
        ASSERT_EQ(image[i], read[(std::size_t)i]) << i;
    EXPECT_EQ(image[0] & 0xFFFFFF, (31u * 8)) << "the top row is line 31";
    preview_window_close();
    long beeps = plat_beep_count();
    // With the window closed there is nothing to copy, and the call answers with one beep.
    clipboard_copy_preview();
    EXPECT_EQ(plat_beep_count(), beeps + 1);
}

TEST_F(PreviewWindowTest, ApplicationStartOpensThePreviewWindow) {
    plat_set_program_folder(TESSARINE_SOURCE_DIR);
    // The folders are emptied first so that dirs_init works from the program folder just set, not
    // from what an earlier test left. The resources are loaded before the start that needs them.
    dirs_folders = DirsFolders{};
    dirs_init();
    respack_load();
    preview_set_title("");
    app_start();
    ASSERT_NE(preview_window_record, nullptr);
    EXPECT_EQ(preview_window_record->id, 106);
    ASSERT_NE(preview_pixel_control, nullptr);
    EXPECT_EQ(preview_pixel_control->kind, 4);
    EXPECT_EQ(preview_pixel_control->window, preview_window_record);
    EXPECT_EQ(preview_pixel_control->w, preview_width);
    EXPECT_EQ(win_get_flags(preview_window_record) & 1, 1);
    EXPECT_EQ(plat_window_title(preview_window_record->handle), "");
    EXPECT_EQ(indiq_depth(), 0);
    preview_window_close();
    // The start may open more windows than the preview, so every record still in use is closed.
    for (WindowRecord &r : win_table) {
        if (r.kind != WIN_KIND_FREE)
            win_close(&r);
    }
    // The interface's entries outlive the windows, so their live pointers are cleared to keep a
    // later test from following one to a closed window.
    for (ItfWindow *w = itf_window_first(); w; w = w->next)
        w->live = nullptr;
}

} // namespace
