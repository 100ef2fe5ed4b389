// Events of the display layer, driven by injected SDL events and taken as a window procedure
// would (default handling on each): keys and characters, pointer behaviours on windows, the
// queue's rules, drops, quit, focus and waiting.
#include <SDL2/SDL.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/display_menu.h"
#include "platform/script.h"
#include "tests/platform/display_fixture.h"

namespace {

using EventTest = DisplayTest;

// The type is kept beside the code so that a comparison tells a character from a sys_character
// with the same value, as in the Alt cases.
struct Char {
    PlatEventType type;
    std::uint32_t ch;
    bool operator==(const Char &o) const { return type == o.type && ch == o.ch; }
};

// Keeps the order in which the events were taken and drops the rest, so a list can be compared
// whole: a missing, extra or swapped character fails the test.
std::vector<Char> characters_of(const std::vector<PlatEvent> &events) {
    std::vector<Char> out;
    for (const PlatEvent &e : events) {
        if (e.type == PlatEventType::character || e.type == PlatEventType::sys_character)
            out.push_back({e.type, e.character});
    }
    return out;
}

// The text goes in between key down and key up, the order in which SDL reports a typed key. With
// empty text no text event is injected at all, so the 27 of Escape or the 9 of Tab has to come
// from the key down itself.
void key_tap(int keycode, unsigned mods, std::string_view text = {}) {
    plat_inject_key(keycode, mods, true);
    if (!text.empty())
        plat_inject_text(text);
    plat_inject_key(keycode, mods, false);
}

// The modifier's own press already carries its bit, and its release carries 0. That leaves no
// modifier set once the events are taken, which the callers check.
void with_modifier(int modifier_key, unsigned mod, int keycode, std::string_view text) {
    plat_inject_key(modifier_key, mod, true);
    key_tap(keycode, mod, text);
    plat_inject_key(modifier_key, 0, false);
}

// Each case is injected, drained completely and compared before the next begins. Ctrl+O shows that
// a control character replaces the text: 'O' is 79 and 79 - 64 = 15, and the injected "o" must not
// come as a second character. Alt turns the text into a sys_character and keeps its case.
TEST_F(EventTest, KeysGiveTheCharactersOfTheOriginalTranslation) {
    constexpr auto chr = PlatEventType::character;
    constexpr auto sys = PlatEventType::sys_character;
    struct Case {
        const char *name;
        // Stored as a call rather than run while the table is built, so that the events of one
        // case never mix with those of another.
        std::function<void()> type;
        // Empty means that no character may come, except for "long text", whose list is completed
        // in the loop.
        std::vector<Char> expected;
    };
    const Case cases[] = {
        {"Escape", [] { key_tap(SDLK_ESCAPE, 0); }, {{chr, 27}}},
        {"Tab", [] { key_tap(SDLK_TAB, 0); }, {{chr, 9}}},
        {"Return", [] { key_tap(SDLK_RETURN, 0); }, {{chr, 13}}},
        {"keypad Enter", [] { key_tap(SDLK_KP_ENTER, 0); }, {{chr, 13}}},
        {"Backspace", [] { key_tap(SDLK_BACKSPACE, 0); }, {{chr, 8}}},
        {"Ctrl+O", [] { with_modifier(SDLK_LCTRL, PLAT_MOD_CTRL, SDLK_o, "o"); }, {{chr, 15}}},
        {"Ctrl+Escape", [] { with_modifier(SDLK_LCTRL, PLAT_MOD_CTRL, SDLK_ESCAPE, ""); }, {}},
        {"Alt+3", [] { with_modifier(SDLK_LALT, PLAT_MOD_ALT, SDLK_3, "3"); }, {{sys, '3'}}},
        {"Alt+o", [] { with_modifier(SDLK_LALT, PLAT_MOD_ALT, SDLK_o, "o"); }, {{sys, 'o'}}},
        {"Alt+Shift+o",
         [] { with_modifier(SDLK_LALT, PLAT_MOD_ALT | PLAT_MOD_SHIFT, SDLK_o, "O"); },
         {{sys, 'O'}}},
        {"typed e acute", [] { plat_inject_text("\xC3\xA9"); }, {{chr, 0xE9}}},
        {"AltGr text",
         [] { with_modifier(SDLK_RALT, PLAT_MOD_ALTGR, SDLK_e, "\xE2\x82\xAC"); },
         {{chr, 0x20AC}}},
        {"long text", [] { plat_inject_text("abcdefghijklmnopqrstuvwxyz0123456789\xC3\xA9"); }, {}},
        {"Home", [] { key_tap(SDLK_HOME, 0); }, {}},
    };
    for (const Case &c : cases) {
        c.type();
        std::vector<PlatEvent> events = take_events();
        std::vector<Char> expected = c.expected;
        // The text is 36 ASCII bytes and one two-byte character, 38 bytes in all, more than the
        // 32-byte text field of an SDL text event. The result must still be 37 characters in
        // order, with the last two bytes joined into 0xE9.
        if (std::string_view(c.name) == "long text") {
            for (char ch : std::string_view("abcdefghijklmnopqrstuvwxyz0123456789"))
                expected.push_back({chr, (std::uint32_t)ch});
            expected.push_back({chr, 0xE9});
        }
        EXPECT_EQ(characters_of(events), expected) << c.name;
        // Cases are picked by name: those with "text" in it and "typed e acute" skip the order
        // check, since two of them inject no key at all. A renamed or added case can therefore
        // gain or lose this check.
        if (!c.expected.empty() && std::string_view(c.name).find("text") == std::string_view::npos &&
            std::string_view(c.name) != "typed e acute") {
            // The character comes right after its key down, to the same window.
            for (std::size_t i = 0; i < events.size(); ++i) {
                if (events[i].type != chr && events[i].type != sys)
                    continue;
                // Must stop the test rather than just report, because i is unsigned and i - 1
                // below would wrap at 0.
                ASSERT_GT(i, 0u) << c.name;
                EXPECT_EQ(events[i - 1].type, PlatEventType::key_down) << c.name;
                EXPECT_EQ(events[i - 1].target, events[i].target) << c.name;
            }
        }
        // Read after the queue is drained, when the modifier's release has been handed out. A bit
        // left over here would change the characters of the next case.
        EXPECT_EQ(plat_modifiers(), 0u) << c.name;
    }
}

// Events are taken one by one without default handling, because the focus and the modifiers are
// checked between them.
TEST_F(EventTest, KeysCarryOurKeysAndModifiersToTheFocusedWindow) {
    // Creating the window does not focus it, which the first key shows by going to the frame.
    PlatWindow w = plat_window_create(PLAT_KIND_CAPTIONED, {100, 100, 100, 100}, "w", true, true);
    plat_inject_key(SDLK_DOWN, 0, true);
    PlatEvent e;
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(e.type, PlatEventType::key_down);
    EXPECT_EQ(e.key, PlatKey::down);
    EXPECT_EQ(e.target, PLAT_FRAME) << "with no focused window, keys go to the frame";
    plat_window_focus(w);
    plat_inject_key(SDLK_LSHIFT, PLAT_MOD_SHIFT, true);
    plat_inject_key(SDLK_a, PLAT_MOD_SHIFT, true);
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(e.key, PlatKey::shift);
    // The 'A' press is already injected but not yet taken, so this reads the state as of the Shift
    // event.
    EXPECT_EQ(plat_modifiers(), PLAT_MOD_SHIFT);
    ASSERT_TRUE(plat_next_event(&e));
    // SDL's code for the key is the lower-case 'a' (97), and the event carries 'A' (65). The key
    // value is the same with or without Shift; the letter's case belongs to character events.
    EXPECT_EQ(e.key, (PlatKey)'A');
    EXPECT_EQ(e.target, w);
    EXPECT_EQ(e.modifiers, PLAT_MOD_SHIFT);
    plat_inject_key(SDLK_LSHIFT, PLAT_MOD_SHIFT, false); // SDL may still report the key it releases
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(e.type, PlatEventType::key_up);
    // The injected mask still holds the Shift bit, so the state has to leave out the bit of the
    // key being released.
    EXPECT_EQ(plat_modifiers(), 0u);
}

// Two overlapping windows. A's client area covers x 200 to 299 and y 200 to 279, B's x 250 to 349
// and y 240 to 319, and B, created last, lies on top. Points such as (210, 210) hit A alone.
class PointerTest : public DisplayTest {
  protected:
    void SetUp() override {
        DisplayTest::SetUp();
        a = plat_window_create(PLAT_KIND_CAPTIONED, {200, 200, 100, 80}, "A", true, true);
        b = plat_window_create(PLAT_KIND_CAPTIONED, {250, 240, 100, 80}, "B", true, true);
    }
    // The press is taken and given its default handling before the release is injected. The
    // release thus meets whatever the press started, such as an open menu or a move loop. Both
    // batches are returned in order, with the leading pointer move among them.
    static std::vector<PlatEvent> click(int x, int y) {
        plat_inject_pointer(x, y);
        plat_inject_button(true);
        std::vector<PlatEvent> events = take_events();
        plat_inject_button(false);
        std::vector<PlatEvent> more = take_events();
        events.insert(events.end(), more.begin(), more.end());
        return events;
    }
    PlatWindow a = PLAT_NO_WINDOW, b = PLAT_NO_WINDOW;
};

// The events up to the first release get no default handling, so the raising and focusing seen
// here are done by the time the press is handed out and do not depend on the window procedure.
TEST_F(PointerTest, PressRaisesAndFocusesBeforeItIsDelivered) {
    plat_inject_pointer(210, 210);
    plat_inject_button(true);
    PlatEvent e;
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(e.type, PlatEventType::pointer_move);
    EXPECT_EQ(e.target, a);
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(e.type, PlatEventType::press);
    EXPECT_EQ(e.target, a);
    // Positions are relative to the client area of the target: 210 - 200 = 10.
    EXPECT_EQ(e.x, 10);
    EXPECT_EQ(e.y, 10);
    // The last entry of the order is the topmost window. A started below B, so the press must have
    // moved it.
    EXPECT_EQ(plat_window_order().back(), a);
    EXPECT_EQ(plat_focused(), a);
    EXPECT_TRUE(plat_button_held());
    plat_inject_button(false);
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(e.type, PlatEventType::release);
    EXPECT_FALSE(plat_button_held());

    // The grow-box corner is ordinary client area; the frame takes the focus when pressed.
    std::vector<PlatEvent> events = of_type(click(349, 319), PlatEventType::press);
    // The point (349, 319) is the last pixel of B's client area: 250 + 100 - 1 = 349 and 240 + 80
    // - 1 = 319. Its x therefore comes as 349 - 250 = 99.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, b);
    EXPECT_EQ(events[0].x, 99);
    events = of_type(click(800, 800), PlatEventType::press);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].target, PLAT_FRAME);
    // The frame's client area begins 22 pixels below the top of the screen, so y 800 comes as 778.
    EXPECT_EQ(events[0].y, 800 - 22);
    EXPECT_EQ(plat_focused(), PLAT_FRAME);
}

