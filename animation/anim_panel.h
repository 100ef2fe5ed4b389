// The animation panel: interface window 52 beside the preview, with the animation's fields, the
// play controls, the plan-view check box and the create-from-view popup. Least real so far: the
// window opens with no controls; the frame steps show the frame; the play controls rest on stop.
// State (anim_panel.cpp): whether the window is open. Called by the animation mode and plan view.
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
int anim_panel_playing();    // the play control (group 18000) on value 2
void anim_panel_press_stop(); // the stop control pressed
void anim_panel_plan_check_release();
void anim_panel_activate(); // the panel window becomes the active one, when open
