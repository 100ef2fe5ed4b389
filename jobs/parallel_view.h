// The parallel views: their editor and their render dialog. Least real so far: they keep the
// text lists the message catalogue hands over, count those they count, and give them back.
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

// The parallel-view set, its editor (panel 42) and its render dialog (panel 43). Least real so
// far: the set is empty; the editor and the dialog open (making their panel current) only on a
// scene with faces, but no editor or dialog object exists, so the undo finds none.
class UIRender;
class UIView; // the view list editor base (jobs/ui_view.h)
void parallel_view_enter();
void parallel_view_dlog_close();
void parallel_view_render_dialog_open();
// The parallel-view frame loop for a view (no movie), from frame first with mode last (a positive
// value: a queued job). Least real until the parallel-view render exists: it renders nothing.
void parallel_view_render(const char *view_name, const char *movie_name, int first, int mode);
UIView *parallel_view_set_editor();          // the editor object, null when none
UIRender *parallel_view_set_render_dialog(); // the render dialog object, null when none

// What the quick view tells the editor before and after it moves the camera. Least real until
// the editor exists: the undo point is counted; the camera reset sets the current camera's up to
// (0, 1, 0), brings the target over the eye (a plan: x and z; an elevation: y) and stores eye and
// target into the current view when one is chosen.
void parallel_view_dlog_update();
void parallel_view_reset_camera();
struct ParallelViewQuickViewCalls {
    long dlog_updates, camera_resets;
};
extern ParallelViewQuickViewCalls parallel_view_quickview_calls;
