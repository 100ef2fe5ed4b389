// The status window (see status.h). State: one static struct with the window record, the text and
// memory controls, the memory mode, the current text and the text to restore, the restore and
// memory timer slots and the colours; and the record of what was shown.
#include "app/status.h"

#include <charconv>
#include <cstring>

#include "app/app_version.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/window_table.h"
#include "core/msg.h"
#include "core/strings.h"
#include "preview/preview_window.h"

// Runs the floating status strip: it shows one line of text and a figure for available memory, and
// keeps the text even while no window exists. Messages go through the shared message buffer into
// status_show_pending, which displays them with status_show_text and, for a temporary one, starts
// a timer whose callback brings the earlier text back. Opening builds two controls, fills them
// from the kept state and starts the memory timer; closing stops the timers before it destroys the
// controls. The window record, texts, slots and colours share one static struct, used by display
// and timer code alike.
constexpr int status_window_number = 8;
constexpr int status_text_item = 10;
constexpr int status_memory_item = 20;
constexpr int status_command = 71;
constexpr int memory_period_tenths = 60; // 6 s
constexpr int restore_delay_tenths = 40; // 4 s

struct StatusColours {
    tes_color text, back, error_text, error_back;
    tes_color memory[3][2]; // text and background in memory modes 0, 1 and 2
};

static struct {
    WindowRecord *record = nullptr;
    Control *text = nullptr;
    Control *memory = nullptr;
    int mode = 0;
    char current[256] = {};
    // Empty means that no text waits to come back; status_show_pending then saves the current one
    // here.
    char restore[256] = {};
    // While this holds a slot, one busy level is held too, so both are given up together.
    int restore_slot = -1;
    int memory_slot = -1;
    StatusColours colours{};
} status;

StatusShown status_shown;
static StatusLine status_record;

// ---- Colours ------------------------------------------------------------------------------------

static void read_colours() {
    StatusColours &c = status.colours;
    tes_color unused;
    // The text item has only a normal and an error pair, so the third pair is read into a
    // throwaway variable.
    itf_item_colours(status_window_number, status_text_item, &c.text, &c.back, &c.error_text, &c.error_back,
                     &unused, &unused);
    itf_item_colours(status_window_number, status_memory_item, &c.memory[0][0], &c.memory[0][1],
                     &c.memory[1][0], &c.memory[1][1], &c.memory[2][0], &c.memory[2][1]);
}

// The same pair is passed three times, so the cell looks the same whichever of them the control
// draws with.
static void colour_cell(Control *control, const tes_color &text, const tes_color &back) {
    if (control)
        ctl_set_item_colours(control, 0, text, back, text, back, text, back);
}

static void colour_memory() {
    // The mode is stored unchecked, so a value outside 0 to 2 is coloured as mode 0 instead of
    // indexing past the table.
    int m = status.mode >= 0 && status.mode <= 2 ? status.mode : 0;
    colour_cell(status.memory, status.colours.memory[m][0], status.colours.memory[m][1]);
}

// ---- Opening and closing ------------------------------------------------------------------------

static void status_reopen(int) { status_window_open(); }
static int status_key(WindowRecord *, int key) { return key_sequence_hook(key); }

void status_memory_text(long long bytes, char *out, int size) {
    if (size <= 0)
        return;
    // The shift drops the fraction before the conversion: 1,600,000 bytes give 1 and so "1.0",
    // while 536,870,912 give "512.0".
    double megabytes = (double)(bytes >> 20);
    // to_chars writes no terminator, so one byte is held back for it. "512.0" needs a size of 6;
    // with 5 the conversion fails and the text becomes empty.
    auto result = std::to_chars(out, out + size - 1, megabytes, std::chars_format::fixed, 1);
    *(result.ec == std::errc() ? result.ptr : out) = '\0';
}

void status_show_memory() {
    if (!status.record || !status.memory)
        return;
    long long bytes = mem_available_physical();
    // A reading of zero leaves the previous figure standing.
    if (bytes == 0)
        return;
    char text[32];
    status_memory_text(bytes, text, sizeof text);
    ctl_set_item_text(status.memory, 0, text, CTL_NEVER);
}

void status_window_open() {
    if (status.record)
        return;
    if (!itf_window_open(status_window_number, itf_window_draw_callback, status_window_close,
                         status_window_close, nullptr, nullptr, itf_window_moved_callback, status_reopen))
        return;
    status.record = itf_window_handle(status_window_number);
    itf_window_set_callback(status_window_number, status_key);
    // The colours must be known before status_show_text and colour_memory below, which paint from
    // them.
    read_colours();
    status.text = itf_create_item_widget(status_window_number, status_text_item, CTL_LABEL, "");
    ctl_show(status.text, 1);
    char current[256];
    str_copy_bounded(current, status.current, sizeof current);
    status_show_text(current, 0);
    status.memory = itf_create_item_widget(status_window_number, status_memory_item, CTL_LABEL, "");
    colour_memory();
    ctl_show(status.memory, 1);
    status.memory_slot = timer_start(callback_plain(status_show_memory), memory_period_tenths, 0);
    // The timer first fires after 6 seconds, so the first figure is written here.
    status_show_memory();
    menu_check(status_command, 1);
}

