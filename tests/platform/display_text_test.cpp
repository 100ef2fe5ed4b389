// Text of the display layer: the face table, fonts sized by cell height, measuring against
// drawing, blending in the text colour and invalid UTF-8; and the cursor table.
#include "tests/platform/display_fixture.h"

namespace {

using TextTest = DisplayTest;

// Ink is whatever differs from this colour, so tests that measure ink must fill the surface with
// it and draw in another.
constexpr std::uint32_t background = 0x000000;

// The columns [first, last] that drawing text put ink in; first > last when none.
struct Ink {
    // The limits start inverted, so the first inked pixel sets all four through min and max
    // without a special case.
    int first = 1 << 30, last = -1, top = 1 << 30, bottom = -1;
};

// Reads the window's own surface, so positions are relative to the window and other windows do not
// matter.
Ink ink_of(PlatWindow w, int width, int height) {
    Ink ink;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (plat_get_pixel(w, x, y) == background)
                continue;
            ink.first = std::min(ink.first, x), ink.last = std::max(ink.last, x);
            ink.top = std::min(ink.top, y), ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

TEST_F(TextTest, HelloInArialFitsItsMeasuredWidth) {
    PlatFont *font = plat_font("Arial", 12, 300);
    ASSERT_NE(font, nullptr);
    EXPECT_LE(plat_font_height(font), 12);
    EXPECT_GE(plat_font_height(font), 9);
    int width = plat_text_width(font, "Hello");
    EXPECT_GE(width, 20);
    EXPECT_LE(width, 40);
    PlatWindow w = plain_surface(200, 40, background);
    plat_set_text_colour(w, 0xFFFFFF);
    plat_text_draw(w, font, 50, 10, "Hello");
    Ink ink = ink_of(w, 200, 40);
    EXPECT_GE(ink.first, 50);
    // A text of that width starting at 50 ends at column 50 + width - 1, so this bound lets
    // blended edges reach one column further.
    EXPECT_LE(ink.last, 50 + width) << "inside the measured width + 1";
    EXPECT_GE(ink.top, 10);
    EXPECT_LT(ink.bottom, 10 + plat_font_height(font));
}

// Goes through both faces, four heights and six texts, among them overhanging letters and
// characters outside ASCII. Ink may start up to two columns left of the pen position, at 18 for a
// start of 20.
TEST_F(TextTest, DrawnTextNeverExceedsItsMeasuredWidth) {
    const char *texts[] = {"WAVE", "fjord", "Tessarine 4.5", "\xC3\x84\xC3\x96\xC3\x9C \xE2\x82\xAC",
                           "T.",   "ij/|\\"};
    for (const char *face : {"System", "Arial"}) {
        for (int height : {9, 12, 16, 24}) {
            PlatFont *font = plat_font(face, height, 400);
            ASSERT_NE(font, nullptr);
            for (const char *text : texts) {
                // A new surface for each text, so that ink from the one before is not measured
                // again.
                PlatWindow w = plain_surface(300, 60, background);
                plat_set_text_colour(w, 0xFFFFFF);
                plat_text_draw(w, font, 20, 5, text);
                Ink ink = ink_of(w, 300, 60);
                int width = plat_text_width(font, text);
                EXPECT_LE(ink.last, 20 + width) << face << " " << height << " " << text;
                EXPECT_GE(ink.first, 18) << face << " " << height << " " << text;
                plat_window_destroy(w);
            }
        }
    }
}

// Fonts are compared by pointer, which works because equal requests return the same object. Weight
// 599 still gives the regular face and 600 the bold one, and "Courier New" gets the same font as
// Arial.
TEST_F(TextTest, FaceTableAndCellHeights) {
    EXPECT_EQ(plat_font("system", 12, 300), plat_font("Arial", 12, 700))
        << "System is the bold file, any case";
    EXPECT_EQ(plat_font("Courier New", 12, 400), plat_font("ARIAL", 12, 599));
    EXPECT_NE(plat_font("Arial", 12, 400), plat_font("Arial", 12, 600));
    EXPECT_NE(plat_font("Arial", 12, 400), plat_font("Arial", 13, 400));
    for (int cell = 6; cell <= 40; ++cell) {
        PlatFont *font = plat_font("Arial", cell, 400);
        ASSERT_NE(font, nullptr);
        EXPECT_LE(plat_font_height(font), cell) << cell;
        // The bound from below keeps a much too small font from passing: for a cell of 20 the
        // height must be 17 to 20.
        EXPECT_GE(plat_font_height(font), cell - 3) << "the largest size that fits " << cell;
    }
    EXPECT_NE(plat_font("Arial", 1 << 30, 400), nullptr) << "absurd heights are bounded";
    // A request for 1 << 30 still gives a usable font, no higher than 512.
    EXPECT_LE(plat_font_height(plat_font("Arial", 1 << 30, 400)), 512);
}

TEST_F(TextTest, InvalidBytesDrawAsTheReplacementCharacter) {
    PlatFont *font = plat_font("Arial", 14, 400);
    struct Case {
        const char *bad, *good;
    };
    const Case cases[] = {
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"a\xC3", "a\xEF\xBF\xBD"},                               // cut sequence at the end
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                 // overlong: two bad bytes
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, // surrogate
    };
    // Equal widths alone could hide a wrong glyph, so the pixels are compared too. The two windows
    // differ just in screen position, which does not affect their surfaces.
    for (const Case &c : cases) {
        EXPECT_EQ(plat_text_width(font, c.bad), plat_text_width(font, c.good)) << c.good;
        PlatWindow a = plain_surface(100, 30, background),
                   b = plain_surface(100, 30, background, {300, 100, 0, 0});
        plat_set_text_colour(a, 0xFFFFFF);
        plat_set_text_colour(b, 0xFFFFFF);
        plat_text_draw(a, font, 2, 2, c.bad);
        plat_text_draw(b, font, 2, 2, c.good);
        EXPECT_EQ(surface_pixels(a), surface_pixels(b));
        plat_window_destroy(a);
        plat_window_destroy(b);
    }
    // The explicit length of 3 is needed: built from the literal alone, the view would end at the
    // zero byte and hold just "A".
    std::string_view embedded("A\0B", 3); // the length bounds the text, not a terminator
    EXPECT_GE(plat_text_width(font, embedded), plat_text_width(font, "A"));
}

TEST_F(TextTest, GlyphsBlendInTheTextColourTransparently) {
    PlatFont *font = plat_font("System", 20, 600);
    PlatWindow w = plain_surface(120, 30, 0x204060);
    plat_set_text_colour(w, 0xFFC000);
    plat_text_draw(w, font, 4, 4, "Ilm");
    int full = 0, partial = 0;
    for (std::uint32_t p : surface_pixels(w)) {
        if (p == 0xFFC000) {
            ++full;
        } else if (p != 0x204060) {
            ++partial;
            unsigned r = p >> 16, g = (p >> 8) & 0xFF, b = p & 0xFF;
            // A blended pixel must lie between background and text colour in each channel: red
            // 0x20 to 0xFF, green 0x40 to 0xC0, blue from 0x60 down to 0.
            EXPECT_TRUE(r >= 0x20 && r <= 0xFF && g >= 0x40 && g <= 0xC0 && b <= 0x60) << std::hex << p;
        }
    }
    EXPECT_GT(full, 20) << "stems are fully covered";
    EXPECT_GT(partial, 0) << "edges are blended";
    std::vector<std::uint32_t> first = surface_pixels(w);
    // The pen wipes the surface back to its first colour and leaves the text colour alone, so the
    // second drawing must give the same pixels.
    plat_set_pen(w, 0x204060);
    plat_fill_rect(w, 0, 0, 120, 30);
    plat_text_draw(w, font, 4, 4, "Ilm"); // from the warm glyph cache
    EXPECT_EQ(surface_pixels(w), first);
}

TEST_F(TextTest, CursorTableHoldsTheProgramsEntries) {
    const int resources[PLAT_CURSOR_COUNT] = {0,   0,   0,   0,   0,   0,   0,   0,   0,
                                              0,   101, 102, 105, 106, 103, 104, 114, 107,
                                              101, 112, 112, 108, 109, 110, 111, 101, 115, 116};
    // Entries whose resource is 0 can be set like the others, and several entries share a
    // resource, so the current cursor is compared by index.
    for (int i = 0; i < PLAT_CURSOR_COUNT; ++i) {
        EXPECT_EQ(plat_cursor_resource(i), resources[i]) << i;
        EXPECT_TRUE(plat_cursor_set(i)) << i;
        EXPECT_EQ(plat_cursor_current(), i);
    }
    EXPECT_FALSE(plat_cursor_set(PLAT_CURSOR_COUNT));
    EXPECT_FALSE(plat_cursor_set(-1));
    // The two refused calls leave the cursor as the loop left it, on the last entry.
    EXPECT_EQ(plat_cursor_current(), PLAT_CURSOR_COUNT - 1);
    plat_cursor_show();
}

} // namespace