// All three events are injected before the first is taken. Pointer and button must then advance
// with each event handed out, not jump to the newest injected state.
TEST_F(PointerTest, PointerStateIsTheStateOfTheEventHandedOut) {
    plat_inject_pointer(10, 500);
    plat_inject_pointer(210, 210); // over window A: a move for another window is not merged
    plat_inject_button(true);
    PlatEvent e;
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(plat_pointer(), (PlatPoint{10, 500}));
    EXPECT_FALSE(plat_button_held());
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(plat_pointer(), (PlatPoint{210, 210}));
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_TRUE(plat_button_held());
    // Other buttons and the wheel are not the program's.
    SDL_Event right{};
    // These go straight into SDL's queue without the injection helpers, so it is the translation
    // of SDL events that has to drop them.
    right.type = SDL_MOUSEBUTTONDOWN;
    right.button.button = SDL_BUTTON_RIGHT;
    SDL_PushEvent(&right);
    SDL_Event wheel{};
    wheel.type = SDL_MOUSEWHEEL;
    SDL_PushEvent(&wheel);
    EXPECT_TRUE(take_events().empty());
}

// Queued moves over one window come as their last move; a press, a move over another window or a
// key ends the run, and presses and keys are never merged.
TEST_F(PointerTest, QueuedMovesOverOneWindowComeAsTheLast) {
    // Five moves from (210, 210) to (214, 214) in one run: a single move is expected, at 14, 14 in
    // A's client area.
    for (int i = 0; i < 5; ++i)
        plat_inject_pointer(210 + i, 210 + i);
    plat_inject_button(true);
    // A second run over A, split from the first by the press. It ends at (221, 216), which is 21,
    // 16 for A.
    plat_inject_pointer(220, 215);
    plat_inject_pointer(221, 216);
    plat_inject_button(false);
    // This press and release follow without a move between them, to show that equal positions do
    // not make button events merge.
    plat_inject_button(true);
    plat_inject_button(false);
    for (int i = 0; i < 3; ++i)
        plat_inject_pointer(600 + i, 600); // the frame
    plat_inject_pointer(211, 211);         // window A again
    key_tap(SDLK_a, 0, "a");
    key_tap(SDLK_a, 0, "a");
    struct Seen {
        PlatEventType type;
        PlatWindow target;
        int x, y;
    };
    std::vector<Seen> seen;
    PlatEvent e;
    PlatPoint pointer_at_move{};
    while (plat_next_event(&e)) {
        // Paints may come in between and are no part of the expected list. They need the default
        // handling, because a paint that is not validated is handed out again and the loop would
        // not end.
        if (e.type == PlatEventType::paint) {
            plat_default_handling(e);
            continue;
        }
        // Has to be read here, while the first event is still the latest one handed out. After the
        // loop the pointer would be at the last move, (211, 211).
        if (seen.empty())
            pointer_at_move = plat_pointer();
        seen.push_back({e.type, e.target, e.x, e.y});
    }
    // The zeros of the frame's move are placeholders: the comparison below skips positions for the
    // frame and checks just type and target.
    const Seen expected[] = {
        {PlatEventType::pointer_move, a, 14, 14}, {PlatEventType::press, a, 14, 14},
        {PlatEventType::pointer_move, a, 21, 16}, {PlatEventType::release, a, 21, 16},
        {PlatEventType::press, a, 21, 16},        {PlatEventType::release, a, 21, 16},
        {PlatEventType::pointer_move, PLAT_FRAME, 0, 0}, {PlatEventType::pointer_move, a, 11, 11},
    };
    // More events than listed are expected, since the two key taps follow. Stopping here keeps the
    // indexing below within bounds.
    ASSERT_GE(seen.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(seen[i].type, expected[i].type) << i;
        EXPECT_EQ(seen[i].target, expected[i].target) << i;
        if (expected[i].target != PLAT_FRAME) {
            EXPECT_EQ(seen[i].x, expected[i].x) << i;
            EXPECT_EQ(seen[i].y, expected[i].y) << i;
        }
    }
    EXPECT_EQ(pointer_at_move, (PlatPoint{214, 214})) << "the state is that of the move handed out";
    // The events after the pointer part are counted, not matched in order. Two identical taps must
    // stay two key downs and two characters.
    std::size_t keys = 0, chars = 0;
    for (std::size_t i = std::size(expected); i < seen.size(); ++i) {
        keys += seen[i].type == PlatEventType::key_down;
        chars += seen[i].type == PlatEventType::character;
    }
    EXPECT_EQ(keys, 2u);
    EXPECT_EQ(chars, 2u);
}

