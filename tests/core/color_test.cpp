// The colour value: the integer forms, the 24-bit and whole-value comparisons, and the throws on
// a transparent colour.
#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

#include "core/color.h"

namespace {

// Checks the colour value through its results: packing into an integer, two kinds of comparison,
// and conversion to 16-bit channels. The cases rest on a default-made colour being transparent and
// packing to 0xF0000000. The comparisons run from tables of references, so the same few colours
// serve several rows, while the refusals are told apart by exception type.
TEST(Color, Comparisons) {
    const tes_color clear, black(0), blue(255), bit24(1 << 24), red(255, 128, 0);
    EXPECT_EQ(clear.tes_color_to_int(), 0xF0000000u);
    EXPECT_EQ(blue.tes_color_to_int(), 255u);
    EXPECT_EQ(bit24.tes_color_to_int(), 1u << 24); // stored unmasked
    EXPECT_EQ(red.tes_color_to_int(), 0xFF8000u);
    // Out-of-range channels keep their low 8 bits: 0x1FF gives FF, -1 gives FF and 0x102 gives 02.
    EXPECT_EQ(tes_color(0x1FF, -1, 0x102).tes_color_to_int(), 0xFFFF02u);

    struct Case {
        const tes_color &a;
        int rgb;
        bool equals_rgb, differs_rgb;
    } rgb_cases[] = {
        {bit24, 0, true, false}, // 24 bits compared
        {blue, 255, true, false},        {blue, 254, false, true},
        {clear, 0, false, false}, // transparent: neither equal nor different
        {clear, 0x123456, false, false},
    };
    for (auto &c : rgb_cases) {
        EXPECT_EQ(c.a.tes_color_equals_rgb(c.rgb), c.equals_rgb) << c.rgb;
        EXPECT_EQ(c.a.tes_color_differs_rgb(c.rgb), c.differs_rgb) << c.rgb;
    }

    struct Pair {
        // Temporaries bound here by brace initialisation live as long as the array, so the loop
        // can still read them.
        const tes_color &a, &b;
        bool differs;
    } pairs[] = {
        {bit24, black, true}, // whole values compared
        {clear, tes_color(), false}, {clear, black, true},
        {black, clear, true},        {red, tes_color(255, 128, 0), false},
    };
    for (auto &p : pairs)
        EXPECT_EQ(p.a.tes_color_differs(p.b), p.differs);

    EXPECT_TRUE(bit24.tes_color_equals(black));
    EXPECT_TRUE(black.tes_color_equals(clear)); // the other's flag is not looked at
    EXPECT_FALSE(blue.tes_color_equals(red));
}

TEST(Color, TransparentRefusals) {
    const tes_color clear;
    // std::runtime_error derives from std::exception, so its handler has to stand first or the
    // broader one would hide it.
    try {
        clear.tes_color_equals(tes_color(0));
        FAIL() << "no throw";
    } catch (const std::runtime_error &) {
        FAIL() << "a plain exception was expected";
    } catch (const std::exception &) {
    }
    std::uint16_t rgb[3];
    try {
        clear.tes_color_to_rgb16(rgb);
        FAIL() << "no throw";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "On ne peut pas transformer la transparence en RGB");
    }
    tes_color(255, 128, 0).tes_color_to_rgb16(rgb);
    // An 8-bit channel moves to the high byte: 128 * 256 = 0x8000.
    EXPECT_EQ(rgb[0], 0xFF00);
    EXPECT_EQ(rgb[1], 0x8000);
    EXPECT_EQ(rgb[2], 0);

    tes_color c;
    int v = 0x10ABCDEF;
    // The top byte 0x10 survives, so the setter stores the integer whole.
    c.tes_color_set_rgb(v);
    EXPECT_EQ(c.tes_color_to_int(), 0x10ABCDEFu);
    tes_color d;
    d.tes_color_assign(c);
    EXPECT_FALSE(d.tes_color_differs(c));
}

} // namespace
