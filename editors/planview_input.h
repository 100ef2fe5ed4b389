// Plan view interaction: presses, drags and releases on a view's canvas, its keys, its tool
// buttons (pan, zoom with the double click), idle cursors and deactivation, turned into picks
// and moves of handles and into panning and zooming, with the editors' callbacks. State: the one
// interaction record of all views (one mouse), at the top of planview_input.cpp. Called by the
// canvas control, the window's key, idle and deactivate callbacks and planview.cpp.
#pragma once

struct Control;
struct PlanView;
struct PlanHandle;
struct WindowRecord;

struct PlanInteraction {
    PlanHandle *grabbed;
    int grab_target, grab_ring, grab_angle;
    int press_x, press_y;
    PlanView *press_view;
    int empty_press;
    int rubber_band;
    int band_x1, band_y1, band_x2, band_y2;
    int band_drawn;
    int panning;
    double pan_box[6];
    int pan_start_x, pan_start_y;
    int pan_last_x, pan_last_y;
    int pan_armed, zoom_armed;
    long long zoom_click_time;
    int zoom_click_x, zoom_click_y;
    int snapping, snapped;
    int deferred_remove;
    bool deferred_hit; // the handle watched while on_select ran was removed
    PlanHandle *deferred_watch;
    int empty_press_busy;
    unsigned cycle_counter;
};
extern PlanInteraction plan_input;

void planview_input_reset(); // back to the start state (tests)
PlanHandle *planview_grabbed();

// Canvas callbacks.
void planview_canvas_press(Control *canvas);
void planview_canvas_drag(Control *canvas);
void planview_canvas_draw_after(Control *canvas);
void planview_canvas_release(Control *under);

// Window callbacks.
int planview_key(WindowRecord *window, int key);
int planview_idle(WindowRecord *window);
void planview_deactivate(WindowRecord *window);

// Tool buttons.
void planview_pan_button_press(PlanView *view);
void planview_pan_button_release(PlanView *view);
void planview_zoom_button_press(PlanView *view);
void planview_zoom_button_release(PlanView *view);
void planview_disarm_zoom(PlanView *view);

// Snapping: the first end vertex of a visible edge within 8 pixels of pixel (x, y) gives the
// point its two coordinates on the projection's axes; false when none is near.
bool planview_snap(PlanView *view, int x, int y, double *point);

// Bookkeeping from planview.cpp.
void planview_input_handle_removed(PlanView *view, PlanHandle *handle);
void planview_input_forget_handles(PlanView *view);
void planview_input_forget_view(PlanView *view);
void planview_redraw_rubber_band();