TEST_F(PointerTest, CaptionDragMovesTheWindowAndReportsOneMove) {
    plat_inject_pointer(230, 190); // A's caption
    plat_inject_button(true);
    // The default handling of the press starts the move loop, so the press must be drained before
    // the moves are injected.
    std::vector<PlatEvent> events = take_events();
    ASSERT_EQ(of_type(events, PlatEventType::nc_press).size(), 1u);
    EXPECT_EQ(of_type(events, PlatEventType::nc_press)[0].part, PlatPart::caption);
    // Six steps of 5 pixels, 30 in all, which takes A's left edge from 200 to 230 while the button
    // is still down.
    for (int dx = 5; dx <= 30; dx += 5)
        plat_inject_pointer(230 + dx, 190);
    events = take_events();
    EXPECT_TRUE(events.empty()) << "the move loop hands out no pointer events";
    EXPECT_EQ(plat_window_rect(a).x, 230) << "the window follows the pointer";
    plat_inject_button(false);
    // The release ends the loop and is used up by it. What remains is one move event with the new
    // client position: 200 + 30 = 230, and y still 200.
    events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, PlatEventType::move);
    EXPECT_EQ(events[0].target, a);
    EXPECT_EQ(events[0].x, 230);
    EXPECT_EQ(events[0].y, 200);
    // Checks the composed screen as well as the stored rectangle: (231, 201) is just inside A's
    // new place and clear of B.
    EXPECT_EQ(composite_at(231, 201), PLAT_WINDOW_BACKGROUND);

    // Pressed and released without moving: no move event.
    plat_inject_pointer(240, 190);
    // This press is 10 pixels from the first one, too far to count as a double click, so it starts
    // a plain move loop.
    plat_inject_button(true);
    take_events();
    plat_inject_button(false);
    EXPECT_TRUE(of_type(take_events(), PlatEventType::move).empty());
}

