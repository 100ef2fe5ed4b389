// The preferences window (panel 10). Least real so far: the window has no controls, so opening
// only makes panel 10 current; its close, undo and snapshot do nothing. No state. Called by the
// tool and panel dispatch.
#pragma once

void prefs_window_open();
void prefs_window_close();
void prefs_window_undo();
void prefs_window_snapshot(int field);

// Fits the preview to the image size of the current render settings. Least real: the preview
// keeps its size, so there is nothing to fit yet.
void preview_size_from_mode(int reopen, int restart);
