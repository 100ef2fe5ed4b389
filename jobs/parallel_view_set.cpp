// The parallel-view set (see parallel_view_set.h). State: the one set.
#include "jobs/parallel_view_set.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <vector>

#include "app/menu.h"
#include "app/shell_services.h"
#include "core/msg.h"
#include "jobs/ui_parallel_view.h"
#include "library/billboard_manager.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "scene/geometry.h"
#include "scene/scene_document.h"

namespace {

// Keeps the list of parallel views, the index of the current one and a camera that mirrors it.
// Choosing a view loads its points, roll and width into the camera; the setters for the current
// view write the same value to the view and the camera, then refresh the camera's field of view
// where it depends on the change. A single undo store holds one view for restoring or swapping.
// Functions that take an index check it, except parallel_view_at, and those that edit the current
// view throw when none is chosen.
constexpr int text_new_view = 562;
constexpr double degrees_per_radian = 57.29577951499999955;
constexpr double inches_per_centimetre = 0.3937008;
constexpr std::uint32_t camera_flag_parallel = 0x200;
// Upper limit for a scaled picture width, 1048576 pixels, which keeps the later cast to int in
// range.
constexpr int parallel_view_size_max = 1 << 20;

// The width sits beside the camera because the record's own measure is an angle: width is the
// value that is set, camera.fov is derived from it. current is -1 while no view is chosen.
struct ParallelViewSet {
    tes_parallel_view_param parameter;
    CameraRecord camera = camera_record_default();
    double width = 1000.0;
    int current = -1;
    std::vector<ParallelView> views;
    ParallelView undo_store;
} pv_set;

// The plain exception of an operation on the current view when none is current.
struct NoCurrentView : std::exception {
    const char *what() const noexcept override { return "no current parallel view"; }
};

void check_index(int i) {
    if (i < 0 || i >= (int)pv_set.views.size())
        throw std::runtime_error("f_parallel_view_list::index out of range");
}

ParallelView &view(int i) {
    check_index(i);
    return pv_set.views[(std::size_t)i];
}

// Unlike parallel_view_current this never chooses a view; it throws instead. Setters call it
// before touching the camera, so a failed call changes nothing.
ParallelView &current_view() {
    if (pv_set.current < 0 || pv_set.current >= (int)pv_set.views.size())
        throw NoCurrentView();
    return pv_set.views[(std::size_t)pv_set.current];
}

void check_room() {
    if (pv_set.views.size() >= (std::size_t)parallel_view_list_max)
        throw std::length_error("f_parallel_view_list full");
}

// Has to follow a change of eye, target or width, since the angle depends on all three and the
// direction on the two points.
void camera_fov_update() {
    pv_set.camera.fov = parallel_view_equivalent_fov(pv_set.width, pv_set.camera.eye, pv_set.camera.target);
    camera_update_direction(&pv_set.camera);
}

// Copies view to camera; store_points goes the other way. The camera's flags and name are left
// alone, and the points and width must be in place before the field of view is derived.
void load_camera(const ParallelView &v) {
    pv_set.camera.roll = v.roll;
    for (int k = 0; k < 3; ++k)
        pv_set.camera.eye[k] = v.eye[k], pv_set.camera.target[k] = v.target[k];
    pv_set.width = v.width;
    camera_fov_update();
}

void store_points(ParallelView &v) {
    for (int k = 0; k < 3; ++k)
        v.eye[k] = pv_set.camera.eye[k], v.target[k] = pv_set.camera.target[k];
}

bool name_taken(const std::string &name) {
    for (const ParallelView &v : pv_set.views)
        if (v.name == name)
            return true;
    return false;
}

// The first text of a message that may hold several separated by "|".
std::string first_text(const char *text) {
    std::string s = text ? text : "";
    std::size_t bar = s.find('|');
    return bar == std::string::npos ? s : s.substr(0, bar);
}

} // namespace

// Width 1000 at distance 500 gives 2 x atan(1), which is 90 degrees. The test on d avoids a
// division by zero when eye and target coincide.
double parallel_view_equivalent_fov(double width, const double eye[3], const double target[3]) {
    double d = 0;
    for (int k = 0; k < 3; ++k)
        d += (eye[k] - target[k]) * (eye[k] - target[k]);
    d = std::sqrt(d);
    return d > 0 ? 2 * std::atan(width / 2 / d) * degrees_per_radian : 0;
}