// The points are measured from the right edge of the outer rectangle, with the zoom box 18 pixels
// left of the close box. These offsets have to match the caption's layout, or the clicks would
// land beside the boxes.
TEST_F(PointerTest, CloseAndZoomBoxesGiveOneEventWhenReleasedOnThem) {
    PlatRect outer = plat_window_outer_rect(b); // B is on top: its boxes are free
    int caption_y = outer.y + 3 + 10;
    int close_x = outer.x + outer.w - 3 - 2 - 8, zoom_x = close_x - 18;
    std::vector<PlatEvent> events = click(close_x, caption_y);
    EXPECT_EQ(of_type(events, PlatEventType::close).size(), 1u);
    EXPECT_EQ(of_type(events, PlatEventType::close)[0].target, b);
    // The release on the box is turned into the close event and does not come as a release too.
    EXPECT_TRUE(of_type(events, PlatEventType::nc_release).empty());
    // B is still there to be clicked, although the close event has been given its default
    // handling.
    events = click(zoom_x, caption_y);
    EXPECT_EQ(of_type(events, PlatEventType::zoom).size(), 1u);
    EXPECT_TRUE(of_type(events, PlatEventType::close).empty());

    // Pressed on the close box, released elsewhere: nothing.
    plat_inject_pointer(close_x, caption_y);
    plat_inject_button(true);
    take_events();
    // The release point is 40 pixels left of the press and 40 below it, well off the close box.
    plat_inject_pointer(close_x - 40, caption_y + 40);
    plat_inject_button(false);
    events = take_events();
    EXPECT_TRUE(of_type(events, PlatEventType::close).empty());
    EXPECT_TRUE(plat_window_exists(b)) << "closing is the program's business";
}

