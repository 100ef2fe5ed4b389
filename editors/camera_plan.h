// The camera plan view: the plan view of interface window 23 beside the camera palette, with one
// eye-with-target handle a camera in table order. Selecting a handle selects its camera; moving
// the current camera's handle moves its eye, its target or both. State (camera_plan.cpp): the
// view and the handle id of each camera. Called by the camera palette (cameras.h), the command
// dispatcher (command 74), the quick view's camera drags and the photo-insertion dialog.
#pragma once

struct PlanView;

PlanView *camera_plan_view(); // null while closed
int camera_plan_is_open();
void camera_plan_open();
void camera_plan_close();
// The quick view's drag of the current camera: an undo step of kind 6 and the handle grabbed.
void camera_plan_grab();
void camera_plan_release();

// The palette's bookkeeping; each does nothing while the view is closed.
int camera_plan_handle_id(int index); // -1 none
void camera_plan_add_handle(int index);     // a handle for a camera inserted at index
void camera_plan_remove_handle(int index);  // the handle of a camera removed from index
void camera_plan_rebuild_handles();         // every handle anew, in table order
void camera_plan_update(int index);         // the handle and its angle follow the camera
void camera_plan_select(int index);
