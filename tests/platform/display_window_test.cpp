// The screen, the frame and the windows of the display layer: life cycle, z-order in two bands,
// decorations and hit testing, the rubber band across windows, geometry changes, paint requests,
// present and read-back.
#include <filesystem>
#include <fstream>

#include "platform/display_menu.h"
#include "tests/platform/display_fixture.h"

namespace {

using WindowTest = DisplayTest;

// Drives the display layer through its plat_ calls and judges it by return values, geometry
// queries and pixels read back from the composited screen. The first test starts and stops the
// display itself; the others run on a fixture whose display is already up at 1280 by 1024. Window
// rectangles and hit tests use screen coordinates, while drawing calls use the surface's own, so a
// row of the frame lies 22 rows higher in its surface than on the screen. Paint requests and
// presents are tied to the event queue: tests about them drain or pump events to see the effect,
// and stale events would spoil their counts.
TEST(DisplayLifeTest, InitFailsCleanlyWithoutFontsAndStartsAgain) {
    PlatDisplayConfig config;
    config.font_folder = "/nonexistent-font-folder";
    EXPECT_FALSE(plat_display_init(config));
    EXPECT_FALSE(plat_display_up());
    // With the display down, the calls must answer with their null values instead of reaching for
    // fonts or windows that were never set up.
    EXPECT_EQ(plat_font("Arial", 12, 400), nullptr);
    EXPECT_EQ(plat_window_create(PLAT_KIND_CAPTIONED, {10, 40, 50, 50}, "x", true, true), PLAT_NO_WINDOW);

    config.font_folder.clear();
    config.width = 800;
    config.height = 600;
    // A second init in the same process proves that the failed one left nothing behind that blocks
    // a new start.
    ASSERT_TRUE(plat_display_init(config));
    PlatScreen screen = plat_screen();
    EXPECT_EQ(screen.width, 800);
    EXPECT_EQ(screen.height, 600);
    plat_display_shutdown();
    EXPECT_FALSE(plat_display_up());
}

TEST_F(WindowTest, ScreenReportsTheDisplayCapabilities) {
    PlatScreen s = plat_screen();
    EXPECT_EQ(s.width, 1280);
    EXPECT_EQ(s.height, 1024);
    EXPECT_EQ(s.bits_per_pixel, 32);
    EXPECT_EQ(s.planes, 1);
    // The resolution is held in tenths, so 960 stands for 96 pixels per inch.
    EXPECT_EQ(s.ppi_x10, 960);
    EXPECT_EQ(s.ppi_y10, 960);
    EXPECT_TRUE(s.deep_colour);
    // The frame begins below the 22-row menu strip and takes the rest of the height: 1024 - 22 =
    // 1002.
    EXPECT_EQ(plat_window_rect(PLAT_FRAME), (PlatRect{0, 22, 1280, 1002}));
    // Only y shifts between the two systems: screen row 30 is frame row 30 - 22 = 8, and the next
    // line goes back the same way.
    EXPECT_EQ(plat_screen_to_frame({5, 30}), (PlatPoint{5, 8}));
    EXPECT_EQ(plat_frame_to_screen({5, 8}), (PlatPoint{5, 30}));
    EXPECT_EQ(composite_at(1, 5), PLAT_MENU_STRIP_COLOUR) << "the menu bar's strip";
    // The last row of the strip, row 21, has a line colour of its own; row 22 already belongs to
    // the frame.
    EXPECT_EQ(composite_at(1, PLAT_MENU_STRIP_HEIGHT - 1), PLAT_MENU_STRIP_LINE_COLOUR);
    EXPECT_EQ(composite_at(10, 500), PLAT_FRAME_BACKGROUND);
}

TEST_F(WindowTest, HitTestingFindsEveryPart) {
    PlatWindow k0 = plat_window_create(PLAT_KIND_CAPTIONED, {200, 200, 100, 80}, "zero", true, true);
    PlatWindow k1 = plat_window_create(PLAT_KIND_TOOL, {500, 200, 100, 80}, "one", true, true);
    PlatWindow k2 = plat_window_create(PLAT_KIND_DIALOG, {700, 200, 100, 80}, "", false, false);
    PlatWindow k3 = plat_window_create(PLAT_KIND_BORDERLESS, {900, 200, 100, 80}, "", false, false);
    // Same kind as the first window but with both flags off, so the spot that is a close box there
    // must be plain caption here.
    PlatWindow plain = plat_window_create(PLAT_KIND_CAPTIONED, {200, 400, 100, 80}, "plain", false, false);
    struct Case {
        int x, y;
        PlatWindow window;
        PlatPart part;
    };
    // The points sit on the edges of the parts. For the first window the client covers x 200 to
    // 299 and y 200 to 279, the caption lies in the 20 rows above it and a 3-pixel border runs
    // round both, so (302, 282) is the last border pixel and (303, 250) is already the frame. The
    // tool window has no zoom box, and its row 199, just above the client, counts as border.
    const Case cases[] = {
        {250, 250, k0, PlatPart::client},
        {200, 200, k0, PlatPart::client},
        {220, 190, k0, PlatPart::caption},
        {290, 190, k0, PlatPart::close_box},
        {270, 190, k0, PlatPart::zoom_box},
        {198, 250, k0, PlatPart::border},
        {197, 177, k0, PlatPart::border},
        {302, 282, k0, PlatPart::border},
        {303, 250, PLAT_FRAME, PlatPart::client},
        {520, 190, k1, PlatPart::caption},
        {593, 189, k1, PlatPart::close_box},
        {575, 189, k1, PlatPart::caption},
        {550, 199, k1, PlatPart::border},
        {550, 200, k1, PlatPart::client},
        {697, 197, k2, PlatPart::border},
        {700, 200, k2, PlatPart::client},
        {900, 200, k3, PlatPart::client},
        {899, 250, PLAT_FRAME, PlatPart::client},
        {290, 390, plain, PlatPart::caption},
        {5, 5, PLAT_FRAME, PlatPart::menu_strip},
        {5, 22, PLAT_FRAME, PlatPart::client},
        {-1, 5, PLAT_NO_WINDOW, PlatPart::nowhere},
        {1280, 5, PLAT_NO_WINDOW, PlatPart::nowhere},
    };
    for (const Case &c : cases) {
        PlatHit hit = plat_window_at(c.x, c.y);
        EXPECT_EQ(hit.window, c.window) << c.x << "," << c.y;
        EXPECT_EQ(hit.part, c.part) << c.x << "," << c.y;
    }
    // The outer rectangle adds the decorations to the client {200, 200, 100, 80}: x is 200 - 3, y
    // is 200 - 20 - 3, the width is 100 + 2 * 3 and the height is 80 + 20 + 2 * 3.
    EXPECT_EQ(plat_window_outer_rect(k0), (PlatRect{197, 177, 106, 106}));
    // Without decorations the outer and client rectangles are the same.
    EXPECT_EQ(plat_window_outer_rect(k3), (PlatRect{900, 200, 100, 80}));
    // A kind value of 4 is refused, and no window is made for it.
    EXPECT_EQ(plat_window_create(4, {0, 0, 10, 10}, "", false, false), PLAT_NO_WINDOW);
}

TEST_F(WindowTest, TopmostBandStaysAboveAndRaiseStaysInItsBand) {
    // This surface covers 100 to 299 on both axes and lands in the topmost band, so (200, 200)
    // lies in it and in each normal window below.
    PlatWindow dialog = plain_surface(200, 200, 0x0000FF, {100, 100, 0, 0});
    PlatWindow first = plat_window_create(PLAT_KIND_CAPTIONED, {150, 150, 200, 200}, "first", true, false);
    plat_set_pen(first, 0xFF0000);
    plat_fill_rect(first, 0, 0, 200, 200);
    EXPECT_EQ(plat_window_at(200, 200).window, dialog) << "the topmost band is above a newer normal window";
    // Raising moves a window to the top of its own band only, so the dialog must still win both
    // the hit test and the pixel.
    plat_window_raise(first);
    EXPECT_EQ(plat_window_at(200, 200).window, dialog);
    EXPECT_EQ(composite_at(200, 200), 0x0000FFu);

    PlatWindow later = plat_window_create(PLAT_KIND_CAPTIONED, {180, 180, 200, 200}, "later", true, false);
    // The order runs from back to front, with the topmost band at the end.
    EXPECT_EQ(plat_window_order(), (std::vector<PlatWindow>{first, later, dialog}));
    // The point (340, 340) lies in both normal windows but outside the dialog, so it shows which
    // of the two is in front.
    EXPECT_EQ(plat_window_at(340, 340).window, later);
    plat_window_raise(first);
    EXPECT_EQ(plat_window_order(), (std::vector<PlatWindow>{later, first, dialog}));
    EXPECT_EQ(composite_at(340, 340), 0xFF0000u);
    // Destroying has to recompose the area: (200, 200) is in both remaining windows, and the
    // raised red one must show.
    plat_window_destroy(dialog);
    EXPECT_EQ(composite_at(200, 200), 0xFF0000u) << "what the dialog covered shows again";
    EXPECT_FALSE(plat_window_exists(dialog));
}

TEST_F(WindowTest, FocusedCaptionIsDrawnActive) {
    PlatWindow a = plat_window_create(PLAT_KIND_CAPTIONED, {100, 100, 200, 100}, "A", true, true);
    PlatWindow b = plat_window_create(PLAT_KIND_TOOL, {400, 100, 200, 100}, "B", true, false);
    PlatRect ca = plat_window_outer_rect(a), cb = plat_window_outer_rect(b);
    // Four pixels in from the outer corner is just past the 3-pixel border, on the caption's
    // background. Nothing has been focused yet, so this reads the inactive colour.
    std::uint32_t inactive = composite_at(ca.x + 4, ca.y + 4);
    EXPECT_EQ(composite_at(cb.x + 4, cb.y + 4), inactive);
    plat_window_focus(a);
    std::uint32_t active = composite_at(ca.x + 4, ca.y + 4);
    EXPECT_NE(active, inactive);
    // Focus moves in one step: B's caption must turn active and A's must go back, so both windows
    // need redrawing.
    plat_window_focus(b);
    EXPECT_EQ(composite_at(cb.x + 4, cb.y + 4), active);
    EXPECT_EQ(composite_at(ca.x + 4, ca.y + 4), inactive);
    // Destroying the focused window hands the focus to the frame, not to the other window.
    plat_window_destroy(b);
    EXPECT_EQ(plat_focused(), PLAT_FRAME);
}

TEST_F(WindowTest, RubberBandCrossesClientAreasButNotDecorations) {
    PlatWindow a = plat_window_create(PLAT_KIND_CAPTIONED, {300, 300, 200, 150}, "A", true, true);
    PlatWindow b = plat_window_create(PLAT_KIND_DIALOG, {450, 350, 200, 150}, "", false, false);
    plat_set_pen(b, 0x203040);
    plat_fill_rect(b, 0, 0, 200, 150);
    PlatRect band{250, 285, 500, 150}; // its top edge crosses A's caption, its bottom edge both windows
    std::vector<std::uint32_t> before = composite({0, 0, 1280, 1024});
    PlatRect caption{300, 280, 200, 20};

    plat_xor_rect_everywhere(band);
    std::vector<std::uint32_t> after = composite({0, 0, 1280, 1024});
    // Index into a full-screen copy, which is stored row by row: (260, 285) is entry 285 * 1280 +
    // 260 = 365060.
    auto at = [](const std::vector<std::uint32_t> &px, int x, int y) {
        return px[(std::size_t)y * 1280 + x];
    };
    // The band is a one-pixel outline whose far edges lie inside its size: the bottom row is 285 +
    // 150 - 1 = 434 and the right column is 250 + 500 - 1 = 749. Row 433 at x 350 is therefore
    // interior and must stay unchanged.
    EXPECT_EQ(at(after, 260, 285), at(before, 260, 285) ^ 0xFFFFFF) << "on the frame";
    EXPECT_EQ(at(after, 350, 434), at(before, 350, 434) ^ 0xFFFFFF) << "on A's client area";
    EXPECT_EQ(at(after, 600, 434), at(before, 600, 434) ^ 0xFFFFFF) << "on B's client area";
    EXPECT_EQ(at(after, 350, 433), at(before, 350, 433));
    EXPECT_EQ(at(after, 749, 300), at(before, 749, 300) ^ 0xFFFFFF) << "right edge on the frame";
    // Starts 3 rows above the caption to take in the top border as well; the band's top edge at
    // row 285 passes behind all of this.
    for (int x = caption.x; x < caption.x + caption.w; ++x) {
        for (int y = caption.y - 3; y < caption.y + caption.h; ++y)
            EXPECT_EQ(at(after, x, y), at(before, x, y)) << x << "," << y;
    }
    EXPECT_EQ(plat_get_pixel(PLAT_FRAME, 350, 285 - 22), PLAT_FRAME_BACKGROUND ^ 0xFFFFFF)
        << "the frame surface under A's caption is inverted too";
    // Inverting twice gives back the old pixels, but only if nothing is drawn in between. This is
    // how the band is erased, and the whole screen must match the first copy.
    plat_xor_rect_everywhere(band);
    EXPECT_EQ(composite({0, 0, 1280, 1024}), before);
    (void)a;
}

TEST_F(WindowTest, SizeChangeKeepsPixelsAndPaintsTheNewArea) {
    PlatWindow w = plain_surface(40, 30, 0xFF0000);
    plat_window_set_rect(w, {150, 120, 60, 50});
    EXPECT_EQ(plat_window_rect(w), (PlatRect{150, 120, 60, 50}));
    // Pixel (39, 29) is the last one of the old 40 by 30 surface. It must survive the change of
    // size, while the first column and row beyond the old area get the window background.
    EXPECT_EQ(plat_get_pixel(w, 39, 29), 0xFF0000u);
    EXPECT_EQ(plat_get_pixel(w, 40, 0), PLAT_WINDOW_BACKGROUND);
    EXPECT_EQ(plat_get_pixel(w, 0, 30), PLAT_WINDOW_BACKGROUND);
    EXPECT_EQ(composite_at(150, 120), 0xFF0000u) << "moved on screen";
    EXPECT_EQ(composite_at(100, 100), PLAT_FRAME_BACKGROUND) << "the old place shows the frame";
    std::vector<PlatEvent> paints = of_type(take_events(), PlatEventType::paint);
    // Both growths must arrive as one request. The right strip starts at x 40 and the bottom strip
    // at y 30; their bounding rectangle is the whole 60 by 50 client area.
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints[0].target, w);
    EXPECT_EQ(paints[0].rect, (PlatRect{0, 0, 60, 50})) << "the new strips, united";

