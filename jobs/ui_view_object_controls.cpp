// The object-view editor's own controls (window 36 from item 100 on): the orbit's sweeps, steps
// and offsets, the lens and the target with their handlers, the presets, the keys that move the
// editor's camera over the grid of frames and the quick view's drag of that camera. No state of
// its own: it works on the editor object (ui_view_object.h).
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "app/control_items.h"
#include "app/itf_builders.h"
#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "app/winproc.h"
#include "core/clock.h"
#include "core/msg.h"
#include "core/strings.h"
#include "core/units.h"
#include "jobs/ui_controls.h"
#include "jobs/ui_view_object.h"
#include "platform/display.h"
#include "preview/preview_keys.h"
#include "preview/quickview.h"

namespace {

// Builds the controls for the selected view and turns their events into changes of its record or
// of the editor's camera. A typed value or a preset saves an undo copy, changes the record through
// its setters, brings labels and plan handles up to date and ends in apply_selection, which
// redraws the quick view. The sweep sliders spread this over three events: the press saves, the
// changes alter the sweep, and the release puts both cameras back on the grid. Keys and the quick
// view's drag move the editor's camera by grid steps, and the drag counts from the angles that
// drag_begin kept.
constexpr int item_labels = 100; // 100 to 110
constexpr int item_frame_count = 500;
constexpr int item_sweep_h = 200, item_sweep_h_label = 201, item_step_h = 202, item_offset_h = 203;
constexpr int item_offset_h_down = 204, item_offset_h_up = 205;
constexpr int item_sweep_v = 300, item_sweep_v_label = 301, item_step_v = 302, item_offset_v = 303;
constexpr int item_offset_v_down = 304, item_offset_v_up = 305;
constexpr int item_lens = 400, item_lens_field = 401;
constexpr int item_target = 600; // its three fields are 601 to 603
constexpr int item_sphere = 700, item_hemisphere = 701;
constexpr int field_limit = 10, field_flags = 12;
constexpr int target_limit = 16, target_flags = 28;
constexpr int repeat_first_ms = 200; // a held offset button repeats after this
constexpr int repeat_plan_closed_ms = 50;

void destroy(Control *&c) {
    // Null is passed over, so a set of controls that was built only in part can be destroyed too.
    if (c)
        ctl_destroy(c);
}

// A copy of the field's text: the number parsers cut their text in place.
bool field_number(Control *field, int index, double *out) {
    // A missing field, an index without an item or a text that is no number gives false, and the
    // handlers then leave the record as it was.
    ControlItem *item = field ? ctl_item_by_index(field, index) : nullptr;
    if (!item)
        return false;
    char text[CTL_ITEM_TEXT_SIZE];
    std::snprintf(text, sizeof text, "%s", item->text);
    return str_to_double(text, out) != 0;
}

// The largest whole step not above step that divides range.
int divisor_at_most(int step, int range) {
    // The search goes down from step, and a step below 1 counts as 1. For step 50 and range 360 it
    // passes 49 to 46 and stops at 45, because 360 / 45 = 8.
    for (int s = step < 1 ? 1 : step; s > 1; --s)
        if (range % s == 0)
            return s;
    return 1;
}

} // namespace

// ---- building -------------------------------------------------------------------------------------

Control *UIViewObject::own_button(int item, void (UIViewObject::*handler)(Control *), int on_release) {
    Control *c = itf_control_create_or_throw(window_number, item, CTL_PUSH_BUTTON, nullptr);
    ctl_set_text_over_image(c, 1);
    // Presets act when the button comes up. The offset buttons act on the press, because their
    // handler runs its own repeat loop while the button is held.
    if (on_release) {
        ctl_set_release_on_up(c, 1);
        ctl_on_action(c, callback_method(this, handler));
    } else {
        ctl_on_press(c, callback_method(this, handler));
    }
    return c;
}

