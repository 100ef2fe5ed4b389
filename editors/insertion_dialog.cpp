// The photo-insertion dialog (see insertion_dialog.h) and the functions of insertion.h that act
// on it. The adjustment runs while the dialog's timer slot is held; the camera it fits is written
// every 100 ticks and at the stop. State: the one dialog object and the count of camera writes.
#include "editors/insertion_dialog.h"

#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "app/callback.h"
#include "app/control_items.h"
#include "app/controls.h"
#include "app/itf_window.h"
#include "app/menu.h"
#include "app/shell_services.h"
#include "app/timers.h"
#include "app/toggles.h"
#include "core/errors.h"
#include "core/msg.h"
#include "core/vecmath.h"
#include "editors/camera_plan.h"
#include "editors/cameras.h"
#include "editors/planview.h"
#include "jobs/ui_controls.h"
#include "preview/preview_keys.h"
#include "preview/quickview.h"
#include "preview/quickview_overlays.h"
#include "preview/quickview_redraw.h"

// Drives the photo fit from timer ticks: each tick hands the record's marks to the camera model,
// takes one correction step and stores the pose back in the record. A timer of 0 or more is the
// running state; start enters it, and stop, abort and shut leave it. Undo keeps two snapshots,
// undo_record for edits of the record and saved_camera for a finished fit, with camera_edited
// choosing between them. Dragged axis handles set needs_setup, so the next tick measures the axes
// again. Outside callers reach the dialog through this pointer, which is set only once build has
// succeeded.
UIInsertionDlog *insertion_dialog = nullptr;
long insertion_camera_writes = 0;

namespace {
constexpr int insertion_window = 40;
constexpr int item_label_first = 101, item_label_second = 108;
constexpr int item_start = 300, item_reset = 310, item_fov = 320;
constexpr int control_items[5] = {item_label_first, item_label_second, item_start, item_reset, item_fov};
constexpr int control_kinds[5] = {CTL_LABEL, CTL_LABEL, CTL_PUSH_BUTTON, CTL_PUSH_BUTTON, CTL_PUSH_BUTTON};
// These index controls and the two parallel arrays above, so the three orders must stay the same;
// build also walks button_start .. button_fov as a run.
enum { label_first, label_second, button_start, button_reset, button_fov };
constexpr int message_start = 544, message_stop = 548;
constexpr int group_scale = 33000, group_axes = 34000, group_scene = 35000, group_planes = 36000;
// The scale-axis radio group: label item, button item and label text of entries 0 (x), 1 (z) and
// 2 (y).
constexpr int scale_items[3][3] = {{109, 110, 1015}, {111, 112, 1016}, {113, 114, 1017}};
// The latched toggles: group, label item, button item, label text.
constexpr int latched_items[3][4] = {
    {group_axes, 102, 103, 1011}, {group_scene, 104, 105, 1012}, {group_planes, 106, 107, 1013}};
// The record's scale axis (0 x, 1 z, 2 y) as the model's (0 x, 1 y, 2 z).
constexpr int model_scale_axis[3] = {0, 2, 1};
constexpr int edit_kind_insertion = 10;
constexpr int command_undo = 20;
constexpr int write_period = 100;           // ticks between camera writes
constexpr double move_gain_divisor = 17320; // |sum of the axis vectors| / this = the move gain
constexpr double degrees_per_radian = 57.295779515;
constexpr double half_radians_per_degree = 0.008726646;
constexpr int plan_axis_flags = 7, plan_cross_flags = 3, plan_priority = 40;
constexpr double fov_low = 1, fov_high = 180;
constexpr int key_escape = 27;

CameraRecord *current() { return camera_current_record(); }

// The size is thrown away; asking for it shows whether the window has the item. The exception ends
// build, and insertion_dialog_create catches it and discards the half-made dialog.
void require_item(int item) {
    int w = 0, h = 0;
    if (!itf_item_size(insertion_window, item, &w, &h))
        throw std::runtime_error("itf error");
}

vec3d v3(const double *p) { return {p[0], p[1], p[2]}; }
void put3(double *to, const vec3d &v) { to[0] = v.x, to[1] = v.y, to[2] = v.z; }

void on_handle_select(PlanView *, int, int) {
    if (insertion_dialog)
        insertion_dialog->begin_edit();
}

void on_handle_moved(PlanView *view, int id, const double *position, const double *target, int, int) {
    if (insertion_dialog)
        insertion_dialog->axis_moved(view, id, position, target);
}
} // namespace