    plat_window_set_rect(w, {150, 120, 60, 80}); // taller only: the new band
    paints = of_type(take_events(), PlatEventType::paint);
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints[0].rect, (PlatRect{0, 50, 60, 30}));
    plat_set_pen(w, 0xFF0000);
    plat_fill_rect(w, 0, 0, 60, 80);
    // Both sides shrink, so no pixel is newly exposed, and a move alone asks for no paint because
    // the surface keeps its contents.
    plat_window_set_rect(w, {10, 40, 20, 10}); // smaller, moved: nothing to paint
    EXPECT_TRUE(of_type(take_events(), PlatEventType::paint).empty());
    EXPECT_EQ(plat_get_pixel(w, 19, 9), 0xFF0000u);
}

TEST_F(WindowTest, PaintRequestsUniteAndValidateInBands) {
    PlatWindow w = plain_surface(100, 100, 0);
    plat_invalidate(w, {0, 0, 10, 10});
    plat_invalidate(w, {20, 20, 10, 10});
    // The pending area is a single rectangle, so two separate squares grow into the box around
    // them, including the parts nobody invalidated.
    EXPECT_EQ(plat_invalid_rect(w), (PlatRect{0, 0, 30, 30}));
    plat_validate(w, {5, 5, 5, 5}); // leaves no rectangle behind: kept
    EXPECT_EQ(plat_invalid_rect(w), (PlatRect{0, 0, 30, 30}));
    // Spans the full width of the pending area and covers rows 0 to 9, so those can be cut off and
    // what is left is still a rectangle.
    plat_validate(w, {0, 0, 100, 10});
    EXPECT_EQ(plat_invalid_rect(w), (PlatRect{0, 10, 30, 20}));
    // Spans the full height and covers the columns from 20 on, so the width falls from 30 to 20.
    plat_validate(w, {20, 0, 50, 100});
    EXPECT_EQ(plat_invalid_rect(w), (PlatRect{0, 10, 20, 20}));
    // The clip leaves {90, 90, 10, 10}; its union with {0, 10, 20, 20} reaches from (0, 10) to
    // (100, 100).
    plat_invalidate(w, {90, 90, 50, 50}); // clipped to the client area
    EXPECT_EQ(plat_invalid_rect(w), (PlatRect{0, 10, 100, 90}));
    plat_validate(w, {0, 0, 100, 100});
    // A width of 0 is how an empty pending area is reported.
    EXPECT_EQ(plat_invalid_rect(w).w, 0);
}

