// The control library: creation defaults and classes, the live list and pool reuse, controls at a
// point, value setters with their notify modes, thumb positions, slider drags with and without
// steps, the circular pad's clamp, drags without room to move, images, scratch buffers, and null
// controls everywhere.
#include <cmath>
#include <functional>

#include "tests/app/control_fixture.h"

namespace {

using ControlsTest = ControlTest;

TEST_F(ControlsTest, CreationGivesClassesAndDefaults) {
    struct Case {
        int kind, klass;
    };
    // Each pair is a kind and the class it must map to. Kinds can share a class, as 10 and 11
    // share class 6, and kind 7 gets class 0 yet is still created and listed.
    const Case cases[] = {{1, 1}, {4, 1}, {10, 6}, {11, 6}, {20, 10}, {21, 10}, {31, 16}, {40, 32}, {7, 0}};
    for (const Case &k : cases) {
        Control *c = ctl_create(k.kind, window, 1, 2, 3, 4);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->klass, k.klass) << k.kind;
        // The whole state word is compared, so a single extra bit set at creation fails here.
        // Class 1 starts with its release bit alone, the other classes with 0.
        EXPECT_EQ(c->state, k.klass == 1 ? CTL_RELEASE_ON_UP : 0) << "enabled and shown are not set";
        EXPECT_TRUE(c->fill.transparent) << "fill colour none";
        EXPECT_EQ(c->axis_x.maximum, 100.0);
        EXPECT_EQ(c->axis_y.steps, -1);
        EXPECT_EQ(c->axis_y.marker, -1);
        EXPECT_EQ(c->selected_index, -1);
        EXPECT_EQ(ctl_first_live(), c) << "newest first";
    }
    // Without a window the call returns null and must not link a record either, so the count below
    // stays at the nine controls from the table.
    EXPECT_EQ(ctl_create(CTL_PUSH_BUTTON, nullptr, 0, 0, 10, 10), nullptr);
    EXPECT_EQ(ctl_live_count(), 9);
}

TEST_F(ControlsTest, DestroyUnlinksForgetsAndReusesTheRecord) {
    Control *a = make(CTL_PUSH_BUTTON, 0, 0, 10, 10);
    Control *b = make(CTL_PUSH_BUTTON, 0, 0, 10, 10);
    Control *c = make(CTL_PUSH_BUTTON, 0, 0, 10, 10);
    ctl_set_hover(b);
    // ctl_destroy sets the caller's pointer to null, so the address is saved first. It is only
    // compared later, to show that the next creation gets the same record.
    Control *kept = b;
    ctl_destroy(b);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(ctl_get_hover(), nullptr);
    EXPECT_EQ(ctl_live_count(), 2);
    // The list ran c, b, a. With b unlinked, c must lead straight to a, and a must still end the
    // list.
    EXPECT_EQ(ctl_first_live(), c);
    EXPECT_EQ(ctl_next_live(c), a);
    EXPECT_EQ(ctl_next_live(a), nullptr);
    EXPECT_EQ(ctl_create(CTL_LABEL, window, 0, 0, 1, 1), kept) << "records come back to the pool";

    // Pools grow past their first blocks.
    std::vector<Control *> many;
    // Three controls are live here, a, c and the label that took over b's record, so 250 more make
    // 253.
    for (int i = 0; i < 250; ++i)
        many.push_back(ctl_create(CTL_LABEL, window, i, 0, 1, 1));
    EXPECT_EQ(ctl_live_count(), 253);
    int walked = 0;
    // Walking the links checks the list against the counter: a link lost while the pool grew would
    // leave the count right and the walk short.
    for (Control *k = ctl_first_live(); k; k = ctl_next_live(k))
        ++walked;
    EXPECT_EQ(walked, 253);
}

