// Camera-path animations: the stop flag that a quit request sets, and what command 156 reads of
// the animation's render; the animation mode (panel 36) is anim_mode's and the render window
// (panel 55) anim_render_dialog's. Least real so far: the render window's second window is never
// up. State
// (animation.cpp): the flags and the render record. Called by the command dispatcher and the tool
// and panel dispatch.
#pragma once

#include "animation/anim_render_dialog.h" // the render window's open, close and undo

struct CameraRecord;

extern int anim_stop;              // the run-stop flag; the quit request sets it too
extern int anim_dlg_second_window; // the animation render window's second window is up

// The camera and render options of a camera-driven render mode (the animation's, the panorama's),
// read by command 156: its camera record (null when none), the output base name, the next frame
// number and the shading options.
struct CameraModeRender {
    CameraRecord *camera;
    char base_name[256];
    int next_frame;
    int ray_tracing, transparency, shadows;
};
extern CameraModeRender anim_render_mode;

void anim_mode_enter();
void anim_mode_leave();
void anim_undo();
void anim_backup_current();

// The record's roll plus the tilt of its up vector about the view axis, radians in [0, 2pi).
double camera_compute_roll(const CameraRecord &camera);
// roll := camera_compute_roll, up := (0, 1, 0): a tilted up vector becomes a plain roll.
void camera_reset_up_keep_roll(CameraRecord *camera);

// The frame loop's state that the still render and its progress texts read: the frame driver's
// running flag under the renderer's name, and the frame counters of the render road (current
// frame number from 1 over the whole run, first and last frame numbers, start time); the last
// frame number stays after the run.
extern int anim_running;
inline int &anim_frame_loop_running = anim_running;
extern int anim_frame_loop_aborted; // receives each image's abort flag
extern int anim_first_frame, anim_last_frame, anim_current_frame;
extern long anim_start_time;   // seconds
extern long anim_elapsed_time; // seconds
extern int anim_mode_switch;   // while set no interactive job record is written
// Set by the still render's writer-keyword lookup: the first for output types 0 and 1, the
// second for type 0 only.
extern int anim_picture_output, anim_picture_output_first_type;

// The animation mode's cursor state (0, 1, 2 or 255), the editor's frame number display and its
// frame-step-running flag (the mode itself is animation/anim_mode.h, the marker anim_plan.h).
// The number is item 456 of the panel, shown by animation/anim_list.cpp.
extern int anim_cursor_state;
extern int anim_frame_step_running;
void anim_show_frame_number();

// Exchanges the second and third components of v in place (scene axes to z-up axes and back).
void vec3_swap_yz(double *v);
