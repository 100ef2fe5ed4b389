// Plan view interaction through injected presses, moves, releases and keys: picks, the drag
// threshold, Shift cycling and constraint, markers, the tools, the keys, snapping, callbacks that
// remove or add handles, deactivation and the idle cursors, each with the callback log.
#include "tests/editors/planview_fixture.h"

#include "animation/anim_plan.h"
#include "app/draw.h"

using namespace plan_test;

namespace {

// Every test starts in a fresh view over the three boxes, the middle one hidden. The scene is
// built first, so its edges and bounds exist when the view opens and its projections are set up.
class PlanInputTest : public PlanViewTest {
  protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        three_boxes();
        ASSERT_TRUE(open_view());
        planview_init_projections(view);
    }
    // Looks the handle up anew on each call, so after a drag it gives the new place. A test that
    // needs the starting pixel must save it first.
    int px(int id) { return handle(id)->position_px[0]; }
    int py(int id) { return handle(id)->position_px[1]; }
    static PlatPoint centre(const Control *c) { return {c->x + c->w / 2, c->y + c->h / 2}; }
    // Clicks through injected pointer events, so the tool gets armed by the view's own input code
    // rather than by setting plan_input.
    void press_button(Control *c) {
        PlatPoint p = centre(c);
        click(p.x, p.y);
    }
};

// An unselected handle holds still at 5 pixels and moves at 8, so its threshold lies between the
// two. A selected one must follow a single pixel.
TEST_F(PlanInputTest, TheDragThresholdOfAnUnselectedAndASelectedHandle) {
    int id = add(PLAN_EYE, {20, 2, 15});
    planview_redraw(view);
    int x = px(id), y = py(id);
    press(x, y);
    move(x + 5, y);
    EXPECT_EQ(plan_log.count("moved"), 0);
    move(x + 8, y);
    EXPECT_EQ(plan_log.count("moved"), 1);
    release(x + 8, y);
    EXPECT_EQ(plan_log.count("released"), 1);

    planview_select_handle(view, id, 1);
    plan_log = PlanLog{};
    double before = handle(id)->position[0];
    // Read again because the first drag has moved the handle.
    x = px(id), y = py(id);
    press(x, y);
    move(x + 1, y);
    release(x + 1, y);
    // The release repeats the last pointer position, for which move() injects nothing, so the
    // one-pixel step accounts for the single call.
    EXPECT_EQ(plan_log.count("moved"), 1);
    EXPECT_GT(handle(id)->position[0], before);
}

// Both handles share one position, so either one's pixel serves for the clicks. With two of them,
// Shift clicks must alternate: picks 0 and 2 agree, 1 and 3 agree, and neighbours differ. Which
// one comes first is left open.
TEST_F(PlanInputTest, OverlappingHandlesAPlainClickTakesTheNewestShiftCycles) {
    int older = add(PLAN_EYE, {20, 2, 15});
    int newer = add(PLAN_EYE, {20, 2, 15});
    planview_redraw(view);
    int x = px(older), y = py(older);
    click(x, y);
    ASSERT_EQ(plan_log.calls.front(), "select " + std::to_string(newer) + " 0");
    std::vector<std::string> picks;
    for (int i = 0; i < 4; ++i) {
        // Emptied before each click so that the front entry is this click's own select.
        plan_log = PlanLog{};
        click(x, y, PLAT_MOD_SHIFT);
        ASSERT_FALSE(plan_log.calls.empty());
        picks.push_back(plan_log.calls.front());
    }
    EXPECT_NE(picks[0], picks[1]);
    EXPECT_EQ(picks[0], picks[2]);
    EXPECT_EQ(picks[1], picks[3]);
}

// A drag of 30,10 flattens to the row 30,0, while 30,25 is close enough to the diagonal to become
// 30,30. One pixel of tolerance absorbs the rounding between pixels and scene units.
TEST_F(PlanInputTest, ShiftConstrainsTheDragToARowOrADiagonal) {
    struct Case {
        int dx, dy;
        int want_dx, want_dy;
    };
    for (const Case &c : {Case{30, 10, 30, 0}, Case{30, 25, 30, 30}}) {
        // The former case moved its handle, so each case starts again with a new one at the same
        // place.
        planview_free_handles(view);
        int id = add(PLAN_EYE, {20, 2, 15});
        planview_select_handle(view, id, 1);
        int x = px(id), y = py(id);
        drag(x, y, x + c.dx, y + c.dy, PLAT_MOD_SHIFT);
        planview_redraw(view);
        EXPECT_NEAR(px(id), x + c.want_dx, 1) << c.dx << "," << c.dy;
        EXPECT_NEAR(py(id), y + c.want_dy, 1) << c.dx << "," << c.dy;
    }
}

