// The progress window (see progress.h). State: one static struct with the five bar slots, the
// flags of the bars that were live when the window closed for a reload, the open flag, the kept
// title and extra text, the title control and the pump clock; and the abort flag.
#include "app/progress.h"

#include <cstdarg>
#include <cstdio>

#include "app/commands.h"
#include "app/controls.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/msg.h"
#include "core/strings.h"
#include "core/utf8.h"
#include "platform/clock.h"
#include "preview/preview_window.h"

// Shows the progress of long work as labelled sliders in window 17 and carries the user's wish to
// stop back to that work. Callers open the window, set up slots, then advance them;
// progress_advance_pump also lets messages run, so that Escape can reach progress_key, and reports
// the abort flag. A slot counts as live while it has a slider, and its other fields outlast the
// slider, which is how progress_reopen rebuilds the bars after a reload. The abort flag is only
// ever raised here, so the work must clear it before it starts.
unsigned char progress_abort;
// A reference, not a copy: a write through either name is seen through both.
unsigned char &progress_stop_flag = progress_abort;

constexpr int progress_window_number = 17;
constexpr int progress_title_item = 0;
constexpr int progress_first_bar_item = 10;
constexpr int progress_first_label_item = 20;
constexpr std::int64_t pump_interval_ms = 1000;

static struct {
    ProgressBar bars[progress_bar_slots] = {};
    bool live_at_reload[progress_bar_slots] = {}; // rebuilt by the reopen
    int open = 0;
    int title_message = -1;
    char extra[256] = {};
    bool has_extra = false;
    Control *title = nullptr;
    bool pumping = false;
    std::int64_t last_pump = 0;
    long opens = 0;
} progress;

// ---- Texts --------------------------------------------------------------------------------------

// Prints into a 256-byte buffer; a cut never falls inside a UTF-8 sequence.
__attribute__((format(printf, 2, 3))) static void text_printf(char (&out)[256], const char *format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(out, sizeof out, format, args);
    va_end(args);
    // vsnprintf may stop in the middle of a multi-byte character at byte 255; ending the text at
    // the cut drops the partial character.
    out[utf8_cut(out, sizeof out - 1)] = '\0';
}

static void set_label(ProgressBar &bar, const char *text) {
    if (bar.label)
        ctl_set_item_text(bar.label, 0, text, CTL_NEVER);
}

// Callers make sure that the slider is live, the message is not negative and the maximum is above
// 0. The value is truncated, so 3.7 of 10 reads "(3/10)".
static void write_count(ProgressBar &bar) {
    char text[256];
    text_printf(text, "%s (%d/%d)", msg_text(bar.message), (int)ctl_get_x(bar.slider), bar.maximum);
    set_label(bar, text);
}

// The label as set up: empty without a message, the maximum with show count, else the message.
static void initial_label(const ProgressBar &bar, char (&text)[256]) {
    if (bar.message < 0)
        text[0] = '\0';
    else if (bar.show_count && bar.maximum > 0)
        text_printf(text, "%s (%d)", msg_text(bar.message), bar.maximum);
    else
        text_printf(text, "%s", msg_text(bar.message));
}

// ---- Slots --------------------------------------------------------------------------------------

// The pumps may run any callback, also one that closes the window: a bar is usable only while it
// still has its slider.
static ProgressBar *live_bar(int slot) {
    if (slot < 0 || slot >= progress_bar_slots || !progress.bars[slot].slider)
        return nullptr;
    return &progress.bars[slot];
}

// Forgets the control pointers without destroying the controls, so the bars must have been
// destroyed before. The message becomes -1 because 0 would count as a message number.
static void clear_slots() {
    for (int k = 0; k < progress_bar_slots; ++k) {
        progress.bars[k] = ProgressBar{};
        progress.bars[k].message = -1;
        progress.live_at_reload[k] = false;
    }
}

// A slot in range is returned even without a slider, so its kept value stays readable; a slot out
// of range gives an empty bar with message -1.
const ProgressBar &progress_bar(int slot) {
    static const ProgressBar none{nullptr, nullptr, 0, 0, -1, 0, 0, nullptr, 0};
    return slot >= 0 && slot < progress_bar_slots ? progress.bars[slot] : none;
}

