// The render queue window (interface window 55, panel 61) and render later. The window lists the
// queued and interrupted renders of the "Scripts" folder in three columns (render mark, name,
// kind), lets the user flip marks, delete jobs, scroll and start the unattended run. Render later
// turns the current settings of a kind into a queued job whose name the user types.
// State (batch_window.cpp): the window's controls, its row geometry and scroll gate. The queue
// itself is batch_queue's. Callers: the panel switch (panel 61), command 84, the render dialogs.
// User-interface thread only.
#pragma once

struct Control;

void batch_window_open();
// Saves every queued job, destroys the controls, closes the window and frees the queue.
void batch_window_close();
int batch_window_is_open(); // 1 while list 10 exists

// Render later for each kind: nothing without faces; otherwise the job waits in the queue's
// pending slot while its name is asked (message 440).
void batch_render_later_image();
void batch_render_later_pano();
void batch_render_later_anim();
void batch_render_later_object();
void batch_render_later_parallel();
extern long batch_render_later_calls; // calls of batch_render_later_image (the dialogs' tests)

// The accepting test of the render-later name: refuses with a beep a name that would not be one
// plain file of "Scripts" ("/", "\", a leading ".", empty), then applies filename_validator.
int batch_render_later_validator(int ok, const char *text);
// The name completion: the file name chosen for a typed name, with "Scripts" as it is (32 bytes).
void batch_render_later_file_name(const char *typed, char *file_name);

// For the tests: the window's lists (0 mark, 1 name, 2 kind), slider and buttons by item number,
// the number of rows that fit and the first shown row.
Control *batch_window_control(int item);
int batch_window_visible_rows();
int batch_window_first_row();
// The text put in a column of the given width (pixels) for a name: cut from its end, never
// inside a UTF-8 sequence, with "..." in place of what was cut.
void batch_window_fit_text(const char *text, int width, char *out, int size);
