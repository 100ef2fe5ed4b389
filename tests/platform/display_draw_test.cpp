// Drawing primitives of the display layer: lines without their end pixel, outlines, raster modes,
// the operations that ignore the mode, stretches, clipping, ellipses and per-surface state.
#include <algorithm>

#include "tests/platform/display_fixture.h"

namespace {

using DrawTest = DisplayTest;

constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t white = 0xFFFFFF;

// Counting over the whole surface also catches pixels drawn where no single check looks.
int count_colour(const std::vector<std::uint32_t> &px, std::uint32_t colour) {
    return (int)std::count(px.begin(), px.end(), colour);
}

TEST_F(DrawTest, LineLeavesOutItsEndPixelAndMovesThePen) {
    PlatWindow w = plain_surface(40, 20, black);
    plat_set_pen(w, white);
    plat_move_to(w, 10, 10);
    plat_line_to(w, 20, 10);
    for (int x = 10; x < 20; ++x)
        EXPECT_EQ(plat_get_pixel(w, x, 10), white) << x;
    EXPECT_EQ(plat_get_pixel(w, 20, 10), black);
    EXPECT_EQ(plat_get_pixel(w, 9, 10), black);
    // The pen rests on the end pixel although that was not drawn. A following line starts there
    // and draws it, so joined lines touch each corner once.
    EXPECT_EQ(plat_pen_position(w), (PlatPoint{20, 10}));
    // Ten white pixels in all, so nothing was drawn beside the line.
    EXPECT_EQ(count_colour(surface_pixels(w), white), 10);

    // Diagonal and steep lines take one pixel per step of the longer axis, end left out.
    PlatWindow d = plain_surface(40, 40, black);
    plat_set_pen(d, white);
    plat_move_to(d, 2, 30);
    // From (2, 30) to (9, 3) is 7 across and 27 up, so 27 pixels are drawn: one a row, from row 30
    // to row 4.
    plat_line_to(d, 9, 3);
    EXPECT_EQ(count_colour(surface_pixels(d), white), 27);
    EXPECT_EQ(plat_get_pixel(d, 2, 30), white);
    EXPECT_EQ(plat_get_pixel(d, 9, 3), black);
}

// Xor is its own inverse, but the surface comes back only if the second pass touches exactly the
// same pixels as the first.
TEST_F(DrawTest, XorDrawnTwiceRestoresTheSurface) {
    PlatWindow w = plain_surface(64, 48, 0x123456);
    plat_set_pen(w, 0xA0B0C0);
    // Filled in the starting copy mode, so the shapes later cross two different background
    // colours.
    plat_fill_rect(w, 5, 5, 30, 20);
    std::vector<std::uint32_t> before = surface_pixels(w);
    plat_set_rop(w, PlatRop::xor_pen);
    plat_set_pen(w, 0xFFFFFF);
    const PlatPoint outline[5] = {{3, 4}, {50, 4}, {50, 40}, {3, 40}, {3, 4}};
    for (int pass = 0; pass < 2; ++pass) {
        plat_move_to(w, 1, 1);
        plat_line_to(w, 60, 37);
        plat_move_to(w, 60, 2);
        plat_line_to(w, 7, 45);
        plat_polyline(w, outline, 5);
        plat_ellipse(w, 10, 8, 41, 30, false);
        if (pass == 0) {
            // Without this check a drawing layer that did nothing at all would pass the test.
            EXPECT_NE(surface_pixels(w), before);
        }
    }
    EXPECT_EQ(surface_pixels(w), before);
}

TEST_F(DrawTest, ClosedOutlineDrawsEachCornerOnce) {
    PlatWindow w = plain_surface(20, 20, black);
    // In xor mode a pixel drawn twice goes back to black, so a corner shared by two sides shows at
    // once if both of them draw it.
    plat_set_rop(w, PlatRop::xor_pen);
    plat_set_pen(w, white);
    const PlatPoint outline[5] = {{4, 6}, {11, 6}, {11, 10}, {4, 10}, {4, 6}}; // 8 × 5
    plat_polyline(w, outline, 5);
    // The four sides leave out their end pixels and give 7 + 4 + 7 + 4 = 22, which is the whole
    // border of an 8 × 5 box.
    EXPECT_EQ(count_colour(surface_pixels(w), white), 22);
    for (PlatPoint corner : {PlatPoint{4, 6}, PlatPoint{11, 6}, PlatPoint{11, 10}, PlatPoint{4, 10}}) {
        EXPECT_EQ(plat_get_pixel(w, corner.x, corner.y), white) << corner.x << "," << corner.y;
    }
}

TEST_F(DrawTest, RasterModesWorkOnTheColourBits) {
    struct Case {
        PlatRop rop;
        std::uint32_t expected;
    };
    // The pen 0x0F0F0F meets the background 0x00FF00. In the green byte, or gives FF, xor gives FF
    // ^ 0F = F0, and and_not clears the pen's bits from the background, which also leaves F0.
    const Case cases[] = {
        {PlatRop::copy, 0x0F0F0F},
        {PlatRop::or_pen, 0x0FFF0F},
        {PlatRop::xor_pen, 0x0FF00F},
        {PlatRop::and_not_pen, 0x00F000},
    };
    for (const Case &c : cases) {
        PlatWindow w = plain_surface(8, 8, 0x00FF00);
        plat_set_rop(w, c.rop);
        plat_set_pen(w, 0x0F0F0F);
        plat_fill_rect(w, 2, 2, 2, 2);
        // The line ends at x = 8, just past the surface, so that its last drawn pixel is column 7,
        // which is checked below.
        plat_move_to(w, 0, 6);
        plat_line_to(w, 8, 6);
        // The box covers columns 5 to 7 and rows 0 to 2, so (6, 1) is its centre. Together with
        // the rectangle and the line, this tests three kinds of shape in every mode.
        plat_ellipse(w, 5, 0, 8, 3, true);
        EXPECT_EQ(plat_get_pixel(w, 2, 2), c.expected) << (int)c.rop;
        EXPECT_EQ(plat_get_pixel(w, 3, 3), c.expected) << (int)c.rop;
        EXPECT_EQ(plat_get_pixel(w, 4, 4), 0x00FF00u) << "the rectangle covers [x, x+w)";
        EXPECT_EQ(plat_get_pixel(w, 7, 6), c.expected) << (int)c.rop;
        EXPECT_EQ(plat_get_pixel(w, 6, 1), c.expected) << (int)c.rop;
        plat_window_destroy(w);
    }
}

TEST_F(DrawTest, BlitPixelsAndTextIgnoreTheRasterMode) {
    PlatFont *font = plat_font("Arial", 14, 400);
    ASSERT_NE(font, nullptr);
    std::uint32_t block[4] = {0x112233, 0x445566, 0x778899, 0xAABBCC};
    PlatWindow modes[2];
    for (int i = 0; i < 2; ++i) {
        // The same operations run on two surfaces that differ in raster mode and place alone, so
        // any difference in their pixels comes from the mode.
        PlatWindow w = modes[i] = plain_surface(80, 30, 0x336699, {100 + i * 200, 100, 0, 0});
        plat_set_rop(w, i == 0 ? PlatRop::copy : PlatRop::xor_pen);
        plat_set_pen(w, 0xFFFFFF);
        plat_move_to(w, 1, 1);
        // The 2 x 2 block goes to the pen position (1, 1), so its last pixel 0xAABBCC lands on (2,
        // 2).
        plat_blit(w, 2, 2, block);
        plat_move_to(w, 4, 1);
        plat_stretch(w, 2, 2, block, 2);
        plat_set_pixel(w, 10, 2, 0xFEDCBA);
        plat_set_text_colour(w, 0xFFEE00);
        plat_text_draw(w, font, 12, 6, "Wavy");
    }
    EXPECT_EQ(plat_get_pixel(modes[1], 1, 1), 0x112233u);
    EXPECT_EQ(plat_get_pixel(modes[1], 2, 2), 0xAABBCCu);
    EXPECT_EQ(plat_get_pixel(modes[1], 10, 2), 0xFEDCBAu);
    // Comparing whole surfaces also covers the stretch and the text, whose pixels are not listed
    // one by one.
    EXPECT_EQ(surface_pixels(modes[1]), surface_pixels(modes[0]));
}

TEST_F(DrawTest, StretchMakesUniformBlocks) {
    const std::uint32_t block[4] = {0x010101, 0x020202, 0x030303, 0x040404};
    for (int k : {2, 3}) {
        PlatWindow w = plain_surface(12, 12, black);
        plat_move_to(w, 1, 1);
        plat_stretch(w, 2, 2, block, k);
        for (int y = 0; y < 2 * k; ++y) {
            for (int x = 0; x < 2 * k; ++x) {
                // Dividing by k turns a target pixel back into its source cell. With k = 3, the
                // pixel x = 4, y = 1 gives 0 * 2 + 1, so block[1].
                EXPECT_EQ(plat_get_pixel(w, 1 + x, 1 + y), block[(y / k) * 2 + x / k])
                    << k << ": " << x << "," << y;
            }
        }
        // The block has no black in it, so the black left over is what was not written: 144 - 16 =
        // 128 for k = 2 and 144 - 36 = 108 for k = 3.
        EXPECT_EQ(count_colour(surface_pixels(w), black), 144 - 4 * k * k)
            << "only the stretched area is written";
        plat_window_destroy(w);
    }
}

TEST_F(DrawTest, EverythingClipsToTheSurface) {
    std::vector<std::uint32_t> block(10 * 10);
    // Every pixel of the block gets its own value, with the column in the red byte and the row in
    // the blue one: i = 37 gives 0x070083. A block shifted by one pixel would show, and the added
    // 0x80 keeps row 0, column 0 from being black.
    for (int i = 0; i < 100; ++i)
        block[i] = 0x010000u * (i % 10) + (std::uint32_t)(i / 10) + 0x80;
    PlatWindow w = plain_surface(20, 20, black);

    // Half the block hangs over the top left corner, so its pixel (5, 5) lands on (0, 0). Clipping
    // must skip source pixels and not just move the block.
    plat_move_to(w, -5, -5);
    plat_blit(w, 10, 10, block.data());
    // Here the right and bottom are cut off: five columns and eight rows of the block stay
    // visible.
    plat_move_to(w, 15, 12);
    plat_blit(w, 10, 10, block.data());
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            std::uint32_t expected = black;
            if (x < 5 && y < 5)
                expected = block[(std::size_t)(y + 5) * 10 + x + 5];
            if (x >= 15 && y >= 12)
                expected = block[(std::size_t)(y - 12) * 10 + x - 15];
            ASSERT_EQ(plat_get_pixel(w, x, y), expected) << x << "," << y;
        }
    }

    // Shapes far outside or far across the surface write nothing outside it and end at once.
    PlatWindow c = plain_surface(20, 20, black);
    plat_set_pen(c, white);
    // The ends lie 4,000,000,000 apart, which does not fit a 32-bit int, and walking the line
    // pixel by pixel would take very long.
    plat_move_to(c, -2000000000, 10);
    plat_line_to(c, 2000000000, 11);
    // A height of 105 from row -100 reaches row 4, so rows 0 to 4 turn white over the full width.
    // Row 2 is checked below.
    plat_fill_rect(c, -100, -100, 1000000, 5 + 100);
    // The outline passes about a million pixels away, so none of it is visible. The surface lies
    // inside the shape, and the black pixel at (3, 7) shows that it was not filled.
    plat_ellipse(c, -1000000, -1000000, 1000000, 1000000, false);
    plat_set_pixel(c, -1, 0, white);
    plat_set_pixel(c, 20, 0, white);
    plat_move_to(c, 30, 30);
    plat_stretch(c, 10, 10, block.data(), 4);
    // Reading outside the surface gives 0xFFFFFFFF, which differs from white, 0xFFFFFF, in its top
    // byte.
    EXPECT_EQ(plat_get_pixel(c, 20, 0), 0xFFFFFFFFu);
    EXPECT_EQ(plat_get_pixel(c, -1, 3), 0xFFFFFFFFu);
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(plat_get_pixel(c, x, 2), white) << x;
    EXPECT_EQ(plat_get_pixel(c, 3, 7), black);
}

