// The object-view render dialog (see ui_render_view_object.h). State: its two text lists.
#include "jobs/ui_render_view_object.h"

#include "app/tools_panels.h"

static struct {
    const char **size_texts;
    const char **format_texts;
} view_object_render;

void ui_render_view_object_set_messages_a(const char **texts) { view_object_render.size_texts = texts; }
void ui_render_view_object_set_messages_b(const char **texts) { view_object_render.format_texts = texts; }
const char **ui_render_view_object_messages_a() { return view_object_render.size_texts; }
const char **ui_render_view_object_messages_b() { return view_object_render.format_texts; }

void ui_render_view_object_open(int) { current_panel_id = 39; }
void ui_render_view_object_revert() {}