// The marker's on_moved point carries the angle in its first value, which log_moved stores in
// plan_log.values. The angle is held to 0 to 90 degrees: 120 reports 90, and 200, the same
// direction as -160, reports 0.
TEST_F(PlanInputTest, TheSpotAngleMarkerReportsItsClampedAngle) {
    define_icon("icone_poignee.tga", 3, 3, 0x123456);
    struct Case {
        double degrees;
        double reported;
    };
    for (const Case &c : {Case{120, 90}, Case{200, 0}, Case{30, 30}}) {
        planview_free_handles(view);
        plan_log = PlanLog{};
        // With the axis pointing right on the canvas, the pointer's angle from the axis is its
        // plain angle around the handle.
        const double target[3] = {30, 2, 15}; // to the right in the top projection
        int id = add(PLAN_SPOT, {20, 2, 15}, target);
        planview_set_handle_angle(view, id, 20, 0); // a half angle of 10 degrees
        planview_select_handle(view, id, 1);
        int mh, mv;
        ASSERT_TRUE(planview_angle_marker(view, handle(id), &mh, &mv));
        // The marker comes as an offset from the view's origin with the vertical part growing
        // upward, while canvas rows grow downward, hence the minus.
        int mx = view->origin_x + mh, my = view->origin_y - mv;
        double a = c.degrees * M_PI / 180;
        int x = px(id), y = py(id);
        press(mx, my);
        // Released 40 pixels from the handle. For 30 degrees that is 35 right and 20 up, or about
        // 29.7 degrees after rounding, which is why the check allows 2 degrees.
        release(x + (int)std::lround(40 * std::cos(a)), y - (int)std::lround(40 * std::sin(a)));
        ASSERT_FALSE(plan_log.values.empty()) << c.degrees;
        EXPECT_NEAR(plan_log.values.back(), c.reported, 2) << c.degrees;
    }
}

// Pointing between the two ring markers takes both without a modifier, reported as 3, which is 1
// and 2 together. Alt narrows the grab to 2 and Control to 1.
TEST_F(PlanInputTest, OmniRingMarkersUnderThePointerTogetherAndWithModifiers) {
    int id = add(PLAN_OMNI, {20, 2, 15});
    planview_select_handle(view, id, 1);
    struct Case {
        unsigned modifiers;
        int ring;
    };
    for (const Case &c : {Case{0, 3}, Case{PLAT_MOD_ALT, 2}, Case{PLAT_MOD_CTRL, 1}}) {
        int x = px(id) + 13, y = py(id); // 3 from the first marker (10), 4 from the second (17)
        press(x, y, c.modifiers);
        EXPECT_EQ(planview_grabbed_ring(view, id), c.ring) << c.modifiers;
        release(x, y);
        // press() leaves its modifiers down, unlike click() and drag(), so they must be lifted
        // here or they would leak into the next case.
        modifiers_up(c.modifiers);
    }
}

TEST_F(PlanInputTest, TheZoomToolClickControlClickAndAltClick) {
    PlanBox b0 = box_now();
    double r0 = b0.hi[0] - b0.lo[0];
    press_button(view->button_zoom);
    ASSERT_EQ(plan_input.zoom_armed, 1);
    click(100, 75);
    EXPECT_NEAR(box_now().hi[0] - box_now().lo[0], r0 / 2, r0 * 0.01);
    EXPECT_EQ(plan_input.zoom_armed, 0);

    press_button(view->button_zoom);
    click(100, 75, PLAT_MOD_CTRL);
    EXPECT_EQ(plan_input.zoom_armed, 1); // Control keeps the tool for the next click
    // Measured after the Control click, so the Alt click is compared with the already halved width
    // and must double it.
    double r1 = box_now().hi[0] - box_now().lo[0];
    click(100, 75, PLAT_MOD_ALT);
    EXPECT_NEAR(box_now().hi[0] - box_now().lo[0], r1 * 2, r1 * 0.01);
}

