// Tests of the preview's sizing helpers.
#include <gtest/gtest.h>

#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/quickview.h"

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

TEST(QuickviewSize, ResizeStoresTheQuickViewSizeAndRoundsThePreview) {
    struct Case {
        int rw, rh, lw, lh; // request and limits
        int qw, qh, pw, ph; // quick view and preview
    };
    const Case cases[] = {
        {1000, 10, 320, 240, 320, 3, 320, 8},     // 320 x 10 / 1000 truncated
        {10, 1000, 320, 240, 2, 240, 128, 240},   // 2.4 truncated
        {500, 500, 320, 240, 320, 320, 320, 320}, // bound by the width
        {800, 600, 900, 900, 640, 640, 640, 640}, // both cut to 640
        {0, 0, 320, 240, 320, 320, 320, 320},     // a side below 1 counts as 1
    };
    for (const Case &c : cases) {
        preview_box_width = c.lw, preview_box_height = c.lh;
        quickview_resize(c.rw, c.rh);
        int w = 0, h = 0;
        quickview_size_get(&w, &h);
        EXPECT_EQ(w, c.qw) << c.rw << "x" << c.rh;
        EXPECT_EQ(h, c.qh) << c.rw << "x" << c.rh;
        EXPECT_EQ(preview_width, c.pw) << c.rw << "x" << c.rh;
        EXPECT_EQ(preview_height, c.ph) << c.rw << "x" << c.rh;
    }
    const int widths[][2] = {{336, 352}, {335, 320}}, heights[][2] = {{243, 240}, {244, 248}};
    for (const auto &r : widths) {
        int w = 0, h = 0;
        quickview_round_size(r[0], 100, &w, &h);
        EXPECT_EQ(w, r[1]) << r[0];
    }
    for (const auto &r : heights) {
        int w = 0, h = 0;
        quickview_round_size(320, r[0], &w, &h);
        EXPECT_EQ(h, r[1]) << r[0];
    }
    preview_box_width = 320, preview_box_height = 240;
    quickview_resize(384, 288);
    quickview_sizes_from_preview();
}

} // namespace