// undo_record starts as a copy of the live record, so it holds a complete state from the
// beginning. saved_camera falls back from the given camera to the current one, then to the
// default.
UIInsertionDlog::UIInsertionDlog(const CameraRecord *camera_given)
    : CITFWindow(insertion_window), record(insertion_record()), undo_record(*insertion_record()) {
    const CameraRecord *c = camera_given ? camera_given : current();
    saved_camera = c ? *c : camera_record_default();
}

UIInsertionDlog::~UIInsertionDlog() { shut(); }

void UIInsertionDlog::close() { insertion_dialog_delete(); }

int UIInsertionDlog::key(int code) {
    if (key_sequence_hook(code))
        return 1;
    if (code != key_escape)
        return 0;
    insertion_dialog_delete(); // this object is gone from here on
    return 1;
}

void UIInsertionDlog::build() {
    for (int k = 0; k < 5; ++k)
        controls[k] =
            itf_control_create_or_throw(insertion_window, control_items[k], control_kinds[k], nullptr);
    for (int k = button_start; k <= button_fov; ++k)
        ctl_set_release_on_up(controls[k], 1);
    ctl_on_action(controls[button_start], callback_method(this, &UIInsertionDlog::on_start_stop));
    ctl_on_action(controls[button_reset], callback_method(this, &UIInsertionDlog::on_reset));
    ctl_on_action(controls[button_fov], callback_method(this, &UIInsertionDlog::on_fov));
    set_button_text(message_start);
    for (int v = 0; v < 3; ++v) {
        require_item(scale_items[v][0]);
        require_item(scale_items[v][1]);
        toggle_create(group_scale, v, insertion_window, scale_items[v][0], scale_items[v][1],
                      scale_items[v][2], callback_method(this, &UIInsertionDlog::on_scale_axis));
        toggle_enable(group_scale, v, 1);
    }
    toggle_link_group(group_scale);
    // Row k of latched_items gets handler k, so this order has to follow that table: axes, scene,
    // planes.
    void (UIInsertionDlog::*latched[3])(int, int) = {
        &UIInsertionDlog::on_show_axes, &UIInsertionDlog::on_show_scene, &UIInsertionDlog::on_show_planes};
    for (int k = 0; k < 3; ++k) {
        require_item(latched_items[k][1]);
        require_item(latched_items[k][2]);
        toggle_create(latched_items[k][0], 0, insertion_window, latched_items[k][1], latched_items[k][2],
                      latched_items[k][3], callback_method(this, latched[k]));
        toggle_enable(latched_items[k][0], 0, 1);
    }
}

void UIInsertionDlog::set_button_text(int message) {
    if (controls[button_start] && ctl_item_by_index(controls[button_start], 0))
        ctl_set_item_text(controls[button_start], 0, msg_text(message), CTL_ALWAYS);
}

void UIInsertionDlog::destroy_controls() {
    for (int group : {group_scale, group_axes, group_scene, group_planes})
        toggle_delete(group, -1);
    // Erasing is switched off while the controls go and then put back to its former value, not
    // simply to 1. Each pointer is cleared after its control is destroyed, so calling this twice
    // does no harm.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control *&c : controls)
        if (c)
            ctl_destroy(c), c = nullptr;
    ctl_erase_enabled = erase;
}

// The palette's quick view when it is open (it draws the camera upright), else the quick view.
void UIInsertionDlog::redraw() {
    if (camera_palette_is_open())
        camera_quickview_refresh();
    else
        quickview_redraw();
}