// The manual clock makes the gaps exact, so both limits can be tested at their edges: 499 ms
// counts and 500 ms does not, 4 pixels count and 5 do not.
TEST_F(PointerTest, SecondCaptionPressSoonAndNearIsADoubleClick) {
    plat_clock_set_manual(true);
    plat_clock_set(1000);
    struct Case {
        int gap_ms, dx;
        bool double_click;
    };
    for (Case c : {Case{300, 0, true}, Case{499, 4, true}, Case{500, 0, false}, Case{100, 5, false}}) {
        plat_inject_pointer(260, 222); // B's caption
        plat_inject_button(true);
        plat_inject_button(false);
        // The first click is drained before the clock moves, so its press is handled at the
        // earlier time.
        take_events();
        plat_clock_advance(c.gap_ms);
        std::vector<PlatEvent> events = click(260 + c.dx, 222);
        EXPECT_EQ(of_type(events, PlatEventType::nc_double_click).size(), c.double_click ? 1u : 0u)
            << c.gap_ms;
        EXPECT_EQ(of_type(events, PlatEventType::nc_press).size(), c.double_click ? 0u : 1u) << c.gap_ms;
        // Moves past the time limit, so that the second press of this case cannot pair with the
        // first press of the next.
        plat_clock_advance(1000);
    }
    // A third quick press after a double click is a press again.
    click(260, 222);
    // The manual clock stands still during these clicks, so they are 0 ms apart. The second is the
    // double click, and it must not serve as the first half of another.
    click(260, 222);
    std::vector<PlatEvent> events = click(260, 222);
    EXPECT_EQ(of_type(events, PlatEventType::nc_press).size(), 1u);
}