TEST_F(ControlsTest, ControlAtAPoint) {
    Control *older = make(CTL_PUSH_BUTTON, 10, 10, 50, 50);
    Control *newer = make(CTL_PUSH_BUTTON, 10, 10, 50, 50);
    WindowRecord *other = open_recorded(2, 700, 100, 200, 200, 0);
    Control *elsewhere = ctl_create(CTL_PUSH_BUTTON, other, 10, 10, 50, 50);
    ctl_enable(elsewhere, 1);
    win_activate(window);
    // A control at 10 with a size of 50 reaches to 10 + 50 = 60 inclusive, one pixel more than its
    // size, so 61 is the first miss. Both controls cover the point and the newer one wins.
    EXPECT_EQ(ctl_at_point(60, 60), newer) << "edges belong to the control";
    EXPECT_EQ(ctl_at_point(61, 60), nullptr);
    // The hovered control is tried before the list order, so the older one now wins although the
    // newer one still lies over it.
    ctl_set_hover(older);
    EXPECT_EQ(ctl_at_point(20, 20), older) << "the pressed control first";
    EXPECT_EQ(ctl_at_point_except(20, 20, newer), older);
    ctl_set_hover(nullptr);
    // A disabled control is passed over, which uncovers the older one. Leaving out the older one
    // as well then gives null.
    ctl_enable(newer, 0);
    EXPECT_EQ(ctl_at_point(20, 20), older);
    EXPECT_EQ(ctl_at_point_except(20, 20, older), nullptr);
    EXPECT_FALSE(ctl_hit_test(elsewhere, 20, 20)) << "not in the active window";
}

// Mode 1 notifies when the thumb or the range changes, mode 2 even when nothing changes, and mode
// 3 stays silent. The value is stored in each mode.
TEST_F(ControlsTest, ValueSettersNotifyWhenAThumbMoves) {
    // A 100-pixel slider without margin or thumb: one pixel per unit.
    Control *s = make(CTL_HORIZONTAL_SLIDER, 0, 0, 100, 20);
    struct Step {
        const char *what;
        std::function<void()> action;
        int changes; // change callbacks so far
        double minimum, maximum, value;
    };
    // The rows depend on their order: each starts from the value, range and callback count the row
    // before left. For example, 40.3 rounds to the thumb position of 40, so mode 1 stays silent.
    // Value 100 in 0..200 sits at pixel 50, just as 50 did in 0..100, yet the new range is
    // reported. Limits given in the wrong order are swapped, so 80, 0 equals 0, 80 and reports
    // nothing.
    const Step steps[] = {
        {"below the minimum", [&] { ctl_set_values(s, -5, 0, 3, 3); }, 0, 0, 100, 0},
        {"a new value, mode 1", [&] { ctl_set_values(s, 40, 0, 3, 1); }, 1, 0, 100, 40},
        {"the same value, mode 1", [&] { ctl_set_values(s, 40, 0, 3, 1); }, 1, 0, 100, 40},
        {"the same value, mode 2", [&] { ctl_set_values(s, 40, 0, 3, 2); }, 2, 0, 100, 40},
        {"too small to move the thumb", [&] { ctl_set_values(s, 40.3, 0, 3, 1); }, 2, 0, 100, 40.3},
        {"above the maximum, mode 3", [&] { ctl_set_values(s, 500, 0, 3, 3); }, 2, 0, 100, 100},
        {"a range in the wrong order", [&] { ctl_set_x(s, 100, 0, 50, 3); }, 2, 0, 100, 50},
        {"a new range with the thumb in place", [&] { ctl_set_x(s, 0, 200, 100, 1); }, 3, 0, 200, 100},
        {"a narrower range clamps the value", [&] { ctl_set_x_range(s, 0, 80, 1); }, 4, 0, 80, 80},
        {"the same range", [&] { ctl_set_x_range(s, 80, 0, 1); }, 4, 0, 80, 80},
        {"notification switched off",
         [&] {
             // The switch silences even mode 2, while the value 10 is still stored. It is put back
             // within the same step because the rows after it expect callbacks again.
             ctl_notify_enabled = 0;
             ctl_set_values(s, 10, 0, 3, 2);
             ctl_notify_enabled = 1;
         },
         4, 0, 80, 10},
        {"add to a slider", [&] { ctl_values_add(s, 20); }, 5, 0, 80, 30},
        {"to the maximum", [&] { ctl_values_to_max(s); }, 6, 0, 80, 80},
        {"to the maximum again", [&] { ctl_values_to_max(s); }, 6, 0, 80, 80},
    };
    for (const Step &step : steps) {
        step.action();
        EXPECT_EQ(log.count("change 1"), step.changes) << step.what;
        EXPECT_EQ(s->axis_x.minimum, step.minimum) << step.what;
        EXPECT_EQ(s->axis_x.maximum, step.maximum) << step.what;
        EXPECT_DOUBLE_EQ(ctl_get_x(s), step.value) << step.what;
    }
    EXPECT_DOUBLE_EQ(ctl_get_value(s), ctl_get_x(s)) << "X for a horizontal slider";

    Control *label = make(CTL_LABEL, 0, 0, 100, 20);
    // Mode 2 would report on a slider even without a change, so the silence here comes from the
    // label's class and not from the mode.
    ctl_set_values(label, 30, 30, 3, 2);
    EXPECT_EQ(ctl_get_x(label), 0.0) << "controls without values keep none";
    EXPECT_EQ(log.count("change 2"), 0);
}

