// The progress window: bars that long work advances, and the abort flag that Escape sets while
// the window is active. Least real: no window is drawn yet; the open flag, the title and the five
// bars are kept as the window would show them, for the callers' tests.
#pragma once

extern unsigned char progress_abort;

constexpr int progress_bar_slots = 5;

// Adds n to bar slot's value, kept at its maximum; ignored while the progress window is closed.
void progress_advance(int slot, int n);

// 1, also when already open (the title then stays).
int progress_open(int title_message, const char *extra_text);
int progress_window(); // 1 while open
// Sets up bar slot 0..4 with its maximum, label message (-1 none) and count switch; 1, or 0 while
// the window is closed.
int progress_bar_init(int slot, int maximum, int message, int show_count);
void progress_set(int slot, int n); // advances the bar by n
void progress_step(int slot);       // fills the bar
int progress_close();               // 0 when it was not open

struct ProgressBarState {
    int active;
    int maximum;
    int value;
    int message;
    int show_count;
};
struct ProgressState {
    int open;
    int title_message;
    long opens; // windows opened since the start
    ProgressBarState bars[progress_bar_slots];
};
const ProgressState &progress_state();
void progress_state_reset(); // closed, counts cleared (tests)
