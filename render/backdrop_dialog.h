// The background dialog (panel 5). Least real so far: loading its controls from the settings only
// counts the call, since the dialog has no controls yet. Called by the shell's services.
#pragma once

void backdrop_dialog_load();
extern long backdrop_dialog_load_calls;

// The panel's open, close, undo and snapshot. Least real so far: opening only makes panel 5
// current; the dialog keeps no copy, so it never reports a change and the rest does nothing.
void backdrop_dialog_show();
void backdrop_dialog_close();
void backdrop_snapshot();
int backdrop_changed(); // 1 when the background differs from the snapshot
void backdrop_restore();
