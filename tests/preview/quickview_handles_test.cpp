// Tests of the quick view's handle drags through the preview's pixel control: the hits within 3
// window pixels, the panorama frame's corner and edge drags with their limits and snaps, the
// link region's corner drag, the hand-backs on release, and that a drag never redraws the scene.
#include <gtest/gtest.h>

#include <cmath>

#include "animation/panorama.h"
#include "app/event_turn.h"
#include "app/tools_panels.h"
#include "platform/display.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_handles.h"
#include "preview/quickview_overlays.h"
#include "preview/quickview_redraw.h"
#include "tests/preview/preview_fixture.h"

namespace {

class QuickViewHandleTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        preview_box_width = 320, preview_box_height = 240;
        QuickViewMode = 4;
        preview_at(320, 240);
        build_scene();
        current_tool = 37;
        current_panel_id = 37;
        quickview_enter(320, 240);
    }
    void TearDown() override {
        preview_pixel_scale = 1;
        if (quickview_active)
            quickview_leave();
        current_panel_id = 0, current_tool = -1;
        pano_edit_mode_value = 0;
        PreviewTest::TearDown();
    }
    // The panorama frame of fraction a and offset b, or the link region of the corners, drawn.
    static void frame(double a, double b) {
        pano_edit_mode_value = 2;
        pano_edit_fov_value[0] = a, pano_edit_fov_value[1] = b;
        quickview_redraw();
    }
    static void region(const int (&corners)[8]) {
        pano_edit_mode_value = 4;
        for (int k = 0; k < 8; ++k)
            pano_region_pixels[k] = corners[k];
        quickview_redraw();
    }
    // Window point (x, y) of the preview client.
    static PlatPoint at(int x, int y) { return plat_client_to_screen(preview_window_record->handle, {x, y}); }
    static void turn() { ctl_event_loop(); }
    static void press(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        for (int i = 0; i < 4; ++i)
            turn();
    }
    static void move(PlatPoint p) {
        plat_inject_pointer(p.x, p.y);
        for (int i = 0; i < 3; ++i)
            turn();
    }
    static void release() {
        plat_inject_button(false);
        for (int i = 0; i < 3; ++i)
            turn();
    }
    static const double *corner(int k) { return quickview_pano_quad().corner[k]; }
};

TEST_F(QuickViewHandleTest, HandlesAreHitStrictlyWithinThreeWindowPixelsAtEitherScale) {
    struct Case {
        int mode, dx, dy; // 2 a frame corner, 3 a frame edge, 4 a region corner
        QuickViewDrag kind;
    } cases[] = {
        {2, 2, -2, QuickViewDrag::frame_corner}, {2, -3, 0, QuickViewDrag::none}, {2, 0, 3, QuickViewDrag::none},
        {3, 0, 2, QuickViewDrag::frame_edge},    {3, 0, 3, QuickViewDrag::none}, {4, -2, 2, QuickViewDrag::region_corner},
        {4, 3, 0, QuickViewDrag::none},
    };
    const int corners[8] = {40, 40, 120, 40, 120, 100, 40, 100};
    for (int s : {1, 2}) {
        preview_pixel_scale = s;
        for (const Case &c : cases) {
            // The frame of 0.5 has its top left corner at picture (80, 60); the region's first is (40, 40).
            int x = 80, y = 60;
            if (c.mode == 4) {
                region(corners);
                x = 40, y = 40;
            } else {
                frame(0.5, 0);
            }
            if (c.mode == 3)
                x = 100; // on the top edge
            press(at(x * s + c.dx, y * s + c.dy));
            EXPECT_EQ(quickview_drag_kind(), c.kind) << "scale " << s << " mode " << c.mode << " " << c.dx << "," << c.dy;
            release();
        }
    }
}

TEST_F(QuickViewHandleTest, ACornerDraggedPastTheCentreStopsFivePixelsBeforeIt) {
    frame(0.5, 0);
    long redraws = quickview_redraws, blits = quickview_blits;
    press(at(80, 60));
    ASSERT_EQ(quickview_drag_kind(), QuickViewDrag::frame_corner);
    move(at(250, 200));
    EXPECT_LE(corner(0)[0], 155);
    EXPECT_LE(corner(0)[1], 115);
    EXPECT_TRUE(corner(0)[0] == 155 || corner(0)[1] == 115) << corner(0)[0] << "," << corner(0)[1];
    EXPECT_NEAR(corner(2)[0] + corner(0)[0], 320, 1e-9) << "about the centre";
    EXPECT_NEAR(corner(2)[1] + corner(0)[1], 240, 1e-9);
    EXPECT_EQ(quickview_redraws, redraws) << "the scene is not drawn during a handle drag";
    EXPECT_GT(quickview_blits, blits) << "the overlay is shown";
    release();
    EXPECT_EQ(pano_quickview_calls.fov_sets > 0, true);
}

