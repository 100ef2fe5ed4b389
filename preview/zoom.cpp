// The zoom tool (see zoom.h). State: the zoom record below and the snapshot-shown flag.
#include "preview/zoom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/app_run.h"
#include "app/callback.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/shell_services.h"
#include "app/status.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "core/errors.h"
#include "core/msg.h"
#include "platform/display.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/preview_restart.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"
#include "render/camera.h"


// Set by zoom_out once the snapshot is on screen and cleared by zoom_tool_end, so it stays set
// while the user chooses a rectangle on the snapshot.
int zoom_snapshot_shown = 0;


// ---- The zoom record -------------------------------------------------------------------------------

constexpr int rop_copy = 0, rop_invert = 3;
constexpr unsigned white = 0xFFFFFF;
constexpr int key_enter = 13, key_escape = 27;
constexpr int error_snapshot_size = 4, error_not_found = 10, error_not_created = 21;
constexpr int status_zoom_too_small = 8; // status-line warning
constexpr int smallest_region = 4;       // a narrower region leaves nothing to zoom into
constexpr int wide_margin = 10, narrow_inner = 2, narrow_outer = 3, wide_side = 50;
constexpr int corner_gap = 10; // a resized rectangle keeps this far from its opposite sides
// Cursor table indexes while the tool waits.
constexpr int cursor_arrow = 0, cursor_move = 12, cursor_outside = 16, cursor_zoom = 21, cursor_full_view = 22;

// rect is the wanted rectangle, in window pixels, and drawn is the one last put on screen. A
// non-null accept means the rectangle tool is waiting. level counts the zooms since the full view,
// and saved holds the camera's region from before the first of them.
static ZoomState zoom;

const ZoomState &zoom_state() { return zoom; }
int zoom_is_zoomed() { return zoom.level > 0; }

// One preview pixel covers preview_pixel_scale window pixels each way. Rectangles and pointer
// positions are in window pixels, so the commands divide by the scale before they touch the
// camera's region.
static int window_width() { return preview_width * preview_pixel_scale; }
static int window_height() { return preview_height * preview_pixel_scale; }

// ---- Drawing the rectangle -------------------------------------------------------------------------

static void draw_rect_xor(const ZoomRect &r) {
    WindowRecord *window = preview_window_record;
    if (!window)
        return;
    WindowRecord *previous = win_current_port();
    win_set_current(window);
    // Inverting is its own undo: drawing the same rectangle a second time restores the picture
    // beneath. The drawing mode and the current port are put back at the end so that later drawing
    // is not inverted or sent to this window.
    gr_set_rop(rop_invert);
    gr_set_color(tes_color(white));
    int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
    gr_move_to(r.left, r.top);
    gr_drag_rect(w, h);
    gr_move_to(r.left + 1, r.top + 1);
    gr_drag_rect(w - 2, h - 2);
    const int corners[4][2] = {{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}};
    for (const auto &c : corners) {
        gr_move_to(c[0] - 2, c[1] - 2);
        gr_draw_rect(4, 4);
    }
    gr_set_rop(rop_copy);
    win_set_current(previous);
}

static void rect_erase() {
    if (!zoom.drawn_shown)
        return;
    // The rectangle to undo is the one on screen, not zoom.rect, which may have changed since.
    // Inverting a different one would leave the old outline and add another.
    draw_rect_xor(zoom.drawn);
    zoom.drawn_shown = 0;
}

static void rect_show() {
    // The old outline goes before drawn is overwritten, since its position is kept nowhere else.
    rect_erase();
    zoom.drawn = zoom.rect;
    draw_rect_xor(zoom.drawn);
    zoom.drawn_shown = 1;
}

static constexpr DrawHooks zoom_hooks() { return DrawHooks{rect_erase, rect_show}; }

// ---- Hit test and cursor ---------------------------------------------------------------------------