void UIViewObject::build_own_controls() {
    // Captions take their item's text; the labels that show a value start with a blank cell.
    auto label = [&](int item) { return itf_control_create_or_throw(window_number, item, CTL_LABEL, " "); };
    // A control that cannot be created throws and leaves the later members as they were;
    // destroy_own_controls then clears what was built up to there.
    for (int k = 0; k < 11; ++k)
        labels[k] = itf_control_create_or_throw(window_number, item_labels + k, CTL_LABEL, nullptr);
    frame_count_label = label(item_frame_count);
    // One builder serves the two sweeps and the lens: the lens starts at 1 and has its own change
    // and press handlers, while the sweeps start at 0 and share theirs.
    auto group = [&](int item, double top) {
        ItfValueGroup *g = itf_create_value_group(window_number, item, -1, -1, nullptr, item == item_lens ? 1.0 : 0.0,
                                                  top, 0.0,
                                                  callback_method(this, item == item_lens ? &UIViewObject::on_lens_slider
                                                                                          : &UIViewObject::on_sweep_change));
        // The group is not yet stored in a member, so destroy_own_controls could not reach it; it
        // has to be destroyed here before the throw.
        if (!g->slider) {
            itf_destroy_value_group(&g);
            throw std::runtime_error("itf error");
        }
        itf_slider_set_handler(g, callback_method(this, item == item_lens ? &UIViewObject::on_lens_press
                                                                          : &UIViewObject::on_slider_press));
        // The lens needs no release handler: it does not change the grid of frames, and
        // on_lens_slider applies each value at once.
        if (item != item_lens)
            itf_value_group_set_handler(g, callback_method(this, &UIViewObject::on_slider_release));
        return g;
    };
    auto field = [&](int item, void (UIViewObject::*handler)(Control *, int)) {
        return itf_text_field_create(window_number, item, 1, field_limit, field_flags, callback_method(this, handler));
    };
    sweep_h_group = group(item_sweep_h, 360.0);
    sweep_h_label = label(item_sweep_h_label);
    step_h_field = field(item_step_h, &UIViewObject::on_step_typed);
    offset_h_label = label(item_offset_h);
    offset_h_up_button = own_button(item_offset_h_up, &UIViewObject::on_offset_button, 0);
    offset_h_down_button = own_button(item_offset_h_down, &UIViewObject::on_offset_button, 0);
    sweep_v_group = group(item_sweep_v, 180.0);
    sweep_v_label = label(item_sweep_v_label);
    step_v_field = field(item_step_v, &UIViewObject::on_step_typed);
    offset_v_label = label(item_offset_v);
    offset_v_up_button = own_button(item_offset_v_up, &UIViewObject::on_offset_button, 0);
    offset_v_down_button = own_button(item_offset_v_down, &UIViewObject::on_offset_button, 0);
    lens_group = group(item_lens, 180.0);
    lens_field = field(item_lens_field, &UIViewObject::on_lens_typed);
    target_fields = itf_control_create_or_throw(window_number, item_target, CTL_LIST, nullptr);
    // The three rows are added one after another and get the indexes 0 to 2 that on_target_typed
    // expects.
    for (int k = 0; k < 3; ++k)
        if (!itf_widget_set_styled_text(window_number, target_fields, item_target + 1 + k, " ", target_limit, 1,
                                        CTL_ITEM_EDITABLE | target_flags))
            throw std::runtime_error("itf error");
    ctl_on_item_change(target_fields, callback_method(this, &UIViewObject::on_target_typed));
    ctl_on_edit_end(target_fields, callback_method(this, &UIViewObject::on_target_edit_end));
    sphere_button = own_button(item_sphere, &UIViewObject::on_preset, 1);
    hemisphere_button = own_button(item_hemisphere, &UIViewObject::on_preset, 1);
}

