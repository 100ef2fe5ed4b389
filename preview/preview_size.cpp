// The preview's size and place (see preview_size.h). State: the box, the kept position, the
// depths, the two flags, the window record and its creation count.
#include "preview/preview_size.h"

#include <algorithm>

#include "app/draw.h"
#include "app/prefs_window.h"
#include "app/shell_services.h"
#include "app/window_table.h"
#include "platform/display.h"
#include "preview/preview_draw.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"

int preview_box_width = 320;
int preview_box_height = 240;
int preview_reflection_depth = 2;
int preview_refraction_depth = 6;
int preview_suspended = 0;
int preview_restart_in_progress = 0;
WindowRecord *preview_window_record = nullptr;

static struct {
    int x = 20, y = 40;
    long opens = 0;
} preview_place;

constexpr int preview_max_side = 640;
constexpr unsigned preview_blank_colour = 0xCCCCCC;

void preview_set_position(int x, int y) {
    preview_place.x = x;
    preview_place.y = y;
}

void preview_get_position(int *x, int *y) {
    if (x)
        *x = preview_place.x;
    if (y)
        *y = preview_place.y;
}

void preview_clamp_position(int width, int height) {
    PlatScreen screen = plat_screen();
    int w = width * preview_pixel_scale, h = height * preview_pixel_scale;
    preview_place.x = std::max(5, std::min(preview_place.x, screen.width - 20 - w));
    preview_place.y = std::max(5, std::min(preview_place.y, screen.height - 20 - h));
}

void quickview_fit_size(int image_width, int image_height, int box_width, int box_height, int *out_width,
                        int *out_height) {
    int w = box_width, h = box_height;
    if (image_width > 0 && image_height > 0) {
        if (image_height > image_width) {
            h = box_height;
            w = (int)((long long)image_width * box_height / image_height);
        } else {
            w = box_width;
            h = (int)((long long)image_height * box_width / image_width);
        }
    }
    *out_width = std::min(w, preview_max_side);
    *out_height = std::min(h, preview_max_side);
}

void quickview_round_size(int width, int height, int *out_width, int *out_height) {
    *out_width = std::max(128, (width + 16) / 32 * 32);
    *out_height = std::max(8, (height + 4) / 8 * 8);
}

void quickview_resize(int image_width, int image_height) {
    int w, h;
    quickview_fit_size(image_width, image_height, preview_box_width, preview_box_height, &w, &h);
    quickview_round_size(std::max(w, 2), std::max(h, 2), &preview_width, &preview_height);
    screen_buffer_geometry_update();
}

void preview_window_close() {
    if (preview_window_record)
        win_close(preview_window_record);
    preview_window_record = nullptr;
}

void preview_window_open(int width, int height, int draw) {
    preview_window_close();
    int s = preview_pixel_scale;
    preview_window_record =
        win_open(preview_window_id, preview_place.x, preview_place.y, width * s, height * s, 0, "", 0, 0,
                 preview_window_draw, nullptr, nullptr, nullptr, nullptr);
    if (!preview_window_record)
        return;
    preview_place.opens++;
    if (draw)
        preview_window_draw(preview_window_record);
}

void preview_window_draw(WindowRecord *record) {
    if (!record)
        return;
    if (prefs_window_shows_size()) {
        prefs_refresh_preview_size();
        return;
    }
    if (record != preview_window_record)
        return;
    if (preview_store.lines) {
        preview_redraw();
        return;
    }
    WindowRecord *previous = win_current_port();
    win_set_current(record);
    gr_fill_port(tes_color(preview_blank_colour));
    win_set_current(previous);
}

long preview_window_opens() { return preview_place.opens; }