int zoom_hit_test(const ZoomRect &r, int x, int y) {
    // Each side contributes two bits: the higher when the pointer is well inside that side, the
    // lower when it is within the margin around it, none when it is beyond. For a rectangle from
    // 100 to 300 both ways the margin is 10, so (200, 200) gives 0xAA, (95, 200) gives 0xA9 on the
    // left edge, and (80, 200) gives 0xA8, which is neither inside nor an edge. A side under 50
    // pixels narrows the margin to 2 inside and 3 outside, leaving room for the interior.
    bool wide = r.right - r.left >= wide_side && r.bottom - r.top >= wide_side;
    int a = wide ? wide_margin : narrow_inner, b = wide ? wide_margin : narrow_outer;
    int bits = 0;
    bits |= x > r.left + a ? 2 : x > r.left - b ? 1 : 0;
    bits |= x < r.right - a ? 8 : x < r.right + b ? 4 : 0;
    bits |= y > r.top + a ? 0x20 : y > r.top - b ? 0x10 : 0;
    bits |= y < r.bottom - a ? 0x80 : y < r.bottom + b ? 0x40 : 0;
    return bits;
}

static bool is_edge(int hit) {
    return hit == zoom_hit_left || hit == zoom_hit_right || hit == zoom_hit_top || hit == zoom_hit_bottom;
}
static bool is_corner(int hit) {
    return hit == zoom_hit_top_left || hit == zoom_hit_top_right || hit == zoom_hit_bottom_left ||
           hit == zoom_hit_bottom_right;
}

// The pointer in the preview window's pixels.
static PlatPoint pointer_in_preview() {
    PlatPoint p = pointer_in_frame();
    WindowRecord *window = preview_window_record;
    return window ? PlatPoint{p.x - window->x, p.y - window->y} : p;
}

static bool in_window(PlatPoint p) { return p.x >= 0 && p.y >= 0 && p.x < window_width() && p.y < window_height(); }

static int cursor_tracker(WindowRecord *) {
    // The cursor chosen before the press stays for the whole drag, even when the pointer leaves
    // the part it started on.
    if (zoom.dragging)
        return 0;
    PlatPoint p = pointer_in_preview();
    // A margin can reach past the window, so a pointer outside the window counts as no hit
    // whatever the rectangle says.
    int hit = in_window(p) ? zoom_hit_test(zoom.rect, p.x, p.y) : 0;
    int cursor = cursor_outside;
    if (hit == zoom_hit_inside)
        cursor = key_control_down() || zoom.ctrl_at_press ? cursor_move : cursor_zoom;
    else if (is_edge(hit))
        cursor = cursor_move;
    else if (is_corner(hit))
        cursor = cursor_arrow;
    ui_set_cursor(cursor);
    return 0;
}

// ---- Installing and removing the tool --------------------------------------------------------------

static void call(void (*callback)()) {
    // Both callbacks are null when no tool is waiting, and the call is then skipped.
    if (callback)
        callback();
}

static int tool_key(WindowRecord *, int key) {
    // Returning 1 marks the key as used. Other keys go on to the shared key sequences, which
    // therefore keep working while the tool waits.
    if (key == key_enter) {
        call(zoom.accept);
        return 1;
    }
    if (key == key_escape) {
        call(zoom.cancel);
        return 1;
    }
    return key_sequence_hook(key);
}

static void deactivate_cancel(WindowRecord *) { call(zoom.cancel); }

static void tool_install(void (*accept)(), void (*cancel)()) {
    WindowRecord *window = preview_window_record;
    // accept is set first because it is also the mark that a tool is installed. Everything set up
    // below is taken down by zoom_tool_end, so an addition here needs its counterpart there.
    zoom.accept = accept;
    zoom.cancel = cancel;
    indiq_push();
    rect_show();
    preview_draw_hooks = zoom_hooks();
    // The preview's usual handlers are cleared before the tool's own are attached, so a press
    // reaches zoom_on_press and the movement after it zoom_on_drag.
    preview_clear_handlers();
    if (preview_pixel_control) {
        ctl_on_press(preview_pixel_control, callback_plain(zoom_on_press));
        ctl_on_change(preview_pixel_control, callback_plain(zoom_on_drag));
    }
    win_set_idle_callback(window, cursor_tracker);
    win_set_deactivate_callback(window, deactivate_cancel);
    win_activate(window);
    preview_display_held = 1;
    preview_set_key_callback(tool_key);
}

static bool tool_installed() { return zoom.accept != nullptr; }

void zoom_set_rect(const ZoomRect &rect) {
    zoom.rect = rect;
    if (tool_installed())
        rect_show();
}

