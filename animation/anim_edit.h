// Camera path editing: the presses, constraints, moves and releases of the plan view's handles,
// and the insertion and deletion of control points and keys. Least real so far: a press takes
// an undo snapshot and selects the handle, a move puts the handle back where its record says
// (nothing is edited yet), and the insertions and the deletion only beep. No state. Called by
// the animation plan view and its keys.
#pragma once

struct PlanView;

constexpr int anim_insert_camera = 0, anim_insert_time = 1;

void anim_handle_pressed(PlanView *view, int id, int target);
int anim_handle_constrain(PlanView *view, int id, const double *before, int zero, int target);
void anim_handle_moved(PlanView *view, int id, const double *position, const double *target, int target_flag,
                       int both);
void anim_handle_released(PlanView *view);
void anim_insert_point_at_cursor();
void anim_insert_key(int which); // anim_insert_camera or anim_insert_time
void anim_delete_selected();