TEST_F(WindowTest, ConversionsAndZeroSizeWindows) {
    PlatWindow w = plat_window_create(PLAT_KIND_TOOL, {321, 123, 50, 40}, "t", true, false);
    EXPECT_EQ(plat_client_to_screen(w, {3, 4}), (PlatPoint{324, 127}));
    EXPECT_EQ(plat_screen_to_client(w, {324, 127}), (PlatPoint{3, 4}));
    EXPECT_EQ(plat_screen_to_client(PLAT_FRAME, {5, 30}), (PlatPoint{5, 8}));

    std::vector<std::uint32_t> before = composite({0, 0, 1280, 1024});
    PlatWindow zero = plat_window_create(PLAT_KIND_BORDERLESS, {600, 600, 0, 0}, "", false, false);
    EXPECT_TRUE(plat_window_exists(zero));
    // Started at -1 so that the zeros below prove the call wrote both values.
    int zw = -1, zh = -1;
    EXPECT_TRUE(plat_surface_size(zero, &zw, &zh));
    EXPECT_EQ(zw, 0);
    EXPECT_EQ(zh, 0);
    std::uint32_t px = 0x123456;
    // Drawing to a surface without pixels must do nothing; the comparison of the whole screen
    // below would catch a stray write.
    plat_blit(zero, 1, 1, &px);
    plat_fill_rect(zero, 0, 0, 5, 5);
    plat_text_draw(zero, plat_font("Arial", 12, 400), 0, 0, "x");
    plat_invalidate(zero, {0, 0, 10, 10});
    EXPECT_EQ(plat_invalid_rect(zero).w, 0);
    EXPECT_EQ(composite({0, 0, 1280, 1024}), before);
    // A window without area cannot be hit, so the point falls through to the frame.
    EXPECT_EQ(plat_window_at(600, 600).window, PLAT_FRAME);

    // Sizes are clamped and not refused: the huge width becomes the largest allowed side and the
    // negative height becomes 0.
    PlatWindow huge = plat_window_create(PLAT_KIND_BORDERLESS, {0, 0, 1 << 30, -5}, "", false, false);
    EXPECT_EQ(plat_window_rect(huge), (PlatRect{0, 0, PLAT_MAX_WINDOW_SIDE, 0}));
}

