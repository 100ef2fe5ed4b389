// The sun-study render dialog (see ui_render_heliodon.h). State: its five text lists.
#include "jobs/ui_render_heliodon.h"

#include "app/tools_panels.h"

static struct {
    const char **month_texts;     // block 20
    const char **time_mode_texts; // block 21
    const char **date_mode_texts; // block 22
    const char **size_texts;      // block 26
    const char **format_texts;    // block 27
} heliodon;

void ui_render_heliodon_set_messages_1(const char **texts) { heliodon.month_texts = texts; }
void ui_render_heliodon_set_messages_2(const char **texts) { heliodon.time_mode_texts = texts; }
void ui_render_heliodon_set_messages_3(const char **texts) { heliodon.date_mode_texts = texts; }
void ui_render_heliodon_set_messages_4(const char **texts) { heliodon.size_texts = texts; }
void ui_render_heliodon_set_messages_5(const char **texts) { heliodon.format_texts = texts; }

const char **ui_render_heliodon_messages_1() { return heliodon.size_texts; }
const char **ui_render_heliodon_messages_2() { return heliodon.format_texts; }
const char **ui_render_heliodon_messages_3() { return heliodon.time_mode_texts; }
const char **ui_render_heliodon_messages_4() { return heliodon.date_mode_texts; }

void ui_render_heliodon_open(int) { current_panel_id = 32; }
void ui_render_heliodon_revert() {}