TEST_F(DrawTest, EllipseFillsItsBoxWithRightAndBottomOutside) {
    struct Box {
        int l, t, r, b;
    };
    // The boxes have even and odd sides, a single pixel at the corner of the surface, and both a
    // wide and a tall shape.
    for (Box box : {Box{2, 3, 12, 9}, Box{0, 0, 1, 1}, Box{4, 4, 21, 12}, Box{5, 1, 8, 19}}) {
        PlatWindow w = plain_surface(24, 24, black);
        plat_set_pen(w, white);
        plat_ellipse(w, box.l, box.t, box.r, box.b, true);
        std::vector<std::uint32_t> filled = surface_pixels(w);
        // The starting values lie outside the 24 x 24 surface, so an ellipse that drew nothing
        // fails the four edge checks.
        int minx = 99, maxx = -1, miny = 99, maxy = -1;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                if (filled[(std::size_t)y * 24 + x] != white)
                    continue;
                minx = std::min(minx, x), maxx = std::max(maxx, x), miny = std::min(miny, y),
                maxy = std::max(maxy, y);
                // Symmetric about both axes of the box.
                EXPECT_EQ(filled[(std::size_t)y * 24 + (box.l + box.r - 1 - x)], white);
                // The mirror of row y is t + b - 1 - y, since b is outside the box: with t = 3 and
                // b = 9, row 3 pairs with row 8.
                EXPECT_EQ(filled[(std::size_t)(box.t + box.b - 1 - y) * 24 + x], white);
            }
        }
        EXPECT_EQ(minx, box.l);
        EXPECT_EQ(maxx, box.r - 1);
        EXPECT_EQ(miny, box.t);
        EXPECT_EQ(maxy, box.b - 1);

        // The outline is the boundary of the same shape: inside it, touching its outside.
        PlatWindow o = plain_surface(24, 24, black);
        plat_set_pen(o, white);
        plat_ellipse(o, box.l, box.t, box.r, box.b, false);
        std::vector<std::uint32_t> outline = surface_pixels(o);
        // Places off the surface count as not filled, so the 1 x 1 ellipse at (0, 0) has a
        // boundary and no read leaves the vector.
        auto in = [&](int x, int y) {
            return x >= 0 && y >= 0 && x < 24 && y < 24 && filled[(std::size_t)y * 24 + x] == white;
        };
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                // A filled pixel belongs to the boundary if one of its four direct neighbours is
                // not filled. Diagonal neighbours do not count, so the outline has no doubled
                // corners.
                bool boundary =
                    in(x, y) && (!in(x - 1, y) || !in(x + 1, y) || !in(x, y - 1) || !in(x, y + 1));
                EXPECT_EQ(outline[(std::size_t)y * 24 + x] == white, boundary) << x << "," << y;
            }
        }
        plat_window_destroy(w);
        plat_window_destroy(o);
    }
}

