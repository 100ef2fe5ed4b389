// The render settings dialog base (see ui_render.h). State: the three shared text lists.
#include "jobs/ui_render.h"

static struct {
    const char **antialiasing_names;
    const char **reflection_names;
    const char **refraction_names;
} ui_render;

void ui_render_set_messages_1(const char **texts) { ui_render.antialiasing_names = texts; }
void ui_render_set_messages_2(const char **texts) { ui_render.reflection_names = texts; }
void ui_render_set_messages_3(const char **texts) { ui_render.refraction_names = texts; }

void ui_render_close() {}
