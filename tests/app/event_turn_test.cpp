// The event turn driven by injected input on the manual clock: presses, held turns and releases
// of buttons, check buttons and radio members, double clicks compared on releases, the press lock,
// the pointer callback, controls destroyed and their records reused by a callback, disabling a
// pressed button, and a modal loop ended by its own callback.
#include "tests/app/control_fixture.h"

namespace {

using EventTurnTest = ControlTest;

TEST_F(EventTurnTest, PushButtonHeldAndReleasedOnIt) {
    Control *button = make(CTL_PUSH_BUTTON, 20, 20, 80, 30);
    press(50, 30);
    // The press cycle, the cycle that follows it at once in the new state, and one held turn.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"press 1", "change 1", "change 1", "change 1"}));
    EXPECT_TRUE(ctl_is_pressed(button));
    for (int i = 0; i < 5; ++i)
        ctl_event_loop();
    EXPECT_EQ(log.count("change 1"), 3 + 5) << "one change callback per held turn";
    log.calls.clear();
    release(50, 30);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"action 1", "up 1"}));
    EXPECT_FALSE(ctl_is_pressed(button));
    EXPECT_EQ(ctl_get_hover(), nullptr);

    // Released beside it: the drag off the button is one more held turn, then the action
    // callback gets null and there is no up callback.
    press(50, 30);
    log.calls.clear();
    release(300, 300);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"change 1", "action null"}));
}

TEST_F(EventTurnTest, CheckButtonsToggleAndRadioMembersStayPressed) {
    Control *check = make(CTL_CHECK_BUTTON, 20, 20, 80, 30);
    click(50, 30);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"press 1", "change 1"}));
    EXPECT_TRUE(ctl_is_pressed(check));
    log.calls.clear();
    click(50, 30);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"action 1", "change 1"}));
    EXPECT_FALSE(ctl_is_pressed(check));

    Control *radio = make(CTL_CHECK_BUTTON, 20, 100, 80, 30);
    ctl_set_radio_flag(radio, 1);
    click(50, 110);
    log.calls.clear();
    click(50, 110);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"change 2"}));
    EXPECT_TRUE(ctl_is_pressed(radio));

    // A partner pressed later releases the radio member.
    Control *other = make(CTL_CHECK_BUTTON, 200, 100, 80, 30);
    ctl_add_radio_partner(other, radio);
    log.calls.clear();
    click(230, 110);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"action null", "press 3", "change 3"}));
    EXPECT_FALSE(ctl_is_pressed(radio));
    EXPECT_TRUE(ctl_is_pressed(other));
}

TEST_F(EventTurnTest, DoubleClicksCompareReleases) {
    struct Release {
        int dx;
        int ms; // after the previous release
    };
    struct Case {
        const char *what;
        std::vector<Release> releases;
        int doubles;
    };
    const Case cases[] = {
        {"2 px and 499 ms apart", {{0, 0}, {2, 499}}, 1},
        {"3 px apart", {{0, 0}, {3, 100}}, 0},
        {"500 ms apart", {{0, 0}, {0, 500}}, 0},
        {"a third quick release is a first click", {{0, 0}, {1, 100}, {1, 100}}, 1},
        {"and a fourth a double click again", {{0, 0}, {1, 100}, {1, 100}, {1, 100}}, 2},
    };
    Control *button = make(CTL_PUSH_BUTTON, 20, 20, 200, 60);
    ctl_on_double_click(button, callback_method(&log, &ControlLog::double_click));
    std::int64_t t = 100000;
    for (const Case &c : cases) {
        event_turn_reset();
        log.calls.clear();
        t += 10000;
        int x = 50;
        for (const Release &r : c.releases) {
            x += r.dx;
            t += r.ms;
            press(x, 40);
            plat_clock_set(t);
            release(x, 40);
        }
        EXPECT_EQ(log.count("double 1"), c.doubles) << c.what;
    }
}

TEST_F(EventTurnTest, PressLockKeepsNewPressesOnThePressedControl) {
    Control *a = make(CTL_PUSH_BUTTON, 20, 20, 80, 30);
    make(CTL_PUSH_BUTTON, 200, 20, 80, 30);
    for (bool locked : {true, false}) {
        event_turn_reset();
        log.calls.clear();
        pointer(230, 30);
        plat_inject_button(true);
        drain(); // the press reaches the window but no event turn ran yet
        ctl_set_hover(a);
        if (locked)
            ctl_keep_tracking();
        ctl_event_loop();
        if (locked)
            EXPECT_TRUE(log.calls.empty()) << "a press outside the pressed control tracks nothing";
        else
            EXPECT_EQ(log.count("press 2"), 1);
        plat_inject_button(false);
        settle();
        EXPECT_FALSE(ctl_press_locked()) << "cleared once the button is up";
    }
}

