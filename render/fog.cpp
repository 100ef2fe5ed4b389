// Fog (see fog.h). No state yet.
#include "render/fog.h"

#include "app/tools_panels.h"

constexpr int panel_fog = 8;

void fog_panel_open() { current_panel_id = panel_fog; }
void fog_panel_close() {}
void fog_compare_toggle() {}
void fog_save_copy() {}
