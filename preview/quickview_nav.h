// The quick view's camera navigation beyond the handlers and key operations of quickview.h: the
// walk, the notification of the current tool's editor, the pick ray, the drag kind and the tool
// groups. State: quickview_nav.cpp. Called by the handlers, the handle drags and tests.
#pragma once

// The active drag from a press to its release.
enum class QuickViewDrag { none, focus_pick, frame_corner, frame_edge, region_corner, axis_point, plane_handle };
QuickViewDrag quickview_drag_kind();

// The editors the quick view tells of its moves, by the current tool command.
enum class QuickViewToolGroup { other, parallel_views, cameras, panorama, object_views, animation };
QuickViewToolGroup quickview_tool_group(int tool);

// Moves the current camera along its view direction by amount x the navigation step (nothing in
// the panorama tools); with notify the tool's editor hears of it.
void quickview_walk(int notify, double amount);
// Tells the current tool's editor that the camera moved; the camera and panorama tools redraw.
void quickview_notify();
// The unit direction of the current camera's ray through quick-view pixel (x, y), y from the top.
void quickview_pick_direction(int x, int y, double *out);
// The navigation offset of one axis: 0 up to 5 pixels, then reduced by 5 toward 0.
int quickview_nav_offset(int pixels);
// The last position of the drag (picture pixels) and the drag limits, shared with the handle drags.
struct QuickViewDragState {
    int last_x, last_y;
    int x_min, x_max, y_min, y_max;
};
QuickViewDragState &quickview_drag_state();
// The view axis and distance of the last update (tests and the handle drags).
const double *quickview_view_axis();
double quickview_view_distance();
