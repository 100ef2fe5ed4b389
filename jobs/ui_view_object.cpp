// The object-view editor (see ui_view_object.h). State: the popup texts and their count.
#include "jobs/ui_view_object.h"

#include <cstring>

#include "app/tools_panels.h"
#include "scene/scene_document.h"

static struct {
    const char **popup_texts;
    int popup_count;
} view_object_editor;

void ui_view_object_set_messages(const char **texts) {
    view_object_editor.popup_texts = texts;
    int n = 0;
    while (texts && texts[n] && std::strcmp(texts[n], "NULL") != 0)
        ++n;
    view_object_editor.popup_count = n;
}

const char **ui_view_object_messages() { return view_object_editor.popup_texts; }
int ui_view_object_message_count() { return view_object_editor.popup_count; }

void ui_view_object_open_temporary() {
    if (scene_has_faces())
        current_panel_id = 38;
}
void ui_view_object_close() {}
void ui_view_object_undo() {}
