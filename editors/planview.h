// Plan views: orthographic wireframe pictures of the scene from the side, the top or the front,
// each in its own interface window, on which an editor places typed handles that the user picks
// and drags. This module owns the records and their list, the projections and the world-to-pixel
// mapping, fitting and zooming, the two pixel buffers with the redraw and blit pipeline, the
// handle, group and pair bookkeeping, the standard and user tool buttons, the grow and zoom boxes
// and the six colour roles. Handle drawing is planview_draw.h, mouse and keys planview_input.h.
// State (planview.cpp): the list head, the colour roles and the zoom box's kept rectangle.
// Callers: the light, camera, view, animation and panorama editors; interface thread only.
#pragma once

#include <cstdint>

struct WindowRecord;
struct Control;
struct SubImage;
struct PlanView;
struct PlanHandle;

// ---- Projections ------------------------------------------------------------------------------

constexpr int PLAN_SIDE = 0;  // horizontal z, vertical y
constexpr int PLAN_TOP = 1;   // horizontal x, vertical z
constexpr int PLAN_FRONT = 2; // horizontal x, vertical y

struct PlanProjection {
    int h_axis, v_axis; // 0 x, 1 y, 2 z
    int button_item;
};
constexpr PlanProjection plan_projections[3] = {{2, 1, 12}, {0, 2, 10}, {0, 1, 11}};

// ---- Handle types and flags -------------------------------------------------------------------

constexpr std::uint32_t PLAN_OMNI = 1;
constexpr std::uint32_t PLAN_SPOT = 2;
constexpr std::uint32_t PLAN_PATH_KEY = 3;
constexpr std::uint32_t PLAN_PARALLEL = 4;
constexpr std::uint32_t PLAN_TIMING_KEY = 5;
constexpr std::uint32_t PLAN_GREY_SQUARE = 6;
constexpr std::uint32_t PLAN_TIMING_CROSS = 7;
constexpr std::uint32_t PLAN_EYE = 8;
constexpr std::uint32_t PLAN_SUN = 9;
constexpr std::uint32_t PLAN_CROSS = 10;
constexpr std::uint32_t PLAN_POLYLINE = 11;
constexpr std::uint32_t PLAN_AXIS_X = 12;
constexpr std::uint32_t PLAN_AXIS_Y = 13;
constexpr std::uint32_t PLAN_AXIS_Z = 14;
constexpr std::uint32_t PLAN_SQUARE = 16;
constexpr std::uint32_t PLAN_BAND = 20;
constexpr std::uint32_t PLAN_SQUARE_DOT = 32;
constexpr std::uint32_t PLAN_DIRECTION = 64;
constexpr std::uint32_t PLAN_SEGMENT = 128;

struct PlanHandleFlags {
    static constexpr std::uint32_t movable = 0x0001;
    static constexpr std::uint32_t visible = 0x0002;
    static constexpr std::uint32_t alt_both = 0x0004;
    static constexpr std::uint32_t has_target = 0x0008;
    static constexpr std::uint32_t target_when_selected = 0x0010;
    static constexpr std::uint32_t target_direction = 0x0040;
    static constexpr std::uint32_t hidden_side_front = 0x0080;
    static constexpr std::uint32_t hidden_top = 0x0100;
    static constexpr std::uint32_t paired = 0x0200;
    static constexpr std::uint32_t overlay = 0x0400;
    static constexpr std::uint32_t overlay_kept = 0x0800;
    static constexpr std::uint32_t highlighted = 0x1000;
};

// ---- Callbacks ----------------------------------------------------------------------------------

using PlanButtonCallback = void (*)(int item, int pressed);
using PlanKeyCallback = int (*)(WindowRecord *window, int key);
using PlanEmptyPressCallback = int (*)(PlanView *view, int x, int y);
using PlanEmptyDragCallback = void (*)(PlanView *view, int x, int y);
using PlanEmptyReleaseCallback = void (*)(PlanView *view);
using PlanSelectCallback = void (*)(PlanView *view, int id, int target);
using PlanCheckMoveCallback = int (*)(PlanView *view, int id, const double *before, int zero, int target);
using PlanMovedCallback = void (*)(PlanView *view, int id, const double *position, const double *target,
                                   int target_flag, int both);
using PlanReleasedCallback = void (*)(PlanView *view);
using PlanCloseCallback = void (*)(WindowRecord *window);

