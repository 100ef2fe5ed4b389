// The parallel-view set: the named orthographic views of the scene and their render settings.
// Least real so far: the view list with its count, indexed access, append, remove and the
// choice of the current view, and the parameter; the camera of the set keeps only what the
// current view gives it (no editor, no render). State (parallel_view_set.cpp): the one set.
// Called by the document roads and the menu rules.
#pragma once

#include <cstdint>
#include <string>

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

int parallel_view_count(); // also enables command 148
// The record of view i, without a check.
ParallelView &parallel_view_at(int i);
void parallel_view_append(const ParallelView &view);
// Inserts a copy before position, or at the end when position is outside the list.
void parallel_view_insert(int position, const ParallelView &view);
// |eye - target| x tan(fov / 2) x 2: the width a parallel view needs to show what a camera of
// that field of view (degrees) shows at its target.
double parallel_width_from_fov(const double eye[3], const double target[3], double fov);
// Throws std::runtime_error "f_parallel_view_list::index out of range" for a bad index.
void parallel_view_remove(int i);
// Chooses the current view when none is (the first with the current flag, else view 0), loads
// the set's camera from it and answers its index; throws "f_parallel_view_list empty".
int parallel_view_current();
// The index of the current view, -1 when none is chosen.
int parallel_view_current_index();
tes_parallel_view_param &parallel_view_set_parameter();
void parallel_view_image_size(int *width, int *height);
// The parameter reset, the camera and width set back and every view removed.
void parallel_view_reset();
