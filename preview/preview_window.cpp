// The preview window (see preview_window.h). State: the window record, its control and drop-target
// slot, the scale, the two positions, the title, the rectangle marker and the insertion overlay.
#include "preview/preview_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/controls.h"
#include "app/draw.h"
#include "app/prefs_window.h"
#include "app/shell_services.h"
#include "app/sysdialogs.h"
#include "app/text_edit.h"
#include "app/window_table.h"
#include "core/errors.h"
#include "core/utf8.h"
#include "library/browser.h"
#include "platform/display.h"
#include "platform/dnd.h"
#include "preview/preview_draw.h"
#include "preview/preview_drop.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/quickview.h"
#include "preview/zoom.h"
#include "render/camera.h"

// Opens, places, draws and reads back the preview window. Changing the scale closes the window and
// opens it again, so position, title and scale are kept outside the window record and applied at
// each opening. Drawing picks one picture source, and the marker is inverted on top of whatever
// was drawn. Code that draws makes the window the current port and puts the previous port back
// afterwards.
int preview_pixel_scale = 1;
int preview_marker_width = 0;
int preview_marker_height = 0;
WindowRecord *preview_window_record = nullptr;
Control *preview_pixel_control = nullptr;
CPreviewRecepteur *preview_drop_target = nullptr;
DrawHooks preview_draw_hooks;
DrawHooks preview_drag_hooks;

constexpr int title_max_bytes = 255;
constexpr int caret_blink_ms = 500;
constexpr unsigned white = 0xFFFFFF;
constexpr unsigned black = 0x000000;
constexpr unsigned preview_blank_colour = 0xCCCCCC;
constexpr int pixel_control_kind = 4;
constexpr std::uint32_t preview_window_flag = 1;
constexpr int rop_copy = 0, rop_invert = 3;
// Placement on the standard desktop size.
constexpr int margin_right = 20, margin_bottom = 20, margin_left = 5, default_top = 50, top_room = 70,
              lowest_top = 30;

static struct {
    int x = 0, y = 0;           // the current position; (0, 0): not placed
    int kept_x = 0, kept_y = 0; // taken at scale 1 -> 2, given back at 2 -> 1
    long opens = 0;
    char title[title_max_bytes + 1] = {};
    WinKeyCallback key = preview_key_default;
    struct {
        // The place of the last box drawn; hiding the box clears shown but keeps x and y.
        int x = -1, y = -1, shown = 0;
    } rect_marker;
} pw;

void preview_draw_reset() {
    ctl_text_set_caret(0, tes_color(white), tes_color(black), tes_color(white), caret_blink_ms);
    ctl_text_caret_on();
}

// ---- Window ----------------------------------------------------------------------------------------

static void moved_callback(WindowRecord *, int x, int y) { preview_window_moved(x, y); }
static void title_dblclick(WindowRecord *) { browser_open_unless_frozen(); }

static void drop_target_release() {
    CPreviewRecepteur *target = preview_drop_target;
    // The global is cleared before the target is revoked and released, so it never refers to a
    // target that is being taken down.
    preview_drop_target = nullptr;
    if (!target)
        return;
    if (target->registered())
        plat_drop_target_revoke(target->window());
    target->release();
}

// A target that cannot register leaves the preview without drops; the rest of the window works.
static void drop_target_make(PlatWindow window) {
    try {
        preview_drop_target = new CPreviewRecepteur(window);
    } catch (const std::exception &ex) {
        error_log_printf("Exception : %s", ex.what());
    }
}

void preview_window_close() {
    // The drop target and the control belong to the window, so both go before the window closes.
    // Calling this with nothing open does nothing.
    drop_target_release();
    if (preview_pixel_control)
        ctl_destroy(preview_pixel_control);
    preview_pixel_control = nullptr;
    if (preview_window_record)
        win_close(preview_window_record);
    preview_window_record = nullptr;
}

