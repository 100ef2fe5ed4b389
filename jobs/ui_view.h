// The view list editor base: the abstract editor of a list of named views shown in an interface
// window beside the preview, shared by the object-view and parallel-view editors. It opens and
// closes the editor as an inspector panel with the quick view in the preview, keeps the list of
// names with its column of render marks (selection by click and keys, reordering by a drag, add,
// delete and rename), the popup of conversions, a one-step undo that redoes when repeated, the
// quick-view mode toggles and the plan companion. What concerns the views themselves is asked of
// the subclass through the virtual operations. State: the fields of each editor object; the
// module's naming-mode flag (ui_view.cpp). Callers: the panel openers of panels 38 and 42, the
// interface layer's callbacks (through view_editor_current) and the tests.
#pragma once

#include <cstdint>

#include "app/callback.h"
#include "jobs/plan_companion.h"

struct Control;
struct WindowRecord;

constexpr int view_undo_none = 0;
constexpr int view_undo_added = 1;
constexpr int view_undo_deleted = 2;
constexpr int view_undo_renamed = 3;
constexpr int view_undo_moved = 4;
constexpr int view_mark_flag = 0x02; // the render mark in a view's flag word

class UIView : public CCallbackRecepteur {
  public:
    UIView(int window, int panel, int plan_window);

    // Slots, in order. Base: 1, 2, 3, 32 and 33; the rest the subclass supplies.
    ~UIView() override;
    virtual void on_preview_key(int key);
    virtual void undo();
    virtual void update_buttons();
    virtual int count() = 0;
    virtual int capacity() = 0;
    virtual const char *name(int index) = 0;
    virtual void set_name(int index, const char *text) = 0;
    virtual int rename_hint() = 0;
    virtual int rename_prompt() = 0;
    virtual std::int32_t flags(int index) = 0;
    virtual void set_flags(int index, std::int32_t bits) = 0;
    virtual void clear_flags(int index, std::int32_t bits) = 0;
    virtual void add_default() = 0;
    virtual void image_size(int *width, int *height) = 0;
    virtual void on_select(int index) = 0;
    virtual void on_deselect(int index) = 0;
    virtual void plan_fill() = 0;
    virtual void plan_on_select(int view, int role, int picked_target) = 0;
    virtual void plan_on_moved(int view, int role, const double *position, const double *target,
                               int target_flag, int both) = 0;
    virtual int plan_on_check_move(int view, int role, double *point, int zero, int target_flag) = 0;
    virtual void plan_on_released() = 0;
    virtual void plan_on_button(int item, int pressed) = 0;
    virtual int plan_on_key(int key) = 0;
    virtual int plan_on_empty_press(int x, int y) = 0;
    virtual void insert(int index, int from_undo) = 0;
    virtual void remove(int index) = 0;
    virtual int current_index() = 0;
    virtual void apply_selection() = 0;
    virtual void plan_opened() = 0;
    virtual void popup_choice(int index) = 0;
    virtual void on_extra_button() = 0; // the slot of the extra button (the field keeps its name)
    virtual void build_controls();
    // The subclass's own controls beside the common ones, built once the window is open; a window
    // without their items opens without them: destroy_own_controls undoes a partial build.
    virtual void build_own_controls() {}
    virtual void destroy_own_controls() {}
    virtual void save_undo(int op, int index);
    virtual void save_element(int index) = 0;

    // Operations of the base.
    void open();
    void close();
    void select_row(int index);
    void set_popup_texts(const char **texts);
    const char **popup_texts_list() const { return popup_texts; }
    void build_lists(int n);
    bool is_open() const { return window_open; }

    // Handlers of the controls (public for the module's plain callbacks).
    void on_scroll(Control *bar);
    void on_names_change(Control *list);
    void on_release_capture(Control *under);
    void on_marks_change(Control *list);
    void on_add(Control *button);
    void on_delete(Control *button);
    void on_rename(Control *list);
    void on_rename_end(int ok);
    void on_plan_button(Control *button);
    void on_popup(Control *button);
    void on_extra(Control *button);
    int on_window_key(int key);
    virtual void destroy_controls(); // the subclass destroys its own controls first

    std::int32_t window_number;
    std::int32_t selected = -1;
    PlanCompanion plan;
    std::int32_t undo_op = view_undo_none;
    std::int32_t undo_index = -1;
    std::int32_t undo_selected = -1;
    char undo_name[32] = {};
    Control *names_list = nullptr;
    Control *marks_list = nullptr;
    Control *scroll_bar = nullptr;
    Control *add_button = nullptr;
    Control *delete_button = nullptr;
    Control *popup_button = nullptr;
    Control *extra_button = nullptr;
    Control *plan_button = nullptr;
    std::int32_t panel_id;
    std::int32_t plan_was_open = 0;
    std::int32_t visible_rows = 0;
    const char **popup_texts = nullptr;
    std::int32_t popup_count = 0;
    std::uint8_t selecting = 0;
    std::uint8_t dragging = 0;
    std::int32_t press_x = -1, press_y = -1;

  protected:
    // Row geometry of the lists (for the draw hook and the drag).
    std::int32_t row_height = 0, list_width = 0;
    int scroll_candidate = -1;       // the row the drag would scroll to, -1 none
    long long scroll_candidate_since = 0;
    bool window_open = false;

  private:
    void scroll_into_view(int index);
    int row_under_pointer(int y) const;
    void build_common_controls();
    void select_row_plain(int index);
    Control *push_button(int item, const char *text, void (UIView::*action)(Control *));
};

// The active view editor by the current panel: 38 or 39 the object-view editor, 42 or 43 the
// parallel-view editor, otherwise none.
UIView *view_editor_current();
// The naming-mode flag of the rename dialog (1 when Add opened it).
int ui_view_naming_mode();
// The quick-view mode toggles' group.
constexpr int view_mode_toggle_group = 3000;
