// The preferences window (see prefs_window.h). No state.
#include "app/prefs_window.h"

#include "app/tools_panels.h"

constexpr int panel_preferences = 10;

void prefs_window_open() { current_panel_id = panel_preferences; }
void prefs_window_close() {}
void prefs_window_undo() {}
void prefs_window_snapshot(int) {}

void preview_size_from_mode(int /*reopen*/, int /*restart*/) {}