void zoom_tool_end() {
    WindowRecord *window = preview_window_record;
    // This serves both as the cancel action and as the first step of an accepted zoom. It leaves
    // zoom.rect, the zoom level and the camera alone, so cancelling keeps the current view.
    win_set_idle_callback(window, nullptr);
    win_set_deactivate_callback(window, nullptr);
    ui_set_cursor(cursor_arrow);
    // From here tool_installed is false, so a later zoom_set_rect stores its rectangle without
    // drawing it.
    zoom.accept = zoom.cancel = nullptr;
    rect_erase();
    preview_default_handlers();
    indiq_remove(zoom_hooks()); // the hooks leave the stack even when a later overlay is up
    preview_display_held = 0;
    preview_redraw();
    mouse_button_state_clear();
    zoom_snapshot_shown = 0;
    preview_set_key_callback(nullptr);
}

// ---- The gesture -----------------------------------------------------------------------------------

// The release ends the drag, wherever it happens: the platform keeps the pointer captured.
static void drag_release(Control *) {
    zoom.dragging = 0;
    ctl_set_capture(PointerCallback{});
    plat_capture_pointer(false);
}

void zoom_on_press(Control *) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    // The distance from the pointer to the top left corner is kept so that an edge drag holds the
    // rectangle where it was gripped. The hit is also fixed here for the whole gesture: a drag
    // begun on a corner stays a corner drag wherever the pointer goes.
    zoom.offset_x = x - zoom.rect.left;
    zoom.offset_y = y - zoom.rect.top;
    zoom.hit = zoom_hit_test(zoom.rect, x, y);
    zoom.ctrl_at_press = key_control_down();
    zoom.dragging = 1;
    ctl_set_capture(callback_plain(drag_release));
    plat_capture_pointer(true);
}

// Left and top at 0 or more; a side that would reach the window's edge is put on its last column
// or line. Whether the rectangle moved.
static bool move_to(int left, int top) {
    int s = preview_pixel_scale;
    int w = zoom.rect.right - zoom.rect.left, h = zoom.rect.bottom - zoom.rect.top;
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    // With a 200 pixel wide preview at scale 2 the window is 400 wide. A rectangle 100 wide asked
    // to start at 320 would end at 420, so it starts at 199 * 2 - 100 = 298 and ends at 398, where
    // the last preview column begins. The size is kept.
    if (left + w >= window_width())
        left = (preview_width - 1) * s - w;
    if (top + h >= window_height())
        top = (preview_height - 1) * s - h;
    if (left == zoom.rect.left && top == zoom.rect.top)
        return false;
    zoom.rect = ZoomRect{left, top, left + w, top + h};
    return true;
}

// One axis of a corner drag: the moving side m against the fixed side f, in the direction d
// (+1 when the moving side is the right or bottom one), within 0..last.
struct Axis {
    int fixed, moving, d, last;
};

static int limit_pointer(const Axis &a, int p) {
    if (a.d > 0) {
        // The window limit comes first and the gap second, so the gap wins if they conflict. With
        // the fixed side at 100 and last at 398, a pointer at 500 becomes 398 and one at 105
        // becomes 110. The pointer therefore cannot cross the fixed side.
        p = p > a.last ? a.last : p;
        return p < a.fixed + corner_gap ? a.fixed + corner_gap : p;
    }
    p = p < 0 ? 0 : p;
    return p > a.fixed - corner_gap ? a.fixed - corner_gap : p;
}

// The axis that follows the pointer gets the size, the other one the size in the window's aspect
// ratio; the led axis is put back inside the window (moving its fixed side) or kept corner_gap
// from its fixed side.
static void resize_axes(Axis &lead, Axis &other, int pointer, double other_per_lead) {
    // In a 400 by 200 window with the horizontal axis leading, the ratio is 0.5. A fixed side at
    // 100 and a pointer at 300 give the other axis a size of 100. If its fixed side is 120 and
    // last is 198, the end at 220 is pulled back to 198 and the fixed side moves to 98, which
    // keeps the size.
    int size = (int)(other_per_lead * std::abs(pointer - lead.fixed));
    other.moving = other.fixed + other.d * size;
    if (other.d > 0 && other.moving > other.last) {
        other.moving = other.last;
        other.fixed = other.moving - size;
    } else if (other.d < 0 && other.moving < 0) {
        other.moving = 0;
        other.fixed = size;
    } else if (std::abs(other.moving - other.fixed) < corner_gap) {
        other.moving = other.fixed + other.d * corner_gap;
    }
    // The leading side is derived again from the other axis's final size, so the aspect ratio
    // survives the minimum. An other size of 4 is raised to 10, and at ratio 0.5 the leading size
    // becomes 20.
    lead.moving = lead.fixed + lead.d * (int)(std::abs(other.moving - other.fixed) / other_per_lead);
}