const char *progress_bar_label(int slot) {
    const ProgressBar &bar = progress_bar(slot);
    ControlItem *item = bar.label ? ctl_item_by_index(bar.label, 0) : nullptr;
    return item ? item->text : "";
}

// ---- The window ---------------------------------------------------------------------------------

static int progress_key(WindowRecord *record, int key) {
    if (key_sequence_hook(key))
        return 1;
    // Escape counts only while the progress window itself is active; any other key is left
    // unhandled with 0. The flag alone is set: the window stays open until the work notices and
    // closes it.
    if (key == KEY_ESCAPE && record && record == win_active() &&
        record == itf_window_handle(progress_window_number)) {
        progress_abort = 1;
        return 1;
    }
    return 0;
}

// The close request of a reload: the bars that are live now come back with the window.
static void progress_close_for_reload(WindowRecord *) {
    bool live[progress_bar_slots];
    for (int k = 0; k < progress_bar_slots; ++k)
        live[k] = progress.bars[k].slider != nullptr;
    // Closing destroys the sliders, so the live flags are collected before it and stored after it.
    progress_close();
    for (int k = 0; k < progress_bar_slots; ++k)
        progress.live_at_reload[k] = live[k];
}

// Copies everything it needs first, because progress_open clears the slots and the live flags.
// Each bar that was live is then set up again and given its old value and count mode.
static void progress_reopen(int) {
    ProgressBar kept[progress_bar_slots];
    bool live[progress_bar_slots];
    for (int k = 0; k < progress_bar_slots; ++k) {
        kept[k] = progress.bars[k];
        live[k] = progress.live_at_reload[k];
    }
    char extra[256];
    // progress_open writes its extra text into progress.extra, so passing that same buffer would
    // make source and target overlap.
    str_copy_bounded(extra, progress.extra, sizeof extra);
    if (!progress_open(progress.title_message, progress.has_extra ? extra : nullptr))
        return;
    for (int k = 0; k < progress_bar_slots; ++k) {
        if (!live[k] || !progress_bar_init(k, kept[k].maximum, kept[k].message, kept[k].show_count))
            continue;
        ProgressBar &bar = progress.bars[k];
        if (kept[k].kept_value > 0)
            ctl_set_values(bar.slider, kept[k].kept_value, kept[k].kept_value, CTL_WHEN_CHANGED, CTL_NEVER);
        // progress_bar_init has reset the count mode, and its label shows only the maximum. The
        // count is written after the value is restored, so a bar at 4 of 10 comes back as
        // "(4/10)".
        bar.count_mode = kept[k].count_mode;
        if (bar.count_mode && bar.message >= 0 && bar.maximum > 0)
            write_count(bar);
    }
}

// A negative title message means no title at all, and the extra text is then not shown either.
static void build_title() {
    if (progress.title_message < 0)
        return;
    char text[256];
    if (progress.has_extra)
        text_printf(text, "%s %s", msg_text(progress.title_message), progress.extra);
    else
        text_printf(text, "%s", msg_text(progress.title_message));
    progress.title = itf_create_item_widget(progress_window_number, progress_title_item, CTL_LIST, text);
    ctl_set_text_over_image(progress.title, 1);
    ctl_show(progress.title, 1);
}

// A quit under the window: its Escape, which asks the work to stop.
static void progress_cancel() { progress_abort = 1; }

