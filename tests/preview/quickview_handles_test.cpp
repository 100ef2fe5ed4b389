// Tests of the quick view's handle drags through the preview's pixel control: the hits within 3
// window pixels, the panorama frame's corner and edge drags with their limits and snaps, the
// link region's corner drag, the hand-backs on release, and that a drag never redraws the scene.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "animation/panorama.h"
#include "tests/animation/pano_edit_support.h"
#include <SDL2/SDL_keycode.h>

#include "app/itf_reader.h"
#include "app/respack.h"
#include "core/dirs.h"
#include "core/msg.h"
#include "editors/insertion.h"
#include "editors/insertion_dialog.h"
#include "platform/files.h"
#include "platform/heap.h"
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
        pano_edit_test_clear();
        PreviewTest::TearDown();
    }
    // The panorama frame of fraction a and offset b, or the link region of the corners, drawn.
    static void frame(double a, double b) {
        pano_edit_test_frame(a, b);
        quickview_redraw();
    }
    static void region(const int (&corners)[8]) {
        pano_edit_test_region(corners);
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
    EXPECT_EQ(pano_edit_test_zoom(), 1) << "236 / 240 snaps to 1";
    EXPECT_EQ(pano_edit_test_offset(), 0);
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
        EXPECT_DOUBLE_EQ(pano_edit_test_zoom(), c.fraction) << c.y0;
        EXPECT_DOUBLE_EQ(pano_edit_test_offset(), c.offset) << c.y0;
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
    int pixels[8] = {};
    pano_edit_test_region_pixels(pixels);
    bool found = false;
    for (int k = 0; k < 4; ++k)
        found |= pixels[2 * k] == 250 && pixels[2 * k + 1] == 100;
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

// ---- The photo-insertion handles, with the dialog open on the shipped interface ----------------

namespace {

std::uint32_t plus(std::uint32_t p, int by) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        out |= (std::uint32_t)std::min((int)(p >> shift & 0xFF) + by, 255) << shift;
    return out;
}

class InsertionHandleTest : public QuickViewHandleTest {
  protected:
    void SetUp() override {
        QuickViewHandleTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR);
        dirs_folders = DirsFolders{};
        dirs_init();
        ASSERT_TRUE(msg_load_catalogue(TESSARINE_SOURCE_DIR "/data/1.mes", nullptr));
        respack_load();
        ASSERT_EQ(itf_load(0), 1);
        current_tool = 36, current_panel_id = 35;
        insertion_default_points();
        insertion_dialog_create(nullptr);
        ASSERT_NE(insertion_dialog, nullptr);
        insertion_record()->show_planes = 1;
        QuickViewMode = 4;
        // Axes: origin (100, 80), x end (200, 80), y end (100, 180), z end (60, 60); y from the bottom.
        const double axes[4][2] = {{100, 80}, {200, 80}, {100, 180}, {60, 60}};
        for (int i = 0; i < 4; ++i)
            quickview_set_axis_point(i, axes[i]);
        // A box whose middle edge is the longest: the class is 1.
        const double planes[6][2] = {{60, 100}, {60, 160}, {150, 80}, {150, 200}, {250, 100}, {250, 170}};
        for (int i = 0; i < 6; ++i)
            quickview_set_plane_point(i, planes[i]);
        quickview_set_vanishing_points(nullptr, 0);
        quickview_redraw();
    }
    void TearDown() override {
        plat_inject_key(SDLK_LCTRL, 0, false);
        turn();
        insertion_dialog_delete();
        plat_heap_refuse_above(0);
        QuickViewHandleTest::TearDown();
    }
    // Window point of a bottom-up picture point at the pixel scale.
    static PlatPoint bottom_up(double x, double y, int dx = 0, int dy = 0) {
        int s = preview_pixel_scale > 1 ? preview_pixel_scale : 1;
        return at((int)x * s + dx, (int)((240 - y) * s) + dy);
    }
    static void control(bool down) {
        plat_inject_key(SDLK_LCTRL, down ? PLAT_MOD_CTRL : 0, down);
        turn();
    }
    static const double *axis(int i) { return insertion_overlay.axis[i]; }
};

