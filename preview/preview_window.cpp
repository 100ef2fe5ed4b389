// The preview window (see preview_window.h). State: the pixel scale, the marker size and the two
// pairs of overlay hooks.
#include "preview/preview_window.h"

#include "app/controls.h"

int preview_pixel_scale = 1;
int preview_marker_width = 0;
int preview_marker_height = 0;
DrawHooks preview_draw_hooks;
DrawHooks preview_drag_hooks;

constexpr int caret_blink_ms = 500;
constexpr int white = 0xFFFFFF;
constexpr int black = 0x000000;

void preview_draw_reset() {
    ctl_text_set_caret(0, tes_color(white), tes_color(black), tes_color(white), caret_blink_ms);
    ctl_text_caret_on();
}

int key_sequence_hook(int key) { return ctl_text_key(key); }