// Settings are made on a first and then on b, so state shared between the two would show up as b's
// values when a is read back.
TEST_F(DrawTest, EachSurfaceKeepsItsOwnState) {
    PlatWindow a = plain_surface(10, 10, 0x00FF00);
    PlatWindow b = plain_surface(10, 10, 0x00FF00, {300, 100, 0, 0});
    plat_set_rop(a, PlatRop::xor_pen);
    plat_set_pen(a, 0x0F0F0F);
    plat_move_to(a, 1, 2);
    plat_set_text_colour(a, 0x123456);
    plat_set_rop(b, PlatRop::copy);
    plat_set_pen(b, 0xFF0000);
    plat_move_to(b, 7, 7);
    plat_fill_rect(b, 0, 0, 3, 3);

    EXPECT_EQ(plat_rop(a), PlatRop::xor_pen);
    EXPECT_EQ(plat_pen(a), 0x0F0F0Fu);
    EXPECT_EQ(plat_pen_position(a), (PlatPoint{1, 2}));
    // Draws from a's own pen position (1, 2) with its own pen and mode: 0x00FF00 xor 0x0F0F0F
    // gives 0x0FF00F.
    plat_line_to(a, 4, 2);
    EXPECT_EQ(plat_get_pixel(a, 1, 2), 0x0FF00Fu) << "A still draws in xor";
    EXPECT_EQ(plat_get_pixel(b, 0, 0), 0xFF0000u);
    EXPECT_EQ(plat_pen_position(b), (PlatPoint{7, 7}));

    // The frame and the menu strip are surfaces of their own too.
    plat_set_rop(PLAT_FRAME, PlatRop::and_not_pen);
    // The strip's mode was not touched in this test and must still be copy after the frame's has
    // changed.
    EXPECT_EQ(plat_rop(PLAT_MENU_STRIP), PlatRop::copy);
    EXPECT_EQ(plat_rop(PLAT_FRAME), PlatRop::and_not_pen);
}

} // namespace
