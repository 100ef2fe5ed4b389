// The event turn and the modal loops: one turn (ctl_event_loop) takes a window message and turns
// the primary button's state into presses, drags, releases, clicks and double clicks of the
// control under the pointer; a modal loop is a window's own repetition of event turn, timer pass
// and wait until its own callbacks clear its flag. The wait sleeps in the platform's event wait
// until input comes, a timer or the caret is due, or 100 ms pass (10 ms while the button is held
// or a drag is followed), so an idle modal window uses no processor time.
// State (event_turn.cpp): the pointer, the previous button state, tracking, the first-turn flag,
// the press lock, the text drag flag, the pointer callback and the last single click. The pressed
// control itself is the control library's (ctl_set_hover, ctl_get_hover). Called by every waiting
// loop; the flags by the control library.
#pragma once

#include "app/controls.h"

using PointerCallback = CallbackPair<Control *>;

// One event turn.
void ctl_event_loop();
// Sets the pointer callback, called in every turn while the button is up with the control under
// the pointer or null; an empty pair clears it.
void ctl_set_capture(const PointerCallback &callback);
bool ctl_capture_set();
// The pointer of the last turn, active window's client coordinates; either may be null.
void ctl_mouse_position(int *x, int *y);
void ctl_set_tracking(int on);
int ctl_tracking();
int ctl_first_turn(); // 1 only in the turn in which a new press landed on a control
// The press lock: while the button stays down a new press only counts on the pressed control.
void ctl_keep_tracking();
int ctl_press_locked();
void ctl_set_text_drag(int on);
int ctl_text_drag();

// Back to the start state: no pointer callback, no tracking, no last click, and the turn that
// the platform's drag loop runs installed (tests, start-up).
void event_turn_reset();

// Returns at once when an event is queued; otherwise sleeps until input comes, the next live
// timer or the caret blink is due, or 100 ms pass; at most 10 ms while the button is held,
// tracking is on or a pointer callback is set. With the manual clock nothing sleeps.
void ui_wait_for_input();
// Event turn, timer pass, wait: one round of every waiting loop.
void modal_loop_turn();
// Runs modal_loop_turn while *running is non-zero (a modal window's own loop).
void modal_loop_run(const int *running);