// The title and extra text are stored before the window opens, since build_title reads them and a
// reload needs them later. If the window cannot open, the open flag, the slots and the cancel
// handler stay untouched. A second open returns 1 and keeps the first title.
int progress_open(int title_message, const char *extra_text) {
    if (progress.open)
        return 1;
    progress.title_message = title_message;
    progress.has_extra = extra_text != nullptr;
    str_copy_bounded(progress.extra, extra_text ? extra_text : "", sizeof progress.extra);
    pump_message();
    if (!itf_window_open(progress_window_number, itf_window_draw_callback, progress_close_for_reload, nullptr,
                         nullptr, nullptr, itf_window_moved_callback, progress_reopen))
        return 0;
    itf_window_set_callback(progress_window_number, progress_key);
    // Controls erase to the window's background, which their pictures' key-colour edges show.
    ctl_set_default_colour(itf_window_colour(progress_window_number));
    clear_slots();
    build_title();
    progress.open = 1;
    progress.opens++;
    // Paired with modal_cancel_remove in progress_close; only a successful open pushes the
    // handler.
    modal_cancel_push(progress_cancel);
    win_raise(itf_window_handle(progress_window_number));
    pump_message();
    return 1;
}

int progress_window() { return progress.open; }

// Controls go before their window, with erasing switched off meanwhile and its former setting put
// back. The title message, extra text and kept values survive for a reopen. Pumping is turned off,
// so the next work must call progress_clock_start again.
int progress_close() {
    if (!progress.open)
        return 0;
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    ctl_set_default_colour(itf_window_colour(progress_window_number));
    if (progress.title)
        ctl_destroy(progress.title);
    for (int k = 0; k < progress_bar_slots; ++k)
        progress_bar_destroy(k);
    ctl_erase_enabled = erase;
    itf_window_close(progress_window_number);
    progress.open = 0;
    modal_cancel_remove(progress_cancel);
    progress.pumping = false;
    progress.last_pump = 0;
    return 1;
}

// ---- Bars ---------------------------------------------------------------------------------------

int progress_bar_init(int slot, int maximum, int message, int show_count) {
    if (!progress.open || slot < 0 || slot >= progress_bar_slots)
        return 0;
    progress_bar_destroy(slot); // a slot set up again gives its controls back first
    ProgressBar &bar = progress.bars[slot];
    bar = ProgressBar{};
    bar.maximum = maximum;
    bar.message = message;
    bar.show_count = show_count;
    bar.slider = itf_create_item_slider(progress_window_number, progress_first_bar_item + slot);
    // A maximum of 0 or less would leave the slider without a range, so it gets 0 to 1;
    // bar.maximum keeps the number as given, which also keeps the count out of the label.
    ctl_set_x(bar.slider, 0, maximum > 0 ? maximum : 1, 0, CTL_NEVER);
    ctl_set_y(bar.slider, 0, maximum > 0 ? maximum : 1, 0, CTL_NEVER);
    ctl_show(bar.slider, 1);
    char text[256];
    initial_label(bar, text);
    bar.label =
        itf_create_item_widget(progress_window_number, progress_first_label_item + slot, CTL_LIST, text);
    ctl_show(bar.label, 1);
    return 1;
}

// Adds n to the slider and rewrites the label only in count mode, so a plain bar costs no text
// update on each step.
void progress_advance(int slot, int n) {
    ProgressBar *bar = live_bar(slot);
    if (!bar)
        return;
    ctl_values_add(bar->slider, n);
    if (bar->count_mode && bar->message >= 0 && bar->maximum > 0)
        write_count(*bar);
}

void progress_complete(int slot) {
    ProgressBar *bar = live_bar(slot);
    if (!bar)
        return;
    ctl_values_to_max(bar->slider);
    if (bar->count_mode && bar->message >= 0 && bar->maximum > 0)
        write_count(*bar);
}

void progress_set_max(int slot, int maximum) {
    ProgressBar *bar = live_bar(slot);
    if (!bar)
        return;
    // Only the range changes here, not the count mode: a counting bar at 3 whose maximum goes from
    // 10 to 20 reads "(3/20)", while one not yet counting reads "(20)".
    ctl_set_x_range(bar->slider, 0, maximum, CTL_NEVER);
    ctl_set_y_range(bar->slider, 0, maximum, CTL_NEVER);
    bar->maximum = maximum;
    if (bar->message < 0 || maximum < 1)
        return;
    char text[256];
    if (bar->count_mode)
        write_count(*bar);
    else {
        initial_label(*bar, text);
        set_label(*bar, text);
    }
}

