// Tests of the control builders: the controls built from described items (cell geometry, text,
// style, pictures, cadre, kinds and refusals), the "at" form and its override, styled cells on
// existing controls, value groups, and the looks of the shipped description.
#include <string>

#include "app/controls.h"
#include "app/event_turn.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "tests/app/itf_fixture.h"

using namespace itf_test;

namespace {

// An uncompressed 24-bit Targa of one colour, top row first.
std::string tga(int w, int h, std::uint32_t colour) {
    // A Targa header is 18 bytes. Starting from zeros leaves the identification field, colour map
    // and origin empty, so the pixels follow the header directly.
    std::string s(18, '\0');
    s[2] = 2;
    // Width and height are stored low byte first: a width of 300 would give 44, then 1.
    s[12] = static_cast<char>(w & 0xFF), s[13] = static_cast<char>(w >> 8);
    s[14] = static_cast<char>(h & 0xFF), s[15] = static_cast<char>(h >> 8);
    s[16] = 24;
    s[17] = 0x20;
    // Targa stores blue, green, red, so 0x123456 is written as 56 34 12.
    for (int i = 0; i < w * h; ++i) {
        s += static_cast<char>(colour & 0xFF);
        s += static_cast<char>((colour >> 8) & 0xFF);
        s += static_cast<char>((colour >> 16) & 0xFF);
    }
    return s;
}

// The callbacks hold a pointer to this object, so it must outlive the controls that carry them;
// the value group test destroys its group before its Log goes out of scope.
struct Log : CCallbackRecepteur {
    int changes = 0, actions = 0, presses = 0;
    void change(Control *) { ++changes; }
    void action(Control *) { ++actions; }
    void press(Control *) { ++presses; }
};

// The magenta is expected as the key of track and fill and as the thumb's transparent colour; the
// grey both as the images' tint and as the window's background.
constexpr std::int32_t magenta = 0xFF00FF, grey = 0xDDDDDD;

// Opens window 1 of the test description and leaves its window 2 closed, so tests can build on an
// open window and also see what a closed one gives.
class ItfBuildersTest : public ItfTest {
  protected:
    void SetUp() override {
        ItfTest::SetUp();
        ctl_library_init();
        event_turn_reset();
        // The pictures are written before the description is loaded, so that they are in the
        // application folder when it asks for them.
        write_file(app + "/column.tga", read_file(fixture("column_1x3.tga")));
        write_file(app + "/thumb.tga", tga(10, 10, 0x123456));
        ASSERT_EQ(load("builders.itf"), 1);
        ASSERT_EQ(itf_window_open(1, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr),
                  1);
        window = itf_window_handle(1);
        ASSERT_NE(window, nullptr);
    }
    // Controls go before the windows they belong to. The first live control is asked for again
    // after each destroy, so the loop never follows a pointer into a destroyed one.
    void TearDown() override {
        while (Control *c = ctl_first_live())
            ctl_destroy(c);
        event_turn_reset();
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            if (w->live)
                itf_window_close(w->number);
        ItfTest::TearDown();
    }
    static std::uint32_t colour(const tes_color &c) { return c.tes_color_to_int(); }
    // The style must exist in the loaded description, since the lookup result is used unchecked; i
    // runs from 0 to 5.
    static std::uint32_t style_colour(const char *style, int i) {
        return colour(itf_style_get(itf_style_find(style))->colours[i]);
    }
    WindowRecord *window = nullptr;
};

TEST_F(ItfBuildersTest, ControlsFollowTheirItems) {
    // The look's integer takes its amount off one side of the cell: on a control 80 wide both 6
    // and -6 leave 74, the first starting at x 6, the second at x 0.
    struct Case {
        const char *what;
        int id, kind;
        const char *text;
        int x, y, w, h;            // the control
        int cell_x, cell_w, cells; // its first cell
    } cases[] = {
        {"look integer 6: the cell 6 px in", 1, CTL_PUSH_BUTTON, "Go", 10, 10, 80, 20, 6, 74, 1},
        {"look integer -6: the cell 6 px narrower", 2, CTL_PUSH_BUTTON, "Go", 10, 40, 80, 20, 0, 74, 1},
        {"no look, no message: bare", 3, CTL_PUSH_BUTTON, nullptr, 10, 70, 80, 20, 0, 0, 0},
        {"a text without a style: no cell", 3, CTL_LABEL, "text", 10, 70, 80, 20, 0, 0, 0},
        {"the message when no text is given", 10, CTL_LABEL, nullptr, 100, 160, 100, 20, 0, 100, 1},
    };
    for (const Case &c : cases) {
        Control *k = itf_create_item_widget(1, c.id, c.kind, c.text);
        ASSERT_NE(k, nullptr) << c.what;
        EXPECT_EQ(k->kind, c.kind) << c.what;
        EXPECT_EQ(k->window, window) << c.what;
        EXPECT_TRUE(k->x == c.x && k->y == c.y && k->w == c.w && k->h == c.h) << c.what;
        EXPECT_TRUE(ctl_is_enabled(k)) << c.what;
        EXPECT_FALSE(ctl_is_shown(k)) << c.what << ": its caller shows it";
        // Stops the test on a wrong count, since the checks below read cell 0.
        ASSERT_EQ(ctl_item_count(k), c.cells) << c.what;
        if (c.cells) {
            ControlItem *cell = ctl_get_item(k, 0);
            EXPECT_EQ(cell->x, c.cell_x) << c.what;
            EXPECT_EQ(cell->y, 0) << c.what;
            EXPECT_EQ(cell->w, c.cell_w) << c.what;
            EXPECT_EQ(cell->h, c.h) << c.what;
            EXPECT_NE(cell->flags & CTL_ITEM_ENABLED, 0) << c.what;
            EXPECT_EQ(cell->limit, CTL_ITEM_TEXT_SIZE) << c.what;
        }
        // Item 3 has no look, so its images must hold no pixels and must not have been given the
        // tint.
        if (c.id == 3)
            for (const ControlImage &image : k->images) {
                EXPECT_EQ(image.pixels, nullptr) << c.what;
                EXPECT_NE(image.grey, grey) << c.what;
            }
        ctl_destroy(k);
    }

    // The cell takes the style's six colours, its font and its alignment.
    Control *caption = itf_create_item_widget(1, 10, CTL_LABEL, nullptr);
    ControlItem *cell = ctl_get_item(caption, 0);
    // The caption was built with a null text, so its cell shows the item's own message.
    EXPECT_STREQ(cell->text, msg_text(690));
    const ItfStyle *centred = itf_style_get(itf_style_find("centred"));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(colour(cell->colours[i]), colour(centred->colours[i])) << i;
    EXPECT_EQ(cell->font, centred->font);
    EXPECT_EQ(cell->alignment, CTL_ALIGN_CENTRE);
}

TEST_F(ItfBuildersTest, RefusalsCreateNothing) {
    // The live count is compared as well as the results, so a control that was made and then left
    // behind by a refused call would be noticed.
    int before = ctl_live_count();
    EXPECT_EQ(itf_create_item_widget(1, 4, CTL_PUSH_BUTTON, "x"), nullptr) << "width -2";
    EXPECT_EQ(itf_create_item_widget(2, 1, CTL_PUSH_BUTTON, "x"), nullptr) << "closed window";
    EXPECT_EQ(itf_create_item_widget(1, 99, CTL_PUSH_BUTTON, "x"), nullptr) << "no such item";
    EXPECT_EQ(itf_create_item_widget(77, 1, CTL_PUSH_BUTTON, "x"), nullptr) << "no such window";
    EXPECT_EQ(itf_create_item_slider(2, 1), nullptr);
    EXPECT_EQ(itf_create_item_widget_at(nullptr, 1, 0, 0, 0, 1, CTL_PUSH_BUTTON, "x"), nullptr);
    EXPECT_EQ(ctl_live_count(), before);
    // The helpers for existing controls refuse a null control by returning 0.
    EXPECT_EQ(itf_widget_set_styled_text(1, nullptr, 1, "x", 0, 1, 0), 0);
    EXPECT_EQ(itf_widget_apply_picts(1, 3, nullptr), 0);
}

// The window that describes the item and the window that receives the control are separate here,
// so an item of closed window 2 can be used, which the plain form refuses. The plain calls at the
// end show that neither the target window nor the position is remembered.
TEST_F(ItfBuildersTest, TheAtFormOverridesOnceAndTakesTheItemOfAnotherWindow) {
    // Item 1 of the closed window 2 (20 x 20 at 0, 0), built in window 1 with x replaced.
    Control *a = itf_create_item_widget_at(window, 2, 1, 150, -9999, 1, CTL_PUSH_BUTTON, "a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->window, window);
    EXPECT_EQ(a->x, 150);
    EXPECT_EQ(a->y, 0) << "-9999 keeps the item's y";
    EXPECT_EQ(a->w, 20);
    Control *b = itf_create_item_widget_at(window, 2, 0, 150, 150, 1, CTL_PUSH_BUTTON, "b");
    EXPECT_TRUE(b->x == 0 && b->y == 0) << "without the flag the position stays";
    // The override does not outlive its call.
    Control *c = itf_create_item_widget(1, 3, CTL_PUSH_BUTTON, nullptr);
    EXPECT_TRUE(c->x == 10 && c->y == 70);
    EXPECT_EQ(itf_create_item_widget(2, 1, CTL_PUSH_BUTTON, "x"), nullptr) << "no target carried over";
}

// The kept track picture is 3 rows high. On item 9 the vertical slider cuts it to 2 rows, while a
// push button built from the same item keeps all 3.
TEST_F(ItfBuildersTest, PicturesBecomeImages) {
    struct Case {
        const char *what;
        int id, kind;
        bool pixels;
        int track_h; // the height of image 2
    } cases[] = {
        {"kept pictures", 7, CTL_PUSH_BUTTON, true, 3},
        {"unkept pictures: no pixels, tint and key all the same", 8, CTL_PUSH_BUTTON, false, 0},
        {"a kind-10 track and fill taller than the control are cut", 9, CTL_VERTICAL_SLIDER, true, 2},
        {"only kind 10 cuts", 9, CTL_PUSH_BUTTON, true, 3},
    };
    for (const Case &c : cases) {
        Control *k = itf_create_item_widget(1, c.id, c.kind, nullptr);
        ASSERT_NE(k, nullptr) << c.what;
        // The image constants count from 1 and the array from 0, hence the minus one here and
        // below.
        for (int which : {CTL_IMAGE_TRACK, CTL_IMAGE_FILL}) {
            const ControlImage &image = k->images[which - 1];
            EXPECT_EQ(image.pixels != nullptr, c.pixels) << c.what << " image " << which;
            EXPECT_EQ(image.grey, grey) << c.what << " image " << which;
            EXPECT_EQ(image.key, magenta) << c.what << " image " << which;
        }
        EXPECT_EQ(k->images[CTL_IMAGE_TRACK - 1].height, c.track_h) << c.what;
        EXPECT_EQ(k->images[CTL_IMAGE_FILL - 1].height, c.track_h) << c.what << ": the fill alike";
        ctl_destroy(k);
    }

    // The thumb: its pixels, the thumb sizes and bit, its key and the thumb colour as transparent.
    Control *s = itf_create_item_widget(1, 7, CTL_VERTICAL_SLIDER, nullptr);
    const ControlImage &thumb = s->images[CTL_IMAGE_THUMB - 1];
    ASSERT_NE(thumb.pixels, nullptr);
    // The pixel value comes from the Targa written in SetUp; the mask leaves out the top byte.
    EXPECT_EQ(thumb.pixels[0] & 0xFFFFFF, 0x123456u);
    EXPECT_EQ(s->axis_x.thumb_size, 10);
    EXPECT_EQ(s->axis_y.thumb_size, 10);
    EXPECT_NE(s->state & CTL_THUMB, 0);
    // The thumb has a key of its own, unlike track and fill, which have magenta as key; here
    // magenta is the transparent colour.
    EXPECT_EQ(thumb.key, 0xFF0000);
    EXPECT_EQ(thumb.transparent, magenta);
    EXPECT_EQ(thumb.grey, grey);
}

// The caller names no kind here: the builder takes vertical or horizontal from the item itself.
TEST_F(ItfBuildersTest, SlidersTakeTheirKindMarginPagesAndCadre) {
    struct Case {
        int id, kind;
    } cases[] = {{5, CTL_VERTICAL_SLIDER}, {6, CTL_HORIZONTAL_SLIDER}, {7, CTL_VERTICAL_SLIDER}};
    for (const Case &c : cases) {
        Control *s = itf_create_item_slider(1, c.id);
        ASSERT_NE(s, nullptr) << c.id;
        EXPECT_EQ(s->kind, c.kind) << c.id;
        EXPECT_TRUE(ctl_is_enabled(s));
        EXPECT_EQ(s->axis_x.margin, 4) << c.id;
        EXPECT_EQ(s->axis_y.margin, 4) << c.id;
        EXPECT_EQ(s->axis_x.steps, 8);
        EXPECT_EQ(s->axis_y.steps, 8);
        // This bit alone does not make a drag snap inside the control; StepsMakeTheDragSnap
        // measures that.
        EXPECT_NE(s->state & CTL_SNAP_AT_EDGE, 0);
        EXPECT_EQ(ctl_item_count(s), 0);
    }
    // Items 5 and 6 have the cadre: six bevel colours and the frame colour.
    Control *s = itf_create_item_slider(1, 5);
    // The expected colours run from 0x010000 to 0x060000, and the fill below is 0x070000; as all
    // seven differ, two swapped entries would be found.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(colour(s->frame[i]), (std::uint32_t)(i + 1) << 16) << i; // c1 is red 1
    EXPECT_EQ(colour(s->fill), 7u << 16);
    Control *plain = itf_create_item_slider(1, 7);
    EXPECT_TRUE(plain->fill.transparent) << "no cadre, no colour";
}

TEST_F(ItfBuildersTest, StyledTextAndStyleOnExistingControls) {
    Control *k = itf_create_item_widget(1, 3, CTL_LIST, nullptr); // at 10, 70
    ASSERT_EQ(ctl_item_count(k), 0);
    // Item 11 (60 x 20 at 120, 190), relative to the control; limit 0 means 256.
    ASSERT_EQ(itf_widget_set_styled_text(1, k, 11, "abc", 0, 0, CTL_ITEM_NUMERIC), 1);
    ControlItem *cell = ctl_get_item(k, 0);
    ASSERT_NE(cell, nullptr);
    // The cell's place is the item's minus the control's: 120 - 10 = 110 across and 190 - 70 = 120
    // down.
    EXPECT_TRUE(cell->x == 110 && cell->y == 120 && cell->w == 60 && cell->h == 20);
    EXPECT_EQ(cell->limit, CTL_ITEM_TEXT_SIZE);
    EXPECT_EQ(cell->flags, CTL_ITEM_NUMERIC) << "not enabled, the extra flag";
    EXPECT_STREQ(cell->text, "abc");
    EXPECT_EQ(colour(cell->colours[0]), style_colour("plain", 0));
    // A null text takes the item's message; a given limit stays.
    ASSERT_EQ(itf_widget_set_styled_text(1, k, 10, nullptr, 3, 1, 0), 1);
    cell = ctl_get_item(k, 1);
    EXPECT_EQ(cell->limit, 3);
    // The limit counts the terminating zero, so a limit of 3 leaves room for two characters of the
    // message.
    EXPECT_EQ(std::string(cell->text), std::string(msg_text(690)).substr(0, 2));
    EXPECT_EQ(cell->alignment, CTL_ALIGN_CENTRE);
    EXPECT_EQ(itf_widget_set_styled_text(1, k, 99, "x", 0, 1, 0), 0);
    // Two cells from the two successful calls; the refused item 99 added none.
    EXPECT_EQ(ctl_item_count(k), 2);

    // Restyling cell 0 with the centred style; an item without style gives 0 and changes nothing.
    EXPECT_EQ(itf_widget_apply_style(1, 10, k, 0), 1);
    // Cell 0 was made with the colours of "plain", so finding those of "centred" proves the
    // restyling.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(colour(ctl_get_item(k, 0)->colours[i]), style_colour("centred", i)) << i;
    EXPECT_EQ(itf_widget_apply_style(1, 3, k, 0), 0);
    // Still the colour from the call before: the refused restyling left the cell alone.
    EXPECT_EQ(colour(ctl_get_item(k, 0)->colours[0]), style_colour("centred", 0));
    EXPECT_EQ(itf_widget_apply_cadre(1, 3, k), 0);
}

TEST_F(ItfBuildersTest, ABuiltControlShowsOnTheScreen) {
    // A blank text gives the label a cell without glyphs that could cover the sampled pixel.
    Control *k = itf_create_item_widget(1, 1, CTL_LABEL, " ");
    ASSERT_NE(k, nullptr);
    // The builder leaves the control hidden, so without this call the background would be read.
    ctl_show(k, 1);
    // Reads the composed screen, so the client point is converted to screen coordinates and a
    // present is forced first; otherwise the read could return an older picture.
    auto pixel = [&](int x, int y) {
        PlatPoint s = plat_client_to_screen(window->handle, {x, y});
        plat_present_now();
        std::uint32_t out = 0;
        EXPECT_TRUE(plat_read_composite(PlatRect{s.x, s.y, 1, 1}, &out));
        return out & 0xFFFFFF;
    };
    // The cell (from x 16) shows the style's background, black; the window around it is grey.
    EXPECT_EQ(pixel(50, 20), 0x000000u);
    // The control covers y 10 to 29 from x 10 on, so this point lies below it and the next one to
    // its left.
    EXPECT_EQ(pixel(50, 35), grey);
    EXPECT_EQ(pixel(5, 20), grey);
}

// ---- Value groups -------------------------------------------------------------------------------

TEST_F(ItfBuildersTest, ValueGroupBuildsItsPartsAndItsSettersReachThem) {
    Log log;
    // Slider from item 6, caption from item 10, value text from item 11, range 0 to 100, starting
    // at 25. The null text makes the caption take its item's message.
    ItfValueGroup *g =
        itf_create_value_group(1, 6, 10, 11, nullptr, 0, 100, 25, callback_method(&log, &Log::change));
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->slider && g->caption && g->value);
    EXPECT_EQ(log.changes, 0) << "built without notification";
    EXPECT_EQ(g->slider->kind, CTL_HORIZONTAL_SLIDER);
    // The group keeps its value on both axes, so it reads the same whichever way the slider lies.
    EXPECT_DOUBLE_EQ(ctl_get_x(g->slider), 25);
    EXPECT_DOUBLE_EQ(ctl_get_y(g->slider), 25);
    EXPECT_NE(g->slider->state & CTL_THUMB, 0);
    EXPECT_EQ(g->caption->kind, CTL_LIST);
    EXPECT_EQ(g->value->kind, CTL_LIST);
    EXPECT_STREQ(ctl_get_item(g->caption, 0)->text, msg_text(690));
    EXPECT_STREQ(ctl_get_item(g->value, 0)->text, "");
    for (Control *c : {g->slider, g->caption, g->value})
        EXPECT_TRUE(ctl_is_shown(c) && ctl_is_enabled(c));

    // CTL_ALWAYS runs the change callback, which brings the count to 1; the later calls pass
    // CTL_NEVER.
    itf_value_group_set_value(g, 60, CTL_ALWAYS);
    EXPECT_DOUBLE_EQ(ctl_get_x(g->slider), 60);
    EXPECT_DOUBLE_EQ(ctl_get_y(g->slider), 60);
    EXPECT_EQ(log.changes, 1);
    itf_value_group_set_range(g, 10, 20, 15, CTL_NEVER);
    EXPECT_DOUBLE_EQ(ctl_get_x(g->slider), 15);
    EXPECT_DOUBLE_EQ(g->slider->axis_y.maximum, 20);
    // Unlike the call before, this one passes no value: the current 15 lies above the new maximum
    // and is pulled down to 12.
    itf_value_group_set_limits(g, 0, 12, CTL_NEVER);
    EXPECT_DOUBLE_EQ(ctl_get_x(g->slider), 12) << "clamped into the new range";
    EXPECT_DOUBLE_EQ(g->slider->axis_y.minimum, 0);
    // The label goes into the value part; the caption keeps its text.
    itf_value_group_set_label(g, "12 cm");
    EXPECT_STREQ(ctl_get_item(g->value, 0)->text, "12 cm");

    // Controls and cells have separate enabled bits, and the group setter has to change both.
    itf_value_group_enable(g, 0);
    for (Control *c : {g->slider, g->caption, g->value})
        EXPECT_FALSE(ctl_is_enabled(c));
    EXPECT_EQ(ctl_get_item(g->caption, 0)->flags & CTL_ITEM_ENABLED, 0);
    EXPECT_EQ(ctl_get_item(g->value, 0)->flags & CTL_ITEM_ENABLED, 0);
    itf_value_group_enable(g, 1);
    EXPECT_NE(ctl_get_item(g->value, 0)->flags & CTL_ITEM_ENABLED, 0);
    itf_value_group_show(g, 0);
    for (Control *c : {g->slider, g->caption, g->value})
        EXPECT_FALSE(ctl_is_shown(c));

    // The two setters fill different callbacks of the slider, press and action, so the second must
    // not replace the first.
    itf_slider_set_handler(g, callback_method(&log, &Log::press));
    itf_value_group_set_handler(g, callback_method(&log, &Log::action));
    EXPECT_EQ(g->slider->on_press.object, &log);
    EXPECT_EQ(g->slider->on_action.object, &log);
    EXPECT_NE(g->slider->state & CTL_RELEASE_ON_UP, 0);

    // The group owns three controls, so the live count must fall by exactly three.
    int live = ctl_live_count();
    // Takes the address of the pointer and sets it to null, which makes a second call harmless: it
    // finds nothing to destroy and returns 0.
    EXPECT_EQ(itf_destroy_value_group(&g), 1);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(ctl_live_count(), live - 3);
    EXPECT_EQ(itf_destroy_value_group(&g), 0);
    EXPECT_EQ(itf_destroy_value_group(nullptr), 0);
}

TEST_F(ItfBuildersTest, ValueGroupSkipsPartsAndItsSettersSpareTheMissingOnes) {
    // An item number of -1 leaves that part out, so this group has a caption and nothing else.
    ItfValueGroup *g = itf_create_value_group(1, -1, 10, -1, "Size", 0, 1, 0, {});
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->slider, nullptr);
    EXPECT_EQ(g->value, nullptr);
    ASSERT_NE(g->caption, nullptr);
    EXPECT_STREQ(ctl_get_item(g->caption, 0)->text, "Size");
    // Steps, value, label and handler belong to the slider or the value text, both absent here, so
    // these calls must pass over them.
    itf_value_group_set_steps(g, 5);
    itf_value_group_set_value(g, 1, CTL_NEVER);
    itf_value_group_set_label(g, "x");
    itf_value_group_set_handler(g, {});
    itf_value_group_enable(g, 0);
    EXPECT_FALSE(ctl_is_enabled(g->caption));
    itf_destroy_value_group(&g);
    // The setters also accept a null group and do nothing.
    itf_value_group_enable(nullptr, 1);
    itf_value_group_show(nullptr, 1);

