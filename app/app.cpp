// Application entry, run and shutdown (see app.h). State: the re-entry guard of the memory alert.
#include "app/app.h"

#include <cstdlib>
#include <exception>

#include "app/controls.h"
#include "app/status.h"
#include "core/errors.h"
#include "core/fastmath.h"
#include "core/memory.h"
#include "core/msg.h"
#include "core/pages.h"
#include "preview/preview_window.h"

static struct {
    bool alert_in_progress;
} app;

void app_quit() {
    swapper_destroy();
    std::exit(0);
}

void app_modules_init() {
    ctl_library_init();
    rsqrt_table_init();
    trig_tables_init();
    swapper_create(app_memory_alert);
}

void app_start() {
    noise_init();
    preview_draw_reset();
}

void app_release_memory() { ctl_scratch_free(); }

int app_memory_alert(int kind) {
    if (app.alert_in_progress) app_quit();
    app.alert_in_progress = true;
    int message = -1;
    switch (kind) {
    case 1:
    case 4: message = 32; break;
    case 2: message = 31; break;
    case 3:
    case 6: message = 30; break;
    case 5: status_set_mode(1); break;
    case 7: status_set_mode(2); break;
    case 8: status_set_mode(0); break;
    default: break;
    }
    if (message >= 0) {
        bool fatal = mem_fail_fatal == 1;
        if (fatal) app_release_memory();
        msg_format_error(message);
        error_show(0);
        // There is no open document to save yet.
        if (fatal) app_quit();
    }
    app.alert_in_progress = false;
    return 0;
}

void throw_std_exception() { throw std::exception(); }
