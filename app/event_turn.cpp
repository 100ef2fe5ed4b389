// The event turn and the modal loops (see event_turn.h). State: the one event-turn record below.
#include "app/event_turn.h"

#include <cstdint>
#include <cstdlib>

#include "app/timers.h"
#include "app/winproc.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/dnd.h"

static struct {
    int x, y;                // pointer of the last pump of this module
    int previous_button;     // button state at the end of the previous cycle
    int tracking;            // from a press on a control until its release turn
    int first_turn;          // only in the turn in which a new press lands on a control
    int press_lock;          // while held: new presses only on the pressed control
    int text_drag;           // while held: the press landed on the edited item
    PointerCallback capture; // the pointer callback
    int last_release_x = -1, last_release_y = -1;
    std::int64_t last_release_time; // 0 at start and after a double click
} turn;

constexpr int double_click_slack = 3;         // |dx| and |dy| below this
constexpr std::int64_t double_click_ms = 500; // releases less than this apart
constexpr int idle_wait_ms = 100;             // longest sleep of an idle wait
constexpr int held_wait_ms = 10;              // while the button is held or a drag is followed

// ---- Flags ----------------------------------------------------------------------------------------

void ctl_set_capture(const PointerCallback &callback) { turn.capture = callback; }
bool ctl_capture_set() { return !turn.capture.empty(); }

void ctl_mouse_position(int *x, int *y) {
    if (x)
        *x = turn.x;
    if (y)
        *y = turn.y;
}

void ctl_set_tracking(int on) { turn.tracking = on; }
int ctl_tracking() { return turn.tracking; }
int ctl_first_turn() { return turn.first_turn; }
void ctl_keep_tracking() { turn.press_lock = 1; }
int ctl_press_locked() { return turn.press_lock; }
void ctl_set_text_drag(int on) { turn.text_drag = on; }
int ctl_text_drag() { return turn.text_drag; }

// What a drag loop runs between its own input: the turn takes no input while the drag owns it,
// so it paints, runs the idle callback and the timers.
static void drag_loop_turn() {
    ctl_event_loop();
    timer_run_due();
}

void event_turn_reset() {
    turn = {};
    ctl_set_hover(nullptr);
    plat_drag_set_turn(drag_loop_turn);
}

// ---- Button down ----------------------------------------------------------------------------------

static void track_if_enabled(Control *control) {
    if (control && (control->state & CTL_ENABLED))
        ctl_track(control);
}

// A new press: with the press lock only the pressed control counts, and only under the pointer.
static Control *press_candidate() {
    if (!turn.press_lock)
        return ctl_at_point(turn.x, turn.y);
    Control *pressed = ctl_get_hover();
    return ctl_hit_test(pressed, turn.x, turn.y) ? pressed : nullptr;
}

static void mouse_down_turn() {
    pump_message_pointer(&turn.x, &turn.y);
    turn.first_turn = 0;
    if (turn.tracking) {
        track_if_enabled(ctl_get_hover());
        return;
    }
    Control *candidate = press_candidate();
    turn.tracking = 1;
    if (!candidate) {
        ctl_set_hover(nullptr);
        return;
    }
    turn.first_turn = 1;
    track_if_enabled(candidate);
}

// ---- Button up ------------------------------------------------------------------------------------

static bool is_double_click(int x, int y, std::int64_t now) {
    return std::abs(x - turn.last_release_x) < double_click_slack &&
           std::abs(y - turn.last_release_y) < double_click_slack &&
           now - turn.last_release_time < double_click_ms;
}

// Releases are compared, not presses, and the two need not fall on the same control.
static void click_or_double_click(Control *under, int x, int y) {
    if (!under->on_double_click.empty() || under->kind == CTL_LIST) {
        std::int64_t now = plat_clock_ms();
        if (is_double_click(x, y, now)) {
            ControlItem *edited = ctl_edited_item();
            if (under->kind == CTL_LIST && edited && edited == under->selected_item) {
                ctl_text_select_all();
                mouse_button_state_clear();
            }
            turn.last_release_x = x;
            turn.last_release_time = 0;
            under->on_double_click(under);
        } else {
            turn.last_release_time = now;
            turn.last_release_x = x;
        }
        turn.last_release_y = y;
    }
}

// Every call out may destroy controls (a drop, a closing dialog) and reuse their records, so the
// kept controls are checked against their serials after each one.
static void mouse_up_turn(int x, int y) {
    ControlRef pressed = ctl_ref(ctl_get_hover());
    ControlRef under = ctl_ref(ctl_at_point(x, y));
    if (!turn.capture.empty()) {
        PointerCallback capture = turn.capture; // the callback may clear or replace it
        capture(under.control);
    }
    if (!turn.tracking)
        return;
    turn.tracking = 0;
    if (!pressed.control)
        return;
    if (ctl_ref_alive(pressed) && (pressed.control->state & CTL_RELEASE_ON_UP))
        ctl_release(pressed.control);
    if (ctl_ref_alive(pressed) && ctl_ref_alive(under) && under.control == pressed.control)
        pressed.control->on_up(pressed.control);
    if (ctl_ref_alive(under))
        click_or_double_click(under.control, x, y);
}

// ---- The turn -------------------------------------------------------------------------------------

static int event_cycle() {
    pump_set_in_dispatch(0); // pumps of a nested loop run the idle callback again
    if (pump_message_button()) {
        mouse_down_turn();
        return 1;
    }
    turn.press_lock = 0;
    turn.text_drag = 0;
    if (!turn.capture.empty() || turn.tracking) {
        int x, y;
        pump_message_pointer(&x, &y);
        turn.x = x;
        turn.y = y;
        mouse_up_turn(x, y);
    } else {
        ctl_set_hover(nullptr);
    }
    return 0;
}

// A press or release is followed at once by a cycle in the new state.
void ctl_event_loop() {
    for (;;) {
        int button = event_cycle();
        if (button == turn.previous_button)
            return;
        turn.previous_button = button;
    }
}

// ---- Waiting --------------------------------------------------------------------------------------

static std::int64_t caret_wait() {
    if (!ctl_edited_item())
        return -1;
    std::int64_t due = ctl_text_caret_toggle_time() + ctl_text_blink_period() + 1;
    std::int64_t wait = due - plat_clock_ms();
    return wait < 0 ? 0 : wait;
}

static std::int64_t shorter(std::int64_t wait, std::int64_t other) {
    return other >= 0 && other < wait ? other : wait;
}

static int wait_length() {
    std::int64_t wait = idle_wait_ms;
    if (mouse_button_held() || plat_button_held() || turn.tracking || !turn.capture.empty())
        wait = held_wait_ms;
    wait = shorter(wait, timer_ms_until_due());
    wait = shorter(wait, caret_wait());
    return (int)wait;
}

void ui_wait_for_input() {
    if (plat_wait_event(0) || plat_clock_is_manual())
        return;
    int wait = wait_length();
    if (wait <= 0)
        return;
    if (plat_display_up())
        plat_wait_event(wait);
    else
        plat_sleep_ms(wait);
}

void modal_loop_turn() {
    ctl_event_loop();
    timer_run_due();
    ui_wait_for_input();
}

void modal_loop_run(const int *running) {
    while (running && *running)
        modal_loop_turn();
}
