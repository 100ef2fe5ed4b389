// The shader pick mode and the grab of the preview under its frame (see shader_pick.h), and the
// library's commands 6 and 100 that start it. State: the frame and the pick state below.
#include "library/shader_pick.h"

#include <strings.h>

#include <cstring>

#include "app/callback.h"
#include "app/controls.h"
#include "app/draw.h"
#include "app/event_turn.h"
#include "app/status.h"
#include "app/window_table.h"
#include "app/winproc.h"
#include "library/shaderlib.h"
#include "materials/material_table.h"
#include "materials/texture.h"
#include "platform/display.h"
#include "preview/picking.h"
#include "preview/preview_draw.h"
#include "preview/preview_keys.h"
#include "preview/preview_refresh.h"
#include "preview/preview_store.h"
#include "preview/preview_window.h"

constexpr int frame_side = 80; // the frame's side at zoom 1, and the grabbed picture's
constexpr int large_preview = 160; // from this size (times the display scale) the zoom is 2
constexpr int rop_copy = 0, rop_invert = 3;
constexpr unsigned white = 0xFFFFFF;
constexpr int key_enter = 13, key_escape = 27;
constexpr int status_no_preview_mask = 12; // block 2, a warning: the mode starts all the same
// Cursor table indexes.
constexpr int cursor_arrow = 0, cursor_move = 12, cursor_pick = 14, cursor_outside = 16;

static PickFrame frame = {-1, -1, 1};
static PickState pick;
static struct {
    int shown; // the frame is on screen at (x, y) with side s (window pixels)
    int x, y, s;
} drawn;

const PickFrame &shader_pick_frame() { return frame; }
const PickState &shader_pick_state() { return pick; }

static int side() { return frame_side * frame.zoom; }

// ---- The frame on screen ---------------------------------------------------------------------------

static void draw_xor(int x, int y, int s) {
    WindowRecord *window = preview_window_record;
    if (!window)
        return;
    WindowRecord *previous = win_current_port();
    win_set_current(window);
    gr_set_rop(rop_invert);
    gr_set_color(tes_color(white));
    gr_move_to(x, y);
    gr_drag_rect(s, s);
    gr_move_to(x - 1, y - 1);
    gr_drag_rect(s + 2, s + 2);
    gr_set_rop(rop_copy);
    win_set_current(previous);
}

static void frame_hide() {
    if (!drawn.shown)
        return;
    draw_xor(drawn.x, drawn.y, drawn.s);
    drawn.shown = 0;
}

static void frame_show() {
    frame_hide();
    int scale = preview_pixel_scale;
    drawn = {1, frame.x * scale, frame.y * scale, side() * scale};
    draw_xor(drawn.x, drawn.y, drawn.s);
}

static constexpr DrawHooks pick_hooks() { return DrawHooks{frame_hide, frame_show}; }

// ---- Geometry --------------------------------------------------------------------------------------

int shader_pick_frame_fits() {
    if (preview_width < frame_side || preview_height < frame_side)
        return 0;
    int limit = large_preview * preview_pixel_scale;
    int zoom = preview_width < limit || preview_height < limit ? 1 : 2;
    if (zoom != frame.zoom)
        frame.x = frame.y = -1;
    frame.zoom = zoom;
    return 1;
}

static bool frame_inside_preview() { return preview_width >= side() && preview_height >= side(); }

int shader_pick_region(int x, int y) {
    int s = side(), left = frame.x, top = frame.y, right = frame.x + s, bottom = frame.y + s;
    if (x < left - pick_band || y < top - pick_band || x > right + pick_band || y > bottom + pick_band)
        return pick_region_outside;
    if (x <= left + pick_band || y <= top + pick_band || x >= right - pick_band || y >= bottom - pick_band)
        return pick_region_border;
    return pick_region_inside;
}

// The corner limited so that the frame ends before the preview's right and bottom edges and is
// not negative; whether the frame moved.
static bool frame_move_to(int x, int y) {
    int s = side();
    if (x + s >= preview_width)
        x = preview_width - s;
    if (y + s >= preview_height)
        y = preview_height - s;
    x = x < 0 ? 0 : x;
    y = y < 0 ? 0 : y;
    if (x == frame.x && y == frame.y)
        return false;
    frame.x = x, frame.y = y;
    return true;
}

void shader_pick_set_frame(int x, int y) {
    if (frame_move_to(x, y) && pick.on)
        frame_show();
}

// The pointer in preview pixels.
static void pointer_preview(int *x, int *y) {
    ctl_mouse_position(x, y);
    *x /= preview_pixel_scale;
    *y /= preview_pixel_scale;
}

// ---- The gesture -----------------------------------------------------------------------------------

static void save_from_pick() { shaderlib_save_material(material_current_index(), 1, 1, nullptr); }

static int idle_cursor(WindowRecord *) {
    if (!frame_inside_preview()) { // the preview shrank below the frame while the mode was on
        shader_pick_leave();
        return 0;
    }
    if (pick.held)
        return 0;
    WindowRecord *window = preview_window_record;
    PlatPoint p = pointer_in_frame();
    int x = window ? p.x - window->x : -1, y = window ? p.y - window->y : -1;
    int s = preview_pixel_scale, cursor = cursor_outside;
    if (x >= 0 && y >= 0 && x < preview_width * s && y < preview_height * s) {
        int region = shader_pick_region(x / s, y / s);
        if (region == pick_region_border)
            cursor = cursor_move;
        else if (region == pick_region_inside)
            cursor = key_control_down() || pick.ctrl_at_press ? cursor_move : cursor_pick;
    }
    ui_set_cursor(cursor);
    return 0;
}

