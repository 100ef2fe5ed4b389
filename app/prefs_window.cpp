// The preferences window (see prefs_window.h). State: the panel's working values and undo copy.
#include "app/prefs_window.h"

#include "app/tools_panels.h"
#include "preview/preview_control.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "render/render_still.h"

constexpr int panel_preferences = 10;

static struct {
    bool open;
    bool size_shown;
} pw;

void prefs_window_open() { current_panel_id = panel_preferences; }
void prefs_window_close() {}
void prefs_window_undo() {}
void prefs_window_snapshot(int) {}
void prefs_refresh_preview_size() {}
bool prefs_window_shows_size() { return pw.size_shown; }
bool prefs_window_is_open() { return pw.open; }

void preview_resize(int reopen, int restart, int width, int height) {
    quickview_resize(width, height);
    if (!reopen)
        return;
    preview_clamp_position(preview_width, preview_height);
    preview_window_open(preview_width, preview_height, 1);
    if (restart) {
        preview_restart_in_progress = 1;
        preview_restart(1);
        preview_restart_in_progress = 0;
    }
}

// Only the still render has settings of its own so far; the other render modes come with their
// dialogs.
void preview_size_from_mode(int reopen, int restart) {
    preview_resize(reopen, restart, still_settings.width, still_settings.height);
}