void UIViewObject::destroy_own_controls() {
    // Erasing is switched off while the controls go, and the earlier value is put back instead of
    // 1, so a caller that had already switched it off keeps it off.
    int erase = ctl_erase_enabled;
    ctl_erase_enabled = 0;
    for (Control *&c : labels)
        destroy(c);
    for (Control **c : {&frame_count_label, &sweep_h_label, &step_h_field, &offset_h_label, &offset_h_up_button,
                        &offset_h_down_button, &sweep_v_label, &step_v_field, &offset_v_label, &offset_v_up_button,
                        &offset_v_down_button, &lens_field, &target_fields, &sphere_button, &hemisphere_button})
        destroy(*c);
    for (ItfValueGroup **g : {&sweep_h_group, &sweep_v_group, &lens_group})
        itf_destroy_value_group(g);
    ctl_erase_enabled = erase;
}

void UIViewObject::destroy_controls() {
    destroy_own_controls();
    UIView::destroy_controls();
}

// ---- showing ------------------------------------------------------------------------------------

void UIViewObject::show_int(Control *label, int value) {
    if (!label)
        return;
    char text[16];
    // Values are padded to three places, so 45 is shown as " 45" and the digits keep their column.
    std::snprintf(text, sizeof text, "%3d", value);
    ctl_set_item_text(label, 0, text, CTL_NEVER);
}

void UIViewObject::show_frame_count() {
    if (frame_count_label && current_view)
        ctl_set_item_text(frame_count_label, 0, msg_format(500, current_view->frame_count()), CTL_NEVER);
}

void UIViewObject::show_sweeps() {
    if (!current_view)
        return;
    itf_value_group_set_value(sweep_h_group, current_view->sweep_h(), CTL_NEVER);
    itf_value_group_set_value(sweep_v_group, current_view->sweep_v(), CTL_NEVER);
    show_int(sweep_h_label, current_view->sweep_h());
    show_int(sweep_v_label, current_view->sweep_v());
}

void UIViewObject::update_buttons() {
    UIView::update_buttons();
    // The pointer is looked up from the selected row, so a record that was replaced or moved in
    // the list is picked up before its values are shown.
    current_view = view_object_at(selected);
    ViewObject *v = current_view;
    if (!v)
        return;
    show_sweeps();
    show_int(step_h_field, v->step_h());
    show_int(offset_h_label, v->offset_h());
    show_int(step_v_field, v->step_v());
    show_int(offset_v_label, v->offset_v());
    itf_value_group_set_value(lens_group, v->lens(), CTL_NEVER);
    if (lens_field) {
        char text[32];
        std::snprintf(text, sizeof text, "%3.1f", v->lens());
        ctl_set_item_text(lens_field, 0, text, CTL_NEVER);
    }
    itf_value_group_enable(lens_group, 1);
    // The editor's camera goes back to the angles stored in the view. A caller that wants this in
    // the quick view calls apply_selection afterwards, as undo and on_preset do.
    v->angles(&camera_azimuth, &camera_elevation);
    ctl_show_point(target_fields, v->target());
    show_frame_count();
}

void UIViewObject::refresh_all_handles() {
    if (plan.plan_is_open())
        refresh_view_handles();
}

// ---- sweeps ---------------------------------------------------------------------------------------

void UIViewObject::on_sweep_change(Control *slider) {
    ViewObject *v = current_view;
    if (!v || !slider)
        return;
    bool horizontal = sweep_h_group && slider == sweep_h_group->slider;
    int step = horizontal ? v->step_h() : v->step_v();
    int x = (int)ctl_get_value(slider);
    // The sweep is cut down to a whole number of steps: with step 25 and the slider at 190 it
    // becomes 25 * 7 = 175.
    int value = step * (x / step);
    // Small slider moves often stay within the same step, 190 to 195 in the example, and then
    // labels and plan need no work.
    if (value == (horizontal ? v->sweep_h() : v->sweep_v()))
        return;
    itf_value_group_set_value(horizontal ? sweep_h_group : sweep_v_group, value, CTL_NEVER);
    show_int(horizontal ? sweep_h_label : sweep_v_label, value);
    if (horizontal) {
        v->set_sweep_h(value);
    } else {
        v->set_sweep_v(value);
        show_int(offset_v_label, v->offset_v()); // the offset may have been limited
    }
    show_frame_count();
    if (plan.plan_is_open()) {
        // Only roles 2 to 19 are rebuilt here. The position and camera handles were taken out at
        // the press and return at the release, and the quick view is also left until then.
        remove_roles(selected, view_role_target, view_role_last);
        add_orbit_handles(selected);
        plan.plan_redraw();
    }
}