    // A group on a closed window has no parts but is a group all the same.
    ItfValueGroup *none = itf_create_value_group(2, 1, 1, 1, "x", 0, 1, 0, {});
    // The caller still gets a group it has to destroy, though all three of its parts are null.
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(!none->slider && !none->caption && !none->value);
    EXPECT_EQ(itf_destroy_value_group(&none), 1);
}

TEST_F(ItfBuildersTest, StepsMakeTheDragSnap) {
    // The window is activated and its messages are worked off before any pointer input is
    // injected.
    win_activate(window);
    for (int i = 0; i < 20; ++i)
        pump_message();
    // Slider item 6: 200 x 20 at (10, 220), margin 4, a 10-pixel thumb: base 9, track 182.
    ItfValueGroup *g = itf_create_value_group(1, 6, -1, -1, nullptr, 0, 100, 0, {});
    // Presses p pixels along the track, releases there and returns the value. The base 9 is the
    // margin 4 plus half the thumb, 5; the track is 200 - 2 * 9 = 182. Each loop works off the
    // waiting events with a limit of 1000 rounds, and the extra turn after it lets the control act
    // on the last one. The release is handled before returning, so the next drag starts with a new
    // press.
    auto drag_to = [&](int p) {
        PlatPoint s = plat_client_to_screen(window->handle, {10 + 9 + p, 230});
        plat_inject_pointer(s.x, s.y);
        plat_inject_button(true);
        for (int i = 0; i < 1000 && plat_wait_event(0); ++i)
            ctl_event_loop();
        ctl_event_loop();
        plat_inject_button(false);
        for (int i = 0; i < 1000 && plat_wait_event(0); ++i)
            ctl_event_loop();
        ctl_event_loop();
        return ctl_get_x(g->slider);
    };
    // 60 of 182 pixels is about 32.97, which is no multiple of the default eighth, 12.5, so a
    // snapped value would fail here.
    EXPECT_NEAR(drag_to(60), 60.0 / 182 * 100, 1e-9) << "no snapping inside the control";
    itf_value_group_set_steps(g, 5);
    // Five positions have four steps between them: 0, 25, 50, 75 and 100.
    EXPECT_EQ(g->slider->axis_x.steps, 4);
    EXPECT_NE(g->slider->state & CTL_SNAP_ALWAYS, 0);
    // 61 pixels is about 33.5, nearer to 25 than to 50; 150 pixels is about 82.4, nearer to 75
    // than to 100.
    EXPECT_DOUBLE_EQ(drag_to(61), 25) << "4 steps of 25";
    EXPECT_DOUBLE_EQ(drag_to(150), 75);
    itf_destroy_value_group(&g);
}