TEST_F(WindowTest, PresentHappensOncePerEventTurn) {
    PlatWindow w = plain_surface(640, 480, 0);
    // Flushes what setting up the window left to present, so the count starts with nothing
    // pending.
    plat_present_now();
    long presents = plat_present_count();
    std::uint32_t block[64];
    for (std::uint32_t &p : block)
        p = 0x445566;
    for (int i = 0; i < 200; ++i) {
        // The blit takes its position from here. Its 8 by 8 block stays inside the surface, as the
        // largest start is (599, 399) in 640 by 480.
        plat_move_to(w, (i * 13) % 600, (i * 7) % 400);
        plat_blit(w, 8, 8, block);
    }
    EXPECT_EQ(plat_present_count(), presents) << "a blit never presents";
    PlatEvent e;
    // Fetching an event is what presents: all 200 blits go out in one present, and the second
    // fetch finds nothing changed.
    plat_next_event(&e);
    EXPECT_EQ(plat_present_count(), presents + 1);
    plat_next_event(&e);
    EXPECT_EQ(plat_present_count(), presents + 1) << "nothing new to present";
}

TEST_F(WindowTest, ReadBackChecksItsRectangles) {
    PlatWindow w = plain_surface(30, 20, 0x010203);
    std::vector<std::uint32_t> out(1000);
    // A rectangle that is partly outside is refused as a whole, not clipped: 1270 + 20 runs past
    // column 1279.
    EXPECT_FALSE(plat_read_composite({1270, 0, 20, 1}, out.data()));
    EXPECT_FALSE(plat_read_composite({-1, 0, 2, 1}, out.data()));
    EXPECT_TRUE(plat_read_composite({1279, 1023, 1, 1}, out.data()));
    EXPECT_FALSE(plat_read_surface(w, {0, 0, 31, 20}, out.data()));
    EXPECT_FALSE(plat_read_surface(PLAT_NO_WINDOW, {0, 0, 1, 1}, out.data()));
    // Asserted because the next line reads the output, which would hold only its initial zero if
    // the read failed.
    ASSERT_TRUE(plat_read_surface(w, {29, 19, 1, 1}, out.data()));
    EXPECT_EQ(out[0], 0x010203u);
    int mw = 0, mh = 0;
    EXPECT_TRUE(plat_surface_size(PLAT_MENU_STRIP, &mw, &mh));
    EXPECT_EQ(mh, PLAT_MENU_STRIP_HEIGHT);
    EXPECT_EQ(mw, 1280);
}