// Despite the name nothing is redrawn: the label changes from "(10)" to a form like "(3/10)" at
// the next advance. A bar set up without show_count is left alone.
void progress_bar_mark_dirty(int slot) {
    if (ProgressBar *bar = live_bar(slot))
        if (bar->show_count)
            bar->count_mode = 1;
}

void progress_bar_destroy(int slot) {
    ProgressBar *bar = live_bar(slot);
    if (!bar)
        return;
    // The value must be read before the slider is destroyed; progress_reopen and progress_state
    // use it afterwards.
    bar->kept_value = ctl_get_x(bar->slider);
    ctl_destroy(bar->slider);
    if (bar->label)
        ctl_destroy(bar->label);
    if (bar->extra)
        ctl_destroy(bar->extra);
}

// A bar gets at most one box; a further call while it exists does nothing. The box is a disabled
// check button, so it only displays, and it takes over the title's fill and frame colours when the
// title has a frame.
void progress_bar_draw_extra(int slot, int x, int y, int w, int h) {
    ProgressBar *bar = live_bar(slot);
    if (!bar || bar->extra)
        return;
    bar->extra = ctl_create(CTL_CHECK_BUTTON, bar->slider->window, x, y, w, h);
    if (!bar->extra)
        return;
    if (progress.title && progress.title->has_frame) {
        ctl_set_colour(bar->extra, progress.title->fill);
        const tes_color *f = progress.title->frame;
        ctl_set_colours(bar->extra, f[0], f[1], f[2], f[3], f[4], f[5]);
    }
    ctl_enable(bar->extra, 0);
    ctl_show(bar->extra, 1);
}

// Has no effect until progress_bar_draw_extra has created the box.
void progress_bar_image(int slot, int w, int h, std::uint32_t *pixels) {
    if (ProgressBar *bar = live_bar(slot))
        if (bar->extra)
            ctl_set_image(bar->extra, pixels, w, h, CTL_IMAGE_TRACK);
}

void progress_bar_move(int slot, int dx, int dy) {
    ProgressBar *bar = live_bar(slot);
    if (!bar)
        return;
    if (bar->label)
        ctl_move_by(bar->label, dx, dy);
    ctl_move_by(bar->slider, dx, dy);
}

// ---- Pumping ------------------------------------------------------------------------------------

void progress_clock_start() {
    progress.pumping = true;
    // Starting from the present time puts the first pump at least 1000 ms after this call.
    progress.last_pump = plat_clock_ms();
}

// The flag is tested after the pump, so an Escape handled in this very call already returns 0.
// With the last pump at 5000, a call at 5999 does not pump and one at 6000 does. A slot that is
// not live still pumps and reports the flag.
int progress_advance_pump(int slot, int n) {
    progress_advance(slot, n);
    if (progress.pumping) {
        std::int64_t now = plat_clock_ms();
        if (now - progress.last_pump >= pump_interval_ms) {
            pump_message();
            progress.last_pump = now;
        }
    }
    return progress_abort ? 0 : 1;
}

// Adds n rather than assigning it: two calls with 5 bring a bar with maximum 20 to 10.
void progress_set(int slot, int n) { progress_advance(slot, n); }
void progress_step(int slot) { progress_complete(slot); }

// ---- Records ------------------------------------------------------------------------------------

ProgressState progress_state() {
    ProgressState s{};
    s.open = progress.open;
    s.title_message = progress.title_message;
    s.opens = progress.opens;
    for (int k = 0; k < progress_bar_slots; ++k) {
        const ProgressBar &bar = progress.bars[k];
        s.bars[k].active = bar.slider != nullptr;
        s.bars[k].maximum = bar.maximum;
        s.bars[k].value = (int)(bar.slider ? ctl_get_x(bar.slider) : bar.kept_value);
        s.bars[k].message = bar.message;
        s.bars[k].show_count = bar.show_count;
    }
    return s;
}

void progress_state_reset() {
    // The close must come first, because clear_slots would otherwise drop the pointers to controls
    // that still exist. The abort flag is not touched.
    progress_close();
    clear_slots();
    progress.opens = 0;
    progress.title_message = -1;
}