// ---- Records ------------------------------------------------------------------------------------

struct PlanHandleGroup {
    std::int32_t count;
    PlanHandle *leader;
    PlanHandleGroup *next, *prev;
};

struct PlanHandlePair {
    std::int32_t first_id, second_id;
    std::int32_t line_mode;
    PlanHandlePair *next, *prev;
};

struct PlanHandle {
    std::int32_t id;
    std::uint32_t type;
    std::uint32_t flags;
    std::int32_t drag_state; // 0 idle, 1 pressed unselected, 2 pressed selected, 4 dragging
    double position[3];
    std::int32_t position_px[2];
    double target[3];
    std::int32_t target_px[2];
    std::uint32_t base_priority;
    std::int32_t priority;
    double half_angle;
    double extra1, extra2;
    PlanHandleGroup *group;
    SubImage *icon_selected, *icon_normal;
    void *owner;
    std::int32_t key_index, key_slot;
    std::int32_t point_count;
    std::uint32_t show_points;
    double *points; // point_count × 3 doubles, owned
    PlanSelectCallback on_select;
    PlanCheckMoveCallback on_check_move;
    PlanMovedCallback on_moved;
    PlanReleasedCallback on_released;
    PlanHandle *next, *prev;
    PlanHandle *draw_down, *draw_up;
};

struct PlanUserButton {
    Control *control;
    std::int32_t item;
    std::int32_t value;
    std::int32_t enabled;
};

struct PlanBox {
    double lo[3], hi[3]; // x, y, z
};

struct PlanView {
    std::int32_t width, height;
    std::int32_t window_number;
    std::int32_t ready;
    std::int32_t drawing_enabled;
    std::int32_t projection;
    std::int32_t min_width;
    std::int32_t next_id;
    double scale, offset_h, offset_v;
    std::int32_t origin_x, origin_y;
    std::int32_t highlight_x, highlight_y;
    std::int32_t pointer_x, pointer_y;
    std::int32_t highlight_line_drawn;
    std::int32_t highlight_follow;
    PlanHandle *highlighted;
    std::int32_t crosshair_on;
    std::int32_t crosshair_x, crosshair_y;
    std::uint32_t buffer_bytes;
    std::uint32_t *background;
    std::uint32_t *work;
    std::uint32_t *target_buffer;
    WindowRecord *window;
    PlanHandle *handles;
    PlanHandle *draw_last, *draw_first;
    PlanHandleGroup *groups;
    PlanHandlePair *pairs;
    PlanHandle *selected;
    PlanHandleGroup *selected_group;
    Control *canvas;
    Control *button_top, *button_front, *button_side, *button_pan, *button_zoom;
    PlanUserButton user_buttons[6];
    PlanBox extents[3];
    PlanButtonCallback on_button;
    PlanKeyCallback on_key;
    PlanEmptyPressCallback on_empty_press;
    PlanEmptyDragCallback on_empty_drag;
    PlanEmptyReleaseCallback on_empty_release;
    PlanView *next, *prev;
};

// ---- Shared state -------------------------------------------------------------------------------

struct PlanColours {
    std::uint32_t wireframe, background, handle, accent, selection, radius, spare, path;
};
extern PlanColours plan_colours;
extern PlanView *plan_views; // the list head, newest first

constexpr int PLAN_STRIP_HEIGHT = 20;    // the strip of tool buttons under the drawing
constexpr int PLAN_STRIP_CADRE_ITEM = 100; // the item whose cadre is the strip's frame style
constexpr int PLAN_ZOOM_ERROR = 8;       // block 2: the zoom range is too small

// ---- Mapping ------------------------------------------------------------------------------------

// World point to pixel (column, row) in the current projection, truncated toward zero.
void planview_world_to_pixel(const PlanView *view, const double *world, int *column, int *row);
// Screen (h, v) of a world point, before rounding.
void planview_world_to_screen(const PlanView *view, const double *world, double *h, double *v);
// A screen coordinate truncated toward zero, kept within +-1e9 so that it fits an int.
int planview_screen_int(double s);
// Pixel to world (h, v) of the current projection's axes.
void planview_pixel_to_world(const PlanView *view, int column, int row, double *h, double *v);

// ---- View operations ----------------------------------------------------------------------------

