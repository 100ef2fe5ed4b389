// Drawing the preview picture: the blit of one line into the preview window (line L at window row
// (H - 1 - L) x s, stretched by the pixel scale s), a line between the overlay hooks, the redraw
// of the whole picture from the Shade store, the stack of saved overlay hooks, and the conversion
// of a preview pixel to window coordinates. The current hook entry is the two pairs of
// preview_window.h (preview_draw_hooks, preview_drag_hooks); the stack saves and restores both.
// State (preview_draw.cpp): the hook stack. Called by the main loop, the preview window's draw
// callback and the overlays (zoom rectangle, blinking marker, billboards).
#pragma once

#include <cstdint>

#include "preview/preview_window.h"

constexpr int indiq_depth_max = 10;

// One line of W pixels at the pen of the current port's row for line L.
void preview_blit_line(int line, const std::uint32_t *pixels);
// Before hook (not in panel 70), the preview window current, the blit, after hook. Nothing while
// the preview window is closed.
void preview_show_line(int line, const std::uint32_t *pixels);
void preview_show_stored_line(int line);
// Every line of the store, bottom first, between the hooks; the picked faces' highlight in panel 7.
void preview_redraw();

// The hook stack: empty it (the current pair stays); save the current pairs (the program ends
// with "indiq push overflow\n" at depth 10); restore the last saved pairs (it ends with
// "indiq pop overflow\n" at depth 0).
void preview_hooks_clear();
void indiq_push();
void indiq_pop();
// The current (before, after) pair: the one called around blits.
DrawHooks indiq_draw_hooks();
// The stop of an overlay whose hooks are the pair: a plain indiq_pop when the pair is current;
// otherwise (a later overlay is still up) the entry that saved the pair takes what the pair's own
// entry had saved, and that entry leaves the stack, so overlays may stop in any order. Nothing
// when no entry saved the pair.
void indiq_remove(DrawHooks pair);
int indiq_depth(); // saved entries (tests)

// x := x s; y := (H - 1 - y) s; each only when given.
void preview_to_window_xy(int *x, int *y);
