// The render progress window (interface window 110) and the render's times: a reduced copy of
// the picture drawn line by line under a 20-pixel band that shows the elapsed and remaining
// times, the percentage and the free memory. The window's picture is kept in memory as the window
// shows it (frame, text band and reduced lines) and put on window 110 when the display is up and
// the window is described; its close box and Escape set the abort flag. The band's text is kept
// as formatted by render_progress_text, which the render tool shares; it is not yet drawn on the
// window in the font of window 13's item 0. Times are the platform's wall clock in whole
// seconds, so tests drive them with its manual clock.
// State (render_progress.cpp): the window, timing and accumulator state. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

struct RenderProgressState {
    int open;                    // the window is open
    int x, y;                    // remembered top-left corner; -1: centre
    int last_width, last_height; // the last fitted size (-1 initially)
    int width, height;           // the picture area
    int rotated;
    int line_length, line_count;
    double scale_x, scale_y;
    int current_line; // the window line being accumulated, -1 initially
    int fed_lines, drawn_lines;
    long start_time, estimate_start_time, last_tick; // seconds
    int percent, remaining;
    double free_megabytes;
    int mode;       // above 1 the caller sets the percentage itself
    int wait_after; // keep the window open after the render until the user closes it
    // The window's picture: width x (height + 20) words 0x00RRGGBB, row 0 at the top.
    std::vector<std::uint32_t> picture;
    char text[256]; // the text of the band as last drawn
};
extern RenderProgressState render_progress;

constexpr int render_progress_band = 20;
constexpr std::uint32_t render_progress_grey = 0xC8C8C8;

void render_progress_fit(int rotated);
void render_progress_alloc();
void render_progress_free(); // the accumulators and the line store
int render_progress_window_open();
void render_progress_close();
void render_progress_line_reset();
void render_progress_feed(const void *pixels, int count, int wide);
void render_progress_draw();
void render_progress_redraw();

// The band's text for the current figures into out (size bytes); returns out.
char *render_progress_text(char *out, int size);
// 1 when the first 23 bytes of a text hold exactly the conversions %s, %d, %s in order (with %%
// allowed), end on no half conversion and cut no UTF-8 sequence.
int render_progress_prefix_valid(const char *text);

long render_time_now(); // seconds of the wall clock
void render_tick(int force);
void render_progress_set(int done, int total);
int render_progress_frozen();
void render_timer_start(int mode);
void render_mark_start_time();
void render_update_free_memory();
void render_set_wait_after(int flag);
void render_wait_progress_close();

// Called after every fed line: the render tool watches the render through it.
using RenderProgressWatch = void (*)();
extern RenderProgressWatch render_progress_watch;
