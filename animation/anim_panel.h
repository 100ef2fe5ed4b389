// The animation panel: interface window 52 beside the preview while the animation mode is on.
// It edits the timing of the current animation (duration, extra frames, frame rate) and the
// camera settings of its current key (field of view, roll, look-ahead, angles, target, the time
// of a time key, the kind), steps and plays the frames, and hosts the animation list with its
// texts and timing graph, the plan-view check box, the closed-path and reverse controls, the
// create-from-view popup and the render button. State (anim_panel.cpp, one struct): a pointer per
// control, the pending extra frames with their timer slot and the refresh-in-progress flag.
// Called by the animation mode, list, plan view and path edits.
#pragma once

constexpr int anim_panel_window = 52;

// Opens window 52 with its controls, sets the preview's key callback, panel 36 current and the
// preview's suspension, and opens the plan view (through check box 500) while the
// plan-view-was-open flag is set. 0 when the window cannot open.
int anim_panel_open();
void anim_panel_close(); // every control destroyed and the window closed
int anim_panel_is_open();
// Rewrites every field from the current animation and key; with extra_frames set the
// extra-frames field too.
void anim_panel_refresh(int extra_frames = 0);
// Moves whole seconds of the pending extra frames into the duration (before the table changes).
void anim_extra_frames_normalise();
int anim_extra_frames_pending(); // -1 none
void anim_frame_next();
void anim_frame_prev();
void anim_goto_frame(int index); // within the total only
// The play controls (toggle group 18000): 0 previous, 1 stop, 2 play, 3 next; on a press only.
void anim_play_control(int value, int pressed);
int anim_panel_playing();     // the play control (group 18000) on value 2
void anim_panel_press_stop(); // the stop control pressed; a running play stops
void anim_panel_plan_check_release();
void anim_panel_activate(); // the panel window becomes the active one, when open
// Shows the fields of a key kind and hides the others; kind 0 (a time key) draws the timing
// graph, another kind paints the graph's frame over in the window's colour when it was drawn.
// A selected transition start counts as kind 128: only the always-visible fields stay.
void anim_panel_show_kind_fields(int kind);
void anim_show_target_fields(); // the current key's target, display unit
void anim_show_angle_fields();  // the current key's two angles, "%3.2f"
// The panel's buttons and check box, as their presses run them.
void anim_panel_new_pressed();
void anim_panel_delete_pressed();
void anim_panel_closed_pressed(int on);
void anim_panel_reverse_pressed();
struct Control;
// The control made on an item of window 52 (for the target fields 201 to 203 the three-field
// control 200); null when not made.
Control *anim_panel_control(int item);
