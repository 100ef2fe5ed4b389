// The plan view core: mapping, fitting and zooming, handle bookkeeping, drawing order, user
// buttons and the window boxes, on a small plan window and a scene of three boxes.
#include "tests/editors/planview_fixture.h"

#include <cmath>

#include "app/itf_window.h"
#include "app/sysdialogs.h"

using namespace plan_test;

namespace {

// The side, top and front views each pick two of the three world axes, so a mapping mistake in one
// axis shows up in at least one case.
TEST_F(PlanViewTest, WorldToPixelAndBackInEveryProjection) {
    three_boxes();
    ASSERT_TRUE(open_view());
    planview_init_projections(view);
    struct Case {
        int projection;
        int h_axis, v_axis;
    };
    for (const Case &c : {Case{0, 2, 1}, Case{1, 0, 2}, Case{2, 0, 1}}) {
        // The mapping calls take no projection argument, so the view must be switched to the
        // case's projection before they run.
        planview_redraw_background(view, c.projection, 1);
        // b has the same x as a but y and z half a unit larger. The vertical axis therefore rises
        // in every case, while the horizontal one moves only where it is z.
        const double a[3] = {5, 3, 7}, b[3] = {5, 3.5, 7.5};
        int ax, ay, bx, by;
        planview_world_to_pixel(view, a, &ax, &ay);
        planview_world_to_pixel(view, b, &bx, &by);
        double h, v;
        planview_pixel_to_world(view, ax, ay, &h, &v);
        // Pixels are whole numbers, so the way back can be off by up to one pixel, which is 1 /
        // scale world units.
        EXPECT_NEAR(h, a[c.h_axis], 1.0 / view->scale) << c.projection;
        EXPECT_NEAR(v, a[c.v_axis], 1.0 / view->scale) << c.projection;
        // The vertical axis grows upward: a larger v is a smaller row.
        EXPECT_LT(by, ay) << c.projection;
        if (c.h_axis == 2) {
            EXPECT_GT(bx, ax) << c.projection; // z grows to the right in the side view
        } else {
            EXPECT_EQ(bx, ax) << c.projection;
        }
    }
}

TEST_F(PlanViewTest, FitOfTheTopProjectionHasTheWindowsAspectAndMargins) {
    three_boxes();
    ASSERT_TRUE(open_view());
    planview_init_projections(view);
    ASSERT_EQ(view->projection, PLAN_TOP);
    PlanBox b = box_now();
    // The top projection spans x and z. Its ranges must have the window's aspect, since one scale
    // serves both axes.
    double hr = b.hi[0] - b.lo[0], vr = b.hi[2] - b.lo[2];
    EXPECT_NEAR(hr / vr, (double)view->width / view->height, 1e-9);
    EXPECT_NEAR(view->scale, view->width / hr, 1e-9);
    // x: scene 0..40, 10 % margins each side (the wider axis keeps them exactly).
    EXPECT_NEAR(b.lo[0], -4, 1e-9);
    EXPECT_NEAR(b.hi[0], 44, 1e-9);
    // The depth 0..30 with its 10 % margins gives -3..33. This axis may be widened further to
    // reach the window's aspect, hence the inequalities.
    EXPECT_LE(b.lo[2], -3 + 1e-9);
    EXPECT_GE(b.hi[2], 33 - 1e-9);
}

TEST_F(PlanViewTest, AFlatFloorFitsWithoutAnErrorAndWithMarginsEverywhere) {
    materials_add(1);
    floor(0, 0, 0, 10, 8, 0);
    finish_scene();
    ASSERT_TRUE(open_view());
    // The beep count stands for reported errors: a floor with no height must not raise one when
    // its range is fitted.
    long beeps = plat_beep_count();
    planview_init_projections(view);
    EXPECT_EQ(plat_beep_count(), beeps);
    // One call to planview_init_projections fills the extents of all three projections, so none of
    // them needs to be shown first.
    for (int p = 0; p < 3; ++p) {
        const PlanBox &b = view->extents[p];
        EXPECT_LT(b.lo[0], 0) << p;
        EXPECT_GT(b.hi[0], 10) << p;
        EXPECT_LT(b.lo[1], 0) << p; // the flat axis is one unit wide plus its margin
        EXPECT_GT(b.hi[1], 0) << p;
        EXPECT_LT(b.lo[2], 0) << p;
        EXPECT_GT(b.hi[2], 8) << p;
    }
}

TEST_F(PlanViewTest, PlusHalvesTheRangesUntilTheLimitThenOneError) {
    three_boxes();
    ASSERT_TRUE(open_view());
    planview_init_projections(view);
    double range = box_now().hi[0] - box_now().lo[0];
    long beeps = plat_beep_count();
    int halvings = 0;
    // The loop ends at the first beep, which is the refused step. The bound of 40 only keeps the
    // test finite if no limit is ever reported.
    for (int i = 0; i < 40 && plat_beep_count() == beeps; ++i) {
        double before = box_now().hi[0] - box_now().lo[0];
        text("+");
        // A press without a new beep was accepted and must have halved the range; the refused
        // press is not counted as a halving.
        if (plat_beep_count() == beeps) {
            EXPECT_NEAR(box_now().hi[0] - box_now().lo[0], before / 2, before * 1e-9);
            ++halvings;
        }
    }
    EXPECT_EQ(plat_beep_count(), beeps + 1);
    EXPECT_GT(halvings, 5);
    // The limit must be reached, not just some early stop. From the fitted width of 48, 15
    // halvings leave 48 / 32768 / 4 = 0.00037, under the bound of about 0.0004, while 14 leave
    // 0.00073, which is over it.
    EXPECT_LT(range / std::pow(2.0, halvings) / 4, 0.0001 * 1.0001 * 4);
    // The picture stays: the work buffer is what the window shows.
    std::vector<std::uint32_t> shown(view->work, view->work + view->width * view->height);
    text("+");
    EXPECT_EQ(std::vector<std::uint32_t>(view->work, view->work + view->width * view->height), shown);
}

TEST_F(PlanViewTest, ASegmentHandleWidensOnlyTheTopProjection) {
    three_boxes();
    ASSERT_TRUE(open_view());
    // The target lies far outside the boxes, whose x range with margins ends at 44. The handle is
    // added before the projections are initialised because that is when the extents are worked
    // out. A bound of 100 then tells a widened projection from an untouched one.
    const double target[3] = {200, 1, 300};
    add(PLAN_SEGMENT, {5, 1, 5}, target);
    planview_init_projections(view);
    EXPECT_GT(view->extents[PLAN_TOP].hi[0], 200);
    EXPECT_GT(view->extents[PLAN_TOP].hi[2], 300);
    EXPECT_LT(view->extents[PLAN_FRONT].hi[0], 100);
    EXPECT_LT(view->extents[PLAN_SIDE].hi[2], 100);
}

TEST_F(PlanViewTest, GroupsLoseEveryMemberWithTheLeaderAndOneOtherwise) {
    ASSERT_TRUE(open_view());
    struct Case {
        // Index 0 is the leader, the first id passed to planview_group_handles. Removing it takes
        // all three handles and the group, while removing index 1 leaves two handles and a group
        // whose count drops to 2.
        int removed; // index into the group
        int handles_left;
        bool group_left;
    };
    for (const Case &c : {Case{0, 0, false}, Case{1, 2, true}}) {
        // Both cases share one open view, so the handles are cleared first to let each count start
        // from zero.
        planview_free_handles(view);
        int ids[3] = {add(PLAN_SQUARE, {0, 0, 0}), add(PLAN_SQUARE, {0, 0, 0}), add(PLAN_SQUARE, {0, 0, 0})};
        planview_group_handles(view, 3, ids);
        planview_remove_handle(view, ids[c.removed], 0);
        int left = 0;
        for (PlanHandle *h = view->handles; h; h = h->next)
            ++left;
        EXPECT_EQ(left, c.handles_left) << c.removed;
        EXPECT_EQ(view->groups != nullptr, c.group_left) << c.removed;
        if (c.group_left) {
            EXPECT_EQ(view->groups->count, 2);
        }
    }
}

TEST_F(PlanViewTest, AddingWithATargetSetsTheTargetFlagAndIdsAreNeverReused) {
    ASSERT_TRUE(open_view());
    const double t[3] = {1, 2, 3};
    int a = planview_add_handle(view, PLAN_EYE, nullptr, t, 0, 40, nullptr, nullptr, nullptr, nullptr);
    // The flags argument was 0, so this bit can only have come from passing a target.
    EXPECT_TRUE(handle(a)->flags & PlanHandleFlags::has_target);
    planview_remove_handle(view, a, 0);
    int b = add(PLAN_DIRECTION, {0, 0, 0}, t);
    // The first handle is already gone, yet its id is not handed out again. An id kept by a caller
    // after removal can't come to mean another handle.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(handle(b)->flags & 0xC0u, 0xC0u); // a direction, hidden in side and front
    // Without a view there is nothing to add to, and -1 is returned in place of an id.
    EXPECT_EQ(planview_add_handle(nullptr, 1, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr), -1);
}

TEST_F(PlanViewTest, SelectingAnotherHandleRestoresTheFirstAndDrawsTheSecondOnTop) {
    three_boxes();
    ASSERT_TRUE(open_view());
    planview_init_projections(view);
    int a = add(PLAN_EYE, {5, 1, 5});
    // Both handles sit on the same point, so a single pixel tells which of them is drawn on top.
    int b = add(PLAN_SQUARE, {5, 1, 5}, nullptr, PlanHandleFlags::visible, 30);
    planview_select_handle(view, a, 1);
    planview_select_handle(view, b, 1);
    // Selection changes the priority only for as long as it lasts: a is back at 40, while b,
    // created with 30, holds 20 as the selected handle.
    EXPECT_EQ(handle(a)->priority, 40);
    EXPECT_EQ(handle(b)->priority, 20);
    EXPECT_EQ(view->draw_first, handle(b));
    // The square is in the selection colour on top of the eye's handle-coloured square.
    int x = handle(b)->position_px[0], y = handle(b)->position_px[1];
    EXPECT_EQ(pixel(x, y), plan_colours.selection);
    planview_select_handle(view, a, 1);
    // With a selected again, the eye's square covers b's, so the same pixel changes from the
    // selection colour to the handle colour.
    EXPECT_EQ(pixel(x, y), plan_colours.handle);
}

TEST_F(PlanViewTest, UserButtonSlots) {
    ASSERT_TRUE(open_view());
    planview_set_callbacks(view, log_button, nullptr, nullptr, nullptr, nullptr);
    // Seven items are offered to six slots; 26 is dropped and the first six keep their order.
    for (int item = 20; item <= 26; ++item)
        planview_add_button(view, item, 0);
    // The seventh found no slot.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(view->user_buttons[i].item, 20 + i);
    Control *old = view->user_buttons[2].control;
    // Removing 22 from slot 2 moves 23, 24 and 25 down to slots 2 to 4, which leaves slot 5 free
    // for the new button. The order becomes 20, 21, 23, 24, 25, 22.
    planview_add_button(view, 22, 5); // replaces: removed, then the first free slot
    EXPECT_EQ(view->user_buttons[5].item, 22);
    EXPECT_EQ(view->user_buttons[5].value, 5);
    EXPECT_NE(view->user_buttons[5].control, nullptr);
    (void)old;
    // The slots now hold 20, 23, 24, 25, 22, and the last one is cleared to item 0, which marks it
    // as free.
    planview_remove_button(view, 21); // the later ones move down a slot
    EXPECT_EQ(view->user_buttons[1].item, 23);
    EXPECT_EQ(view->user_buttons[5].item, 0);
    // Setting the checked state from code also reaches the button callback, once for each call,
    // with the item and its new state.
    planview_button_set_checked(view, 20, 1);
    planview_button_set_checked(view, 20, 0);
    EXPECT_EQ(plan_log.calls, (std::vector<std::string>{"button 20 1", "button 20 0"}));
}

TEST_F(PlanViewTest, RecreatedButtonsKeepTheirDisabledState) {
    ASSERT_TRUE(open_view());
    planview_add_button(view, 20, 0);
    planview_add_button(view, 21, 0);
    planview_button_enable(view, 21, 0);
    planview_init_projections(view);
    // The size given is the window's, and the drawing gets 20 rows less: 200 becomes 180. Button
    // 21 was disabled before this call and must still be so after it, without disabling its
    // neighbour.
    ASSERT_TRUE(planview_apply_size(view, 240, 200));
    EXPECT_TRUE(ctl_is_enabled(view->user_buttons[0].control));
    EXPECT_FALSE(ctl_is_enabled(view->user_buttons[1].control));
    EXPECT_EQ(view->width, 240);
    EXPECT_EQ(view->height, 180);
}

TEST_F(PlanViewTest, AWindowTooLargeForMemoryOpensAtAQuarter) {
    // The limit is one byte below a full window of 200 x 170 pixels at four bytes each, so the
    // first request fails and a smaller one can succeed.
    plat_heap_refuse_above(200 * 170 * 4 - 1);
    ASSERT_TRUE(open_view());
    plat_heap_reset();
    // 200 / 4 is 50, cut to 48 to keep a multiple of four. The height is 170 / 4 = 42, less the 20
    // rows outside the drawing, so 22.
    EXPECT_EQ(view->width, 200 / 4 - (200 / 4) % 4);
    EXPECT_EQ(view->height, 170 / 4 - 20);
}

TEST_F(PlanViewTest, GrowBoxKeepsTheMinimumsAndAMultipleOfFour) {
    ASSERT_TRUE(open_view());
    planview_init_projections(view);
    // This minimum is above the present width of 200, so a drag that asks for 150 makes the window
    // wider. The height asked for, 90, is raised to 100.
    view->min_width = 260;
    // The whole gesture is queued first: the press on the grow corner makes the window layer
    // call the grow box, which tracks the pointer until it sees the release.
    PlatPoint start = screen_of(view->window, view->window->width - 1, view->window->height - 1);
    plat_inject_pointer(start.x, start.y);
    plat_inject_button(true);
    plat_inject_pointer(start.x + 1, start.y + 1); // taken as the start by the tracking
    plat_inject_pointer(start.x - 50, start.y - 80); // 150 x 90
    plat_inject_button(false);
    drain();
    EXPECT_EQ(view->window->width, 260);
    EXPECT_EQ(view->window->height, 100);
    EXPECT_EQ(view->width % 4, 0);
}

TEST_F(PlanViewTest, ZoomBoxGoesToTheScreenClassThenBack) {
    ASSERT_TRUE(open_view());
    planview_init_projections(view);
    int x0, y0;
    win_get_position(view->window, &x0, &y0);
    int w0 = view->window->width, h0 = view->window->height;
    // Where the window layer puts a window asked to (40, 40) on the screen (it keeps windows
    // below the menu strip), and back.
    int ex, ey;
    win_set_position(view->window, 40, 40);
    win_get_position(view->window, &ex, &ey);
    // win_get_position answers in frame coordinates while win_set_position takes screen ones, so
    // the saved corner has to be converted before the window is put back.
    PlatPoint back = plat_frame_to_screen({x0, y0});
    win_set_position(view->window, back.x, back.y);
    planview_zoom_box(view->window);
    int x, y;
    win_get_position(view->window, &x, &y);
    EXPECT_EQ(x, ex);
    EXPECT_EQ(y, ey);
    // The window is 50 smaller than the screen class, and only its width is cut to a multiple of
    // four: 590 would become 588.
    int w = screen_width_class() - 50;
    EXPECT_EQ(view->window->width, w - w % 4);
    EXPECT_EQ(view->window->height, screen_height_class() - 50);
    // The second call returns to the position and size the window had before the first, so the
    // view has to remember them while zoomed.
    planview_zoom_box(view->window);
    win_get_position(view->window, &x, &y);
    EXPECT_EQ(x, x0);
    EXPECT_EQ(y, y0);
    EXPECT_EQ(view->window->width, w0);
    EXPECT_EQ(view->window->height, h0);
}

int closes = 0;
// Destroys the view while its window's close call is still on the stack, the case in which
// destroying could call back into closing.
void destroy_on_close(WindowRecord *window) {
    ++closes;
    planview_destroy(planview_of_window(window));
}

TEST_F(PlanViewTest, AViewDestroyedFromItsOwnCloseCallbackIsNotEnteredTwice) {
    closes = 0;
    view = planview_create(4, destroy_on_close);
    ASSERT_TRUE(view);
    view->window->close(view->window);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(plan_views, nullptr);
    // The callback has already destroyed the view, so the fixture's pointer is cleared to keep it
    // from being used again.
    view = nullptr;
}

} // namespace