static void corner_drag(int x, int y) {
    int s = preview_pixel_scale;
    ZoomRect &r = zoom.rect;
    bool right = zoom.hit == zoom_hit_top_right || zoom.hit == zoom_hit_bottom_right;
    bool bottom = zoom.hit == zoom_hit_bottom_left || zoom.hit == zoom_hit_bottom_right;
    // The axes hold copies of the sides, so the rectangle keeps its old values until both results
    // are ready.
    Axis h{right ? r.left : r.right, right ? r.right : r.left, right ? 1 : -1, (preview_width - 1) * s};
    Axis v{bottom ? r.top : r.bottom, bottom ? r.bottom : r.top, bottom ? 1 : -1, (preview_height - 1) * s};
    x = limit_pointer(h, x);
    y = limit_pointer(v, y);
    double ww = window_width(), wh = window_height();
    // Multiplying by d makes outward movement positive for either side, and the axis that grows
    // more leads. With the bottom right corner at (300, 200) and the pointer at (310, 230), 10
    // against 30 lets the vertical axis lead. A tie also goes to the vertical axis.
    if (h.d * (x - h.moving) > v.d * (y - v.moving))
        resize_axes(h, v, x, wh / ww);
    else
        resize_axes(v, h, y, ww / wh);
    r.left = std::min(h.fixed, h.moving), r.right = std::max(h.fixed, h.moving);
    r.top = std::min(v.fixed, v.moving), r.bottom = std::max(v.fixed, v.moving);
    rect_show();
}

void zoom_on_drag(Control *) {
    int x = 0, y = 0;
    ctl_mouse_position(&x, &y);
    // Control held at the press counts for the whole drag, so letting go of the key halfway does
    // not turn a move into a zoom.
    bool ctrl = key_control_down() || zoom.ctrl_at_press;
    if (zoom.hit == zoom_hit_inside && !ctrl) {
        call(zoom.accept); // a click inside zooms at once
        return;
    }
    if (zoom.hit == zoom_hit_inside || is_edge(zoom.hit)) {
        int w = zoom.rect.right - zoom.rect.left, h = zoom.rect.bottom - zoom.rect.top;
        bool centred = zoom.hit == zoom_hit_inside;
        // Control inside the rectangle centres it on the pointer, while an edge drag keeps the
        // grip from the press. Edges move the rectangle and do not resize it; that is left to the
        // corners. Nothing is redrawn when the position is unchanged.
        if (move_to(centred ? x - w / 2 : x - zoom.offset_x, centred ? y - h / 2 : y - zoom.offset_y))
            rect_show();
        return;
    }
    if (is_corner(zoom.hit)) {
        corner_drag(x, y);
        return;
    }
    call(zoom.cancel); // the press lay outside the rectangle
}

// ---- The commands ----------------------------------------------------------------------------------

static void full_view_cancel();

// A zoom command given while another one waits on the preview takes its place.
static void end_waiting_tool() {
    // The two kinds of waiting are tracked separately, by accept and by full_view_waiting, and
    // each has its own way to undo what it installed.
    if (tool_installed())
        zoom_tool_end();
    if (zoom.full_view_waiting)
        full_view_cancel();
}

void zoom_tool_start() {
    if (!preview_window_record)
        return;
    end_waiting_tool();
    int ww = window_width(), wh = window_height();
    // The first rectangle is the middle half of the window: 400 by 200 gives 100, 50 to 300, 150.
    // It has the window's aspect ratio, which corner drags then keep.
    zoom.rect = ZoomRect{ww / 4, wh / 4, ww - ww / 4, wh - wh / 4};
    tool_install(zoom_in, zoom_tool_end);
}

static int floor_int(double v) { return (int)std::floor(v); }