void status_window_open_if_enabled() {
    if (itf_window_was_open(status_window_number, 1))
        status_window_open();
}

// Stops the restore timer when it runs. The temporary message that started it entered the busy
// state, so that is left here: every enter has its one leave.
static void stop_restore_timer() {
    if (status.restore_slot < 0)
        return;
    timer_stop(status.restore_slot);
    status.restore_slot = -1;
    busy_end();
}

void status_window_close(WindowRecord *record) {
    // Null closes whatever is open. A second call finds no record and returns, so timers and
    // controls are not released twice.
    if (!status.record || (record && record != status.record))
        return;
    // timer_stop does not know who owns a slot: forget both numbers once stopped.
    if (status.memory_slot >= 0)
        timer_stop(status.memory_slot);
    status.memory_slot = -1;
    // A pending temporary message also holds a busy level, which is left here.
    stop_restore_timer();
    ctl_destroy(status.text);
    ctl_destroy(status.memory);
    itf_window_close(status_window_number);
    status.record = nullptr;
    menu_check(status_command, 0);
}

int status_window_is_open() { return status.text != nullptr; }

// ---- Texts --------------------------------------------------------------------------------------

void status_show_text(const char *text, int error) {
    if (!text || !*text)
        text = version_text();
    char shown[256];
    str_copy_bounded(shown, text, sizeof shown);
    if (status.record && status.text) {
        win_bring_to_top(status.record);
        const StatusColours &c = status.colours;
        colour_cell(status.text, error ? c.error_text : c.text, error ? c.error_back : c.back);
        ctl_set_item_text(status.text, 0, shown, CTL_NEVER);
    }
    str_copy_bounded(status.current, shown, sizeof status.current);
    str_copy_bounded(status_record.text, shown, sizeof status_record.text);
    status_record.error = error != 0;
    status_record.shows++;
    if (error)
        status_record.error_shows++;
}

// The one-shot restore timer: its slot is already free when it runs, so the kept number goes
// first, before anything may start a timer again.
static void status_restore() {
    status.restore_slot = -1;
    char text[256];
    str_copy_bounded(text, status.restore, sizeof text);
    // Emptied so that the next pending message saves the then current text, not this old one.
    status.restore[0] = '\0';
    status_show_text(text, 0);
    busy_end();
}

void status_show_pending(int error, int beep, int temporary) {
    stop_restore_timer();
    // A waiting text is kept through a run of temporary messages: with "A" shown, "B" saves "A";
    // if "C" follows within 4 seconds, "A" stays saved and returns after "C".
    if (!status.restore[0])
        str_copy_bounded(status.restore, status.current, sizeof status.restore);
    char message[256];
    // Copied first, so that the calls below may reuse the shared buffer without changing this
    // message.
    str_copy_bounded(message, msg_buffer, sizeof message);
    status_show_text(message, error);
    if (beep)
        ui_beep();
    if (temporary) {
        // Without a window nothing would come back into view: the texts are only kept.
        if (status.record) {
            status.restore_slot = timer_start(callback_plain(status_restore), restore_delay_tenths, 1);
            // Entered only when a timer really started, because its callback or stop_restore_timer
            // makes the matching busy_end.
            if (status.restore_slot >= 0)
                busy_begin();
        }
    } else if (status.restore[0]) {
        // A lasting message replaces the text to return to, so a later temporary one gives way to
        // it.
        str_copy_bounded(status.restore, message, sizeof status.restore);
    }
    status_shown.count++;
    str_copy_bounded(status_shown.text, message, sizeof status_shown.text);
    status_shown.error = error;
    status_shown.beep = beep;
    status_shown.temporary = temporary;
    status_record.temporary = temporary != 0;
}

void status_error_msg(int n) {
    msg_format_b2(n);
    status_show_pending(1, 1, 1);
}

void status_info_msg(int n) {
    msg_format_hint(n);
    status_show_pending(0, 0, 0);
}

void status_clear() {
    // A restore timer still running then finds an empty text, which status_show_text turns into
    // the version text.
    status.restore[0] = '\0';
    status_show_text(nullptr, 0);
}

// Only the kept texts are emptied, and the control is not redrawn. If the window opens next, the
// empty text shows as the version text.
void status_reset() {
    status.current[0] = '\0';
    status.restore[0] = '\0';
}

// ---- Memory -------------------------------------------------------------------------------------

void status_set_mode(int mode) {
    if (mode == status.mode)
        return;
    status.mode = mode;
    colour_memory();
    // Modes 1 and 2 refresh the figure at once; mode 0 leaves it to the next timer tick.
    if (mode == 1 || mode == 2)
        status_show_memory();
}

int status_mode() { return status.mode; }

// ---- Records ------------------------------------------------------------------------------------

const StatusLine &status_line() { return status_record; }
void status_line_reset() { status_record = StatusLine{}; }
const char *status_restore_text() { return status.restore; }
int status_restore_timer() { return status.restore_slot; }
int status_memory_timer() { return status.memory_slot; }
