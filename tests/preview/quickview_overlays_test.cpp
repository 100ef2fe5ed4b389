// Tests of the quick view's panel guides on a uniform frame: the safe frame's margins and marks,
// the panorama frame and link region, the exclusive-or outline, the untangling of the quad and
// the non-finite values that draw nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "animation/panorama.h"
#include "tests/animation/pano_edit_support.h"
#include "app/tools_panels.h"
#include "platform/display.h"
#include "preview/preview_size.h"
#include "preview/preview_window.h"
#include "preview/quickview.h"
#include "preview/quickview_overlays.h"
#include "preview/quickview_redraw.h"
#include "tests/preview/preview_fixture.h"

namespace {

// A middle grey leaves room for each change to show: lightened by 44 a channel becomes 144, by 60
// it becomes 160, by 60 twice 220, and the marks reach 255.
constexpr std::uint32_t grey = 100u << 16 | 100u << 8 | 100u;

// Adds to each colour channel on its own and clamps it, so nothing carries into the next one:
// plus(grey, 264) is 364 per channel, cut to 255, hence white. The top byte comes out 0, as in the
// values of at().
std::uint32_t plus(std::uint32_t p, int by) {
    std::uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int c = (int)(p >> shift & 0xFF) + by;
        out |= (std::uint32_t)(c < 0 ? 0 : c > 255 ? 255 : c) << shift;
    }
    return out;
}

class QuickViewOverlayTest : public PreviewTest {
  protected:
    void SetUp() override {
        PreviewTest::SetUp();
        preview_box_width = 320, preview_box_height = 240;
        QuickViewMode = 4;
        preview_at(320, 240);
        build_scene();
    }
    void TearDown() override {
        if (quickview_active)
            quickview_leave();
        current_panel_id = 0;
        pano_edit_test_clear();
        PreviewTest::TearDown();
    }
    // Leaves an active quick view first, so loops can call it for each case. The assertion inside
    // ends only this helper when it fails, not the test that called it. The rendered picture is
    // overwritten so that any other colour found later comes from an overlay.
    static void enter(int w, int h, std::uint32_t colour = grey) {
        if (quickview_active)
            quickview_leave();
        quickview_enter(w, h);
        ASSERT_TRUE(quickview_has_frame());
        fill(colour);
    }
    static void fill(std::uint32_t colour) {
        QuickViewData &q = quickview_data();
        std::fill(q.frame, q.frame + q.pixel_count, colour);
    }
    static std::uint32_t at(int x, int line) {
        const QuickViewData &q = quickview_data();
        // The top byte is dropped because lightening a polygon leaves a mark there that isn't part
        // of the colour.
        return q.frame[line * q.width + x] & 0xFFFFFF;
    }
    // The count of lightened pixels from one end of a row or column.
    static int run_from(int x, int line, int sx, int sy, std::uint32_t value) {
        const QuickViewData &q = quickview_data();
        int n = 0;
        // Stops at the first pixel of another colour or at the border, so a start pixel that
        // doesn't match gives 0 and a full row gives the width.
        for (; x >= 0 && x < q.width && line >= 0 && line < q.height && at(x, line) == value; x += sx, line += sy)
            ++n;
        return n;
    }
    static std::vector<std::uint32_t> window() {
        std::vector<std::uint32_t> out((std::size_t)(preview_window_record->width * preview_window_record->height));
        // EXPECT rather than ASSERT, which can't be used in a function that returns a value.
        EXPECT_TRUE(plat_read_surface(preview_window_record->handle,
                                      PlatRect{0, 0, preview_window_record->width, preview_window_record->height},
                                      out.data()));
        for (std::uint32_t &p : out)
            p &= 0xFFFFFF;
        return out;
    }
};

TEST_F(QuickViewOverlayTest, TheSafeFrameLightensItsMarginsAndMarksTheCrossAndCorners) {
    enter(320, 240);
    quickview_draw_safe_frame();
    std::uint32_t light = plus(grey, 44);
    EXPECT_EQ(run_from(0, 100, 1, 0, light), 32);
    EXPECT_EQ(run_from(319, 100, -1, 0, light), 31);
    EXPECT_EQ(run_from(100, 0, 0, 1, light), 24);
    EXPECT_EQ(run_from(100, 239, 0, -1, light), 23);
    EXPECT_EQ(at(150, 100), grey) << "inside untouched";
    std::uint32_t mark = plus(grey, 264);
    struct Run {
        int x, line, sx, sy;
    } runs[] = {{144, 120, 1, 0}, {160, 104, 0, 1}, {32, 24, 1, 0}, {32, 24, 0, 1}, {288, 24, -1, 0},
                {288, 24, 0, 1},  {32, 216, 1, 0},  {32, 216, 0, -1}, {288, 216, -1, 0}, {288, 216, 0, -1}};
    for (const Run &r : runs)
        EXPECT_EQ(run_from(r.x, r.line, r.sx, r.sy, mark), r.sx && r.x == 160 ? 16 : 32) << r.x << "," << r.line;
}