TEST_F(EventTurnTest, PointerCallbackRunsInEveryTurnWhileTheButtonIsUp) {
    static std::vector<Control *> seen;
    seen.clear();
    Control *button = make(CTL_PUSH_BUTTON, 20, 20, 80, 30);
    ctl_set_capture(callback_plain(+[](Control *c) { seen.push_back(c); }));
    pointer(300, 300);
    settle();
    seen.clear();
    for (int i = 0; i < 3; ++i)
        ctl_event_loop();
    EXPECT_EQ(seen, (std::vector<Control *>{nullptr, nullptr, nullptr}));

    pointer(50, 30);
    settle();
    seen.clear();
    ctl_event_loop();
    EXPECT_EQ(seen, (std::vector<Control *>{button}));
    ctl_set_capture({});
    ctl_event_loop();
    EXPECT_EQ(seen.size(), 1u);
}

// The pointer callback destroys the pressed control and creates another that takes its record:
// the new control must not receive the release meant for the old one.
TEST_F(EventTurnTest, ControlsDestroyedByACallbackGetNothingMore) {
    static ControlTest *fixture;
    static Control *old_button, *new_button;
    fixture = this;
    old_button = make(CTL_PUSH_BUTTON, 20, 20, 80, 30);
    ctl_on_double_click(old_button, callback_method(&log, &ControlLog::double_click));
    new_button = nullptr;
    std::int32_t old_serial = old_button->serial;
    press(50, 30);
    ctl_set_capture(callback_plain(+[](Control *) {
        ctl_set_capture({});
        Control *doomed = old_button;
        ctl_destroy(doomed);
        new_button = fixture->make(CTL_PUSH_BUTTON, 20, 20, 80, 30);
        ctl_on_double_click(new_button, callback_method(&fixture->log, &ControlLog::double_click));
    }));
    log.calls.clear();
    release(50, 30);
    ASSERT_EQ(new_button, old_button) << "the record was reused";
    EXPECT_EQ(log.calls, std::vector<std::string>{});
    EXPECT_FALSE(ctl_ref_alive({old_button, old_serial}));
    EXPECT_NE(new_button->serial, old_serial);

    // The new control works as any other.
    click(50, 30);
    EXPECT_EQ(log.count("action 2"), 1);
    EXPECT_EQ(log.count("up 2"), 1);
}

TEST_F(EventTurnTest, DisablingAPressedButtonReleasesItWithNull) {
    Control *button = make(CTL_PUSH_BUTTON, 20, 20, 80, 30);
    press(50, 30);
    log.calls.clear();
    ctl_enable(button, 0);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"action null"}));
    EXPECT_FALSE(ctl_is_pressed(button));
    release(50, 30);
    EXPECT_EQ(log.count("up 1"), 0) << "a disabled control is not under the pointer";
}

TEST_F(EventTurnTest, ModalLoopEndsWhenItsOwnCallbackClearsItsFlag) {
    static int running;
    static int turns;
    running = 1;
    turns = 0;
    // A guard against a loop that never ends: the window's idle callback counts the turns.
    win_set_idle_callback(window, [](WindowRecord *) {
        if (++turns > 100000)
            running = 0;
        return 0;
    });
    Control *ok = make(CTL_PUSH_BUTTON, 20, 20, 80, 30);
    ctl_on_mouse_up(ok, callback_plain(+[](Control *) { running = 0; }));
    int ticks = 0;
    static int *tick_counter;
    tick_counter = &ticks;
    timer_start(callback_plain(+[] { ++*tick_counter; }), 0, 0);
    pointer(50, 30);
    plat_inject_button(true);
    plat_inject_button(false);
    modal_loop_run(&running);
    EXPECT_LT(turns, 100) << "the release ended the loop";
    EXPECT_GT(ticks, 0) << "timers run inside the loop";
    win_set_idle_callback(window, nullptr);
}

TEST_F(EventTurnTest, WaitingOnTheManualClockNeitherSleepsNorMovesTheClock) {
    timer_start(callback_plain(+[] {}), 50, 0);
    plat_clock_set(20000);
    for (int i = 0; i < 3; ++i)
        modal_loop_turn();
    EXPECT_EQ(plat_clock_ms(), 20000);
}

} // namespace
