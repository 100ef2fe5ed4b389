// The parallel-view editor (see ui_parallel_view.h). State: the editor object.
#include "jobs/ui_parallel_view.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>

#include "animation/pano_table.h"
#include "app/control_items.h"
#include "app/controls.h"
#include "app/dial.h"
#include "app/itf_builders.h"
#include "app/itf_window.h"
#include "app/shell_services.h"
#include "app/toggles.h"
#include "app/tools_panels.h"
#include "core/units.h"
#include "editors/camera_table.h"
#include "editors/planview.h"
#include "jobs/ui_controls.h"
#include "jobs/view_object.h"

namespace {

// Edits the parallel views from two sides, the dialog's fields, dial and buttons and the band
// handles in the plan window, which both write to the current view. An edit first calls record to
// keep an undo copy, then changes the view, brings the other side into step and refreshes the
// picture. Orientations 0 and 1 tie some coordinates of eye and target together, and typing and
// dragging each apply that rule before storing the points. A single global editor holds the state,
// and its attached flag keeps it from being opened twice.
constexpr int window_editor = 43, panel_editor = 42, window_plan = 44;
constexpr int tool_parallel_render = 148; // opens the parallel-view render dialog (panel 43)
constexpr int item_labels[3] = {116, 117, 118};
constexpr int item_width = 104, item_eye = 106, item_target = 111;
constexpr int item_plain_toggles[3] = {110, 115, 103};
constexpr int item_dial = 100, item_dial_label = 101;
constexpr int item_orientation[3][2] = {{120, 121}, {122, 123}, {124, 125}}; // button, label
constexpr int field_limit = 16, field_flags = 28;
constexpr double radians_per_degree = 0.017453293;
// The band handle of a view: from the eye to the target, as wide as the view.
constexpr int handle_role = 0;
constexpr std::uint32_t handle_type = PLAN_BAND, handle_flags = 23, handle_priority = 40;

UIParallelView editor;

// Takes the pointer by reference and clears it, so a second teardown does nothing and code that
// tests the field sees that it is gone.
void destroy(Control *&c) {
    if (c)
        ctl_destroy(c);
    c = nullptr;
}

// The line's text as a length in the display unit; a copy, the parsers cut their text in place.
bool length_of(Control *field, int index, double *cm) {
    // A missing field or line is reported like unreadable text, so callers have one failure to
    // handle.
    ControlItem *item = field ? ctl_item_by_index(field, index) : nullptr;
    if (!item)
        return false;
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", item->text);
    // Text that parses to an infinite value or NaN is refused here, before it can reach a view's
    // width or points.
    return length_from_text(text, cm) && std::isfinite(*cm);
}

// The point's coordinate shown by line k of a point field: the lines are x, z, y.
constexpr int axis_of_line(int k) { return k == 0 ? 0 : k == 1 ? 2 : 1; }

void dial_changed(double degrees) { editor.on_roll(degrees); }

// The toggles are made on any item number: a window that does not describe one is an itf error.
void require_item(int window, int item) {
    int w = 0, h = 0;
    // The size itself is not used; asking for it only tells whether the window describes the item.
    if (!itf_item_size(window, item, &w, &h))
        throw std::runtime_error("itf error");
}

} // namespace

UIParallelView *ui_parallel_view_editor() { return &editor; }

UIParallelView::UIParallelView() : UIView(window_editor, panel_editor, window_plan) { plan.plan_owner = this; }

// ---- the records --------------------------------------------------------------------------------

const char *UIParallelView::name(int index) {
    return index >= 0 && index < parallel_view_count() ? parallel_view_name(index).c_str() : nullptr;
}

void UIParallelView::set_name(int index, const char *text) {
    if (index >= 0 && index < parallel_view_count())
        parallel_view_set_name(index, text);
}

std::int32_t UIParallelView::flags(int index) {
    return index >= 0 && index < parallel_view_count() ? (std::int32_t)parallel_view_flags(index) : 0;
}

void UIParallelView::set_flags(int index, std::int32_t bits) {
    // The bits are added to those already set and nothing is cleared; clear_flags is the way to
    // remove some.
    if (index >= 0 && index < parallel_view_count())
        parallel_view_set_flags(index, parallel_view_flags(index) | (std::uint32_t)bits);
}

