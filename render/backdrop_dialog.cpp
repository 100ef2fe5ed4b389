// The background dialog (see backdrop_dialog.h). State: the call count.
#include "render/backdrop_dialog.h"

#include "app/tools_panels.h"

long backdrop_dialog_load_calls = 0;

void backdrop_dialog_load() { backdrop_dialog_load_calls++; }

constexpr int panel_background = 5;

void backdrop_dialog_show() { current_panel_id = panel_background; }
void backdrop_dialog_close() {}
void backdrop_snapshot() {}
int backdrop_changed() { return 0; }
void backdrop_restore() {}