PlanView *planview_create(int window_number, PlanCloseCallback close);
void planview_destroy(PlanView *view);
void planview_init_projections(PlanView *view);
void planview_refresh_all(PlanView *view);
void planview_redraw_background(PlanView *view, int projection, int redraw);
void planview_redraw(PlanView *view);
void planview_blit(PlanView *view, int overlay);
void planview_set_drawing(PlanView *view, int on);
void planview_set_callbacks(PlanView *view, PlanButtonCallback on_button, PlanKeyCallback on_key,
                            PlanEmptyPressCallback on_empty_press, PlanEmptyDragCallback on_empty_drag,
                            PlanEmptyReleaseCallback on_empty_release);
void planview_set_snapping(int on);
int planview_snapping();
void planview_load_path_icons();

// Fitting and zooming of the current projection's box; zoom gives 0 (error 8 shown) on failure.
void planview_fit(PlanView *view);
int planview_zoom(PlanView *view, double factor);
// The view whose canvas is this control, null when none.
PlanView *planview_of_canvas(const Control *control);
PlanView *planview_of_window(const WindowRecord *window);

// ---- Handle operations --------------------------------------------------------------------------

int planview_add_handle(PlanView *view, std::uint32_t type, const double *position, const double *target,
                        std::uint32_t flags, std::uint32_t priority, PlanSelectCallback on_select,
                        PlanCheckMoveCallback on_check_move, PlanMovedCallback on_moved,
                        PlanReleasedCallback on_released);
void planview_move_handle(PlanView *view, int id, const double *position, const double *target, int redraw);
void planview_remove_handle(PlanView *view, int id, int redraw);
void planview_free_handles(PlanView *view); // every handle, no redraw
PlanHandle *planview_find_handle(PlanView *view, int id);
void planview_select_handle(PlanView *view, int id, int redraw);
void planview_set_handle_visible(PlanView *view, int id, int on);
void planview_set_handle_overlay_pinned(PlanView *view, int id, int on);
void planview_set_handle_overlay_pinned(PlanView *view, int id);
void planview_set_handle_angle(PlanView *view, int id, double degrees, int redraw);
void planview_set_handle_angle(PlanView *view, int id, double degrees);
void planview_set_handle_extra(PlanView *view, int id, double extra1, double extra2, int redraw);
int planview_grabbed_ring(PlanView *view, int id);
int planview_grabbed_angle(PlanView *view, int id);
void planview_grab_handle(PlanView *view, int id);
void planview_release_handle(PlanView *view);
void planview_group_handles(PlanView *view, int n, const int *ids);
void planview_group_add(PlanView *view, int member_id, int new_id);
void planview_link_handles(PlanView *view, int first_id, int second_id, int line_mode);
void planview_highlight_handle(PlanView *view, int id);
void planview_clear_highlight(PlanView *view);
// Redraws one handle: a blit with overlay for an overlay handle, else a full redraw.
void planview_redraw_handle(PlanView *view, PlanHandle *handle);
// Rebuilds the drawing order from the handle list.
void planview_sort(PlanView *view);

// ---- User tool buttons ------------------------------------------------------------------------

void planview_add_button(PlanView *view, int item, int value);
void planview_button_set_checked(PlanView *view, int item, int on);
void planview_button_enable(PlanView *view, int item, int on);
void planview_remove_button(PlanView *view, int item);
// Destroys every control of the strip and creates the standard and the user buttons again.
void planview_rebuild_buttons(PlanView *view);

// ---- Window boxes -------------------------------------------------------------------------------

void planview_grow(WindowRecord *window);
void planview_zoom_box(WindowRecord *window);
// Applies a new window size: the canvas, buffers and buttons anew and the projection reset.
// 0 when the trial allocation fails (nothing changed).
int planview_apply_size(PlanView *view, int width, int height);
void planview_reset_projection(PlanView *view);

// ---- Buffered line ----------------------------------------------------------------------------

// Clips a segment in pixels to the drawing area; false when nothing of it is inside.
bool planview_clip_segment(const PlanView *view, double &x0, double &y0, double &x1, double &y1);
// The item cadre of the strip's frame, -1 when the window has none.
int planview_strip_cadre(const PlanView *view);
// Forgets the zoom box's kept rectangle (a fresh start).
void planview_zoom_box_forget();
// A segment between two pixels into the target buffer, clipped, both end pixels set.
void planview_buffer_line(PlanView *view, int x0, int y0, int x1, int y1, std::uint32_t colour);
