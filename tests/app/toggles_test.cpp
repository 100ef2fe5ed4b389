// Tests of the toggles, the popup list, the list-drag autoscroll, parse_two_ints and the
// direction dial, driven by injected input on a 1024 × 768 screen.
#include <SDL2/SDL_keycode.h>

#include <cmath>
#include <functional>

#include "app/controls.h"
#include "app/dial.h"
#include "app/event_turn.h"
#include "app/itf_window.h"
#include "app/sysdialogs.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "app/winproc.h"
#include "core/fastmath.h"
#include "tests/app/itf_fixture.h"

namespace {

using namespace itf_test;

// Calls in the order they came, as {value, on} pairs; tests compare the whole vector, so an extra
// or missing call fails as surely as a wrong one.
std::vector<std::pair<int, int>> toggle_calls;
void record_toggle(int value, int on) { toggle_calls.push_back({value, on}); }

// A script run from the timer pass of a modal loop: each pass runs the next step.
std::vector<std::function<void()>> script;
// Index of the next step to run. A test that assigns a second script must set it back to 0: after
// a script of three steps it stands at 3, and a new script of three would run no step and never
// let go of the button.
std::size_t script_step;
// Runs one step, then starts itself again as a one-shot with period 0, so the following step waits
// for a later timer pass and the loop can handle the input that this step injected.
void script_tick() {
    if (script_step < script.size())
        script[script_step++]();
    // Tested after the increment: a script of three steps starts the timer again after the first
    // and second, and leaves no timer behind after the third.
    if (script_step < script.size())
        timer_start(callback_plain(script_tick), 0, 1);
}

// Opens window 1 from toggles.itf and gives the tests helpers for clicks and for popups. A popup
// runs its own loop until it ends, so what happens inside it is driven by the global script rather
// than by the test body.
class TogglesTest : public ItfTest {
  protected:
    void SetUp() override {
        // The popup tests depend on this size: their limits of 708, 1014 and 768 pixels come from
        // a screen of 1024 by 768.
        ASSERT_TRUE(plat_display_init(PlatDisplayConfig{1024, 768, ""}));
        ItfTest::SetUp();
        timer_table_clear();
        event_turn_reset();
        ctl_library_init();
        trig_tables_init();
        toggles_clear();
        plat_clock_set(10000);
        fs::copy_file(fixture("column_1x3.tga"), app + "/face.tga");
        ASSERT_EQ(load("toggles.itf"), 1);
        ASSERT_EQ(itf_window_open(1, itf_window_draw_callback, nullptr, nullptr, nullptr, nullptr,
                                  itf_window_moved_callback, nullptr),
                  1);
        window = itf_window_handle(1);
        ASSERT_NE(window, nullptr);
        win_activate(window);
        // Events left over from opening and activating the window are handled before the records
        // are emptied, so a test sees just the calls it causes itself.
        drain();
        toggle_calls.clear();
        script.clear();
        script_step = 0;
    }
    void TearDown() override {
        // The dial and the toggles of group 3000 go before the window they were made on. Tests
        // that created neither pass through the same calls.
        dial_destroy();
        toggle_delete(3000, -1);
        itf_window_close(1);
        ItfTest::TearDown();
    }

