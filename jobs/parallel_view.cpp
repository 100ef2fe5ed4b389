// The parallel views (see parallel_view.h). State: the five text lists and the counts made when
// they were handed over.
#include "jobs/parallel_view.h"

#include <stdexcept>

#include "app/tools_panels.h"
#include "app/prefs_window.h"
#include "core/msg.h"
#include "editors/camera_table.h"
#include "jobs/parallel_view_render.h"
#include "jobs/ui_parallel_view.h"
#include "jobs/ui_render_parallel_view.h"
#include "preview/preview_refresh.h"
#include "preview/quickview.h"
#include "preview/quickview_redraw.h"
#include "render/backdrop_lookup.h"
#include "scene/scene_document.h"

// Connects the rest of the program to the parallel views' editor and render dialog, and passes the
// quick view's camera and size changes on to them. The text lists are kept as pointers, not
// copies, so their owner must keep them alive; the four for the render dialog are also handed to
// it under the numbers 0 to 3. The views and their camera belong to the parallel-view set, and the
// current view's index is checked before that view is used.
static struct {
    const char **editor_texts;
    int editor_count;
    const char **render_texts_a;
    const char **render_texts_b;
    const char **texts_1;
    int count_1;
    const char **texts_2;
    int count_2;
} parallel_view;


void parallel_view_set_editor_messages(const char **texts) {
    parallel_view.editor_texts = texts;
    parallel_view.editor_count = msg_list_count(texts);
}
const char **parallel_view_editor_messages() { return parallel_view.editor_texts; }
int parallel_view_editor_message_count() { return parallel_view.editor_count; }

void parallel_view_set_render_messages_a(const char **texts) {
    parallel_view.render_texts_a = texts;
    ui_render_parallel_view_set_list(0, texts);
}
void parallel_view_set_render_messages_b(const char **texts) {
    parallel_view.render_texts_b = texts;
    ui_render_parallel_view_set_list(1, texts);
}
const char **parallel_view_render_messages_b() { return parallel_view.render_texts_b; }

void parallel_view_set_messages_1(const char **texts) {
    parallel_view.texts_1 = texts;
    parallel_view.count_1 = msg_list_count(texts);
    ui_render_parallel_view_set_list(2, texts);
}
void parallel_view_set_messages_2(const char **texts) {
    parallel_view.texts_2 = texts;
    parallel_view.count_2 = msg_list_count(texts);
    ui_render_parallel_view_set_list(3, texts);
}
const char **parallel_view_messages_1() { return parallel_view.texts_1; }
const char **parallel_view_messages_2() { return parallel_view.texts_2; }
int parallel_view_message_count_1() { return parallel_view.count_1; }
int parallel_view_message_count_2() { return parallel_view.count_2; }

void parallel_view_enter() {
    if (!scene_has_faces())
        return;
    // The camera must be taken before parallel_view_make_camera_current puts the set's own camera
    // in its place. A first view is made and selected only for an empty set, so entering again
    // keeps the existing views.
    parallel_view_take_camera(current_camera);
    if (parallel_view_count() == 0) {
        parallel_view_new(0);
        parallel_view_select(0);
    }
    parallel_view_make_camera_current();
    parallel_view_editor_open();
}

void parallel_view_dlog_close() {
    if (!ui_parallel_view_editor()->attached)
        throw std::runtime_error("f_parallel_view_dlog already close");
    parallel_view_editor_close();
}

bool parallel_view_editor_is_open() { return ui_parallel_view_editor()->attached; }

void parallel_view_render_dialog_open() {
    if (!scene_has_faces())
        return;
    UIRenderParallelView *dialog = ui_render_parallel_view_dialog();
    // init runs only for a dialog that is not open, while enter runs on each call and hands over
    // the set's parameter again.
    if (!dialog->is_open())
        dialog->init();
    dialog->enter(parallel_view_set_parameter());
    quickview_redraw();
}

void parallel_view_render_dialog_close() {
    ui_render_parallel_view_dialog()->close_own_controls();
    quickview_redraw();
}

UIView *parallel_view_set_editor() { return ui_parallel_view_editor(); }
UIRender *parallel_view_set_render_dialog() { return ui_render_parallel_view_dialog(); }

void parallel_view_render(const char *view_name, const char *sub_folder, int first, int mode) {
    if (parallel_view_count() == 0)
        return;
    tes_parallel_view_render job(&parallel_view_set_parameter(), mode);
    job.run(view_name, sub_folder, first, mode);
}

ParallelViewQuickViewCalls parallel_view_quickview_calls = {};

void parallel_view_dlog_update() {
    ++parallel_view_quickview_calls.dlog_updates;
    int i = parallel_view_current_index();
    // The call has been counted even if nothing is recorded here. An index outside the list means
    // that no view is chosen, so there is nothing to keep for the undo.
    if (parallel_view_editor_is_open() && i >= 0 && i < parallel_view_count())
        ui_parallel_view_editor()->record(parallel_undo_record);
}

void parallel_view_reset_camera() {
    ++parallel_view_quickview_calls.camera_resets;
    CameraRecord *c = current_camera;
    if (!c)
        return;
    c->up[0] = 0, c->up[1] = 1, c->up[2] = 0;
    int i = parallel_view_current_index();
    if (i < 0 || i >= parallel_view_count())
        return;
    ParallelView &v = parallel_view_at(i);
    // With the eye at (3, 10, 5) and the target at (0, 0, 0), orientation 1 gives the target (3,
    // 0, 5), straight below the eye, and orientation 0 gives (0, 10, 0), level with it. Any other
    // value leaves the target as it was.
    if (v.orientation == 1)
        c->target[0] = c->eye[0], c->target[2] = c->eye[2];
    else if (v.orientation == 0)
        c->target[1] = c->eye[1];
    // While another camera is current, the values go straight into the view, without the setters,
    // the editor update or the refresh below.
    if (!parallel_view_camera_is_current()) {
        for (int k = 0; k < 3; ++k)
            v.eye[k] = c->eye[k], v.target[k] = c->target[k];
        return;
    }
    // Both points are copied before either setter runs, so whatever parallel_view_set_eye does to
    // the camera cannot alter the target passed next.
    double eye[3] = {c->eye[0], c->eye[1], c->eye[2]}, target[3] = {c->target[0], c->target[1], c->target[2]};
    parallel_view_set_eye(eye);
    parallel_view_set_target(target);
    if (parallel_view_editor_is_open()) {
        UIParallelView *editor = ui_parallel_view_editor();
        editor->move_current_handle();
        editor->update_buttons();
    }
    parallel_view_refresh();
}

void parallel_view_size_changed(int width_a, int height_a, int width_b, int height_b) {
    if (!parallel_view_camera_is_current())
        return;
    bool size_changed = width_a != width_b || height_a != height_b;
    // Cross products compare the proportions without rounding: 800 x 600 and 1600 x 1200 both give
    // 960000, so only the size has changed. The long long keeps large sizes from overflowing int.
    bool proportion_changed = (long long)width_a * height_b != (long long)width_b * height_a;
    if (!size_changed && !proportion_changed)
        return;
    if (current_panel_id != 42) {
        if (proportion_changed) {
            preview_size_from_mode(0, 0);
        } else {
            backdrop_prepare_render();
            preview_invalidate_background();
        }
        return;
    }
    quickview_leave();
    quickview_enter(width_a, height_a);
    quickview_prepare_mode(QuickViewMode);
    quickview_redraw();
}
