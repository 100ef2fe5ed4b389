// The progress window (interface window 17): an optional title and up to five bars, each a slider
// with a label, that long work advances; not modal and without a stop button: the work pumps a
// message now and then and tests progress_abort, which Escape sets while the window is active.
// State (progress_window.cpp): the five bar slots, the open flag, the kept title and extra text,
// the title control, the last pump time and the abort flag. Called by the page provider, the
// texture and mip-map builders, the document reader and every long operation.
#pragma once

#include <cstdint>

struct Control;

extern unsigned char progress_abort;      // set by Escape; long operations clear it first
extern unsigned char &progress_stop_flag; // the same flag under the name later callers use

constexpr int progress_bar_slots = 5;

struct ProgressBar {
    Control *slider;         // item 10 + slot of window 17
    Control *label;          // item 20 + slot, a list control
    double kept_value;       // the slider's value when the bar was destroyed
    std::int32_t maximum;    // steps
    std::int32_t message;    // label message, -1 none
    std::int32_t show_count; // the label shows the maximum
    std::int32_t count_mode; // the label shows value/maximum after every advance
    Control *extra;          // an optional picture box beside the bar
    std::int32_t spare;
};

// 1, also when already open; 0 when window 17 cannot open.
int progress_open(int title_message, const char *extra_text);
int progress_window(); // the open flag
// Sets up bar slot 0..4 with its maximum, label message (-1 none) and count switch; 1, or 0 while
// the window is closed or for a slot out of range.
int progress_bar_init(int slot, int maximum, int message, int show_count);
void progress_advance(int slot, int n); // adds n, kept at the maximum
void progress_complete(int slot);       // to the maximum
void progress_set_max(int slot, int maximum);
void progress_bar_mark_dirty(int slot); // count mode on when the bar shows its count
void progress_bar_destroy(int slot);    // keeps the value, destroys the bar's controls
void progress_bar_draw_extra(int slot, int x, int y, int w, int h);
void progress_bar_image(int slot, int w, int h, std::uint32_t *pixels);
void progress_bar_move(int slot, int dx, int dy);
int progress_close(); // 0 when it was not open
// Pumping: progress_clock_start turns it on; progress_advance_pump advances, pumps one message
// when 1000 ms have passed since the last pump, and returns 0 once the abort flag is set.
void progress_clock_start();
int progress_advance_pump(int slot, int n);

// The names later callers use.
void progress_set(int slot, int n); // = progress_advance
void progress_step(int slot);       // = progress_complete

const ProgressBar &progress_bar(int slot); // slot 0..4
// A bar's label text as shown ("" without a label).
const char *progress_bar_label(int slot);

// ---- What the work asked the window to show, for the callers' tests --------------------------------

struct ProgressBarState {
    int active; // the bar has its slider
    int maximum;
    int value; // the slider's value, or the kept one once destroyed
    int message;
    int show_count;
};
struct ProgressState {
    int open;
    int title_message;
    long opens; // windows opened since the start
    ProgressBarState bars[progress_bar_slots];
};
ProgressState progress_state();
void progress_state_reset(); // the window closed, the count and the slots cleared (tests)
