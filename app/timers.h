// Timers: the ten timer slots and the timer pass that every waiting loop runs after its event
// turn. A slot runs its callback once its period (whole tenths of a second) has passed since it
// was started or last ran; a one-shot slot is freed before its call, so the callback may start a
// timer again and get the same slot back. The pass also blinks the caret of the edited text.
// State: the slot table and the live count, in timers.cpp. Called by modal loops, the main loop
// and long work (timer_run_due), and by every module that arms a delayed call.
#pragma once

#include <cstdint>

#include "app/callback.h"

using TimerCallback = CallbackPair<>;

constexpr int TIMER_SLOTS = 10;

struct TimerSlot {
    std::int32_t period;    // milliseconds: the tenths given by the caller times 100
    std::int64_t last_run;  // clock value when the slot was started or last ran
    std::int32_t one_shot;  // non-zero: freed when it runs
    TimerCallback callback; // a slot is free exactly when this pair is empty
};

// The slot number 0..9, or -1 when all ten are live or the pair is empty (nothing is stored).
int timer_start(const TimerCallback &callback, int tenths, int one_shot);
// Frees a live slot 0..9; any other number, or a free slot, is ignored.
void timer_stop(int slot);
// One timer pass.
void timer_run_due();

// Milliseconds until the next live slot is due (0 when one is due now), -1 when none is live.
std::int64_t timer_ms_until_due();
int timer_live_count();
const TimerSlot &timer_slot(int slot); // slot 0..9
// Every slot free, as before the entry function runs (start-up and tests).
void timer_table_clear();
