// The render queue window (see batch_window.h). State: the open flag.
#include "jobs/batch_window.h"

#include "app/tools_panels.h"

constexpr int panel_render_queue = 61;

static int open;

void batch_window_open() {
    open = 1;
    current_panel_id = panel_render_queue;
}
void batch_window_close() { open = 0; }
int batch_window_is_open() { return open; }
