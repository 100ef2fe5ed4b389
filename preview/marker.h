// The blinking position marker on the preview: a cross at a position point, with a line to a
// second cross at a target point when that is set (mode 2 adds a diagonal cross), or the
// billboard hook picture (mode 3). It blinks every 500 ms by a timer and survives preview blits
// through the overlay hooks (erased before, drawn after). State (marker.cpp): the marker's record.
// Called by the texture placement, lights and billboard panels and the tool selection.
#pragma once

constexpr int marker_mode_hook_picture = 3;
constexpr int marker_mode_diagonal = 2;

// Ignored while active: the points unset, sub-mode 1 (the position is set), the hooks pushed, the
// blink timer started.
void marker_start(int mode);
// The position point (sub-mode 1) or the target, limited to the window; 0 when unchanged, else
// the marker is drawn and 1.
int marker_set_point(int x, int y);
// When active: the timer freed, the marker erased, its hooks left; the result of leaving them.
// 0 when not active.
int marker_stop();
void marker_draw(int show);
void marker_set_sub_mode(int sub_mode); // 1 the position, otherwise the target

struct MarkerState {
    int active;
    int mode;
    int sub_mode;
    int x, y, target_x, target_y;             // window coordinates, -1 unset
    int drawn_x, drawn_y, drawn_tx, drawn_ty; // as last drawn
    int shown;
    int target_drawn;
    int timer;                                // -1 none
};
const MarkerState &marker_state();