void UIInsertionDlog::refresh() {
    toggle_set(group_axes, 0, record->show_axes, 0);
    toggle_set(group_scene, 0, record->show_scene, 0);
    toggle_set(group_planes, 0, record->show_planes, 0);
    if (record->scale_axis >= 0 && record->scale_axis <= 2)
        toggle_set(group_scale, record->scale_axis, 1, 0);
    ctl_enable(controls[button_fov], record->show_planes);
    display_mode();
    overlay_points();
    redraw();
}

// The palette's remembered mode while the scene is shown over the photograph, else 4.
void UIInsertionDlog::display_mode() {
    int remembered = camera_palette_remembered_mode();
    // Without a remembered mode the current one stays, except that 4, the mode used with the scene
    // hidden, becomes 1. Remembered -1 and current 4 give 1; remembered 2 wins over whatever is
    // set.
    if (record->show_scene)
        QuickViewMode = remembered >= 0 ? remembered : QuickViewMode == 4 ? 1 : QuickViewMode;
    else
        QuickViewMode = 4;
    quickview_prepare_mode(QuickViewMode);
}

void UIInsertionDlog::overlay_points() {
    int w = 0, h = 0;
    insertion_view_size(&w, &h);
    for (int i = 0; i < 4; ++i) {
        const double p[2] = {record->axis_marks[i][0] * w, record->axis_marks[i][1] * h};
        quickview_set_axis_point(i, p);
    }
    for (int i = 0; i < 6; ++i) {
        const double p[2] = {record->plane_marks[i][0] * w, record->plane_marks[i][1] * h};
        quickview_set_plane_point(i, p);
    }
}

// A window 40 without all its items: the controls made so far go and the window closes; nothing
// else has been changed yet.
void UIInsertionDlog::discard() {
    // Setting shut_ first turns the destructor's call of shut into a no-op; shut would also reset
    // the display mode, the snapping and the palette lock. record_ is the window's entry, not the
    // photo record.
    shut_ = true;
    destroy_controls();
    if (record_ && record_->owner == this)
        itf_window_close(insertion_window);
}

void UIInsertionDlog::begin_edit() {
    // begin_edit must run before the record changes, since it copies the record as the undo state.
    // Clearing camera_edited makes the next undo swap records and leave the camera alone.
    camera_edited = 0;
    camera_begin_edit(edit_kind_insertion);
    undo_record = *record;
    menu_enable(command_undo, 1);
}

// ---- The adjustment ------------------------------------------------------------------------------

void UIInsertionDlog::start() {
    CameraRecord *c = current();
    // timer is -1 while nothing runs; a second start would overwrite saved_camera with a
    // half-fitted camera.
    if (timer >= 0 || !c)
        return;
    camera_palette_set_locked(1);
    toggle_set(group_scene, 0, 1, 0);
    record->show_scene = 1;
    display_mode();
    needs_setup = 1, step_count = 0, solved = 0;
    int w = 0, h = 0;
    insertion_view_size(&w, &h);
    camera = InsertionCamera{};
    insertion_camera_set_size(camera, w, h);
    // Half the angle comes from the tangent, hence the 2: a tan_half_fov of 1 gives 2 * 45 = 90
    // degrees.
    insertion_camera_set_fov(camera, 2 * std::atan(quickview_data().tan_half_fov) * degrees_per_radian);
    // The first tick projects the axes before it works out a distance, and this depth puts their
    // origin well in front of the camera for that; the first step then replaces it.
    camera.translation[0] = camera.translation[1] = 0, camera.translation[2] = 1000;
    // Has to precede the neutral pose written below: abort, undo and shut put this copy back.
    saved_camera = *c;
    const double eye[3] = {0, 0, 0}, target[3] = {0, 0, 100}, up[3] = {0, 1, 0};
    std::memcpy(c->eye, eye, sizeof eye);
    std::memcpy(c->target, target, sizeof target);
    std::memcpy(c->up, up, sizeof up);
    c->roll = 0;
    camera_update_direction(c);
    timer = timer_start(callback_method(this, &UIInsertionDlog::tick), 0, 0);
    busy_begin_saved();
    set_button_text(message_stop);
    ctl_enable(controls[button_reset], 0);
}

