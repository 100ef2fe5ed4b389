// Drawing the preview picture (see preview_draw.h). State: the hook stack.
#include "preview/preview_draw.h"

#include "app/draw.h"
#include "app/tools_panels.h"
#include "app/window_table.h"
#include "core/errors.h"
#include "materials/material_panels.h"
#include "preview/preview_refresh.h"
#include "preview/preview_size.h"
#include "preview/preview_store.h"

constexpr int panel_billboards = 70; // draws its own overlay: no erase before a line
constexpr int panel_face_picking = 7;

struct HookEntry {
    DrawHooks draw;
    DrawHooks drag;
};

static struct {
    HookEntry saved[indiq_depth_max];
    int depth;
} hook_stack;

// An overlay is identified by its two function pointers alone, so overlays sharing both cannot be
// told apart.
static bool same_pair(const DrawHooks &a, const DrawHooks &b) {
    return a.before == b.before && a.after == b.after;
}

static void call(void (*hook)()) {
    if (hook)
        hook();
}

void preview_blit_line(int line, const std::uint32_t *pixels) {
    int s = preview_pixel_scale;
    gr_move_to(0, (preview_height - 1 - line) * s);
    if (s == 1)
        gr_blit_dib(preview_width, 1, pixels);
    else
        gr_stretch_dib(preview_width, 1, pixels, s);
}

void preview_show_line(int line, const std::uint32_t *pixels) {
    WindowRecord *window = preview_window_record;
    if (!window || !pixels)
        return;
    // Copied before the first call, so the matching after hook runs even if the before hook
    // changes the current pair.
    DrawHooks hooks = indiq_draw_hooks();
    if (current_panel_id != panel_billboards)
        call(hooks.before);
    WindowRecord *previous = win_current_port();
    win_set_current(window);
    preview_blit_line(line, pixels);
    // The caller's port is back before the after hook runs, so that hook cannot count on the
    // preview window being current.
    win_set_current(previous);
    call(hooks.after);
}

void preview_show_stored_line(int line) { preview_show_line(line, preview_store_pixels(line)); }

void preview_redraw() {
    WindowRecord *window = preview_window_record;
    if (!preview_store.lines || !window)
        return;
    DrawHooks hooks = indiq_draw_hooks();
    call(hooks.before);
    WindowRecord *previous = win_current_port();
    win_set_current(window);
    for (int line = 0; line < preview_height; ++line) {
        if (const std::uint32_t *pixels = preview_store_pixels(line))
            preview_blit_line(line, pixels);
    }
    // Comes after the lines, which would otherwise paint over it, and while the preview window is
    // still the current port.
    if (current_panel_id == panel_face_picking)
        facepick_redraw();
    win_set_current(previous);
    call(hooks.after);
}

// ---- Hooks -------------------------------------------------------------------------------------------

void preview_hooks_clear() { hook_stack = {}; }

void indiq_push() {
    if (hook_stack.depth >= indiq_depth_max) {
        fatal_error("indiq push overflow\n");
        return;
    }
    // The current pairs stay in place; the entry records what lay beneath the overlay about to
    // start.
    hook_stack.saved[hook_stack.depth++] = {preview_draw_hooks, preview_drag_hooks};
}

void indiq_pop() {
    if (hook_stack.depth <= 0) {
        fatal_error("indiq pop overflow\n");
        return;
    }
    const HookEntry &entry = hook_stack.saved[--hook_stack.depth];
    preview_draw_hooks = entry.draw;
    preview_drag_hooks = entry.drag;
}

DrawHooks indiq_draw_hooks() { return preview_draw_hooks; }

void indiq_remove(DrawHooks pair) {
    if (same_pair(preview_draw_hooks, pair)) {
        indiq_pop();
        return;
    }
    // Entry k saved the pair when the overlay after it started; entry k - 1 is the pair's own.
    for (int k = hook_stack.depth - 1; k >= 1; --k) {
        if (!same_pair(hook_stack.saved[k].draw, pair))
            continue;
        // With A started and then B, the entries hold the pair before A, then A's. Removing A
        // copies the former into B's entry and shifts it down to index 0, so popping B later
        // restores the draw pair from before A.
        hook_stack.saved[k].draw = hook_stack.saved[k - 1].draw;
        for (int i = k - 1; i + 1 < hook_stack.depth; ++i)
            hook_stack.saved[i] = hook_stack.saved[i + 1];
        hook_stack.depth--;
        return;
    }
}

int indiq_depth() { return hook_stack.depth; }

// Gives the top left corner of the pixel's s x s block, using the same flip as the line blit.
void preview_to_window_xy(int *x, int *y) {
    int s = preview_pixel_scale;
    if (x)
        *x *= s;
    if (y)
        *y = (preview_height - 1 - *y) * s;
}
