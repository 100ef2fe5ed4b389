// Control drawing, read back from the window's surface: the three frame rings with a colour of
// none, fills and erasing, button images by state, grey, tint and colour replacement with the key
// colour, the composed sliders (fill, thumb, transparency and copies clamped to small images),
// the pads' cross marker in exclusive-or, the draw callbacks, and a screenshot of one control of
// each kind that ImageMagick must read.
#include <cstdio>
#include <filesystem>

#include "tests/app/item_fixture.h"

namespace {

using ControlDrawTest = ItemTest;

// Colours are packed as 0xRRGGBB, the form in which pixel() results are compared throughout these
// tests.
constexpr std::uint32_t red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, grey = 0x808080;

// Pixels lie row after row, so callers reach row r, column c at index w * r + c. The product is
// formed as an int before the cast, so w * h must be non-negative and fit an int.
std::vector<std::uint32_t> solid(int w, int h, std::uint32_t colour) {
    return std::vector<std::uint32_t>((std::size_t)(w * h), colour);
}

TEST_F(ControlDrawTest, FramesAreThreeRingsOutsideTheRectangle) {
    const std::uint32_t colours[6] = {0x110000, 0x220000, 0x330000, 0x440000, 0x550000, 0x660000};
    const int x = 50, y = 60, w = 20, h = 10;
    Control *c = ctl_create(CTL_LABEL, window, x, y, w, h);
    // Sampled before ctl_show draws anything, at the outer ring's top-left corner (47, 57), so it
    // holds the bare window's colour.
    std::uint32_t background = pixel(x - 3, y - 3);
    // The first three colours are the top and left lines from the outer ring inwards. The last
    // three are the right and bottom lines from the inner ring outwards, hence colours[5 - k]
    // below.
    ctl_set_colours(c, tes_color(0x110000), tes_color(0x220000), tes_color(0x330000), tes_color(0x440000),
                    tes_color(), tes_color(0x660000)); // colour 5 is none
    ctl_set_colour(c, tes_color(0x0000AA));
    ctl_show(c, 1);
    // Ring 0 is the outermost: left 47, top 57, right 50 + 20 + 2 = 72, bottom 60 + 10 + 2 = 72.
    // Ring 2 runs from (49, 59) to (70, 70) and touches the rectangle, whose last pixel is (69,
    // 69).
    for (int k = 0; k < 3; ++k) {
        int left = x - 3 + k, top = y - 3 + k, right = x + w + 2 - k, bottom = y + h + 2 - k;
        // Ring 1 would take colours[4] on its right and bottom, but that place was passed as none,
        // so the background must still show there. The value 0x550000 in the array is therefore
        // never expected.
        std::uint32_t tl = colours[k], br = k == 1 ? background : colours[5 - k];
        EXPECT_EQ(pixel(left, y + 4), tl) << "left of ring " << k;
        EXPECT_EQ(pixel(x + 5, top), tl) << "top of ring " << k;
        // The corners settle who draws what: bottom-left belongs to the left line, bottom-right to
        // the right and bottom pair, and top-right to neither.
        EXPECT_EQ(pixel(left, bottom), tl) << "bottom-left corner of ring " << k;
        EXPECT_EQ(pixel(right, y + 4), br) << "right of ring " << k;
        EXPECT_EQ(pixel(x + 5, bottom), br) << "bottom of ring " << k;
        EXPECT_EQ(pixel(right, bottom), br) << "bottom-right corner of ring " << k;
        EXPECT_EQ(pixel(right, top), background) << "the lines leave their end pixel: ring " << k;
    }
    EXPECT_EQ(pixel(x, y), 0x0000AAu) << "the fill colour";
    EXPECT_EQ(pixel(x + w - 1, y + h - 1), 0x0000AAu);

    // Erasing covers the frame in the default colour, only while the erase switch is on.
    ctl_set_default_colour(tes_color(0x123456));
    ctl_erase_enabled = 0;
    ctl_erase(c);
    EXPECT_EQ(pixel(x, y), 0x0000AAu);
    // Switched on again for the erase that must work, which also leaves the global switch on when
    // the test ends.
    ctl_erase_enabled = 1;
    ctl_erase(c);
    EXPECT_EQ(pixel(x - 3, y - 3), 0x123456u);
    EXPECT_EQ(pixel(x + w + 2, y + h + 2), 0x123456u);
    // The erased area ends with the outer ring: (72, 72) is covered and (73, 73), one pixel
    // further, is not.
    EXPECT_EQ(pixel(x + w + 3, y + h + 3), background);
    // The default colour is a library-wide setting, so it goes back to black, the colour an erased
    // control is expected to have in the next test.
    ctl_set_default_colour(tes_color(0));
}

TEST_F(ControlDrawTest, ButtonsShowTheFillImageWhilePressed) {
    std::vector<std::uint32_t> down = solid(8, 8, red), up = solid(8, 8, green);
    Control *b = make(CTL_PUSH_BUTTON, 30, 30, 8, 8);
    ctl_set_image(b, down.data(), 8, 8, CTL_IMAGE_FILL);
    ctl_set_image(b, up.data(), 8, 8, CTL_IMAGE_TRACK);
    // No ctl_redraw comes before this check: setting an image on a shown control must draw it at
    // once. The push and release below must do the same.
    EXPECT_EQ(pixel(33, 33), green);
    ctl_push(b);
    EXPECT_EQ(pixel(33, 33), red);
    ctl_release(b);
    EXPECT_EQ(pixel(37, 37), green);
    ctl_show(b, 0);
    // Red replaces green as the released image, so a wrongly drawn hidden button would read back
    // red instead of black.
    ctl_set_image(b, down.data(), 8, 8, CTL_IMAGE_TRACK);
    EXPECT_EQ(pixel(33, 33), 0u) << "a hidden control is not drawn (it was erased in black)";
}

TEST_F(ControlDrawTest, GreyTintAndReplacementSpareTheKeyColour) {
    constexpr std::uint32_t key = 0x123456;
    // One row of four pixels, landing at x = 40 to 43: black and mid grey for the arithmetic, the
    // key colour, and green for the replacement.
    std::vector<std::uint32_t> pixels = {0x000000, key, 0x808080, 0x00FF00};
    constexpr std::uint32_t under = 0xABCDEF; // what the window held there before
    Control *c = make(CTL_LABEL, 40, 40, 4, 1);
    ctl_set_image(c, pixels.data(), 4, 1, CTL_IMAGE_TRACK); // setting an image clears its key
    ctl_set_image_key(c, (int)key, CTL_IMAGE_TRACK);
    // The marker colour is planted after the image and key are set, since those calls can draw
    // column 1 themselves. From here on, whatever draws that column destroys the marker.
    plat_set_pixel(window->handle, 41, 40, under);
    ctl_redraw(c);
    ctl_set_image_grey(c);
    EXPECT_EQ(pixel(40, 40), 0x000000u) << "grey only while disabled";
    ctl_enable(c, 0);
    // Each channel moves towards 0xDD = 221: 221 + (0 - 221) / 5 = 221 - 44 = 177 = 0xB1.
    EXPECT_EQ(pixel(40, 40), 0xB1B1B1u) << "four fifths of the way to 0xDDDDDD";
    EXPECT_EQ(pixel(41, 40), under) << "the key colour is left undrawn";
    // Here (128 - 221) / 5 is -18.6, cut to -18, giving 203 = 0xCB. Rounding down to -19 would
    // give 0xCA, so this pixel pins the rounding.
    EXPECT_EQ(pixel(42, 40), 0xCBCBCBu) << "0xDD + (0x80 - 0xDD) / 5, toward zero";
    ctl_clear_image_grey(c);
    EXPECT_EQ(pixel(40, 40), 0x000000u);

    // The tint multiplies channel by channel, with 128 as the neutral level. A mid-grey pixel
    // therefore takes exactly the tint colour.
    ctl_set_image_tint(c, (int)red, CTL_IMAGE_TRACK);
    EXPECT_EQ(pixel(42, 40), red) << "min(255, 255 * 128 / 128), 0 * 128 / 128";
    EXPECT_EQ(pixel(41, 40), under) << "the key colour is left undrawn";
    ctl_set_image_tint(c, 0x404040, CTL_IMAGE_TRACK);
    EXPECT_EQ(pixel(42, 40), 0x404040u) << "0x40 * 0x80 / 128";
    // A tint of -1 ends tinting. Were 0x404040 still active, the green pixel checked below would
    // come out as 0x40 * 0xFF / 128 = 0x7F in its green channel.
    ctl_set_image_tint(c, -1, CTL_IMAGE_TRACK);
    ctl_set_image_replace(c, (int)green, (int)blue, CTL_IMAGE_TRACK);
    EXPECT_EQ(pixel(43, 40), blue);
    ctl_set_image_replace(c, -2, -1, CTL_IMAGE_TRACK);
    EXPECT_EQ(pixel(43, 40), green) << "replacement ended";
    EXPECT_EQ(pixels[3], green) << "the client's pixels are never changed";
}

// Pictures' key-colour pixels (the magenta edges of tracks, radio buttons and check boxes) show
// the window beneath: in a plain image, in a slider's track, and in its fill and thumb, where
// the track shows through.
TEST_F(ControlDrawTest, KeyColourPixelsAreLeftUndrawn) {
    constexpr std::uint32_t key = 0xFF00FF, under = 0x2468AC;
    std::vector<std::uint32_t> box = solid(4, 4, green);
    // Indices 0 and 15 of the 4 x 4 image are its opposite corners, which land at (20, 20) and
    // (23, 23), where the marker pixels are planted.
    box[0] = box[15] = key;
    Control *check = make(CTL_CHECK_BUTTON, 20, 20, 4, 4);
    ctl_set_image(check, box.data(), 4, 4, CTL_IMAGE_TRACK);
    ctl_set_image_key(check, (int)key, CTL_IMAGE_TRACK);
    plat_set_pixel(window->handle, 20, 20, under);
    plat_set_pixel(window->handle, 23, 23, under);
    ctl_redraw(check);
    EXPECT_EQ(pixel(20, 20), under);
    EXPECT_EQ(pixel(23, 23), under);
    EXPECT_EQ(pixel(21, 20), green);

    std::vector<std::uint32_t> track = solid(6, 10, grey), fill = solid(6, 10, blue),
                               thumb = solid(2, 2, red);
    track[0] = key;        // row 0, column 0: the window shows
    fill[6 * 9 + 1] = key; // bottom row, column 1: the track shows
    thumb[0] = key;        // the thumb's top left: what lies below shows
    Control *s = make(CTL_VERTICAL_SLIDER, 100, 20, 6, 10);
    ctl_set_image(s, fill.data(), 6, 10, CTL_IMAGE_FILL);
    ctl_set_image(s, track.data(), 6, 10, CTL_IMAGE_TRACK);
    ctl_set_image(s, thumb.data(), 2, 2, CTL_IMAGE_THUMB);
    // Each of the three images has its own key. The keys are set after the images because setting
    // an image clears its key.
    for (int which : {CTL_IMAGE_FILL, CTL_IMAGE_TRACK, CTL_IMAGE_THUMB})
        ctl_set_image_key(s, (int)key, which);
    // The thumb position is written straight into the axis, which draws nothing, so the ctl_redraw
    // below is what brings it to the screen. With 5 of 10 rows filled, the fill covers rows 5 to
    // 9, y = 25 to 29.
    s->axis_y.thumb = 5;
    plat_set_pixel(window->handle, 100, 20, under);
    ctl_redraw(s);
    EXPECT_EQ(pixel(100, 20), under) << "a key pixel of the track";
    EXPECT_EQ(pixel(101, 29), grey) << "a key pixel of the fill shows the track";
    EXPECT_EQ(pixel(100, 29), blue);
    // The 2 x 2 thumb: top row 10 - 0 - 1 - 5 = 4, columns 2..3.
    EXPECT_EQ(pixel(102, 24), grey) << "a key pixel of the thumb shows the track below";
    EXPECT_EQ(pixel(103, 24), red);
    // A final sweep over the whole 6 x 10 slider: wherever a key pixel lies, its colour must not
    // reach the window.
    for (int y = 20; y < 30; ++y)
        for (int x = 100; x < 106; ++x)
            EXPECT_NE(pixel(x, y), key) << x << "," << y;
}

// Compares the full 10 x 100 slider with a picture worked out pixel by pixel here: track, then
// fill, then thumb. The thumb straddles the fill's edge, so see-through pixels are tried over both
// colours.
TEST_F(ControlDrawTest, VerticalSliderFillsFromTheBottomUnderItsThumb) {
    std::vector<std::uint32_t> track = solid(10, 100, grey), fill = solid(10, 100, blue);
    std::vector<std::uint32_t> thumb = solid(6, 5, red);
    constexpr std::uint32_t see_through = 0x00FF00;
    thumb[0] = see_through;         // row 0, column 0
    thumb[6 * 2 + 3] = see_through; // row 2, column 3
    // The thumb's last pixel, at slider row 71, column 7. A value with high bits set is expected
    // to be skipped like the see-through colour, so the blue fill shows there.
    thumb[6 * 4 + 5] = 0x01FFFFFF;  // a pixel with bits above the low 24
    Control *s = make(CTL_VERTICAL_SLIDER, 200, 20, 10, 100);
    ctl_set_image(s, fill.data(), 10, 100, CTL_IMAGE_FILL);
    ctl_set_image(s, track.data(), 10, 100, CTL_IMAGE_TRACK);
    ctl_set_image(s, thumb.data(), 6, 5, CTL_IMAGE_THUMB);
    ctl_set_image_transparent(s, (int)see_through);
    s->axis_y.thumb = 30;
    ctl_redraw(s);
    // Thumb: height 5 is odd, so its top row is 100 - 1 - 2 - 30 = 67; centred: columns 2..7.
    for (int row = 0; row < 100; ++row) {
        for (int col = 0; col < 10; ++col) {
            // A thumb position of 30 fills the bottom 30 rows, 70 to 99.
            std::uint32_t under = row >= 70 ? blue : grey;
            std::uint32_t expected = under;
            // Position inside the thumb image. Slider row 69, column 5 gives tr = 2, tc = 3, which
            // is one of the see-through pixels, so grey is expected.
            int tr = row - 67, tc = col - 2;
            if (tr >= 0 && tr < 5 && tc >= 0 && tc < 6) {
                std::uint32_t p = thumb[(std::size_t)(tr * 6 + tc)];
                if (p != see_through && !(p & 0xFF000000u))
                    expected = p;
            }
            // ASSERT ends the test at the first wrong pixel, instead of reporting up to a thousand
            // of them.
            ASSERT_EQ(pixel(200 + col, 20 + row), expected) << "row " << row << " column " << col;
        }
    }
    s->axis_y.thumb = 1000; // beyond the images: every copy is clamped
    ctl_redraw(s);
    // Column 0 lies beside the thumb's columns 2 to 7, so it shows the fill reaching the top row.
    // The next check reads thumb row 1, column 2, as the thumb's own corner is see-through.
    EXPECT_EQ(pixel(200, 20), blue);
    EXPECT_EQ(pixel(204, 21), red) << "the thumb at the top";
}

TEST_F(ControlDrawTest, HorizontalSliderCopiesAreClampedToSmallImages) {
    std::vector<std::uint32_t> track = solid(50, 8, grey), fill = solid(30, 6, blue),
                               thumb = solid(4, 4, red);
    Control *s = make(CTL_HORIZONTAL_SLIDER, 40, 200, 50, 8);
    ctl_set_image(s, fill.data(), 30, 6, CTL_IMAGE_FILL);
    ctl_set_image(s, track.data(), 50, 8, CTL_IMAGE_TRACK);
    // The position asks for 40 columns of fill, but the image has 30, so the copy covers x = 40 to
    // 69. It starts at the slider's top left, which leaves rows 6 and 7 to the track.
    s->axis_x.thumb = 40;
    ctl_redraw(s);
    EXPECT_EQ(pixel(40 + 29, 200), blue) << "the fill stops at its own width";
    EXPECT_EQ(pixel(40 + 30, 200), grey);
    EXPECT_EQ(pixel(40, 200 + 6), grey) << "and at its own height";
    ctl_set_image(s, thumb.data(), 4, 4, CTL_IMAGE_THUMB);
    // Position 49 is the slider's last column. The thumb is held at 50 - 4 = 46 and covers columns
    // 46 to 49 without crossing the right edge.
    s->axis_x.thumb = 49;
    ctl_redraw(s);
    EXPECT_EQ(pixel(40 + 46, 202), red) << "left column clamped to width - thumb width";
    EXPECT_EQ(pixel(40 + 45, 202), grey);
    EXPECT_EQ(pixel(40 + 49, 202), red);
    EXPECT_EQ(pixel(40 + 47, 201), grey) << "vertically centred: rows 2..5";

    // Without a track the slider only draws up to its thumb.
    std::vector<std::uint32_t> before = snapshot({40, 220, 60, 8});
    Control *bare = make(CTL_HORIZONTAL_SLIDER, 40, 220, 50, 8);
    ctl_set_image(bare, fill.data(), 30, 6, CTL_IMAGE_FILL);
    bare->axis_x.thumb = 10;
    ctl_redraw(bare);
    EXPECT_EQ(pixel(49, 220), blue);
    EXPECT_EQ(pixel(50, 220), before[10]);
}

// The marker is drawn by inverting pixels, so drawing it a second time at the same place restores
// them. The test compares whole snapshots, with a 10-pixel margin round the pad, so a stray pixel
// there also fails it.
TEST_F(ControlDrawTest, TheCrossMarkerIsItsOwnEraser) {
    const PlatRect area{250, 150, 80, 80};
    Control *pad = make(CTL_SQUARE_PAD, 260, 160, 60, 60);
    ctl_set_values(pad, 50.0, 25.0, CTL_NEVER, CTL_NEVER);
    std::vector<std::uint32_t> clean = snapshot(area);
    ctl_show_thumb(pad, 1);
    // Value 50 puts the marker halfway across, 260 + 30 = 290. Value 25 counts upwards from the
    // bottom edge: 160 + 60 - 15 = 205.
    int cx = 260 + 30, cy = 160 + 60 - 15;
    EXPECT_EQ(pad->axis_x.marker, cx);
    EXPECT_EQ(pad->axis_y.marker, cy);
    // Converts window coordinates to a snapshot index: (205 - 150) * 80 + (290 - 250) = 4440. This
    // one sample stands for the points round the centre too, which holds only while the pad is a
    // single colour there.
    std::uint32_t under = clean[(std::size_t)((cy - area.y) * area.w + (cx - area.x))];
    // The nearest and furthest pixels of each stroke: strokes run from 2 to 5 pixels away from the
    // centre.
    const int offsets[] = {2, 5};
    for (int d : offsets) {
        EXPECT_EQ(pixel(cx, cy - d), under ^ 0xFFFFFF) << d;
        EXPECT_EQ(pixel(cx, cy + d), under ^ 0xFFFFFF) << d;
        EXPECT_EQ(pixel(cx - d, cy), under ^ 0xFFFFFF) << d;
        EXPECT_EQ(pixel(cx + d, cy), under ^ 0xFFFFFF) << d;
    }
    EXPECT_EQ(pixel(cx, cy), under) << "the centre stays";
    EXPECT_EQ(pixel(cx, cy - 6), under) << "strokes of four pixels";
    std::vector<std::uint32_t> marked = snapshot(area);
    // Redrawing must invert twice, once to remove the old marker and once to draw the new one. A
    // single inversion would make the marker vanish.
    ctl_redraw_values(pad);
    EXPECT_EQ(snapshot(area), marked) << "removed and drawn again at the same place";
    ctl_show_thumb(pad, 0);
    EXPECT_EQ(snapshot(area), clean) << "without the thumb bit the stored marker is still removed";
    // A stored position of -1 means that no marker is on screen. A stale position would make a
    // later removal draw a cross instead.
    EXPECT_EQ(pad->axis_x.marker, -1);
}

// Callback receiver that logs the order of calls. It reads the control's top-left pixel during the
// call itself, because by the time ctl_redraw returns the fill has covered it. The test pointer
// must be set before the first drawing.
struct DrawOrder : CCallbackRecepteur {
    std::vector<std::string> calls;
    std::uint32_t seen_before = 0;
    const ItemTest *test = nullptr;
    void before(Control *c) {
        calls.push_back("before");
        seen_before = test->pixel(c->x, c->y);
    }
    void after(Control *) { calls.push_back("after"); }
};

TEST_F(ControlDrawTest, DrawCallbacksBracketTheDrawing) {
    DrawOrder order;
    order.test = this;
    Control *c = make(CTL_LABEL, 20, 20, 10, 10);
    ctl_set_colour(c, tes_color(0x00AA00));
    // Bound after make has shown the control, so drawing done during creation is not counted and
    // exactly two calls are expected.
    ctl_on_draw_before(c, callback_method(&order, &DrawOrder::before));
    ctl_on_draw_after(c, callback_method(&order, &DrawOrder::after));
    ctl_redraw(c);
    // ASSERT, since the lines below index into the vector.
    ASSERT_EQ(order.calls.size(), 2u);
    EXPECT_EQ(order.calls[0], "before");
    EXPECT_NE(order.seen_before, 0x00AA00u) << "before the fill";
    EXPECT_EQ(pixel(20, 20), 0x00AA00u);
}

// One control of each kind in one window, written out for a reviewer and read back by ImageMagick.
TEST_F(ControlDrawTest, ScreenshotOfEveryKind) {
    const tes_color light(0xF0F0F0), mid(0xA0A0A0), dark(0x404040);
    // Gives a control a bevelled frame: the outer ring is light at the top and left and dark at
    // the bottom and right, the middle ring is even, and the inner ring reverses the outer one.
    auto framed = [&](Control *c) {
        ctl_set_colours(c, light, mid, dark, light, mid, dark);
        ctl_redraw(c);
    };
    // Static storage keeps the pixels alive until TearDown destroys the controls, which happens
    // after this function's locals are gone.
    static std::vector<std::uint32_t> pressed = solid(80, 24, 0x4060A0), released = solid(80, 24, 0xC0C8D8);
    auto button = [&](int kind, int x, int y, const char *text, bool down) {
        Control *b = make(kind, x, y, 80, 24);
        ctl_set_image(b, pressed.data(), 80, 24, CTL_IMAGE_FILL);
        ctl_set_image(b, released.data(), 80, 24, CTL_IMAGE_TRACK);
        ctl_set_text_over_image(b, 1);
        ctl_add_item(b, text, 0, 0, 80, 24, font, CTL_ALIGN_CENTRE, 0, item_text, item_back, selected_text,
                     selected_back, disabled_text, disabled_back, 0);
        // Pushed before framed, whose redraw then shows the pressed state.
        if (down)
            ctl_push(b);
        framed(b);
        return b;
    };
    button(CTL_PUSH_BUTTON, 20, 20, "Released", false);
    button(CTL_PUSH_BUTTON, 120, 20, "Pressed", true);
    button(CTL_CHECK_BUTTON, 220, 20, "Checked", true);

    static std::vector<std::uint32_t> track_v = solid(12, 120, 0x909090), fill_v = solid(12, 120, 0x3070D0);
    static std::vector<std::uint32_t> thumb = solid(12, 7, 0xE0E0E0);
    Control *v = make(CTL_VERTICAL_SLIDER, 330, 20, 12, 120);
    ctl_set_image(v, fill_v.data(), 12, 120, CTL_IMAGE_FILL);
    ctl_set_image(v, track_v.data(), 12, 120, CTL_IMAGE_TRACK);
    ctl_set_image(v, thumb.data(), 12, 7, CTL_IMAGE_THUMB);
    ctl_set_values(v, 0.0, 40.0, CTL_ALWAYS, CTL_NEVER);
    framed(v);
    static std::vector<std::uint32_t> track_h = solid(140, 12, 0x909090), fill_h = solid(140, 12, 0xD07030);
    static std::vector<std::uint32_t> thumb_h = solid(7, 12, 0xE0E0E0);
    Control *h = make(CTL_HORIZONTAL_SLIDER, 20, 70, 140, 12);
    ctl_set_image(h, fill_h.data(), 140, 12, CTL_IMAGE_FILL);
    ctl_set_image(h, track_h.data(), 140, 12, CTL_IMAGE_TRACK);
    ctl_set_image(h, thumb_h.data(), 7, 12, CTL_IMAGE_THUMB);
    ctl_set_values(h, 65.0, 0.0, CTL_ALWAYS, CTL_NEVER);
    framed(h);

    static std::vector<std::uint32_t> pad_image = solid(70, 70, 0x205020);
    Control *square = make(CTL_SQUARE_PAD, 370, 20, 70, 70);
    ctl_set_image(square, pad_image.data(), 70, 70, CTL_IMAGE_TRACK);
    ctl_set_values(square, 30.0, 70.0, CTL_NEVER, CTL_NEVER);
    ctl_show_thumb(square, 1);
    framed(square);
    static std::vector<std::uint32_t> dial(70 * 70, 0);
    // A disc of radius 34 about (35, 35), with light corners. For example, (59, 59) is inside, as
    // 24² + 24² = 1152 <= 1156, while (60, 59) gives 1201 and is outside.
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 70; ++x)
            dial[(std::size_t)(y * 70 + x)] =
                (x - 35) * (x - 35) + (y - 35) * (y - 35) <= 34 * 34 ? 0x502020 : 0xDDDDDD;
    Control *round = make(CTL_CIRCULAR_PAD, 370, 110, 70, 70);
    ctl_set_image(round, dial.data(), 70, 70, CTL_IMAGE_TRACK);
    ctl_set_values(round, 75.0, 25.0, CTL_NEVER, CTL_NEVER);
    ctl_show_thumb(round, 1);

