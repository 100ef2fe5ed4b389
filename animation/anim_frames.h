// The animation frame driver's entry for queued renders: renders frames first to last of the
// animations marked for rendering, resuming when asked. Least real until the frame driver
// exists: it renders nothing and records nothing. State: none. Called by the render queue.
#pragma once

void anim_run_frames(int first, int last, int resume);
