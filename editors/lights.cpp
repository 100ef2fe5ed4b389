// The lights (see lights.h). State: the gizmo flag and the shadow-map counts; the shadow maps
// are built in shadow_maps.cpp.
#include "editors/lights.h"

#include "app/tools_panels.h"

constexpr int panel_lights = 6;

ShadowMapCounts shadow_map_counts;
static int gizmo_shown;

void lights_window_open() { current_panel_id = panel_lights; }
void lights_window_close() {}
void lights_undo() {}
void light_begin_undoable_edit(int) {}

int light_gizmo_is_shown() { return gizmo_shown; }
void light_gizmo_show() { gizmo_shown = 1; }
void light_gizmo_hide() { gizmo_shown = 0; }
