// The object-view editor (panel 38): the list of object views with their render marks, and for
// the selected view its orbit, lens and target, while the quick view shows the scene from the
// editor's camera on the orbit's grid and the plan (window 37) shows the views' handles. It is
// the static UIViewObject, a view list editor built with window 36, panel 38 and plan window 37.
// The record's camera position (azimuth, elevation of the view) and the editor's camera
// (camera_azimuth, camera_elevation) are distinct: keys and the plan's camera handle move the
// latter. State: the editor object (ui_view_object.cpp); its plan handles are view_object_plan.cpp.
// Callers: the panel table (open, close, undo), the message catalogue (block 25) and the quick
// view.
#pragma once

#include "jobs/ui_view.h"
#include "jobs/view_object.h" // view_objects_count

struct ItfValueGroup;

// Undo codes of this editor, beside the base's 1 to 4.
constexpr int view_object_undo_record = 100; // presses on sliders, buttons and plan handles
constexpr int view_object_undo_step_h = 101;
constexpr int view_object_undo_step_v = 102;
constexpr int view_object_undo_lens = 103;
constexpr int view_object_undo_target = 104;

// Handle roles of a view in the plan.
constexpr int view_role_position = 0;
constexpr int view_role_camera = 1;
constexpr int view_role_target = 2;
constexpr int view_role_ring = 9;
constexpr int view_role_column = 10;
constexpr int view_role_outline = 11; // 11 to 19: the outline's polylines
constexpr int view_role_last = 19;

class UIViewObject : public UIView {
  public:
    UIViewObject();
    ~UIViewObject() override;

    void undo() override;
    void update_buttons() override;
    int count() override { return view_objects_count(); }
    int capacity() override { return view_objects_capacity(); }
    const char *name(int index) override;
    void set_name(int index, const char *text) override;
    int rename_hint() override { return 30; }
    int rename_prompt() override { return 503; }
    std::int32_t flags(int index) override;
    void set_flags(int index, std::int32_t bits) override;
    void clear_flags(int index, std::int32_t bits) override;
    void add_default() override { view_objects_insert_new(0); }
    void image_size(int *width, int *height) override;
    void on_select(int index) override;
    void on_deselect(int index) override;
    void plan_fill() override;
    void plan_on_select(int view, int role, int picked_target) override;
    void plan_on_moved(int view, int role, const double *position, const double *target, int target_flag,
                       int both) override;
    int plan_on_check_move(int view, int role, double *point, int zero, int target_flag) override;
    void plan_on_released() override;
    void plan_on_button(int item, int pressed) override;
    int plan_on_key(int) override { return 0; }
    int plan_on_empty_press(int, int) override { return 0; }
    void insert(int index, int from_undo) override;
    void remove(int index) override;
    int current_index() override { return view_objects_current_index(); }
    void apply_selection() override;
    void plan_opened() override;
    void popup_choice(int index) override;
    void on_extra_button() override;
    void save_element(int index) override;

    // "To save undo c": the codes of typing only once for a run of typing in one field.
    void save_undo_code(int code);

    // Handlers of the editor's own controls (ui_view_object_controls.cpp).
    void on_preview_key(int key) override;
    void on_sweep_change(Control *slider);
    void on_slider_press(Control *slider);
    void on_slider_release(Control *slider);
    void on_step_typed(Control *field, int index);
    void on_offset_button(Control *button);
    void on_lens_slider(Control *slider);
    void on_lens_press(Control *slider);
    void on_lens_typed(Control *field, int index);
    void on_target_typed(Control *fields, int index);
    void on_target_edit_end(Control *fields, int index);
    void on_preset(Control *button);
    void destroy_own_controls() override;
    void destroy_controls() override;
    // The quick view's drag of the editor's camera: the start, one step of the drag (the eye at
    // the new camera into eye) and its end with the quick view's eye.
    void drag_begin();
    void drag(int width, int height, int dx, int dy, double eye[3]);
    void drag_end(double eye[3]);

    // Plan handles (view_object_plan.cpp); all only while the plan is open.
    void add_orbit_handles(int view);
    void add_camera_handle(int view);
    void refresh_view_handles();
    void refresh_camera_handles();
    bool distance_from_point(double point[3]);
    bool camera_from_point(double point[3]);
    void remove_roles(int view, int first, int last);
    void target_drag(int view, const double point[3]);

    Control *labels[11] = {};
    Control *frame_count_label = nullptr;
    ItfValueGroup *sweep_h_group = nullptr;
    Control *sweep_h_label = nullptr;
    Control *step_h_field = nullptr;
    Control *offset_h_label = nullptr;
    Control *offset_h_up_button = nullptr, *offset_h_down_button = nullptr;
    ItfValueGroup *sweep_v_group = nullptr;
    Control *sweep_v_label = nullptr;
    Control *step_v_field = nullptr;
    Control *offset_v_label = nullptr;
    Control *offset_v_up_button = nullptr, *offset_v_down_button = nullptr;
    ItfValueGroup *lens_group = nullptr;
    Control *lens_field = nullptr;
    Control *target_fields = nullptr;
    Control *sphere_button = nullptr, *hemisphere_button = nullptr;
    ViewObject *current_view = nullptr;
    double camera_elevation = 0, camera_azimuth = 0;
    double drag_elevation = 0, drag_azimuth = 0;
    double press_eye[3] = {}, press_view_eye[3] = {};
    std::int32_t arrow_steps = 1;
    ViewObject *undo_view;

  private:
    void show_frame_count();
    void show_int(Control *label, int value);
    void show_sweeps();
    void build_own_controls() override;
    Control *own_button(int item, void (UIViewObject::*press)(Control *), int on_release);
    bool offset_step(Control *button);
    void wait_held(long long until);
    void refresh_all_handles();
};

// The editor object.
UIViewObject *ui_view_object_editor();

// Keeps the list and counts its texts up to the first text equal to "NULL" (the catalogue hands
// the block over while its separator is still in place) or its end.
void ui_view_object_set_messages(const char **texts);
const char **ui_view_object_messages();
int ui_view_object_message_count(); // the count made at the hand-over

// The current camera is copied into the temporary record "Vue objet temporaire", which becomes
// the current camera, then the editor opens.
void ui_view_object_open_temporary();
void ui_view_object_close();
void ui_view_object_undo();
// Whether the editor's temporary camera is still the current camera.
bool ui_view_object_temporary_is_current();
void ui_view_object_apply_camera();

// The quick view's orbit drag (the editor's grid steps); each call is counted, with the last
// drag's arguments, for the quick view's tests.
void ui_view_object_drag_begin();
void ui_view_object_drag(int width, int height, int dx, int dy, double eye[3]);
void ui_view_object_drag_end(double eye[3]);
struct UIViewObjectQuickViewCalls {
    long begins, drags, ends, applies;
    int width, height, dx, dy; // of the last drag
    double end_eye[3];         // of the last end
};
extern UIViewObjectQuickViewCalls ui_view_object_quickview_calls;
