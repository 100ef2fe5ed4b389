// The status window (see status.h). State: the memory indicator's mode, the open flag, the record
// of the texts shown and the status line's current text with its counts. No status window is
// drawn yet; the mode and the texts are kept for when it is.
#include "app/status.h"

#include "core/msg.h"
#include "core/strings.h"
#include "platform/message_box.h"

static int status_memory_mode;
static int status_open;
static StatusLine status_current;
StatusShown status_shown;

void status_set_mode(int mode) { status_memory_mode = mode; }
int status_mode() { return status_memory_mode; }

long status_memory_shows = 0;
void status_show_memory() { status_memory_shows++; }

void status_show_text(const char *text, int error) {
    str_copy_bounded(status_current.text, text ? text : "", sizeof status_current.text);
    status_current.error = error != 0;
    status_current.shows++;
    if (error)
        status_current.error_shows++;
}

void status_show_pending(int error, int beep, int temporary) {
    status_shown.count++;
    str_copy_bounded(status_shown.text, msg_buffer, sizeof status_shown.text);
    status_shown.error = error;
    status_shown.beep = beep;
    status_shown.temporary = temporary;
    status_show_text(msg_buffer, error);
    status_current.temporary = temporary != 0;
    if (beep)
        plat_beep();
}

void status_error_msg(int n) {
    msg_format_b2(n);
    status_show_pending(1, 1, 1);
}

void status_window_open() { status_open = 1; }
void status_window_close(WindowRecord *) { status_open = 0; }
int status_window_is_open() { return status_open; }

const StatusLine &status_line() { return status_current; }

void status_line_reset() { status_current = StatusLine{}; }

void status_clear() { status_show_text(nullptr, 0); }