void UIParallelView::clear_flags(int index, std::int32_t bits) {
    if (index >= 0 && index < parallel_view_count())
        parallel_view_set_flags(index, parallel_view_flags(index) & ~(std::uint32_t)bits);
}

void UIParallelView::save_element(int index) {
    if (index >= 0 && index < parallel_view_count())
        parallel_view_save(index);
}

void UIParallelView::record(int code) {
    // A run of edits of one kind shares one undo copy: while a width is typed, only the first
    // keystroke saves, so undo returns to the width before the typing. parallel_undo_record is
    // exempt and saves on each call.
    if (code != parallel_undo_record && undo_op == code)
        return;
    int i = parallel_view_current_index();
    // This must run before the setters, since save_element has to store the view as it was before
    // the edit.
    save_undo(code, i);
    save_element(i);
}

// ---- selection, inserting and removing ------------------------------------------------------------

void UIParallelView::on_select(int index) {
    parallel_view_select(index);
    if (plan.plan_is_open()) {
        plan.plan_set_handle_angle(index, handle_role, parallel_view_width(index), 0);
        plan.plan_select_handle(index, handle_role, 1);
    }
}

void UIParallelView::add_view_handle(int index) {
    // The current view's points come from the camera getters, as in move_current_handle; those of
    // the other views are looked up by index.
    bool current = index == parallel_view_current_index();
    const double *eye = current ? parallel_view_camera_eye() : parallel_view_eye(index);
    const double *target = current ? parallel_view_camera_target() : parallel_view_target(index);
    plan.plan_add_handle(index, handle_role, handle_type, handle_flags, handle_priority, eye, target);
    plan.plan_set_handle_angle(index, handle_role, parallel_view_width(index), 0);
}

void UIParallelView::plan_fill() {
    for (int i = 0; i < parallel_view_count(); ++i)
        add_view_handle(i);
    // Selection waits until every handle has been added, and is left out when no view is current.
    int c = parallel_view_current_index();
    if (c >= 0 && c < parallel_view_count())
        plan.plan_select_handle(c, handle_role, 0);
}

void UIParallelView::insert(int index, int from_undo) {
    int at = index;
    if (from_undo) {
        parallel_view_insert_saved(index);
        // An index outside the table is taken to mean the end: with three views after the
        // insertion, -1 becomes 2.
        if (at < 0 || at >= parallel_view_count())
            at = parallel_view_count() - 1;
    } else {
        at = parallel_view_new(index);
    }
    if (!plan.plan_is_open())
        return;
    // The plan is told of the insertion before the handle is added, so that the handles from this
    // index on can make room for it.
    plan.plan_views_inserted_at(at);
    add_view_handle(at);
}

void UIParallelView::remove(int index) {
    if (plan.plan_is_open()) {
        // The handle goes first, while index still means the same view in the plan and in the
        // table.
        plan.plan_remove_handle(index, handle_role, 0);
        plan.plan_views_removed_after(index);
    }
    parallel_view_remove(index);
}

// ---- the plan handles -------------------------------------------------------------------------

void UIParallelView::move_current_handle() {
    int i = parallel_view_current_index();
    if (plan.plan_is_open() && i >= 0)
        plan.plan_move_handle(i, handle_role, parallel_view_camera_eye(), parallel_view_camera_target(), 1);
}

void UIParallelView::plan_on_select(int view, int role, int picked_target) {
    // Picking the target end, or the view that is selected already, leaves the list row alone.
    if (!role && !picked_target && view != selected)
        select_row(view);
}

int UIParallelView::plan_on_check_move(int, int, double *, int, int) {
    // In orientation 1 eye and target share x and z, so seen from the top they fall on one point;
    // that case alone answers 0.
    return plan.plan_shows_top() && parallel_view_orientation() == 1 ? 0 : 1;
}

// Ends the drag's run of edits. The next drag finds a different code in undo_op and saves a copy
// of its own, while the element saved at the start of this drag is left as it is for undo.
void UIParallelView::plan_on_released() { save_undo(parallel_undo_record, parallel_view_current_index()); }

