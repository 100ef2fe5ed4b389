// The item buffer: primary visibility of the final render. Every face is projected once and
// filed under the first image line it covers; then, line by line from the last internal line to
// line 0, the polygons active on the line are rasterised into one-line buffers holding per pixel
// the nearest opaque face, its material and depth, and a far-to-near list of the see-through
// fragments in front of it. The shading passes shade the line from these buffers and the line is
// written. With antialiasing the buffers cover the internal grid and keep a window of 2a + 3
// recent line sets. State (itembuf.cpp): the line buffers, the per-line face lists in the pool
// "Render", the active polygon records, the waiting edges and the fragment pool. Callers: the
// render drivers (still, jobs, panorama), the shading passes and the tests.
// User-interface thread only; the projection's per-face work (render_project_line) may run on
// the shading workers. With antialiasing on one worker, the lines between two grid lines are
// built on this thread while the samples of the grid line above them are shaded; on several
// workers, every line below the first is built in bands on the workers, each band with an
// active edge table of its own replayed to the band's first line, and the grid samples of those
// lines are shaded in their bands (unless focus depths are staged).
#pragma once

#include <cstdint>

#include "core/paged_array.h"
#include "materials/material_table.h"

struct SceneFace;

// Face flag bit: no view plane cut the face when it was filed, so activation skips clipping.
constexpr std::uint8_t face_flag_no_clip = 0x08;

// A see-through fragment of a pixel; a pixel's list runs from far to near.
struct Fragment {
    double depth; // 1/z in the perspective view, z in the parallel view
    PagedRef face;
    Fragment *next;
};

// A pixel for writers that take extended pixels: the colour word 0xAARRGGBB, a depth word and
// the material number + 1 (0 for the background).
struct ExtPixel {
    std::uint32_t colour;
    std::uint32_t depth;
    std::uint32_t material;
};
static_assert(sizeof(ExtPixel) == 12);

// The buffers of one internal line.
struct LineSet {
    std::uint32_t *colour;
    ExtPixel *extended;
    PagedRef *faces;         // nearest opaque face, none for the background
    std::int32_t *materials; // its material number
    Fragment **fragments;    // heads of the pixels' fragment lists
    int has_fragments;       // some fragment was filed into this set
};

// Allocation counts of the pools that are never given back during a render (for the tests).
struct ItembufPoolCounts {
    int active_blocks;
    int fragment_blocks;
    int edge_records; // records of the waiting-edge array
};

// ---- interfaces ----
// Sizes and level come from render_aa_setup; the depth line is set for the camera's view type.
// 0, with nothing allocated, when memory is short.
int render_buffers_alloc(int level);
void render_buffers_free(int level);
void render_line_lists_alloc();
void render_line_lists_finish();
void render_project_polygon(SceneFace *face, PagedRef face_ref);
// The projection of render_project_polygon without the filing: sets the face's no-clip flag and
// returns the line the face is filed under, -1 when it is not filed. Touches only the face, so
// that the faces may be projected on several workers at once and filed afterwards in order.
int render_project_line(SceneFace *face);
void render_active_lists_sort();
// 1 when every line was written; 0 on abort or a failed write.
int render_lines(int extra);
int render_lines_aa(int extra);
Fragment *fragment_node_alloc();
void fragment_node_free(Fragment *fragment);

// ---- the named steps of the line loops ----
void render_activate_face(PagedRef face_ref);
void render_activate_line(int y); // every face filed under line y
void render_line_reset(int y);
void render_fill_opaque(int y);
void render_file_fragments(int y);
void render_active_step(int y);
void render_line_sets_rotate();
// Returns every active record and its waiting edges to the free lists.
void render_active_release_all();

// ---- one line loop for two kinds of visibility ----
// The visibility steps of a line loop: the item buffer's own (render_lines, render_lines_aa) or
// the panorama's cylindrical ones. Everything else a loop does (progress, the shading passes,
// the write, the rotation of the line sets, the switch check, the resume of kept lines, the
// message pump, the release at the end) is the loop's own and the same for both.
struct LineVisibility {
    void (*activate_line)(int y);  // every face filed under line y
    void (*line_reset)(int y);     // depth, face and material lines of the current set
    void (*fill_opaque)(int y);
    void (*file_fragments)(int y); // into the current set's fragment lists
    int (*has_seethrough)();       // a see-through face is active
    void (*active_step)(int y);    // after line y, before line y - 1
    void (*lists_resort)();        // the see-through marks changed
    void (*release_all)();         // every active record back to its free list
};
// 1 when every line was written; 0 on abort or a failed write.
int render_lines_with(const LineVisibility *visibility, int extra);
int render_lines_aa_with(const LineVisibility *visibility, int extra);
// Files a face under line y of the per-line lists (between render_line_lists_alloc and finish).
void render_line_file(int y, PagedRef face);
// Calls visit for every face filed under line y.
void render_line_visit(int y, void (*visit)(PagedRef face, int y));
// The face, material and fragment lines of the line being filled, and the fill's mark that the
// set holds fragments; the face and material lines set to none.
LineSet render_current_lines();
void render_current_lines_mark_fragments();
void render_current_lines_clear();

// ---- the buffers, for the shading passes ----
// Without antialiasing: the colour and extended lines of line y's parity and the shared lines.
LineSet render_plain_set(int y);
// With antialiasing: set 0 (oldest) to 2a + 2; the current line is set aa_state.current_set.
LineSet *render_aa_set(int index);
std::uint32_t *render_output_line();     // W pixels
ExtPixel *render_output_line_extended(); // W pixels
const double *render_depth_line();
PagedRef render_line_start(int y); // the first list record of line y, none when empty
// The faces filed under line y (up to capacity of them into faces, which may be null); the
// number of chain records goes to records when given.
int render_line_chain(int y, PagedRef *faces, int capacity, int *records);
int render_active_count(int seethrough);
ItembufPoolCounts itembuf_pool_counts();
