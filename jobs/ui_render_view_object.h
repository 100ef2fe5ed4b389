// The object-view render dialog. Least real so far: it keeps the two text lists of its render
// settings that the message catalogue hands over (blocks 23 and 24) and gives them back.
#pragma once

void ui_render_view_object_set_messages_a(const char **texts); // the size presets (block 23)
void ui_render_view_object_set_messages_b(const char **texts); // the format texts (block 24)
const char **ui_render_view_object_messages_a();
const char **ui_render_view_object_messages_b();

// The dialog itself (panel 39). Least real so far: opening only makes panel 39 current; the
// revert does nothing.
void ui_render_view_object_open(int mode);
void ui_render_view_object_revert();
