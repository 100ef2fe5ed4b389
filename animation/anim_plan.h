// The animation editor's plan view as the plan views see it: the view itself (null while the
// editor has none open), the editor's key display mode, the 16-bit key marker that a press on a
// timing handle resets, the path segment drawer and the frame-position plot of the view's redraw.
// Least real until the animation editor's plan view exists: no view is ever opened, the segment
// drawer draws nothing and the plot runs no frame, so a plan view's path step never runs.
// State (anim_plan.cpp): the view pointer, the mode and the marker. Called by editors/planview*.
#pragma once

#include <cstdint>

struct PlanView;
struct Animation;

extern PlanView *anim_plan_view;     // the editor's plan view, null when closed
extern int anim_editor_mode;         // 0 control points (path keys), 1 keys (timing keys)
extern std::int16_t anim_key_marker; // -1: no key marked

// Draws Bezier segment k of the animation's path into the editor's plan view.
void anim_draw_path_segment(Animation *anim, int segment, std::uint32_t colour);
// Hands the camera position of every frame of the animations marked for rendering to fn (the
// frame driver's plot mode); nothing while the driver runs. 0 when it ran.
int anim_plan_frame_positions(void (*fn)(const double eye[3]));