TEST_F(QuickViewHandleTest, AFrameTallerThanThePictureBecomesTheWholePictureInsideTheMargin) {
    frame(0.8, 0.5); // corner 3 at (32, 204), the frame shifted up
    ASSERT_NEAR(corner(3)[0], 32, 1e-9);
    ASSERT_NEAR(corner(3)[1], 204, 1e-9);
    press(at(32, 204));
    ASSERT_EQ(quickview_drag_kind(), QuickViewDrag::frame_corner);
    move(at(2, 238));
    const double whole[4][2] = {{2, 2}, {318, 2}, {318, 238}, {2, 238}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(corner(k)[0], whole[k][0]) << k;
        EXPECT_EQ(corner(k)[1], whole[k][1]) << k;
    }
    release();
    EXPECT_EQ(pano_edit_fov_value[0], 1) << "236 / 240 snaps to 1";
    EXPECT_EQ(pano_edit_fov_value[1], 0);
}

TEST_F(QuickViewHandleTest, TheReleaseSnapsTheFractionAndOffset) {
    struct Case {
        double y0, y2, fraction, offset;
    } cases[] = {
        {5, 235.4, 1, 0},                              // 96 % of the height; margins 5 and 4.6
        {20, 140, 0.5, (100.0 - 20) / 120},            // no snap
        {0.5, 200, 199.5 / 240, 1},                    // offset 0.975
        {60, 239.5, 179.5 / 240, -1},                  // offset -0.983
        {100, 141, 41.0 / 240, 0},                     // margins 100 and 99: 0.005
    };
    for (const Case &c : cases) {
        frame(0.5, 0);
        press(at(160, 60)); // the top edge
        ASSERT_EQ(quickview_drag_kind(), QuickViewDrag::frame_edge);
        PanoFrameQuad &q = quickview_pano_quad();
        q.corner[0][1] = q.corner[1][1] = c.y0;
        q.corner[2][1] = q.corner[3][1] = c.y2;
        release();
        EXPECT_DOUBLE_EQ(pano_edit_fov_value[0], c.fraction) << c.y0;
        EXPECT_DOUBLE_EQ(pano_edit_fov_value[1], c.offset) << c.y0;
    }
}

TEST_F(QuickViewHandleTest, AnEdgeDragMovesTheFrameVerticallyWithinTheMargin) {
    frame(0.5, 0);
    press(at(160, 180)); // the bottom edge
    ASSERT_EQ(quickview_drag_kind(), QuickViewDrag::frame_edge);
    move(at(160, 150));
    EXPECT_EQ(corner(0)[1], 30);
    EXPECT_EQ(corner(3)[1], 150);
    move(at(160, 0));
    EXPECT_EQ(corner(0)[1], 2) << "held at the margin";
    EXPECT_EQ(corner(3)[1], 122);
    release();
}

bool crosses(const double *a, const double *b, const double *c, const double *d) {
    double rx = b[0] - a[0], ry = b[1] - a[1], ex = d[0] - c[0], ey = d[1] - c[1];
    double den = rx * ey - ry * ex;
    if (den == 0)
        return false;
    double wx = c[0] - a[0], wy = c[1] - a[1];
    double s = (wx * ey - wy * ex) / den, t = (wx * ry - wy * rx) / den;
    return s > 0 && s < 1 && t > 0 && t < 1;
}

TEST_F(QuickViewHandleTest, ARegionCornerDraggedAcrossTheOppositeEdgeIsUntangled) {
    region({40, 40, 200, 40, 200, 200, 40, 200});
    press(at(40, 40));
    ASSERT_EQ(quickview_drag_kind(), QuickViewDrag::region_corner);
    move(at(250, 100));
    const PanoFrameQuad &q = quickview_pano_quad();
    EXPECT_FALSE(crosses(q.corner[0], q.corner[1], q.corner[2], q.corner[3]));
    EXPECT_FALSE(crosses(q.corner[1], q.corner[2], q.corner[3], q.corner[0]));
    EXPECT_EQ(q.corner[q.dragged][0], 250) << "the dragged index follows its point";
    EXPECT_EQ(q.corner[q.dragged][1], 100);
    release();
    bool found = false;
    for (int k = 0; k < 4; ++k)
        found |= pano_region_pixels[2 * k] == 250 && pano_region_pixels[2 * k + 1] == 100;
    EXPECT_TRUE(found) << "the corners reach the panorama editor";
}

TEST_F(QuickViewHandleTest, ACornerDragOfAFlatFrameLeavesIt) {
    frame(0, 0); // every corner at the centre: the diagonal is a point
    press(at(160, 120));
    ASSERT_EQ(quickview_drag_kind(), QuickViewDrag::frame_corner);
    move(at(100, 100));
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(corner(k)[0], 160) << k;
        EXPECT_EQ(corner(k)[1], 120) << k;
    }
    release();
}

TEST_F(QuickViewHandleTest, ANonFiniteFractionStartsNoDrag) {
    frame(std::nan(""), 0);
    press(at(80, 60));
    EXPECT_EQ(quickview_drag_kind(), QuickViewDrag::none);
    release();
}

} // namespace