TEST_F(PointerTest, MenuStripPressGoesToTheFrame) {
    std::vector<PlatEvent> events = click(40, 10);
    std::vector<PlatEvent> presses = of_type(events, PlatEventType::nc_press);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].target, PLAT_FRAME);
    EXPECT_EQ(presses[0].part, PlatPart::menu_strip);
    // Positions on the menu strip are screen positions: y stays 10 and is not reduced by the 22
    // pixels above the frame's client area.
    EXPECT_EQ(presses[0].x, 40);
    EXPECT_EQ(presses[0].y, 10);
    EXPECT_TRUE(of_type(events, PlatEventType::move).empty());
    // Its default handling opened the system entry under the press, whose tracking took the
    // release; a press outside closes it again and is taken too (its release is not).
    EXPECT_TRUE(of_type(events, PlatEventType::nc_release).empty());
    EXPECT_EQ(plat_menubar_open_menu(), PLAT_MENUBAR_SYSTEM);
    EXPECT_TRUE(of_type(click(600, 600), PlatEventType::press).empty());
    EXPECT_EQ(plat_menubar_open_menu(), PLAT_MENUBAR_NONE);
}

// When the window is destroyed, its paint and the character that follows the Escape key down are
// both still pending. Neither may come afterwards, and the character must not be passed on to the
// frame instead.
TEST_F(EventTest, DestroyedWindowLosesItsQueuedEvents) {
    PlatWindow w = plat_window_create(PLAT_KIND_TOOL, {100, 100, 100, 100}, "w", true, false);
    plat_window_focus(w);
    plat_invalidate(w, {0, 0, 10, 10});
    plat_inject_key(SDLK_ESCAPE, 0, true);
    PlatEvent e;
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(e.type, PlatEventType::key_down);
    EXPECT_EQ(e.target, w);
    plat_window_destroy(w);
    for (const PlatEvent &later : take_events()) {
        EXPECT_NE(later.target, w);
        EXPECT_NE(later.type, PlatEventType::character);
    }
}