void UIParallelView::plan_on_moved(int view, int role, const double *position, const double *target,
                                   int target_flag, int) {
    if (role != handle_role)
        throw std::runtime_error("UIParallelView::view2d_drag Error moving in 2D View");
    record(parallel_undo_drag);
    // A null target means that the band's width was dragged, and position[0] then holds the new
    // width. Zero and negative widths are ignored.
    if (!target) {
        if (position[0] > 0)
            parallel_view_set_width(position[0]);
    } else {
        // The points are copied because the plan's arrays are const and the orientation may have
        // to correct them.
        double eye[3] = {position[0], position[1], position[2]};
        double aim[3] = {target[0], target[1], target[2]};
        int o = parallel_view_orientation();
        // Seen from the top, only orientation 1 needs a correction: the target takes the eye's x
        // and z.
        if (plan.plan_shows_top()) {
            if (o == 1)
                aim[0] = eye[0], aim[2] = eye[2];
        } else if (o == 1) {
            // Outside the top view the dragged end leads and the other follows. In orientation 1
            // it takes over x and z, in orientation 0 the height: a target dragged to height 200
            // lifts the eye to 200 as well.
            if (target_flag)
                eye[0] = aim[0], eye[2] = aim[2];
            else
                aim[0] = eye[0], aim[2] = eye[2];
        } else if (o == 0) {
            if (target_flag)
                eye[1] = aim[1];
            else
                aim[1] = eye[1];
        }
        // The handle is set again from the corrected points, otherwise the band would stay where
        // the mouse left it while the record says something else.
        plan.plan_move_handle(view, handle_role, eye, aim, 1);
        parallel_view_set_eye(eye);
        parallel_view_set_target(aim);
    }
    update_buttons();
    parallel_view_refresh();
}

// ---- the fields, the dial and the orientation -----------------------------------------------------

void UIParallelView::on_width_typed(Control *field, int index) {
    record(parallel_undo_width);
    double cm = 0;
    // Text that is no length yet, as happens halfway through typing, starts the alarm and leaves
    // the view unchanged.
    if (!length_of(field, index, &cm)) {
        input_alarm_start();
        return;
    }
    input_alarm_stop();
    // Zero and negative lengths are readable, so the alarm stops, but the view keeps its width.
    if (cm > 0) {
        parallel_view_set_width(cm);
        int i = parallel_view_current_index();
        if (plan.plan_is_open())
            plan.plan_set_handle_angle(i, handle_role, cm, 1);
    }
    parallel_view_refresh();
}

// A typed coordinate of the eye (or the target); the orientation keeps the view straight: in a
// plan the other point's x and z follow, in an elevation its height.
void UIParallelView::point_typed(Control *field, int index, bool eye) {
    if (index < 0 || index > 2)
        return;
    record(eye ? parallel_undo_eye : parallel_undo_target);
    double cm = 0;
    if (!length_of(field, index, &cm)) {
        input_alarm_start();
        return;
    }
    double e[3], t[3];
    // Both points are copied whole, since one typed line may change coordinates of each.
    for (int k = 0; k < 3; ++k)
        e[k] = parallel_view_camera_eye()[k], t[k] = parallel_view_camera_target()[k];
    // typed and other point into e and t, so writing through them changes the arrays that are
    // stored below.
    double *typed = eye ? e : t, *other = eye ? t : e;
    // The second line holds z, so index 1 writes coordinate 2.
    typed[axis_of_line(index)] = cm;
    // The orientation is read from the radio buttons, which update_buttons keeps in step with the
    // view. For button 0, an eye height typed as 160 also sets the target's height to 160.
    if (toggle_is_on(parallel_orientation_radio, 1))
        other[0] = typed[0], other[2] = typed[2];
    else if (toggle_is_on(parallel_orientation_radio, 0))
        other[1] = typed[1];
    // Only the other point's field is rewritten; rewriting the one in use would replace the text
    // while it is being typed.
    ctl_show_point(eye ? target_field : eye_field, other);
    parallel_view_set_eye(e);
    parallel_view_set_target(t);
    // The handle is moved after the setters because move_current_handle reads the points back from
    // the view.
    move_current_handle();
    parallel_view_refresh();
    input_alarm_stop();
}

void UIParallelView::on_eye_typed(Control *field, int index) { point_typed(field, index, true); }
void UIParallelView::on_target_typed(Control *field, int index) { point_typed(field, index, false); }