TEST_F(ControlsTest, ThumbPositions) {
    Control *v = make(CTL_VERTICAL_SLIDER, 0, 0, 20, 110);
    ctl_set_margin(v, 5);
    // The track is 110 - 2 * 5 = 100 pixels. Value 25 lies 25 pixels along it, and the margin
    // brings the thumb to 30.
    ctl_set_y(v, 0, 100, 25, 3);
    EXPECT_EQ(v->axis_y.thumb, 30) << "margin + a quarter of the track, from the bottom";
    // With equal limits there is no span to divide by, so the thumb falls back to the margin.
    ctl_set_y(v, 7, 7, 7, 3);
    EXPECT_EQ(v->axis_y.thumb, 5) << "an empty range puts the thumb at the start";

    Control *pad = make(CTL_CIRCULAR_PAD, 0, 0, 100, 100);
    // The thumb is stored as a distance from the bottom. A quarter of the way down a pad 100 high
    // is 25 from the top, hence 75.
    ctl_set_y(pad, 0, 100, 25, 3);
    EXPECT_EQ(pad->axis_y.thumb, 75) << "a circular pad's Y counts downward";

    // The control hands back this very pointer below, so it refers to the caller's array and the
    // pixels must outlive it.
    static std::uint32_t thumb[12 * 8];
    ctl_set_image(v, thumb, 12, 8, CTL_IMAGE_THUMB);
    EXPECT_EQ(v->axis_x.thumb_size, 12);
    EXPECT_EQ(v->axis_y.thumb_size, 8);
    EXPECT_TRUE(v->state & CTL_THUMB);
    EXPECT_EQ(ctl_get_image_pixels(v, CTL_IMAGE_THUMB), thumb);
    EXPECT_EQ(v->images[2].grey, -1) << "a new image has no colours";
    ctl_set_image_replace(v, 0x123456, 0xABCDEF, CTL_IMAGE_THUMB);
    ctl_set_image_replace(v, -2, 0x111111, CTL_IMAGE_THUMB);
    EXPECT_EQ(v->images[2].replace_from, 0x123456) << "-2 keeps the stored colour";
    EXPECT_EQ(v->images[2].replace_to, 0x111111);
    ctl_set_image_grey(v);
    EXPECT_EQ(v->images[0].grey, 0xDDDDDD);
    // Null pixels take the image away, even though a size is still passed.
    ctl_set_image(v, nullptr, 12, 8, CTL_IMAGE_THUMB);
    EXPECT_EQ(ctl_get_image_pixels(v, CTL_IMAGE_THUMB), nullptr);
}