void UIInsertionDlog::write_camera() {
    insertion_write_camera(*record, reference_frame, current());
    ++insertion_camera_writes;
}

void UIInsertionDlog::stop() {
    if (timer < 0)
        return;
    timer_stop(timer);
    timer = -1;
    busy_end();
    set_button_text(message_start);
    ctl_enable(controls[button_reset], 1);
    // Up to 99 ticks may have passed since the last periodic write, so the final pose is written
    // here.
    write_camera();
    redraw();
    camera_palette_fill();
    camera_palette_changed();
    // camera_edited makes undo exchange the camera with saved_camera, the one from before the
    // start. The member begin_edit isn't used because it would clear that flag and replace
    // undo_record.
    solved = 1, camera_edited = 1;
    camera_begin_edit(edit_kind_insertion);
    menu_enable(command_undo, 1);
    camera_palette_set_locked(0);
}

void UIInsertionDlog::abort() {
    if (timer < 0)
        return;
    timer_stop(timer);
    timer = -1;
    busy_end();
    set_button_text(message_start);
    ctl_enable(controls[button_reset], 1);
    // Gives the whole camera from before the start back. The record keeps the pose it last got
    // from the ticks.
    if (CameraRecord *c = current()) {
        *c = saved_camera;
        camera_update_direction(c);
    }
    camera_palette_set_locked(0);
    camera_palette_fill();
    camera_palette_changed();
}

void UIInsertionDlog::tick() {
    // Runs on the first tick and again after an axis handle was dragged, without restarting the
    // fit: the step count and pose carry on.
    if (needs_setup) {
        vec3d o = v3(record->origin), x = v3(record->x_end) - o, y = v3(record->y_end) - o,
              z = v3(record->z_end) - o;
        camera.axis_lengths[0] = x.vec3d_length();
        camera.axis_lengths[1] = y.vec3d_length();
        camera.axis_lengths[2] = z.vec3d_length();
        // Scene units per pixel of error, growing with the model. Three axes of 100 along x, y and
        // z add up to (100, 100, 100), 173.2 long, and 173.2 / 17320 gives 0.01, so a 50 pixel
        // error moves the model by 0.5.
        camera.move_gain = (x + y + z).vec3d_length() / move_gain_divisor;
        insertion_reference_frame(*record, reference_frame);
        needs_setup = 0;
    }
    // Read on each tick, as are the size and marks below, so changes made during the fit take
    // effect at once. The record's 1 means z and becomes the model's 2.
    camera.scale_axis =
        record->scale_axis >= 0 && record->scale_axis <= 2 ? model_scale_axis[record->scale_axis] : 0;
    int w = 0, h = 0;
    insertion_view_size(&w, &h);
    for (int i = 0; i < 4; ++i)
        insertion_camera_set_axis_mark(camera, i, record->axis_marks[i][0] * w, record->axis_marks[i][1] * h);
    insertion_camera_step(camera);
    insertion_store_pose(camera, *record); // a pose that is not finite leaves the last one
    // Counted before the test, so the first write comes on tick 100, not on the first one.
    if (++step_count % write_period == 0) {
        write_camera();
        redraw();
        camera_palette_changed();
    }
}

// ---- Buttons and toggles -------------------------------------------------------------------------

void UIInsertionDlog::on_start_stop(Control *button) {
    if (!button)
        return;
    if (timer >= 0)
        stop();
    else
        start();
}

void UIInsertionDlog::reset() {
    // Taken before the defaults overwrite the record, which makes the reset undoable.
    begin_edit();
    insertion_default_points();
    scene_set_modified();
    camera.step = 0;
    refresh();
    move_axis_handles();
    insertion_update_from_camera();
}

void UIInsertionDlog::on_reset(Control *button) {
    if (button)
        reset();
}

