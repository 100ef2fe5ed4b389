// The window procedures and pumps: key codes and characters, shortcuts, Escape over a modal
// window, the modal filter, the grow box, caption boxes and moves, dropped files, paints after a
// resize, the frame's paint, and the two guards on idle callbacks.
#include <SDL2/SDL.h>

#include <fstream>

#include "core/errors.h"

#include "tests/app/shell_fixture.h"

namespace {

using WinprocTest = ShellTest;

// The whole list of codes is compared, so an extra code fails as surely as a missing one. A
// letter's press gives nothing by itself, since its character comes separately as text input.
TEST_F(WinprocTest, KeyPressesGiveTheProgramsKeyCodes) {
    WindowRecord *r = open_recorded(1, 100, 100, 200, 150, 0);
    ASSERT_NE(r, nullptr);
    struct Case {
        SDL_Keycode key;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {SDLK_ESCAPE, {27, 27}}, // the key, then its character
        {SDLK_DOWN, {258}},
        {SDLK_UP, {259}},
        {SDLK_LEFT, {260}},
        {SDLK_RIGHT, {261}},
        {SDLK_DELETE, {330}},
        {SDLK_INSERT, {331}},
        {SDLK_PAGEDOWN, {338}},
        {SDLK_PAGEUP, {339}},
        {SDLK_END, {347}},
        {SDLK_TAB, {391, 9}},
        {SDLK_HOME, {262}}, // for the text fields and the chooser's list
        {SDLK_F1, {}},
        {SDLK_a, {}},
    };
    for (const Case &c : cases) {
        // Without this, the codes of the previous keys would still be in the log and every later
        // row would fail.
        call_log.clear();
        key(c.key);
        EXPECT_EQ(call_log.keys, c.codes) << SDL_GetKeyName(c.key);
    }
}

TEST_F(WinprocTest, CharactersAndShortcuts) {
    WindowRecord *r = open_recorded(1, 100, 100, 200, 150, 0);
    ASSERT_NE(r, nullptr);
    plat_inject_text("a");
    drain();
    plat_inject_text("\xC3\xA9");
    drain();
    // The bytes C3 A9 are UTF-8 for one character: 3 << 6 gives 0xC0, and the low six bits of A9
    // add 0x29, so 0xE9. It arrives as one flagged code, while plain ASCII carries no flag.
    EXPECT_EQ(call_log.keys, (std::vector<int>{97, KEY_UNICODE_CHAR | 0xE9}));

    call_log.clear();
    // Ctrl with a letter gives its control character, 'O' - 64 = 79 - 64 = 15, whether or not the
    // table has an entry for it.
    key(SDLK_o, PLAT_MOD_CTRL);
    EXPECT_EQ(call_log.keys, (std::vector<int>{15}));
    EXPECT_EQ(quit_requested, 0) << "no entry for O";

    // Command 999 shows its effect in quit_requested, which makes it a handy probe. The entry
    // holds a capital 'O' although the key is SDLK_o.
    shortcut_set(0, 'O', 999);
    call_log.clear();
    key(SDLK_o, PLAT_MOD_CTRL);
    EXPECT_EQ(call_log.keys, (std::vector<int>{15}));
    EXPECT_EQ(quit_requested, 1);

    // The flag stays at 1 once set, so each shortcut check has to start by resetting it.
    quit_requested = 0;
    shortcut_set(1, '3', 999);
    call_log.clear();
    key(SDLK_3, PLAT_MOD_ALT);
    EXPECT_EQ(call_log.keys, (std::vector<int>{'3'}));
    EXPECT_EQ(quit_requested, 1);

    quit_requested = 0;
    call_log.clear();
    key(SDLK_f, PLAT_MOD_ALT);
    EXPECT_EQ(call_log.keys, (std::vector<int>{'f'}));
    EXPECT_EQ(quit_requested, 0) << "Alt with a letter is no shortcut";

    // The press is left open on purpose, and its own calls are cleared from the log before the
    // character is sent.
    press_at(screen_of(r, 50, 50));
    call_log.clear();
    plat_inject_text("a");
    drain();
    EXPECT_TRUE(call_log.keys.empty()) << "nothing while the button is held";
    plat_inject_button(false);
    drain();
}

// The log is only read here, never emptied, so callers compare counts taken before and after. A
// log that cannot be opened counts as 0.
int shortcut_log_lines() {
    std::ifstream log(error_log_path());
    int n = 0;
    for (std::string line; std::getline(log, line);)
        n += line.find("Shortcut") != std::string::npos;
    return n;
}

// The last valid index is SHORTCUT_TABLE_SIZE - 1. The indexes just past it and -1 must leave the
// table untouched.
TEST_F(WinprocTest, ShortcutsBeyondTheTableAreIgnoredAndLoggedOncePerMenuBuild) {
    int lines = shortcut_log_lines();
    shortcut_set(SHORTCUT_TABLE_SIZE - 1, 'Z', 999);
    shortcut_set(SHORTCUT_TABLE_SIZE, 'Y', 999);
    shortcut_set(SHORTCUT_TABLE_SIZE + 1, 'X', 999);
    shortcut_set(-1, 'W', 999);
    EXPECT_EQ(shortcut_table[SHORTCUT_TABLE_SIZE - 1].character, 'Z');
    // Scanning the whole table shows that none of the refused characters 'Y', 'X' or 'W' landed in
    // another slot.
    for (const ShortcutEntry &e : shortcut_table)
        EXPECT_TRUE(e.character == 0 || e.character == 'Z');
    // Three refused calls add a single line, because only the first one after a clear is logged.
    EXPECT_EQ(shortcut_log_lines(), lines + 1);
    // Clearing empties the entries and also rearms the message, so the next bad index brings the
    // count to lines + 2.
    shortcut_table_clear();
    shortcut_set(SHORTCUT_TABLE_SIZE, 'Y', 999);
    EXPECT_EQ(shortcut_log_lines(), lines + 2);
    EXPECT_EQ(shortcut_table[SHORTCUT_TABLE_SIZE - 1].character, 0);
}

// A modal dialog whose key callback closes it on Escape.
int close_on_escape(WindowRecord *r, int key) {
    // The key is recorded while the record is still open, since win_close below turns it into a
    // free one.
    rec_key(r, key);
    if (key == 27)
        win_close(r);
    return 0;
}

// Escape normally yields 27 twice, as key and as character. The first closes the modal window, and
// the second must not fall through to the window below, so the log holds one 27, from window 2.
TEST_F(WinprocTest, OneEscapeClosesOnlyTheTopWindow) {
    WindowRecord *lower = open_recorded(1, 100, 100, 300, 200, 0);
    WindowRecord *modal = open_recorded(2, 150, 150, 200, 100, 2, 1);
    ASSERT_TRUE(lower && modal);
    win_set_key_callback(modal, close_on_escape);
    key(SDLK_ESCAPE);
    EXPECT_EQ(modal->kind, WIN_KIND_FREE);
    EXPECT_EQ(call_log.keys, (std::vector<int>{27}));
    EXPECT_EQ(call_log.key_ids, (std::vector<int>{2}));
    EXPECT_EQ(win_active(), lower);
}

// The windows do not overlap: the plain one ends at x 400 and the modal one starts at x 600.
// Clicks on the plain window are therefore stopped by the modal filter and not by being covered.
TEST_F(WinprocTest, AModalWindowFiltersOtherWindowsButNotCharactersOrShortcuts) {
    WindowRecord *plain = open_recorded(1, 100, 100, 300, 200, 0);
    WindowRecord *modal = open_recorded(2, 600, 500, 200, 100, 2, 1);
    ASSERT_TRUE(plain && modal);
    shortcut_set(0, 'Q', 999);
    call_log.clear();
    click_at(screen_of(plain, 50, 50));
    EXPECT_TRUE(call_log.calls.empty());
    EXPECT_EQ(mouse_button_held(), 0);
    EXPECT_EQ(win_active(), modal);

    // A press without its release is tested apart, because after a full click the button would
    // read as up in either case.
    press_at(screen_of(plain, 60, 60));
    EXPECT_EQ(mouse_button_held(), 0) << "the press never reached the window";
    plat_inject_button(false);
    drain();

    plat_inject_text("x");
    drain();
    EXPECT_EQ(call_log.keys, (std::vector<int>{'x'}));
    EXPECT_EQ(call_log.key_ids, (std::vector<int>{2}));

    key(SDLK_q, PLAT_MOD_CTRL);
    EXPECT_EQ(quit_requested, 1);
}

// Both clicks are 10 above the bottom edge. At 20 from the right edge the click only activates the
// window; at 10 it is inside the grow box and starts the resize.
TEST_F(WinprocTest, APressInTheGrowBoxStartsAResize) {
    WindowRecord *r = open_recorded(1, 100, 100, 200, 150, 0);
    WindowRecord *other = open_recorded(2, 500, 100, 200, 150, 0);
    ASSERT_TRUE(r && other);
    call_log.clear();
    click_at(screen_of(r, 200 - 20, 150 - 10));
    EXPECT_EQ(call_log.calls, (std::vector<std::string>{"deactivate 2", "activate 1"}));
    EXPECT_EQ(win_active(), r);

    call_log.clear();
    click_at(screen_of(r, 200 - 10, 150 - 10));
    EXPECT_EQ(call_log.calls, (std::vector<std::string>{"deactivate 1", "resize 1"}));
    EXPECT_EQ(pointer_in_window(), (PlatPoint{190, 140}));
    // Frame coordinates start below the menu strip, so its height comes off the screen y but not
    // off x.
    EXPECT_EQ(pointer_in_frame(), (PlatPoint{100 + 190, 100 + 140 - PLAT_MENU_STRIP_HEIGHT}));
}

TEST_F(WinprocTest, CaptionBoxesMovesAndDoubleClicks) {
    WindowRecord *r = open_recorded(1, 300, 300, 200, 150, 0);
    ASSERT_NE(r, nullptr);
    // Events left over from opening the window are handled first, so that they cannot show up
    // among the calls checked below.
    drain();
    call_log.clear();
    click_at(find_part(r, PlatPart::close_box));
    EXPECT_EQ(call_log.calls, (std::vector<std::string>{"close 1"}));
    EXPECT_EQ(r->kind, 0) << "the window stays until it is closed";

    call_log.clear();
    click_at(find_part(r, PlatPart::zoom_box));
    EXPECT_EQ(call_log.calls, (std::vector<std::string>{"zoom 1"}));

    call_log.clear();
    PlatPoint caption = find_part(r, PlatPart::caption);
    // Press, move and release are all injected before drain(), so the drag already has its end
    // waiting when the caption press is handled.
    plat_inject_pointer(caption.x, caption.y);
    plat_inject_button(true);
    plat_inject_pointer(caption.x + 30, caption.y + 30);
    plat_inject_button(false);
    drain();
    ASSERT_EQ(call_log.count("moved 1"), 1);
    // The callback gets the new origin in screen coordinates, 300 + 30 = 330 for both axes, while
    // the record's y is kept relative to the frame, below the menu strip.
    EXPECT_EQ(call_log.moves[0], (PlatPoint{330, 330}));
    EXPECT_EQ(r->x, 330);
    EXPECT_EQ(r->y, 330 - PLAT_MENU_STRIP_HEIGHT);

    call_log.clear();
    caption = find_part(r, PlatPart::caption);
    // Time passes so that the drag's press cannot pair with the next click. The two clicks that
    // follow come close together and count as one double click.
    plat_clock_advance(1000);
    click_at(caption);
    click_at(caption);
    EXPECT_EQ(call_log.calls, (std::vector<std::string>{"title 1"}));
}

TEST_F(WinprocTest, AMoveNearTheTopKeepsTheStoredOriginBelowTheStrips) {
    WindowRecord *r = open_recorded(1, 300, 120, 200, 150, 0);
    ASSERT_NE(r, nullptr);
    PlatPoint caption = find_part(r, PlatPart::caption);
    plat_inject_pointer(caption.x, caption.y);
    plat_inject_button(true);
    // The drag asks for x = 300 - 330 = -30 and y = 120 - 60 = 60. The callback is told 0 and 60,
    // but the stored y is held at 70.
    plat_inject_pointer(caption.x - 330, caption.y - 60);
    plat_inject_button(false);
    drain();
    ASSERT_EQ(call_log.moves.size(), 1u);
    EXPECT_EQ(call_log.moves[0].x, 0) << "x outside the screen becomes 0";
    EXPECT_EQ(call_log.moves[0].y, 60);
    EXPECT_EQ(r->x, 0);
    EXPECT_EQ(r->y, 70);
}

// Every path is accepted by probe, so what reaches open depends only on the drop handling. The
// vector belongs to the test and is only pointed to.
struct RecordingOpener : Quenor::CDocumentOpener {
    std::vector<std::string> *opened;
    bool throws;
    RecordingOpener(std::vector<std::string> *o, bool t) : opened(o), throws(t) {}
    int probe(const char *, int) override { return 100; }
    int open(const char *path, const Quenor::IDocumentAction &action, int mode) override {
        EXPECT_EQ(action.kind(), 1);
        EXPECT_EQ(action.flags(), 0);
        EXPECT_EQ(mode, -1);
        // The path is stored before the throw, so a failing open still counts as an attempt.
        opened->push_back(path);
        if (throws)
            throw std::runtime_error("cannot open");
        return Quenor::open_result_opened;
    }
};

TEST_F(WinprocTest, ADropOpensTheFirstPathOnly) {
    std::vector<std::string> opened;
    document_openers.add(new RecordingOpener(&opened, false));
    plat_inject_drop({"/tmp/first.qdl", "/tmp/second.qdl"});
    drain();
    EXPECT_EQ(opened, (std::vector<std::string>{"/tmp/first.qdl"}));

    long beeps = plat_beep_count();
    // 5 + 295 = 300 bytes: the path is refused with a beep and the opener is never called.
    plat_inject_drop({"/tmp/" + std::string(295, 'x')});
    drain();
    EXPECT_EQ(opened.size(), 1u) << "a path longer than 255 bytes is refused";
    EXPECT_EQ(plat_beep_count(), beeps + 1);

    // The first opener is removed so that only the throwing one can answer the next drop.
    document_openers.clear();
    document_openers.add(new RecordingOpener(&opened, true));
    plat_inject_drop({"/tmp/" + std::string(249, 'y')});
    drain();
    EXPECT_EQ(opened.size(), 2u) << "255 bytes still open; the opener's throw is swallowed";
}

void fill_green(WindowRecord *r) {
    rec_draw(r);
    // Drawing goes to the current port, so the window has to be made current before the fill.
    win_set_current(r);
    gr_fill_port(tes_color(0x00FF00));
}

// A size change makes the next paint fill the window with the background instead of calling the
// draw callback; the paint after that calls it again.
TEST_F(WinprocTest, TheFirstPaintAfterASizeIsTheDefault) {
    WindowRecord *r =
        win_open(1, 100, 100, 100, 80, 0, "sized", 0, 1, fill_green, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    plat_invalidate(r->handle, {0, 0, 100, 80});
    drain();
    ASSERT_EQ(call_log.count("draw 1"), 1);
    call_log.clear();

    win_set_size(r, 150, 120);
    drain();
    EXPECT_EQ(call_log.count("draw 1"), 0);
    // Both points have x = 140, outside the old width of 100, so they show what the paint did to
    // the newly gained area.
    EXPECT_EQ(plat_get_pixel(r->handle, 140, 110), PLAT_WINDOW_BACKGROUND);
    EXPECT_EQ(plat_get_pixel(r->handle, 140, 10), PLAT_WINDOW_BACKGROUND);

    plat_invalidate(r->handle, {0, 0, 150, 120});
    drain();
    EXPECT_EQ(call_log.count("draw 1"), 1);
    EXPECT_EQ(plat_get_pixel(r->handle, 140, 110), 0x00FF00u);
}

TEST_F(WinprocTest, TheFramePaintsItsBackgroundAndQuitsOnClose) {
    plat_set_pen(PLAT_FRAME, 0x123456);
    plat_fill_rect(PLAT_FRAME, 0, 0, 200, 200);
    // The rectangle covers 50 to 69. Grown by 2 on each side it covers 48 to 71, so 48 and 71 are
    // repainted and 47 keeps the marker colour.
    plat_invalidate(PLAT_FRAME, {50, 50, 20, 20});
    drain();
    EXPECT_EQ(plat_get_pixel(PLAT_FRAME, 48, 48), PLAT_FRAME_BACKGROUND) << "grown by 2";
    EXPECT_EQ(plat_get_pixel(PLAT_FRAME, 71, 71), PLAT_FRAME_BACKGROUND);
    EXPECT_EQ(plat_get_pixel(PLAT_FRAME, 47, 47), 0x123456u);
    // An empty invalid rectangle shows that the paint also validated the frame; otherwise it would
    // stay due for painting.
    EXPECT_EQ(plat_invalid_rect(PLAT_FRAME).w, 0);

    plat_inject_quit();
    drain();
    EXPECT_EQ(quit_requested, 1);
}

// Idle callbacks that pump.
int idle_depth, idle_max_depth, idle_calls;
int pumping_idle(WindowRecord *) {
    ++idle_calls;
    // The depth is raised before pumping, so a nested call would push the maximum to 2.
    idle_max_depth = std::max(idle_max_depth, ++idle_depth);
    pump_message();
    pump_message_pointer(nullptr, nullptr);
    --idle_depth;
    return 7;
}
int pump_results[2];
// The Down press runs this callback again inside the first pump. The outer call stores its results
// last, so the test sees those of the Up press.
int pumping_key(WindowRecord *, int) {
    pump_results[0] = pump_message();
    pump_results[1] = pump_message_modal();
    return 0;
}

TEST_F(WinprocTest, IdleCallbacksAreNeverReenteredNorCalledInsideAProcedure) {
    WindowRecord *r = open_recorded(1, 100, 100, 200, 150, 0);
    ASSERT_NE(r, nullptr);
    drain();
    idle_depth = idle_max_depth = idle_calls = 0;
    win_set_idle_callback(r, pumping_idle);
    // With the queue empty the pump goes to the idle callback and hands back its 7.
    EXPECT_EQ(pump_message(), 7);
    EXPECT_EQ(idle_calls, 1);
    EXPECT_EQ(idle_max_depth, 1);

    win_set_key_callback(r, pumping_key);
    plat_inject_key(SDLK_UP, 0, true);
    plat_inject_key(SDLK_DOWN, 0, true);
    idle_calls = 0;
    pump_message(); // the Up press: its key callback pumps the Down press
    EXPECT_EQ(pump_results[0], 1);
    // The queue is empty by then, yet no idle call is made, because a window procedure is still
    // running.
    EXPECT_EQ(pump_results[1], 1);
    EXPECT_EQ(idle_calls, 1) << "only the outer pump's idle call";
    EXPECT_EQ(pump_in_dispatch(), 0);
    win_set_idle_callback(r, nullptr);
}

TEST_F(WinprocTest, ButtonAndTrackingPumpsReportThePointer) {
    WindowRecord *r = open_recorded(1, 100, 100, 200, 150, 0);
    ASSERT_NE(r, nullptr);
    PlatPoint at = screen_of(r, 40, 30);
    plat_inject_pointer(at.x, at.y);
    plat_inject_button(true);
    int held = 0;
    // The move and the press are separate events, so the loop gives the pump more turns than they
    // need before the state is read.
    for (int i = 0; i < 10; ++i)
        held = pump_message_button();
    EXPECT_EQ(held, 1);
    int x = 0, y = 0;
    pump_message_tracking(&x, &y);
    // The tracking pump reports frame coordinates, while the pointer pump below reports the same
    // spot relative to the window.
    EXPECT_EQ((PlatPoint{x, y}), plat_screen_to_frame(at));
    pump_message_pointer(&x, &y);
    EXPECT_EQ((PlatPoint{x, y}), (PlatPoint{40, 30}));
    plat_inject_button(false);
    for (int i = 0; i < 10; ++i)
        held = pump_message_button();
    EXPECT_EQ(held, 0);

    WindowRecord *other = open_recorded(2, 500, 100, 200, 150, 0);
    ASSERT_EQ(win_active(), other);
    // The pointer still rests at screen position 40, 30 of window 1, far left of window 2, which
    // begins at x 500.
    pump_message_activate_hovered();
    EXPECT_EQ(win_active(), r) << "the pointer rests over the first window";

    EXPECT_EQ(key_control_down(), 0);
    // The held state can be set and cleared directly, with no button event injected.
    mouse_button_state_set();
    EXPECT_EQ(mouse_button_held(), 1);
    mouse_button_state_clear();
    EXPECT_EQ(mouse_button_held(), 0);
}

} // namespace
