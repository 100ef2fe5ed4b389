// Colour spaces: the edge cases of each conversion, null inputs and outputs, the pixel writers'
// byte order, round trips over a grid of RGB triples, and hues that once could hang or overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "materials/colour_space.h"

namespace {

// Checks the conversions between RGB in 0 to 255 and HSV, HLS and CMY, mostly by running tables of
// cases through function pointers of one signature. Hues are in degrees and the other components
// run from 0 to 1. Outputs are preset to values no conversion should give, so a channel left
// unwritten shows up as a mismatch. The tests share no state and can run in any order. This type
// holds an expected colour; in the hue table a red of -1 marks a case with no fixed answer.
struct Rgb {
    int r, g, b;
};

// EXPECT is used so that one call reports each wrong channel; the caller's SCOPED_TRACE adds which
// case it was.
void expect_rgb(const ColourRGB255 &c, Rgb want) {
    EXPECT_EQ(c.red, want.r);
    EXPECT_EQ(c.green, want.g);
    EXPECT_EQ(c.blue, want.b);
}

TEST(ColourSpace, EdgeCases) {
    ColourRGB255 c;
    // The three numbers follow the letters of the space, so HLS takes lightness second and
    // saturation last.
    struct ToRgb {
        const char *name;
        void (*convert)(double, double, double, ColourRGB255 *);
        double a, b, d;
        Rgb want;
    };
    // The half values pin down the rounding: 0.5 * 255 is 127.5, which HSV and HLS turn into 127
    // but CMY into 128. At hue 330 the position is 5.5 sectors, so red is full and blue is half,
    // again 127.
    const ToRgb to_rgb[] = {
        {"HSV 420 wraps to 60", colour_hsv_to_rgb255, 420, 1, 1, {255, 255, 0}},
        {"HSV grey, any hue", colour_hsv_to_rgb255, 123, 0, 0.5, {127, 127, 127}},
        {"HSV pure red", colour_hsv_to_rgb255, 0, 1, 1, {255, 0, 0}},
        {"HSV sector 5", colour_hsv_to_rgb255, 330, 1, 1, {255, 0, 127}},
        {"HLS red", colour_hls_to_rgb255, 0, 0.5, 1, {255, 0, 0}},
        {"HLS grey", colour_hls_to_rgb255, 90, 0.25, 0, {63, 63, 63}},
        {"HLS light blue", colour_hls_to_rgb255, 240, 0.75, 1, {127, 127, 255}},
        {"CMY white", colour_cmy_to_rgb255, 0, 0, 0, {255, 255, 255}},
        {"CMY", colour_cmy_to_rgb255, 1, 0.5, 0.2, {0, 128, 204}},
    };
    for (const ToRgb &t : to_rgb) {
        SCOPED_TRACE(t.name);
        c = {-1, -1, -1};
        t.convert(t.a, t.b, t.d, &c);
        expect_rgb(c, t.want);
    }

    double h = -1, s = -1, v = -1, l = -1;
    c = {255, 0, 0};
    colour_rgb255_to_hsv(&c, &h, &s, &v);
    EXPECT_EQ(h, 0.0);
    // Saturation comes out 0.00001 short of 1 for a pure colour. The same small offset takes a
    // grey below 0, which is why the grey case further down needs its clamp.
    EXPECT_DOUBLE_EQ(s, 0.99999);
    EXPECT_DOUBLE_EQ(v, 1.0);
    c = {255, 0, 255}; // blue wins the tie in HSV, red is tested first in HLS: both 300
    colour_rgb255_to_hsv(&c, &h, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(h, 300.0);
    // Through red the hue comes to -60 and must be raised by 360 to agree with the blue branch of
    // HSV.
    colour_rgb255_to_hls(&c, &h, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(h, 300.0);
    c = {0, 255, 255}; // green and blue tie: HSV takes blue (4 + gc - rc), HLS green (2 + rc - bc)
    colour_rgb255_to_hsv(&c, &h, nullptr, nullptr);
    // Here rc is 1 and gc and bc are 0, so 4 + 0 - 1 and 2 + 1 - 0 both give 3 sectors of 60
    // degrees.
    EXPECT_DOUBLE_EQ(h, 180.0);
    colour_rgb255_to_hls(&c, &h, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(h, 180.0);
    c = {255, 255, 255};
    colour_rgb255_to_hls(&c, &h, &l, &s);
    EXPECT_EQ(l, 1.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(h, 0.0);
    c = {0, 0, 0};
    colour_rgb255_to_hls(&c, &h, &l, &s);
    // Black keeps a tiny lightness in HLS, while HSV below gives it a value of exactly 0.
    EXPECT_DOUBLE_EQ(l, 0.00001);
    // The largest channel is 0 here, so the saturation cannot be found by dividing by it; the
    // three results are plain zeros.
    colour_rgb255_to_hsv(&c, &h, &s, &v);
    EXPECT_EQ(h, 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(v, 0.0);
    c = {100, 100, 100}; // grey: saturation below 0 becomes 0
    colour_rgb255_to_hsv(&c, &h, &s, &v);
    EXPECT_EQ(s, 0.0);

    double r, g, b;
    // A saturation this small counts as grey, so the channels equal the lightness exactly and no
    // hue arithmetic touches them.
    colour_hls_to_rgb(77, 0.3, 0.000001, &r, &g, &b);
    EXPECT_EQ(r, 0.3);
    EXPECT_EQ(b, 0.3);
    // The variables receive cyan, magenta and yellow in that order. 51 / 255 is 0.2, which leaves
    // 0.8 yellow.
    c = {255, 0, 51};
    colour_rgb255_to_cmy(&c, &r, &g, &b);
    EXPECT_NEAR(r, 0.0, 1e-12);
    EXPECT_NEAR(g, 1.0, 1e-12);
    EXPECT_NEAR(b, 0.8, 1e-12);
}

TEST(ColourSpace, NullOutputsAreSkippedAndNullInputsDoNothing) {
    double h = 7, l = 7, s = 7;
    // With no input colour the outputs must keep their 7, so a caller's old values survive.
    colour_rgb255_to_hsv(nullptr, &h, &s, &l);
    colour_rgb255_to_hls(nullptr, &h, &l, &s);
    colour_rgb255_to_cmy(nullptr, &h, &l, &s);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(l, 7);
    EXPECT_EQ(s, 7);
    ColourRGB255 c = {10, 200, 30};
    colour_rgb255_to_hsv(&c, nullptr, nullptr, nullptr);
    // One output is asked for between two null ones: the null ones are skipped without giving up
    // the one that is wanted.
    colour_rgb255_to_hls(&c, nullptr, &l, nullptr);
    EXPECT_NE(l, 7);
    colour_rgb255_to_cmy(&c, nullptr, &s, nullptr);
    // The factor is 1 / 255, so a green of 200 gives a magenta of about 0.216.
    EXPECT_DOUBLE_EQ(s, 1.0 - 200 * 0.00392156862745098);
    // There is nothing to compare in these calls; the test passes when they return without writing
    // through the null pointer.
    colour_hsv_to_rgb255(10, 1, 1, nullptr);
    colour_hls_to_rgb255(10, 0.5, 1, nullptr);
    colour_cmy_to_rgb255(0.1, 0.2, 0.3, nullptr);
    double r = 9;
    colour_hls_to_rgb(10, 0.5, 1, &r, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(r, 1.0);
    for (ColourPixelWriter write :
         {colour_hls_to_pixel, colour_hsv_to_pixel, colour_rgb_to_pixel, colour_cmy_to_pixel})
        write(0.5, 0.5, 0.5, nullptr);
}

TEST(ColourSpace, PixelWritersStoreBlueGreenRed) {
    // want is in memory order, blue first, the reverse of the argument order of the RGB writer.
    struct Case {
        const char *name;
        ColourPixelWriter write;
        double a, b, d;
        unsigned char want[3];
    };
    // The RGB writer takes components from 0 to 255 and cuts the fraction: 250.99 becomes 250 in
    // byte 0 and 12.9 becomes 12 in byte 2.
    const Case cases[] = {
        {"HLS red", colour_hls_to_pixel, 0, 0.5, 1, {0, 0, 255}},
        {"HSV yellow", colour_hsv_to_pixel, 60, 1, 1, {0, 255, 255}},
        {"RGB truncated", colour_rgb_to_pixel, 12.9, 34.2, 250.99, {250, 34, 12}},
        {"CMY nothing is white", colour_cmy_to_pixel, 0, 0, 0, {255, 255, 255}},
        {"CMY complement", colour_cmy_to_pixel, 1, 0.5, 0.2, {204, 128, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        unsigned char pixel[4] = {1, 2, 3, 0xEE};
        c.write(c.a, c.b, c.d, pixel);
        EXPECT_EQ(pixel[0], c.want[0]);
        EXPECT_EQ(pixel[1], c.want[1]);
        EXPECT_EQ(pixel[2], c.want[2]);
        EXPECT_EQ(pixel[3], 0xEE); // three bytes only
    }
}

TEST(ColourSpace, RoundTripsComeBackWithinOne) {
    // Steps of 5 include both 0 and 255 and give 52 values per channel, 140608 triples in all.
    // ASSERT ends the test at the first bad triple instead of printing thousands.
    for (int r = 0; r <= 255; r += 5)
        for (int g = 0; g <= 255; g += 5)
            for (int b = 0; b <= 255; b += 5) {
                const ColourRGB255 in = {r, g, b};
                ColourRGB255 hsv_back, hls_back;
                double h, s, v, l;
                colour_rgb255_to_hsv(&in, &h, &s, &v);
                // h, s and the others are reused for HLS, so the HSV colour is converted back
                // before they are overwritten.
                colour_hsv_to_rgb255(h, s, v, &hsv_back);
                colour_rgb255_to_hls(&in, &h, &l, &s);
                colour_hls_to_rgb255(h, l, s, &hls_back);
                for (const ColourRGB255 &back : {hsv_back, hls_back}) {
                    // One step of error is allowed because the conversions back to integers cut
                    // fractions, so a channel that lands just under its value comes out one lower.
                    ASSERT_LE(std::abs(back.red - r), 1) << r << " " << g << " " << b;
                    ASSERT_LE(std::abs(back.green - g), 1) << r << " " << g << " " << b;
                    ASSERT_LE(std::abs(back.blue - b), 1) << r << " " << g << " " << b;
                }
            }
}

TEST(ColourSpace, AnyHueGivesAColourAtOnce) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double hue;
        Rgb hsv; // saturation 1, value 1
    };
    const Case cases[] = {
        {1e30, {-1, -1, -1}}, // fmod of 1e30 by 360: some hue, checked for range only
        {nan, {255, 0, 0}},
        {inf, {255, 0, 0}},
        {-30, {255, 0, 127}},              // raised by 360 to 330
        {-3630, {255, 0, 127}},            // beyond the loop: fmod, then raised
        {359.99999999999994, {255, 0, 0}}, // the sector rounds to 6 and is taken as 0
        {3600 + 60, {255, 255, 0}},
        {720, {255, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hue);
        // -9 is outside the channel range and also differs from the -1 marker, so an unwritten
        // colour fails either kind of check.
        ColourRGB255 out = {-9, -9, -9};
        // For -3630 the remainder by 360 is -30, which is raised to 330 and gives the same colour
        // as the -30 row.
        colour_hsv_to_rgb255(c.hue, 1, 1, &out);
        if (c.hsv.r >= 0) {
            expect_rgb(out, c.hsv);
        } else {
            for (int channel : {out.red, out.green, out.blue}) {
                EXPECT_GE(channel, 0);
                EXPECT_LE(channel, 255);
            }
        }
        ColourRGB255 hls = {-9, -9, -9};
        colour_hls_to_rgb255(c.hue, 0.5, 1, &hls);
        // For HLS the hue cases ask only that the call returns and stays in range; no exact colour
        // is expected.
        for (int channel : {hls.red, hls.green, hls.blue}) {
            EXPECT_GE(channel, 0);
            EXPECT_LE(channel, 255);
        }
    }
    // Out-of-range components saturate instead of overflowing the conversion.
    ColourRGB255 out;
    colour_hsv_to_rgb255(0, 0, 1e300, &out);
    EXPECT_EQ(out.red, std::numeric_limits<std::int32_t>::max());
    // A cyan that is not a number acts like no cyan at all, so red is full.
    colour_cmy_to_rgb255(nan, 0, 0, &out);
    EXPECT_EQ(out.red, 255);
    unsigned char pixel[3];
    colour_rgb_to_pixel(nan, -1e300, 1e300, pixel);
    // Byte 2 is red, the NaN argument, and becomes 0. The two huge arguments are there to go
    // through the conversion; their bytes are not compared.
    EXPECT_EQ(pixel[2], 0);
}

} // namespace
