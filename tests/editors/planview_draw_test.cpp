// Plan view drawing, read back from the window's surface: the wireframe with hidden materials and
// clipping, and the handle types' parts (markers, radius circles, cones, squares, sun and north
// arrows, icons at the borders, the star), drawn buffered and direct alike.
#include "tests/editors/planview_fixture.h"

using namespace plan_test;

namespace {

constexpr std::uint32_t marker_colour = 0x123456;
constexpr std::uint32_t icon_colour = 0x654321;

class PlanDrawTest : public PlanViewTest {
  protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        three_boxes();
        ASSERT_TRUE(open_view());
        planview_init_projections(view);
    }
    PlanHandle *selected(int id) {
        planview_select_handle(view, id, 1);
        return handle(id);
    }
    int px(const PlanHandle *h) const { return h->position_px[0]; }
    int py(const PlanHandle *h) const { return h->position_px[1]; }
};

TEST_F(PlanDrawTest, TheWireframeShowsVisibleMaterialsOnly) {
    struct Corner {
        double x, y, z;
        bool drawn;
    };
    const Corner corners[] = {{0, 0, 0, true},  {10, 4, 10, true}, {40, 2, 30, true},
                              {30, 0, 20, true}, {20, 0, 0, false}, {24, 8, 4, false}};
    for (int p : {PLAN_TOP, PLAN_FRONT, PLAN_SIDE}) {
        planview_redraw_background(view, p, 1);
        for (const Corner &c : corners) {
            const double w[3] = {c.x, c.y, c.z};
            int x, y;
            planview_world_to_pixel(view, w, &x, &y);
            x = std::clamp(x, 0, view->width - 1);
            y = std::clamp(y, 0, view->height - 1);
            if (c.drawn) {
                EXPECT_EQ(pixel(x, y), plan_colours.wireframe) << p << " " << c.x << "," << c.y << "," << c.z;
            } else if (p == PLAN_TOP) { // the hidden box stands alone only seen from above
                EXPECT_NE(pixel(x, y), plan_colours.wireframe) << c.x << "," << c.y << "," << c.z;
            }
        }
    }
    // An edge's middle is drawn too: the top projection's first box, front edge z = 0.
    planview_redraw_background(view, PLAN_TOP, 1);
    const double mid[3] = {5, 0, 0};
    int x, y;
    planview_world_to_pixel(view, mid, &x, &y);
    EXPECT_EQ(pixel(x, y), plan_colours.wireframe);
}

TEST_F(PlanDrawTest, ASegmentCrossingTwoBordersKeepsItsInViewPixelsAndBothEnds) {
    std::fill(view->work, view->work + view->width * view->height, 0u);
    view->target_buffer = view->work;
    planview_buffer_line(view, -10, 60, 60, -10, 0xFFFFFF); // crosses the left and the top border
    EXPECT_EQ(work(0, 50), 0xFFFFFFu);
    EXPECT_EQ(work(50, 0), 0xFFFFFFu);
    EXPECT_EQ(work(25, 25), 0xFFFFFFu);
    planview_buffer_line(view, 3, 4, 9, 7, 0xABCDEF);
    EXPECT_EQ(work(3, 4), 0xABCDEFu);
    EXPECT_EQ(work(9, 7), 0xABCDEFu);
    planview_buffer_line(view, -5, -5, -1, 200, 0x111111); // wholly outside: nothing
    for (int y = 0; y < view->height; ++y)
        EXPECT_NE(work(0, y), 0x111111u);
}

TEST_F(PlanDrawTest, HandleParts) {
    const double above[3] = {20, 2, 28};
    struct Case {
        const char *name;
        std::uint32_t type;
        std::uint32_t flags;
        bool select;
        bool same_target;
        int dx, dy;           // a probe relative to the position pixel
        std::uint32_t colour; // expected there (0xFFFFFFFF: the background)
    };
    const std::uint32_t vis = PlanHandleFlags::visible;
    const Case cases[] = {
        // An eye whose target shows only when selected: its square alone.
        {"eye square", PLAN_EYE, vis | PlanHandleFlags::target_when_selected, false, false, 4, 4, 0xFFFFFFFD},
        {"eye no arrow", PLAN_EYE, vis | PlanHandleFlags::target_when_selected, false, false, 0, -30, 0xFFFFFFFF},
        {"eye arrow", PLAN_EYE, vis, false, false, 0, -30, 0xFFFFFFFD},
        // An omni never draws an arrow to its target.
        {"omni no arrow", PLAN_OMNI, vis, true, false, 0, -30, 0xFFFFFFFF},
        // Without its icon a light is the star.
        {"star", PLAN_OMNI, vis, false, false, 5, 0, 0xFFFFFFFC},
        {"star diagonal", PLAN_OMNI, vis, false, false, 4, -4, 0xFFFFFFFC},
        {"cross", PLAN_CROSS, vis, false, false, 5, 0, 0xFFFFFFFC},
    };
    for (const Case &c : cases) {
        planview_free_handles(view);
        const double at[3] = {20, 2, 15};
        int id = add(c.type, {at[0], at[1], at[2]}, c.same_target ? at : above, c.flags);
        if (c.type == PLAN_SPOT)
            planview_set_handle_angle(view, id, 40, 0);
        if (c.select)
            planview_select_handle(view, id, 0);
        planview_redraw(view);
        PlanHandle *h = handle(id);
        std::uint32_t want = c.colour == 0xFFFFFFFF   ? plan_colours.background
                             : c.colour == 0xFFFFFFFE ? plan_colours.selection
                             : c.colour == 0xFFFFFFFD ? plan_colours.handle
                                                      : plan_colours.accent;
        EXPECT_EQ(pixel(px(h) + c.dx, py(h) + c.dy), want) << c.name;
    }
    // The eye with its target hidden draws exactly its 10 x 10 square.
    planview_free_handles(view);
    add(PLAN_EYE, {20, 2, 15}, above, vis | PlanHandleFlags::target_when_selected);
    planview_redraw(view);
    EXPECT_EQ(count_in_window(plan_colours.handle), 100);
}

