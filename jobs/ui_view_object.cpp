// The object-view editor (see ui_view_object.h). State: the editor object and the temporary
// camera record it makes current while it is open.
#include "jobs/ui_view_object.h"

#include <cstring>
#include <utility>

#include "app/shell_services.h"
#include "app/tools_panels.h"
#include "animation/pano_table.h"
#include "editors/camera_table.h"
#include "jobs/parallel_view_set.h"
#include "jobs/rendering_parameter.h"
#include "library/billboard_manager.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"

namespace {

// Keeps the selected view's record, the editor's own camera angles and the current camera record
// in step. Views are reached by index, and an index without a view is passed over. Selecting a
// view loads its stored angles into camera_azimuth and camera_elevation; apply_selection turns
// these into an eye point, fills the current camera and redraws the quick view. current_view
// points at a record of the list and is looked up again after a selection or a removal. Edits of a
// record keep one earlier copy in undo_view, which undo exchanges with the live one. The functions
// at the end forward to the one static editor.
constexpr int tool_view_object_render = 149; // opens the object-view render dialog (panel 39)
constexpr const char *temporary_camera_name = "Vue objet temporaire";

UIViewObject editor;
CameraRecord temporary_camera;

} // namespace

UIViewObject *ui_view_object_editor() { return &editor; }

// undo_view is allocated once here, overwritten by each save and freed by the destructor.
UIViewObject::UIViewObject() : UIView(36, 38, 37), undo_view(new ViewObject) { plan.plan_owner = this; }

UIViewObject::~UIViewObject() { delete undo_view; }

// ---- the records --------------------------------------------------------------------------------

const char *UIViewObject::name(int index) {
    // An index without a view gives nullptr, not an empty text.
    const ViewObject *v = view_object_at(index);
    return v ? v->name() : nullptr;
}

void UIViewObject::set_name(int index, const char *text) {
    if (ViewObject *v = view_object_at(index))
        v->set_name(text);
}

std::int32_t UIViewObject::flags(int index) {
    const ViewObject *v = view_object_at(index);
    return v ? v->flags() : 0;
}

void UIViewObject::set_flags(int index, std::int32_t bits) {
    if (ViewObject *v = view_object_at(index))
        v->set_bits(bits);
}

void UIViewObject::clear_flags(int index, std::int32_t bits) {
    if (ViewObject *v = view_object_at(index))
        v->clear_bits(bits);
}

void UIViewObject::image_size(int *width, int *height) { view_object_parameter_size(width, height); }

void UIViewObject::save_element(int index) {
    // The whole record is copied by value. An index without a view leaves the earlier copy in
    // undo_view.
    if (const ViewObject *v = view_object_at(index))
        *undo_view = *v;
}

void UIViewObject::save_undo_code(int code) {
    // While undo_op still holds the same typing code, the copy made before the first keystroke is
    // kept: typing 4 and then 45 in the lens field saves once, and undo goes back to the lens
    // before the 4. Code 100 saves at each call.
    if (code != view_object_undo_record && undo_op == code)
        return;
    save_undo(code, selected);
    save_element(selected);
}

// ---- selection ------------------------------------------------------------------------------------

void UIViewObject::on_select(int index) {
    if (selected >= 0) {
        if (current_view)
            current_view->clear_bits(view_object_current_flag);
        // Roles 1 to 19 of the view being left are taken out of the plan. Role 0, its position
        // handle, stays, so a view that is not selected can still be picked there.
        remove_roles(selected, view_role_camera, view_role_last);
    }
    current_view = view_object_at(index);
    if (!current_view)
        return;
    current_view->set_bits(view_object_current_flag);
    // The editor's camera starts from the angles stored in the view; moves made by keys on the
    // view selected before are dropped.
    current_view->angles(&camera_azimuth, &camera_elevation);
    show_frame_count();
    if (plan.plan_is_open()) {
        add_orbit_handles(index);
        add_camera_handle(index);
        plan.plan_select_handle(index, view_role_position, 1);
    }
}

void UIViewObject::on_deselect(int index) {
    if (index < 0)
        return;
    clear_flags(index, view_object_current_flag);
    remove_roles(index, view_role_camera, view_role_last);
}

// ---- inserting and removing -------------------------------------------------------------------

void UIViewObject::insert(int index, int from_undo) {
    int before = view_objects_count();
    if (from_undo)
        view_objects_insert_copy(index, *undo_view);
    else
        view_objects_insert_new(index);
    // An unchanged count means that no view was inserted, so the plan must not be told of one.
    if (view_objects_count() == before || !plan.plan_is_open())
        return;
    // The plan hears of the insertion before the new position handle is added under the same
    // index, which until then belonged to the view that moved up.
    plan.plan_views_inserted_at(index);
    if (const ViewObject *v = view_object_at(index)) {
        double a, e, eye[3];
        v->angles(&a, &e);
        v->eye_at(a, e, eye);
        plan.plan_add_handle(index, view_role_position, 32, 3, 40, eye, nullptr);
    }
}

void UIViewObject::remove(int index) {
    if (plan.plan_is_open()) {
        // The handles go while index still means this view, before the plan and then the list
        // close the gap.
        remove_roles(index, view_role_position, view_role_last);
        plan.plan_views_removed_after(index);
    }
    view_objects_remove(index);
    // Looked up again because the record that current_view pointed to may be the one just removed.
    current_view = view_object_at(selected);
}

