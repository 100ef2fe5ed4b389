// Camera path editing: the presses, moves and releases of the animation plan view's handles
// (control points and tangents, the whole path, keys along the path with their targets,
// transition starts), inserting control points and keys at the camera cursor, deleting them,
// closing and opening the path and reversing it. Every edit takes the editor's undo snapshot
// (one drag is one step, taken at the press), rebuilds the changed animation's handles and
// shows the camera at the cursor again; while a play runs it only asks the play to stop.
// State (anim_edit.cpp): the cursor-on-key flag of the drag under way and the dragged handle.
// Called by the animation plan view (handles, tool buttons), the editor's keys and the panel.
#pragma once

struct PlanView;
struct Animation;

constexpr int anim_insert_camera = 0, anim_insert_time = 1;

// ---- Handle callbacks ----------------------------------------------------------------------------

void anim_handle_pressed(PlanView *view, int id, int target);
int anim_handle_constrain(PlanView *view, int id, const double *before, int zero, int target);
void anim_handle_moved(PlanView *view, int id, const double *position, const double *target, int target_flag,
                       int both);
void anim_handle_released(PlanView *view);
// The cursor-on-key flag: 1 when the press caught the selected camera key at the cursor, 2 once
// a camera key or its target was dragged.
int anim_edit_cursor_on_key();

// ---- Inserting and deleting ----------------------------------------------------------------------

void anim_insert_point_at_cursor();
void anim_insert_key(int which); // anim_insert_camera or anim_insert_time
void anim_delete_selected();
// De Casteljau at f: left p0 .. the curve point, right the curve point .. p3; with closing set
// right[3] is not written (it is the path's point 0).
void bezier_split(double f, const double p[4][3], double left[4][3], double right[4][3], int closing);
// Splits segment k of the animation's path at f, remapping the cursor (for the current
// animation), the key positions but key 0's and every transition start.
void anim_path_split_segment(Animation *anim, int k, double f);
// Removes the vertex at point index v with its two tangent points, merging the segments on
// either side; vertex 0 only on a closed path. False (nothing changed) on a path of 4 points or
// fewer or an index that is no vertex.
bool anim_path_remove_vertex(Animation *anim, int v);

// ---- Closing, opening and reversing --------------------------------------------------------------

void anim_path_set_closed(int flag); // the panel's closed-path check box
void anim_path_set_closed_flag(Animation *anim);
void anim_path_clear_closed_flag(Animation *anim);
void anim_path_reverse(); // the panel's reverse button
// The frame index mirrored inside the animation that spans frames b .. b + c - 1: an open path's
// frames run from its start to its end, a closed one's wrap to the start; other indexes stay.
int anim_reverse_frame_index(int index, int b, int c, int closed);