static void on_release(Control *) {
    pick.held = 0;
    pick.ctrl_at_press = 0;
    ctl_set_capture(PointerCallback{});
    plat_capture_pointer(false);
}

static void on_press(Control *) {
    int x = 0, y = 0;
    pointer_preview(&x, &y);
    pick.region = shader_pick_region(x, y);
    pick.ctrl_at_press = key_control_down();
    pick.inside_ctrl = pick.region == pick_region_inside && pick.ctrl_at_press;
    pick.offset_x = x - frame.x;
    pick.offset_y = y - frame.y;
    pick.held = 1;
    ctl_set_capture(callback_plain(on_release));
    plat_capture_pointer(true);
}

static void on_change(Control *) {
    if (!frame_inside_preview() || pick.region == pick_region_outside) {
        shader_pick_leave();
        return;
    }
    if (pick.region == pick_region_inside && !pick.inside_ctrl) {
        save_from_pick();
        return;
    }
    int x = 0, y = 0;
    pointer_preview(&x, &y);
    bool moved = pick.region == pick_region_border
                     ? frame_move_to(x - pick.offset_x, y - pick.offset_y)
                     : frame_move_to(frame.x + x - frame_side, frame.y + y - frame_side);
    if (moved)
        frame_show();
}

static int pick_key(WindowRecord *, int key) {
    if (key == key_enter) {
        save_from_pick();
        return 1;
    }
    if (key == key_escape) {
        shader_pick_leave();
        return 1;
    }
    return key_sequence_hook(key);
}

static void deactivated(WindowRecord *) { shader_pick_leave(); }

// ---- Entering and leaving --------------------------------------------------------------------------

static void pick_enter(int mode) {
    WindowRecord *window = preview_window_record;
    if (!window)
        return;
    pick = PickState{};
    pick.mode = mode;
    pick.on = 1;
    win_set_idle_callback(window, idle_cursor);
    win_set_deactivate_callback(window, deactivated);
    win_activate(window);
    if (frame.x < 0 || frame.y < 0) {
        frame.x = (preview_width - side()) / 2;
        frame.y = (preview_height - side()) / 2;
    }
    preview_clear_handlers();
    if (material_cur_preview_mask())
        pick_highlight_material();
    if (preview_pixel_control) {
        ctl_on_press(preview_pixel_control, callback_plain(on_press));
        ctl_on_change(preview_pixel_control, callback_plain(on_change));
    }
    indiq_push();
    preview_draw_hooks = pick_hooks();
    frame_show();
    preview_set_key_callback(pick_key);
}

void shader_pick_leave() {
    if (!pick.on)
        return;
    pick.on = 0;
    indiq_remove(pick_hooks());
    frame_hide();
    if (preview_mouse().highlighted >= 0 || preview_mouse().highlight_drawn >= 0)
        preview_drag_end();
    preview_default_handlers();
    WindowRecord *window = preview_window_record;
    win_set_idle_callback(window, nullptr);
    win_set_deactivate_callback(window, nullptr);
    ui_set_cursor(cursor_arrow);
    if (pick.held) {
        ctl_set_capture(PointerCallback{});
        plat_capture_pointer(false);
    }
    pick.held = pick.ctrl_at_press = 0;
    mouse_button_state_clear();
    preview_set_key_callback(nullptr);
}

static bool has_shader_file(const char *file) {
    return file && file[0] && strncasecmp(file, "noshad", 6) != 0 && std::strcmp(file, ":") != 0;
}

void shader_pick_save() {
    if (pick.on || !material_cur_tree() || !material_has_current() || !shader_pick_frame_fits())
        return;
    if (!material_cur_preview_mask() || !(material_cur_flags() & material_flag_imported))
        status_error_msg(status_no_preview_mask);
    pick_enter(pick_mode_new_item);
}

void shader_pick_save_as() {
    if (pick.on || !material_has_current() || !shader_pick_frame_fits() ||
        !has_shader_file(material_cur_shader_file()))
        return;
    pick_enter(pick_mode_preview_only);
}

// ---- The grab --------------------------------------------------------------------------------------

std::vector<std::uint32_t> shader_pick_grab() {
    int s = side();
    if (frame.x < 0 || frame.y < 0 || frame.x + s > preview_width || frame.y + s > preview_height)
        return {};
    std::vector<std::uint32_t> block((std::size_t)s * s);
    for (int row = 0; row < s; ++row) {
        const std::uint32_t *line = preview_store_pixels(preview_height - 1 - (frame.y + row));
        if (!line)
            return {};
        std::memcpy(&block[(std::size_t)row * s], line + frame.x, (std::size_t)s * sizeof *line);
    }
    if (s == frame_side)
        return block;
    int w = frame_side, h = frame_side;
    const std::uint32_t *scaled = image_resample(block.data(), s, s, &w, &h);
    if (!scaled || w != frame_side || h != frame_side)
        return {};
    return std::vector<std::uint32_t>(scaled, scaled + (std::size_t)frame_side * frame_side);
}