void UIViewObject::on_slider_press(Control *) {
    ViewObject *v = current_view;
    if (!v)
        return;
    // The copy is made at the press, before the first change, so that undo takes back the whole
    // drag of the slider at once.
    save_undo_code(view_object_undo_record);
    // Both cameras are kept as points in space, the editor's in press_eye and the view's own in
    // press_view_eye. Their angles may no longer lie on the grid once the sweep has changed, and
    // the release finds new ones from these points.
    v->eye_at(camera_azimuth, camera_elevation, press_eye);
    double a, e;
    v->angles(&a, &e);
    v->eye_at(a, e, press_view_eye);
    if (plan.plan_is_open()) {
        remove_roles(selected, view_role_camera, view_role_camera);
        remove_roles(selected, view_role_position, view_role_position);
    }
}

void UIViewObject::on_slider_release(Control *) {
    ViewObject *v = current_view;
    if (!v)
        return;
    // The editor's camera and the view's own position are snapped separately: the first goes to
    // the editor's fields, the second into the record.
    v->snap_angles(press_eye, &camera_azimuth, &camera_elevation);
    double a, e;
    v->snap_angles(press_view_eye, &a, &e);
    v->set_angles(a, e);
    if (plan.plan_is_open()) {
        add_camera_handle(selected);
        double eye[3];
        // The angles are read back from the record, so the handle stands where the record now puts
        // the view.
        v->angles(&a, &e);
        v->eye_at(a, e, eye);
        plan.plan_add_handle(selected, view_role_position, 32, 3, 40, eye, nullptr);
        // The position handle was removed at the press and its selection with it, so the new one
        // is selected again.
        plan.plan_select_handle(selected, view_role_position, 1);
        plan.plan_redraw();
    }
    apply_selection();
}

// ---- steps and offsets --------------------------------------------------------------------------

void UIViewObject::on_step_typed(Control *field, int index) {
    ViewObject *v = current_view;
    if (!v)
        return;
    bool horizontal = field == step_h_field;
    // The undo copy comes before the text is read, because the record may change right after;
    // typing on in the same field does not save again.
    save_undo_code(horizontal ? view_object_undo_step_h : view_object_undo_step_v);
    double x = 0;
    // Numbers above 0 and up to 90 are taken and their fraction is dropped below, so 12.7 sets 12.
    // The negated test also turns away a value that is not a number.
    if (!field_number(field, index, &x) || !(x > 0 && x <= 90))
        return;
    int sweep = horizontal ? v->sweep_h() : v->sweep_v();
    if (horizontal)
        v->set_step_h((int)x);
    else
        v->set_step_v((int)x);
    // A new step may make the record adjust its sweep; slider and label are then brought into
    // line.
    if (sweep != (horizontal ? v->sweep_h() : v->sweep_v()))
        show_sweeps();
    if (!horizontal)
        show_int(offset_v_label, v->offset_v());
    show_frame_count();
    refresh_all_handles();
    apply_selection();
}