void UIInsertionDlog::set_fov(double fov) {
    quickview_data().tan_half_fov = std::tan(fov * half_radians_per_degree);
    // A pictured size goes with 1 / (distance * tan(fov / 2)), so scaling the distance by the
    // ratio of the tangents keeps it. From 60 to 90 degrees: 0.577 / 1, and a distance of 100
    // becomes 57.7. before has to be read ahead of the new field of view.
    double before = std::tan(camera.fov * half_radians_per_degree),
           after = std::tan(fov * half_radians_per_degree);
    insertion_camera_set_fov(camera, fov);
    if (after != 0 && std::isfinite(before / after))
        camera.translation[2] *= before / after;
}

void UIInsertionDlog::field_of_view() {
    InsertionCamera model;
    int w = 0, h = 0;
    insertion_view_size(&w, &h);
    insertion_camera_set_size(model, w, h);
    for (int i = 0; i < 6; ++i)
        insertion_camera_set_plane_mark(model, i, record->plane_marks[i][0] * w,
                                        record->plane_marks[i][1] * h);
    double fov = 0;
    CameraRecord *c = current();
    // Nothing has been changed up to here, so a refusal leaves camera and view alone. Exactly 1
    // degree is refused, 180 is allowed.
    if (!c || !insertion_camera_fov_from_planes(model, &fov) || !(fov > fov_low && fov <= fov_high))
        return;
    c->fov = fov;
    scene_set_modified();
    camera_fov_fields_refresh();
    quickview_tan_half_fov();
    set_fov(fov);
    redraw();
}

void UIInsertionDlog::on_fov(Control *button) {
    if (button)
        field_of_view();
}

void UIInsertionDlog::on_scale_axis(int value, int on) {
    if (on && value >= 0 && value <= 2)
        record->scale_axis = value;
}

void UIInsertionDlog::on_show_axes(int, int on) {
    record->show_axes = on ? 1 : 0;
    refresh();
}

void UIInsertionDlog::on_show_scene(int, int on) {
    record->show_scene = on ? 1 : 0;
    refresh();
}

void UIInsertionDlog::on_show_planes(int, int on) {
    record->show_planes = on ? 1 : 0;
    ctl_enable(controls[button_fov], record->show_planes);
    refresh();
}

// ---- Undo ----------------------------------------------------------------------------------------

void UIInsertionDlog::undo() {
    if (camera_edited) {
        if (CameraRecord *c = current()) {
            // Exchanging instead of just restoring lets a second undo bring the fitted camera
            // back.
            CameraRecord kept = *c;
            *c = saved_camera;
            saved_camera = kept;
            camera_update_direction(c);
            scene_set_modified();
        }
        redraw();
        camera_palette_fill();
        camera_palette_changed();
        return;
    }
    // The same exchange for the record. undo_record is a full copy, so flags, marks, axes and the
    // fitted pose all go back together.
    InsertionRecord kept = *record;
    *record = undo_record;
    undo_record = kept;
    scene_set_modified();
    refresh();
    move_axis_handles();
}

// ---- The reference axes in the camera plan view --------------------------------------------------

void UIInsertionDlog::add_axis_handles(PlanView *view) {
    if (!view || handles_view_)
        return;
    planview_set_drawing(view, 0);
    // This order gives axis_handles[0] to z, 1 to y, 2 to x and 3 to the origin cross;
    // move_axis_handles and axis_moved count on it.
    const double *ends[3] = {record->z_end, record->y_end, record->x_end};
    const std::uint32_t types[3] = {PLAN_AXIS_Z, PLAN_AXIS_Y, PLAN_AXIS_X};
    for (int k = 0; k < 3; ++k)
        axis_handles[k] =
            planview_add_handle(view, types[k], record->origin, ends[k], plan_axis_flags, plan_priority,
                                on_handle_select, nullptr, on_handle_moved, nullptr);
    axis_handles[3] = planview_add_handle(view, PLAN_CROSS, record->origin, nullptr, plan_cross_flags,
                                          plan_priority, on_handle_select, nullptr, on_handle_moved, nullptr);
    handles_view_ = view;
    planview_set_drawing(view, 1);
    planview_redraw(view);
}

