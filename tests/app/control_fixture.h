// Shared fixture of the control and event-turn tests: the shell fixture with a fresh control
// library, timer table and event-turn state, one active window, a manual clock at 10 s, a
// receiver object that records every control callback, and helpers that move the pointer and
// the button and run event turns until the injected input is used up.
#pragma once

#include <string>
#include <vector>

#include "app/controls.h"
#include "app/event_turn.h"
#include "app/timers.h"

#include "tests/app/shell_fixture.h"

// Records "change 1", "action 1", "action null", "up 1", ... with each control's id.
struct ControlLog : CCallbackRecepteur {
    std::vector<std::string> calls;
    std::vector<const Control *> ids; // index + 1 is the control's id

    std::string name(const Control *c) const {
        if (!c)
            return "null";
        for (std::size_t i = ids.size(); i-- > 0;) { // a reused record is its newest control
            if (ids[i] == c)
                return std::to_string(i + 1);
        }
        return "?";
    }
    void add(const char *what, const Control *c) { calls.push_back(std::string(what) + " " + name(c)); }
    void change(Control *c) { add("change", c); }
    void action(Control *c) { add("action", c); }
    void up(Control *c) { add("up", c); }
    void press(Control *c) { add("press", c); }
    void double_click(Control *c) { add("double", c); }
    void item_change(Control *c, int index) { add(("item " + std::to_string(index)).c_str(), c); }
    void edit_end(Control *c, int index) { add(("edit end " + std::to_string(index)).c_str(), c); }
    int count(const std::string &call) const {
        int n = 0;
        for (const std::string &c : calls)
            n += c == call;
        return n;
    }
};

class ControlTest : public ShellTest {
  public:
    WindowRecord *window = nullptr;
    ControlLog log;

    void SetUp() override {
        ShellTest::SetUp();
        timer_table_clear();
        event_turn_reset();
        ctl_library_init();
        plat_clock_set(10000);
        window = open_recorded(1, 100, 100, 500, 400, 0);
        ASSERT_NE(window, nullptr);
        win_activate(window);
        drain();
    }
    void TearDown() override {
        while (Control *c = ctl_first_live())
            ctl_destroy(c);
        ctl_set_capture({});
        event_turn_reset();
        timer_table_clear();
        ShellTest::TearDown();
    }

    // An enabled, shown control whose callbacks all go to the log; its id is its creation rank.
    Control *make(int kind, int x, int y, int w, int h) {
        Control *c = ctl_create(kind, window, x, y, w, h);
        log.ids.push_back(c);
        ctl_enable(c, 1);
        ctl_show(c, 1);
        ctl_on_change(c, callback_method(&log, &ControlLog::change));
        ctl_on_action(c, callback_method(&log, &ControlLog::action));
        ctl_on_mouse_up(c, callback_method(&log, &ControlLog::up));
        ctl_on_press(c, callback_method(&log, &ControlLog::press));
        return c;
    }

    PlatPoint last_pointer{-1, -1};

    // Moves the pointer; no event when it is already there.
    void pointer(int cx, int cy) {
        if (last_pointer == PlatPoint{cx, cy})
            return;
        last_pointer = {cx, cy};
        PlatPoint s = screen_of(window, cx, cy);
        plat_inject_pointer(s.x, s.y);
    }
    // Event turns until no injected event waits, and one more: a turn's second pump may take
    // the last event (a release), whose turn then comes next, as in any waiting loop.
    static void settle() {
        for (int i = 0; i < 1000 && plat_wait_event(0); ++i)
            ctl_event_loop();
        ctl_event_loop();
    }
    void press(int cx, int cy) {
        pointer(cx, cy);
        plat_inject_button(true);
        settle();
    }
    void release(int cx, int cy) {
        pointer(cx, cy);
        plat_inject_button(false);
        settle();
    }
    void click(int cx, int cy) {
        press(cx, cy);
        release(cx, cy);
    }
};