    // Five rows 16 apart and 14 high end at 4 * 16 + 14 = 78, so they fit the height of 80.
    // Selecting one and disabling another shows the normal, selected and disabled colours
    // together.
    Control *rows = list(20, 110, 140, 80, {"Brick", "Concrete", "Glass", "Marble", "Oak"}, 16, 14);
    ctl_list_select(rows, 2);
    ctl_enable_item(rows, 4, 0);
    framed(rows);
    Control *text = field(180, 110, {"Edited text", "Second line"});
    edit_at(text, 0, 6);
    ctl_text_set_caret(6, tes_color(0xFFFFFF), tes_color(0x000080), tes_color(0x000000), 500);
    // Bytes 0 to 6 are the word "Edited", so the first picture has both selected and plain text on
    // one line.
    ctl_set_edited_selection(0, 6);
    framed(text);
    Control *label = make(CTL_LABEL, 20, 210, 200, 20);
    static std::vector<std::uint32_t> label_image = solid(200, 20, 0x3050A0);
    ctl_set_image(label, label_image.data(), 200, 20, CTL_IMAGE_TRACK);
    // Grey has no effect while the label is enabled. The ctl_enable call below is what makes it
    // visible and also switches the text to its disabled colours.
    ctl_set_image_grey(label);
    ctl_add_item(label, "Disabled label", 0, 0, 200, 20, font, CTL_ALIGN_CENTRE, 0, item_text, item_back,
                 selected_text, selected_back, disabled_text, disabled_back, 0);
    ctl_set_text_over_image(label, 1);
    ctl_enable(label, 0);
    plat_present_now();

