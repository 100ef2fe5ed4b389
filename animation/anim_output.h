// The render road of the animation frame driver: the output set-up before the first frame
// (camera and still settings saved, frame range, frames folder, still settings from the animation
// render settings, shadow maps), one numbered frame file per frame through the still render, and
// at the end the QuickTime or AVI movie built from the frame files, the run's frames deleted and
// everything saved put back. A render-queue job keeps the run resumable until the movie is built.
// State (anim_output.cpp): the two render flags, the frame counters (anim_current_frame,
// anim_first_frame, anim_last_frame and anim_start_time, declared in animation.h), the running
// job name set for an interactive render, and the run's frames folder. Called by the frame driver
// (anim_run.cpp); the plan view reads anim_render_busy. User-interface thread only.
#pragma once

#include <cstdint>

#include "editors/camera_table.h"
#include "render/render_still.h"

struct RenderJob;

extern int anim_output_active; // from the output set-up to the end of the run
extern int anim_render_busy;   // from the output set-up to the end of the output

// What a render changes and puts back.
struct AnimSavedView {
    double eye[3], target[3], up[3], view_direction[3];
    double roll, field_of_view;
    StillRenderSettings still;
    CameraRecord view_camera;
    int had_view_camera;
    int shadows, transparency; // the light module's two shadow settings before the render
};

// The names of one render: the frame prefix (four characters padded with "_"), the extension
// of the output name, the movie file (full path) and the frames folder (full path).
struct AnimOutputNames {
    char prefix[32];
    int has_ext;
    char ext[5];
    char movie[256];
    char frames[256];
};

// The still output type of an animation output type: 0 -> 0; 1, 4, 5 the same; 2, 6, 7 -> 2;
// 3, 8 -> 3; anything else 2.
int anim_still_output_type(int anim_type);
// The frame file name of whole-run frame n: "%s%04d%s", or "%s%04d" without an extension or with
// ".mov". 0 when it does not fit in 256 bytes.
int anim_frame_file_name(char *out, const AnimOutputNames &names, int n);

// One frame: camera, counters, name, the still render. Returns anim_stop.
int anim_render_frame(const double eye[3], const double target[3], double roll, double fov, int k, int base,
                      const AnimOutputNames &names, int first, int last, int resume);
// The set-up; 1 on failure (a beep, nothing left changed).
int anim_output_begin(int first, int last, int resume, int total, AnimOutputNames *names, int *movie,
                      AnimSavedView *saved);
void anim_output_end(int movie, const AnimOutputNames &names, int resume, const AnimSavedView *saved);
// Queues the job that lets an interrupted movie build resume: it renders no frame, builds the movie.
void anim_write_resume_job(RenderJob *job);
// The QuickTime movie from this run's frame files of the folder, in frame order (prefix given, or
// any frame name when null). 0 success, 1 failure or stop, -1 no pictures.
int movie_from_frames(const char *movie_path, const char *frames_folder, int volume, const char *prefix);
// Removes this run's frame files from the folder, then the folder when it is empty. The OR of
// the removal failures, -1 when the folder holds no frame file.
int movie_delete_temp_frames(const char *folder, int volume, const char *prefix);
// True when name is a frame file of that prefix: the prefix, four or more digits, a picture
// extension.
bool anim_is_frame_file(const char *name, const char *prefix);
// The running job name this module set for an interactive render is forgotten (driver's end).
void anim_output_forget_interactive_job();