TEST_F(QuickViewOverlayTest, SafeFrameMarksAreWhiteOnBlackAndBlackOnWhite) {
    struct Case {
        std::uint32_t colour, mark;
    } cases[] = {{0x000000, 0xFFFFFF}, {0xFFFFFF, 0x000000}};
    for (const Case &c : cases) {
        enter(320, 240, c.colour);
        quickview_draw_safe_frame();
        // Samples one pixel of a corner mark, one of the cross and one plain inner pixel. On white
        // a lighter mark couldn't be seen, so there it has to turn black.
        EXPECT_EQ(at(40, 24), c.mark);
        EXPECT_EQ(at(150, 120), c.mark);
        EXPECT_EQ(at(100, 100), c.colour);
    }
}

TEST_F(QuickViewOverlayTest, TheSafeFrameOfATinyPictureKeepsOneInnerPixel) {
    enter(320, 240);
    // A 2 x 2 picture at the start of the frame: the rest of the buffer shows any write outside.
    QuickViewData &q = quickview_data();
    QuickViewData kept = q;
    // The size fields change together, because the drawing would otherwise mix a 2 x 2 picture
    // with the limits of the large one. The buffer itself stays at its full 320 x 240 words.
    q.width = q.height = 2, q.pixel_count = 4, q.last_column = q.last_line = 1;
    quickview_draw_safe_frame();
    std::uint32_t light = plus(grey, 44);
    std::uint32_t got[4] = {q.frame[0] & 0xFFFFFF, q.frame[1] & 0xFFFFFF, q.frame[2] & 0xFFFFFF, q.frame[3] & 0xFFFFFF};
    // Put back before the checks: the loop below needs the full pixel count, and the quick view is
    // later left with its own sizes. The four pixels were copied out beforehand.
    q = kept;
    EXPECT_EQ(got[0], light);
    EXPECT_EQ(got[1], light);
    EXPECT_EQ(got[2], light);
    EXPECT_EQ(got[3], grey) << "the inner rectangle, no marks";
    for (int i = 4; i < q.pixel_count; ++i)
        ASSERT_EQ(q.frame[i] & 0xFFFFFF, grey) << i;
}

// At 0.5 the opening takes half of each side around the centre: 80 lit columns and then 160 grey
// ones, 60 lit lines and then 121 grey ones. Even at -1 it doesn't close but keeps 10 columns by
// 11 lines, and at 1 a border of two pixels is still lit.
TEST_F(QuickViewOverlayTest, ThePanoramaFrameLightensOutsideItsQuad) {
    struct Case {
        double a, b;
        int x0, x1, y0, y1; // the unlightened columns and lines
    } cases[] = {{1, 0, 2, 316, 2, 237}, {-1, 0, 155, 164, 115, 125}, {0.5, 0, 80, 239, 60, 180}};
    for (const Case &c : cases) {
        enter(320, 240);
        quickview_draw_pano_frame(c.a, c.b);
        std::uint32_t light = plus(grey, 60);
        EXPECT_EQ(run_from(0, 120, 1, 0, light), c.x0) << c.a;
        EXPECT_EQ(run_from(c.x0, 120, 1, 0, grey), c.x1 - c.x0 + 1) << c.a;
        EXPECT_EQ(run_from(160, 0, 0, 1, light), c.y0) << c.a;
        EXPECT_EQ(run_from(160, c.y0, 0, 1, grey), c.y1 - c.y0 + 1) << c.a;
    }
}

TEST_F(QuickViewOverlayTest, ANonFiniteFractionDrawsNoFrameAndNoOutline) {
    enter(320, 240);
    quickview_draw_pano_frame(std::nan(""), 0);
    quickview_draw_pano_frame(0.5, INFINITY);
    // The first and last lines suffice, since a frame that was drawn would lighten them at any of
    // the fractions tested above.
    EXPECT_EQ(run_from(0, 0, 1, 0, grey), 320);
    EXPECT_EQ(run_from(0, 239, 1, 0, grey), 320);
}