void preview_window_open(int width, int height, int draw) {
    preview_window_close();
    // The corner (0, 0) stands for a window not yet placed, so a window put exactly there gets the
    // default place at the next opening.
    if (pw.x == 0 && pw.y == 0)
        preview_place_default(width, height);
    int s = preview_pixel_scale, w = width * s, h = height * s;
    WindowRecord *record = win_open(preview_window_id, pw.x, pw.y, w, h, 0, "", 0, 0, preview_window_draw,
                                    nullptr, nullptr, preview_toggle_scale, moved_callback);
    preview_window_record = record;
    if (!record)
        return;
    pw.opens++;
    drop_target_make(record->handle);
    // Every opening, including the one made by a change of scale, goes back to the default key
    // callback; a caller's own must be set again afterwards.
    pw.key = preview_key_default;
    win_set_key_callback(record, pw.key);
    Control *control = ctl_create(pixel_control_kind, record, 0, 0, w, h);
    if (control) {
        ctl_enable(control, 1);
        ctl_set_latched(control, 1);
        ctl_show(control, 1);
    }
    preview_pixel_control = control;
    win_change_flags(record, preview_window_flag, 1);
    win_set_title_dblclick_callback(record, title_dblclick);
    win_set_text(record, pw.title);
    WindowRecord *previous = win_current_port();
    win_set_current(record);
    // The grey fill gives the window defined contents even when draw is 0.
    gr_fill_port(tes_color(preview_blank_colour));
    win_set_current(previous);
    if (draw)
        preview_window_draw(record);
}

void preview_window_draw(WindowRecord *record) {
    if (!record)
        return;
    // While the preferences window shows the size, drawing is handed to it whichever record was
    // passed, and the preview itself is not painted.
    if (prefs_window_shows_size()) {
        prefs_refresh_preview_size();
        return;
    }
    if (record != preview_window_record)
        return;
    WindowRecord *previous = win_current_port();
    win_set_current(record);
    // The first source that applies wins: an active quick view covers a zoom snapshot, and both
    // cover the stored picture.
    if (quickview_active)
        quickview_blit();
    else if (zoom_snapshot_shown)
        zoom_snapshot_show();
    else if (preview_store.lines)
        preview_redraw();
    else // no picture yet (the store is made again after a size change): the window's grey
        gr_fill_port(tes_color(preview_blank_colour));
    win_set_current(previous);
}

void preview_toggle_scale(WindowRecord *) {
    if (preview_pixel_scale == 1) {
        // Only the scale 1 place is remembered. The clamping below may shift the doubled window,
        // and going back to scale 1 undoes that shift along with any move made at scale 2.
        pw.kept_x = pw.x;
        pw.kept_y = pw.y;
        preview_pixel_scale = 2;
    } else {
        pw.x = pw.kept_x;
        pw.y = pw.kept_y;
        preview_pixel_scale = 1;
    }
    int w = preview_width, h = preview_height;
    if (quickview_active)
        quickview_size_get(&w, &h);
    preview_clamp_position(w, h);
    screen_buffer_geometry_update();
    ControlCallback press, change, action;
    // Opening the window again destroys this control, so its callbacks are copied here first and
    // given to the new control below.
    if (preview_pixel_control) {
        press = preview_pixel_control->on_press;
        change = preview_pixel_control->on_change;
        action = preview_pixel_control->on_action;
    }
    preview_window_open(preview_width, preview_height, 1);
    if (preview_pixel_control) {
        ctl_on_press(preview_pixel_control, press);
        ctl_on_change(preview_pixel_control, change);
        ctl_on_action(preview_pixel_control, action);
    }
}

void preview_window_moved(int x, int y) {
    pw.x = x;
    pw.y = y;
}

long preview_window_opens() { return pw.opens; }

void preview_set_position(int x, int y) {
    pw.x = x;
    pw.y = y;
}

void preview_get_position(int *x, int *y) {
    // At scale 2 the answer is the remembered scale 1 place, so a caller gets the same position
    // whichever scale is showing.
    bool kept = preview_pixel_scale == 2;
    if (x)
        *x = kept ? pw.kept_x : pw.x;
    if (y)
        *y = kept ? pw.kept_y : pw.y;
}

void preview_place_default(int width, int height) {
    int s = preview_pixel_scale, sw = screen_width_class(), sh = screen_height_class();
    pw.x = sw - width * s - margin_right;
    pw.y = default_top;
    // With a screen height of 768, a picture 240 high stays at 50. One 360 high at scale 2 takes
    // 720, and 720 + 70 exceeds 768, so y is the larger of 30 and 768 - 720 - 20 = 28, which is
    // 30.
    if (height * s + top_room > sh)
        pw.y = std::max(lowest_top, sh - height * s - margin_bottom);
}

void preview_clamp_position(int width, int height) {
    if (pw.x == 0 && pw.y == 0) {
        preview_place_default(width, height);
        return;
    }
    int top = 0, left = 0, bottom = 0, right = 0;
    screen_rect(&top, &left, &bottom, &right);
    int w = width * preview_pixel_scale, h = height * preview_pixel_scale;
    if (pw.x + w + margin_right > right)
        pw.x = right - w - margin_right;
    // The left limit is applied after the right one, so a window too wide for the screen keeps its
    // left edge in view.
    pw.x = std::max(pw.x, left + margin_left);
    if (pw.y + h + margin_bottom > bottom)
        pw.y = bottom - h - margin_bottom;
}

