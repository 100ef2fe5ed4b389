// The parallel-view render dialog (panel 43, window 45): the render settings of the parallel
// views with the render-all toggle, the choice between a size from a drawing scale (1:scale at a
// resolution in dots per inch, over the current view's width) and a free size, the scale and
// resolution fields with their preset popups, the kind's format list (TIFF as entry 6) and the
// Render and Render-later actions. Opened from the parallel-view editor (command 35), to which it
// returns. State: the static dialog object (ui_render_parallel_view.cpp). Callers: the parallel
// views' opener, the panel table, the tests.
#pragma once

#include "jobs/ui_render.h"

class tes_parallel_view_param;

class UIRenderParallelView : public UIRender {
  public:
    UIRenderParallelView();
    void open() override;
    void set_return_panel(int current_panel) override;
    void adjust_format_choice(int &index) override;
    int format_of_item(int index) override;
    int item_of_format(int code) override;
    void prepare_lists() override;
    void dialog_to_parameter(RenderingParameter &parameter) override;
    void parameter_to_dialog(const RenderingParameter &parameter) override;
    RenderingParameter *new_parameter() override;
    void copy_parameter(RenderingParameter &destination, const RenderingParameter &source) override;
    void queue_job() override;
    void render_now() override;
    void size_changed(int new_width, int new_height, int old_width, int old_height) override;

    void on_render_all(int value, int on);
    void on_mode(int value, int on);
    void on_scale_presets(Control *control);
    void on_resolution_presets(Control *control);
    void on_scale(Control *control, int index);
    void on_resolution(Control *control, int index);
    // The width and height fields from the scale, the resolution and the current view's width,
    // only when both fields hold integers above 0.
    void recompute_size();
    // The free size (1) enables the five size controls and the keep-proportions toggle and
    // disables the four scale controls; the scale size (0) does the opposite and recomputes.
    void show_mode(int free_size);
    void close_own_controls();

    Control *scale_button = nullptr, *resolution_button = nullptr;
    Control *scale_label = nullptr, *scale_field = nullptr;
    Control *resolution_label = nullptr, *resolution_field = nullptr;
    const char **scale_texts = nullptr;
    int scale_count = 0, scale_index = 0;
    const char **resolution_texts = nullptr;
    int resolution_count = 0, resolution_index = 0;
};

UIRenderParallelView *ui_render_parallel_view_dialog();
// One of the catalogue's lists, copied as handed over: 0 the sizes (block 4), 1 the formats
// (block 32), 2 the scales (30), 3 the resolutions (31).
void ui_render_parallel_view_set_list(int which, const char **texts);
// The preset's value: the integer after "/" for a scale, the leading integer for a resolution;
// 0 when there is none.
int ui_render_parallel_scale_of(const char *text);
int ui_render_parallel_resolution_of(const char *text);