void UIParallelView::on_roll(double degrees) {
    record(parallel_undo_roll);
    // The dial works in degrees and the view in radians: 90 becomes about 1.5708.
    parallel_view_set_roll(degrees * radians_per_degree);
    parallel_view_refresh();
}

void UIParallelView::on_orientation(int value, int on) {
    // A button going off is ignored, so a change of orientation is handled once, for the button
    // that went on.
    if (!on)
        return;
    // This code makes record save on each call, so every change of orientation can be undone by
    // itself.
    record(parallel_undo_record);
    parallel_view_set_orientation(value == 0 ? 0 : value == 1 ? 1 : 2);
    move_current_handle();
    update_buttons();
    parallel_view_refresh();
}

void UIParallelView::update_buttons() {
    UIView::update_buttons();
    int i = parallel_view_current_index();
    // Without a current view the controls keep what they show, as there is nothing to read.
    if (i < 0 || i >= parallel_view_count())
        return;
    if (dial_built) {
        // The cast drops the fraction: a roll of 0.5 radians is 28.65 degrees and shows as 28.
        dial_set_angle((int)(parallel_view_camera_roll() / radians_per_degree));
        dial_enable(0);
    }
    if (width_field) {
        std::string text = length_to_text(parallel_view_camera_width());
        ctl_set_item_text(width_field, 0, text.c_str(), CTL_NEVER);
    }
    int o = parallel_view_orientation();
    // Any orientation other than 0 and 1 lights the third button, matching on_orientation, which
    // stores 2 for it.
    int shown = o == 0 || o == 1 ? o : 2;
    for (int v = 0; v < 3; ++v)
        toggle_set(parallel_orientation_radio, v, v == shown, 0);
    // The dial was disabled above and comes back only in orientation 1.
    if (dial_built)
        dial_enable(o == 1);
    ctl_show_point(eye_field, parallel_view_camera_eye());
    ctl_show_point(target_field, parallel_view_camera_target());
}

// ---- undo -------------------------------------------------------------------------------------

void UIParallelView::undo() {
    // Codes outside this span belong to the base class, which undoes them its own way.
    if (undo_op < parallel_undo_record || undo_op > parallel_undo_drag) {
        UIView::undo();
        return;
    }
    // The saved copy belongs to the view at undo_index, so that view has to be current before the
    // swap.
    if (undo_index != selected)
        select_row(undo_index);
    // The view and its saved copy change places, so a second undo brings the edit back.
    parallel_view_swap_saved();
    update_buttons();
    int i = parallel_view_current_index();
    if (plan.plan_is_open()) {
        move_current_handle();
        plan.plan_set_handle_angle(i, handle_role, parallel_view_width(i), 1);
    }
    apply_selection();
    // This code passes the range test above, which lets the next undo swap again, and it makes the
    // next edit of any kind save a fresh copy.
    undo_op = parallel_undo_record;
}

// ---- the conversions and the render dialog --------------------------------------------------------

// The current view as a marked camera looking from its eye to its target, with the field of view
// that shows the view's width at the target.
void UIParallelView::popup_choice(int index) {
    int i = parallel_view_current_index();
    if (i < 0 || i >= parallel_view_count())
        return;
    // The record starts zeroed, so members not set below are 0.
    CameraRecord c = {};
    c.flags = 2;
    const double *e = parallel_view_camera_eye(), *t = parallel_view_camera_target();
    for (int k = 0; k < 3; ++k) {
        c.eye[k] = e[k];
        c.target[k] = t[k];
        c.direction[k] = t[k] - e[k]; // the camera table keeps it as given
        c.up[k] = k == 1 ? 1.0 : 0.0;
    }
    c.fov = parallel_view_camera_fov();
    std::snprintf(c.name, sizeof c.name, "%s", parallel_view_name(i).c_str());
    // Choice 0 adds a camera, 1 a panorama node made from that camera, and 2 a view object; any
    // other index adds nothing.
    if (index == 0) {
        camera_add_record(&c);
    } else if (index == 1) {
        PanoramaNode node = {};
        pano_node_from_camera(&c, &node);
        pano_node_add(&node);
    } else if (index == 2) {
        view_objects_add_from(c);
    }
}