TEST_F(InsertionHandleTest, AxisPointsAndPlaneHandlesAreHitStrictlyWithinThreePixels) {
    struct Case {
        double x, y;
        int dx, dy;
        QuickViewDrag kind;
    } cases[] = {{100, 180, 2, -2, QuickViewDrag::axis_point}, {100, 180, 3, 0, QuickViewDrag::none},
                 {60, 160, -2, 2, QuickViewDrag::plane_handle}, {60, 160, 0, -3, QuickViewDrag::none}};
    for (int s : {1, 2}) {
        preview_pixel_scale = s;
        quickview_redraw();
        for (const Case &c : cases) {
            // A press off the point moves it under the pointer: each case starts from the setup.
            const double a2[2] = {100, 180}, h1[2] = {60, 160};
            quickview_set_axis_point(2, a2);
            quickview_set_plane_point(1, h1);
            press(bottom_up(c.x, c.y, c.dx, c.dy));
            EXPECT_EQ(quickview_drag_kind(), c.kind) << "scale " << s << " at " << c.x << "," << c.y << " +" << c.dx
                                                     << "," << c.dy;
            release();
        }
    }
}

TEST_F(InsertionHandleTest, CtrlDragsOfTheOriginMoveOrConstrainTheAxes) {
    // Planes hidden: all four points move together.
    insertion_record()->show_planes = 0;
    quickview_redraw();
    control(true);
    press(bottom_up(100, 80));
    ASSERT_EQ(quickview_drag_kind(), QuickViewDrag::axis_point);
    move(bottom_up(110, 70));
    release();
    const double together[4][2] = {{110, 70}, {210, 70}, {110, 170}, {70, 50}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(axis(i)[0], together[i][0]) << i;
        EXPECT_EQ(axis(i)[1], together[i][1]) << i;
    }
    // The release handed the points back as fractions.
    EXPECT_DOUBLE_EQ(insertion_record()->axis_marks[1][0], 210.0 / 320);
    EXPECT_DOUBLE_EQ(insertion_record()->axis_marks[1][1], 70.0 / 240);

    // Planes shown with w1 drawn and the middle edge the longest (class 1): a1 stays on the line
    // toward w1 at its press length; a2 and a3, whose points are not drawn, follow the origin.
    insertion_record()->show_planes = 1;
    const double vanishing[6] = {0, 0, 600, 100, 0, 0};
    quickview_set_vanishing_points(vanishing, 2);
    quickview_redraw();
    double length = std::hypot(axis(1)[0] - axis(0)[0], axis(1)[1] - axis(0)[1]);
    press(bottom_up(110, 70));
    ASSERT_EQ(quickview_drag_kind(), QuickViewDrag::axis_point);
    move(bottom_up(130, 90));
    release();
    control(false);
    EXPECT_EQ(axis(0)[0], 130);
    EXPECT_EQ(axis(0)[1], 90);
    double dx = axis(1)[0] - 130, dy = axis(1)[1] - 90;
    EXPECT_NEAR(std::hypot(dx, dy), length, 1e-9) << "the press length";
    EXPECT_NEAR(dx * (100 - 90) - dy * (600 - 130), 0, 1e-6) << "on the line toward w1";
    EXPECT_GT(dx, 0) << "toward it";
    EXPECT_EQ(axis(2)[0], 130) << "a2 follows the origin";
    EXPECT_EQ(axis(2)[1], 190);

    // A vanishing point on the origin gives no direction: that end moves with the origin.
    const double on_origin[6] = {0, 0, 135, 95, 0, 0}; // where the origin is dragged
    quickview_set_vanishing_points(on_origin, 2);
    quickview_redraw();
    double before[2] = {axis(1)[0], axis(1)[1]};
    control(true);
    press(bottom_up(130, 90));
    move(bottom_up(135, 95));
    release();
    control(false);
    EXPECT_EQ(axis(1)[0], before[0] + 5);
    EXPECT_EQ(axis(1)[1], before[1] + 5);
    EXPECT_TRUE(std::isfinite(axis(1)[0]));
}