void zoom_in() {
    RenderRegion &region = camera.region;
    int w = preview_width, h = preview_height, s = preview_pixel_scale;
    bool narrow = (region.width >= 1 && region.width < smallest_region) ||
                  (region.height >= 1 && region.height < smallest_region);
    // A region size of 0 stands for the whole view, where one preview pixel is one region unit.
    // Otherwise the factor is region units per preview pixel: a region 200 wide shown in a 400
    // wide preview gives 0.5.
    double fx = region.width ? (double)region.width / w : 1.0;
    double fy = region.height ? (double)region.height / h : 1.0;
    const ZoomRect r = zoom.rect;
    // With factor 0.5 and scale 2, a rectangle from 200 to 600 gives 400 * 0.5 / 2 = 100 units.
    // Adding 0.5 before the floor rounds to the nearest unit.
    int width = floor_int((r.right - r.left) * fx / s + 0.5);
    int height = floor_int((r.bottom - r.top) * fy / s + 0.5);
    // An empty or narrower region would leave the camera's crop without a size.
    if (narrow || width < smallest_region || height < smallest_region) {
        // Refusing happens before the tool is ended, so the rectangle stays up and can be enlarged
        // or cancelled.
        status_error_msg(status_zoom_too_small);
        return;
    }
    zoom_tool_end();
    // Just the first zoom saves the region and the picture, so both keep describing the full view
    // however deep later zooms go. This must come before the region is changed and the preview
    // restarted. A failed snapshot shows its own message and the zoom goes on.
    if (zoom.level == 0) {
        zoom.saved = {camera.crop, region.width, region.height, region.x_offset, region.y_offset};
        zoom_snapshot_write();
    }
    zoom.level++;
    camera.crop = 1;
    // The rectangle lies within the current region, so its position is added to the offsets
    // already there. Left 200 at factor 0.5 and scale 2 adds 50.
    region.x_offset += floor_int(r.left * fx / s + 0.5);
    region.y_offset += floor_int(r.top * fy / s + 0.5);
    region.width = width;
    region.height = height;
    preview_restart(1);
}

ZoomRect zoom_out_rect() {
    const RenderRegion &region = camera.region;
    int ww = window_width(), wh = window_height(), s = preview_pixel_scale;
    if (region.width <= 0 || region.height <= 0)
        return ZoomRect{0, 0, ww - 1, wh - 1}; // no part of the view: the whole of it
    // This is the inverse of zoom_in's factor: preview pixels per unit of the saved region, or 1
    // when the saved view was the whole one. At scale 2, an offset 50 units past the saved one and
    // a width of 100 give a rectangle from 100 to 300.
    double sx = zoom.saved.width > 0 ? (double)preview_width / zoom.saved.width : 1.0;
    double sy = zoom.saved.height > 0 ? (double)preview_height / zoom.saved.height : 1.0;
    int left = (int)(s * (region.x_offset - zoom.saved.x_offset) * sx);
    int top = (int)(s * (region.y_offset - zoom.saved.y_offset) * sy);
    int t = 1, width = 0, height = 0;
    // Both sizes are positive here, so doubling ends the loop. At scale 1 and ratio 1, a region
    // one unit wide and high goes 1, 2, 4, 8 and stops at 8. Left and top stay put, so an enlarged
    // rectangle grows to the right and down.
    for (;;) {
        width = (int)(s * region.width * t * sx);
        height = (int)(s * region.height * t * sy);
        // Doubled until it can be seen, but never beyond the window.
        if ((width > 4 && height > 4) || width >= ww || height >= wh)
            break;
        t *= 2;
    }
    return ZoomRect{left, top, left + width, top + height};
}

void zoom_out() {
    // A waiting tool must end first: ending it clears both preview_display_held and
    // zoom_snapshot_shown, which are set just below.
    end_waiting_tool();
    preview_display_held = 1;
    if (!zoom_snapshot_show()) {
        preview_display_held = 0;
        return;
    }
    zoom_snapshot_shown = 1;
    // The rectangle marks the current region on the picture of the full view. Accepting goes to
    // zoom_rechoose, not zoom_in, because its position now refers to the saved view.
    zoom.rect = zoom_out_rect();
    tool_install(zoom_rechoose, zoom_tool_end);
}