// ---- The shipped description ----------------------------------------------------------------------

class ShippedLooks : public ItfTest {
  protected:
    // The base sets up the test's own folders, so the program folder is changed after it, and the
    // folder record is cleared before dirs_init fills it again.
    void SetUp() override {
        ItfTest::SetUp();
        plat_set_program_folder(TESSARINE_SOURCE_DIR); // the application folder is data/
        dirs_folders = DirsFolders{};
        dirs_init();
        ctl_library_init();
    }
    // Same order as in the fixture above: controls, then their windows, then the base.
    void TearDown() override {
        while (Control *c = ctl_first_live())
            ctl_destroy(c);
        for (ItfWindow *w = itf_window_first(); w; w = w->next)
            if (w->live)
                itf_window_close(w->number);
        ItfTest::TearDown();
    }
};

// Adds one item per look to window 50 of the shipped description, then opens the window and builds
// a control from each. A width or height of -1 leaves that size to the look, so the control must
// still come out larger than 0.
TEST_F(ShippedLooks, TheStandardLooksBuildControlsWithTheirKeptPictures) {
    ASSERT_EQ(itf_load(0), 1);
    struct Case {
        const char *look;
        int kind, x, y, w, h;
        bool slider;
        int cell_x; // -1: no cell expected
    } cases[] = {
        {"button80", CTL_PUSH_BUTTON, 10, 10, -1, -1, false, 0},
        {"check", CTL_CHECK_BUTTON, 10, 40, 120, -1, false, 18},
        {"slider_v", CTL_VERTICAL_SLIDER, 300, 10, -1, 100, true, -1},
        {"slider_h", CTL_HORIZONTAL_SLIDER, 10, 120, 200, -1, true, -1},
        {"field", CTL_LIST, 10, 70, 100, 18, false, 3},
        {"label", CTL_LABEL, 120, 70, 100, 18, false, 0},
    };
    // Items are numbered from 20 in the order of the cases; the second loop starts at 20 again and
    // must walk the same order to match each case with its item.
    int id = 20;
    for (const Case &c : cases) {
        ASSERT_GE(itf_widget_find(c.look), 0) << c.look << " is missing from data/0.itf";
        // Sliders are defined without message or style, which is why they end up with no cell.
        ASSERT_EQ(itf_item_define(50, id++, c.look, c.x, c.y, c.w, c.h, c.slider ? -1 : 690,
                                  c.slider ? nullptr : "label", c.slider ? nullptr : "sunken", c.look),
                  1);
    }
    ASSERT_EQ(
        itf_window_open(50, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
        1);
    id = 20;
    for (const Case &c : cases) {
        Control *k =
            c.slider ? itf_create_item_slider(50, id) : itf_create_item_widget(50, id, c.kind, nullptr);
        ++id;
        ASSERT_NE(k, nullptr) << c.look;
        EXPECT_EQ(k->kind, c.kind) << c.look;
        EXPECT_GT(k->w, 0) << c.look;
        EXPECT_GT(k->h, 0) << c.look;
        const ItfWidgetLook *look = itf_widget_get(itf_widget_find(c.look));
        // The images do not follow the order of the picture names: image 1 comes from picture_b,
        // image 2 from picture_a and image 3 from picture_c.
        const SubImage *pictures[3] = {look->picture_b, look->picture_a, look->picture_c};
        for (int which = 1; which <= 3; ++which) {
            const SubImage *p = pictures[which - 1];
            if (!p)
                continue;
            // The keep flag is what gives the image its pixels; the unkept pictures of
            // PicturesBecomeImages leave theirs null.
            EXPECT_NE(p->flags & simage_keep, 0) << c.look << " keeps its pictures";
            EXPECT_NE(k->images[which - 1].pixels, nullptr) << c.look << " image " << which;
            EXPECT_EQ(k->images[which - 1].key, 0xFF00FF) << c.look << " image " << which;
        }
        if (c.cell_x >= 0) {
            ASSERT_EQ(ctl_item_count(k), 1) << c.look;
            EXPECT_EQ(ctl_get_item(k, 0)->x, c.cell_x) << c.look;
            EXPECT_STREQ(ctl_get_item(k, 0)->text, "OK");
        }
        if (c.slider) {
            EXPECT_NE(k->state & CTL_THUMB, 0) << c.look;
        }
        ctl_show(k, 1);
    }
    // An empty log means that nothing was reported while the description was loaded and the
    // controls were built and shown.
    EXPECT_EQ(read_log(), "");
}

} // namespace