TEST_F(InsertionHandleTest, APlaneHandleDragAsksForTheVanishingPointsAndHandsTheHandlesBack) {
    long redraws = quickview_redraws, passes = quickview_face_passes;
    press(bottom_up(250, 170));
    ASSERT_EQ(quickview_drag_kind(), QuickViewDrag::plane_handle);
    move(bottom_up(250, 180));
    EXPECT_EQ(insertion_overlay.handle[5][1], 180);
    EXPECT_EQ(insertion_overlay.plane[5][1], 180) << "ordered into the plane points";
    EXPECT_EQ(insertion_overlay.vanishing_mask & 3, 3) << "the two horizontal vanishing points";
    EXPECT_EQ(insertion_overlay.vanishing_mask & 4, 0) << "vertical edges meet nowhere";
    EXPECT_EQ(quickview_redraws, redraws) << "only the overlay is drawn during the drag";
    EXPECT_EQ(quickview_face_passes, passes);
    release();
    EXPECT_DOUBLE_EQ(insertion_record()->plane_marks[5][1], 180.0 / 240);
    EXPECT_DOUBLE_EQ(insertion_record()->plane_marks[0][0], 60.0 / 320);
    EXPECT_EQ(insertion_record()->modified, 1);
}

// The preview window's pixels.
std::vector<std::uint32_t> window_pixels() {
    std::vector<std::uint32_t> out((std::size_t)(preview_window_record->width * preview_window_record->height));
    EXPECT_TRUE(plat_read_surface(preview_window_record->handle,
                                  PlatRect{0, 0, preview_window_record->width, preview_window_record->height},
                                  out.data()));
    return out;
}

TEST_F(InsertionHandleTest, NonFinitePointsAreNeitherDrawnNorDragged) {
    insertion_record()->show_axes = 0;
    quickview_redraw();
    std::vector<std::uint32_t> no_axes = window_pixels();
    insertion_record()->show_axes = 1;
    const double nan_point[2] = {std::nan(""), 50};
    quickview_set_axis_point(3, nan_point);
    quickview_redraw();
    EXPECT_EQ(insertion_axes_finite(), 0);
    EXPECT_EQ(window_pixels(), no_axes) << "the axes with a point that is not finite are not drawn";
    insertion_record()->show_planes = 0;
    quickview_redraw();
    std::vector<std::uint32_t> nothing = window_pixels();
    insertion_record()->show_planes = 1;
    const double nan_handle[2] = {1, std::nan("")};
    quickview_set_plane_point(2, nan_handle);
    quickview_redraw();
    EXPECT_EQ(insertion_planes_finite(), 0);
    EXPECT_EQ(window_pixels(), nothing) << "nor the guides with a plane point that is not finite";
    press(bottom_up(60, 160));
    EXPECT_EQ(quickview_drag_kind(), QuickViewDrag::none) << "no plane drag either";
    release();
    const double h2[2] = {150, 80};
    quickview_set_plane_point(2, h2);
    press(bottom_up(200, 80));
    EXPECT_EQ(quickview_drag_kind(), QuickViewDrag::none) << "no axis drag with a point that is not finite";
    release();
    // Points far off the picture draw nothing outside it (the sanitizers watch the writes).
    const double far[2] = {1e12, -1e12};
    quickview_set_axis_point(3, far);
    quickview_set_plane_point(4, far);
    quickview_redraw();
    quickview_blit();
    EXPECT_EQ(insertion_axes_finite(), 1);
}