TEST_F(QuickViewOverlayTest, RegionCornersAreClampedAndACrossingRegionIsLightenedOnce) {
    struct Case {
        int corners[8];
    } cases[] = {{{-50, -50, 900, -10, 900, 900, -5, 700}}, {{40, 40, 200, 200, 200, 40, 40, 200}}};
    // The checks after the loop read the frame of the last case, so the crossing region has to
    // stay last.
    for (const Case &c : cases) {
        enter(320, 240);
        quickview_draw_pano_region(c.corners);
        const PanoFrameQuad &quad = quickview_pano_quad();
        for (const auto &k : quad.corner) {
            EXPECT_GE(k[0], 2);
            EXPECT_LE(k[0], 317);
            EXPECT_GE(k[1], 2);
            EXPECT_LE(k[1], 237);
        }
        int lit = 0;
        const QuickViewData &q = quickview_data();
        for (int i = 0; i < q.pixel_count; ++i) {
            std::uint32_t p = q.frame[i] & 0xFFFFFF;
            // A pixel covered by both triangles of the fill and lightened twice would be 220 per
            // channel and fail here.
            ASSERT_TRUE(p == grey || p == plus(grey, 60)) << "pixel " << i << " lightened more than once";
            lit += p != grey;
        }
        EXPECT_GT(lit, 1000);
        // Corners are clamped to 2 pixels from the border, so even the region far larger than the
        // picture leaves the outermost pixels alone.
        EXPECT_EQ(at(0, 0), grey);
        EXPECT_EQ(at(319, 239), grey);
    }
    // The bow tie (40,40) (200,200) (200,40) (40,200) crosses on c1-c3 and c0-c2 being parallel,
    // so it is filled as the fan from c1: the two triangles below the diagonal y = x and above
    // x + y = 240, without the triangle at the top.
    EXPECT_EQ(at(180, 150), plus(grey, 60));
    EXPECT_EQ(at(60, 150), plus(grey, 60));
    EXPECT_EQ(at(120, 60), grey);
}

// In the first case the edges (0,0)-(10,10) and (10,0)-(0,10) cross at (5,5); exchanging c0 and c3
// gives (0,10) (10,10) (10,0) (0,0), a square. A dragged corner that takes part in the exchange
// changes its index, so the user's drag goes on with the same point.
TEST_F(QuickViewOverlayTest, UntanglingExchangesTheCrossedCornersAndTheDraggedIndexFollows) {
    struct Case {
        double corners[4][2];
        int dragged;
        int first, dragged_after; // the corner now at index 0 (by its old index)
    } cases[] = {
        // c0-c1 crosses c2-c3: c0 and c3 exchange
        {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 0, 3, 3},
        {{{0, 0}, {10, 10}, {10, 0}, {0, 10}}, 3, 3, 0},
        // c1-c2 crosses c3-c0: c0 and c1 exchange (c0 and c2 would keep the same edges)
        {{{0, 0}, {10, 0}, {0, 10}, {10, 10}}, 2, 1, 2},
        {{{0, 0}, {10, 0}, {0, 10}, {10, 10}}, 1, 1, 0},
        // a proper quad stays
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, 1, 0, 1},
    };
    for (const Case &c : cases) {
        PanoFrameQuad quad{};
        for (int k = 0; k < 4; ++k)
            quad.corner[k][0] = c.corners[k][0], quad.corner[k][1] = c.corners[k][1];
        quad.dragged = c.dragged;
        quickview_untangle_quad(quad);
        EXPECT_EQ(quad.corner[0][0], c.corners[c.first][0]);
        EXPECT_EQ(quad.corner[0][1], c.corners[c.first][1]);
        EXPECT_EQ(quad.dragged, c.dragged_after);
        EXPECT_EQ(quad.corner[quad.dragged][0], c.corners[c.dragged][0]) << "the index follows its point";
        EXPECT_EQ(quad.corner[quad.dragged][1], c.corners[c.dragged][1]);
        // A second pass over the result must change nothing; otherwise a drag that untangles
        // repeatedly would keep swapping corners.
        PanoFrameQuad again = quad;
        quickview_untangle_quad(again);
        EXPECT_EQ(again.dragged, quad.dragged) << "no crossing is left";
        EXPECT_EQ(again.corner[0][0], quad.corner[0][0]);
        EXPECT_EQ(again.corner[0][1], quad.corner[0][1]);
    }
}

// Drawing inverts the same pixels each time, and p ^ m ^ m is p: one further drawing has to change
// the window, a second one has to restore it bit for bit.
TEST_F(QuickViewOverlayTest, TheOutlineIsAnExclusiveOrAndTwoDrawingsLeaveTheWindow) {
    enter(320, 240);
    current_panel_id = 37;
    pano_edit_test_frame(0.5, 0);
    quickview_redraw();
    ASSERT_TRUE(quickview_overlays().pano_frame_shown);
    std::vector<std::uint32_t> shown = window();
    quickview_window_overlays();
    std::vector<std::uint32_t> once = window();
    quickview_window_overlays();
    EXPECT_NE(once, shown);
    EXPECT_EQ(window(), shown);
}

} // namespace