void preview_set_title(const char *text) {
    if (!text)
        text = "";
    // The cut leaves room for the closing zero in the 256-byte buffer. The title is stored even
    // with no window open, and the next opening uses it.
    std::size_t n = utf8_cut(text, title_max_bytes);
    std::memcpy(pw.title, text, n);
    pw.title[n] = 0;
    if (preview_window_record)
        win_set_text(preview_window_record, pw.title);
}

const char *preview_title() { return pw.title; }

void preview_set_key_callback(int (*callback)(WindowRecord *, int)) {
    pw.key = callback ? callback : preview_key_default;
    if (preview_window_record)
        win_set_key_callback(preview_window_record, pw.key);
}

PreviewKeyCallback preview_key_callback() { return pw.key; }

// ---- Coordinates -----------------------------------------------------------------------------------

// trunc((c + 1) n / 2 - 1/2) clamped to 0..n - 1 before it becomes an int; 1 when clamped.
static int to_pixel(double c, int n, int *out) {
    // With n = 320, c = -1 gives pixel 0, c = 0 gives 159.5 cut to 159, and c = 1 gives 319, so
    // both ends of the range count as inside.
    double p = std::trunc((c + 1.0) * n * 0.5 - 0.5);
    int outside = 0;
    if (!(p >= 0.0)) { // NaN counts as outside too
        p = 0.0;
        outside = 1;
    } else if (p > n - 1) {
        p = n - 1;
        outside = 1;
    }
    *out = (int)p;
    return outside;
}

int project_to_preview(const double *point, int *x, int *y) {
    double image[3];
    camera_world_to_image(image, point);
    // Keeps the perspective division below from dividing by zero for a point at depth 0.
    if (image[2] == 0.0)
        image[2] = 0.01;
    double u = image[0], v = image[1];
    if (camera.view_type != view_parallel) {
        double k = 1.0 / image[2];
        u *= k;
        v *= k;
    }
    int px = 0, py = 0;
    // The single | makes both conversions run; with || a point outside in x would leave py at 0.
    int outside = to_pixel(u, preview_width, &px) | to_pixel(v, preview_height, &py);
    if (x)
        *x = px;
    if (y)
        *y = py;
    return outside;
}

// ---- Rectangle marker ------------------------------------------------------------------------------

void preview_draw_marker(WindowRecord *window, int x, int y, int show) {
    auto &m = pw.rect_marker;
    // A request for the place already recorded returns early, since inverting the same box twice
    // would erase it.
    if (!window || (show && x == m.x && y == m.y))
        return;
    WindowRecord *previous = win_current_port();
    win_set_current(window);
    gr_set_rop(rop_invert);
    // Our inverting mode is an XOR with the colour: black would leave the picture unchanged.
    gr_set_color(tes_color(white));
    // Drawing the old box again restores the pixels beneath it, which works only while those
    // pixels are unchanged since it was drawn. It must happen before m takes the new place.
    if (m.shown) {
        marker_draw_box(m.x, m.y);
        m.shown = 0;
    }
    if (show) {
        // An x of -1 asks for the last place: after a box at (40, 30) is hidden, showing with -1
        // brings it back at (40, 30).
        if (x == -1) {
            x = m.x;
            y = m.y;
        }
        marker_draw_box(x, y);
        m.x = x;
        m.y = y;
        m.shown = 1;
    }
    gr_set_rop(rop_copy);
    win_set_current(previous);
}

// ---- Clipboard -------------------------------------------------------------------------------------

void clipboard_copy_preview() {
    WindowRecord *record = preview_window_record;
    int w = 0, h = 0;
    if (record && win_is_slot(record) && record->kind != WIN_KIND_FREE)
        win_get_size(record, &w, &h);
    // Negative sides count as 0 here, so the allocation is never given a huge size; the test below
    // then refuses the empty window before anything is read.
    std::vector<std::uint32_t> pixels((std::size_t)std::max(w, 0) * std::max(h, 0));
    // The pixels come from the window's surface and not from the line store, so the copy has the
    // window's size, scale included. On failure the clipboard is not touched.
    if (w <= 0 || h <= 0 || !plat_read_surface(record->handle, PlatRect{0, 0, w, h}, pixels.data())) {
        ui_beep();
        return;
    }
    plat_clipboard_set_image(w, h, pixels.data());
}