// One step of the pressed button; true when the value moved from the number its label shows.
bool UIViewObject::offset_step(Control *button) {
    ViewObject *v = current_view;
    bool horizontal = button == offset_h_up_button || button == offset_h_down_button;
    Control *label = horizontal ? offset_h_label : offset_v_label;
    // Calling the method both makes the move and returns the new offset, so exactly one of the
    // four may run.
    int value = button == offset_h_up_button     ? v->offset_h_up()
                : button == offset_h_down_button ? v->offset_h_down()
                : button == offset_v_up_button   ? v->offset_v_up()
                                                 : v->offset_v_down();
    ControlItem *item = label ? ctl_item_by_index(label, 0) : nullptr;
    int shown = 0;
    // The label serves as the memory of the last value: if it shows " 30" and the move returns 30,
    // the offset is at its limit and the step counts as not moved. The label must therefore show
    // the current offset before the first press.
    if (item && std::sscanf(item->text, "%d", &shown) == 1 && shown == value)
        return false;
    show_int(label, value);
    return true;
}

// Pumps until the clock reaches until or the button comes up; between the pumps it sleeps in the
// event wait, in short slices so that the release is seen when it comes.
void UIViewObject::wait_held(long long until) {
    constexpr int slice_ms = 10;
    for (;;) {
        // Messages are pumped before the button is tested, so a release that is waiting in the
        // queue is seen in this round.
        if (!pump_message_button() || !plat_button_held())
            return;
        long long left = until - clock_ms();
        if (left <= 0)
            return;
        // With 35 ms left the waits are 10, 10, 10 and 5 ms, apart from the time the pumps take.
        plat_wait_event((int)(left < slice_ms ? left : slice_ms));
    }
}

void UIViewObject::on_offset_button(Control *button) {
    if (!current_view || !button)
        return;
    // The clock is read before the undo copy and the first step, so their time counts towards the
    // 200 ms before the repeat.
    long long t0 = clock_ms();
    save_undo_code(view_object_undo_record);
    // The first step is made at once, even for a short click. If it moves nothing, the repeat is
    // skipped.
    if (offset_step(button)) {
        refresh_all_handles();
        wait_held(t0 + repeat_first_ms);
        // Pumping can run other handlers that change the selection, so current_view is tested
        // again in each round before offset_step uses it.
        while (current_view && pump_message_button() && plat_button_held()) {
            if (offset_step(button)) {
                // With the plan open, redrawing its handles sets the pace of the repeat; with it
                // closed, a wait of 50 ms does.
                if (plan.plan_is_open())
                    refresh_view_handles();
                else
                    wait_held(clock_ms() + repeat_plan_closed_ms);
            } else {
                plat_wait_event(repeat_plan_closed_ms); // nothing moves: sleep until the release
            }
        }
    }
    // The quick view is redrawn once, after the release, and not at each repeated step.
    apply_selection();
}

// ---- lens and target ----------------------------------------------------------------------------

void UIViewObject::on_lens_press(Control *) {
    if (current_view)
        save_undo_code(view_object_undo_record);
}

void UIViewObject::on_lens_slider(Control *slider) {
    ViewObject *v = current_view;
    if (!v || !slider)
        return;
    double x = ctl_get_value(slider);
    // A slider value of 0 becomes 1, so the record is not given an opening of 0. No undo copy is
    // made here, as on_lens_press has already made one.
    if (x == 0.0)
        x = 1.0;
    char text[32];
    std::snprintf(text, sizeof text, "%3.1f", x);
    if (lens_field)
        ctl_set_item_text(lens_field, 0, text, CTL_NEVER);
    v->set_lens(x);
    // The handle takes the lens read back from the record, so the plan shows the value that was
    // kept.
    if (plan.plan_is_open())
        plan.plan_set_handle_angle(selected, view_role_camera, v->lens(), 1);
    apply_selection();
}

