// New camera-path animations made from camera records: a loop round one camera's target, or a
// path through the eyes of the selected cameras. State (anim_create.cpp): the index of the last
// selected camera record, kept between calls. Called by the camera palette, the animation editor,
// the frame driver and the render dialog when the table is empty.
#pragma once

#include "animation/anim_table.h"

struct CameraRecord;

// The last selected camera index found by anim_new_from_cameras (0 before any).
extern int anim_last_selected_camera;

// From the selected camera records: exactly one (or several with force_single), a loop round it;
// several, a path through their eyes; none, a loop round record 0.
void anim_new_from_cameras(int force_single);
void anim_new_from_one_camera(const CameraRecord *camera);
void anim_new_through_cameras(int n);
// A target key from the record at (segment, 0), its transition start (segment - 1, 0) or (0, 0).
void anim_key_init_from_camera(const CameraRecord *camera, AnimationKey *key, int segment);
