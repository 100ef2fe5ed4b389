// Adaptive antialiasing and the shading passes: the antialiasing state that sizes the internal
// grid and every buffer of the item buffer, and the passes that turn the item buffer's lines
// into shaded output lines. Without antialiasing the plain pass shades half the pixels on a
// checkerboard and interpolates the others where their neighbours agree; with level a the image
// is computed on a grid d = a + 1 times finer, of which only the grid samples are shaded at
// first: the samples between are filled where the grid samples agree in colour, face and
// material and shaded where they do not, and each output pixel is the tent-filtered average of
// the samples around its grid sample. See-through fragments are composited over the opaque
// colour, far to near. The samples a pass shades go to the shading workers as one batch
// (shade_batch.h). The plain pass's decisions, which read pixels decided before them, run on
// the calling thread in the order of a walk along the line; the refinement's decisions, each of
// which reads only grid samples and faces that no decision writes, and the filter run in ranges
// of columns on the workers, and whatever must follow the walk's order (the focus marks) is done
// afterwards on the calling thread. State: aa_state (the mark lines are owned by it). Callers:
// the render drivers (render_aa_setup) and the item buffer's line loops.
#pragma once

#include <cstdint>
#include <functional>

struct ShadeContext;
struct LineSet;

constexpr int aa_level_max = 3;
constexpr int aa_kernel_side = 7;

struct AntialiasState {
    int level;                           // a, 0 to 3
    int step;                            // d = a + 1
    int width, height;                   // the render region's size W x H (output pixels)
    int internal_width, internal_height; // W' = dW - a, H' = dH - a
    int full_width, full_height;         // the full image scaled the same way
    int region_x, region_y;              // the region's offsets times d
    int line_set_count;                  // 2a + 3
    int current_set;                     // 2d, the current internal line's set
    int kernel[aa_kernel_side][aa_kernel_side];
    unsigned char *column_marks; // W' bytes; 1 marks a sample to shade
    unsigned char *grid_marks;   // W' bytes; 1 at every column that is a multiple of d
    int first_output_line;       // set by the antialiasing loop when it starts
    int last_output_line;        // set by the loop around the final output of line 0
};

extern AntialiasState aa_state;

// level (limited to 0..3), the full image size; W x H is the region's size while the camera's
// crop is set, else the image size. Level 0 only sets W' = W and H' = H. An image one pixel wide
// or high is set up at level 0, whatever the level asked.
void render_aa_setup(int level, int width, int height);
// Frees the mark lines (render_buffers_free calls it).
void render_aa_free();

// ---- the shading passes ----
// Without antialiasing, on internal line y. The plain pass skips the pixels of odd x + y (but
// column 0, the last two columns and the top line) and interpolates each from its neighbours
// when they agree within 4 per channel, else shades it. The full pass shades every pixel, with
// extended pixels when asked. The transparent pass composites the fragment lists.
void render_shade_line(int line);
void render_shade_line_full(int line, int extended);
void render_shade_line_transparent(int line, int extended);
// With antialiasing, on the current line set: the grid samples, their fragments.
// lead (when given) runs on the calling thread while the workers shade the samples: it must
// touch none of the line sets the shading reads.
void render_shade_aa_samples(int line, int extended, const std::function<void()> &lead = {});
void render_shade_aa_fragments(int line, int extended);
// Whether grid samples may be shaded ahead of the loop (no focus depth is staged); the grid
// samples of a line shaded, and their fragments composited, into the given set on the calling
// thread, chunk by chunk as render_shade_aa_samples and render_shade_aa_fragments do it: the
// same pixels on any thread; and, when the loop reaches such a line, the fragment lists of its
// grid samples given back in column order, as render_shade_aa_fragments gives them back.
int render_aa_grid_ahead_possible();
void render_shade_aa_grid_here(LineSet *set, int line, int extended);
void render_release_aa_grid_fragments();
// Output of the grid line d lines above the current line y (of line 0 itself on the final
// call); write_flag goes to the line writer as its wide-pixel flag. 0 when the write failed.
int aa_refine_mark(int line, int write_flag);
int aa_refine_mark_extended(int line, int write_flag);
// Progress of (H' - line - 1) of H' lines, unless the progress is frozen.
void render_line_progress(int line);
// The depth word of an extended pixel of the context's hit: trunc(min(|k z|, z_max) s) with the
// depth range the extended writer published and z the image depth of point without the crop.
std::uint32_t extended_pixel_depth(const ShadeContext *context);
