// The colour picker on a fixture window that holds the picker's block (tests/data/itf/picker.itf)
// over the shipped looks: showing and reading colours in each kind, the number fields with their
// modes, refusals and Ctrl-clicks, the palette, the selector stack, the layout rules and the
// slider gradients read back from the window's surface.
#include <SDL2/SDL.h>

#include <cmath>
#include <filesystem>
#include <vector>

#include "app/timers.h"
#include "core/fastmath.h"
#include "materials/custom_picker.h"
#include "materials/palette.h"
#include "materials/picker.h"
#include "platform/message_box.h"
#include "tests/app/standard_windows_fixture.h"

// Found by argument lookup from GoogleTest, so in the namespace of the record.
inline bool operator==(const ColourRGB255 &a, const ColourRGB255 &b) {
    // Compares the three components exactly, with no tolerance.
    return a.red == b.red && a.green == b.green && a.blue == b.blue;
}
// GoogleTest prints a colour through this when a comparison fails, in place of its raw bytes.
inline std::ostream &operator<<(std::ostream &o, const ColourRGB255 &c) {
    return o << "(" << c.red << ", " << c.green << ", " << c.blue << ")";
}

namespace {

constexpr int picker_window_number = 240;

// Receives the delivered colours in order. Tests clear it just before the step they measure, so
// its size counts the deliveries of that step alone.
std::vector<ColourRGB255> picked;
void record_pick(const ColourRGB255 &c) { picked.push_back(c); }

// Opens the fixture window and puts the picker into a known state for each test. The static
// helpers find controls through picker_controls() on every call, because reopening the picker or
// changing its kind can replace them; a Control pointer kept by a test should not be used across
// such a step.
class PickerTest : public std_windows::StandardWindows {
  protected:
    void SetUp() override {
        StandardWindows::SetUp();
        rsqrt_table_init();
        trig_tables_init();
        // The shipped description with the fixture window after it.
        std::string text = itf_test::read_file(TESSARINE_SOURCE_DIR "/data/0.itf") +
                           itf_test::read_file(itf_test::fixture("picker.itf"));
        // Both descriptions are joined in one file so that a single load as file 0 brings in the
        // shipped looks together with the window that uses them.
        std::string path = root + "/picker_0.itf";
        itf_test::write_file(path, text);
        ASSERT_EQ(itf_load_file(0, path.c_str()), 1);
        ASSERT_EQ(itf_window_open(picker_window_number, itf_window_draw_callback, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr),
                  1);
        palette_reset();
        std::remove(path_pal());
        picked.clear();
        // The kind stack is kept between tests, so kinds left pushed by an earlier one are popped
        // here. The loop asks for the depth because a pop on an empty stack is accepted and would
        // give no sign to stop.
        while (picker_kind_depth() > 0)
            picker_pop_kind();
        picker_set_custom(0);
        picker_set_window(picker_window_number);
        picker_set_callback(record_pick);
        drain();
    }
    void TearDown() override {
        // The picker is closed while its window and the callback still exist.
        picker_close();
        picker_set_callback(nullptr);
        // Leaving the palette kind can write a modified palette, so the kind is changed before the
        // file is removed below; the other order could leave a file behind.
        picker_set_kind(picker_kind_picture);
        palette_reset();
        std::remove(path_pal());
        itf_window_close(picker_window_number);
        StandardWindows::TearDown();
    }
    // The picker open in that kind, showing the colour silently; nothing picked yet.
    static void open_kind(int kind, ColourRGB255 colour = {0, 0, 0}) {
        // Closed first, so the new kind takes effect on a fresh opening whatever the previous case
        // left on screen.
        picker_close();
        picker_set_kind(kind);
        picker_set_window(picker_window_number);
        picker_open();
        // A failed ASSERT returns from this helper only; the calling test carries on.
        ASSERT_TRUE(picker_is_open());
        picker_set_colour(colour, CTL_NEVER);
        // Cleared last, so that nothing delivered while opening counts as a pick.
        picked.clear();
    }
    static Control *main_control() { return picker_controls().main; }
    static Control *slider(int i) { return picker_controls().sliders[i]; }
    static std::string field(int i) {
        ControlItem *item = ctl_item_by_index(picker_controls().fields, i);
        // A missing item reads as "?", which makes the comparison fail with a readable message
        // instead of following a null pointer.
        return item ? item->text : "?";
    }
    static void type_field(int i, const char *text) {
        // CTL_ALWAYS asks for the notification, which is how the picker learns of the entry as if
        // it had been typed.
        ctl_set_item_text(picker_controls().fields, i, text, CTL_ALWAYS);
    }
    // The composite's colour at a point of a control (client coordinates from its top left).
    static std::uint32_t control_pixel(const Control *c, int dx, int dy) {
        PlatPoint p = screen_of(c->window, c->x + dx, c->y + dy);
        std::uint32_t px = 0;
        // Presented first, so that the composite holds what the controls last drew.
        plat_present_now();
        plat_read_composite({p.x, p.y, 1, 1}, &px);
        // The top byte is dropped, so results compare directly with 0xRRGGBB values.
        return px & 0xFFFFFF;
    }
    static void ctrl_click(const Control *c, int dx, int dy) {
        PlatPoint p = screen_of(c->window, c->x + dx, c->y + dy);
        // Ctrl goes down before the button and comes up after it, with turns() between the steps,
        // so that both the press and the release are handled while the modifier is held.
        plat_inject_key(SDLK_LCTRL, KMOD_LCTRL, true);
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        turns();
        plat_inject_button(false);
        turns();
        plat_inject_key(SDLK_LCTRL, 0, false);
        turns();
    }
    static void click(const Control *c, int dx, int dy) {
        PlatPoint p = screen_of(c->window, c->x + dx, c->y + dy);
        plat_inject_pointer(p.x, p.y);
        plat_inject_button(true);
        // The press is handled in its own turn before the release is injected, as with a real
        // click.
        turns();
        plat_inject_button(false);
        turns();
    }
    static std::uint32_t track_pixel(const Control *c, int x, int y) {
        // The image constants count from 1 and the array from 0. This reads the control's own
        // track image, row by row from the top, and not the screen, so no marker or neighbouring
        // window can cover the pixel.
        const ControlImage &t = c->images[CTL_IMAGE_TRACK - 1];
        return t.pixels[(std::size_t)y * t.width + x] & 0xFFFFFF;
    }
};

TEST_F(PickerTest, ShowingRedInTheDiscKind) {
    open_kind(picker_kind_disc);
    EXPECT_EQ(picker_set_colour({255, 0, 0}, CTL_NEVER), 1);
    EXPECT_NEAR(ctl_get_x(main_control()), 1.0, 1e-4); // saturation 0.99999
    EXPECT_NEAR(ctl_get_y(main_control()), 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(ctl_get_value(slider(1)), 1.0);
    EXPECT_EQ(main_control()->images[CTL_IMAGE_TRACK - 1].tint, 0x7F7F7F);
    EXPECT_TRUE(picked.empty());
    ColourRGB255 back;
    // With the selection cleared, the colour is worked out from the marker and the slider, so the
    // check covers the way back from positions to RGB and not a remembered value.
    picker_clear_selection();
    picker_get_colour(&back);
    EXPECT_EQ(back, (ColourRGB255{255, 0, 0}));
}

TEST_F(PickerTest, DiscPositionsGiveHueAndSaturation) {
    // Screen y grows downwards while hue grows anticlockwise, so y = -0.5 is hue 90. For (0.3,
    // 0.4) the radius is 0.5 and the angle below the x axis 53.13 degrees, giving 360 - 53.13 =
    // 306.87. A point outside the disc, such as (2, 0), keeps its hue and has its saturation
    // limited to 1.
    struct Case {
        double x, y, hue, saturation;
    } cases[] = {{0, -0.5, 90, 0.5},
                 {-0.5, 0, 180, 0.5},
                 {0.3, 0.4, 360 - 53.130102354, 0.5},
                 {0, 0.5, 270, 0.5},
                 {2, 0, 0, 1}};
    for (const Case &c : cases) {
        // -1 is outside both ranges, so an output left unwritten fails the test.
        double h = -1, s = -1;
        picker_disc_hue(c.x, c.y, &h, &s);
        EXPECT_NEAR(h, c.hue, 1e-6) << c.x << " " << c.y;
        EXPECT_NEAR(s, c.saturation, 1e-9) << c.x << " " << c.y;
    }
}

TEST_F(PickerTest, RedFieldTakesPercentages) {
    open_kind(picker_kind_rgb, {0, 20, 30});
    // 50 percent of 255 is 127.5, which becomes 128. Red starts at 0 and each entry differs from
    // the value before it, so each one is a real change and is delivered once.
    struct Case {
        const char *text;
        int red;
    } cases[] = {{"50", 128}, {"100", 255}, {"0", 0}};
    for (const Case &c : cases) {
        picked.clear();
        type_field(0, c.text);
        ColourRGB255 now = picker_get_colour();
        EXPECT_EQ(now.red, c.red) << c.text;
        EXPECT_EQ(now.green, 20);
        ASSERT_EQ(picked.size(), 1u) << c.text;
        EXPECT_EQ(picked[0].red, c.red);
        // The slider follows the stored component, not the typed percentage: after "50" it stands
        // at 128 / 255 = 0.50196.
        EXPECT_NEAR(ctl_get_value(slider(0)), c.red / 255.0, 1e-9);
    }
}

TEST_F(PickerTest, RefusedNumbersBeepAfterThreeSecondsAndShowTheOldValues) {
    // 361 is past the full circle and 101 past full percentage, while "ab" is no number at all.
    // The old value comes back in the field's own unit: blue 128 is 128 * 100 / 255 = 50.2, shown
    // as 50.
    struct Case {
        int kind, field;
        const char *text, *shown;
    } cases[] = {{picker_kind_disc, 0, "361", "120"},
                 {picker_kind_disc, 1, "101", "50"},
                 {picker_kind_rgb, 2, "ab", "50"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        open_kind(c.kind, {128, 255, 128}); // hue 120, saturation 50, value 100 in HSV
        // The count runs on through the whole program, so only the difference from here matters.
        long beeps = plat_beep_count();
        type_field(c.field, c.text);
        // The clock is stepped by hand to 2999 ms and then by one more, which pins the delay to
        // exactly 3000 ms. Until then the refused text stays in the field.
        plat_clock_advance(2999);
        timer_run_due();
        EXPECT_EQ(plat_beep_count(), beeps);
        EXPECT_EQ(field(c.field), c.text);
        plat_clock_advance(1);
        timer_run_due();
        EXPECT_EQ(plat_beep_count(), beeps + 1);
        EXPECT_EQ(field(c.field), c.shown);
        EXPECT_TRUE(picked.empty());
    }
}

TEST_F(PickerTest, AGoodEntryStopsThePendingRefusal) {
    open_kind(picker_kind_rgb);
    long beeps = plat_beep_count();
    // Starts the three-second wait. The good entry arrives after 1000 ms, and the clock then runs
    // on to 6000 ms, well past the point where the beep would have come.
    type_field(0, "x");
    plat_clock_advance(1000);
    timer_run_due();
    type_field(0, "40");
    plat_clock_advance(5000);
    timer_run_due();
    EXPECT_EQ(plat_beep_count(), beeps);
    // 40 percent of 255 is exactly 102.
    EXPECT_EQ(picker_get_colour().red, 102);
}

TEST_F(PickerTest, CtrlClickOnAFieldTogglesItsComponent) {
    open_kind(picker_kind_rgb, {10, 20, 30});
    Control *fields = picker_controls().fields;
    ASSERT_NE(fields, nullptr);
    ControlItem *green = ctl_item_by_index(fields, 1);
    ASSERT_NE(green, nullptr);
    // Item positions are relative to their control, so half the width and height added to them
    // gives the middle of the green field.
    ctrl_click(fields, green->x + green->w / 2, green->y + green->h / 2);
    // A component that is not zero goes to 0, and one at 0 goes to 255. The original 20 is not
    // remembered, so the second click does not bring it back. Both clicks are delivered.
    EXPECT_EQ(picker_get_colour(), (ColourRGB255{10, 0, 30}));
    ctrl_click(fields, green->x + green->w / 2, green->y + green->h / 2);
    EXPECT_EQ(picker_get_colour(), (ColourRGB255{10, 255, 30}));
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[1], (ColourRGB255{10, 255, 30}));
}

TEST_F(PickerTest, ColourPictureKind) {
    open_kind(picker_kind_picture);
    Control *pad = main_control();
    ASSERT_NE(pad, nullptr);
    // The vertical axis counts upwards, so its maximum is the picture's top row.
    int inner_h = (int)pad->axis_y.maximum;
    // Showing white: the first pixel of least sum is the top row's first (the picture runs from
    // white at the top to black at the bottom), and a grey colour drives the lightness.
    picker_set_colour({255, 255, 255}, CTL_NEVER);
    EXPECT_EQ(ctl_get_x(pad), 0);
    EXPECT_EQ(ctl_get_y(pad), inner_h);
    EXPECT_DOUBLE_EQ(ctl_get_value(slider(1)), 1.0);
    // Picking that white pixel with the slider at 0.5: lightness 0.5 of a grey.
    picker_clear_selection();
    // The value is given for both axes, so the call works whether the slider stands or lies.
    ctl_set_values(slider(1), 0.5, 0.5, CTL_NEVER, CTL_NEVER);
    ColourRGB255 c = picker_get_colour();
    EXPECT_EQ(c.red, c.green);
    EXPECT_EQ(c.green, c.blue);
    // 0.5 * 255 is 127.5, so the tolerance accepts either neighbour.
    EXPECT_NEAR(c.red, 127, 1);
    // A saturated colour: the slider drives saturation; the marker lands on a red pixel.
    picker_set_colour({255, 0, 0}, CTL_NEVER);
    ColourRGB255 under;
    picker_clear_selection();
    ctl_set_values(slider(1), 1.0, 1.0, CTL_NEVER, CTL_NEVER);
    picker_get_colour(&under);
    // The marker lands on the nearest colour the picture holds, which need not be pure red, hence
    // bounds and not an exact match.
    EXPECT_GT(under.red, 200);
    EXPECT_LT(under.green + under.blue, 60);
}

TEST_F(PickerTest, MarkersOnTheEdgesReadInsideThePictureWithNoMargin) {
    for (const char *look : {"picker_picture", "palette_picker"}) {
        SCOPED_TRACE(look);
        ItfWidgetLook *l = itf_widget_get(itf_widget_find(look));
        ASSERT_NE(l, nullptr);
        int kept = l->value;
        // The look's value is the margin. It is set before the picker opens, so that the controls
        // are built with it, and put back after closing because the looks are shared by the whole
        // program.
        l->value = 0;
        open_kind(std::string(look) == "palette_picker" ? picker_kind_palette : picker_kind_picture);
        Control *pad = main_control();
        // With y counted upwards these are the bottom left, bottom right and top right corners.
        // With no margin the marker can sit on the very edge, where taking an axis maximum as a
        // pixel index could step one column or row past the picture.
        for (auto [x, y] :
             {std::pair{0.0, 0.0}, {pad->axis_x.maximum, 0.0}, {pad->axis_x.maximum, pad->axis_y.maximum}}) {
            picker_clear_selection();
            ctl_set_values(pad, x, y, CTL_NEVER, CTL_NEVER);
            ColourRGB255 c = picker_get_colour(); // ASan sees a read past the picture
            EXPECT_GE(c.red, 0);
        }
        picker_close();
        l->value = kept;
    }
}

TEST_F(PickerTest, PaletteWithoutItsFileIsGreyAndCreatesNothing) {
    open_kind(picker_kind_palette);
    Control *pad = main_control();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(palette_rows(), 6);
    EXPECT_EQ(palette_columns(), 10);
    // A cell is 10 pixels square behind a margin of 2, and the last 1 moves off the cell's edge:
    // column 9, row 5 is read at (93, 53).
    for (auto [c, r] : {std::pair{0, 0}, {9, 5}, {4, 2}})
        EXPECT_EQ(control_pixel(pad, 2 + 10 * c + 1, 2 + 10 * r + 1), 0x7F7F7Fu) << c << " " << r;
    // Leaving the palette kind is what triggers writing, so the file is looked for only
    // afterwards.
    picker_set_kind(picker_kind_rgb);
    EXPECT_FALSE(std::filesystem::exists(path_pal()));
}

TEST_F(PickerTest, CtrlClickStoresTheColourInACellAndLeavingWritesTheFile) {
    open_kind(picker_kind_palette, {10, 200, 30});
    Control *pad = main_control();
    // The cell of column 3, row 1 from the top.
    ctrl_click(pad, 2 + 10 * 3 + 4, 2 + 10 * 1 + 4);
    // palette_cell() takes the row first, the reverse of the x, y order of the click. The bytes 0A
    // C8 1E are 10, 200 and 30.
    EXPECT_EQ(palette_cell(1, 3), 0x0AC81E);
    EXPECT_EQ(control_pixel(pad, 2 + 10 * 3 + 1, 2 + 10 * 1 + 1), 0x0AC81Eu);
    EXPECT_TRUE(picked.empty()) << "a Ctrl-click picks no colour";
    // The changed cell reaches the disk here, when the kind is left, and not at the Ctrl-click.
    picker_set_kind(picker_kind_rgb);
    std::string text = itf_test::read_file(path_pal());
    EXPECT_EQ(itf_test::count_of(text, "\n"), 60);
    EXPECT_EQ(itf_test::count_of(text, "127 127 127\n"), 59);
    EXPECT_NE(text.find("\n10 200 30\n"), std::string::npos);
    // A grey line with its newline is 12 bytes, and 1 * 10 + 3 = 13 cells come before this one, so
    // the line begins at byte 156.
    EXPECT_EQ(text.find("10 200 30\n"), 13u * 12); // the 14th line: row 1, column 3
    EXPECT_TRUE(picked.empty());
}

TEST_F(PickerTest, PaletteClickPicksTheCellAndShowsMatches) {
    open_kind(picker_kind_palette);
    palette_set_cell(5, 9, 0x102030);
    // The cell was set directly in the palette, so the picker is reopened to set up its pad with
    // the new colour.
    picker_close();
    picker_open();
    Control *pad = main_control();
    click(pad, 2 + 10 * 9 + 4, 2 + 10 * 5 + 4);
    ASSERT_EQ(picked.size(), 1u);
    EXPECT_EQ(picked[0], (ColourRGB255{0x10, 0x20, 0x30}));
    // A colour that no cell holds hides the marker but is still delivered under CTL_ALWAYS. One
    // that a cell holds shows the marker there and, in this sequence, delivers nothing even under
    // CTL_ALWAYS.
    struct Case {
        ColourRGB255 colour;
        int notify;
        std::size_t calls;
        bool marker;
    } cases[] = {{{1, 2, 3}, CTL_NEVER, 0, false},
                 {{1, 2, 3}, CTL_ALWAYS, 1, false},
                 {{0x10, 0x20, 0x30}, CTL_ALWAYS, 0, true}};
    for (const Case &c : cases) {
        picked.clear();
        picker_set_colour(c.colour, c.notify);
        EXPECT_EQ(picked.size(), c.calls) << c.notify;
        EXPECT_EQ((pad->state & CTL_THUMB) != 0, c.marker);
    }
    // The marker goes 4 pixels into the cell: x is 10 * 9 + 4 = 94. The same offset in row 5 is 54
    // from the top, and with y counted upwards that is 59 - 54 = 5.
    EXPECT_EQ(ctl_get_x(pad), 94);
    EXPECT_EQ(ctl_get_y(pad), 5);
}

TEST_F(PickerTest, TheSelectorStackHoldsTen) {
    for (int s = 1; s <= 10; ++s)
        EXPECT_EQ(picker_push_kind(s), s - 1);
    EXPECT_EQ(picker_kind_depth(), 10);
    // The eleventh push is refused: the depth stays 10 and the pop below gives 9, as if the push
    // had not been made.
    EXPECT_EQ(picker_push_kind(11), 10);
    EXPECT_EQ(picker_kind_depth(), 10);
    EXPECT_EQ(picker_pop_kind(), 9);
    while (picker_kind_depth() > 0)
        picker_pop_kind();
    EXPECT_EQ(picker_pop_kind(), 0) << "an empty stack leaves the selector";
}

TEST_F(PickerTest, AClosedPickerIgnoresColours) {
    picker_close();
    // A return of 0 says the colour was not taken; an open picker returns 1. CTL_ALWAYS is used so
    // that a delivery would show up if the colour got through.
    EXPECT_EQ(picker_set_colour({1, 2, 3}, CTL_ALWAYS), 0);
    EXPECT_TRUE(picked.empty());
}

TEST_F(PickerTest, LayoutFollowsTheGapRules) {
    // The area starts at (10, 10) and not at the origin, so a layout that forgets the offset
    // fails.
    const PickerRect area{10, 10, 200, 130};
    struct Case {
        int kind, mw, mh, sw, sh;
        // Leftover space is shared out with integer division. Three RGB sliders of 16 leave 200 -
        // 48 = 152, so four gaps of 38 and x = 48, 102, 156. A disc of 120, a gap of 5 and a
        // slider of 16 leave 59, so the disc starts at 10 + 29 = 39 and the slider at 164. The
        // picture kind uses a gap of 1. Places a kind does not use are all zero.
        PickerRect expected[3];
    } cases[] = {
        {picker_kind_rgb, 16, 120, 0, 0, {{48, 15, 16, 120}, {102, 15, 16, 120}, {156, 15, 16, 120}}},
        {picker_kind_cmy, 120, 16, 0, 0, {{50, 30, 120, 16}, {50, 66, 120, 16}, {50, 102, 120, 16}}},
        {picker_kind_disc, 120, 120, 16, 120, {{39, 15, 120, 120}, {164, 15, 16, 120}, {}}},
        {picker_kind_disc, 100, 100, 120, 16, {{60, 35, 100, 100}, {50, 14, 120, 16}, {}}},
        {picker_kind_picture, 126, 96, 16, 96, {{38, 27, 126, 96}, {165, 27, 16, 96}, {}}},
        {picker_kind_palette, 103, 63, 0, 0, {{58, 43, 103, 63}, {}, {}}},
    };
    for (const Case &c : cases) {
        PickerRect out[3];
        // A slider wider than it is high goes above the disc, as in the fourth case: it ends at 14
        // + 16 = 30, and 5 pixels lower the disc begins at 35.
        picker_layout(c.kind, area, c.mw, c.mh, c.sw, c.sh, out);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(out[i].x, c.expected[i].x) << c.kind << " " << i;
            EXPECT_EQ(out[i].y, c.expected[i].y) << c.kind << " " << i;
            EXPECT_EQ(out[i].w, c.expected[i].w) << c.kind << " " << i;
            EXPECT_EQ(out[i].h, c.expected[i].h) << c.kind << " " << i;
        }
    }
}

TEST_F(PickerTest, SliderTracksRunFromZeroToFull) {
    // Each track varies its own component and holds the other two at the current colour. 128, 20,
    // 200 is 80 14 C8, so red runs from 00 14 C8 to FF 14 C8, and green ends at 80 FF C8.
    open_kind(picker_kind_rgb, {128, 20, 200});
    Control *red = slider(0);
    ASSERT_NE(red, nullptr);
    int mid = red->w / 2;
    // Vertical: the end colour on the first row, the start colour on the last.
    EXPECT_EQ(control_pixel(red, mid, 0), 0xFF14C8u);
    EXPECT_EQ(control_pixel(red, mid, red->h - 1), 0x0014C8u);
    EXPECT_EQ(track_pixel(slider(1), mid, 0), 0x80FFC8u);
    EXPECT_EQ(track_pixel(slider(2), mid, slider(2)->h - 1), 0x801400u);
    // Outside the middle half of the thickness the track keeps its own look.
    EXPECT_NE(track_pixel(red, 1, 0), 0xFF14C8u);

    // In the disc kind the slider is the value, so its track runs from black to the full colour of
    // the chosen hue and saturation.
    open_kind(picker_kind_disc, {255, 0, 0});
    Control *value = slider(1);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(track_pixel(value, value->w / 2, 0), 0xFF0000u);
    EXPECT_EQ(track_pixel(value, value->w / 2, value->h - 1), 0x000000u);
}

TEST_F(PickerTest, DraggingASliderDeliversEachNewColour) {
    open_kind(picker_kind_rgb, {0, 0, 0});
    Control *red = slider(0);
    // Two pixels below the top edge keeps the pointer inside the slider.
    PlatPoint top = screen_of(red->window, red->x + red->w / 2, red->y + 2);
    PlatPoint low = screen_of(red->window, red->x + red->w / 2, red->y + red->h / 2);
    plat_inject_pointer(low.x, low.y);
    plat_inject_button(true);
    // The press in the middle is handled before the pointer moves, so the two positions give two
    // separate deliveries. Upwards is more, so the last red exceeds the first.
    turns();
    plat_inject_pointer(top.x, top.y);
    turns();
    plat_inject_button(false);
    turns();
    // An ASSERT, because front() and back() on an empty vector would be undefined.
    ASSERT_GE(picked.size(), 2u);
    EXPECT_GT(picked.back().red, picked.front().red);
    EXPECT_EQ(picked.back().green, 0);
    EXPECT_EQ(picker_get_colour(), picked.back());
    // The field shows whole percentages cut off, not rounded: red 254 is 99.6 and shows 99. The
    // tiny addition keeps an exact percentage from being cut to the number below by floating-point
    // error.
    EXPECT_EQ(field(0), std::to_string((int)std::trunc(picked.back().red * 100 / 255.0 + 1e-9)));
}

TEST_F(PickerTest, TheKindButtonListsTheKindsAndNumberModesFollow) {
    open_kind(picker_kind_cmy, {255, 0, 0});
    EXPECT_EQ(picker_number_mode(), 2);
    // Red in CMY is no cyan and full magenta, so the first two fields read 0 and 100.
    EXPECT_EQ(field(0), "0");
    EXPECT_EQ(field(1), "100");
    picker_set_kind(picker_kind_disc);
    EXPECT_TRUE(picker_is_open());
    EXPECT_EQ(picker_number_mode(), 1);
    // The colour survives the change of kind with the picker open, and the check on picked below
    // shows that such changes are not delivered as picks.
    EXPECT_EQ(picker_get_colour(), (ColourRGB255{255, 0, 0}));
    EXPECT_EQ(field(1), "100");
    picker_set_kind(picker_kind_picture); // the number mode stays HSV
    EXPECT_EQ(picker_number_mode(), 1);
    EXPECT_TRUE(picked.empty());
    const char **names = msg_block(7);
    EXPECT_STREQ(names[0], "RGB sliders");
    EXPECT_STREQ(names[4], "Palette");
}

} // namespace