void UIInsertionDlog::remove_axis_handles(PlanView *view) {
    // A null view stands for whichever holds the handles, as shut uses it; a different view is
    // left alone.
    if (!handles_view_ || (view && view != handles_view_))
        return;
    for (int &id : axis_handles)
        if (id)
            planview_remove_handle(handles_view_, id, 1), id = 0;
    planview_redraw(handles_view_);
    handles_view_ = nullptr;
}

void UIInsertionDlog::move_axis_handles() {
    PlanView *view = handles_view_;
    if (!view || !camera_plan_is_open())
        return;
    planview_set_drawing(view, 0);
    const double *ends[3] = {record->z_end, record->y_end, record->x_end};
    for (int k = 0; k < 3; ++k)
        planview_move_handle(view, axis_handles[k], record->origin, ends[k], 0);
    planview_move_handle(view, axis_handles[3], record->origin, nullptr, 0);
    planview_set_drawing(view, 1);
    planview_redraw(view);
}

void UIInsertionDlog::axis_moved(PlanView *view, int id, const double *position, const double *target) {
    if (!view || !position)
        return;
    vec3d p = v3(position), o = v3(record->origin);
    const vec3d vertical{0, 1, 0};
    if (id == axis_handles[3]) {
        // The cross carries the whole set along: each end keeps its offset from the old origin o.
        // With o = (0, 0, 0), z_end = (0, 0, 50) and p = (10, 0, 0) the new z_end is (10, 0, 50).
        vec3d ends[3] = {v3(record->z_end) - o + p, v3(record->y_end) - o + p, v3(record->x_end) - o + p};
        double *fields[3] = {record->z_end, record->y_end, record->x_end};
        for (int k = 0; k < 3; ++k) {
            put3(fields[k], ends[k]);
            planview_move_handle(view, axis_handles[k], position, fields[k], 0);
        }
        insertion_set_line_point_a(position);
        planview_set_drawing(view, 1);
        planview_redraw(view);
    } else if (id == axis_handles[2] && target) {
        double z_length = (v3(record->z_end) - o).vec3d_length();
        insertion_set_line_point_b(target);
        vec3d r = v3(target) - p;
        if (r.vec3d_length2() > 0) {
            // Turning the x axis turns z with it, level and at a right angle, at its old length.
            // With p at zero, target (30, 0, 0) and z 50 long: (30, 0, 0) x (0, 1, 0) = (0, 0,
            // 30), normalized (0, 0, 1), so z ends at (0, 0, 50).
            vec3d side = r.vec3d_cross(vertical);
            // An x axis pointing straight up has no level perpendicular; z then stays where it
            // was.
            if (side.vec3d_length2() > 0) {
                double z[3];
                put3(z, p + side.vec3d_normalized() * z_length);
                insertion_set_line_point_d(z);
                planview_move_handle(view, axis_handles[0], position, z, 1);
            }
        }
    } else if (id == axis_handles[1] && target) {
        // y alone may lean freely; x and z aren't squared to it.
        insertion_set_line_point_c(target);
    } else if (id == axis_handles[0] && target) {
        double x_length = (v3(record->x_end) - o).vec3d_length();
        insertion_set_line_point_d(target);
        vec3d r = v3(target) - p;
        if (r.vec3d_length2() > 0) {
            // The mirror case with the factors swapped, so that z along (0, 0, 1) gives x along
            // (1, 0, 0) and the axes keep their handedness.
            vec3d side = vertical.vec3d_cross(r);
            if (side.vec3d_length2() > 0) {
                double x[3];
                put3(x, p + side.vec3d_normalized() * x_length);
                insertion_set_line_point_b(x);
                planview_move_handle(view, axis_handles[2], position, x, 1);
            }
        }
    } else {
        return;
    }
    needs_setup = 1;
    scene_set_modified();
}

// ---- Closing ---------------------------------------------------------------------------------------