TEST_F(EventTest, PaintsAreUnitedAndComeLastUntilValidated) {
    PlatWindow w = plat_window_create(PLAT_KIND_CAPTIONED, {100, 100, 100, 100}, "w", true, false);
    // The surface gets a colour other than the background, so that the pixels show exactly what
    // the paint's default handling has filled.
    plat_set_pen(w, 0x112233);
    plat_fill_rect(w, 0, 0, 100, 100);
    plat_invalidate(w, {10, 10, 5, 5});
    plat_invalidate(w, {30, 40, 5, 5});
    plat_inject_key(SDLK_ESCAPE, 0, true);
    PlatEvent e;
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(e.type, PlatEventType::key_down);
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(e.type, PlatEventType::character);
    ASSERT_TRUE(plat_next_event(&e));
    EXPECT_EQ(e.type, PlatEventType::paint);
    EXPECT_EQ(e.target, w);
    // The smallest rectangle around both areas: from (10, 10) to the ends 30 + 5 = 35 and 40 + 5 =
    // 45, giving 25 wide and 35 high.
    EXPECT_EQ(e.rect, (PlatRect{10, 10, 25, 35}));
    PlatEvent again;
    ASSERT_TRUE(plat_next_event(&again)) << "a paint not validated is handed out again";
    EXPECT_EQ(again.rect, e.rect);
    // Fills the area and validates it, which is why no event is left below. Pixel (34, 44) is the
    // last one inside the rectangle, and (35, 45) lies just outside it.
    plat_default_handling(again);
    EXPECT_EQ(plat_get_pixel(w, 10, 10), PLAT_WINDOW_BACKGROUND);
    EXPECT_EQ(plat_get_pixel(w, 34, 44), PLAT_WINDOW_BACKGROUND);
    EXPECT_EQ(plat_get_pixel(w, 35, 45), 0x112233u);
    EXPECT_FALSE(plat_next_event(&e));

    // The frame's paint fills with the frame's background, whatever the raster mode.
    plat_set_pen(PLAT_FRAME, 0xFF00FF);
    plat_fill_rect(PLAT_FRAME, 0, 0, 10, 10);
    // The xor mode is set after the coloured fill. If the background were drawn in that mode, it
    // would mix with 0xFF00FF and pixel (3, 3) would not be the plain background.
    plat_set_rop(PLAT_FRAME, PlatRop::xor_pen);
    plat_invalidate(PLAT_FRAME, {0, 0, 4, 4});
    std::vector<PlatEvent> paints = of_type(take_events(), PlatEventType::paint);
    ASSERT_EQ(paints.size(), 1u);
    EXPECT_EQ(paints[0].target, PLAT_FRAME);
    EXPECT_EQ(plat_get_pixel(PLAT_FRAME, 3, 3), PLAT_FRAME_BACKGROUND);
    EXPECT_EQ(plat_get_pixel(PLAT_FRAME, 4, 4), 0xFF00FFu);
}

// Each part drains the queue before the next begins, so the counts cover one kind of event at a
// time.
TEST_F(EventTest, DropQuitFocusAndPostedCommands) {
    plat_inject_drop({"/tmp/first file.tes", "/tmp/second.3ds"});
    std::vector<PlatEvent> events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, PlatEventType::drop);
    EXPECT_EQ(events[0].target, PLAT_FRAME);
    EXPECT_EQ(events[0].paths, (std::vector<std::string>{"/tmp/first file.tes", "/tmp/second.3ds"}));

    plat_inject_drop({"/tmp/bad\xFF"
                      "name",
                      std::string(5000, 'x'), "/tmp/\xEF\xBF\xBD"});
    events = take_events();
    ASSERT_EQ(events.size(), 1u);
    // The byte that is not UTF-8 becomes U+FFFD, the path of 5000 bytes is left out, and a path
    // that already holds U+FFFD comes through unchanged. One unusable path does not cost the drop
    // its others.
    EXPECT_EQ(events[0].paths, (std::vector<std::string>{"/tmp/bad\xEF\xBF\xBDname", "/tmp/\xEF\xBF\xBD"}));
    const std::string longest = "/" + std::string(4094, 'p'); // 4095 bytes, the longest path
    plat_inject_drop({longest, longest + "q"});
    events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].paths, std::vector<std::string>{longest}) << "a byte more is no path, and is never cut";

    plat_inject_quit();
    plat_inject_quit();
    events = take_events();
    // Two quits waiting together come as one close event for the frame.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, PlatEventType::close);
    EXPECT_EQ(events[0].target, PLAT_FRAME);

    plat_inject_focus(false);
    plat_inject_focus(true);
    events = take_events();
    // Losing and regaining the focus do not cancel out: both changes are reported, in order.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].type, PlatEventType::app_inactive);
    EXPECT_EQ(events[1].type, PlatEventType::app_active);

    PlatEvent command;
    command.type = PlatEventType::command;
    command.target = PLAT_FRAME;
    command.command = 999;
    plat_post_event(command);
    events = take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].command, 999);
}