void UIParallelView::on_extra_button() { tool_select(tool_parallel_render); }

// ---- building ---------------------------------------------------------------------------------

void UIParallelView::build_own_controls() {
    for (int k = 0; k < 3; ++k)
        labels[k] = itf_control_create_or_throw(window_number, item_labels[k], CTL_LABEL, nullptr);
    width_field = itf_text_field_create(window_number, item_width, 1, field_limit, field_flags,
                                        callback_method(this, &UIParallelView::on_width_typed));
    auto point_field = [&](int item, void (UIParallelView::*handler)(Control *, int)) {
        Control *c = itf_control_create_or_throw(window_number, item, CTL_LIST, nullptr);
        // The three lines sit on the items after the field's own: 107 to 109 for the eye, 112 to
        // 114 for the target. One that cannot be made raises the same error as a missing control.
        for (int k = 0; k < 3; ++k)
            if (!itf_widget_set_styled_text(window_number, c, item + 1 + k, " ", field_limit, 1,
                                            CTL_ITEM_EDITABLE | field_flags))
                throw std::runtime_error("itf error");
        ctl_on_item_change(c, callback_method(this, handler));
        return c;
    };
    eye_field = point_field(item_eye, &UIParallelView::on_eye_typed);
    target_field = point_field(item_target, &UIParallelView::on_target_typed);
    for (int k = 0; k < 3; ++k) {
        require_item(window_number, item_plain_toggles[k]);
        toggle_create(parallel_plain_toggles, k, window_number, -1, item_plain_toggles[k], -1,
                      callback_method(this, &UIParallelView::on_plain_toggle));
        toggle_set(parallel_plain_toggles, k, 0, 0);
        toggle_enable(parallel_plain_toggles, k, 1);
        toggle_show(parallel_plain_toggles, k, 1);
    }
    if (!dial_create(window_number, item_dial, item_dial_label, callback_plain(dial_changed)))
        throw std::runtime_error("itf error");
    // Set only once the dial exists, so a teardown after a failed build does not destroy a dial
    // that was never made.
    dial_built = true;
    dial_enable(1);
    for (int v = 0; v < 3; ++v) {
        require_item(window_number, item_orientation[v][0]);
        require_item(window_number, item_orientation[v][1]);
        // The -1 is the starting value, for a label item that supplies no message of its own.
        int message = -1;
        itf_item_value(window_number, item_orientation[v][1], &message);
        toggle_create(parallel_orientation_radio, v, window_number, item_orientation[v][1], item_orientation[v][0],
                      message, callback_method(this, &UIParallelView::on_orientation));
        toggle_enable(parallel_orientation_radio, v, 1);
    }
    // The buttons are linked after the loop, when all three exist.
    toggle_link_group(parallel_orientation_radio);
}

void UIParallelView::destroy_own_controls() {
    // Erasing is switched off while the controls go, and the earlier value is put back at the end
    // because the switch is global.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control *&c : labels)
        destroy(c);
    for (Control **c : {&width_field, &eye_field, &target_field})
        destroy(*c);
    toggle_delete(parallel_plain_toggles, -1);
    toggle_delete(parallel_orientation_radio, -1);
    if (dial_built)
        dial_destroy();
    // With the flag cleared, update_buttons leaves the dial alone and a repeated teardown does not
    // destroy it again.
    dial_built = false;
    ctl_erase_enabled = erase;
}

void UIParallelView::destroy_controls() {
    // The controls of this class go before those of the base class, the reverse of the usual
    // building order.
    destroy_own_controls();
    UIView::destroy_controls();
}

// ---- opening and closing ------------------------------------------------------------------------

void parallel_view_editor_open() {
    // There is one editor object, so a second opening would build over the controls of the first.
    if (editor.attached)
        throw std::runtime_error("f_parallel_view_dlog already open");
    editor.attached = true;
    editor.open();
    // The current view is saved at once, so a copy of it exists before the first edit.
    editor.save_element(parallel_view_current_index());
}

void parallel_view_editor_close() {
    if (editor.is_open() || current_panel_id == panel_editor)
        editor.close();
    // The flag is cleared even when there was nothing to close, so that the editor can be opened
    // again.
    editor.attached = false;
}