TEST_F(PlanDrawTest, SunArrowsEverywhereAndTheNorthArrowOnlyFromAbove) {
    struct Case {
        double x, y, z;
        int projection;
        bool north;
    };
    for (const Case &c : {Case{1, 0, 1, PLAN_SIDE, false}, Case{1, 0, 1, PLAN_FRONT, false},
                          Case{1, 0, 0, PLAN_TOP, true}}) {
        planview_free_handles(view);
        const double north[3] = {0, 0, 0};
        add(PLAN_SUN, {c.x, c.y, c.z}, north);
        planview_redraw_background(view, c.projection, 1);
        EXPECT_GT(count_in_window(plan_colours.accent), 100) << c.projection;
        int corner = 0;
        int size = (int)((std::min(view->width, view->height) + 10) * 0.3);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                corner += pixel(x, y) == plan_colours.accent;
        EXPECT_EQ(corner > 0, c.north) << c.projection;
    }
}

TEST_F(PlanDrawTest, AnIconTouchingTheRightOrBottomBorderIsLeftOut) {
    define_icon("icone_ampoule0.tga", 5, 5, icon_colour);
    struct Case {
        int right_gap, bottom_gap; // free pixels between the icon and the border
        bool drawn;
    };
    for (const Case &c : {Case{1, 20, true}, Case{0, 20, false}, Case{20, 1, true}, Case{20, 0, false}}) {
        planview_free_handles(view);
        // The icon spans the centre column - 2 to + 2, so its free gap is width - (centre + 3).
        int column = view->width - c.right_gap - 3, row = view->height - c.bottom_gap - 3;
        double h, v;
        planview_pixel_to_world(view, column, row, &h, &v);
        add(PLAN_OMNI, {h + 0.5 / view->scale, 0, v + 0.5 / view->scale});
        planview_redraw(view);
        EXPECT_EQ(count_in_window(icon_colour) == 25, c.drawn) << c.right_gap << " " << c.bottom_gap;
        if (!c.drawn) {
            EXPECT_EQ(count_in_window(icon_colour), 0);
        }
    }
}

TEST_F(PlanDrawTest, DirectAndBufferedDrawingGiveTheSamePixels) {
    define_icon("icone_poignee.tga", 3, 3, marker_colour);
    const double target[3] = {35, 2, 25};
    int ids[] = {add(PLAN_EYE, {10, 2, 10}, target), add(PLAN_SPOT, {12, 2, 20}, target),
                 add(PLAN_BAND, {5, 1, 25}, target), add(PLAN_AXIS_X, {3, 1, 3}, target)};
    planview_set_handle_angle(view, ids[0], 30, 0);
    planview_set_handle_angle(view, ids[1], 50, 0);
    planview_set_handle_angle(view, ids[2], 4, 0);
    planview_select_handle(view, ids[1], 0);
    planview_redraw(view);
    std::vector<std::uint32_t> buffered;
    for (int y = 0; y < view->height; ++y)
        for (int x = 0; x < view->width; ++x)
            buffered.push_back(pixel(x, y));
    for (int id : ids)
        handle(id)->flags |= PlanHandleFlags::overlay;
    planview_redraw(view);
    std::vector<std::uint32_t> direct;
    for (int y = 0; y < view->height; ++y)
        for (int x = 0; x < view->width; ++x)
            direct.push_back(pixel(x, y));
    int differing = 0;
    for (std::size_t i = 0; i < direct.size(); ++i)
        differing += direct[i] != buffered[i];
    EXPECT_EQ(differing, 0);
}

} // namespace
