// Drawing on the current port: colours and raster modes, the rubber band in frame-drawing mode,
// text cut to its box at character boundaries and aligned, the font table, cursors.
#include <cstring>

#include "tests/app/shell_fixture.h"

namespace {

using DrawTest = ShellTest;

constexpr std::uint32_t white = 0xFFFFFF;

// A borderless window filled white, current.
WindowRecord *white_port(int x, int y, int w, int h) {
    WindowRecord *r = win_open(1, x, y, w, h, 3, "", 0, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The fill works on the current port, so the window has to be made current first. Callers then
    // draw on it without selecting it again.
    win_set_current(r);
    gr_fill_port(tes_color((int)white));
    return r;
}

// Columns of a window that hold a pixel other than white: first and last, -1 when none.
std::pair<int, int> ink_columns(const WindowRecord *r) {
    int first = -1, last = -1;
    for (int x = 0; x < r->width; ++x) {
        for (int y = 0; y < r->height; ++y) {
            if (plat_get_pixel(r->handle, x, y) != white) {
                if (first < 0)
                    first = x;
                last = x;
                // One inked pixel settles a column. Since columns run from left to right, the
                // latest one found is the last.
                break;
            }
        }
    }
    return {first, last};
}

TEST_F(DrawTest, ColoursPixelsAndModes) {
    WindowRecord *r = white_port(100, 100, 60, 60);
    gr_set_color(tes_color()); // transparent: its colour bits draw black
    EXPECT_EQ(win_layer.color, tes_color_transparent_code);
    gr_move_to(5, 5);
    gr_plot();
    EXPECT_EQ(plat_get_pixel(r->handle, 5, 5), 0u);

    // The low byte is red: 0x11 red, 0x22 green and 0x33 blue read back as 0x112233.
    gr_set_pixel(6, 6, 0x00332211); // device order: blue, green, red
    EXPECT_EQ(plat_get_pixel(r->handle, 6, 6), 0x112233u);

    // A mode other than 0 is set first, so that an ignored mode can be told from one that falls
    // back to the default. Mode 6 is the first past the table.
    gr_set_rop(4);
    EXPECT_EQ(plat_rop(r->handle), PlatRop::and_not_pen);
    for (int mode : {-1, 6, 100})
        gr_set_rop(mode);
    EXPECT_EQ(gr_get_rop(), 4) << "modes outside 0..5 are ignored";
    // The index is the mode. Modes 1, 2 and 5 share one platform operation, so the mode cannot be
    // worked out from plat_rop alone.
    const PlatRop expected[] = {PlatRop::copy,    PlatRop::or_pen,      PlatRop::or_pen,
                                PlatRop::xor_pen, PlatRop::and_not_pen, PlatRop::or_pen};
    for (int mode = 0; mode < GR_ROP_COUNT; ++mode) {
        gr_set_rop(mode);
        EXPECT_EQ(plat_rop(r->handle), expected[mode]) << mode;
    }

    // The loop ends in an or mode, which would leave a white window white whatever the pen. Mode 0
    // copies the pen colour.
    gr_set_rop(0);
    gr_set_color(tes_color(0xFF0000));
    gr_move_to(10, 10);
    gr_drag_rect(20, 10);
    EXPECT_EQ(plat_get_pixel(r->handle, 10, 10), 0xFF0000u);
    EXPECT_EQ(plat_get_pixel(r->handle, 29, 19), 0xFF0000u);
    EXPECT_EQ(plat_get_pixel(r->handle, 30, 19), white) << "the far corner is (x + w - 1, y + h - 1)";
    EXPECT_EQ(plat_get_pixel(r->handle, 15, 15), white) << "an outline";
}

TEST_F(DrawTest, BlocksEllipsesAndTheWindowUnderThePointer) {
    WindowRecord *r = white_port(100, 100, 80, 80);
    const std::uint32_t block[4] = {0x010203, 0x040506, 0x070809, 0x0A0B0C};
    gr_move_to(3, 4);
    // The first row of the block is the top one: element 0 lands on (3, 4) and element 3 on (4,
    // 5).
    gr_blit_dib(2, 2, block);
    EXPECT_EQ(plat_get_pixel(r->handle, 3, 4), 0x010203u);
    EXPECT_EQ(plat_get_pixel(r->handle, 4, 5), 0x0A0B0Cu);
    gr_move_to(10, 10);
    // At scale 3 each source pixel fills a 3 by 3 square. Element 0 covers 10 to 12, element 3
    // covers 13 to 15, and 16 is untouched.
    gr_stretch_dib(2, 2, block, 3);
    EXPECT_EQ(plat_get_pixel(r->handle, 12, 12), 0x010203u);
    EXPECT_EQ(plat_get_pixel(r->handle, 15, 15), 0x0A0B0Cu);
    EXPECT_EQ(plat_get_pixel(r->handle, 16, 16), white);

    gr_set_color(tes_color(0x0000FF));
    gr_move_to(40, 40);
    gr_circle(10);
    EXPECT_EQ(plat_get_pixel(r->handle, 40, 40), white) << "an outline";
    gr_disc(10);
    EXPECT_EQ(plat_get_pixel(r->handle, 40, 40), 0x0000FFu);
    // The box starts at 40 - 10 = 30, so row 29 is the first one above the disc.
    EXPECT_EQ(plat_get_pixel(r->handle, 40, 29), white) << "inside the box (x - r, y - r)-(x + r, y + r)";

    WindowRecord *other = open_recorded(2, 400, 400, 100, 100, 0);
    // Another window is current on purpose: the call must return the record under the pointer and
    // also switch drawing over to it.
    win_set_current(other);
    plat_inject_pointer(140, 140);
    EXPECT_EQ(track_mouse_window(), r);
    EXPECT_EQ(win_layer.dc, r->handle);
    plat_inject_pointer(5, 600);
    EXPECT_EQ(track_mouse_window(), nullptr) << "the frame has no record";
}

TEST_F(DrawTest, TheRubberBandAcrossWindowsLeavesTheScreenAsItWas) {
    white_port(200, 200, 100, 100);
    WindowRecord *b = open_recorded(2, 260, 260, 100, 100, 0);
    ASSERT_NE(b, nullptr);
    // Outstanding events and painting are finished before the first reading, or they would show up
    // later as a difference the band did not make.
    drain();
    plat_present_now();
    PlatRect area{150, 150, 300, 300};
    std::vector<std::uint32_t> before((std::size_t)area.w * area.h), after(before.size()),
        during(before.size());
    ASSERT_TRUE(plat_read_composite(area, before.data()));

    gr_begin_frame_drawing();
    // The readings include the menu strip and client coordinates do not, so its height is taken
    // off. The band runs from 180 to 379, well within the area read.
    gr_move_to(180, 180 - PLAT_MENU_STRIP_HEIGHT); // frame client coordinates
    gr_drag_rect(200, 200);
    plat_present_now();
    ASSERT_TRUE(plat_read_composite(area, during.data()));
    // A second outline with the same start and size cancels the first. No new move is needed,
    // because drawing the rectangle leaves the position where it was.
    gr_drag_rect(200, 200);
    gr_end_frame_drawing();
    plat_present_now();
    ASSERT_TRUE(plat_read_composite(area, after.data()));
    // Without this check, a band that never appeared would pass the comparison below.
    EXPECT_NE(during, before) << "the band was drawn";
    EXPECT_EQ(after, before);
    EXPECT_FALSE(win_layer.frame_drawing);
    // Ending frame drawing must hand the target back to the current window, or later drawing would
    // still go to the frame.
    EXPECT_EQ(win_layer.dc, win_current_port()->handle);
}

TEST_F(DrawTest, TextIsCutToItsBoxBetweenCharacters) {
    FontEntry *font = font_define("text", "Arial", 1, 12, 5);
    WindowRecord *r = white_port(100, 100, 200, 40);
    gr_set_color(tes_color(0));
    gr_move_to(10, 5);
    // Alignment 2 is left, and the last argument of 0 leaves the box unfilled, so the only ink is
    // the text.
    gr_draw_text_in_box("Hello world", font, 30, 20, 2, 0);
    auto [first, last] = ink_columns(r);
    ASSERT_GE(first, 10);
    EXPECT_LE(last - 10 + 1, 31) << "at most box width + 1";

    // The cut text draws exactly as the longest whole-character start that fits.
    const std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    PlatFont *pf = plat_font("Arial", 12, 300);
    std::string fits;
    // The reference grows by one whole letter, two bytes, at a time. The limit of 21 is the box
    // width of 20 plus the one extra pixel that is allowed.
    while (fits.size() < accents.size() && plat_text_width(pf, accents.substr(0, fits.size() + 2)) <= 21)
        fits = accents.substr(0, fits.size() + 2);
    // The reference must hold some letters but not all six, otherwise the comparison would not
    // involve a cut.
    ASSERT_FALSE(fits.empty());
    ASSERT_LT(fits.size(), accents.size());
    WindowRecord *cut = white_port(100, 200, 60, 30);
    gr_set_color(tes_color(0));
    gr_move_to(0, 0);
    gr_draw_text_in_box(accents.c_str(), font, 20, 20, 2, 0);
    WindowRecord *whole = white_port(100, 300, 60, 30);
    gr_set_color(tes_color(0));
    gr_move_to(0, 0);
    gr_draw_text_in_box(fits.c_str(), font, 20, 20, 2, 0);
    // Half a letter drawn at the end, or one letter too few, would show as a differing pixel.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 60; ++x)
            ASSERT_EQ(plat_get_pixel(cut->handle, x, y), plat_get_pixel(whole->handle, x, y))
                << x << ", " << y;
    }
}

TEST_F(DrawTest, TextAlignsLeftRightAndCentre) {
    FontEntry *font = font_define("text", "Arial", 1, 12, 5);
    int width = plat_text_width(plat_font("Arial", 12, 300), "Hi");
    // Indexed by the alignment number, 1 to 3, so slot 0 stays unused.
    int first[4] = {};
    for (int alignment : {2, 3, 1}) {
        WindowRecord *r = white_port(100, 100 + 50 * alignment, 300, 40);
        gr_set_color(tes_color(0));
        gr_move_to(20, 0);
        gr_draw_text_in_box("Hi", font, 200, 40, alignment, 0);
        first[alignment] = ink_columns(r).first;
        win_close(r);
    }
    ASSERT_GE(first[2], 20);
    // Blank columns before the first letter are the same in each alignment, so the difference
    // between two starts leaves only the shift: the full spare width for right, half of it for
    // centre.
    EXPECT_EQ(first[3] - first[2], 200 - width);
    EXPECT_EQ(first[1] - first[2], (200 - width) / 2);
}

TEST_F(DrawTest, TextMeasuresAndFillsItsBox) {
    FontEntry *font = font_define("text", "Arial", 1, 12, 5);
    EXPECT_EQ(gr_text_width(nullptr, font), 0);
    EXPECT_EQ(gr_text_width("x", nullptr), 0);
    EXPECT_EQ(gr_text_width("", font), 0);
    // The width is one less than the platform reports, which is why a text of platform width 21
    // fits a box of 20.
    EXPECT_EQ(gr_text_width("Hello", font), plat_text_width(plat_font("Arial", 12, 300), "Hello") - 1);
    EXPECT_EQ(gr_text_width("Hello"), gr_text_width("Hello", font)) << "the current text font";
    EXPECT_EQ(gr_draw_text_in_box("x", nullptr, 10, 10, 1, 1), 0);

    WindowRecord *r = white_port(100, 100, 100, 40);
    gr_set_background(tes_color(0x00FF00));
    gr_set_color(tes_color(0));
    gr_move_to(10, 10);
    // The last argument of 1 fills the box even when the text is empty. A box of 30 by 12 at (10,
    // 10) ends at (39, 21).
    gr_draw_text_in_box("", font, 30, 12, 1, 1);
    EXPECT_EQ(plat_get_pixel(r->handle, 10, 10), 0x00FF00u);
    EXPECT_EQ(plat_get_pixel(r->handle, 39, 21), 0x00FF00u);
    EXPECT_EQ(plat_get_pixel(r->handle, 40, 21), white);

    // A lead byte is the first byte of a UTF-8 character of several bytes. Plain ASCII does not
    // count, nor does a continuation byte such as 0xA9.
    EXPECT_TRUE(text_is_lead_byte("\xC3\xA9"));
    EXPECT_TRUE(text_is_lead_byte("\xE2\x82\xAC"));
    EXPECT_FALSE(text_is_lead_byte("a"));
    EXPECT_FALSE(text_is_lead_byte("\xA9"));
    EXPECT_FALSE(text_is_lead_byte(nullptr));
}

TEST_F(DrawTest, TheFontTableReusesAndOverflows) {
    FontEntry *a = font_define("one", "Arial", 1, 14, 5);
    ASSERT_NE(a, nullptr);
    // Kind and height alone decide the match. The first definition stays as it was, so the new
    // name is dropped.
    EXPECT_EQ(font_define("two", "Arial", 1, 14, 7), a) << "same kind and height";
    EXPECT_STREQ(a->name, "one");
    EXPECT_EQ(a->line_height, plat_font_height(plat_font("Arial", 14, 300)) + 1);
    // The sample has 16 letters, so a shift by 4 gives their average.
    EXPECT_EQ(a->average_width, plat_text_width(plat_font("Arial", 14, 300), "AaBbCcDdEeFfGgHh") >> 4);
    EXPECT_NE(font_define("title", "System", 0, 14, 5), a) << "another kind";

    font_table_clear();
    long boxes = plat_last_message_box().count;
    FontEntry *last = nullptr;
    // The heights run from 10 to 20. Ten entries fill the table, and the eleventh, of height 20,
    // gives one message and overwrites entry 0.
    for (int i = 0; i < 11; ++i)
        last = font_define("f", "Arial", 1, 10 + i, 5);
    EXPECT_EQ(plat_last_message_box().count, boxes + 1);
    EXPECT_EQ(plat_last_message_box().text, "MAX_FONTS is too small !");
    EXPECT_EQ(last, &font_table[0]);
    EXPECT_EQ(font_table[0].height, 20);

    // Each entry keeps drawing with the font it was measured with.
    font_table_clear();
    FontEntry *small = font_define("small", "Arial", 1, 10, 5);
    FontEntry *large = font_define("large", "Arial", 1, 24, 9);
    EXPECT_LT(gr_text_width("Hello", small), gr_text_width("Hello", large));
    EXPECT_EQ(gr_interface_fonts[1].height, 24) << "the last definition is the font of its kind";

    // The name is matched without regard to case. Unlike font_define, this call takes the given
    // width of 11 and uses the height itself as the line height, with no measuring.
    font_set_by_name("SMALL", "Arial", 1, 30, 11);
    EXPECT_EQ(small->height, 30);
    EXPECT_EQ(small->average_width, 11);
    EXPECT_EQ(small->line_height, 30);
    // Two fonts are defined, so entry 2 is the next free one. It must stay free after the empty
    // face and be taken by the valid call that follows.
    font_set_by_name("new", "", 1, 30, 11);
    EXPECT_EQ(font_table[2].kind, FONT_KIND_FREE) << "an empty face does nothing";
    font_set_by_name("new", "Arial", 1, 8, 4);
    EXPECT_STREQ(font_table[2].name, "new");
}

TEST_F(DrawTest, CursorsFollowTheTableUnlessBusy) {
    for (int i = 0; i < PLAT_CURSOR_COUNT; ++i)
        EXPECT_EQ(cursor_table[i], plat_cursor_resource(i)) << i;
    EXPECT_EQ(ui_set_cursor(12), 1);
    EXPECT_EQ(ui_cursor_index(), 12);
    EXPECT_EQ(plat_cursor_current(), 12);
    ui_set_wait_cursor(1);
    EXPECT_EQ(plat_cursor_current(), 1);
    ui_set_cursor(18);
    EXPECT_EQ(ui_cursor_index(), 1) << "ignored while busy";
    // Leaving the busy state goes to cursor 0. Neither the 12 set before it nor the 18 refused
    // during it comes back.
    ui_set_wait_cursor(0);
    EXPECT_EQ(ui_cursor_index(), 0);
    ui_set_cursor(18);
    EXPECT_EQ(plat_cursor_current(), 18);
    graphics_init();
    EXPECT_EQ(ui_cursor_index(), 0) << "start-up puts the arrow back";

    // The call returns the previous flag, so the second one confirms that the first was stored and
    // also sets the flag back to 0.
    EXPECT_EQ(ui_set_modal_flag(1), 0);
    EXPECT_EQ(ui_set_modal_flag(0), 1);
}

} // namespace
