// The blinking position marker (see marker.h). State: the marker's record.
#include "preview/marker.h"

#include "app/callback.h"
#include "app/draw.h"
#include "app/subimage.h"
#include "app/timers.h"
#include "app/window_table.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_window.h"

// Draws the marker straight onto the preview window in inverting mode, so drawing the same crosses
// a second time takes them off again. For that the record keeps the wanted points apart from the
// points last drawn. The blink timer, the overlay hooks and the setters go through marker_draw,
// which erases from the drawn values before it draws from the wanted ones. Starting pushes the
// hooks and the timer, and stopping undoes both.
constexpr int blink_tenths = 5; // 500 ms
constexpr int rop_copy = 0, rop_invert = 3;
constexpr unsigned white = 0xFFFFFF;
constexpr const char *hook_picture_shown = "icone_bb_hook.tga";
constexpr const char *hook_picture_hidden = "icone_bb_hook_2.tga";

static MarkerState marker = {0, 0, 1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, -1};

const MarkerState &marker_state() { return marker; }

static void erase_hook() { marker_draw(0); }
static void draw_hook() { marker_draw(1); }
static void blink() { marker_draw(marker.shown ? 0 : 1); }

static constexpr DrawHooks marker_hooks() { return DrawHooks{erase_hook, draw_hook}; }

// The timer number is carried over the record's reset, so a timer already held is kept and not
// started twice. The hook stack is pushed before preview_draw_hooks is overwritten, and active is
// set last.
void marker_start(int mode) {
    if (marker.active)
        return;
    int timer = marker.timer;
    marker = {0, mode, 1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 0, timer};
    indiq_push();
    preview_draw_hooks = marker_hooks();
    if (marker.timer < 0)
        marker.timer = timer_start(callback_plain(blink), blink_tenths, 0);
    marker.active = 1;
}

void marker_set_sub_mode(int sub_mode) { marker.sub_mode = sub_mode; }

// Both ends are allowed, so a point may lie on width * scale: with a width of 320 and scale 2, 700
// becomes 640 and -5 becomes 0.
static int limit(int v, int high) { return v < 0 ? 0 : v > high ? high : v; }

int marker_set_point(int x, int y) {
    int s = preview_pixel_scale;
    x = limit(x, preview_width * s);
    y = limit(y, preview_height * s);
    int &px = marker.sub_mode == 1 ? marker.x : marker.target_x;
    int &py = marker.sub_mode == 1 ? marker.y : marker.target_y;
    // Compared after limiting, so a pointer moving further outside the same edge point causes no
    // redraw.
    if (px == x && py == y)
        return 0;
    px = x;
    py = y;
    marker_draw(1);
    return 1;
}

int marker_stop() {
    if (!marker.active)
        return 0;
    // The timer goes first, so no blink can redraw the marker after the erase. The result is 1
    // when removing the pair made the hook stack shallower.
    timer_stop(marker.timer);
    marker.timer = -1;
    marker_draw(0);
    DrawHooks pair = marker_hooks();
    int depth = indiq_depth();
    indiq_remove(pair);
    marker.active = 0;
    return indiq_depth() < depth ? 1 : 0;
}

// The non-zero pixels of the picture, centred on (x, y).
static void draw_picture(const char *name, int x, int y) {
    int w = 0, h = 0;
    const std::uint32_t *pixels = simage_get_pixels(simage_find(name), &w, &h);
    if (!pixels)
        return;
    int left = x - w / 2, top = y - h / 2;
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            // The top byte is dropped before the test, so black counts as transparent whatever
            // that byte holds. Red and blue then change places: 0x112233 is set as 0x332211.
            std::uint32_t c = pixels[(long)j * w + i] & 0xFFFFFF;
            if (c)
                gr_set_pixel(left + i, top + j, ((c & 0xFF) << 16) | (c & 0xFF00) | (c >> 16));
        }
    }
}

static void cross(int x, int y, int c) {
    gr_move_to(x - c, y);
    gr_line_to(x + c, y);
    gr_move_to(x, y - c);
    gr_line_to(x, y + c);
}

// Arms of d = 10 s from -c to +c, c = 5 s; the line to the target; mode 2's diagonals.
static void draw_crosses(int x, int y, int tx, int ty) {
    int c = 5 * preview_pixel_scale;
    if (tx != -1) {
        gr_move_to(x, y);
        gr_line_to(tx, ty);
        cross(tx, ty, c);
    }
    cross(x, y, c);
    if (marker.mode == marker_mode_diagonal) {
        gr_move_to(x - c, y - c);
        gr_line_to(x + c, y + c);
        gr_move_to(x - c, y + c);
        gr_line_to(x + c, y - c);
    }
}

static void draw_on_window(int show) {
    // The picture mode does not invert: hiding paints the second picture over the first, so it
    // needs no erase from the drawn values.
    if (marker.mode == marker_mode_hook_picture) {
        marker.drawn_x = marker.x, marker.drawn_y = marker.y;
        marker.drawn_tx = marker.target_x, marker.drawn_ty = marker.target_y;
        if (marker.x == -1)
            return;
        draw_picture(show ? hook_picture_shown : hook_picture_hidden, marker.x, marker.y);
        marker.shown = show;
        return;
    }
    gr_set_rop(rop_invert);
    gr_set_color(tes_color(white));
    // Erasing repeats exactly what was drawn, at the old points. target_drawn tells whether the
    // line and second cross were part of it, and -1 leaves them out. A target set since then must
    // not be erased here.
    if (marker.shown) {
        draw_crosses(marker.drawn_x, marker.drawn_y, marker.target_drawn ? marker.drawn_tx : -1, marker.drawn_ty);
        marker.shown = 0;
        marker.target_drawn = 0;
    }
    if (show) {
        marker.drawn_x = marker.x, marker.drawn_y = marker.y;
        marker.drawn_tx = marker.target_x, marker.drawn_ty = marker.target_y;
        if (marker.x != -1) {
            draw_crosses(marker.x, marker.y, marker.target_x, marker.target_y);
            marker.shown = 1;
            marker.target_drawn = marker.target_x != -1;
        }
    }
    gr_set_rop(rop_copy);
}

void marker_draw(int show) {
    WindowRecord *window = preview_window_record;
    if (!window)
        return;
    WindowRecord *previous = win_current_port();
    win_set_current(window);
    draw_on_window(show);
    win_set_current(previous);
}
