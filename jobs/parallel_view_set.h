// The parallel-view set: the named orthographic views of the scene (elevations, plans and free
// views), the camera through which the current view is shown and the render settings of the
// kind. While the parallel views are shown the set's camera is the current camera record and
// every edit goes through the set, so the current view and the camera stay equal.
// State (parallel_view_set.cpp): the one set. Callers: the document roads, the menu rules, the
// quick view, the camera, animation and panorama editors, the render queue.
#pragma once

#include <cstdint>
#include <string>

#include "editors/camera_table.h"
#include "jobs/rendering_parameter.h"

struct ParallelView {
    std::string name;
    std::int32_t orientation = 2; // 0 elevation, 1 plan, 2 free
    double eye[3] = {0, 0, 0};
    double target[3] = {0, 0, 0};
    double roll = 0;           // radians about the view axis
    std::uint32_t flags = 514; // 0x01 current, 0x02 marked, 0x200 parallel projection
    double width = 50.0;       // of the visible area, scene units
};

constexpr std::uint32_t parallel_view_flag_current = 1;
constexpr std::uint32_t parallel_view_flag_marked = 2;
constexpr int parallel_view_list_max = 44739242;

// ---- the list (an index outside it throws "f_parallel_view_list::index out of range") ----
int parallel_view_count(); // also enables command 148
const std::string &parallel_view_name(int i);
void parallel_view_set_name(int i, const char *text);
std::uint32_t parallel_view_flags(int i);
void parallel_view_set_flags(int i, std::uint32_t flags);
const double *parallel_view_eye(int i);
const double *parallel_view_target(int i);
double parallel_view_width(int i);
double parallel_view_roll(int i);
double parallel_view_fov(int i); // the equivalent field of view, degrees
// The record of view i, without a check (document reader).
ParallelView &parallel_view_at(int i);
void parallel_view_append(const ParallelView &view);
// Inserts a copy before position, or at the end when position is outside the list.
void parallel_view_insert(int position, const ParallelView &view);
// A new view (roll 0, flags 514) before position, or at the end when outside the list.
void parallel_view_insert(double width, const double eye[3], const double target[3], const char *name,
                          int orientation, int position);
// A view named by message 562 with the lowest number no view bears, the orientation of the
// current view (else 2) and the camera's eye, target and width. Answers its index.
int parallel_view_new(int position);
void parallel_view_insert_saved(int position); // a copy of the undo store
void parallel_view_save(int i);                // view i into the undo store
// Exchanges the undo store with the current view and loads the camera from it.
void parallel_view_swap_saved();
const ParallelView &parallel_view_saved();
// When i is the last index the current index steps back; the current view keeps its flag.
void parallel_view_remove(int i);
// Chooses the current view when none is (the first with the current flag, else view 0), loads
// the camera from it and answers its index; throws "f_parallel_view_list empty".
int parallel_view_current();
// The index of the current view, -1 when none is chosen.
int parallel_view_current_index();
// Makes view i current (flags moved, camera loaded).
void parallel_view_select(int i);

// ---- the current view through the camera (no current view: a plain exception) ----
void parallel_view_set_roll(double r);
void parallel_view_set_width(double w);
void parallel_view_set_eye(const double p[3]);
void parallel_view_set_target(const double p[3]);
// Orientation o: 0 elevation, 1 plan, 2 free, with the points placed on the scene's box.
void parallel_view_set_orientation(int o);
int parallel_view_orientation();
double parallel_view_camera_roll();
double parallel_view_camera_width();
double parallel_view_camera_fov();
const double *parallel_view_camera_eye();
const double *parallel_view_camera_target();
CameraRecord &parallel_view_camera();
void parallel_view_make_camera_current();
// The set's camera := a copy of record (the default record when null) with roll 0, flags 0x200
// and name "temporary parallel view"; the set's width shows what that camera showed.
void parallel_view_take_camera(const CameraRecord *record);
bool parallel_view_camera_is_current();
// Marks the document modified, turns the billboards and refreshes the quick view.
void parallel_view_refresh();

// 2 x atan((width / 2) / |eye - target|) in degrees; 0 when eye and target coincide.
double parallel_view_equivalent_fov(double width, const double eye[3], const double target[3]);
// |eye - target| x tan(fov / 2) x 2: the width a parallel view needs to show what a camera of
// that field of view (degrees) shows at its target.
double parallel_width_from_fov(const double eye[3], const double target[3], double fov);

tes_parallel_view_param &parallel_view_set_parameter();
void parallel_view_image_size(int *width, int *height);
// The scaled image size of a view width: trunc(resolution x 0.3937008 x width / scale) and the
// height in the proportion of the parameter's size. A scale or resolution of 0 or less throws.
void parallel_view_scaled_size(const tes_parallel_view_param &p, double view_width, int *width, int *height);
// The parameter reset, the camera and width set back and every view removed.
void parallel_view_reset();