    static void settle() {
        // Handles what is queued without waiting. The bound of 1000 turns ends the loop even if
        // handling an event keeps producing another one, and the extra turn afterwards gives the
        // program one pass with an empty queue.
        for (int i = 0; i < 1000 && plat_wait_event(0); ++i)
            ctl_event_loop();
        ctl_event_loop();
    }
    // A click through event turns (client coordinates of window 1).
    void click(int x, int y) {
        // Press and release are settled separately, so the controls see the button held for at
        // least one full turn before it comes up.
        PlatPoint s = screen(x, y);
        plat_inject_pointer(s.x, s.y);
        plat_inject_button(true);
        settle();
        plat_inject_button(false);
        settle();
    }
    PlatPoint screen(int x, int y) const { return plat_client_to_screen(window->handle, {x, y}); }
    // Makes values 1 to 3 in group 3000 on window 1. Value 2, for example, belongs to item 2 and
    // has item 12 as its label. Linking makes them exclusive, and value 1 is then turned on.
    void radio_group() {
        for (int v = 1; v <= 3; ++v)
            toggle_create(3000, v, 1, v, 10 + v, -1, callback_plain(record_toggle));
        toggle_link_group(3000);
        // The final 0 keeps this first setting out of toggle_calls, so tests start from an empty
        // record.
        toggle_set(3000, 1, 1, 0);
    }
    // Looks the popup up afresh, as each run opens another one. Free records are passed over, so
    // the result is nullptr once the popup has closed, even if a record still carries its id.
    static WindowRecord *popup_window() {
        for (WindowRecord &r : win_table)
            if (r.kind != WIN_KIND_FREE && r.id == popup_window_id)
                return &r;
        return nullptr;
    }
    // Returns the first live control that belongs to the popup's window. It is meant for script
    // steps, which run while the popup is open.
    static Control *popup_list() {
        WindowRecord *r = popup_window();
        for (Control *c = ctl_first_live(); c; c = ctl_next_live(c))
            if (c->window == r)
                return c;
        return nullptr;
    }
    // Holds the button over the window, then runs the popup with the script.
    int run_popup(int count, const char *const *texts, int current, int item = 20) {
        PlatPoint at = screen(300, 250);
        plat_inject_pointer(at.x, at.y);
        plat_inject_button(true);
        settle();
        // Started after settle(), so none of those event turns can use up a step before the popup
        // exists. The call below returns only when the popup ends, so the script has to release
        // the button.
        timer_start(callback_plain(script_tick), 0, 1);
        return ctl_popup_list(1, item, count, texts, nullptr, nullptr, current);
    }
    // Moves the pointer to row r of the open popup (client coordinates of its list).
    static void move_to_row(int r, int dy = 0) {
        // The row number is taken relative to the first visible row, and the pointer goes to the
        // middle of the row. With rows 12 high and nothing scrolled, row 3 lies 3 * 12 + 6 = 42
        // pixels below the top of the list. The first item's height stands for that of the other
        // rows.
        Control *list = popup_list();
        ASSERT_NE(list, nullptr);
        int row = list->first_item->h;
        PlatPoint p = plat_client_to_screen(
            popup_window()->handle,
            {list->x + 5, list->y + (r - ctl_first_visible(list)) * row + row / 2 + dy});
        plat_inject_pointer(p.x, p.y);
    }