// Waiting does not take the event: the key stays queued until take_events, and the same holds for
// the paint.
TEST_F(EventTest, WaitingReturnsAtOnceWithAnEventAndNeverSleepsOnTheManualClock) {
    plat_clock_set_manual(true);
    plat_clock_set(5000);
    EXPECT_FALSE(plat_wait_event(50));
    EXPECT_EQ(plat_clock_ms(), 5050) << "the manual clock moves on by the time waited";
    plat_inject_key(SDLK_a, 0, true);
    EXPECT_TRUE(plat_wait_event(50));
    // An event was already waiting, so none of the 50 ms were used and the clock stays at 5050.
    EXPECT_EQ(plat_clock_ms(), 5050);
    take_events();
    plat_invalidate(PLAT_FRAME, {0, 0, 1, 1});
    EXPECT_TRUE(plat_wait_event(50)) << "a waiting paint is an event";
    take_events();

    plat_clock_set_manual(false);
    // The real clock is back, and a wait of 0 with nothing queued returns false without delay.
    EXPECT_FALSE(plat_wait_event(0));
    plat_inject_focus(true);
    EXPECT_TRUE(plat_wait_event(10000)) << "an SDL event ends the wait at once";
}

} // namespace

// A script's settle step holds the steps after it until the program's probe answers yes, and
// for no longer than its time: a program that never settles does not stop the script.
namespace {
int script_probe_yes_left = 0; // the probe answers yes this many times, then no
// The first test keeps the counter from going below zero, so the probe can be asked any number of
// times while it answers no.
bool script_probe() { return script_probe_yes_left > 0 && script_probe_yes_left-- > 0; }
std::vector<int> script_commands(const std::vector<PlatEvent> &events) {
    std::vector<int> out;
    for (const PlatEvent &e : events)
        if (e.type == PlatEventType::command)
            out.push_back(e.command);
    return out;
}
} // namespace

// The script is pumped by taking events, so each take_events call runs it as far as the next step
// that holds. The first settle step is ended by the probe, the second by its time.
TEST_F(EventTest, ScriptSettleStepWaitsForTheProgramsProbeOrItsTime) {
    // The process id keeps test processes that run at once from writing the same file.
    std::string path = ::testing::TempDir() + "settle_" + std::to_string(::getpid()) + ".txt";
    {
        std::FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_NE(f, nullptr);
        // 60000 ms is far longer than the test takes, so a yes from the probe has to end that
        // step. 30 ms is shorter than the later delay of 40, so that step can end without one.
        std::fputs("command 41\nsettle 60000\ncommand 42\nsettle 30\ncommand 43\n", f);
        std::fclose(f);
    }
    ASSERT_TRUE(plat_script_load(path));
    plat_script_set_settled_probe(script_probe);
    EXPECT_EQ(script_commands(take_events()), std::vector<int>{41});
    SDL_Delay(40);
    EXPECT_TRUE(script_commands(take_events()).empty()) << "held while the program is busy";
    EXPECT_GT(plat_script_ms_until_due(), 0) << "the pump asks again soon, not at once";
    // Exactly one yes: it releases command 42 and is used up, so the second settle step finds the
    // program busy again and holds command 43.
    script_probe_yes_left = 1;
    EXPECT_EQ(script_commands(take_events()), std::vector<int>{42});
    EXPECT_TRUE(script_commands(take_events()).empty());
    SDL_Delay(40);
    EXPECT_EQ(script_commands(take_events()), std::vector<int>{43}) << "the settle step's time ran out";
    // With its last step done the script has nothing more due, which is reported as -1 rather than
    // as a time.
    EXPECT_EQ(plat_script_ms_until_due(), -1);
    // The probe and the script outlive this function unless they are reset, so both are cleared
    // for the tests that follow.
    plat_script_set_settled_probe(nullptr);
    plat_script_clear();
    std::remove(path.c_str());
}