// The adjustment's start camera comes back only while the adjustment runs: a stop has settled the
// camera and an abort has given it back, and a dialog that never ran keeps the user's edits.
void UIInsertionDlog::shut() {
    if (shut_)
        return;
    shut_ = true;
    // Remembered up front because the timer is cleared before the camera is restored further down.
    bool running = timer >= 0;
    if (running) {
        timer_stop(timer);
        timer = -1;
        busy_end();
    }
    planview_set_snapping(0);
    destroy_controls();
    // Window 40 is closed only while it still belongs to this dialog; another owner may hold it by
    // now.
    if (itf_window_handle(insertion_window) == record_ && record_ && record_->owner == this)
        itf_window_close(insertion_window);
    camera_insertion_button_release();
    camera_end_insertion_edit();
    if (running) {
        if (CameraRecord *c = current()) {
            *c = saved_camera;
            camera_update_direction(c);
        }
    }
    remove_axis_handles(nullptr);
    int remembered = camera_palette_remembered_mode();
    if (remembered >= 0)
        QuickViewMode = remembered;
    quickview_prepare_mode(QuickViewMode);
    redraw();
    camera_palette_set_locked(0);
    if (running)
        camera_palette_fill();
}

// ---- The functions of insertion.h that need the dialog ----------------------------------------------

int insertion_dialog_exists() { return insertion_dialog != nullptr; }
int insertion_is_active() { return insertion_dialog && insertion_dialog->record->show_axes; }
int insertion_is_enabled() { return insertion_dialog && insertion_dialog->record->show_planes; }
int insertion_is_solving() { return insertion_dialog && insertion_dialog->timer >= 0; }

void insertion_set_points_from_image(const double points[4][2]) {
    if (!insertion_dialog || !points)
        return;
    insertion_dialog->begin_edit();
    int w = 0, h = 0;
    insertion_view_size(&w, &h);
    for (int i = 0; i < 4; ++i) {
        // Pixels become fractions; insertion_view_size gives at least 2 each way, so the divisions
        // hold. (160, 120) at 640 x 480 becomes (0.25, 0.25).
        const double p[3] = {points[i][0] / w, points[i][1] / h, 0};
        insertion_set_point(i, p);
    }
    scene_set_modified();
}

void insertion_store_state(const double points[6][2]) {
    if (!insertion_dialog || !points)
        return;
    insertion_dialog->begin_edit();
    int w = 0, h = 0;
    insertion_view_size(&w, &h);
    for (int i = 0; i < 6; ++i) {
        const double p[3] = {points[i][0] / w, points[i][1] / h, 0};
        insertion_set_point2(i, p);
    }
    scene_set_modified();
}

void insertion_set_fov(double fov) {
    if (insertion_dialog)
        insertion_dialog->set_fov(fov);
}

void insertion_undo() {
    if (insertion_dialog)
        insertion_dialog->undo();
}

void insertion_abort_solve() {
    if (insertion_dialog)
        insertion_dialog->abort();
}

void insertion_set_saved_camera(const CameraRecord *camera) {
    if (insertion_dialog && camera)
        insertion_dialog->saved_camera = *camera;
}

void insertion_dialog_create(CameraRecord *camera) {
    if (insertion_dialog)
        return;
    UIInsertionDlog *d = nullptr;
    try {
        d = new UIInsertionDlog(camera);
    } catch (const std::exception &) {
        return; // window 40 cannot be opened
    }
    try {
        d->build();
    } catch (const std::runtime_error &) {
        d->discard();
        delete d;
        return;
    }
    // Set before refresh, because the query functions answer 0 while the pointer is null.
    insertion_dialog = d;
    planview_set_snapping(1);
    d->refresh();
    insertion_update_from_camera();
    // A second time, because the call before may have reordered the plane marks that refresh had
    // already handed to the overlay.
    d->overlay_points();
}

void insertion_dialog_delete() {
    UIInsertionDlog *d = insertion_dialog;
    // Cleared first, so a call that comes back during the destructor finds no dialog and can't
    // delete it twice.
    insertion_dialog = nullptr;
    delete d;
}

void insertion_add_axis_handles(PlanView *view) {
    if (insertion_dialog)
        insertion_dialog->add_axis_handles(view);
}

void insertion_remove_axis_handles(PlanView *view) {
    if (insertion_dialog)
        insertion_dialog->remove_axis_handles(view);
}
