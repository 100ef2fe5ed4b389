// The render settings dialog base: the text lists that the still, animation, panorama and job
// render dialogs share. Least real so far: it keeps the lists the message catalogue hands over.
#pragma once

// The antialiasing level names, the reflection depth names and the refraction depth names
// (message blocks 12, 13, 14); never read back.
void ui_render_set_messages_1(const char **texts);
void ui_render_set_messages_2(const char **texts);
void ui_render_set_messages_3(const char **texts);

// The render settings dialog shared by the job renders: its revert (the dialog's undo) and the
// closing of the current job render dialog (panels 32, 39, 43). Least real so far: no dialog is
// open, so both do nothing.
class UIRender {
  public:
    virtual ~UIRender() = default;
    virtual void revert() {}
};
void ui_render_close();
