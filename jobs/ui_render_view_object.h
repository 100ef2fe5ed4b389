// The object-view render dialog (panel 39, window 38): the render settings of the object views
// with the render-all toggle, the format list of the kind (the QuickTime VR object movies only
// where the movie writers can be used) and the Render and Render-later actions; opened from the
// object-view editor's button 21 (tool 149), to which it returns. A size change applied while
// the editor's temporary camera is current resizes the quick view or the preview.
// State: the static dialog object and the two text lists of blocks 23 and 24
// (ui_render_view_object.cpp). Callers: the panel table, the message catalogue, the tests.
#pragma once

#include "jobs/ui_render.h"

class UIRenderViewObject : public UIRender {
  public:
    UIRenderViewObject();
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
};

UIRenderViewObject *ui_render_view_object_dialog();

void ui_render_view_object_set_messages_a(const char **texts); // the size presets (block 23)
void ui_render_view_object_set_messages_b(const char **texts); // the format texts (block 24)
const char **ui_render_view_object_messages_a();
const char **ui_render_view_object_messages_b();

// At start-up, once the catalogue has handed the lists over.
void ui_render_view_object_init();
// The panel opener of panel 39 (the dialog on the global parameter) and its undo.
void ui_render_view_object_open(int mode);
void ui_render_view_object_revert();