TEST_F(PlanInputTest, ABandBelowTheLimitIsRefusedWithError8) {
    long beeps = plat_beep_count();
    // Zooms in until a beep reports that the limit is reached. The cap of 40 steps ends the loop
    // even if no beep comes.
    for (int i = 0; i < 40 && plat_beep_count() == beeps; ++i)
        text("+");
    PlanBox kept = box_now();
    long after = plat_beep_count();
    press_button(view->button_zoom);
    // A 10 by 10 pixel band would zoom far past the limit just reached, so it must give exactly
    // one more beep and leave the box as it was.
    drag(50, 50, 60, 60);
    EXPECT_EQ(plat_beep_count(), after + 1);
    EXPECT_EQ(box_now().lo[0], kept.lo[0]);
}

// The scene follows the pointer, so the visible box goes the other way: 40 pixels right lowers its
// x by 40 / scale, and 20 pixels up lowers its z by 20 / scale.
TEST_F(PlanInputTest, PanningMovesTheBoxByTheDragOverTheScale) {
    PlanBox b0 = box_now();
    double scale = view->scale;
    press_button(view->button_pan);
    ASSERT_EQ(plan_input.pan_armed, 1);
    drag(100, 75, 140, 55);
    EXPECT_NEAR(box_now().lo[0], b0.lo[0] - 40 / scale, 1e-6);
    EXPECT_NEAR(box_now().lo[2], b0.lo[2] - 20 / scale, 1e-6);
    EXPECT_EQ(plan_input.panning, 0);
}

TEST_F(PlanInputTest, TheViewsKeys) {
    text("*");
    EXPECT_EQ(plan_input.zoom_armed, 1);
    text("*");
    EXPECT_EQ(plan_input.zoom_armed, 0);
    text("/");
    EXPECT_EQ(plan_input.pan_armed, 1);
    text("/");
    EXPECT_EQ(plan_input.pan_armed, 0);
    struct Case {
        const char *key;
        int projection;
    };
    // The top projection comes last, so the box taken below is the top one's and the zoom keys are
    // checked against it.
    for (const Case &c : {Case{"2", PLAN_FRONT}, Case{"3", PLAN_SIDE}, Case{"1", PLAN_TOP}}) {
        text(c.key);
        EXPECT_EQ(view->projection, c.projection) << c.key;
    }
    PlanBox fitted = box_now();
    text("+");
    text("=");
    EXPECT_NEAR(box_now().lo[0], fitted.lo[0], 1e-9);
    text("*");
    type(SDLK_ESCAPE);
    SUCCEED();
}

// Two clicks 400 ms apart on the zoom button fit the view and two 600 ms apart do not, so the time
// limit lies between. The second click lands 2 pixels aside, which must still count as a double
// click.
TEST_F(PlanInputTest, TheZoomButtonsDoubleClickFits) {
    struct Case {
        int gap_ms;
        bool fits;
    };
    for (const Case &c : {Case{400, true}, Case{600, false}}) {
        // Zoomed in first, since fitting an already fitted view would leave the box unchanged and
        // show nothing.
        text("+");
        PlanBox zoomed = box_now();
        // Forgets the former case's last click, which could otherwise pair with the first click
        // here.
        plan_input.zoom_click_time = -1;
        PlatPoint p = centre(view->button_zoom);
        click(p.x, p.y);
        plat_clock_set(plat_clock_ms() + c.gap_ms);
        click(p.x + 2, p.y);
        EXPECT_EQ(box_now().lo[0] != zoomed.lo[0], c.fits) << c.gap_ms;
        // The key toggles the tool, so it is sent only when the tool is armed; otherwise it would
        // arm it.
        if (plan_input.zoom_armed)
            text("*");
        text("=");
    }
}

// The overlay flag outlives the release only on the pinned handle. The second handle gets the same
// drag without the pin and must lose the flag.
TEST_F(PlanInputTest, AKeptOverlayStaysAfterTheRelease) {
    int id = add(PLAN_EYE, {20, 2, 15});
    planview_set_handle_overlay_pinned(view, id);
    planview_select_handle(view, id, 1);
    drag(px(id), py(id), px(id) + 10, py(id));
    EXPECT_TRUE(handle(id)->flags & PlanHandleFlags::overlay);
    int other = add(PLAN_EYE, {10, 2, 5});
    planview_select_handle(view, other, 1);
    drag(px(other), py(other), px(other) + 10, py(other));
    EXPECT_FALSE(handle(other)->flags & PlanHandleFlags::overlay);
}

