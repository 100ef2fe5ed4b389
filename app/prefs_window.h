// The preferences window (panel 10, interface window 19): the preview size, the preview's
// reflection and refraction depths, the precision of curved primitives, the interface language,
// the display unit and its precision, and the user folder. Language, unit, precision and user
// folder take effect when chosen; OK applies the rest and saves the preferences. While the panel
// is open the preview window shows the proposed preview size. The module also sizes the preview
// from the current render settings. State (prefs_window.cpp): the open panel's working values,
// its one-step undo copy and its controls. Called by the panel dispatch, the preview window's
// drawing and every module that changes a render size.
#pragma once

void prefs_window_open();
// Destroys the panel's controls, closes window 19 and sets the current panel to 0; also the
// window's close-for-reload callback. Nothing happens while the panel is closed.
void prefs_window_close();
void prefs_window_snapshot(
    int field); // 1 slider, 2 refraction, 3 reflection, 4 language, 5 toggles, 6 unit; -1 any
void prefs_window_undo();
// Draws the proposed preview size again on the preview window.
void prefs_refresh_preview_size();
// True while the panel shows a proposed size on the preview window.
bool prefs_window_shows_size();
bool prefs_window_is_open();

// Fits the image size of the current render settings into the preview box; with reopen the
// preview window is created again at a position kept inside the frame and drawn; with restart as
// well the preview restarts.
void preview_size_from_mode(int reopen, int restart);
// The same with an explicit image size.
void preview_resize(int reopen, int restart, int width, int height);
