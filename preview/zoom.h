// The zoom tool. The zoom tool (commands 40, 41 and 42) narrows
// the camera's region to a rectangle chosen on the preview and restarts the preview on it, in
// nested levels; before the first level the full view is written to the snapshot file, so that
// zooming out shows it again at once to choose another rectangle. State (zoom.cpp): the zoom
// record (level, saved full region, rectangle with its drawn copy, gesture, accept and cancel),
// and the snapshot-shown flag. Called by the command dispatcher and its
// enable rules, the preview window's draw callback and the editors that reset the zoom.
#pragma once

// The zoom snapshot: shown while the zoom-out rectangle is chosen on it, and drawn from its file.
extern int zoom_snapshot_shown;
int zoom_snapshot_show();
int zoom_is_zoomed();
void zoom_tool_start();
void zoom_out();
void zoom_full_view_tool();
// Back to the full view when zoomed (region, crop flag, level 0), without a restart.
void zoom_reset();

// ---- The zoom tool -------------------------------------------------------------------------------

// The rectangle in preview-window pixels.
struct ZoomRect {
    int left, top, right, bottom;
};
// Hit types of a window point against the rectangle.
constexpr int zoom_hit_inside = 170;
constexpr int zoom_hit_left = 169, zoom_hit_right = 166, zoom_hit_top = 154, zoom_hit_bottom = 106;
constexpr int zoom_hit_top_left = 153, zoom_hit_top_right = 150, zoom_hit_bottom_left = 105,
              zoom_hit_bottom_right = 102;
int zoom_hit_test(const ZoomRect &rect, int x, int y);

// Command 40: the rectangle tool on the middle half of the preview; accepting zooms in.
// Command 41: the snapshot shown with the current region's rectangle; accepting chooses again.
// Command 42: a click on the preview or Enter goes back to the full view, Escape cancels.
void zoom_in();
void zoom_rechoose();
void zoom_full_view();
void zoom_tool_end();
// The pointer handlers of the preview's pixel control while the rectangle tool is installed.
struct Control;
void zoom_on_press(Control *control);
void zoom_on_drag(Control *control);

// Writes the Shade store to the snapshot file; 0 (error 21 shown, no file left) when it fails.
int zoom_snapshot_write();

// The tool's state, for tests.
struct ZoomState {
    int level;
    struct {
        int crop, width, height, x_offset, y_offset;
    } saved;
    ZoomRect rect, drawn;
    int drawn_shown;
    int hit, offset_x, offset_y, ctrl_at_press, dragging;
    void (*accept)();
    void (*cancel)();
    int full_view_waiting; // command 42 waits for its click
};
const ZoomState &zoom_state();
// Puts the rectangle, redrawn when the tool is up (tests).
void zoom_set_rect(const ZoomRect &rect);
// The rectangle of the current region within the full view, as zoom out shows it.
ZoomRect zoom_out_rect();