// The target stands straight above the handle, so from the top the axis shrinks to a point and a
// drag changes nothing. From the front only the height may change; x and z must stay exactly
// equal.
TEST_F(PlanInputTest, AnUpwardAxisHandle) {
    const double target[3] = {20, 10, 15};
    struct Case {
        int projection;
        bool moves;
    };
    for (const Case &c : {Case{PLAN_TOP, false}, Case{PLAN_FRONT, true}}) {
        planview_free_handles(view);
        planview_redraw_background(view, c.projection, 1);
        int id = add(PLAN_AXIS_Y, {20, 2, 15}, target);
        planview_select_handle(view, id, 1);
        double before[3] = {handle(id)->position[0], handle(id)->position[1], handle(id)->position[2]};
        drag(px(id), py(id), px(id) + 20, py(id) + 20);
        PlanHandle *h = handle(id);
        EXPECT_EQ(h->position[0], before[0]) << c.projection;
        EXPECT_EQ(h->position[2], before[2]) << c.projection;
        if (c.moves) {
            // The pointer goes 20 pixels right and 20 down, yet the height must end at least 16
            // pixels' worth of scene units higher.
            EXPECT_GE(h->position[1], before[1] + 16 / view->scale - 1e-9);
        } else {
            EXPECT_EQ(h->position[1], before[1]);
        }
    }
}

TEST_F(PlanInputTest, SnappingTakesTheNearVertexAndShowsItsCursor) {
    planview_set_snapping(1);
    int id = add(PLAN_EYE, {5, 2, 15});
    planview_select_handle(view, id, 1);
    // A top corner of the first box. The pointer stops 4 and 3 pixels off, 5 in all, and the
    // handle must land on exactly 10 in x and z. The height is not checked, as the corner below it
    // shares the same pixel from the top.
    const double corner[3] = {10, 4, 10};
    int cx, cy;
    planview_world_to_pixel(view, corner, &cx, &cy);
    press(px(id), py(id));
    move(cx + 4, cy + 3);
    // Called while the button is still down, because the snap cursor belongs to the running drag.
    planview_idle(view->window);
    EXPECT_EQ(ui_cursor_index(), 26);
    release(cx + 4, cy + 3);
    planview_set_snapping(0);
    EXPECT_EQ(handle(id)->position[0], 10);
    EXPECT_EQ(handle(id)->position[2], 10);
}

// The select callback is a plain function that can't capture anything, so the id reaches it
// through this variable, which must be set before the press.
int removing_id = -1;
void remove_on_select(PlanView *view, int id, int) {
    plan_log.add("select " + std::to_string(id));
    planview_remove_handle(view, removing_id, 0);
}

// The handle disappears inside its own callback, so the press must not go on using it. The 20
// pixel drag is well past the threshold and would log a move if the grab had survived.
TEST_F(PlanInputTest, AHandleRemovedByItsOwnSelectEndsThePress) {
    const double p[3] = {20, 2, 15};
    removing_id = planview_add_handle(view, PLAN_EYE, p, nullptr, PlanHandleFlags::visible | PlanHandleFlags::movable,
                                      40, remove_on_select, nullptr, log_moved, log_released);
    planview_redraw(view);
    int x = px(removing_id), y = py(removing_id);
    drag(x, y, x + 20, y);
    EXPECT_EQ(plan_log.count("select"), 1);
    EXPECT_EQ(plan_log.count("moved"), 0);
    EXPECT_EQ(planview_grabbed(), nullptr);
    EXPECT_EQ(view->handles, nullptr);
}

// Adds a handle under the pressed pixel, taking the view's horizontal and vertical as x and z,
// which fits the top projection. It redraws before returning so that the handle has its pixel
// position when the press looks for it.
int add_on_empty(PlanView *view, int x, int y) {
    ++plan_log.empty_presses;
    double h, v;
    planview_pixel_to_world(view, x, y, &h, &v);
    const double p[3] = {h, 2, v};
    planview_add_handle(view, PLAN_EYE, p, nullptr, PlanHandleFlags::visible | PlanHandleFlags::movable, 40,
                        log_select, nullptr, log_moved, log_released);
    planview_redraw(view);
    return 1;
}