void UIViewObject::on_lens_typed(Control *field, int index) {
    ViewObject *v = current_view;
    if (!v)
        return;
    save_undo_code(view_object_undo_lens);
    double x = 0;
    if (!field_number(field, index, &x) || !(x > 0 && x <= 180))
        return;
    // Only the slider follows. The field is left alone, because rewriting its text would disturb
    // the typing.
    itf_value_group_set_value(lens_group, x, CTL_NEVER);
    v->set_lens(x);
    if (plan.plan_is_open())
        plan.plan_set_handle_angle(selected, view_role_camera, v->lens(), 1);
    apply_selection();
}

void UIViewObject::on_target_typed(Control *fields, int index) {
    ViewObject *v = current_view;
    if (!v || index < 0 || index > 2)
        return;
    save_undo_code(view_object_undo_target);
    ControlItem *item = ctl_item_by_index(fields, index);
    double cm = 0;
    // Text that is no finite length starts the alarm and leaves the target as it was; the alarm
    // stops at the end of the next entry that is accepted.
    if (!item || !length_from_text(item->text, &cm) || !std::isfinite(cm)) {
        input_alarm_start();
        return;
    }
    // The two coordinates that were not typed keep their values from the record.
    double t[3] = {v->target()[0], v->target()[1], v->target()[2]};
    t[index == 0 ? 0 : index == 1 ? 2 : 1] = cm; // the rows are x, z, y
    v->set_target(t);
    if (plan.plan_is_open()) {
        double a, e, eye[3];
        // The orbit hangs on the target, so with unchanged angles the view's eye moves along, and
        // its position handle has to follow.
        v->angles(&a, &e);
        v->eye_at(a, e, eye);
        plan.plan_move_handle(selected, view_role_position, eye, nullptr, 0);
        refresh_view_handles();
    }
    apply_selection();
    input_alarm_stop();
}

void UIViewObject::on_target_edit_end(Control *, int) {
    // The rows are filled from the record again, so rejected or half-typed text does not remain
    // after the edit.
    if (current_view)
        ctl_show_point(target_fields, current_view->target());
}

// ---- presets --------------------------------------------------------------------------------------

void UIViewObject::on_preset(Control *button) {
    ViewObject *v = current_view;
    if (!v || !button)
        return;
    bool sphere = button == sphere_button;
    // The sphere takes a vertical sweep of 180 with offset 0, the hemisphere one of 90 with offset
    // 45.
    int range_v = sphere ? 180 : 90;
    int offset_v = sphere ? 0 : 45;
    save_undo_code(view_object_undo_record);
    v->set_sweep_h(360);
    v->set_sweep_v(range_v);
    // The offset is walked to 0 by its own up and down moves. The limit of 720 rounds ends the
    // loop if these moves never land exactly on the goal.
    for (int guard = 0; v->offset_h() != 0 && guard < 720; ++guard)
        v->offset_h() > 0 ? v->offset_h_down() : v->offset_h_up();
    for (int guard = 0; v->offset_v() != offset_v && guard < 720; ++guard)
        v->offset_v() > offset_v ? v->offset_v_down() : v->offset_v_up();
    // The steps are lowered until they divide the ranges: 25 becomes 24 across 360 and 18 across a
    // vertical range of 90, so the frames fill both ranges without a remainder.
    v->set_step_h(divisor_at_most(v->step_h(), 360));
    v->set_step_v(divisor_at_most(v->step_v(), range_v));
    // This also reloads the editor's camera from the record, so it has to run before the handles
    // and the quick view are refreshed.
    update_buttons();
    refresh_all_handles();
    apply_selection();
}

// ---- keys and the quick view's drag -------------------------------------------------------------