// ---- the camera -------------------------------------------------------------------------------

void UIViewObject::apply_selection() {
    ViewObject *v = view_object_at(selected);
    if (!v)
        return;
    // With no current camera the editor's static record takes its place, so the writes below have
    // a target.
    if (!current_camera)
        current_camera = &temporary_camera;
    CameraRecord &c = *current_camera;
    double eye[3];
    // The eye comes from the editor's camera angles, not from the angles stored in the view, so
    // the quick view follows the keys and the drag.
    v->eye_at(camera_azimuth, camera_elevation, eye);
    const double *t = v->target();
    c.flags = (std::uint32_t)v->flags();
    c.roll = 0.0;
    c.fov = v->lens();
    for (int k = 0; k < 3; ++k) {
        c.eye[k] = eye[k];
        c.target[k] = t[k];
        c.direction[k] = t[k] - eye[k];
        c.up[k] = k == 1 ? 1.0 : 0.0;
    }
    std::snprintf(c.name, sizeof c.name, "%s", v->name());
    camera_update_direction(&c);
    scene_set_modified();
    if (tes_bb_mgr_any_uniface()) {
        tes_bb_mgr_camera_moved(eye, t, nullptr);
        plan.plan_redraw_background();
    }
    quickview_tan_half_fov();
    quickview_redraw();
}

// ---- undo -------------------------------------------------------------------------------------

void UIViewObject::undo() {
    // Codes 100 to 104 are edits of one record and are undone here; the others, adding, deleting,
    // renaming and moving among them, go to the base.
    if (undo_op < view_object_undo_record || undo_op > view_object_undo_target) {
        UIView::undo();
        return;
    }
    if (selected != undo_index)
        select_row(undo_index);
    ViewObject *v = view_object_at(undo_index);
    if (!v)
        return;
    // After the swap undo_view holds the state just replaced, and the code and index stay as they
    // are, so a second undo redoes. With lens 60 saved and 90 live, the first call gives 60 and
    // the second 90.
    std::swap(*v, *undo_view);
    // This must come before apply_selection: it reloads the editor's camera angles from the record
    // swapped in.
    update_buttons();
    if (plan.plan_is_open())
        refresh_view_handles();
    apply_selection();
}

// ---- the rest of the slots ----------------------------------------------------------------------

// The conversions of the selected view, from the editor's camera: 0 a camera record, 1 a
// panorama node looking level, 2 a parallel view.
void UIViewObject::popup_choice(int index) {
    const ViewObject *v = view_object_at(selected);
    if (!v)
        return;
    double eye[3];
    const double *t = v->target();
    // The panorama node takes elevation 0 in place of the editor's, which puts its eye level with
    // the target.
    v->eye_at(camera_azimuth, index == 1 ? 0.0 : camera_elevation, eye);
    CameraRecord c = {};
    c.flags = 2;
    c.fov = v->lens();
    for (int k = 0; k < 3; ++k) {
        c.eye[k] = eye[k];
        c.target[k] = t[k];
        c.direction[k] = t[k] - eye[k]; // the camera table keeps it as given
        c.up[k] = k == 1 ? 1.0 : 0.0;
    }
    std::snprintf(c.name, sizeof c.name, "%s", v->name());
    if (index == 0) {
        camera_add_record(&c);
    } else if (index == 1) {
        PanoramaNode node = {};
        pano_node_from_camera(&c, &node);
        pano_node_add(&node);
    } else if (index == 2) {
        ParallelView p;
        p.name = v->name();
        p.orientation = 2;
        for (int k = 0; k < 3; ++k) {
            p.eye[k] = eye[k];
            p.target[k] = t[k];
        }
        // The width is worked out from eye, target and lens, so the parallel view suits the
        // perspective one it comes from.
        p.width = parallel_width_from_fov(eye, t, v->lens());
        // Inserting at the count appends the view at the end of the list.
        parallel_view_insert(parallel_view_count(), p);
    }
}

void UIViewObject::on_extra_button() { tool_select(tool_view_object_render); }

// ---- module operations ------------------------------------------------------------------------

void ui_view_object_set_messages(const char **texts) { editor.set_popup_texts(texts); }
const char **ui_view_object_messages() { return editor.popup_texts_list(); }
int ui_view_object_message_count() { return editor.popup_count; }

void ui_view_object_open_temporary() {
    // The editor works on a copy, so moving its camera leaves the record that was current before
    // untouched.
    temporary_camera = current_camera ? *current_camera : camera_record_default();
    // The name is cleared first so that no bytes of a longer copied name remain behind the new
    // one.
    std::memset(temporary_camera.name, 0, sizeof temporary_camera.name);
    std::snprintf(temporary_camera.name, sizeof temporary_camera.name, "%s", temporary_camera_name);
    current_camera = &temporary_camera;
    editor.open();
}

void ui_view_object_close() {
    // This runs even when the editor is not open, so the destruction has to accept controls that
    // were not built.
    editor.destroy_own_controls();
    if (editor.is_open() || current_panel_id == 38)
        editor.close();
}

void ui_view_object_undo() { editor.undo(); }

// The addresses are compared, so another record with the same contents does not count.
bool ui_view_object_temporary_is_current() { return current_camera == &temporary_camera; }

UIViewObjectQuickViewCalls ui_view_object_quickview_calls = {};

void ui_view_object_apply_camera() {
    ++ui_view_object_quickview_calls.applies;
    editor.apply_selection();
}
