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
#include "editors/shadow_maps.h"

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
// Starts an undoable edit of the current light: the same kind >= 0 again does nothing; otherwise
// the light (detached), the sun settings and the ambient level are saved and command 20 follows
// (enabled for kinds >= 0). Kinds: 6 fade distances, 8 cone angle, 11 position and target, -1 ends.
void light_begin_undoable_edit(int kind);
const LightRecord &light_undo_copy();
int light_edit_kind();

// The setters of the current light (nothing without one). The point setters' axis 0 is x, 1 z
// and 2 y. Each ends in the light-changed steps: direction, map (rebuilt when maps are on and the
// light is in map mode), changed (a light that is on: its bounce points, then the preview's
// material pixels), marker and handle.
void light_set_position_axis(int axis, double value);
void light_set_target_axis(int axis, double value);
void light_set_half_angle(double degrees);
void light_set_edge_softness(double value);
void light_set_shadow_bias(double value);
// Negative or unchanged values do nothing. A start above the end (or an end below the start) is
// mended by a one-shot timer of half a second, at once when no timer slot is free.
void light_set_fade_start(double value);
void light_set_fade_end(double value);
int light_fade_timer_slot(); // -1 when no catch-up is pending
// ambient_colour := level x 63.75 (+ 195 when bright, at most 255) in all three components.
void ambient_set_level(double level, int bright);
double light_palette_ambient_value();

// The light gizmo: the plan view of interface window 4 with the view camera (type 8) and one
// handle a light; command 73 shows and hides it and carries its check mark.
extern PlanView *light_gizmo_view;   // null when hidden
extern int light_handle_ids[];      // the handle id of each light in the gizmo view
int light_gizmo_is_shown();
void light_gizmo_show();
void light_gizmo_hide();
// Adds the handle of light index to the gizmo view (nothing without a view).
void light_add_handle(int index, int redraw);

