// Per-render state and output of the final renders. Least real for now: the rendering flag
// (final_render_active), which the still render and the job renders set for their duration;
// the bottom-up output flag; the abort flag; the open output image; the render page pool
// "Render"; the line writer; and the switch check of the line loops. Readers: the camera, the
// item buffer and its line loops, the shading switches, texture lookups and ray casting.
#pragma once

struct MifImage;
class CFicSwap;

extern int final_render_active;
// The output stores its bottom line first; copied from the created image. camera_setup reads it.
extern int render_bottom_up_output;
// Set by the progress window's close box and by Escape; the line loops test it after every line.
extern int render_abort;
// The image being written, or null while no output is open.
extern MifImage *render_output_image;
// The page pool "Render" on the application page provider, or null.
extern CFicSwap *render_pool;

// Creates the pool "Render" when it is not open.
void render_pool_open();
// Deletes the pool "Render" and clears the bottom-up output flag. The pool's arrays must have
// been freed first (render_buffers_free).
void render_free_buffers();

// Writes count pixels (4-byte blue, green, red, alpha, or 12-byte extended pixels when wide is
// positive) to the output image; 1 when all of them were written, 0 otherwise (also when no
// output is open).
int render_write_line(const void *pixels, int count, int wide);
// 1 when the ray-tracing or transparency switch changed during the render. Least real: the
// render switches are not here yet, so nothing ever changes.
int render_shading_switches_apply();
// Recomputes the see-through mark (0x10) of every material. Least real: the render switches
// are not here yet, so the marks stay as they are.
void render_mark_transparent_materials();
