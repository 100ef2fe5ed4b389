// The parallel views' panels: the editor (panel 42) and the render dialog (panel 43) opened and
// closed on the set, the text lists the message catalogue hands over (counted at the hand-over
// and given back) and what the quick view tells the editor.
#pragma once

#include "jobs/parallel_view_set.h" // parallel_view_count

// The editor's list (block 29), counted at the hand-over. The catalogue reads it back through
// parallel_view_editor_messages, which stands for the editor's own list accessor.
void parallel_view_set_editor_messages(const char **texts);
const char **parallel_view_editor_messages();
int parallel_view_editor_message_count();

// The first and second list of the render dialog's render settings (blocks 4 and 32).
void parallel_view_set_render_messages_a(const char **texts);
void parallel_view_set_render_messages_b(const char **texts);
const char **parallel_view_render_messages_b();

// The render dialog's own two lists (blocks 30 and 31), counted at the hand-over.
void parallel_view_set_messages_1(const char **texts);
void parallel_view_set_messages_2(const char **texts);
const char **parallel_view_messages_1();
const char **parallel_view_messages_2();
int parallel_view_message_count_1();
int parallel_view_message_count_2();

// The parallel-view set's editor (panel 42) and its render dialog (panel 43). On a scene with
// faces the enter takes the current camera into the set's camera (roll 0, parallel, the width
// that shows what the camera showed), makes a first view when there is none, makes the set's
// camera the current camera record and opens the editor (jobs/ui_parallel_view.h), which keeps
// the current view for the undo; the close throws "f_parallel_view_dlog already close" when the
// editor is not open.
class UIRender;
class UIView; // the view list editor base (jobs/ui_view.h)
void parallel_view_enter();
void parallel_view_dlog_close();
bool parallel_view_editor_is_open();
void parallel_view_render_dialog_open();
void parallel_view_render_dialog_close();
// On a non-empty list, a tes_parallel_view_render of the set's parameter run with the view name,
// sub-folder, first view and mode (-1 or 0 from the dialog, above 0 a queued job).
void parallel_view_render(const char *view_name, const char *sub_folder, int first, int mode);
// The render dialog's two image sizes (new, old) while the set's camera is current: a change of
// proportions outside panel 42 sets the preview size from the render mode, a change of size alone
// prepares the background again; in panel 42 the quick view restarts at the new size.
void parallel_view_size_changed(int width_a, int height_a, int width_b, int height_b);
UIView *parallel_view_set_editor();          // the editor object, null when none
UIRender *parallel_view_set_render_dialog(); // the render dialog object, null when none

// What the quick view tells the editor before and after it moves the camera, both counted: the
// update keeps the current view for the undo while the panel is entered; the camera reset sets
// the current camera's up to (0, 1, 0), brings the target over the eye (a plan: x and z; an
// elevation: y) and stores eye and target into the current view when one is chosen (through the
// set, with the refresh, when the set's camera is the current one).
void parallel_view_dlog_update();
void parallel_view_reset_camera();
struct ParallelViewQuickViewCalls {
    long dlog_updates, camera_resets;
};
extern ParallelViewQuickViewCalls parallel_view_quickview_calls;
