// Focus blur of the final render: the staging line that the shading passes fill while a line is
// shaded (each output pixel's inverse distance, and the refine flags of the antialiasing pass).
// Least real for now: the staging calls keep nothing until the focus-blur window is built.
// State: none yet. Callers: the shading passes (render/antialias.cpp).
#pragma once

// The depth of output column (internal column / grid) on the staging line; 0 for the background.
void focus_stage_depth(int column, double inv_distance);
// Flags output column as refined by the antialiasing pass.
void focus_stage_refined(int column);
// Clears every refine flag of the staging line (at the start of each refinement).
void focus_stage_clear_refined();
