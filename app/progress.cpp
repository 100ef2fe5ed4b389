// The progress window (see progress.h). State: the abort flag and the window as it would be
// shown: open flag, title and bars. Bars and operations on an empty slot do nothing.
#include "app/progress.h"

unsigned char progress_abort;

static ProgressState progress;

static ProgressBarState *progress_bar(int slot) {
    if (!progress.open || slot < 0 || slot >= progress_bar_slots || !progress.bars[slot].active)
        return nullptr;
    return &progress.bars[slot];
}

void progress_advance(int slot, int n) {
    ProgressBarState *bar = progress_bar(slot);
    if (!bar)
        return;
    bar->value += n;
    if (bar->value > bar->maximum)
        bar->value = bar->maximum;
}

int progress_open(int title_message, const char *) {
    if (progress.open)
        return 1;
    progress.open = 1;
    progress.title_message = title_message;
    progress.opens++;
    for (ProgressBarState &bar : progress.bars)
        bar = ProgressBarState{};
    return 1;
}

int progress_window() { return progress.open; }

int progress_bar_init(int slot, int maximum, int message, int show_count) {
    if (!progress.open || slot < 0 || slot >= progress_bar_slots)
        return 0;
    progress.bars[slot] = ProgressBarState{1, maximum, 0, message, show_count};
    return 1;
}

void progress_set(int slot, int n) { progress_advance(slot, n); }

void progress_step(int slot) {
    if (ProgressBarState *bar = progress_bar(slot))
        bar->value = bar->maximum;
}

int progress_close() {
    if (!progress.open)
        return 0;
    progress.open = 0;
    for (ProgressBarState &bar : progress.bars)
        bar.active = 0;
    return 1;
}

const ProgressState &progress_state() { return progress; }

void progress_state_reset() { progress = ProgressState{}; }
