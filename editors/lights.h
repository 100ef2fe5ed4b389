// The lights: the light table and the lights window (panel 6), the light gizmo and the shadow
// maps. Least real so far: the table is empty (count 0) and the window has no controls, so
// opening it only makes panel 6 current; the gizmo is the plan view of window 4 whose handle
// callbacks make a light current and move it; the shadow maps are drawn
// by a plain depth-buffer rasteriser of the opaque faces, and their builds and frees are
// counted. State (lights.cpp): the gizmo view, its handle ids and the counts. Called by the command dispatcher
// (commands 32, 44, 62, 73) and the panel dispatch.
#pragma once

#include "editors/bounce.h" // lights_build_all_bounce_points, light_free_samples
#include "editors/light_table.h" // light_count

struct PlanView;

// The current light of the lights window: -1 and null when none.
extern int current_light_index;
extern LightRecord *current_light;
void light_clear_current();
// Makes light index current (an index outside the table clears the current light).
void light_select_current(int index);
double light_fade_none();
// direction := the unit vector of position - target; for a spot with a positive range the
// squared target distance too.
void light_update_direction(LightRecord *light);
// The first light of kind 3, -1 when none.
int sun_index();
// Makes sure the sun exists: appended when missing (the last slot written over in a full table),
// named by message 470; with reset the sun settings and the place get their defaults. Least real
// for the rest: the sun computation comes with the sun issue.
void sun_add(int reset);
// When the table holds exactly the sun, appends the default light in slot 1 (message 240 with 1,
// at the view camera).
void light_add_default();
inline void sun_make_default() { light_add_default(); }


void lights_window_open();
void lights_window_close();
void lights_undo();
void light_begin_undoable_edit(int light);

// The light gizmo: the plan view of interface window 4 with the view camera (type 8) and one
// handle a light; command 73 shows and hides it and carries its check mark.
extern PlanView *light_gizmo_view;   // null when hidden
extern int light_handle_ids[];      // the handle id of each light in the gizmo view
int light_gizmo_is_shown();
void light_gizmo_show();
void light_gizmo_hide();
// Adds the handle of light index to the gizmo view (nothing without a view).
void light_add_handle(int index, int redraw);

// Shadow maps (shadow_maps.cpp). Every light with shadow_mode 2 gets its map rebuilt, in table
// order, with its own size mode and bias.
void light_build_all_shadow_maps();
// Frees the grids of every light that owns them.
void light_free_shadow_maps();
// Frees and reallocates the light's grids for the size mode and draws the scene from its position
// toward its target with a field of view of half_angle x 2.1 degrees.
void light_build_shadow_map(LightRecord *light, int size_mode, double bias);
// Draws the opaque faces (materials without 0x80 and 0x100) seen from eye toward target into the
// grids: reciprocal depth and FaceIndex of the nearest face per cell, sampled at cell centres. The
// colours stay as they are. frame_out receives the three rows of the perspective frame (aspect
// width / height) and (0, 0, 0, 1). A height above 1024 draws nothing.
void shadow_map_rasterise(const double *eye, const double *target, double fov_degrees, double roll_degrees,
                          int width, int height, double (*frame_out)[4], float *depths, std::int32_t *faces,
                          std::int32_t *colours);
struct ShadowMapCounts {
    long builds, frees;
};
extern ShadowMapCounts shadow_map_counts;
