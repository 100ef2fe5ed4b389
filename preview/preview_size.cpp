// The preview's size (see preview_size.h). State: the box, the depths and the two flags.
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
#include "preview/quickview.h"

// Turns an image size into the two sizes that the preview works with. A resize first fits the
// image into the box, keeps that exact result as the quick-view size, and only then rounds it to
// get the preview's own width and height. The geometry update runs last, when both sizes are
// already set.
int preview_box_width = 320;
int preview_box_height = 240;
int preview_reflection_depth = 2;
int preview_refraction_depth = 6;
int preview_suspended = 0;
int preview_restart_in_progress = 0;

constexpr int preview_max_side = 640;

// A side below 1 counts as 1, so that a request of 0 x 0 never divides 0 by 0.
void quickview_fit_size(int image_width, int image_height, int box_width, int box_height, int *out_width,
                        int *out_height) {
    double iw = std::max(image_width, 1), ih = std::max(image_height, 1);
    int w, h;
    if (iw >= ih) {
        w = box_width;
        // For example, 1920 x 1080 in a 320 x 240 box gives w = 320 and h = 1080 * 320 / 1920 =
        // 180.
        h = (int)(ih * box_width / iw);
    } else {
        h = box_height;
        w = (int)(iw * box_height / ih);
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
    w = std::max(w, 2), h = std::max(h, 2);
    quickview_size_store(w, h);
    // A fitted 320 x 180 becomes 320 x 184. The line store asserts a width that is a multiple of
    // 32, so this step cannot be left out.
    quickview_round_size(w, h, &preview_width, &preview_height);
    screen_buffer_geometry_update();
}
