// The settings dialog base of the render-job kinds (sun study, object views, parallel views).
// Each dialog is a panel drawn from an interface window. The base builds the controls every kind
// shares (output name, format and folder; size with presets, proportions, doubling and halving;
// antialiasing, ray tracing, transparency, shadows and alpha with their levels and depths; OK,
// Render, Render later and close), keeps a private copy of the kind's RenderingParameter for one
// level of undo, copies between the dialog and the global parameter (only OK changes it) and
// routes the panel's opening and closing. The document's modified marking is suspended from enter
// until apply or close. The subclass supplies the kind's format list, parameters, extra controls
// and the Render and Render-later actions.
// State: the dialog objects' fields; the module's (ui_render.cpp): the three shared text lists of
// blocks 12-14, the live dialogs and the kept codec preview. Callers: the panel switch (panels 32,
// 39, 43), the catalogue loader, the kinds' dialogs. User-interface thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "app/callback.h"
#include "core/dirs.h"

struct Control;
struct WindowRecord;
class RenderingParameter;

// The antialiasing level names, the reflection depth names and the refraction depth names
// (message blocks 12, 13, 14), shown by the depth texts.
void ui_render_set_messages_1(const char **texts);
void ui_render_set_messages_2(const char **texts);
void ui_render_set_messages_3(const char **texts);

class UIRender : public CCallbackRecepteur {
  public:
    UIRender(int window, int panel_id);
    ~UIRender() override;
    UIRender(const UIRender &) = delete;
    UIRender &operator=(const UIRender &) = delete;

    virtual void open();
    virtual void apply();
    virtual void save_undo();
    virtual void set_return_panel(int current_panel) = 0;
    virtual void choose_format(Control *control);
    virtual void adjust_format_choice(int &index) = 0;
    virtual int format_of_item(int index) = 0;
    virtual int item_of_format(int code) = 0;
    virtual void prepare_lists() = 0;
    virtual void dialog_to_parameter(RenderingParameter &parameter);
    virtual void parameter_to_dialog(const RenderingParameter &parameter);
    virtual RenderingParameter *new_parameter() = 0;
    virtual void copy_parameter(RenderingParameter &destination, const RenderingParameter &source) = 0;
    virtual void queue_job() = 0;
    virtual void render_now() = 0;
    virtual void size_changed(int new_width, int new_height, int old_width, int old_height) = 0;

    void init();
    void enter(RenderingParameter &parameter);
    void close();
    void undo();
    // The panel table's name for the undo.
    void revert() { undo(); }
    void set_size_fields(int width, int height);
    int is_open() const { return window_open_; }
    int froze_browser() const { return entered_freeze_; }

    int window;
    std::vector<std::uint8_t> format_enabled;
    RenderingParameter *undo_copy = nullptr;
    int return_panel = -1;
    int panel_id;
    const char **size_texts = nullptr;
    int size_count = 0, size_index = 0;
    const char **format_texts = nullptr;
    int format_count = 0;
    int keep_proportions = 1;
    Control *labels[5] = {};
    Control *name_field = nullptr, *format_list = nullptr;
    Control *ok_button = nullptr, *render_button = nullptr, *later_button = nullptr, *close_button = nullptr;
    Control *depth_buttons[6] = {};
    Control *folder_button = nullptr;
    Control *depth_texts[3] = {};
    Control *size_list = nullptr, *width_field = nullptr, *height_field = nullptr;
    Control *double_button = nullptr, *halve_button = nullptr;
    char name[32] = {};
    FolderRef folder = {};
    double aspect = 1.0;
    int aa_level = 1;
    int refraction_steps = 1;
    int reflection_steps = 1;
    int format_index = 0;
    int alpha = 0;
    int codec_type = 0, codec_quality = 0, codec_depth = 0;
    int can_queue = 1;

  protected:
    void destroy_common_controls();

  private:
    void build_common_controls();
    void show_depth(int group);
    void on_name(Control *control, int index);
    void on_name_press(Control *control);
    void on_format(Control *control);
    void on_size_popup(Control *control);
    void on_width(Control *control, int index);
    void on_height(Control *control, int index);
    void on_size_press(Control *control);
    void on_double(Control *control);
    void on_halve(Control *control);
    void on_toggle(int value, int on);
    void on_step(Control *control);
    void on_folder(Control *control);
    void on_ok(Control *control);
    void on_render(Control *control);
    void on_later(Control *control);
    void on_close(Control *control);
    void read_size(int *width, int *height) const;
    int window_open_ = 0;
    int entered_freeze_ = 0; // enter froze the browser
    int marking_suspended_ = 0;
};

// The close function of the panel switch for panels 32, 39 and 43.
void ui_render_close(int panel_id);
// The panel table's form, for the current panel.
void ui_render_close();
// The dialog's own close (close button, Escape, after OK).
void ui_render_return(UIRender *dialog);
// The dialog of the current panel (32, 39, 43 when such a dialog exists), else null; and the
// global parameter of the current panel's kind.
UIRender *ui_render_current();
RenderingParameter *ui_render_current_parameter();
void ui_render_set_current_panel(int id);
// The open dialog of a window (its key and close callbacks find it through this), else null.
UIRender *ui_render_of_window(int window);

// The codec operations of the dialogs over the global QuickTime writer: the picture of the
// current image for the compression settings, its release, and the settings dialog (1 and the
// three values replaced when confirmed, else 0).
void ui_render_codec_preview_make();
void ui_render_codec_preview_free();
int ui_render_codec_choose(int *type, int *quality, int *depth);
// Our movie writers need nothing outside the program.
int qt_capabilities_ok();
void qt_codec_preview_shutdown();

// The shared depth texts by value (level 1..3, reflections 1..6, refractions 1..16); "" when the
// catalogue has none.
const char *ui_render_depth_name(int group, int value);