TEST_F(WindowTest, ScreenshotWritesTargaAndPpm) {
    std::string folder = std::filesystem::temp_directory_path().string();
    // The process id keeps parallel runs apart, and the capital extension checks that the format
    // choice accepts it.
    std::string tga = folder + "/tessarine-shot-" + std::to_string(::getpid()) + ".TGA";
    std::string ppm = folder + "/tessarine-shot-" + std::to_string(::getpid()) + ".ppm";
    plat_set_pen(PLAT_FRAME, 0x102030);
    plat_fill_rect(PLAT_FRAME, 0, 0, 1, 1); // screen (0, 22)
    ASSERT_TRUE(plat_screenshot(tga));
    ASSERT_TRUE(plat_screenshot(ppm));
    EXPECT_FALSE(plat_screenshot(folder + "/shot.bmp"));
    // An 18-byte Targa header followed by three bytes for each pixel, with no compression.
    EXPECT_EQ(std::filesystem::file_size(tga), 18u + 1280u * 1024u * 3u);
    std::ifstream in(ppm, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, max = 0;
    in >> magic >> w >> h >> max;
    // A single whitespace byte separates the PPM header from the pixels; left unread, it would
    // shift every colour by one byte.
    in.get();
    EXPECT_EQ(magic, "P6");
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 1024);
    // Skips the 22 rows of the menu strip, 84480 bytes, to reach the pixel drawn at the frame's
    // origin.
    in.seekg((std::streamoff)22 * 1280 * 3, std::ios::cur);
    unsigned char rgb[3] = {};
    in.read(reinterpret_cast<char *>(rgb), 3);
    EXPECT_EQ(rgb[0], 0x10);
    EXPECT_EQ(rgb[1], 0x20);
    EXPECT_EQ(rgb[2], 0x30);
    std::filesystem::remove(tga);
    std::filesystem::remove(ppm);
}

} // namespace