TEST_F(ControlsTest, SliderDragsSnapToSteps) {
    // Margin 5 and a 10-pixel thumb: base 10, and a 100-pixel track in a 120-pixel slider.
    static std::uint32_t thumb[10 * 10];
    struct Case {
        const char *what;
        std::int32_t snap_bits;
        int steps;
        int pointer_y; // the slider spans 50..70
        double value;
        int thumb;
    };
    // With 4 steps a stop comes every 25 units. The press lies 60 pixels along the track, and 60 /
    // 25 = 2.4 rounds to stop 2, value 50, thumb 10 + 50 = 60. Unsnapped, the value stays 60 and
    // the thumb stands at 70. Step counts of -1 and 0 leave nothing to divide by and must act as
    // no snapping.
    const Case cases[] = {
        {"snap always, 4 steps", CTL_SNAP_ALWAYS, 4, 60, 50, 60},
        {"no snapping", 0, 4, 60, 60, 70},
        {"snap at the edge, pressed near it", CTL_SNAP_AT_EDGE, 4, 69, 50, 60},
        {"snap at the edge, pressed above it", CTL_SNAP_AT_EDGE, 4, 60, 60, 70},
        {"snapping without steps", CTL_SNAP_ALWAYS, -1, 60, 60, 70},
        {"snapping with 0 steps", CTL_SNAP_ALWAYS, 0, 60, 60, 70},
    };
    for (const Case &c : cases) {
        Control *s = make(CTL_HORIZONTAL_SLIDER, 20, 50, 120, 20);
        ctl_set_image(s, thumb, 10, 10, CTL_IMAGE_THUMB);
        ctl_set_margin(s, 5);
        ctl_set_page(s, c.steps);
        ctl_set_state_bit(s, c.snap_bits, 1, 0);
        // The sum is the slider's left side, the base of the thumb and 60 pixels of track.
        press(20 + 10 + 60, c.pointer_y);
        EXPECT_DOUBLE_EQ(ctl_get_x(s), c.value) << c.what;
        EXPECT_EQ(s->axis_x.thumb, c.thumb) << c.what;
        if (c.snap_bits == CTL_SNAP_AT_EDGE && c.pointer_y == 69) {
            // The decision of the first turn holds for the rest of the drag.
            pointer(20 + 10 + 90, 60);
            settle();
            EXPECT_DOUBLE_EQ(ctl_get_x(s), 100) << "step 4 of 4";
            EXPECT_EQ(s->axis_x.thumb, 110);
        }
        // The drag has to end before its control is destroyed, and the next slider is created on
        // the same spot.
        release(0, 0);
        ctl_destroy(s);
    }

    // No room to move: the value goes to the minimum and the thumb stays at its base.
    Control *narrow = make(CTL_HORIZONTAL_SLIDER, 20, 100, 10, 20);
    ctl_set_image(narrow, thumb, 10, 10, CTL_IMAGE_THUMB);
    // Mode 3 sets a start value of 50 without a callback, so the drop to 0 is visible and the
    // callback counted below belongs to the press.
    ctl_set_x(narrow, 0, 100, 50, 3);
    log.calls.clear();
    press(25, 110);
    EXPECT_EQ(ctl_get_x(narrow), 0.0);
    EXPECT_EQ(narrow->axis_x.thumb, 5);
    EXPECT_GE(log.count("change " + log.name(narrow)), 1);
    release(25, 110);
}

