// The animation panel: interface window 52 beside the preview, with the animation's fields, the
// play controls, the plan-view check box and the create-from-view popup. Least real so far: the
// window holds the animation list with its slider, the new and delete buttons, the closed-path
// check box, the reverse button, the time and frame texts and the timing graph; the frame steps
// show the frame; the play controls rest on stop. State (anim_panel.cpp): whether the window is
// open and its controls. Called by the animation mode, list and plan
// view.
#pragma once

constexpr int anim_panel_window = 52;

// Opens window 52, sets the preview's key callback, panel 36 current and the preview's
// suspension, and opens the plan view while the plan-view-was-open flag is set. 0 when the
// window cannot open.
int anim_panel_open();
void anim_panel_close(); // every control destroyed and the window closed
int anim_panel_is_open();
void anim_panel_refresh();
void anim_extra_frames_normalise();
void anim_frame_next();
void anim_frame_prev();
void anim_goto_frame(int index);
int anim_panel_playing();     // the play control (group 18000) on value 2
void anim_panel_press_stop(); // the stop control pressed
void anim_panel_plan_check_release();
void anim_panel_activate(); // the panel window becomes the active one, when open
// Kind 0 (a time key) draws the timing graph; another kind paints the graph's frame over in the
// window's colour when the graph was drawn.
void anim_panel_show_kind_fields(int kind);
// The panel's buttons and check box, as their presses run them.
void anim_panel_new_pressed();
void anim_panel_delete_pressed();
void anim_panel_closed_pressed(int on);
void anim_panel_reverse_pressed();
struct Control;
Control *anim_panel_control(int item); // 80, 81, 256, 257 or 258; null when not made