    WindowRecord *window = nullptr;
};

TEST_F(TogglesTest, ARadioGroupTurnsOneOnThroughItsLabels) {
    radio_group();
    EXPECT_TRUE(toggle_calls.empty()) << "notify 0 calls nothing";
    EXPECT_EQ(toggle_is_on(3000, 1), 1);
    click(60, 50); // the second's label
    // One click changes two toggles, but the record holds a single call: the one that is turned on
    // reports, and the partner that gives way does not.
    EXPECT_EQ(toggle_calls, (std::vector<std::pair<int, int>>{{2, 1}}));
    EXPECT_EQ(toggle_is_on(3000, 1), 0);
    EXPECT_EQ(toggle_is_on(3000, 2), 1);
    toggle_calls.clear();
    click(60, 50); // again: an exclusive toggle stays on
    EXPECT_TRUE(toggle_calls.empty());
    EXPECT_EQ(toggle_is_on(3000, 2), 1);
    EXPECT_EQ(toggle_is_on(3000, 9), 0) << "no such toggle";
}

TEST_F(TogglesTest, SettingNotifiesOnlyForNotifyOne) {
    radio_group();
    toggle_set(3000, 1, 1, 1); // already on: still called
    EXPECT_EQ(toggle_calls, (std::vector<std::pair<int, int>>{{1, 1}}));
    toggle_calls.clear();
    toggle_set(3000, 3, 1, 0);
    // A notify value of 3 is as silent as 0, yet the state changes: 2 comes on and 3 goes off.
    toggle_set(3000, 2, 1, 3);
    EXPECT_TRUE(toggle_calls.empty());
    EXPECT_EQ(toggle_is_on(3000, 2), 1);
    EXPECT_EQ(toggle_is_on(3000, 3), 0) << "a radio partner gave way";
    // Here 1 really changes and 2 gives way, and still a single call is recorded.
    toggle_set(3000, 1, 1, 1);
    EXPECT_EQ(toggle_calls, (std::vector<std::pair<int, int>>{{1, 1}}));
}

// Without toggle_link_group the second click on the label turns the toggle off again, and the
// callback gets the toggle's value, 5, with both states.
TEST_F(TogglesTest, AnUnlinkedToggleTurnsOffThroughItsLabel) {
    toggle_create(3000, 5, 1, 1, 11, -1, callback_plain(record_toggle));
    click(60, 20);
    click(60, 20);
    EXPECT_EQ(toggle_calls, (std::vector<std::pair<int, int>>{{5, 1}, {5, 0}}));
}

TEST_F(TogglesTest, TheFiftyFirstToggleIsFatal) {
    // The statement runs in a child process that must exit with status 1, so its toggles never
    // reach this process. The message is read afterwards from the log file, which outlives the
    // child.
    EXPECT_EXIT(
        {
            for (int i = 0; i < 51; ++i)
                toggle_create(1, i, 1, -1, -1, -1, ToggleCallback{});
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(read_log().find("MAX_TOGGLES too small\n"), std::string::npos);
}

TEST_F(TogglesTest, APopupReturnsTheRowItIsReleasedOn) {
    const char *texts[] = {"zero", "one", "two", "three", "", "five"};
    // One action for each pass: the pointer move has to be handled before the release, or the
    // popup would still have the old row selected.
    script = {[] { move_to_row(1); }, [] { move_to_row(3); }, [] { plat_inject_button(false); }};
    EXPECT_EQ(run_popup(6, texts, 2), 3);
    EXPECT_EQ(popup_window(), nullptr) << "the popup window is closed";

    // Row 4 has an empty text and acts as a separator. Moving from row 1 onto it selects nothing
    // new, so the release returns 1.
    script = {[] { move_to_row(1); }, [] { move_to_row(4); }, [] { plat_inject_button(false); }};
    script_step = 0;
    EXPECT_EQ(run_popup(6, texts, -1), 1) << "a separator keeps the last selected row";

    // Leaving the list does drop the selection, unlike a separator: row 2 was selected first, but
    // the result is -1.
    script = {[] { move_to_row(2); },
              [] {
                  plat_inject_pointer(5, 5); // outside the list
              },
              [] { plat_inject_button(false); }};
    script_step = 0;
    EXPECT_EQ(run_popup(6, texts, -1), -1);
    // The script is used up by now, so no step will release the button; the call has to return
    // without one.
    EXPECT_EQ(run_popup(6, texts, -1, 21), -1) << "an item without a style";
}

TEST_F(TogglesTest, ALongPopupShowsWholeRowsAndScrollsAtItsEdge) {
    ASSERT_EQ(screen_height_class(), 768);
    std::vector<std::string> names;
    for (int i = 0; i < 100; ++i)
        names.push_back("entry " + std::to_string(i));
    // The pointers are taken once names is complete. Adding another string later could move the
    // strings and leave earlier pointers dangling.
    std::vector<const char *> texts;
    for (const std::string &n : names)
        texts.push_back(n.c_str());
    int rows = 0, row_height = 0, first = -1, scrolled = -1;
    PlatRect rect{};
    // The first step measures the open popup and puts the pointer 3 pixels below the top edge of
    // the list. The captured locals stay valid, because the script finishes inside run_popup.
    script = {[&] {
                  Control *list = popup_list();
                  row_height = list->first_item->h;
                  rows = list->h / row_height;
                  rect = plat_window_rect(popup_window()->handle);
                  first = ctl_first_visible(list);
                  Control *l = popup_list();
                  PlatPoint p = plat_client_to_screen(popup_window()->handle, {l->x + 5, l->y + 3});
                  plat_inject_pointer(p.x, p.y);
              },
              [] { plat_clock_advance(130); },
              [] {
                  // Same height, one pixel further right: this gives the list a new pointer move
                  // after the clock has advanced by 130. The next step reads the scrolled
                  // position, once this move has been handled.
                  Control *l = popup_list();
                  PlatPoint p = plat_client_to_screen(popup_window()->handle, {l->x + 6, l->y + 3});
                  plat_inject_pointer(p.x, p.y);
              },
              [&] { scrolled = ctl_first_visible(popup_list()); }, [] { plat_inject_button(false); }};
    run_popup(100, texts.data(), 60);
    ASSERT_GT(row_height, 0);
    // The screen height less 60, in whole rows. With rows 16 high that is 708 / 16 = 44 rows, a
    // window 704 high, and for entry 60 the first visible row is 60 - 22 = 38.
    EXPECT_EQ(rows, 708 / row_height);
    EXPECT_EQ(rect.h, rows * row_height);
    EXPECT_EQ(first, 60 - rows / 2) << "the current entry sits in the middle; rows " << rows;
    EXPECT_EQ(scrolled, first - 1) << "125 ms at the top edge scroll one row";
    EXPECT_GE(rect.y, 30);
}

TEST_F(TogglesTest, APopupNearTheEdgesMovesLeftAndUp) {
    const char *texts[] = {"a long entry text", "b", "c"};
    for (PlatPoint pointer : {PlatPoint{1010, 300}, PlatPoint{300, 760}, PlatPoint{0, 0}}) {
        PlatRect rect{};
        script = {[&] { rect = plat_window_rect(popup_window()->handle); },
                  [] { plat_inject_button(false); }};
        script_step = 0;
        // The pointer is given in screen coordinates, since the cases are about the screen's
        // edges; run_popup would place it relative to window 1.
        plat_inject_pointer(pointer.x, pointer.y);
        plat_inject_button(true);
        settle();
        timer_start(callback_plain(script_tick), 0, 1);
        ctl_popup_list(1, 20, 3, texts, nullptr, nullptr, -1);
        EXPECT_GE(rect.x, 30) << pointer.x;
        EXPECT_GE(rect.y, 30) << pointer.y;
        // The right edge may reach 1024 - 10 = 1014, so with the pointer at 1010 anything wider
        // than 4 pixels has to move left.
        EXPECT_LE(rect.x + rect.w, screen_width_class() - 10) << pointer.x;
        EXPECT_LE(rect.y + rect.h, screen_height_class()) << pointer.y;
        if (pointer.x > 1000) {
            EXPECT_LT(rect.x, pointer.x) << "moved left";
        }
        if (pointer.y > 700) {
            EXPECT_LT(rect.y, pointer.y) << "moved up";
        }
    }
}

TEST_F(TogglesTest, AListDraggedOverScrollsAfter126MsNearItsEdge) {
    // Rows 12 high in a list 60 high show five of the twenty at a time, so from row 5 there is
    // room to scroll both ways.
    Control *list = ctl_create(CTL_LIST, window, 250, 120, 100, 60);
    ctl_enable(list, 1);
    ctl_show(list, 1);
    FontEntry *font = itf_font_get(0);
    tes_color c(0);
    for (int i = 0; i < 20; ++i)
        ctl_add_item(list, ("row " + std::to_string(i)).c_str(), 0, i * 12, 100, 12, font, 0, 0, c, c, c, c,
                     c, c, 0);
    ctl_scroll_to(list, 5);
    ctl_list_drag_reset();
    int top = list->y + 3;
    // The first call for a direction only notes the time. Without it the later calls would have no
    // start to measure their 126 ms from.
    ctl_list_autoscroll(list, nullptr, top, ctl_first_visible(list), 20); // the clock starts
    plat_clock_advance(126);
    ctl_list_autoscroll(list, nullptr, top, ctl_first_visible(list), 20);
    EXPECT_EQ(ctl_first_visible(list), 5) << "not yet: more than 126 ms";
    // The wait must be exceeded, not just reached: 126 ms leaves row 5 on top, and 127 ms scrolls
    // to row 4.
    plat_clock_advance(1);
    ctl_list_autoscroll(list, nullptr, top, ctl_first_visible(list), 20);
    EXPECT_EQ(ctl_first_visible(list), 4);
    int bottom = list->y + list->h - 3;
    ctl_list_autoscroll(list, nullptr, bottom, ctl_first_visible(list), 20); // a new direction
    plat_clock_advance(200);
    // One call scrolls one row, from 4 to 5, although 200 ms is well past the wait.
    ctl_list_autoscroll(list, nullptr, bottom, ctl_first_visible(list), 20);
    EXPECT_EQ(ctl_first_visible(list), 5);
    ctl_list_autoscroll(list, nullptr, list->y + 30, ctl_first_visible(list), 20); // the middle: none
    plat_clock_advance(200);
    ctl_list_autoscroll(list, nullptr, list->y + 30, ctl_first_visible(list), 20);
    EXPECT_EQ(ctl_first_visible(list), 5);
    ctl_destroy(list);
}

TEST(ParseTwoInts, ReadsTwoNumbersSeparatedByAnything) {
    struct Case {
        const char *text;
        int result, first, second;
    };
    const Case cases[] = {
        {"640 x 480", 1, 640, 480},
        {"1024x768", 1, 1024, 768},
        {"a5b7", 1, 5, 7},
        {"12", 0, -1, -1},
        {"99999999999 x 2", 0, -1, -1},
        {"", 0, -1, -1},
        {"2147483647,1", 1, 2147483647, 1},
    };
    for (const Case &c : cases) {
        // Both start at -1 to show that a failed parse writes neither. "12" holds a first number,
        // yet a stays -1, and a number too large for an int fails in the same way. The largest
        // int, 2147483647, is still read.
        int a = -1, b = -1;
        EXPECT_EQ(parse_two_ints(c.text, &a, &b), c.result) << c.text;
        EXPECT_EQ(a, c.first) << c.text;
        EXPECT_EQ(b, c.second) << c.text;
    }
    EXPECT_EQ(parse_two_ints(nullptr, nullptr, nullptr), 0);
}

// ---- The dial ---------------------------------------------------------------------------------------

std::vector<double> dial_calls;
void record_dial(double angle) { dial_calls.push_back(angle); }

TEST_F(TogglesTest, DialAnglesFollowTheControlValues) {
    ASSERT_EQ(dial_create(1, 30, 31, callback_plain(record_dial)), 1);
    Control *c = dial_get_control();
    // Compass angles start at the top and grow to the left. Adding 90 and dividing by the degrees
    // in a radian gives the usual angle from the right: compass 0 becomes 90 degrees and the point
    // (0, -1), compass 90 becomes 180 degrees and (-1, 0).
    auto direction = [](double compass) { // a unit vector, Y downward
        double east = (compass + 90.0) / 57.295779515;
        return std::pair<double, double>{std::cos(east), -std::sin(east)};
    };
    struct Case {
        double x, y;
        bool ctrl;
        double angle;
    };
    // With Ctrl held the angle goes to the nearest multiple of 15, and 52 and 53 lie on either
    // side of the halfway point 52.5: one goes down to 45, the other up to 60. The centre (0, 0)
    // reads as 270, like the point to the right.
    const Case cases[] = {
        {0, -1, false, 0},
        {-1, 0, false, 90},
        {0, 1, false, 180},
        {1, 0, false, 270},
        {0, 0, false, 270},
        {direction(52).first, direction(52).second, false, 52},
        {direction(52).first, direction(52).second, true, 45},
        {direction(53).first, direction(53).second, true, 60},
    };
    for (const Case &k : cases) { // the Ctrl cases come last: the key is held from the first one on
        if (k.ctrl) {
            plat_inject_key(SDLK_LCTRL, PLAT_MOD_CTRL, true);
            drain();
        }
        ctl_set_values(c, k.x, k.y, CTL_NEVER, CTL_NEVER);
        EXPECT_NEAR(dial_angle_from_pointer(c), k.angle, 1e-6)
            << k.x << ", " << k.y << (k.ctrl ? " ctrl" : "");
    }
    // Releases Ctrl, so that the held key does not outlast this test.
    plat_inject_key(SDLK_LCTRL, 0, false);
    drain();
}

TEST_F(TogglesTest, TheNeedleAndLabelShowOnlyWhileEnabled) {
    ASSERT_EQ(dial_create(1, 30, 31, callback_plain(record_dial)), 1);
    Control *c = dial_get_control();
    // Centre and radius come from the width alone: the circle fills a square of that width at the
    // top of the control, whatever the control's height.
    int cx = c->x + c->w / 2, cy = c->y + c->w / 2, r = c->w / 2;
    // White is the label's colour; its smoothed glyphs give light greys as well.
    auto is = [](std::uint32_t pixel, std::uint32_t colour) {
        if (colour != 0xFFFFFF)
            return pixel == colour;
        // A pixel counts as label when its three channels are equal and at least 0xA0, except for
        // the grey 221, which is left out.
        std::uint32_t r = pixel >> 16 & 0xFF, g = pixel >> 8 & 0xFF, b = pixel & 0xFF;
        return r == g && g == b && r >= 0xA0 && r != 221;
    };
    auto count = [&](std::uint32_t colour) {
        int n = 0;
        for (int y = c->y; y < c->y + c->h; ++y)
            for (int x = c->x; x < c->x + c->w; ++x)
                n += is(plat_get_pixel(window->handle, x, y) & 0xFFFFFF, colour);
        return n;
    };
    // At angle 0 the needle points straight up, so both probes lie above the centre. With a width
    // of 60 they are 15 and 28 pixels above it.
    dial_set_angle(0);
    drain();
    EXPECT_EQ(plat_get_pixel(window->handle, cx, cy - r / 2) & 0xFFFFFF, 0x0000FFu)
        << "the axis points north";
    EXPECT_EQ(plat_get_pixel(window->handle, cx, cy - r + 2) & 0xFFFFFF, 0x0000FFu);
    EXPECT_GT(count(0x00FF00), 0) << "the outline";
    EXPECT_GT(count(0xFFFFFF), 0) << "the label";
    dial_enable(0);
    // The counts read the window's pixels, so the repaint has to be done first.
    drain();
    EXPECT_EQ(count(0x0000FF), 0);
    EXPECT_EQ(count(0x00FF00), 0);
    EXPECT_EQ(count(0xFFFFFF), 0);
}

} // namespace