void zoom_rechoose() {
    const ZoomRect r = zoom.rect;
    zoom_tool_end();
    int w = preview_width, h = preview_height, s = preview_pixel_scale;
    RenderRegion &region = camera.region;
    // The choice was made on the saved view, so the result is one level below it however deep the
    // zoom was. The saved region is left as it is for the next zoom out.
    zoom.level = 1;
    camera.crop = 1;
    double fx = zoom.saved.width ? (double)zoom.saved.width / w : 1.0;
    double fy = zoom.saved.height ? (double)zoom.saved.height / h : 1.0;
    // Sizes and offsets are computed from the saved region and replace the current ones, where
    // zoom_in adds its offsets. They are rounded down, not to the nearest unit.
    region.width = floor_int((r.right - r.left) * fx / s);
    region.height = floor_int((r.bottom - r.top) * fy / s);
    region.x_offset = zoom.saved.x_offset + floor_int(fx * r.left / s);
    region.y_offset = zoom.saved.y_offset + floor_int(fy * r.top / s);
    preview_restart(1);
}

static void restore_saved_region() {
    camera.crop = zoom.saved.crop;
    // The values go in the order width, x offset, y offset, height, which differs from the order
    // zoom_in uses to fill zoom.saved. Swapping them would still compile.
    camera.region = RenderRegion{zoom.saved.width, zoom.saved.x_offset, zoom.saved.y_offset, zoom.saved.height};
    zoom.level = 0;
}

void zoom_reset() {
    // The camera gets its saved region back without a restart, so the caller has to start any new
    // rendering itself.
    if (zoom.level > 0)
        restore_saved_region();
}

// ---- Back to the full view (command 42) ------------------------------------------------------------

static void full_view_wait_end() {
    WindowRecord *window = preview_window_record;
    zoom.full_view_waiting = 0;
    win_set_idle_callback(window, nullptr);
    ui_set_cursor(cursor_arrow);
    preview_default_handlers();
    preview_set_key_callback(nullptr);
}

void zoom_full_view() {
    // The wait is ended first, whether the call comes from the click or the Enter key. The restart
    // below runs even when nothing was zoomed.
    full_view_wait_end();
    if (zoom.level > 0)
        restore_saved_region();
    preview_display_held = 0;
    preview_restart(1);
}

static void full_view_cancel() {
    full_view_wait_end();
    // The camera and the zoom level are untouched, so the zoomed view remains.
    preview_display_held = 0;
}

static void full_view_click(Control *) { zoom_full_view(); }

static int full_view_cursor(WindowRecord *) {
    ui_set_cursor(in_window(pointer_in_preview()) ? cursor_full_view : cursor_outside);
    return 0;
}

static int full_view_key(WindowRecord *, int key) {
    if (key == key_enter) {
        zoom_full_view();
        return 1;
    }
    if (key == key_escape) {
        full_view_cancel();
        return 1;
    }
    return key_sequence_hook(key);
}

void zoom_full_view_tool() {
    WindowRecord *window = preview_window_record;
    if (!window)
        return;
    // This comes before full_view_waiting is set, or the new wait would cancel itself. Unlike
    // tool_install, this tool draws no rectangle and sets no draw hooks or deactivate callback.
    end_waiting_tool();
    zoom.full_view_waiting = 1;
    preview_clear_handlers();
    if (preview_pixel_control)
        ctl_on_press(preview_pixel_control, callback_plain(full_view_click));
    win_set_idle_callback(window, full_view_cursor);
    win_activate(window);
    preview_display_held = 1;
    preview_set_key_callback(full_view_key);
}

// ---- The snapshot file -----------------------------------------------------------------------------

static void put_u16_be(unsigned char *out, unsigned v) {
    // A 400 pixel wide preview has 1600 bytes a line, 0x0640, stored as 06 40. Two bytes hold at
    // most 65535, which covers widths up to 16383 pixels.
    out[0] = (unsigned char)(v >> 8);
    out[1] = (unsigned char)v;
}

static void show_file_error(int message, const std::string &path) {
    msg_format_error(message, path.c_str());
    error_show(0);
}

