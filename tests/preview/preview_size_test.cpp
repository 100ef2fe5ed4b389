// Tests of the preview's sizing helpers.
#include <gtest/gtest.h>

#include "preview/preview_refresh.h"
#include "preview/preview_size.h"

namespace {

TEST(QuickviewSize, FitKeepsTheProportionsAndRoundingFollowsItsSteps) {
    struct Fit {
        int iw, ih, bw, bh, w, h;
    };
    const Fit fits[] = {
        {800, 600, 384, 384, 384, 288},   // wider: bound by the width
        {600, 800, 384, 384, 288, 384},   // taller: bound by the height
        {800, 600, 2000, 2000, 640, 640}, // each side at most 640
        {100, 100, 320, 240, 320, 320},   // a square is bound by the width
    };
    for (const Fit &f : fits) {
        int w = 0, h = 0;
        quickview_fit_size(f.iw, f.ih, f.bw, f.bh, &w, &h);
        EXPECT_EQ(w, f.w) << f.iw << "x" << f.ih;
        EXPECT_EQ(h, f.h) << f.iw << "x" << f.ih;
    }
    struct Round {
        int w, h, rw, rh;
    };
    const Round rounds[] = {
        {384, 288, 384, 288}, {400, 292, 416, 296}, {399, 291, 384, 288}, {20, 2, 128, 8}, {655, 3, 640, 8},
    };
    for (const Round &r : rounds) {
        int w = 0, h = 0;
        quickview_round_size(r.w, r.h, &w, &h);
        EXPECT_EQ(w, r.rw) << r.w;
        EXPECT_EQ(h, r.rh) << r.h;
    }
}

TEST(QuickviewSize, ResizeFitsTheImageIntoTheBox) {
    preview_box_width = 320;
    preview_box_height = 320;
    quickview_resize(800, 600);
    EXPECT_EQ(preview_width, 320);
    EXPECT_EQ(preview_height, 240);
    quickview_resize(1, 1000); // a side below 2 is kept at 2 before rounding
    EXPECT_EQ(preview_width, 128);
    EXPECT_EQ(preview_height, 320);
    preview_box_height = 240;
    quickview_resize(384, 288);
}

} // namespace
