// Timers (see timers.h). State: the slot table and the live count, cleared before the entry
// function runs; nothing is freed at shutdown.
#include "app/timers.h"

#include "app/controls.h"
#include "platform/clock.h"

static struct {
    TimerSlot slots[TIMER_SLOTS];
    int live;
} timers;

constexpr int ms_per_tenth = 100;

int timer_start(const TimerCallback &callback, int tenths, int one_shot) {
    // An empty pair would be a free slot counted as live, and the pass's early stop relies on
    // the count.
    if (callback.empty())
        return -1;
    for (int i = 0; i < TIMER_SLOTS; ++i) {
        TimerSlot &slot = timers.slots[i];
        if (!slot.callback.empty())
            continue;
        slot.period = tenths * ms_per_tenth;
        slot.last_run = plat_clock_ms();
        slot.one_shot = one_shot;
        slot.callback = callback;
        timers.live++;
        return i;
    }
    return -1;
}

void timer_stop(int slot) {
    if (slot < 0 || slot >= TIMER_SLOTS || timers.slots[slot].callback.empty())
        return;
    timers.slots[slot].callback = {};
    timers.live--;
}

// Visits the slots in order; the counter stops the visit once it reaches the live count, which
// callbacks may change. A one-shot counts twice: once as run and once as freed.
static void run_due_slots(std::int64_t now) {
    int counter = 0;
    for (int i = 0; i < TIMER_SLOTS && counter < timers.live; ++i) {
        TimerSlot &slot = timers.slots[i];
        if (slot.callback.empty() || now - slot.last_run < slot.period)
            continue;
        counter++;
        TimerCallback callback = slot.callback;
        if (slot.one_shot) {
            slot.callback = {};
            timers.live--;
            counter++;
        } else {
            slot.last_run = now;
        }
        callback();
    }
}

// The caret of the edited text toggles once more than its blink period has passed (every pass
// while the period is 0, before the preview sets it up).
static void blink_caret(std::int64_t now) {
    if (!ctl_edited_item())
        return;
    if (now - ctl_text_caret_toggle_time() > ctl_text_blink_period()) {
        ctl_text_caret_toggle();
        ctl_text_set_caret_toggle_time(now);
    }
}

void timer_run_due() {
    std::int64_t now = plat_clock_ms();
    if (timers.live > 0)
        run_due_slots(now);
    blink_caret(now);
}

std::int64_t timer_ms_until_due() {
    std::int64_t now = plat_clock_ms(), best = -1;
    for (const TimerSlot &slot : timers.slots) {
        if (slot.callback.empty())
            continue;
        std::int64_t wait = slot.last_run + slot.period - now;
        if (wait < 0)
            wait = 0;
        if (best < 0 || wait < best)
            best = wait;
    }
    return best;
}

int timer_live_count() { return timers.live; }

const TimerSlot &timer_slot(int slot) { return timers.slots[slot < 0 || slot >= TIMER_SLOTS ? 0 : slot]; }

void timer_table_clear() { timers = {}; }