TEST_F(ControlsTest, CircularPadStaysNearItsCircle) {
    Control *pad = make(CTL_CIRCULAR_PAD, 0, 0, 400, 400);
    // The two ranges differ so that mixed-up axes show: the centre of the pad is 5 in X and 0 in
    // Y.
    ctl_set_ranges(pad, 0, 10, -50, 50, 3);
    ctl_set_values(pad, 5, 0, 3, 3);
    press(200, 200);
    // The pointer is 290 pixels from the centre and is pulled back to 201. The thumb at 401 of 400
    // would give 10.025, which is why the value needs its own clamp.
    pointer(490, 200); // far to the right
    settle();
    EXPECT_EQ(pad->axis_x.thumb - 200, 201) << "1.005 times the usable radius of 200";
    EXPECT_EQ(ctl_get_x(pad), 10.0) << "clamped into its range";
    EXPECT_EQ(ctl_get_y(pad), 0.0);

    pointer(490, 390); // far down and to the right
    settle();
    // The Y thumb counts from the bottom, so it is taken from 400 - 200 to give the distance below
    // the centre. Pulled back from about 347 pixels to 201, the offsets are near 168 and 110.
    double dx = pad->axis_x.thumb - 200, dy = 400 - 200 - pad->axis_y.thumb;
    // Each thumb coordinate is a whole pixel, and rounding both can shift the distance by up to
    // about 1.4.
    EXPECT_NEAR(std::hypot(dx, dy), 201, 1.5);
    EXPECT_GT(ctl_get_x(pad), 5.0);
    EXPECT_LE(ctl_get_x(pad), 10.0);
    EXPECT_GT(ctl_get_y(pad), 0.0) << "Y grows downward";
    EXPECT_LE(ctl_get_y(pad), 50.0);
    release(490, 390);

    // A margin that leaves no usable radius keeps the values.
    ctl_set_margin(pad, 200);
    ctl_set_values(pad, 3, 4, 3, 3);
    log.calls.clear();
    press(300, 300);
    release(300, 300);
    EXPECT_EQ(ctl_get_x(pad), 3.0);
    EXPECT_EQ(ctl_get_y(pad), 4.0);
    EXPECT_EQ(log.count("change 1"), 0);
}

TEST_F(ControlsTest, ScratchBuffersGrowAndFree) {
    std::uint32_t *a = ctl_scratch_pixels_a(100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(ctl_scratch_pixels_a(10000), a) << "sized to 10000 pixels at start";
    // Twice the starting size forces the buffer to grow. The old pointer is not used after this,
    // since growing may move the block.
    std::uint32_t *grown = ctl_scratch_pixels_a(20000);
    ASSERT_NE(grown, nullptr);
    // Writing the last element lets a memory checker catch a buffer that is shorter than
    // requested.
    grown[19999] = 1;
    int *ints = ctl_scratch_ints_b(500);
    ASSERT_NE(ints, nullptr);
    ints[499] = 7;
    EXPECT_NE(ctl_scratch_ints_a(10), nullptr);
    ctl_scratch_free();
    // Freeing must leave the buffers in a state from which the next request allocates again.
    EXPECT_NE(ctl_scratch_ints_b(1), nullptr) << "requested again after a shortage";
}

TEST_F(ControlsTest, NullControlsAreAccepted) {
    // A named variable is needed because ctl_destroy writes null back into its argument.
    Control *none = nullptr;
    ctl_destroy(none);
    ctl_enable(none, 1);
    ctl_show(none, 0);
    ctl_press(none);
    ctl_unpress(none);
    ctl_set_state_bit(none, CTL_RADIO, 1, 1);
    ctl_show_thumb(none, 1);
    ctl_add_radio_partner(none, none);
    ctl_move(none, 1, 1);
    ctl_resize(none, 1, 1);
    ctl_set_values(none, 1, 1, 2, 2);
    ctl_set_ranges(none, 0, 1, 0, 1, 2);
    ctl_set_page(none, 3);
    ctl_values_add(none, 1);
    ctl_set_image(none, nullptr, 0, 0, 1);
    ctl_set_image_tint(none, 1, 1);
    ctl_on_change(none, {});
    ctl_push(none);
    ctl_release(none);
    ctl_track(none);
    ctl_call_double_click(none);
    // Values read as -1 without a control, while flags, hit tests and margins read as 0. A caller
    // cannot tell this -1 from a real value of -1.
    EXPECT_EQ(ctl_get_x(none), -1.0);
    EXPECT_EQ(ctl_get_value(none), -1.0);
    EXPECT_EQ(ctl_is_pressed(none), 0);
    EXPECT_EQ(ctl_hit_test(none, 0, 0), 0);
    EXPECT_EQ(ctl_get_image_pixels(none, 1), nullptr);
    EXPECT_EQ(ctl_get_x_margin(none), 0);
}

} // namespace
