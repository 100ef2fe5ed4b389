// The lights: the light table and the lights window (panel 6), the light gizmo and the shadow
// maps. Least real so far: the table is empty (count 0) and the window has no controls, so
// opening it only makes panel 6 current; the gizmo is a shown flag; the shadow-map operations
// only count their calls. State (lights.cpp): the count, the gizmo flag and the counts. Called by
// the command dispatcher (commands 32, 44, 62, 73) and the panel dispatch.
#pragma once

#include "editors/light_table.h" // light_count

// Stores the unit vector of position - target (kept when the two coincide); for a spot with a
// positive range also the squared distance.
void light_update_direction(LightRecord *light);
int sun_index(); // the light of kind 3, -1 when none
// Makes sure the sun light exists: appended, named by text 470, when none is found (the last
// slot reused when the table is full). Least real: the place, date and sky come with the sun's
// module; reset is taken but changes nothing yet, and the sun keeps a fixed high direction.
void sun_add(int reset);

void lights_window_open();
void lights_window_close();
void lights_undo();
void light_begin_undoable_edit(int light);

int light_gizmo_is_shown();
void light_gizmo_show();
void light_gizmo_hide();

void light_build_all_shadow_maps();
void light_free_shadow_maps();
struct ShadowMapCounts {
    long builds, frees;
};
extern ShadowMapCounts shadow_map_counts;