    // The edited field shows its selection in the first picture and its caret in the second.
    std::filesystem::path folder = std::filesystem::path(TESSARINE_BUILD_DIR) / "test_output";
    // A folder left from an earlier run is not an error here.
    std::filesystem::create_directories(folder);
    // The order of the names matters: the second pass empties the selection, and nothing sets it
    // again.
    for (const char *name : {"controls.tga", "controls_caret.tga"}) {
        if (std::string(name) == "controls_caret.tga") {
            ctl_set_edited_selection(0, 0);
            plat_present_now();
        }
        std::filesystem::path shot = folder / name;
        ASSERT_TRUE(plat_screenshot(shot.string()));
        std::string command = "identify -format %wx%h " + shot.string() + " 2>/dev/null";
        FILE *pipe = popen(command.c_str(), "r");
        // popen succeeds once the shell starts, even if identify is not installed. That case shows
        // up as a non-zero status from pclose.
        ASSERT_NE(pipe, nullptr);
        char answer[64] = {};
        // Reads at most 63 bytes, leaving room for the terminator written at answer[n].
        std::size_t n = std::fread(answer, 1, sizeof answer - 1, pipe);
        answer[n] = 0;
        EXPECT_EQ(pclose(pipe), 0);
        // The format string has no newline, so the answer must match exactly. The size is larger
        // than the fixture's 500 x 400 window because the shot is not limited to that window.
        EXPECT_STREQ(answer, "1280x1024") << name;
    }
}

} // namespace
