// The camera plan view (see camera_plan.h). State: the view and the handle ids, in table order.
#include "editors/camera_plan.h"

#include "app/controls.h"
#include "app/menu.h"
#include "app/shell_services.h"
#include "editors/cameras.h"
#include "editors/insertion.h"
#include "editors/planview.h"
#include "library/billboard_manager.h"
#include "preview/preview_keys.h"

namespace {
constexpr int window_number = 23;
constexpr int command_plan = 74;
constexpr std::uint32_t handle_flags = 0x17; // movable, visible, Alt moves both, target when selected
constexpr std::uint32_t handle_priority = 40;
constexpr int edit_handle_moved = 5, edit_grab = 6;
constexpr int key_previous = 260, key_next = 261;

struct {
    PlanView *view = nullptr;
    int ids[camera_table_size];
} plan;

int index_of(int id) {
    for (int i = 0; i < camera_table.count; ++i)
        if (plan.ids[i] == id)
            return i;
    return -1;
}

void on_select(PlanView *, int id, int) {
    int i = index_of(id);
    if (i >= 0 && i != camera_table.current_index)
        camera_select(i);
}

// Only the current camera moves: the whole handle carries eye and target, an end only itself.
void on_moved(PlanView *, int id, const double *eye, const double *target, int target_moved, int both) {
    CameraRecord *c = camera_table.current;
    if (!c || index_of(id) != camera_table.current_index || !eye)
        return;
    camera_begin_edit(edit_handle_moved);
    bool eye_moved = both || !target_moved;
    for (int k = 0; k < 3; ++k) {
        if (eye_moved)
            c->eye[k] = eye[k];
        if ((both || target_moved) && target)
            c->target[k] = target[k];
    }
    camera_update_direction(c);
    camera_palette_fill();
    if (eye_moved && tes_bb_mgr_any_uniface())
        tes_bb_mgr_camera_moved(c->eye, c->target, plan.view);
    camera_quickview_refresh();
    scene_set_modified();
}

int on_key(WindowRecord *, int key) {
    if (key_sequence_hook(key))
        return 1;
    int n = camera_table.count, i = camera_table.current_index;
    if (n <= 0 || (key != key_previous && key != key_next))
        return 0;
    camera_select(key == key_previous ? (i <= 0 ? n - 1 : i - 1) : (i >= n - 1 ? 0 : i + 1));
    return 1;
}

void close_box(WindowRecord *) { camera_plan_close(); }

int add_handle_of(int index) {
    CameraRecord &c = camera_table.records[index];
    planview_set_drawing(plan.view, 0);
    int id = planview_add_handle(plan.view, PLAN_EYE, c.eye, c.target, handle_flags, handle_priority, on_select,
                                 nullptr, on_moved, nullptr);
    planview_set_handle_angle(plan.view, id, c.fov, 0);
    planview_set_drawing(plan.view, 1);
    return id;
}
} // namespace

PlanView *camera_plan_view() { return plan.view; }
int camera_plan_is_open() { return plan.view != nullptr; }

void camera_plan_open() {
    if (plan.view)
        return;
    PlanView *view = planview_create(window_number, close_box);
    if (!view)
        return;
    plan.view = view;
    planview_set_callbacks(view, nullptr, on_key, nullptr, nullptr, nullptr);
    for (int i = 0; i < camera_table.count; ++i)
        plan.ids[i] = add_handle_of(i);
    planview_init_projections(view);
    camera_plan_select(camera_table.current_index);
    planview_redraw(view);
    if (insertion_dialog_exists())
        insertion_add_axis_handles(view);
    menu_check(command_plan, 1);
    if (Control *b = camera_palette_control(500)) // the latched button shows the view open
        ctl_set_state_bit(b, CTL_PRESSED, 1, 1);
}

void camera_plan_close() {
    PlanView *view = plan.view;
    if (!view)
        return;
    plan.view = nullptr;
    if (insertion_dialog_exists())
        insertion_remove_axis_handles(view);
    planview_destroy(view);
    menu_check(command_plan, 0);
    if (Control *b = camera_palette_control(500))
        ctl_set_state_bit(b, CTL_PRESSED, 0, 1);
}

void camera_plan_grab() {
    camera_begin_edit(edit_grab);
    int id = camera_plan_handle_id(camera_table.current_index);
    if (id >= 0)
        planview_grab_handle(plan.view, id);
}

void camera_plan_release() {
    if (plan.view)
        planview_release_handle(plan.view);
}

int camera_plan_handle_id(int index) {
    if (!plan.view || index < 0 || index >= camera_table.count)
        return -1;
    return plan.ids[index];
}

void camera_plan_add_handle(int index) {
    if (!plan.view || index < 0 || index >= camera_table.count)
        return;
    for (int i = camera_table.count - 1; i > index; --i)
        plan.ids[i] = plan.ids[i - 1];
    plan.ids[index] = add_handle_of(index);
    planview_redraw(plan.view);
}

// Called before the camera leaves the table, while index is still a row.
void camera_plan_remove_handle(int index) {
    if (!plan.view || index < 0 || index >= camera_table.count)
        return;
    planview_remove_handle(plan.view, plan.ids[index], 1);
    for (int i = index; i + 1 < camera_table.count; ++i)
        plan.ids[i] = plan.ids[i + 1];
}

void camera_plan_rebuild_handles() {
    if (!plan.view)
        return;
    planview_free_handles(plan.view);
    for (int i = 0; i < camera_table.count; ++i)
        plan.ids[i] = add_handle_of(i);
    camera_plan_select(camera_table.current_index);
    planview_redraw(plan.view);
}

void camera_plan_update(int index) {
    int id = camera_plan_handle_id(index);
    if (id < 0)
        return;
    CameraRecord &c = camera_table.records[index];
    planview_set_handle_angle(plan.view, id, c.fov, 0);
    planview_move_handle(plan.view, id, c.eye, c.target, 1);
}

void camera_plan_select(int index) {
    int id = camera_plan_handle_id(index);
    if (id >= 0)
        planview_select_handle(plan.view, id, 1);
}