// The inverse of parallel_view_equivalent_fov: 90 degrees at distance 500 gives 500 x tan(45
// degrees) x 2 = 1000. Coinciding points give width 0.
double parallel_width_from_fov(const double eye[3], const double target[3], double fov) {
    double d[3] = {eye[0] - target[0], eye[1] - target[1], eye[2] - target[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) * std::tan(fov / 2 * 0.017453293) * 2;
}

// ---- the list ----

int parallel_view_count() {
    int n = (int)pv_set.views.size();
    // Counting also sets the menu state, so insert and remove call this function for that effect
    // and drop the answer.
    menu_enable(148, n > 0);
    return n;
}

const std::string &parallel_view_name(int i) { return view(i).name; }
void parallel_view_set_name(int i, const char *text) { view(i).name = text ? text : ""; }
std::uint32_t parallel_view_flags(int i) { return view(i).flags; }
void parallel_view_set_flags(int i, std::uint32_t flags) { view(i).flags = flags; }
const double *parallel_view_eye(int i) { return view(i).eye; }
const double *parallel_view_target(int i) { return view(i).target; }
double parallel_view_width(int i) { return view(i).width; }
double parallel_view_roll(int i) { return view(i).roll; }
double parallel_view_fov(int i) {
    const ParallelView &v = view(i);
    return parallel_view_equivalent_fov(v.width, v.eye, v.target);
}

// An index outside the list is undefined behaviour here, so callers must keep it below
// parallel_view_count. The reference is good until the list grows or shrinks.
ParallelView &parallel_view_at(int i) { return pv_set.views[(std::size_t)i]; }

// Does not touch command 148; the next parallel_view_count brings it up to date.
void parallel_view_append(const ParallelView &v) {
    check_room();
    pv_set.views.push_back(v);
}

void parallel_view_insert(int position, const ParallelView &v) {
    check_room();
    int n = (int)pv_set.views.size();
    if (position < 0 || position >= n)
        pv_set.views.push_back(v);
    else
        pv_set.views.insert(pv_set.views.begin() + position, v);
    parallel_view_count(); // command 148 follows the list
}

void parallel_view_insert(double width, const double eye[3], const double target[3], const char *name,
                          int orientation, int position) {
    // The default flags 514 are 0x200 plus 2, so a new view starts out marked and takes part in a
    // render of all marked views.
    ParallelView v;
    v.name = name ? name : "";
    v.orientation = orientation;
    for (int k = 0; k < 3; ++k)
        v.eye[k] = eye[k], v.target[k] = target[k];
    v.width = width;
    parallel_view_insert(position, v);
}

int parallel_view_new(int position) {
    std::string format = first_text(msg_text(text_new_view));
    char name[64] = {};
    // With n views, n + 1 different numbers cannot all be taken, so the loop finds a free one as
    // long as the message prints the number. If numbers 1 and 3 are in use, 2 is chosen.
    for (int n = 1; n <= (int)pv_set.views.size() + 1; ++n) {
        msg_format_checked(name, sizeof name, format.c_str(), n);
        if (!name_taken(name))
            break;
    }
    int orientation = pv_set.current >= 0 && pv_set.current < (int)pv_set.views.size()
                          ? pv_set.views[(std::size_t)pv_set.current].orientation
                          : 2;
    int n = (int)pv_set.views.size();
    // Worked out before the insertion, while n is still the old count: an append to three views
    // answers 3, the index the new view will have.
    int at = position < 0 || position >= n ? n : position;
    parallel_view_insert(pv_set.width, pv_set.camera.eye, pv_set.camera.target, name, orientation, position);
    return at;
}

// The store keeps its view, so the same one can be inserted again.
void parallel_view_insert_saved(int position) {
    ParallelView copy = pv_set.undo_store;
    parallel_view_insert(position, copy);
}

void parallel_view_save(int i) { pv_set.undo_store = view(i); }

// Because the two records change places, a second call brings back the state before the first,
// which gives undo and redo with one store. v still refers to the list slot, so the camera is
// loaded from the view just restored.
void parallel_view_swap_saved() {
    ParallelView &v = current_view();
    std::swap(v, pv_set.undo_store);
    load_camera(v);
}

const ParallelView &parallel_view_saved() { return pv_set.undo_store; }

void parallel_view_remove(int i) {
    check_index(i);
    int n = (int)pv_set.views.size();
    if (i == n - 1)
        --pv_set.current;
    // Removing the current view from the middle leaves the index on the view that slides into its
    // place. If the current view was the last, the index has stepped back to the one before, or to
    // -1 when the list is now empty. The view found there gets the current flag below.
    pv_set.views.erase(pv_set.views.begin() + i);
    parallel_view_count();
    if (pv_set.current >= 0 && pv_set.current < (int)pv_set.views.size())
        pv_set.views[(std::size_t)pv_set.current].flags |= parallel_view_flag_current;
}

int parallel_view_current() {
    if (pv_set.views.empty())
        throw std::runtime_error("f_parallel_view_list empty");
    // The choice is made once: the flag stored with a view decides which one is current after a
    // load. Later calls answer the index without reloading the camera.
    if (pv_set.current < 0) {
        pv_set.current = 0;
        for (std::size_t i = 0; i < pv_set.views.size(); ++i)
            if (pv_set.views[i].flags & parallel_view_flag_current) {
                pv_set.current = (int)i;
                break;
            }
        pv_set.views[(std::size_t)pv_set.current].flags |= parallel_view_flag_current;
        load_camera(pv_set.views[(std::size_t)pv_set.current]);
    }
    return pv_set.current;
}

int parallel_view_current_index() { return pv_set.current; }

void parallel_view_select(int i) {
    // Checked first, so a bad index leaves the old selection as it was.
    check_index(i);
    // The old flag is cleared before the new one is set, so selecting the view that is already
    // current still leaves it flagged.
    if (pv_set.current >= 0 && pv_set.current < (int)pv_set.views.size())
        pv_set.views[(std::size_t)pv_set.current].flags &= ~parallel_view_flag_current;
    load_camera(pv_set.views[(std::size_t)i]);
    pv_set.current = i;
    pv_set.views[(std::size_t)i].flags |= parallel_view_flag_current;
}

// ---- the current view ----

void parallel_view_set_roll(double r) {
    ParallelView &v = current_view();
    pv_set.camera.roll = v.roll = r;
}

void parallel_view_set_width(double w) {
    ParallelView &v = current_view();
    pv_set.width = v.width = w;
    camera_fov_update();
}

void parallel_view_set_eye(const double p[3]) {
    ParallelView &v = current_view();
    for (int k = 0; k < 3; ++k)
        pv_set.camera.eye[k] = v.eye[k] = p[k];
    camera_fov_update();
}

void parallel_view_set_target(const double p[3]) {
    ParallelView &v = current_view();
    for (int k = 0; k < 3; ++k)
        pv_set.camera.target[k] = v.target[k] = p[k];
    camera_fov_update();
}

// Roll is dropped for all orientations. Plan and elevation then line up the camera's points with
// the scene's box, while free leaves them where they are; the result is copied to the view before
// the angle is derived.
void parallel_view_set_orientation(int o) {
    ParallelView &v = current_view();
    v.orientation = o;
    pv_set.camera.roll = v.roll = 0;
    double *eye = pv_set.camera.eye, *target = pv_set.camera.target;
    const Box3d &b = scene_bounds;
    double cx = (b.xmin + b.xmax) / 2, cy = (b.ymin + b.ymax) / 2, cz = (b.zmin + b.zmax) / 2;
    // Plan: eye and target share the x and z of the box centre, so the view runs straight along y.
    // The heights stay unless they are equal; then, for a box from y 0 to 300, the eye goes to 330
    // and the target to 150.
    if (o == 1) {
        eye[0] = target[0] = cx;
        eye[2] = target[2] = cz;
        if (eye[1] == target[1]) {
            eye[1] = b.ymax + 0.1 * (b.ymax - b.ymin);
            target[1] = cy;
        }
    } else if (o == 0) {
        // Elevation: both points move to the middle height, which makes the view level. Their x
        // and z stay unless they coincide; then, for z from 0 to 1000, the eye goes to -100 and
        // the target to 500.
        eye[1] = target[1] = cy;
        if (eye[0] == target[0] && eye[2] == target[2]) {
            eye[0] = target[0] = cx;
            eye[2] = b.zmin - 0.1 * (b.zmax - b.zmin);
            target[2] = cz;
        }
    }
    store_points(v);
    camera_fov_update();
}

int parallel_view_orientation() { return current_view().orientation; }
double parallel_view_camera_roll() {
    // Called for its exception alone; the value comes from the camera. The getters below do the
    // same.
    current_view();
    return pv_set.camera.roll;
}
double parallel_view_camera_width() {
    current_view();
    return pv_set.width;
}
double parallel_view_camera_fov() {
    current_view();
    return pv_set.camera.fov;
}
const double *parallel_view_camera_eye() {
    current_view();
    return pv_set.camera.eye;
}
const double *parallel_view_camera_target() {
    current_view();
    return pv_set.camera.target;
}

// A change made through this reference reaches the camera but not the current view's record.
CameraRecord &parallel_view_camera() { return pv_set.camera; }
void parallel_view_make_camera_current() { current_camera = &pv_set.camera; }
// Prepares the camera for parallel_view_new, which builds its view from this eye, target and
// width. A camera with 90 degrees at distance 400 gives width 800.
void parallel_view_take_camera(const CameraRecord *record) {
    CameraRecord c = record ? *record : camera_record_default();
    c.roll = 0;
    c.flags = camera_flag_parallel;
    pv_set.width = parallel_width_from_fov(c.eye, c.target, c.fov);
    std::memset(c.name, 0, sizeof c.name);
    std::snprintf(c.name, sizeof c.name, "%s", "temporary parallel view");
    pv_set.camera = c;
}

// Compares addresses: a copy of the record with equal contents does not count as current.
bool parallel_view_camera_is_current() { return current_camera == &pv_set.camera; }

void parallel_view_refresh() {
    scene_set_modified();
    // The billboard turn and the plan background redraw are both skipped when the scene has no
    // billboard of this kind.
    if (tes_bb_mgr_any_uniface()) {
        tes_bb_mgr_camera_moved(pv_set.camera.eye, pv_set.camera.target, nullptr);
        PlanCompanion &plan = ui_parallel_view_editor()->plan;
        if (plan.plan_is_open())
            plan.plan_redraw_background();
    }
    quickview_tan_half_fov();
    quickview_redraw();
}

// ---- parameter and lifecycle ----

tes_parallel_view_param &parallel_view_set_parameter() { return pv_set.parameter; }

// Either pointer may be null when that side is not wanted.
void parallel_view_image_size(int *width, int *height) {
    if (width)
        *width = pv_set.parameter.width();
    if (height)
        *height = pv_set.parameter.height();
}

// View width 1000 at scale 100 and resolution 300 gives 300 x 0.3937008 x 10 = 1181.1, cut to
// 1181; a parameter size of 800 x 600 then gives height 885. The range test is written as a
// negation so that a NaN width is refused too.
void parallel_view_scaled_size(const tes_parallel_view_param &p, double view_width, int *width, int *height) {
    if (p.scale() <= 0 || p.resolution() <= 0)
        throw std::runtime_error("tes_parallel_view_render: scale and resolution must be above 0");
    double w = std::trunc(p.resolution() * inches_per_centimetre * (view_width / p.scale()));
    // A document's width is not bounded: a size no image can have is refused, not cast.
    if (!(w >= 0 && w <= (double)parallel_view_size_max))
        throw std::runtime_error("tes_parallel_view_render: image size out of range");
    // w is a double, so the product cannot overflow an int. A parameter width of 0 gives height 0
    // instead of a division by zero.
    double h = p.width() > 0 ? std::trunc(w * p.height() / p.width()) : 0;
    *width = (int)w;
    *height = (int)h;
}

// The camera is overwritten in place, so a current_camera that points to it stays valid.
void parallel_view_reset() {
    pv_set.parameter.reset();
    pv_set.camera = camera_record_default();
    pv_set.camera.flags = camera_flag_parallel;
    pv_set.width = 1000.0;
    pv_set.current = -1;
    pv_set.views.clear();
}
