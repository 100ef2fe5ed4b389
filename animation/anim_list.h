// The animation list and timing of the animation panel: selecting an animation, stepping through
// the list, the frame number and time texts, the timing graph and the drag range of time keys.
// Least real so far: there are no lists, texts or graph; selecting makes the animation current
// with its key 0, stepping wraps over the animations the editor can use, and a time key may move
// over the whole path. No state of its own (the editor's lives in anim_mode.cpp). Called by the
// animation mode and plan view.
#pragma once

struct Animation;

void anim_select(int index); // an unusable index selects nothing
void anim_select_next();     // wraps to the first
void anim_select_prev();     // wraps to the last
void anim_timing_changed(int what);
void anim_graph_draw_cursor();
// The drag range of time key j: between its neighbouring time keys, 0 .. segment count here.
void anim_time_key_range(const Animation *anim, int key, double *lo, double *hi);