// Each line as the bytes B, G, R, 0 of its 0x00RRGGBB words, whatever the machine's byte order.
static void encode_line(const std::uint32_t *pixels, unsigned char *out) {
    for (int x = 0; x < preview_width; ++x) {
        // A line without stored pixels is written as black, so the file has its full length. The
        // word 0x00112233 becomes the bytes 33 22 11 00.
        std::uint32_t p = pixels ? pixels[x] : 0;
        out[4 * x] = (unsigned char)p;
        out[4 * x + 1] = (unsigned char)(p >> 8);
        out[4 * x + 2] = (unsigned char)(p >> 16);
        out[4 * x + 3] = 0;
    }
}

static bool write_all(std::FILE *f, const unsigned char *bytes, std::size_t n) {
    // Flushing after each block brings out a failed write at once, instead of leaving it in the
    // stream's buffer until the close.
    return std::fwrite(bytes, 1, n, f) == n && std::fflush(f) == 0;
}

static bool write_snapshot_lines(std::FILE *f) {
    unsigned char header[4];
    put_u16_be(header, (unsigned)preview_width * 4);
    put_u16_be(header + 2, (unsigned)preview_height);
    if (!write_all(f, header, sizeof header))
        return false;
    std::vector<unsigned char> line((std::size_t)preview_width * 4);
    for (int l = 0; l < preview_height; ++l) {
        encode_line(preview_store_pixels(l), line.data());
        if (!write_all(f, line.data(), line.size()))
            return false;
    }
    return true;
}

// A short write (a full disk, a size limit) leaves no file: zoom out would show a torn picture.
int zoom_snapshot_write() {
    std::string path = app_snapshot_path();
    ui_set_wait_cursor(1);
    std::FILE *f = std::fopen(path.c_str(), "wb");
    bool ok = f && write_snapshot_lines(f);
    // Closing can still report a failed write, so it counts towards the result. It must also
    // precede the removal of the file.
    if (f && std::fclose(f) != 0)
        ok = false;
    ui_set_wait_cursor(0);
    if (ok)
        return 1;
    // A file that could not be opened is not removed, since nothing was written to it.
    if (f)
        std::remove(path.c_str());
    show_file_error(error_not_created, path);
    return 0;
}

static bool read_all(std::FILE *f, unsigned char *bytes, std::size_t n) {
    return std::fread(bytes, 1, n, f) == n;
}

// The whole file is read before a line is shown, so a torn file shows nothing.
int zoom_snapshot_show() {
    std::string path = app_snapshot_path();
    std::FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) {
        show_file_error(error_not_found, path);
        return 0;
    }
    unsigned char header[4];
    bool ok = read_all(f, header, sizeof header);
    unsigned line_bytes = ok ? (unsigned)(header[0] << 8 | header[1]) : 0;
    unsigned lines = ok ? (unsigned)(header[2] << 8 | header[3]) : 0;
    // The snapshot must match the current preview size exactly, because the loops below take
    // preview_width pixels from each stored line. A mismatch gets its own message, separate from a
    // missing or short file.
    if (ok && (line_bytes != (unsigned)preview_width * 4 || lines != (unsigned)preview_height)) {
        std::fclose(f);
        msg_format_error(error_snapshot_size);
        error_show(0);
        return 0;
    }
    std::vector<unsigned char> bytes(ok ? (std::size_t)line_bytes * lines : 0);
    ok = ok && read_all(f, bytes.data(), bytes.size());
    std::fclose(f);
    if (!ok) {
        show_file_error(error_not_found, path);
        return 0;
    }
    auto *scratch = reinterpret_cast<std::uint32_t *>(preview_geometry.line_buffer);
    std::vector<std::uint32_t> own;
    // The preview's line buffer is borrowed when it exists and is large enough for one line;
    // otherwise a local one serves.
    if (!scratch || preview_geometry.line_bytes < (int)line_bytes) {
        own.resize((std::size_t)preview_width);
        scratch = own.data();
    }
    for (unsigned l = 0; l < lines; ++l) {
        const unsigned char *b = bytes.data() + (std::size_t)l * line_bytes;
        for (int x = 0; x < preview_width; ++x)
            scratch[x] = (std::uint32_t)b[4 * x] | (std::uint32_t)b[4 * x + 1] << 8 | (std::uint32_t)b[4 * x + 2] << 16;
        preview_show_line((int)l, scratch);
    }
    return 1;
}
