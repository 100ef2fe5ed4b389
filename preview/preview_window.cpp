// The preview window (see preview_window.h). State: the pixel scale, the marker size and the two
// pairs of overlay hooks.
#include "preview/preview_window.h"

#include <string>

#include "app/controls.h"

int preview_pixel_scale = 1;
int preview_marker_width = 0;
int preview_marker_height = 0;
DrawHooks preview_draw_hooks;
DrawHooks preview_drag_hooks;
Control *preview_pixel_control = nullptr;

constexpr int caret_blink_ms = 500;
constexpr int white = 0xFFFFFF;
constexpr int black = 0x000000;

void preview_draw_reset() {
    ctl_text_set_caret(0, tes_color(white), tes_color(black), tes_color(white), caret_blink_ms);
    ctl_text_caret_on();
}

int key_sequence_hook(int key) { return ctl_text_key(key); }

static std::string preview_title_text;

void preview_set_title(const char *text) { preview_title_text = text ? text : ""; }
const char *preview_title() { return preview_title_text.c_str(); }