TEST_F(PlanInputTest, AnEmptyPressThatAddsAHandleGrabsIt) {
    planview_set_callbacks(view, nullptr, nullptr, add_on_empty, nullptr, nullptr);
    press(150, 40);
    // The callback must run once only; the press then finds the new handle, the only one in the
    // list, and grabs it.
    EXPECT_EQ(plan_log.empty_presses, 1);
    ASSERT_NE(planview_grabbed(), nullptr);
    EXPECT_EQ(planview_grabbed(), view->handles);
    release(150, 40);
}

TEST_F(PlanInputTest, DeactivationDisarmsThePanTool) {
    press_button(view->button_pan);
    ASSERT_EQ(plan_input.pan_armed, 1);
    // Calls the window's own hook directly, so no second window is needed to take the activation
    // away.
    view->window->deactivate(view->window);
    EXPECT_EQ(plan_input.pan_armed, 0);
}

TEST_F(PlanInputTest, IdleCursorsOverTheCanvas) {
    struct Case {
        int zoom, pan;
        unsigned modifiers;
        int x, y;
        int cursor;
    };
    // An armed zoom tool shows 21, or 22 with Alt, and the pan tool 12. In the last case the tool
    // is still armed but y 160 is off the canvas, so the cursor goes back to 0.
    for (const Case &c : {Case{1, 0, 0, 50, 50, 21}, Case{1, 0, PLAT_MOD_ALT, 50, 50, 22},
                          Case{0, 1, 0, 50, 50, 12}, Case{1, 0, 0, 50, 160, 0}}) {
        plan_input.zoom_armed = c.zoom;
        plan_input.pan_armed = c.pan;
        modifiers_down(c.modifiers);
        move(c.x, c.y);
        // Middle cases keep the pointer at 50,50, where move() injects nothing, so the cursor must
        // follow from the tool and modifiers at this call.
        planview_idle(view->window);
        EXPECT_EQ(ui_cursor_index(), c.cursor) << c.cursor;
        modifiers_up(c.modifiers);
    }
    plan_input.zoom_armed = plan_input.pan_armed = 0;
}

// Clicking a selected timing key or cross resets the marker to -1, while a selected eye leaves it
// at 3.
TEST_F(PlanInputTest, APressOnTheSelectedTimingHandleClearsTheKeyMarker) {
    struct Case {
        std::uint32_t type;
        int marker_after;
    };
    for (const Case &c : {Case{PLAN_TIMING_KEY, -1}, Case{PLAN_TIMING_CROSS, -1}, Case{PLAN_EYE, 3}}) {
        planview_free_handles(view);
        int id = add(c.type, {20, 2, 15});
        planview_select_handle(view, id, 1);
        // Set after the handle is selected, so that only the click can account for a change.
        anim_key_marker = 3;
        click(px(id), py(id));
        EXPECT_EQ(anim_key_marker, c.marker_after) << c.type;
    }
    // The marker is a global that the fixture does not reset, so it is put back for later tests.
    anim_key_marker = -1;
}

// Zoomed in deep, the scene's vertices lie tens of thousands of pixels away: their squared
// distances pass the int range and must not count as near.
TEST_F(PlanInputTest, SnappingFarZoomedInFindsNoFarVertex) {
    planview_set_snapping(1);
    int id = add(PLAN_EYE, {5, 2, 15});
    planview_select_handle(view, id, 0);
    view->scale = 2e4; // 20,000 pixels a unit, the handle in the middle of the view
    // Pixels are scene units times scale minus the offset, so this puts x 5 at half the width. The
    // nearest corner, 5 units away in x and z, is then 100,000 pixels off on each axis; one square
    // alone is 10,000,000,000, against an int limit of 2,147,483,647.
    view->offset_h = 5 * view->scale - view->width / 2;
    view->offset_v = 15 * view->scale - view->height / 2;
    planview_redraw(view);
    int x = px(id), y = py(id);
    press(x, y);
    move(x + 20, y + 10);
    release(x + 20, y + 10);
    planview_set_snapping(0);
    double wh, wv;
    planview_pixel_to_world(view, x + 20, y + 10, &wh, &wv);
    // With nothing near enough to snap to, the handle must sit where the pointer's own pixel
    // converts to.
    EXPECT_DOUBLE_EQ(handle(id)->position[0], wh);
    EXPECT_DOUBLE_EQ(handle(id)->position[2], wv);
}

} // namespace
