// The animation frame driver and real-time play: one driver walks the frames of every animation
// marked for rendering, in table order, and renders each frame's camera to a numbered file (and
// then the movie), shows it in the quick view paced against the clock, compares its path
// parameter with a wanted one (probe), or hands its eye to a callback (the plan view's frame
// dots). Also the run flags that the editor reads and sets, and the camera at the editor's
// cursor. State (anim_run.cpp): the run flags, the probe sentinel and the probe camera.
// Callers: the animation render dialog's Render, the render queue's job runner, the editor's play
// and frame steps, the plan view's frame dots; the still render and the texture filter read
// anim_running. User-interface thread only.
#pragma once

extern int anim_running;      // 1 while a render or a real-time play is under way
extern int anim_stop_request; // ends the current pass; play goes on from the current frame
extern int anim_loop_abort;   // no further pass or animation
extern int anim_no_pump;      // the editor shows one frame: play neither waits nor pumps
// The run-stop flag (animation.cpp, which the quit request sets): tested after every frame.
extern int anim_stop;

// -1.0 except during anim_camera_at_position: a probe run captures a camera only for the current
// animation whose duration equals it.
extern double anim_probe_sentinel;
struct AnimProbeCamera {
    double eye[3], target[3];
    double roll, fov; // degrees
    double u;         // path parameter
};
extern AnimProbeCamera anim_probe_camera;

// The plotting callback: the frame's eye in scene axes and the editor's plan view.
using AnimPlotFn = void (*)(const double eye[3], void *plan_view);
// The editor's plan view handed to the plotting callback is anim_editor_plan_view (anim_plan.h).

// The driver. Modes: render (play 0, no probe, no fn), play (play 1), probe (probe_u given;
// forces play 0), plot (play 1 with fn). first = last = 0 renders every frame. 1 when the output
// set-up fails, else 0.
int anim_run_frames(int play, int *found_frame, const double *probe_u, int resume, int first, int last,
                    AnimPlotFn fn);
// The camera of the current animation at anim_path_position and the nearest frame; with
// apply_to_view the view camera shows it. Returns whether a play goes on.
int anim_camera_at_position(int apply_to_view);
// The plan view's frame dots: skipped while a render is busy; inside a play they raise the play's
// stop request so that the play goes on with fresh tables.
void anim_plot_frames(AnimPlotFn fn);
