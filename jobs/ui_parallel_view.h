// The parallel-view editor (panel 42): the list of parallel views with their render marks, and
// for the current view its width, eye and target fields, the roll dial (plans only) and the
// orientation radio (elevation, plan, free), while the quick view shows the scene through the
// set's camera and the plan (window 44) shows each view as a band handle from its eye to its
// target, as wide as the view. It is the static UIParallelView, a view list editor built with
// window 43, panel 42 and plan window 44; the views and the camera belong to the parallel-view
// set, which every edit goes through. State: the editor object (ui_parallel_view.cpp). Callers:
// the set's enter and close (parallel_view_enter, parallel_view_dlog_close), the panel table's
// undo, the quick view (through the set) and the tests.
#pragma once

#include "jobs/parallel_view_set.h"
#include "jobs/ui_view.h"

struct Control;

// Undo codes of this editor, beside the base's 1 to 4.
constexpr int parallel_undo_record = 100; // orientation, plan handle release, quick-view moves
constexpr int parallel_undo_target = 101;
constexpr int parallel_undo_eye = 102;
constexpr int parallel_undo_width = 103;
constexpr int parallel_undo_roll = 104;
constexpr int parallel_undo_drag = 105;

// The toggle groups of window 43.
constexpr int parallel_plain_toggles = 40000;  // items 110, 115, 103: no behaviour of their own
constexpr int parallel_orientation_radio = 41000; // 0 elevation, 1 plan, 2 free

class UIParallelView : public UIView {
  public:
    UIParallelView();

    void undo() override;
    void update_buttons() override;
    int count() override { return parallel_view_count(); }
    int capacity() override { return parallel_view_list_max; }
    const char *name(int index) override;
    void set_name(int index, const char *text) override;
    int rename_hint() override { return 35; }
    int rename_prompt() override { return 563; }
    std::int32_t flags(int index) override;
    void set_flags(int index, std::int32_t bits) override;
    void clear_flags(int index, std::int32_t bits) override;
    void add_default() override {} // the set holds a view whenever the editor is open
    void image_size(int *width, int *height) override { parallel_view_image_size(width, height); }
    void on_select(int index) override;
    void on_deselect(int) override {}
    void plan_fill() override;
    void plan_on_select(int view, int role, int picked_target) override;
    void plan_on_moved(int view, int role, const double *position, const double *target, int target_flag,
                       int both) override;
    int plan_on_check_move(int view, int role, double *point, int zero, int target_flag) override;
    void plan_on_released() override;
    void plan_on_button(int, int) override {}
    int plan_on_key(int) override { return 0; }
    int plan_on_empty_press(int, int) override { return 0; }
    void insert(int index, int from_undo) override;
    void remove(int index) override;
    int current_index() override { return parallel_view_current(); }
    void apply_selection() override { parallel_view_refresh(); }
    void plan_opened() override {}
    void popup_choice(int index) override;
    void on_extra_button() override;
    void save_element(int index) override;
    void destroy_controls() override;

    // Records code for the current view: every time for 100, otherwise only when the last code
    // was another one, so a run of one kind of edit makes one undo step.
    void record(int code);
    // The current view's handle at the camera's eye and target (only while the plan is open).
    void move_current_handle();

    // Handlers of the editor's own controls.
    void on_width_typed(Control *field, int index);
    void on_eye_typed(Control *field, int index);
    void on_target_typed(Control *field, int index);
    void on_roll(double degrees);
    void on_orientation(int value, int on);
    void on_plain_toggle(int, int) {}

    Control *labels[3] = {};
    Control *width_field = nullptr;
    Control *eye_field = nullptr;
    Control *target_field = nullptr;
    bool dial_built = false;
    bool attached = false; // between parallel_view_editor_open and _close

  private:
    void build_own_controls() override;
    void destroy_own_controls() override;
    void point_typed(Control *field, int index, bool eye);
    void add_view_handle(int index);
};

UIParallelView *ui_parallel_view_editor();

// Opens the editor on the set (throws "f_parallel_view_dlog already open" when it is open) and
// keeps the current view for the undo; the close destroys the editor's controls and closes it.
void parallel_view_editor_open();
void parallel_view_editor_close();
