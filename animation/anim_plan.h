// The animation plan view: the plan view (window 53) in which the animation mode shows the paths
// of the marked animations, a dot at the eye of every frame, the handles of the current
// animation (control points and tangents, keys with their targets, transition starts) and the
// camera marker at the cursor. It fills and drives the generic plan view: opening and closing,
// the handles and their shown bits, the projection, the Bezier drawing, the hit test of the path
// and scrubbing, the selection and keyboard stepping between keys, and the tool buttons.
// Handle positions are in scene axes and records in path axes: every copy swaps y and z.
// State (anim_plan.cpp): the view, the marker and the selected handle, the key display mode,
// the key marker, the cursor's roll and field of view, the scrub state, the drag state that path
// editing reads, and the drawing counters. Callers: the animation mode, panel, list and path
// edits, the frame driver (marker), the generic plan view (redraw, callbacks).
#pragma once

#include <cstdint>

struct PlanView;
struct PlanHandle;
struct Animation;
struct WindowRecord;

// ---- State -------------------------------------------------------------------------------------------

extern PlanView *anim_plan_view;     // the editor's plan view, null when closed
inline PlanView *&anim_editor_plan_view = anim_plan_view;
extern int anim_plan_marker;         // the camera marker's handle id, -1 none
extern int anim_plan_selected;       // the selected handle's id, -1 none
extern int anim_editor_mode;         // AnimEditorMode: 0 control points, 1 keys
using AnimEditorMode = int;
constexpr int anim_mode_points = 0, anim_mode_keys = 1;
extern std::int16_t anim_key_marker; // -1: no key marked
extern double anim_cursor_roll, anim_cursor_fov; // the camera at the cursor, degrees
extern int anim_scrub_state;         // 0 idle, 1 a press caught the path, 2 scrubbing

// Handle kinds of the editor (plan view handle types).
enum AnimHandleKind : std::uint32_t { anim_handle_point = 3, anim_handle_key = 5, anim_handle_marker = 6,
                                      anim_handle_transition = 7 };

// What a drag of the selected key or transition start may do: its path position, its limits
// with their arc lengths, whether the next key's start is tied to it and the distance kept from
// the key's point to its target (kinds 2 and 3).
struct AnimDragState {
    double position;
    double lo, hi;
    double lo_length, hi_length;
    int tied;
    double kept_distance;
};
extern AnimDragState anim_drag;

// Counters of the Bezier drawing, for checks: lines drawn, the deepest halving, segments skipped.
struct AnimPlanDrawStats {
    long lines;
    int max_depth;
    long skipped;
};
extern AnimPlanDrawStats anim_plan_draw_stats;
constexpr int anim_bezier_max_depth = 40;

// ---- Opening and the handles ---------------------------------------------------------------------

void anim_plan_open();
void anim_plan_close();
void anim_plan_close_window(WindowRecord *window); // the view's close callback
void anim_plan_add_handles(int index, int make_current);
void anim_plan_remove_handles(const Animation *anim);
void anim_plan_handle_states();
void anim_transition_handle_show(const Animation *anim, int key, int on);
// Key j's transition start coincides with the previous camera key's position (within 1e-6).
bool anim_key_starts_at_previous(const Animation *anim, int key);
void anim_plan_update_key_handles();
void anim_select_start_handle();
// The cursor camera: position and view in scene axes, the animation that holds the marker.
void anim_camera_marker_update(const double eye[3], const double target[3], double position,
                               const Animation *anim, double roll, double fov);
// The handle of an animation's key (type 5 or 7) or tangent point; -1 none.
int anim_plan_handle_of(const Animation *anim, std::uint32_t type, int index);

// ---- Projection and drawing ------------------------------------------------------------------------

struct AnimPlanFit {
    double scale;
    double mh, mv; // the minima after centring
};
// The scale and the centred minima of a W x H view over ranges rh x rv from mh, mv.
AnimPlanFit anim_plan_fit(int width, int height, double mh, double rh, double mv, double rv);
// A scene point to the plan view's (h, v) pixel, v upward; false when the view is closed.
bool anim_plan_point_to_pixel(const double scene[3], int *x, int *y);
void anim_draw_path_segment(Animation *anim, int segment, std::uint32_t colour);
// Draws the cubic of four screen points (h, v), halving down to 15 x 11 pixels.
void anim_draw_bezier_screen(PlanView *view, const double p[4][2], std::uint32_t colour);
// The frame dots: every frame's eye handed to fn; 0 when it ran (skipped while a render is busy).
int anim_plan_frame_positions(void (*fn)(const double eye[3]));

// ---- Hit test and scrubbing ----------------------------------------------------------------------

struct AnimPathHit {
    int found;
    int segment;
    double fraction;
    double distance_sq;
};
AnimPathHit anim_path_hit_test(int x, int y);
int anim_path_scrub(int x, int y, double distance_sq);
int anim_path_scrub_step(int x, int y, double distance_sq);
int anim_plan_view_press(PlanView *view, int x, int y);
void anim_plan_view_move(PlanView *view, int x, int y);
void anim_plan_view_release(PlanView *view);

// ---- Selection, stepping and buttons -------------------------------------------------------------

void anim_handle_select(PlanHandle *handle);
void anim_key_step(int step);
void anim_plan_button(int item, int pressed);
void anim_plan_buttons_enable(int press_stop);
void anim_plan_buttons_disable();
void anim_delete_button_update(const PlanHandle *handle);
void anim_plan_enable_delete(int disable);
int anim_camera_key_count(const Animation *anim);
// The path point that a type-3 handle's tangent end stands for.
int anim_plan_tangent_point(const Animation *anim, const PlanHandle *handle);
