// The background dialog (panel 5). Least real so far: loading its controls from the settings only
// counts the call, since the dialog has no controls yet. Called by the shell's services.
#pragma once

void backdrop_dialog_load();
extern long backdrop_dialog_load_calls;