// The rectangles are lightened into the frame after each blit (the redraw ends with one): with
// the snapshot afresh from it, without one over the last lightening, whose marked pixels are
// left alone, so repeated blits do not whiten them while new ground is still lightened; a drag
// without a snapshot still works and draws the guide over the last one.
TEST_F(InsertionHandleTest, TheRectanglesAreLightenedOnceWithOrWithoutASnapshot) {
    std::uint32_t plain = 0;
    for (bool snapshot : {true, false}) {
        plat_heap_refuse_above(snapshot ? 0 : 320 * 240 * 2);
        quickview_redraw();
        const QuickViewOverlays &o = quickview_overlays();
        ASSERT_EQ(o.snapshot != nullptr, snapshot);
        const int line = 130, x = 110; // bottom-up, inside the first rectangle
        const std::uint32_t *row = quickview_line(line);
        ASSERT_NE(row, nullptr);
        if (snapshot)
            plain = o.snapshot[(239 - line) * 320 + x];
        std::uint32_t lightened = row[x];
        EXPECT_EQ(lightened & 0xFFFFFFu, plus(plain, 60)) << (snapshot ? "with" : "without") << " a snapshot";
        // Just above the right rectangle's top corner, inside once that corner is raised by 5.
        const double *h = insertion_overlay.handle[5];
        int ex = (int)h[0] - 3, ey = (int)h[1] + 3;
        const std::uint32_t *edge_row = quickview_line(ey);
        std::uint32_t outside = edge_row[ex];
        EXPECT_EQ(outside & 0x80000000u, 0u) << "outside the rectangle before the drag";
        quickview_blit();
        quickview_blit();
        EXPECT_EQ(row[x], lightened) << (snapshot ? "with" : "without") << " a snapshot: lightened once";
        long redraws = quickview_redraws, passes = quickview_face_passes;
        press(bottom_up(h[0], h[1]));
        ASSERT_EQ(quickview_drag_kind(), QuickViewDrag::plane_handle);
        move(bottom_up(h[0] + 2, h[1] + 5));
        release();
        EXPECT_EQ(quickview_redraws, redraws);
        EXPECT_EQ(quickview_face_passes, passes);
        EXPECT_EQ(row[x], lightened) << "an inside pixel is not lightened again";
        quickview_blit();
        EXPECT_EQ(edge_row[ex] & 0xFFFFFFu, plus(outside, 60)) << (snapshot ? "with" : "without")
                                                                << " a snapshot: the widened rectangle's new ground";
    }
}

// Vanishing line 0 through the origin (100, 80) and w0 (300, 280): y = x - 20, drawn with the
// exclusive-or pen from the bottom edge (20, 0) to the top edge (260, 240).
TEST_F(InsertionHandleTest, AVanishingLineIsDrawnBetweenItsBorderCrossings) {
    auto window = [] {
        std::vector<std::uint32_t> out((std::size_t)(preview_window_record->width * preview_window_record->height));
        EXPECT_TRUE(plat_read_surface(preview_window_record->handle,
                                      PlatRect{0, 0, preview_window_record->width, preview_window_record->height},
                                      out.data()));
        return out;
    };
    quickview_redraw();
    std::vector<std::uint32_t> without = window();
    const double w0[6] = {300, 280, 0, 0, 0, 0};
    quickview_set_vanishing_points(w0, 1);
    quickview_redraw();
    std::vector<std::uint32_t> with = window();
    int width = preview_window_record->width;
    for (int x : {25, 120, 230, 255}) {
        int y = x - 20, wy = 240 - y, off = wy >= 30 ? wy - 30 : wy + 30; // window lines
        EXPECT_NE(with[(std::size_t)(wy * width + x)], without[(std::size_t)(wy * width + x)]) << "on the line at x " << x;
        EXPECT_EQ(with[(std::size_t)(off * width + x)], without[(std::size_t)(off * width + x)])
            << "off the line at x " << x;
    }
    // A vanishing point that is not finite draws no line.
    const double nan_point[6] = {std::nan(""), 1, 0, 0, 0, 0};
    quickview_set_vanishing_points(nan_point, 1);
    quickview_redraw();
    EXPECT_EQ(window(), without);
}

} // namespace
