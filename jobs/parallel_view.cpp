// The parallel views (see parallel_view.h). State: the five text lists and the counts made when
// they were handed over.
#include "jobs/parallel_view.h"

#include <cstring>

#include "app/tools_panels.h"
#include "editors/camera_table.h"
#include "scene/scene_document.h"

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

// Texts up to the first "NULL": the block's separator is still in place at the hand-over.
static int parallel_view_count(const char *const *texts) {
    int n = 0;
    while (texts && texts[n] && std::strcmp(texts[n], "NULL") != 0)
        ++n;
    return n;
}

void parallel_view_set_editor_messages(const char **texts) {
    parallel_view.editor_texts = texts;
    parallel_view.editor_count = parallel_view_count(texts);
}
const char **parallel_view_editor_messages() { return parallel_view.editor_texts; }
int parallel_view_editor_message_count() { return parallel_view.editor_count; }

void parallel_view_set_render_messages_a(const char **texts) { parallel_view.render_texts_a = texts; }
void parallel_view_set_render_messages_b(const char **texts) { parallel_view.render_texts_b = texts; }
const char **parallel_view_render_messages_b() { return parallel_view.render_texts_b; }

void parallel_view_set_messages_1(const char **texts) {
    parallel_view.texts_1 = texts;
    parallel_view.count_1 = parallel_view_count(texts);
}
void parallel_view_set_messages_2(const char **texts) {
    parallel_view.texts_2 = texts;
    parallel_view.count_2 = parallel_view_count(texts);
}
const char **parallel_view_messages_1() { return parallel_view.texts_1; }
const char **parallel_view_messages_2() { return parallel_view.texts_2; }
int parallel_view_message_count_1() { return parallel_view.count_1; }
int parallel_view_message_count_2() { return parallel_view.count_2; }

void parallel_view_enter() {
    if (scene_has_faces())
        current_panel_id = 42;
}
void parallel_view_dlog_close() {}

void parallel_view_render_dialog_open() {
    if (scene_has_faces())
        current_panel_id = 43;
}

UIView *parallel_view_set_editor() { return nullptr; }
UIRender *parallel_view_set_render_dialog() { return nullptr; }

void parallel_view_render(const char *, const char *, int, int) {}

ParallelViewQuickViewCalls parallel_view_quickview_calls = {};

void parallel_view_dlog_update() { ++parallel_view_quickview_calls.dlog_updates; }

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
    if (v.orientation == 1)
        c->target[0] = c->eye[0], c->target[2] = c->eye[2];
    else if (v.orientation == 0)
        c->target[1] = c->eye[1];
    for (int k = 0; k < 3; ++k)
        v.eye[k] = c->eye[k], v.target[k] = c->target[k];
}
