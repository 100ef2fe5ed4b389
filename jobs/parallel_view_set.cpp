// The parallel-view set (see parallel_view_set.h). State: the one set.
#include "jobs/parallel_view_set.h"

#include <cmath>
#include <stdexcept>
#include <vector>

#include "app/menu.h"

constexpr std::uint32_t view_flag_current = 1;

static struct {
    tes_parallel_view_param parameter;
    double camera_eye[3], camera_target[3], camera_roll, camera_fov;
    double width = 1000.0;
    int current = -1;
    std::vector<ParallelView> views;
} pv_set;

int parallel_view_count() {
    int n = (int)pv_set.views.size();
    menu_enable(148, n > 0);
    return n;
}

ParallelView &parallel_view_at(int i) { return pv_set.views[(std::size_t)i]; }

void parallel_view_append(const ParallelView &view) { pv_set.views.push_back(view); }

void parallel_view_insert(int position, const ParallelView &view) {
    int n = (int)pv_set.views.size();
    if (position < 0 || position >= n)
        pv_set.views.push_back(view);
    else
        pv_set.views.insert(pv_set.views.begin() + position, view);
}

double parallel_width_from_fov(const double eye[3], const double target[3], double fov) {
    double d[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * std::tan(fov / 2 * 0.017453293) * 2;
}

void parallel_view_remove(int i) {
    int n = (int)pv_set.views.size();
    if (i < 0 || i >= n)
        throw std::runtime_error("f_parallel_view_list::index out of range");
    if (i == n - 1)
        --pv_set.current;
    pv_set.views.erase(pv_set.views.begin() + i);
    if (pv_set.current >= 0 && pv_set.current < (int)pv_set.views.size())
        pv_set.views[(std::size_t)pv_set.current].flags |= view_flag_current;
}

static void load_camera(const ParallelView &v) {
    pv_set.camera_roll = v.roll;
    double d = 0;
    for (int k = 0; k < 3; ++k) {
        pv_set.camera_eye[k] = v.eye[k], pv_set.camera_target[k] = v.target[k];
        d += (v.eye[k] - v.target[k]) * (v.eye[k] - v.target[k]);
    }
    pv_set.width = v.width;
    d = std::sqrt(d);
    pv_set.camera_fov = d > 0 ? 2 * std::atan(v.width / 2 / d) * 57.29577951499999955 : 0;
}

int parallel_view_current() {
    if (pv_set.views.empty())
        throw std::runtime_error("f_parallel_view_list empty");
    if (pv_set.current < 0) {
        pv_set.current = 0;
        for (std::size_t i = 0; i < pv_set.views.size(); ++i)
            if (pv_set.views[i].flags & view_flag_current) {
                pv_set.current = (int)i;
                break;
            }
        pv_set.views[(std::size_t)pv_set.current].flags |= view_flag_current;
        load_camera(pv_set.views[(std::size_t)pv_set.current]);
    }
    return pv_set.current;
}

int parallel_view_current_index() { return pv_set.current; }

tes_parallel_view_param &parallel_view_set_parameter() { return pv_set.parameter; }

void parallel_view_image_size(int *width, int *height) {
    if (width)
        *width = pv_set.parameter.width();
    if (height)
        *height = pv_set.parameter.height();
}

void parallel_view_reset() {
    pv_set.parameter.reset();
    const double eye[3] = {200, 200, 200};
    for (int k = 0; k < 3; ++k)
        pv_set.camera_eye[k] = eye[k], pv_set.camera_target[k] = 0;
    pv_set.camera_roll = 0;
    pv_set.camera_fov = 50;
    pv_set.width = 1000.0;
    pv_set.current = -1;
    pv_set.views.clear();
}
