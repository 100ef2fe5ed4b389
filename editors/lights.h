// The lights: the current light and its setters, the sun's entry in the light table, the
// one-level undo of a light edit, the light gizmo (the plan view of window 4, whose handle
// callbacks make a light current and move it) and the shadow-map counts. The lights window itself
// is lights_window.h, its sun tab sun_tab.h and the palette light_palette.h. The shadow maps are
// drawn by a plain depth-buffer rasteriser of the opaque faces. The ambient level runs -63..255:
// the palette's ambient slider at -1 stores -63 in each component, and every consumer (the
// preview's shading, the renderer, the quick view) keeps its channels in 0..255 all the same.
// State (lights.cpp): the current light, the undo state, the gizmo view and its handle ids.
// Called by the lights window, the document load paths and the command dispatcher.
#pragma once

#include "editors/bounce.h" // lights_build_all_bounce_points, light_free_samples
#include "editors/light_table.h" // light_count
#include "editors/shadow_maps.h"
#include "animation/sun.h"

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
// 1 when the sun exists and is on.
int sun_is_on();
// Makes sure the sun exists and is computed: appended when missing (in a full table the last
// slot is cleared, its arrays freed, and written over), named by message 470, city index 0; with
// reset the sun-study range, the sun settings and the place get their defaults. Then the place
// is looked up in the city list, the sun computed and the sun factors recomputed.
void sun_add(int reset);
// Moves the sun to the last slot of the table (nothing when it is there or missing).
void sun_move_last();
// The sun's gizmo handle moved to its direction, the north angle as its target's first coordinate.
void light_move_sun_handle();
// The number of texts of a catalogue text list (block k), up to its end mark.
int lights_count_text_list(int block);
// When the table holds exactly the sun, appends the default light in slot 1 (message 240 with 1,
// at the view camera).
void light_add_default();
inline void sun_make_default() { light_add_default(); }

// Starts an undoable edit of the current light: the same kind >= 0 again does nothing; otherwise
// the light (detached), the sun settings and the ambient level are saved and command 20 follows
// (enabled for kinds >= 0). Kinds: 6 fade distances, 8 cone angle, 11 position and target, -1 ends.
void light_begin_undoable_edit(int kind);
const LightRecord &light_undo_copy();
int light_edit_kind();

// The undo state of the lights window: the saved record, the sun's settings with the word kept
// after them and the city index, the ambient level, the edit kind and the indices of a deleted
// or added light.
struct LightUndoState {
    SunSettings sun;
    int sun_word;
    int city_index;
    int ambient;
    int edit_kind;
    int reinsert_index, added_index;
    int available;
};
LightUndoState &light_undo_state();
LightRecord &light_undo_record_slot(); // never owns arrays
// No undo: kind -1, nothing available, command 20 disabled.
void light_clear_undo();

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
// The changed step's calls, numbered in the order they are made: each bounce rebuild and each
// preview invalidation takes the next number, kept as the last of its kind (0 for none yet).
struct LightChangedCounts {
    long calls;
    long bounce_rebuilds, invalidations;
    long last_bounce_rebuild, last_invalidation;
};
extern LightChangedCounts light_changed_counts;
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
// Every light's handle made again (after a shift of the table); one light's handle made again
// (its kind changed); one light's handle shown or hidden. Nothing without a view.
void light_rebuild_handles();
void light_replace_handle(int index);
void light_show_handle(int index, int on);

