// The window table: placement of new windows, the full table, activation under a modal window,
// closing back to the window active before, the port switch keeping each port's drawing state,
// the port stack, stored positions and sizes, and a screenshot of three decorated windows.
#include <cstdio>
#include <filesystem>

#include "tests/app/shell_fixture.h"

namespace {

using WindowTableTest = ShellTest;

// Drives the window layer through its public calls and checks the results three ways: in the
// window records, in the shared win_layer state and in what the platform layer reports, such as
// rectangles, beeps, message boxes and present counts. Windows come from win_open directly or from
// the fixture's open_recorded, whose callbacks write to call_log. Counters and the log run on
// across calls, so a test takes a baseline or clears the log just before the step it measures.
// Queued events and paints need drain() before their effects can be checked.
TEST_F(WindowTableTest, NewWindowsArePlacedOnTheScreen) {
    struct Case {
        int x, y, kind, absolute;
        PlatPoint screen;
    };
    // Expected values for a 200 by 100 window on a 1280 by 1024 screen. Centred: (1280 - 200) / 2
    // = 540 and (1024 - 100) / 2 = 462. Against the edges: 1280 - 200 - 8 = 1072 and 1024 - 100 -
    // 8 = 916. Too far right: 1280 - 5 = 1275, so just a 5 pixel strip of the window stays
    // visible. A y of 10 or 50 is raised to 70.
    const Case cases[] = {
        {-1, -1, 0, 0, {540, 462}},    // centred
        {-10, -10, 0, 0, {1072, 916}}, // 8 pixels from the right and bottom edges
        {50, 10, 0, 0, {50, 70}},      // below the menu and tool strips
        {2000, 50, 0, 0, {1275, 70}},  // kept 5 pixels inside the screen
        {3, 3, 0, 1, {3, 3}},          // absolute: as given
        {100, 100, 3, 0, {100, 122}},  // borderless: frame client coordinates
        {-1, -1, 3, 0, {540, 462}},    // borderless and centred, as the progress popups are
    };
    for (const Case &c : cases) {
        WindowRecord *r = win_open(1, c.x, c.y, 200, 100, c.kind, "placed", 0, c.absolute, nullptr, nullptr,
                                   nullptr, nullptr, nullptr);
        ASSERT_NE(r, nullptr);
        PlatRect client = plat_window_rect(r->handle);
        EXPECT_EQ((PlatPoint{client.x, client.y}), c.screen) << c.x << ", " << c.y << " kind " << c.kind;
        EXPECT_EQ(r->x, c.screen.x);
        // The record counts y from below the menu strip while the platform counts from the top of
        // the screen, so the absolute window at screen y 3 has a negative record y.
        EXPECT_EQ(r->y, c.screen.y - PLAT_MENU_STRIP_HEIGHT) << "frame client coordinates";
        EXPECT_EQ(r->width, 200);
        EXPECT_EQ(r->height, 100);
        win_close(r);
    }
}

// Passes the loop index as the id, so the later check that slot i holds id i also shows that slots
// are filled in order from 0.
TEST_F(WindowTableTest, ASixteenthWindowIsRefusedAndTheTableStaysAsItWas) {
    for (int i = 0; i < WIN_MAX_WINDOWS; ++i)
        ASSERT_NE(
            win_open(i, 10 + 20 * i, 100, 50, 40, 0, "w", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
            nullptr);
    // With the table full, each slot holds a live handle, so comparing handles afterwards reveals
    // a slot that the refused open reused or cleared.
    std::vector<PlatWindow> before;
    for (const WindowRecord &r : win_table)
        before.push_back(r.handle);
    long beeps = plat_beep_count();
    long boxes = plat_last_message_box().count;

    EXPECT_EQ(win_open(99, 10, 100, 50, 40, 0, "w", 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(plat_last_message_box().count, boxes + 1);
    EXPECT_EQ(plat_last_message_box().text, "MAX_WINDOWS is too small !");
    EXPECT_EQ(plat_last_message_box().title, "An Error occursed in :");
    EXPECT_EQ(plat_last_message_box().icon, PlatIcon::stop);
    for (int i = 0; i < WIN_MAX_WINDOWS; ++i) {
        EXPECT_EQ(win_table[i].handle, before[i]);
        EXPECT_EQ(win_table[i].id, i);
    }
    // The platform's own list must not have grown either: a refusal that came after creating the
    // native window would leave one extra here.
    EXPECT_EQ(plat_window_order().size(), (std::size_t)WIN_MAX_WINDOWS);
}

// Walks a chain of previous_active links: plain, then modal, then popup. Closing follows the links
// backwards, and win_layer.modal decides which activations are refused in between.
TEST_F(WindowTableTest, ActivationUnderAModalWindowAndBackOnClose) {
    WindowRecord *plain = open_recorded(1, 100, 100, 200, 150, 0);
    WindowRecord *other = open_recorded(2, 400, 100, 200, 150, 0);
    ASSERT_TRUE(plain && other);
    EXPECT_EQ(win_active(), other) << "a new window is active in any case";
    // Makes the older window active, so that the link stored by the modal window can be told apart
    // from simply the last window opened.
    ASSERT_EQ(win_activate(plain), 1);
    call_log.clear();

    WindowRecord *modal = open_recorded(3, 300, 300, 200, 100, 2, 1);
    ASSERT_NE(modal, nullptr);
    EXPECT_EQ(win_active(), modal);
    EXPECT_EQ(modal->previous_active, plain);
    EXPECT_EQ(win_layer.modal, modal->handle);
    EXPECT_EQ(call_log.calls, (std::vector<std::string>{"deactivate 1"}))
        << "its callbacks come after the opening";

    // A refused activation returns 0, beeps once and leaves the active window alone. The same call
    // succeeds at the end of the test, once the modal window is closed.
    long beeps = plat_beep_count();
    EXPECT_EQ(win_activate(other), 0);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(win_active(), modal);

    WindowRecord *popup = open_recorded(4, 600, 600, 100, 50, 2);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(win_active(), popup) << "a dialog can still be activated";
    EXPECT_EQ(popup->previous_active, modal);
    win_close(popup);
    EXPECT_EQ(win_active(), modal);
    // If closing the popup overwrote this link, the modal window would no longer lead back to
    // plain when it closes in turn.
    EXPECT_EQ(modal->previous_active, plain)
        << "re-activated with no window active: its own previous is kept";

    call_log.clear();
    win_close(modal);
    EXPECT_EQ(win_layer.modal, PLAT_NO_WINDOW);
    EXPECT_EQ(win_active(), plain) << "the window active before the popup";
    EXPECT_EQ(call_log.calls, (std::vector<std::string>{"activate 1"}));
    EXPECT_EQ(plat_focused(), plain->handle);
    EXPECT_EQ(win_activate(other), 1);
}

// Makes b the current port, a port stack entry, the front window and the modal window at once,
// then closes it, so that a reference left behind in one of these places shows up.
TEST_F(WindowTableTest, ClosingForgetsEveryReferenceToTheWindow) {
    WindowRecord *a = open_recorded(1, 100, 100, 200, 150, 0);
    WindowRecord *b = open_recorded(2, 100, 300, 100, 80, 3, 1);
    ASSERT_TRUE(a && b);
    win_set_current(b);
    win_port_push(b);
    win_bring_to_top(b);
    win_close(b);
    EXPECT_EQ(win_current_port(), nullptr);
    EXPECT_EQ(win_port_depth(), 0);
    EXPECT_EQ(win_layer.front, nullptr);
    EXPECT_EQ(win_layer.modal, PLAT_NO_WINDOW);
    // The record is a slot in the table, so b can still be read after the close. Its kind marks
    // the slot as free, which is also what makes the second win_close below do nothing.
    EXPECT_EQ(b->kind, WIN_KIND_FREE);
    EXPECT_FALSE(plat_window_exists(b->handle));
    EXPECT_EQ(win_active(), a);
    win_close(b); // a free slot is ignored
    win_close(nullptr);
    EXPECT_EQ(win_get_flags(nullptr), -1);
}

TEST_F(WindowTableTest, SmallDialogsZoomOpenAndClosed) {
    long presents = plat_present_count();
    WindowRecord *r = open_recorded(1, 300, 300, 200, 100, 2);
    ASSERT_NE(r, nullptr);
    EXPECT_GE(plat_present_count() - presents, 40) << "each zoom step is shown";
    EXPECT_EQ(plat_window_rect(r->handle), (PlatRect{300, 300, 200, 100}));
    EXPECT_EQ(plat_invalid_rect(r->handle).w, 0) << "opened validated";

    // One pixel over the limit of 450, so this pins the boundary itself. The baseline is taken
    // after opening, so just the close is counted.
    WindowRecord *large = open_recorded(2, 10, 100, 451, 100, 2);
    presents = plat_present_count();
    win_close(large);
    EXPECT_LT(plat_present_count() - presents, 5) << "wider than 450: no animation";

    presents = plat_present_count();
    call_log.clear();
    win_close(r);
    // Delivers whatever the closing animation queued, so that a move notification caused by the
    // zoom steps would be in the log by the next check.
    drain();
    EXPECT_GE(plat_present_count() - presents, 20);
    EXPECT_EQ(call_log.count("moved 1"), 0);
}

// Sets colour, raster mode and pen position on a, switches to b and changes the state there, then
// returns to a. The values must come back from a's own port, not from what b set last. Mode 3 maps
// to the xor pen and mode 0 to plain copy.
TEST_F(WindowTableTest, EachPortKeepsItsRasterModeAndColour) {
    WindowRecord *a = open_recorded(1, 100, 100, 100, 100, 3);
    WindowRecord *b = open_recorded(2, 300, 100, 100, 100, 3);
    ASSERT_TRUE(a && b);
    win_set_current(a);
    gr_set_color(tes_color(0x123456));
    gr_set_rop(3);
    gr_move_to(7, 8);
    win_set_current(b);
    // Checked before b sets a mode itself, so a's mode 3 must not have carried over with the
    // switch.
    EXPECT_EQ(gr_get_rop(), 0);
    gr_set_rop(0);
    gr_set_color(tes_color(0x00FF00));
    win_set_current(a);
    EXPECT_EQ(gr_get_rop(), 3);
    EXPECT_EQ(plat_rop(a->handle), PlatRop::xor_pen);
    EXPECT_EQ(plat_rop(b->handle), PlatRop::copy);
    EXPECT_EQ(win_layer.color, 0x123456u);
    EXPECT_EQ(win_layer.pen_x, 7);
    EXPECT_EQ(win_layer.pen_y, 8);

    // Xor drawn twice leaves the window as it was.
    std::uint32_t before = plat_get_pixel(a->handle, 20, 20);
    // The pen is put back to (10, 20) before the second stroke as well, so both cover the same
    // pixels. A pixel of 0xFFFFFF, for example, would become 0xEDCBA9 and then 0xFFFFFF again.
    gr_move_to(10, 20);
    gr_line_to(50, 20);
    EXPECT_EQ(plat_get_pixel(a->handle, 20, 20), before ^ 0x123456u);
    gr_move_to(10, 20);
    gr_line_to(50, 20);
    EXPECT_EQ(plat_get_pixel(a->handle, 20, 20), before);
}

// The same window may be pushed repeatedly, and each push takes its own entry. The sixth is
// dropped with a beep and a message, leaving the five below intact.
TEST_F(WindowTableTest, ThePortStackHoldsFive) {
    WindowRecord *a = open_recorded(1, 100, 100, 100, 100, 0);
    for (int i = 0; i < 5; ++i)
        win_port_push(a);
    long beeps = plat_beep_count();
    win_port_push(a);
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_EQ(plat_last_message_box().text, "Windows PUSH OVERFLOW");
    EXPECT_EQ(win_port_depth(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(win_port_pop(), a);
    EXPECT_EQ(win_port_pop(), nullptr);
    // One beep came from the overflowing push and one from the pop on the empty stack, which
    // returns null. The five good pops were silent.
    EXPECT_EQ(plat_beep_count(), beeps + 2);
}

TEST_F(WindowTableTest, PositionsAreStoredAndSizesMarkTheNextPaint) {
    WindowRecord *r = open_recorded(1, 100, 100, 100, 100, 0);
    PlatRect native = plat_window_rect(r->handle);
    // Both coordinates are limited: x goes from -5 to 0, and y from 10 to 70, the same upper bound
    // that new windows get.
    win_set_position(r, -5, 10);
    EXPECT_EQ(r->x, 0);
    EXPECT_EQ(r->y, 70 - PLAT_MENU_STRIP_HEIGHT);
    PlatRect moved = plat_window_rect(r->handle);
    EXPECT_EQ(moved.x, 0) << "an open window moves to the stored place";
    EXPECT_EQ(moved.y, 70);
    EXPECT_EQ(moved.w, native.w);
    EXPECT_EQ(moved.h, native.h);
    long beeps = plat_beep_count();
    win_set_position(nullptr, 10, 10);
    EXPECT_EQ(plat_beep_count(), beeps + 1);

    win_set_size(r, 150, 120);
    int w = 0, h = 0;
    win_get_size(r, &w, &h);
    EXPECT_EQ(w, 150);
    EXPECT_EQ(h, 120);
    // Either output may be left out by passing null.
    win_get_size(r, nullptr, &h);
    // Setting the size records this window in the shared layer state, for the next paint to pick
    // up.
    EXPECT_EQ(win_layer.paint_default, r);

    // The last argument chooses between setting the flag (1) and clearing it (0).
    win_change_flags(r, WIN_FLAG_DRAG_TARGET, 1);
    EXPECT_EQ(win_get_flags(r), WIN_FLAG_DRAG_TARGET);
    win_change_flags(r, WIN_FLAG_DRAG_TARGET, 0);
    EXPECT_EQ(win_get_flags(r), 0);
}

// Three decorated windows, drawn by their draw callbacks, written as a Targa file that ImageMagick
// must accept.
void draw_sample(WindowRecord *r) {
    win_set_current(r);
    // Gives each window its own background by lowering red and green by 0x20 per id: id 1 gives
    // 0xD0D0F0, id 2 gives 0xB0B0F0 and id 3 gives 0x9090F0. An id above 7 would take the value
    // below zero.
    gr_fill_port(tes_color(0xF0F0F0 - r->id * 0x202000));
    gr_set_color(tes_color(0x2040A0));
    gr_move_to(10, 10);
    gr_draw_rect(60, 30);
    gr_move_to(40, 100);
    gr_disc(20);
    gr_set_color(tes_color(0x000000));
    gr_move_to(0, 50);
    gr_draw_text_in_box("Window kind", &font_table[1], r->width, 20, 1, 0);
}

TEST_F(WindowTableTest, ScreenshotOfThreeOverlappingWindows) {
    // The fonts are defined before the windows open, because draw_sample reads font_table when
    // they are painted.
    font_define("title", "System", 0, 16, 6);
    font_define("text", "Arial", 1, 12, 5);
    // The absolute positions make neighbours overlap: the second window covers x 380 to 500, y 300
    // to 400 of the first, and the third covers x 560 to 640, y 380 to 480 of the second.
    WindowRecord *k0 = win_open(1, 200, 200, 300, 200, 0, "Captioned", 0, 1, draw_sample, rec_close, nullptr,
                                rec_zoom, nullptr);
    WindowRecord *k1 =
        win_open(2, 380, 300, 260, 180, 1, "Tool", 0, 1, draw_sample, rec_close, nullptr, nullptr, nullptr);
    WindowRecord *k2 =
        win_open(3, 560, 380, 220, 150, 2, "", 0, 1, draw_sample, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(k0 && k1 && k2);
    // Asks for a full repaint of each window, since a dialog of kind 2 opens already validated and
    // would otherwise have no paint pending. The drain then runs the draw callbacks, and
    // presenting follows so that the screenshot holds their output.
    for (WindowRecord *r : {k0, k1, k2})
        plat_invalidate(r->handle, {0, 0, r->width, r->height});
    drain();
    plat_present_now();
    std::filesystem::path folder = std::filesystem::path(TESSARINE_BUILD_DIR) / "test_output";
    std::filesystem::create_directories(folder);
    std::filesystem::path shot = folder / "shell_windows.tga";
    ASSERT_TRUE(plat_screenshot(shot.string()));
    std::string command = "identify -format %wx%h " + shot.string() + " 2>/dev/null";
    // popen starts a shell, so it succeeds even when identify is not installed. That case shows up
    // in the exit status from pclose, which must be 0.
    FILE *pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char answer[64] = {};
    // Reads at most 63 bytes, which keeps room for the terminator written next.
    std::size_t n = std::fread(answer, 1, sizeof answer - 1, pipe);
    answer[n] = 0;
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_STREQ(answer, "1280x1024");
}

} // namespace
