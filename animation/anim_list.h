// The animation list and timing of the animation panel (window 52): the names list, the render
// marks and their slider, selecting, stepping, reordering by dragging, new, delete and rename;
// the frame arithmetic over the animations marked for rendering; the time, frame and key-limit
// texts; the time-key neighbours; and the timing graph (distance along the path against time)
// with its cursor. State (anim_list.cpp): the list controls and their row geometry, the row drag,
// the texts and the graph's record. Called by the animation panel, mode, plan view and edits.
#pragma once

struct Animation;
struct Control;

// ---- The lists ----------------------------------------------------------------------------------

// (Re)creates lists 10 and 12 from the table, and once slider 11; nothing when window 52 is closed.
void anim_list_build();
void anim_list_forget(); // the panel closed: the controls are gone
void anim_list_scroll(Control *slider);
int anim_list_first_row();    // the first visible row, 0 without lists
int anim_list_visible_rows(); // rows the names list shows
void anim_select(int index);  // an unusable index selects nothing
void anim_select_next();      // wraps to the first
void anim_select_prev();      // wraps to the last
// The names list held at row (a press, and each turn while held) and released.
void anim_list_press(Control *list);
void anim_list_drop(int x, int y);
void anim_list_mark_click(Control *list);
// The row under a window point of the names list, clamped to the rows.
int anim_list_row_at(int y);
void anim_list_double_click(Control *list);
void anim_rename(int prompt);
void anim_rename_done(int ok);
Control *anim_list_names();
Control *anim_list_marks();
Control *anim_list_slider();

// ---- New and delete -------------------------------------------------------------------------------

void anim_new();
void anim_delete();

// ---- Frame arithmetic -----------------------------------------------------------------------------

double anim_total_time();
void anim_frames_before_current(int *before, int *frames);
int anim_current_start_frame();
double anim_marked_path_length();
// Minutes, seconds and frames of a time in seconds, saturating for huge or undefined values.
void anim_time_split(double t, int *minutes, int *seconds, int *frames);

// ---- Texts ----------------------------------------------------------------------------------------

void anim_show_time();
void anim_show_frame_total(int redraw);
void anim_show_key_time_limits();
void anim_timing_changed(int redraw);
// The text an item shows now ("" without one).
const char *anim_list_text(int item);

// ---- Time keys ------------------------------------------------------------------------------------

int anim_last_key_on_path(const Animation *anim);
void anim_time_key_neighbours(int *previous, int *next); // of the current key, -1 none
void anim_time_key_limits(double *lower, double *upper, double *duration);
// The drag range of time key j: between the positions of its neighbouring time keys, 0 and the
// segment count without them.
void anim_time_key_range(const Animation *anim, int key, double *lo, double *hi);

// ---- Timing graph ---------------------------------------------------------------------------------

constexpr int anim_graph_left = 105, anim_graph_bottom = 360, anim_graph_width = 170, anim_graph_height = 110;
void anim_graph_draw();
void anim_graph_draw_cursor();
int anim_graph_due(); // a redraw is due
void anim_graph_set_due();
int anim_graph_samples(); // samples drawn by the last graph
int anim_graph_shown();   // the graph is drawn in window 52
void anim_graph_forget(); // the graph's frame was painted over