void UIViewObject::on_preview_key(int key) {
    // The hook sees each key first, and a key it takes does nothing here.
    if (key_sequence_hook(key))
        return;
    ViewObject *v = current_view;
    // Moves start from whole degrees: a camera at 30.6 asks for the grid position next to 30.
    double a = std::trunc(camera_azimuth), e = std::trunc(camera_elevation);
    switch (key) {
    case KEY_ESCAPE:
        tool_default();
        return;
    case '+':
        quickview_zoom_step(1);
        // After '+' an arrow key moves two grid steps, after '-' one again; pressing '+'
        // repeatedly does not raise it further.
        arrow_steps = 2;
        return;
    case '-':
        quickview_zoom_step(0);
        arrow_steps = 1;
        return;
    case KEY_DOWN:
    case KEY_UP:
        if (v)
            camera_elevation = v->next_elevation(e, key == KEY_UP ? arrow_steps : -arrow_steps);
        break;
    case KEY_LEFT:
    case KEY_RIGHT:
        if (v)
            camera_azimuth = v->next_azimuth(a, key == KEY_RIGHT ? arrow_steps : -arrow_steps);
        break;
    default:
        return;
    }
    // The new angles are compared with the whole degrees the move started from; if both are equal,
    // neither the plan nor the quick view is touched.
    if (v && (a != camera_azimuth || e != camera_elevation)) {
        refresh_camera_handles();
        apply_selection();
    }
}

void UIViewObject::drag_begin() {
    // These angles stay fixed during the drag. Each step is counted from them, so dx and dy are
    // the whole distance since the start, not since the last call.
    drag_azimuth = camera_azimuth;
    drag_elevation = camera_elevation;
}

void UIViewObject::drag(int width, int height, int dx, int dy, double eye[3]) {
    ViewObject *v = current_view;
    if (!v || width <= 0 || height <= 0)
        return;
    // The counts of grid steps divide the picture into bands. Sweep 360 with step 30 gives 12, so
    // a width of 650 has 13 bands of 50 pixels, and dx = 120 moves the camera by 2 steps. A step
    // of 0 gives a single band.
    int nh = v->step_h() > 0 ? v->sweep_h() / v->step_h() : 0;
    int nv = v->step_v() > 0 ? v->sweep_v() / v->step_v() : 0;
    double a0 = std::trunc(camera_azimuth), e0 = std::trunc(camera_elevation);
    camera_azimuth = v->next_azimuth(drag_azimuth, (int)std::trunc(dx / ((double)width / (nh + 1))));
    // The sign is turned because a negative dy is to raise the camera.
    camera_elevation = v->next_elevation(drag_elevation, (int)std::trunc(-dy / ((double)height / (nv + 1))));
    if (eye)
        v->eye_at(camera_azimuth, camera_elevation, eye);
    // The plan is redrawn only when a whole degree has changed. The camera record is not written
    // here; the caller gets the eye instead.
    if (a0 != std::trunc(camera_azimuth) || e0 != std::trunc(camera_elevation))
        refresh_camera_handles();
}

void UIViewObject::drag_end(double eye[3]) {
    if (!current_view || !eye)
        return;
    // distance_from_point stands first so that it runs with the plan closed too; only the redraw
    // of the handles depends on the plan.
    if (distance_from_point(eye) && plan.plan_is_open())
        refresh_view_handles();
}

void ui_view_object_drag_begin() {
    ++ui_view_object_quickview_calls.begins;
    ui_view_object_editor()->drag_begin();
}
void ui_view_object_drag(int width, int height, int dx, int dy, double eye[3]) {
    UIViewObjectQuickViewCalls &c = ui_view_object_quickview_calls;
    ++c.drags;
    // The arguments are kept before the call, so they are recorded even when the editor ignores
    // the drag for want of a view.
    c.width = width, c.height = height, c.dx = dx, c.dy = dy;
    ui_view_object_editor()->drag(width, height, dx, dy, eye);
}
void ui_view_object_drag_end(double eye[3]) {
    ++ui_view_object_quickview_calls.ends;
    // The eye is copied before drag_end receives it, since that call may write to the array. A
    // null eye leaves the last copy in place.
    for (int k = 0; eye && k < 3; ++k)
        ui_view_object_quickview_calls.end_eye[k] = eye[k];
    ui_view_object_editor()->drag_end(eye);
}
