// The status window (see status.h). State: the memory indicator's mode and the status line's
// current text with its counts. No status window is drawn yet; the mode and the text are kept
// for when it is.
#include "app/status.h"

#include "app/draw.h"
#include "core/msg.h"
#include "core/strings.h"

static int status_memory_mode;
static StatusLine status_current;

void status_set_mode(int mode) { status_memory_mode = mode; }
int status_mode() { return status_memory_mode; }

void status_show_text(const char *text, int error) {
    str_copy_bounded(status_current.text, text ? text : "", sizeof status_current.text);
    status_current.error = error != 0;
    status_current.shows++;
    if (error)
        status_current.error_shows++;
}

void status_show_pending(int error_colours, int beep, int temporary) {
    status_show_text(msg_buffer, error_colours);
    status_current.temporary = temporary != 0;
    if (beep)
        ui_beep();
}

const StatusLine &status_line() { return status_current; }

void status_line_reset() { status_current = StatusLine{}; }
