// Timing of camera-path animations and the camera at a time: the frame count and span, the time
// table that maps time to arc length through the time keys, its cubic per interval, the key span
// that blends the view between camera keys, and the frame cursor that walks the frames of one
// animation in order. The cursor and the key span hold the state kept from frame to frame; the
// time table is built by the frame driver. Called by the frame driver, play and the editor.
#pragma once

#include "animation/anim_table.h"

struct AnimTimeTable {
    int count;
    double (*points)[2]; // (arc length s, time t), ordered by time, phantom points at both ends
};

struct AnimTimeCubic {
    double c3, c2, c1, c0; // s(t) in absolute time
};

struct AnimKeySide {
    double target[3];
    double distance, angle1, angle2, look_ahead, roll, fov;
};

struct AnimKeySpan {
    const AnimationKey *prev;
    const AnimationKey *next;
    double next_pos;   // path parameter where next takes full effect
    double turn_start; // where the turn from prev toward next begins
    AnimKeySide side[2]; // 0 prev, 1 next
};

// trunc(duration x fps + extra frames) in extended precision: 0 for an unusable record, a value
// not finite or below 1; at most 2^31 - 1. A rate below 1 or not finite counts as 1.
int anim_frame_count(const Animation *anim, double fps);
// frames / fps with the same rate rule.
double anim_time_span(int frames, double fps);
// Sum of the frame counts of the animations marked for rendering (flags bit 1), in table order,
// at the render settings' frame rate.
int anim_total_frames();

void anim_time_table_build(const Animation *anim, const double *span, AnimTimeTable *table, int no_time_keys);
void anim_time_table_free(AnimTimeTable *table);
void anim_time_segment_coeffs(int i, const AnimTimeTable *table, AnimTimeCubic *cubic);
double anim_time_to_param(const double *t, const AnimTimeCubic *cubic);

// The key span before frame 0.
void anim_key_span_init(const Animation *anim, AnimKeySpan *span);
void anim_advance_keys(double u, const Animation *anim, int segments, AnimKeySpan *span);
// The view at u: target (path axes), roll and fov in degrees.
void anim_orientation_at(double u, double fraction, const AnimationPath *path, const double ctrl[4][3],
                         const AnimKeySpan *span, const double eye[3], double target[3], double *roll,
                         double *fov);

// The frames of one animation in order. begin takes a time table built for it by
// anim_time_table_build (whose arc tables must still be current).
struct AnimFrameCursor {
    const Animation *anim;
    const AnimTimeTable *table;
    int frames;
    int frame;       // the next frame to give
    double span;     // seconds
    double step;     // seconds between frames
    double time;     // accumulated by repeated addition of step
    int interval;    // time-table interval
    bool have_cubic; // the cubic belongs to interval
    AnimTimeCubic cubic;
    AnimKeySpan keys;
};
void anim_frame_cursor_begin(AnimFrameCursor *cursor, const Animation *anim, const AnimTimeTable *table,
                             int frames, double span);
// The next frame's camera in scene axes, roll and fov in degrees, and its path parameter; false
// when every frame was given or the time table is empty.
bool anim_frame_cursor_next(AnimFrameCursor *cursor, double eye[3], double target[3], double *roll, double *fov,
                            double *u);
