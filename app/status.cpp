// The status window (see status.h). State: the memory indicator's mode, the open flag and the
// record of the texts shown.
#include "app/status.h"

#include "core/msg.h"
#include "core/strings.h"
#include "platform/message_box.h"

static int status_memory_mode;
static int status_open;
StatusShown status_shown;

void status_set_mode(int mode) { status_memory_mode = mode; }
int status_mode() { return status_memory_mode; }

void status_show_pending(int error, int beep, int temporary) {
    status_shown.count++;
    str_copy_bounded(status_shown.text, msg_buffer, sizeof status_shown.text);
    status_shown.error = error;
    status_shown.beep = beep;
    status_shown.temporary = temporary;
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
