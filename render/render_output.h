// Per-render state and output of the final renders (the still render, the job renders, the
// panorama and animation frame loops): the output image file and the resume of an interrupted
// one, the line writer, the saved render region, the render page pool "Render", the render's own
// copies of the ray-tracing and transparency switches and the marking of materials for the
// transparent-fragment path. The progress window is render_progress.h.
//
// Files: every other file the program keeps is written to a temporary name and renamed. The
// render output is the one exception: it is written in place, line by line, because the partly
// written file is what a resume continues. This is safe because the driver first makes the
// output name unique (render_output_names), so a render never writes over an existing file. A
// resume writes a fresh file after moving the interrupted one aside under a free "old" name, and
// copies the interrupted file's complete lines into it; no existing file is ever deleted.
//
// State: the globals below and render_out (render_output.cpp). User-interface thread only.
#pragma once

#include "render/camera.h"

struct MifImage;
class CFicSwap;

// The rendering flag: set by the still render and the job renders for their duration.
extern int final_render_active;
// The output stores its bottom line first; copied from the created image. camera_setup reads it.
extern int render_bottom_up_output;
// Set by the progress window's close box and by Escape; the line loops test it after every line.
extern int render_abort;
// The image being written, or null while no output is open.
extern MifImage *render_output_image;
// The page pool "Render" on the application page provider, or null.
extern CFicSwap *render_pool;

// The rest of the per-render state, in one place.
struct RenderOutputState {
    int open;              // the output image is open
    int extended;          // the writer takes 12-byte extended pixels
    int resume;            // the next image continues an existing output file
    int kept_lines;        // lines of the old file that are kept; -1: not resuming
    char old_name[256];    // the aside name of the interrupted file, in the output folder
    char output_path[256]; // the output's file name (in the output folder)
    int copy_interrupted;  // copying the kept lines failed or was aborted
    int write_error;       // a line could not be written or the disk is full
    int image_done;        // the image is finished: the close box no longer stops the queue
    int output_height;     // may be larger than the region's height while resuming
    int lines_written;     // lines written to the output since it was created
    // Resume: lines the line loops still produce without shading or writing them (the kept
    // lines, which are also the first lines in file order).
    int skip_lines;
    int saved_crop;
    RenderRegion saved_region;
    int switch_copy[2]; // ray tracing, transparency, as the running render sees them
    char unique_base[256], unique_extension[256];
    int unique_valid;
    char title[256]; // the progress window's title
    // Resume: the last kept line's pixels (blue, green, red, alpha), which seed the plain
    // pass's line above the first rendered line. Region width words.
    unsigned *seed_line;
};
extern RenderOutputState render_out;

// ---- output ----
// 1 when the output was created in the folder; 0 with error text 21 shown otherwise. extra, when
// given, receives whether the writer takes extended pixels (-1 on failure).
int render_output_create(const char *path, int volume, const char *folder, const char *display_name,
                         const char *keyword, int *extra);
// 0 when nothing is to be rendered for this output (it is complete, of another size, or of a
// kind that cannot be resumed); 1 otherwise, with the kept-line count set when lines are kept.
int render_resume_check(int quiet, const char *path, int volume, const char *folder);
void render_kept_lines_clear();
int render_has_kept_lines();
// Copies the kept lines of the aside file into the new output; 0 on failure or abort.
int render_copy_kept_lines(int volume, const char *folder);
// Writes count pixels (4-byte blue, green, red, alpha, or 12-byte extended pixels when wide is
// positive); 1, or 0 on a short write or a full disk.
int render_write_line(const void *pixels, int count, int wide);
// Lines written to the output since it was created.
int render_lines_written();
// Closes the output and settles the aside file; 0 when the file could not be completed.
int render_output_close();
// 1 when the name was changed to a free one, 0 when no file of that name exists.
int render_unique_output_name(char *name, int keep_extension);
void render_close_all();

// ---- per-render operations ----
void render_region_save();
void render_region_restore();
void render_set_size(int width, int height);
void render_size_store(int width, int height);
void render_size_swap(int *width, int *height);
// Creates the pool "Render" when it is not open.
void render_pool_open();
// Deletes the pool "Render", frees the progress accumulators and clears the bottom-up flag. The
// pool's arrays must have been freed first (render_buffers_free).
void render_free_buffers();
// Recomputes the see-through mark (0x10) of every material from its transparent and refractive
// flags and the render's switches.
void render_mark_transparent_materials();
void render_shading_switches_keep();
// 1 when the ray-tracing or transparency switch changed during the render (the line loops mark
// the materials again).
int render_shading_switches_apply();
// which 0 is ray tracing, 1 transparency (menu commands 60 and 61).
void render_shading_switch_set(int which, int value);
inline void render_save_shadow_options() { render_shading_switches_keep(); }
inline int render_shadow_options_restore() { return render_shading_switches_apply(); }
void render_end();
